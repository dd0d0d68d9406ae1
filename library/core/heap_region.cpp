// The heap's region callbacks over the system's virtual memory: a region is committed
// read-write memory, and its record holds the address (first 8 bytes) and the size (next 4).
#include <cstring>

#include "library/core/heap.h"
#include "library/core/stubs_kernel32.h"

namespace ZeRad {

using namespace pending;

int HeapRegion_Allocate(void*, HeapRegionRecord* record, uint32_t size) {
  const uint64_t pageSize = 4096;
  const uint64_t rounded = (static_cast<uint64_t>(size) + pageSize - 1) / pageSize * pageSize;
  if (rounded > 0xFFFFFFFFull) return -1;
  void* address = VirtualAllocStub(size);
  if (address == nullptr) return -1;
  const uint32_t regionSize = static_cast<uint32_t>(rounded);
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
  VirtualFreeStub(HeapRegion_GetAddress(userData, record), HeapRegion_GetSize(userData, record));
}

}  // namespace ZeRad
