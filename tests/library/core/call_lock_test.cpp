// The function-call lock: recursive entry by the owner, and waiting threads served in the
// order they arrived.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "library/core/call_lock.h"

using namespace ZeRad;

TEST(CallLock, OwnerReentersAndWaitersGoInArrivalOrder) {
  CallLock_Enter();
  CallLock_Enter();  // recursive entry does not block
  std::mutex orderMutex;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([i, &order, &orderMutex] {
      CallLock_Enter();
      {
        std::lock_guard lock(orderMutex);
        order.push_back(i);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      CallLock_Leave();
    });
    // Each thread is queued before the next one starts.
    while (CallLock_GetWaiterCount() != i + 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  CallLock_Leave();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(order.empty());  // still held once
  CallLock_Leave();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(CallLock_GetWaiterCount(), 0);
  CallLock_Destroy();
  EXPECT_EQ(CallLock_IsCreated(), 0);
  CallLock_Enter();  // built again
  EXPECT_EQ(CallLock_IsCreated(), 1);
  CallLock_Leave();
  CallLock_Destroy();
}
