// The library's heap: regions from the system carved into tagged, guarded blocks, with free
// blocks kept in two-level segregated-fit lists so that finding one takes a few bit scans.
// Every block starts with a MemTag naming who allocated it; any damage found in tags, guards or
// the heap's structure is written to the log and ends the process.
#pragma once

#include <cstdint>

#include "library/core/threads.h"

namespace ZeRad {

struct HEAP;
struct HeapMemInfo;

// The record a region callback fills: the address in the first 8 bytes, the size in the next 4.
struct HeapRegionRecord {
  uint8_t bytes[32];
};

using HeapRegionAllocateFn = int (*)(void* userData, HeapRegionRecord* record, uint32_t size);
using HeapRegionGetAddressFn = void* (*)(void* userData, HeapRegionRecord* record);
using HeapRegionGetSizeFn = uint32_t (*)(void* userData, HeapRegionRecord* record);
using HeapRegionFreeFn = void (*)(void* userData, HeapRegionRecord* record);

// Flag bits of a MemTag.
inline constexpr uint8_t kMemTagLineHighMask = 0x03;
inline constexpr uint8_t kMemTagUsed = 0x04;
inline constexpr uint8_t kMemTagHasNext = 0x08;
inline constexpr uint8_t kMemTagHasPrev = 0x10;

struct MemTag {
  char magic[4];        // "DMEM"
  char name[18];        // tail of the allocating source file, "NoName" or "Free"
  uint8_t flags;
  uint8_t FLI;
  uint8_t SLI;
  uint8_t idHigh;
  uint16_t idLow;
  uint16_t time;
  uint16_t line;
  uint32_t Size;        // bytes from the tag to the block's end
  uint8_t* UserAddress;
  uint32_t userSize;
  MemTag* Prev;
  MemTag* Next;
  MemTag* listPrev;     // used list while used, TLSF list while free
  MemTag* listNext;
  HEAP* heap;
  HeapMemInfo* UseHeapMem;
};

struct HeapMemInfo {
  uint8_t* base;
  uint32_t size;
  uint32_t alignedSize;
  uint8_t* alignedStart;
  MemTag* firstTag;
  uint32_t blockAreaSize;
  int UseMemTagCount;
  HeapMemInfo* prev;
  HeapMemInfo* next;
  uint32_t flags;       // bit 0: came from the allocate callback
  HeapRegionRecord platform;
};

// Everything of a heap but its lock, so that it can be cleared in one assignment.
struct HeapState {
  uint32_t growthMargin = 0;
  void* userData = nullptr;
  HeapRegionAllocateFn regionAllocate = nullptr;
  HeapRegionGetAddressFn regionGetAddress = nullptr;
  HeapRegionGetSizeFn regionGetSize = nullptr;
  HeapRegionFreeFn regionFree = nullptr;
  uint32_t Aligned = 16;
  uint32_t idCounter = 0;
  uint16_t time = 0;
  HeapMemInfo* regions = nullptr;
  int FreeTagNum = 0;
  uint32_t TotalFreeSize = 0;
  MemTag* firstTag = nullptr;
  MemTag* lastTag = nullptr;
  int UseTagNum = 0;
  uint32_t TotalUseSize = 0;
  MemTag* firstUsed = nullptr;
  MemTag* lastUsed = nullptr;
  uint32_t firstLevelBits = 0;
  uint32_t secondLevelBits[32] = {};
  MemTag* freeLists[32][32] = {};
};

struct HEAP {
  HeapState s;
  TRACKED_LOCK lock;
};

int Heap_Initialize(HEAP* heap, uint32_t alignment, uint32_t growthMargin, void* userData,
                    HeapRegionAllocateFn allocate, HeapRegionGetAddressFn getAddress,
                    HeapRegionGetSizeFn getSize, HeapRegionFreeFn free);
int Heap_AddRegion(HEAP* heap, uint32_t size);
void* Heap_Alloc(HEAP* heap, uint32_t size, uint32_t alignment, const char* sourceFile, int line);
int FreeMemory(void* userAddress);
uint32_t GetAllocSize(void* userAddress);
void* ReallocMemory(void* userAddress, uint32_t size, uint32_t alignment, const char* sourceFile,
                    int line);
int SubHeapMemory(HEAP* heap, void* regionBase);
int Heap_SetTime(HEAP* heap, uint32_t seconds);
int Heap_DumpUsed(HEAP* heap);
void Heap_PrintBlockInfo(void* userAddress);
int HeapErrorCheck(HEAP* heap);
int Heap_Terminate(HEAP* heap);

// Formats the info line of every used block, in used-list order, without writing it; for
// callers that write the lines after leaving their own locks.
int Heap_FormatUsedInfo(HEAP* heap, void (*sink)(void* context, const char* line), void* context);

// The heap that owns a live block (found through its tag), for callers that split by heap.
HEAP* Heap_FindOwner(void* userAddress);

// Region callbacks over the system's virtual memory.
int HeapRegion_Allocate(void* userData, HeapRegionRecord* record, uint32_t size);
void* HeapRegion_GetAddress(void* userData, HeapRegionRecord* record);
uint32_t HeapRegion_GetSize(void* userData, HeapRegionRecord* record);
void HeapRegion_Free(void* userData, HeapRegionRecord* record);

// The TLSF class of a size: first level is the highest set bit, second level the five bits
// below it.
inline void Heap_SizeClass(uint32_t n, int* f, int* s) {
  const int high = n == 0 ? 0 : 31 - __builtin_clz(n);
  *f = high;
  *s = high >= 5 ? static_cast<int>((n & ((high == 31 ? 0x7FFFFFFFu : (1u << high) - 1))) >> (high - 5))
                 : 0;
}

}  // namespace ZeRad
