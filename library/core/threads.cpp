// Tracked locks and suspended-start threads over the run-time table of Windows functions.
#include "library/core/threads.h"

#include <cstring>

#include "library/core/winapi_table.h"

namespace ZeRad {

namespace {

// One byte of the array is kept back for the terminator: 512 - 1 = 511.
constexpr std::size_t kHolderFileMax = sizeof(TRACKED_LOCK::HolderFile) - 1;

// Windows priorities of levels 0 to 3.
constexpr int kPriorityOfLevel[] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                    THREAD_PRIORITY_HIGHEST};

}  // namespace

int Lock_Initialize(TRACKED_LOCK* lock) {
  // The functions here that call through WinApiTable make sure it is loaded first, so callers need
  // no start-up order of their own.
  WinApi_EnsureLoaded();
  WinApiTable.InitializeCriticalSection(&lock->CriticalSection);
  std::memset(lock->HolderFile, 0, sizeof(lock->HolderFile));
  return 0;
}

// No thread may hold or wait for the lock at this point.
int Lock_Delete(TRACKED_LOCK* lock) {
  WinApi_EnsureLoaded();
  WinApiTable.DeleteCriticalSection(&lock->CriticalSection);
  return 0;
}

int Lock_Enter(TRACKED_LOCK* lock, const char* sourceFile, int line) {
  WinApi_EnsureLoaded();
  const DWORD threadId = WinApiTable.GetCurrentThreadId();
  WinApiTable.EnterCriticalSection(&lock->CriticalSection);
  // The source file is a narrow byte text; only the first 511 bytes are looked at, so a long
  // name is never read past what is kept.
  const std::size_t length = sourceFile ? strnlen(sourceFile, kHolderFileMax) : 0;
  // A null sourceFile is recorded as an empty text. These writes come after the lock is entered,
  // so two threads cannot mix their records.
  std::memcpy(lock->HolderFile, sourceFile ? sourceFile : "", length);
  lock->HolderFile[length] = 0;
  lock->HolderLine = line;
  lock->HolderThreadId = threadId;
  return 0;
}

int Lock_Leave(TRACKED_LOCK* lock) {
  WinApi_EnsureLoaded();
  WinApiTable.LeaveCriticalSection(&lock->CriticalSection);
  return 0;
}

int SysThread_Create(SYSTHREAD* thread, SYSTHREAD_FUNCTION function, void* userData) {
  WinApi_EnsureLoaded();
  // Function and user data must be in the record before CreateThread, since the new thread can
  // start running before that call returns.
  thread->Function = function;
  thread->UserData = userData;
  DWORD threadId = 0;
  thread->ThreadHandle = WinApiTable.CreateThread(nullptr, 0, &SysThread_Entry, thread, 0, &threadId);
  thread->ThreadId = threadId;
  return thread->ThreadHandle == nullptr ? -1 : 0;
}

DWORD WINAPI SysThread_Entry(LPVOID record) {
  WinApi_EnsureLoaded();
  auto* thread = static_cast<SYSTHREAD*>(record);
  // Until this call takes effect the thread counts as running, so a resume sent too early returns
  // 0 and must be repeated, or the thread stays stopped.
  WinApiTable.SuspendThread(WinApiTable.GetCurrentThread());
  thread->Function(thread, thread->UserData);
  WinApiTable.ExitThread(0);
  return 0;  // not reached: ExitThread does not return
}

int SysThread_Resume(SYSTHREAD* thread) {
  WinApi_EnsureLoaded();
  // ResumeThread returns the previous suspend count: 1 for a thread that was stopped once, 0 for a
  // running one. Its failure value, 0xFFFFFFFF, is nonzero and so also gives 1.
  return WinApiTable.ResumeThread(thread->ThreadHandle) != 0 ? 1 : 0;
}

void SysThread_SuspendSelf() {
  WinApi_EnsureLoaded();
  WinApiTable.SuspendThread(WinApiTable.GetCurrentThread());
}

void SysThread_Close(SYSTHREAD* thread) {
  WinApi_EnsureLoaded();
  WinApiTable.CloseHandle(thread->ThreadHandle);
  // The null handle is what makes SysThread_IsValid return 0; ThreadId keeps its old value.
  thread->ThreadHandle = nullptr;
}

int SysThread_IsValid(const SYSTHREAD* thread) { return thread->ThreadHandle != nullptr ? 1 : 0; }

DWORD SysThread_GetCurrentId() {
  WinApi_EnsureLoaded();
  return WinApiTable.GetCurrentThreadId();
}

void SysThread_SetPriority(SYSTHREAD* thread, int level) {
  WinApi_EnsureLoaded();
  // Keeps the level inside the four-entry priority table.
  if (level < 0 || level > 3) return;
  WinApiTable.SetThreadPriority(thread->ThreadHandle, kPriorityOfLevel[level]);
}

void SysThread_Sleep(DWORD milliseconds) {
  WinApi_EnsureLoaded();
  WinApiTable.Sleep(milliseconds);
}

}  // namespace ZeRad
