// Events, semaphores and critical sections of the kernel32 stand-in. Events and semaphores are
// waitable objects of the handle table; critical sections are recursive POSIX mutexes.
#include "platform/win32/kernel32.h"
#include "platform/win32/kernel_objects.h"

namespace {

// Events and semaphores answer the same three questions for a wait: whether they can be waited on,
// whether they are signalled now, and what taking the signal changes. Their fields carry no lock
// of their own; SetEventState and ReleaseSemaphore change them under the shared wait mutex and
// then wake the waiters. Critical sections stay outside the handle table and keep their owner and
// depth beside a mutex of their own.
class Win32Event final : public Win32KernelObject {
 public:
  Win32Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}
  bool IsWaitable() const override { return true; }
  bool IsSignalled() const override { return signalled_; }
  // An auto-reset event goes back to unsignalled here, so one SetEvent satisfies one wait; a
  // manual-reset event stays signalled until ResetEvent.
  void ConsumeSignal() override {
    if (!manualReset_) signalled_ = false;
  }
  void Set(bool signalled) { signalled_ = signalled; }

 private:
  const bool manualReset_;
  bool signalled_;
};

// The count stays between 0 and maximum_: CreateSemaphoreA checks the starting values, Release
// guards the upper end, and ConsumeSignal relies on IsSignalled having been true under the same
// lock.
class Win32Semaphore final : public Win32KernelObject {
 public:
  Win32Semaphore(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}
  bool IsWaitable() const override { return true; }
  bool IsSignalled() const override { return count_ > 0; }
  void ConsumeSignal() override { --count_; }
  // Adds release to the count; false (nothing changed) when that would pass the maximum.
  bool Release(LONG release, LONG* previous) {
    // Comparing with the room left avoids overflowing count_ + release. With count 3 and maximum
    // 5, a release of 2 passes and 3 is refused.
    if (release <= 0 || release > maximum_ - count_) return false;
    if (previous) *previous = count_;
    count_ += release;
    return true;
  }

 private:
  LONG count_;
  const LONG maximum_;
};

BOOL SetEventState(HANDLE handle, bool signalled) {
  const auto event = Win32Handle_GetAs<Win32Event>(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(Win32Wait_Mutex());
  event->Set(signalled);
  // Resetting wakes nobody, since it cannot satisfy a wait.
  if (signalled) Win32Wait_NotifyAll();
  return TRUE;
}

}  // namespace

// Named objects are not shared between processes here; the name is ignored.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
  return Win32Handle_Insert(std::make_shared<Win32Event>(manualReset != FALSE, initialState != FALSE));
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
  return Win32Handle_Insert(std::make_shared<Win32Event>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }

BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Win32Handle_Insert(std::make_shared<Win32Semaphore>(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount) {
  const auto semaphore = Win32Handle_GetAs<Win32Semaphore>(handle);
  if (!semaphore) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The lock covers both the check and the addition, so two concurrent releases cannot together
  // pass the maximum.
  std::lock_guard lock(Win32Wait_Mutex());
  if (!semaphore->Release(releaseCount, previousCount)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  Win32Wait_NotifyAll();
  return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // The owner may enter again without deadlocking; each entry needs its own leave.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section->Mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  section->RecursionCount = 0;
  section->OwningThread = 0;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->Mutex); }

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_lock(&section->Mutex);
  // Both fields are written only once the mutex is held, so it protects them too.
  ++section->RecursionCount;
  section->OwningThread = GetCurrentThreadId();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (pthread_mutex_trylock(&section->Mutex) != 0) return FALSE;
  ++section->RecursionCount;
  section->OwningThread = GetCurrentThreadId();
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  // This comes before the unlock, because afterwards another thread may already have stored its
  // own id. After two entries, the first leave brings the count to 1 and keeps the owner; the
  // second clears it.
  if (--section->RecursionCount == 0) section->OwningThread = 0;
  pthread_mutex_unlock(&section->Mutex);
}
