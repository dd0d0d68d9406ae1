// The function-call lock that serialises the library's three public entry points (start-up,
// shut-down and the message pump) across threads, first come first served. Its owner may enter
// again; a thread that arrives while others wait always queues behind them, each waiter
// sleeping on its own slot's event until the leaving owner wakes the first in line.
#pragma once

namespace ZeRad {

void CallLock_Enter();
void CallLock_Leave();
// 1 once the lock's guard and events exist.
int CallLock_IsCreated();
// Closes the events and the guard, so that the next entry builds them again.
void CallLock_Destroy();
// Threads waiting in the queue now (for tests and diagnostics).
int CallLock_GetWaiterCount();

}  // namespace ZeRad
