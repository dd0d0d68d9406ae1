// The handle table, the wait lock, the last error and the waits of the kernel32 stand-in.
#include "platform/win32/kernel_objects.h"

#include <chrono>
#include <unordered_map>
#include <vector>

#include "platform/win32/kernel32.h"

namespace {

// Maps handle values to shared objects and lets threads wait until those objects are signalled.
// The table has its own mutex for short lookups; the state of the objects is read under the
// separate wait lock, which belongs with the wait condition. Whoever makes an object signalled
// must do so under that lock and then notify the condition, or waiting threads sleep on.
// WaitForMultipleObjects turns handles into shared pointers first, so closing a handle during a
// wait does not destroy its object.
struct HandleTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Win32KernelObject>> objects;
  std::uintptr_t next = 0x100;
};

HandleTable& ObjectTable() {
  static HandleTable table;
  return table;
}

// One value per thread, so a failure elsewhere cannot overwrite it. The functions here set it on
// failure and do not clear it on success.
thread_local DWORD t_lastError = ERROR_SUCCESS;

}  // namespace

HANDLE Win32Handle_Insert(std::shared_ptr<Win32KernelObject> object) {
  if (!object) return nullptr;
  HandleTable& table = ObjectTable();
  std::lock_guard lock(table.mutex);
  // Values rise by 4 (0x100, 0x104, 0x108) and are not handed out again after a close, so a stale
  // handle finds nothing rather than a newer object.
  const std::uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Win32KernelObject> Win32Handle_Get(HANDLE handle) {
  HandleTable& table = ObjectTable();
  std::lock_guard lock(table.mutex);
  const auto found = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return found == table.objects.end() ? nullptr : found->second;
}

bool Win32Handle_Remove(HANDLE handle) {
  // Locals are destroyed in reverse order, so this must stay above the lock. A destructor that
  // closed another handle would otherwise lock the same mutex twice.
  std::shared_ptr<Win32KernelObject> removed;  // destroyed outside the table lock
  HandleTable& table = ObjectTable();
  std::lock_guard lock(table.mutex);
  const auto found = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found == table.objects.end()) return false;
  removed = std::move(found->second);
  table.objects.erase(found);
  return true;
}

// Never destroyed: threads still waiting when the process exits (a library that was not
// ended) must not keep the exit from finishing.
std::mutex& Win32Wait_Mutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

// One condition serves all waits in WaitForMultipleObjects, so a change must wake every waiter;
// each then checks its own objects.
std::condition_variable& Win32Wait_Condition() {
  static std::condition_variable* condition = new std::condition_variable();
  return *condition;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

// Drops the table's reference only; the object lives on while others still share it.
BOOL CloseHandle(HANDLE object) {
  if (!Win32Handle_Remove(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || objects == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Win32KernelObject>> targets;
  targets.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = Win32Handle_Get(objects[i]);
    if (!object || !object->IsWaitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    targets.push_back(std::move(object));
  }

  // Fixed once before the loop, so wakes meant for other waiters do not lengthen the wait. It is
  // not used when the wait is INFINITE.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock lock(Win32Wait_Mutex());
  for (;;) {
    if (waitAll) {
      bool all = true;
      for (const auto& target : targets) all = all && target->IsSignalled();
      if (all) {
        // Signals are consumed only once all targets are signalled under the same lock, so a wait
        // that times out has taken none.
        for (const auto& target : targets) target->ConsumeSignal();
        return WAIT_OBJECT_0;
      }
    } else {
      // The lowest signalled index wins and only its signal is consumed; the third object returns
      // WAIT_OBJECT_0 + 2.
      for (DWORD i = 0; i < count; ++i) {
        if (targets[i]->IsSignalled()) {
          targets[i]->ConsumeSignal();
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    // Comes after the look at the objects, so a timeout of 0 can still succeed.
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (milliseconds == INFINITE) {
      Win32Wait_Condition().wait(lock);
    } else if (Win32Wait_Condition().wait_until(lock, deadline) == std::cv_status::timeout) {
      milliseconds = 0;  // one last look at the objects, then time out
    }
  }
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}
