// Threads of the kernel32 stand-in on POSIX threads: creation (optionally suspended), suspend
// counts with self-suspension, priorities as recorded values, exit codes and thread ids.
// See kernel32.h for what suspending can and cannot do here.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>

#include "platform/win32/kernel32.h"
#include "platform/win32/kernel_objects.h"
#include "platform/win32/user32_inject.h"

namespace {

// One thread; the fields below the routine are guarded by the wait lock.
class Win32Thread final : public Win32KernelObject {
 public:
  DWORD id = 0;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  DWORD suspendCount = 0;
  bool stopped = false;   // waiting at its start gate or in a self-suspension
  bool finished = false;  // its routine has returned or it called ExitThread
  DWORD exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;
  // A stopped thread waits for its own resume alone: on the wait condition every stopped
  // thread of the process (the loading pool's 33 among them) woke at every resume, thread end
  // and event of any other, and the wakes grew with each thread the program kept stopped.
  std::condition_variable resumed;

  bool IsWaitable() const override { return true; }
  bool IsSignalled() const override { return finished; }
};

const HANDLE kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
const HANDLE kCurrentProcessPseudoHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

std::atomic<DWORD> g_nextThreadId{4};
thread_local DWORD t_threadId = 0;
thread_local std::shared_ptr<Win32Thread> t_self;

DWORD NewThreadId() { return g_nextThreadId.fetch_add(4); }

// The record of the calling thread; threads not made by CreateThread (the main thread, threads
// of other libraries) get one on first use.
const std::shared_ptr<Win32Thread>& SelfRecord() {
  if (!t_self) {
    t_self = std::make_shared<Win32Thread>();
    t_self->id = GetCurrentThreadId();
  }
  return t_self;
}

std::shared_ptr<Win32Thread> ThreadFromHandle(HANDLE handle) {
  if (handle == kCurrentThreadPseudoHandle) return SelfRecord();
  return Win32Handle_GetAs<Win32Thread>(handle);
}

// Stops the calling thread (whose record is self) until its suspend count is 0 again.
void WaitWhileSuspended(Win32Thread& self, std::unique_lock<std::mutex>& lock) {
  self.stopped = true;
  self.resumed.wait(lock, [&] { return self.suspendCount == 0; });
  self.stopped = false;
}

void* ThreadMain(void* argument) {
  const std::unique_ptr<std::shared_ptr<Win32Thread>> holder(static_cast<std::shared_ptr<Win32Thread>*>(argument));
  const std::shared_ptr<Win32Thread> self = *holder;
  Win32Platform_LeaveEndSignalsToMainThread();
  t_threadId = self->id;
  t_self = self;

  // Marks the thread finished however it ends, by returning or through ExitThread.
  struct FinishOnExit {
    Win32Thread& thread;
    ~FinishOnExit() {
      std::lock_guard lock(Win32Wait_Mutex());
      thread.finished = true;
      Win32Wait_NotifyAll();
    }
  } finish{*self};

  {
    std::unique_lock lock(Win32Wait_Mutex());
    WaitWhileSuspended(*self, lock);
  }
  const DWORD code = self->start(self->parameter);
  std::lock_guard lock(Win32Wait_Mutex());
  self->exitCode = code;
  return nullptr;
}

bool IsValidPriority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<Win32Thread>();
  thread->id = NewThreadId();
  thread->start = start;
  thread->parameter = parameter;
  thread->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
  thread->stopped = true;  // it has not reached its routine yet

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  size_t defaultStack = 0;
  pthread_attr_getstacksize(&attributes, &defaultStack);
  if (stackSize > defaultStack) pthread_attr_setstacksize(&attributes, stackSize);

  auto holder = std::make_unique<std::shared_ptr<Win32Thread>>(thread);
  pthread_t posixThread;
  const int failed = pthread_create(&posixThread, &attributes, ThreadMain, holder.get());
  pthread_attr_destroy(&attributes);
  if (failed) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  holder.release();  // the new thread owns it now
  if (threadId) *threadId = thread->id;
  return Win32Handle_Insert(thread);
}

void ExitThread(DWORD exitCode) {
  {
    const auto& self = SelfRecord();
    std::lock_guard lock(Win32Wait_Mutex());
    self->exitCode = exitCode;
  }
  pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  const auto thread = ThreadFromHandle(handle);
  if (!thread || exitCode == nullptr) {
    SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(Win32Wait_Mutex());
  *exitCode = thread->finished ? thread->exitCode : STILL_ACTIVE;
  return TRUE;
}

HANDLE GetCurrentThread() { return kCurrentThreadPseudoHandle; }

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = NewThreadId();
  return t_threadId;
}

HANDLE GetCurrentProcess() { return kCurrentProcessPseudoHandle; }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD SuspendThread(HANDLE handle) {
  const auto thread = ThreadFromHandle(handle);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  std::unique_lock lock(Win32Wait_Mutex());
  if (thread->finished) {
    SetLastError(ERROR_ACCESS_DENIED);
    return static_cast<DWORD>(-1);
  }
  const DWORD previous = thread->suspendCount;
  if (thread == t_self) {
    ++thread->suspendCount;
    WaitWhileSuspended(*thread, lock);
    return previous;
  }
  if (!thread->stopped) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return static_cast<DWORD>(-1);
  }
  ++thread->suspendCount;
  return previous;
}

DWORD ResumeThread(HANDLE handle) {
  const auto thread = ThreadFromHandle(handle);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  std::lock_guard lock(Win32Wait_Mutex());
  const DWORD previous = thread->suspendCount;
  if (previous > 0 && --thread->suspendCount == 0) thread->resumed.notify_all();
  return previous;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
  const auto thread = ThreadFromHandle(handle);
  if (!thread || !IsValidPriority(priority)) {
    SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(Win32Wait_Mutex());
  thread->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE handle) {
  const auto thread = ThreadFromHandle(handle);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  std::lock_guard lock(Win32Wait_Mutex());
  return thread->priority;
}
