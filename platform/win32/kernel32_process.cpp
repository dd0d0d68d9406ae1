// Process exit, the process heap, resources and power status of the kernel32 stand-in.
#include <cstdlib>
#include <cstring>

#include "platform/win32/kernel32.h"

namespace {
// The one process heap; its blocks come from the C heap.
struct ProcessHeap_Opaque {
} g_processHeap;
}  // namespace

void ExitProcess(UINT exitCode) { std::exit(static_cast<int>(exitCode)); }

HANDLE GetProcessHeap() { return &g_processHeap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (heap != &g_processHeap) return nullptr;
  void* block = std::malloc(bytes ? bytes : 1);
  if (block && (flags & HEAP_ZERO_MEMORY)) std::memset(block, 0, bytes);
  return block;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
  if (heap != &g_processHeap) return FALSE;
  std::free(block);
  return TRUE;
}

HRSRC FindResourceA(HMODULE, LPCSTR, LPCSTR) {
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HRSRC FindResourceW(HMODULE, LPCWSTR, LPCWSTR) {
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC) { return nullptr; }

LPVOID LockResource(HGLOBAL) { return nullptr; }

DWORD SizeofResource(HMODULE, HRSRC) { return 0; }

BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status) {
  if (status == nullptr) return FALSE;
  status->ACLineStatus = 1;
  status->BatteryFlag = 128;  // no battery
  status->BatteryLifePercent = 255;
  status->SystemStatusFlag = 0;
  status->BatteryLifeTime = 0xFFFFFFFFu;
  status->BatteryFullLifeTime = 0xFFFFFFFFu;
  return TRUE;
}
