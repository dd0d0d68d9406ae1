// The stand-in's kernel-object handles: one process-wide table that maps HANDLE values to
// objects (threads, events, semaphores, and what other stand-ins add, such as open files), and
// the one lock and condition under which every waitable object changes state. CloseHandle,
// WaitForSingleObject and WaitForMultipleObjects work on any object in the table.
//
// Handle values are multiples of 4 counted upward and never reused, so a stale handle fails
// with ERROR_INVALID_HANDLE instead of reaching another object.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/win32/windows_types.h"

class Win32KernelObject {
 public:
  virtual ~Win32KernelObject() = default;

  // Waitable objects answer the two calls below; both are called with the wait lock held.
  virtual bool IsWaitable() const { return false; }
  virtual bool IsSignalled() const { return false; }
  // A wait on this object has been satisfied: auto-reset events and semaphores take their
  // signal here.
  virtual void ConsumeSignal() {}
};

// Puts an object into the table and returns its new handle (null when object is null).
HANDLE Win32Handle_Insert(std::shared_ptr<Win32KernelObject> object);
// The object behind a handle, or null for a closed, unknown or pseudo handle.
std::shared_ptr<Win32KernelObject> Win32Handle_Get(HANDLE handle);
template <class T>
std::shared_ptr<T> Win32Handle_GetAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(Win32Handle_Get(handle));
}
// Takes the handle out of the table; false when it was not there. The object lives on while
// anyone else (a running thread, another handle) still holds it.
bool Win32Handle_Remove(HANDLE handle);

// The lock under which waitable state changes, and the condition every waiter sleeps on.
// Whoever makes an object signalled calls Win32Wait_NotifyAll while holding the lock. A stopped
// thread (suspended) is the exception: it waits, under the same lock, for its own resume only.
std::mutex& Win32Wait_Mutex();
std::condition_variable& Win32Wait_Condition();
inline void Win32Wait_NotifyAll() { Win32Wait_Condition().notify_all(); }
