// Stand-in for the tracked lock and the thread record until the library's threads area lands:
// a recursive lock, and threads that stop themselves after creation and run once resumed. Kept
// in its own namespace so that it never clashes with the real ones.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace ZeRad::pending {

// Being recursive, the lock can be entered again by its holder; it becomes free after as many
// leaves as enters.
struct TRACKED_LOCK {
  std::recursive_mutex mutex;
};

// The mutex is ready once the record is constructed, so there is nothing to do here.
inline int Lock_Initialize(TRACKED_LOCK*) { return 0; }
inline int Lock_Delete(TRACKED_LOCK*) { return 0; }
inline int Lock_Enter(TRACKED_LOCK* lock, const char*, int) {
  lock->mutex.lock();
  return 0;
}
inline int Lock_Leave(TRACKED_LOCK* lock) {
  lock->mutex.unlock();
  return 0;
}

inline uint32_t SysThread_GetCurrentId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

inline void SysThread_Sleep(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Shared by the record and the running thread. The mutex guards suspendCount, and the thread stays
// stopped while the count is above 0.
struct SysThreadControl {
  std::mutex mutex;
  std::condition_variable wake;
  int suspendCount = 0;
};

struct SYSTHREAD;
using SysThreadFn = void (*)(SYSTHREAD* thread, void* userData);

struct SYSTHREAD {
  SysThreadFn function = nullptr;
  void* userData = nullptr;
  std::shared_ptr<SysThreadControl> control;  // non-null while there is a thread
  uint32_t threadId = 0;
};

// Set only in threads made by SysThread_Create; in other threads it stays null and
// SysThread_SuspendSelf returns at once.
inline thread_local SysThreadControl* t_currentControl = nullptr;

inline void SysThread_SuspendSelf() {
  SysThreadControl* c = t_currentControl;
  if (c == nullptr) return;
  std::unique_lock<std::mutex> lock(c->mutex);
  c->suspendCount += 1;
  // The wait gives up the mutex, so SysThread_Resume can lock it and lower the count.
  c->wake.wait(lock, [c] { return c->suspendCount == 0; });
}

// Returns 0 only when the thread exists but is not stopped. A resume sent before the thread has
// suspended itself is not remembered, so the caller has to try again.
inline int SysThread_Resume(SYSTHREAD* thread) {
  if (!thread->control) return 1;
  std::lock_guard<std::mutex> lock(thread->control->mutex);
  if (thread->control->suspendCount == 0) return 0;
  thread->control->suspendCount -= 1;
  thread->control->wake.notify_all();
  return 1;
}

inline int SysThread_Create(SYSTHREAD* thread, SysThreadFn function, void* userData) {
  thread->function = function;
  thread->userData = userData;
  thread->control = std::make_shared<SysThreadControl>();
  std::shared_ptr<SysThreadControl> control = thread->control;
  std::mutex started;
  std::condition_variable startedCv;
  bool haveId = false;
  // The thread holds its own shared pointer to the control, which keeps t_currentControl valid
  // even after SysThread_Close empties the record.
  std::thread([thread, control, &started, &startedCv, &haveId] {
    t_currentControl = control.get();
    {
      std::lock_guard<std::mutex> lock(started);
      thread->threadId = SysThread_GetCurrentId();
      haveId = true;
    }
    startedCv.notify_all();
    SysThread_SuspendSelf();
    // Read from the record only after the resume, so the record must still be in place then.
    thread->function(thread, thread->userData);
  }).detach();
  std::unique_lock<std::mutex> lock(started);
  // Guarantees that threadId is filled in on return, but not that the thread has stopped yet.
  startedCv.wait(lock, [&] { return haveId; });
  return 0;
}

inline void SysThread_Close(SYSTHREAD* thread) { thread->control.reset(); }
inline int SysThread_IsValid(SYSTHREAD* thread) { return thread->control ? 1 : 0; }
inline void SysThread_SetPriority(SYSTHREAD*, int) {}

}  // namespace ZeRad::pending
