// Threads, events, semaphores, critical sections and waits of the kernel32 stand-in.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

#include "platform/win32/kernel32.h"

namespace {

std::atomic<int> g_runs{0};

// Hands its parameter back as the exit code, so a number passed as a pointer to CreateThread shows
// up in GetExitCodeThread.
DWORD WINAPI CountAndReturn(LPVOID parameter) {
  ++g_runs;
  return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
}

// ExitThread does not return, so there is no return statement and the exit code can only come from
// its argument.
DWORD WINAPI ExitEarly(LPVOID) {
  ExitThread(42);
}

// The count rises only after another thread has resumed this one, so g_runs shows whether the
// suspension held.
DWORD WINAPI SuspendSelfThenCount(LPVOID) {
  SuspendThread(GetCurrentThread());
  ++g_runs;
  return 7;
}

TEST(Kernel32Threads, CreateSuspendedRunsOnlyAfterResume) {
  g_runs = 0;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, CountAndReturn, reinterpret_cast<LPVOID>(5), CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  // The timeout shows that the thread has not ended, and the untouched count that its procedure
  // has not begun.
  EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
  EXPECT_EQ(g_runs, 0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  EXPECT_EQ(SuspendThread(thread), 1u);  // not started: the count can still rise
  // Creation left the count at 1 and the suspension made it 2. This call returns 2 and leaves 1;
  // the next returns 1, leaves 0 and lets the thread start.
  EXPECT_EQ(ResumeThread(thread), 2u);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(g_runs, 1);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 5u);
  // The thread has ended, so there is no suspension left to count down.
  EXPECT_EQ(ResumeThread(thread), 0u);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_FALSE(CloseHandle(thread));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Kernel32Threads, ExitThreadSetsTheExitCode) {
  HANDLE thread = CreateThread(nullptr, 0, ExitEarly, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(thread);
}

TEST(Kernel32Threads, SelfSuspensionWaitsForResume) {
  g_runs = 0;
  HANDLE thread = CreateThread(nullptr, 0, SuspendSelfThenCount, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Resume returns 0 until the thread has really stopped itself; then 1, and it runs on.
  DWORD previous = 0;
  while ((previous = ResumeThread(thread)) == 0) Sleep(0);
  EXPECT_EQ(previous, 1u);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(g_runs, 1);
  CloseHandle(thread);
}

std::atomic<long> g_stoppedTid{0};

DWORD WINAPI NoteTidThenSuspendSelf(LPVOID) {
  // The kernel's own thread id is needed here, because /proc lists threads by it. It is stored
  // before the suspension so that the test can wait for it to become non-zero.
  g_stoppedTid = static_cast<long>(syscall(SYS_gettid));
  SuspendThread(GetCurrentThread());
  return 0;
}

// The times the kernel has put a thread to sleep: a stopped thread that is woken for nothing
// and goes back to waiting adds one each time.
long VoluntarySwitches(long tid) {
  // Looks for the key at the start of a line, so the similar "nonvoluntary_ctxt_switches:" is
  // passed over. Gives -1 when the thread has no status file or the line is absent.
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  const std::string key = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

TEST(Kernel32Threads, AStoppedThreadSleepsThroughOtherObjectsChanges) {
  g_stoppedTid = 0;
  HANDLE thread = CreateThread(nullptr, 0, NoteTidThenSuspendSelf, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Past its start, it is stopped in its own suspension once another may suspend it too; that
  // second suspension is taken back at once.
  while (g_stoppedTid == 0) Sleep(0);
  while (SuspendThread(thread) == static_cast<DWORD>(-1)) Sleep(0);
  // Two suspensions were in force, the thread's own and the test's. Removing one leaves the count
  // at 1, so the thread stays stopped.
  EXPECT_EQ(ResumeThread(thread), 2u);
  const long tid = g_stoppedTid;
  const long before = VoluntarySwitches(tid);
  ASSERT_GE(before, 0);

  // Events set and threads ending elsewhere, as in a pool that starts and stops around it.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Each round changes an event twice and lets a thread start and end. A stopped thread woken by
  // such changes would gain a switch each time, far beyond the two allowed below.
  for (int i = 0; i < 100; ++i) {
    SetEvent(event);
    ResetEvent(event);
    HANDLE other = CreateThread(nullptr, 0, CountAndReturn, nullptr, 0, nullptr);
    WaitForSingleObject(other, INFINITE);
    CloseHandle(other);
  }
  const long after = VoluntarySwitches(tid);
  EXPECT_LE(after - before, 2) << "a stopped thread woke " << after - before << " times for others' changes";

  // Only the thread's own suspension was left, so this one call lets it run to its end.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(event);
  CloseHandle(thread);
}

TEST(Kernel32Threads, PrioritiesAreValidatedAndRecorded) {
  // Kept suspended so that the thread cannot end while its priority is being changed.
  HANDLE thread = CreateThread(nullptr, 0, CountAndReturn, nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_HIGHEST);
  // 3 lies between THREAD_PRIORITY_HIGHEST, which is 2, and the time-critical 15, and is no valid
  // level. The refused call must leave the recorded priority alone.
  EXPECT_FALSE(SetThreadPriority(thread, 3));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_HIGHEST);
  ResumeThread(thread);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

TEST(Kernel32Threads, ThreadIdsDifferBetweenThreads) {
  static std::atomic<DWORD> seen{0};
  auto record = [](LPVOID) -> DWORD {
    seen = GetCurrentThreadId();
    return 0;
  };
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, record, nullptr, 0, &id);
  WaitForSingleObject(thread, INFINITE);
  // Compared after the wait, when the thread has certainly stored its id; it must equal the one
  // CreateThread gave out.
  EXPECT_EQ(seen.load(), id);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
  CloseHandle(thread);
}

TEST(Kernel32Events, AutoResetReleasesOneWaitManualResetStays) {
  // The automatic event starts set and the manual one unset.
  HANDLE autoEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  HANDLE manualEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
  // The successful wait above consumed the signal.
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manualEvent, 10), WAIT_TIMEOUT);
  SetEvent(manualEvent);
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
  ResetEvent(manualEvent);
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_TIMEOUT);

  const HANDLE both[2] = {autoEvent, manualEvent};
  SetEvent(manualEvent);
  // Only the second event is set, so waiting for either gives index 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  // Waiting for both fails while the automatic event is unset. Once it is set, the same wait
  // succeeds and consumes it, which the single wait afterwards confirms.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(autoEvent);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
  CloseHandle(autoEvent);
  CloseHandle(manualEvent);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_FAILED);
}

