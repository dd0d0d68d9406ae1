// The library's tracked lock and thread record. TRACKED_LOCK is a recursive lock that also
// records the source file, line and thread of its most recent entry. SYSTHREAD starts a worker
// thread that stops itself at once and runs its function only after another thread resumes
// it; SysThread_Resume tells whether the thread really was stopped, so a waker can try again.
// Both call Windows through the run-time table (winapi_table.h).
#pragma once

#include <cstdint>

#include "platform/win32/kernel32.h"

namespace ZeRad {

struct TRACKED_LOCK {
  CRITICAL_SECTION CriticalSection;
  // The most recent successful Lock_Enter: written by the entering thread while it holds the
  // lock; leaving neither clears nor restores them.
  char HolderFile[512];
  std::int32_t HolderLine;
  DWORD HolderThreadId;
};

struct SYSTHREAD;
// A thread's work function; it receives its own record (so a worker can find its slot in an
// array of records) and the user data.
using SYSTHREAD_FUNCTION = void (*)(SYSTHREAD* thread, void* userData);

// Owned by the caller and kept in place while the thread lives: the thread reads its function
// and user data through it.
struct SYSTHREAD {
  SYSTHREAD_FUNCTION Function;
  void* UserData;
  HANDLE ThreadHandle;  // null while there is no thread
  DWORD ThreadId;
};

// Locks. All return 0.
int Lock_Initialize(TRACKED_LOCK* lock);
int Lock_Delete(TRACKED_LOCK* lock);
// Blocks until the lock is free or already held by this thread, then records sourceFile (at
// most 511 bytes of it), line and the thread.
int Lock_Enter(TRACKED_LOCK* lock, const char* sourceFile, int line);
int Lock_Leave(TRACKED_LOCK* lock);

// Threads.
// 0 on success; -1 when the thread cannot be created (the record then holds the function and
// user data and a null handle).
int SysThread_Create(SYSTHREAD* thread, SYSTHREAD_FUNCTION function, void* userData);
// The start routine: stops its own thread, and once resumed runs the function and ends the
// thread with code 0.
DWORD WINAPI SysThread_Entry(LPVOID record);
// 1 when the thread had been stopped (it runs on now) or the call failed; 0 when the thread was
// running and nothing changed.
int SysThread_Resume(SYSTHREAD* thread);
// Stops the calling thread until another thread resumes it.
void SysThread_SuspendSelf();
// Closes the handle and empties the record; neither waits for nor ends the thread.
void SysThread_Close(SYSTHREAD* thread);
int SysThread_IsValid(const SYSTHREAD* thread);
DWORD SysThread_GetCurrentId();
// Levels 0 to 3: lowest, below normal, normal, highest; other levels do nothing.
void SysThread_SetPriority(SYSTHREAD* thread, int level);
// The library's general sleep; 0 gives up the rest of the time slice.
void SysThread_Sleep(DWORD milliseconds);

}  // namespace ZeRad
