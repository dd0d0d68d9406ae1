// Tracked locks and suspended-start threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "library/core/threads.h"

namespace {

using namespace ZeRad;

TEST(TrackedLock, RecordsTheHolderCappedAt511Bytes) {
  TRACKED_LOCK lock;
  // Filling the lock with a nonzero pattern proves that Lock_Initialize clears the whole name
  // itself and does not rely on zeroed memory.
  std::memset(&lock, 0x55, sizeof(lock));
  Lock_Initialize(&lock);
  for (char c : lock.HolderFile) ASSERT_EQ(c, 0);

  struct Case {
    std::size_t length;
    std::size_t recorded;
  } cases[] = {{600, 511}, {511, 511}, {0, 0}};
  // A name of 600 is cut to 511, and 511 fits whole. The empty name comes last to show that it
  // replaces the long one recorded before it.
  for (const Case& c : cases) {
    const std::string name(c.length, 'f');
    Lock_Enter(&lock, name.c_str(), 12);
    EXPECT_EQ(std::string(lock.HolderFile), std::string(c.recorded, 'f'));
    EXPECT_EQ(lock.HolderLine, 12);
    EXPECT_EQ(lock.HolderThreadId, SysThread_GetCurrentId());
    Lock_Leave(&lock);
  }
  Lock_Delete(&lock);
}

TEST(TrackedLock, NestedEntryKeepsTheInnerRecordAfterLeaving) {
  // Static, like otherId below, so that the thread function can reach it without a capture: only a
  // captureless lambda converts to a plain function pointer.
  static TRACKED_LOCK lock;
  Lock_Initialize(&lock);
  Lock_Enter(&lock, "outer.cpp", 1);
  Lock_Enter(&lock, "inner.cpp", 2);
  // The lock is recursive, so two entries need two leaves. With one missing, the other thread
  // would block on entry and the infinite wait below would never return.
  Lock_Leave(&lock);
  Lock_Leave(&lock);
  // The record is written on entry. Leaving neither clears it nor restores the outer holder's, so
  // it names the last entry, not a current holder.
  EXPECT_STREQ(lock.HolderFile, "inner.cpp");
  EXPECT_EQ(lock.HolderLine, 2);

  // Freed: another thread gets in and records itself.
  static DWORD otherId = 0;
  SYSTHREAD other{};
  ASSERT_EQ(SysThread_Create(
                &other,
                [](SYSTHREAD*, void*) {
                  Lock_Enter(&lock, "other.cpp", 3);
                  otherId = SysThread_GetCurrentId();
                  Lock_Leave(&lock);
                },
                nullptr),
            0);
  while (SysThread_Resume(&other) == 0) SysThread_Sleep(0);
  // The thread must have ended before its record is read, and the wait also orders its plain write
  // to otherId before the reads below.
  WaitForSingleObject(other.ThreadHandle, INFINITE);
  SysThread_Close(&other);
  EXPECT_STREQ(lock.HolderFile, "other.cpp");
  EXPECT_EQ(lock.HolderThreadId, otherId);
  EXPECT_NE(otherId, SysThread_GetCurrentId());
  Lock_Delete(&lock);
}

// Shared by the test and its worker thread. The two plain pointers are written before the worker
// sets the atomic idle, and the test reads them only after seeing idle set, which orders the
// accesses.
struct Worker {
  std::atomic<int> runs{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> idle{false};
  SYSTHREAD* seenRecord = nullptr;
  void* seenData = nullptr;
};

// Each pass counts a run, raises idle and suspends its own thread. A resume continues after the
// suspend, lowers idle and tests stop again. Since idle is raised just before the suspend, seeing
// it does not yet mean the thread has stopped, which is why the test repeats SysThread_Resume
// until it returns nonzero.
void WorkLoop(SYSTHREAD* thread, void* data) {
  auto* worker = static_cast<Worker*>(data);
  worker->seenRecord = thread;
  worker->seenData = data;
  while (!worker->stop) {
    ++worker->runs;
    worker->idle = true;
    SysThread_SuspendSelf();
    worker->idle = false;
  }
}

TEST(SysThread, RunsOnlyAfterAnEffectiveResumeAndReportsStoppedThreads) {
  Worker worker;
  SYSTHREAD thread{};
  ASSERT_EQ(SysThread_Create(&thread, WorkLoop, &worker), 0);
  EXPECT_EQ(SysThread_IsValid(&thread), 1);
  EXPECT_NE(thread.ThreadId, 0u);
  EXPECT_EQ(thread.Function, &WorkLoop);
  SysThread_Sleep(20);
  // The thread is created suspended, so even after 20 ms no pass has been counted.
  EXPECT_EQ(worker.runs, 0);

  while (SysThread_Resume(&thread) == 0) SysThread_Sleep(0);
  while (!worker.idle) SysThread_Sleep(1);
  EXPECT_EQ(worker.seenRecord, &thread);
  EXPECT_EQ(worker.seenData, &worker);

  // The worker stops itself after each round; a resume that finds it stopped returns 1.
  for (int round = 2; round <= 4; ++round) {
    // Lowers the flag left from the previous pass, so that the wait below looks for the new one.
    // Rounds start at 2 because the first resume already made run 1.
    worker.idle = false;
    while (SysThread_Resume(&thread) == 0) SysThread_Sleep(0);
    while (worker.runs < round || !worker.idle) SysThread_Sleep(1);
  }
  EXPECT_EQ(worker.runs, 4);

  // Set before the resume, because the worker tests stop only after it wakes. The other way round
  // it could do one more pass and suspend again, and the infinite wait would hang.
  worker.stop = true;
  while (SysThread_Resume(&thread) == 0) SysThread_Sleep(0);
  EXPECT_EQ(WaitForSingleObject(thread.ThreadHandle, INFINITE), WAIT_OBJECT_0);
  // Starts at 1 so that the 0 checked below must come from the finished thread.
  DWORD code = 1;
  GetExitCodeThread(thread.ThreadHandle, &code);
  EXPECT_EQ(code, 0u);
  // A finished thread is not stopped: nothing to resume.
  EXPECT_EQ(SysThread_Resume(&thread), 0);
  SysThread_Close(&thread);
  EXPECT_EQ(SysThread_IsValid(&thread), 0);
}

TEST(SysThread, ResumeOfARunningThreadReturnsZero) {
  static std::atomic<bool> release{false};
  static std::atomic<bool> started{false};
  SYSTHREAD thread{};
  SysThread_Create(
      &thread,
      [](SYSTHREAD*, void*) {
        started = true;
        while (!release) SysThread_Sleep(1);
      },
      nullptr);
  while (SysThread_Resume(&thread) == 0) SysThread_Sleep(0);
  while (!started) SysThread_Sleep(1);
  // The worker has reported that it started and cannot leave its loop before release is set, so
  // both calls are certain to find it running.
  EXPECT_EQ(SysThread_Resume(&thread), 0);
  EXPECT_EQ(SysThread_Resume(&thread), 0);
  release = true;
  WaitForSingleObject(thread.ThreadHandle, INFINITE);
  SysThread_Close(&thread);
}

TEST(SysThread, PriorityLevelsMapAndOutOfRangeLevelsDoNothing) {
  Worker worker;
  SYSTHREAD thread{};
  SysThread_Create(&thread, WorkLoop, &worker);
  // Level 3 goes straight to the highest priority, skipping the above-normal step.
  const int expected[] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                          THREAD_PRIORITY_HIGHEST};
  for (int level = 0; level < 4; ++level) {
    SysThread_SetPriority(&thread, level);
    EXPECT_EQ(GetThreadPriority(thread.ThreadHandle), expected[level]);
  }
  // Levels 4 and -1 lie outside 0 to 3, so the priority set by level 3 has to remain.
  SysThread_SetPriority(&thread, 4);
  SysThread_SetPriority(&thread, -1);
  EXPECT_EQ(GetThreadPriority(thread.ThreadHandle), THREAD_PRIORITY_HIGHEST);
  // Set before the thread's first resume, so WorkLoop returns without a single pass and never
  // suspends itself.
  worker.stop = true;
  while (SysThread_Resume(&thread) == 0) SysThread_Sleep(0);
  WaitForSingleObject(thread.ThreadHandle, INFINITE);
  SysThread_Close(&thread);
}

}  // namespace