TEST(Kernel32Events, SetFromAnotherThreadWakesTheWaiter) {
  static HANDLE event;
  event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        // Gives the test time to block first. Should the event be set earlier all the same, it
        // stays set until the wait takes it, so the result does not change.
        Sleep(20);
        SetEvent(event);
        return 0;
      },
      nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(event);
}

TEST(Kernel32Semaphores, CountsAndMaximum) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 2, nullptr);
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // The count goes from 0 to the maximum of 2, and the previous value reported is 0.
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  // One more would make 3, above the maximum, so nothing is added.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  // An initial count above the maximum is refused at creation.
  EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
  CloseHandle(semaphore);
}

TEST(Kernel32CriticalSections, RecursiveAndExclusive) {
  static CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  // The owner may enter again, but each entry needs its own leave before another thread can get
  // in.
  EnterCriticalSection(&section);
  // -1 is neither TRUE nor FALSE, so a thread that never ran could not pass for one that was
  // refused.
  static std::atomic<int> otherGotIn{-1};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        // The attempt has to come from another thread, as the owner would simply enter once more.
        otherGotIn = TryEnterCriticalSection(&section);
        return 0;
      },
      nullptr, 0, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_EQ(otherGotIn, FALSE);
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  thread = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        otherGotIn = TryEnterCriticalSection(&section);
        // The section must be given up before the thread ends, or it would still be owned when it
        // is deleted below.
        if (otherGotIn) LeaveCriticalSection(&section);
        return 0;
      },
      nullptr, 0, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_EQ(otherGotIn, TRUE);
  DeleteCriticalSection(&section);
}

}  // namespace
