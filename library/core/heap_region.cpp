// The heap's region callbacks over the system's virtual memory: a region is committed
// read-write memory, and its record holds the address (first 8 bytes) and the size (next 4).
#include <cstring>

#include "library/core/heap.h"
#include "library/core/winapi_table.h"

namespace ZeRad {

int HeapRegion_Allocate(void*, HeapRegionRecord* record, uint32_t size) {
  WinApi_EnsureLoaded();
  void* address = WinApiTable.VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  if (address == nullptr) return -1;
  MEMORY_BASIC_INFORMATION info{};
  if (WinApiTable.VirtualQuery(address, &info, sizeof info) == 0 || info.RegionSize > 0xFFFFFFFFull) {
    WinApiTable.VirtualFree(address, 0, MEM_RELEASE);
    return -1;
  }
  const uint32_t regionSize = static_cast<uint32_t>(info.RegionSize);
  std::memcpy(record->bytes, &address, sizeof address);
  std::memcpy(record->bytes + 8, &regionSize, sizeof regionSize);
  return 0;
}

void* HeapRegion_GetAddress(void*, HeapRegionRecord* record) {
  void* address = nullptr;
  std::memcpy(&address, record->bytes, sizeof address);
  return address;
}

uint32_t HeapRegion_GetSize(void*, HeapRegionRecord* record) {
  uint32_t size = 0;
  std::memcpy(&size, record->bytes + 8, sizeof size);
  return size;
}

void HeapRegion_Free(void* userData, HeapRegionRecord* record) {
  WinApi_EnsureLoaded();
  WinApiTable.VirtualFree(HeapRegion_GetAddress(userData, record), 0, MEM_RELEASE);
}

}  // namespace ZeRad
