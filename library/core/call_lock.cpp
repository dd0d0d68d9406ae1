// The function-call lock (see call_lock.h). The guard is held only for bookkeeping; waiting
// happens on the per-slot events outside it. Slot i keeps its event for the life of the lock:
// when the first waiter leaves the queue, its event moves to the freed last slot.
#include "library/core/call_lock.h"

#include <cstdint>

#include "library/core/threads.h"
#include "library/core/winapi_table.h"

namespace ZeRad {

namespace {

// Serialises threads through one re-enterable lock with a first-come queue. CallLock_Enter loops:
// under the guard it either takes the lock or finds its queue slot, then sleeps on that slot's
// event and tries again. CallLock_Leave frees the lock at the outermost level and signals slot 0,
// but hands nothing over: the woken thread claims the lock itself on its next pass. The slots,
// waiter count, owner and recursion depth are shared and change under the guard while threads
// compete.
constexpr int kSlots = 4096;
constexpr DWORD kNoOwner = 0xFFFFFFFFu;
constexpr const char* kCallLockSource = "library/core/call_lock.cpp";

struct WaitSlot {
  DWORD threadId;
  HANDLE event;
};

struct CALL_LOCK {
  int recursion;
  int locked;
  DWORD owner;
  WaitSlot slots[kSlots];
  int waiters;
  int created;
  TRACKED_LOCK guard;
};

CALL_LOCK g_lock{0, 0, kNoOwner, {}, 0, 0, {}};

void CreateIfNeeded() {
  if (g_lock.created) return;
  g_lock.created = 1;
  for (WaitSlot& slot : g_lock.slots) {
    slot.threadId = 0;
    // Manual-reset and initially unsignalled, so a wake sent before the waiter reaches its wait is
    // kept until that waiter resets the event.
    slot.event = WinApiTable.CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  Lock_Initialize(&g_lock.guard);
  g_lock.owner = kNoOwner;
}

}  // namespace

void CallLock_Enter() {
  WinApi_EnsureLoaded();
  CreateIfNeeded();
  const DWORD self = WinApiTable.GetCurrentThreadId();
  for (;;) {
    Lock_Enter(&g_lock.guard, kCallLockSource, __LINE__);
    bool take = false;
    if (!g_lock.locked) {
      if (g_lock.waiters == 0 || g_lock.owner == self) {
        take = true;
      } else if (g_lock.slots[0].threadId == self) {
        if (g_lock.waiters > 1) {
          const HANDLE first = g_lock.slots[0].event;
          // Each remaining waiter's event moves together with its thread id, because that thread
          // is already sleeping on it. With events A, B, C for threads 1, 2, 3, thread 1 leaving
          // gives B, C for 2, 3, and A parks in slot 2.
          for (int i = 1; i < g_lock.waiters; ++i) g_lock.slots[i - 1] = g_lock.slots[i];
          g_lock.slots[g_lock.waiters - 1].event = first;
          g_lock.slots[g_lock.waiters - 1].threadId = 0;
        } else {
          g_lock.slots[0].threadId = 0;
        }
        --g_lock.waiters;
        take = true;
      }
    } else if (g_lock.owner == self) {
      take = true;
    }
    if (take) {
      ++g_lock.recursion;
      g_lock.locked = 1;
      g_lock.owner = self;
      Lock_Leave(&g_lock.guard);
      return;
    }
    // A thread already queued waits on its own slot again; a newcomer takes the next slot.
    int slot = -1;
    for (int i = 0; i < g_lock.waiters; ++i) {
      if (g_lock.slots[i].threadId == self) slot = i;
    }
    if (slot < 0) {
      // With the queue full the thread gets no place in line; it retries after a millisecond.
      if (g_lock.waiters >= kSlots) {
        Lock_Leave(&g_lock.guard);
        WinApiTable.Sleep(1);
        continue;
      }
      slot = g_lock.waiters++;
      g_lock.slots[slot].threadId = self;
    }
    const HANDLE event = g_lock.slots[slot].event;
    Lock_Leave(&g_lock.guard);
    WinApiTable.WaitForSingleObject(event, INFINITE);
    WinApiTable.ResetEvent(event);
  }
}

void CallLock_Leave() {
  WinApi_EnsureLoaded();
  if (!g_lock.created) return;
  Lock_Enter(&g_lock.guard, kCallLockSource, __LINE__);
  bool wake = false;
  // Only the outermost leave releases the lock. Nested leaves just lower the depth, so each enter
  // needs one leave by the same thread.
  if (g_lock.recursion == 1) {
    g_lock.locked = 0;
    g_lock.owner = kNoOwner;
    wake = g_lock.waiters > 0;
  }
  if (g_lock.recursion > 0) --g_lock.recursion;
  // Read under the guard, since the queue may shift once it is released.
  const HANDLE first = g_lock.slots[0].event;
  Lock_Leave(&g_lock.guard);
  if (wake) {
    WinApiTable.SetEvent(first);
    WinApiTable.Sleep(0);
  }
}

int CallLock_IsCreated() { return g_lock.created; }

void CallLock_Destroy() {
  WinApi_EnsureLoaded();
  if (!g_lock.created) return;
  for (WaitSlot& slot : g_lock.slots) {
    if (slot.event != nullptr) WinApiTable.CloseHandle(slot.event);
    slot = WaitSlot{0, nullptr};
  }
  Lock_Delete(&g_lock.guard);
  g_lock.created = 0;
  g_lock.recursion = 0;
  g_lock.locked = 0;
  g_lock.waiters = 0;
  g_lock.owner = kNoOwner;
}

int CallLock_GetWaiterCount() {
  if (!g_lock.created) return 0;
  Lock_Enter(&g_lock.guard, kCallLockSource, __LINE__);
  const int count = g_lock.waiters;
  Lock_Leave(&g_lock.guard);
  return count;
}

}  // namespace ZeRad
