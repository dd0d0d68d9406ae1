// The library's allocator: every dynamic block of the library comes from here, carrying the
// caller's source file and line. Requests up to 64 KB go to one heap, larger ones to another;
// the allocator keeps the count and total size of the blocks it handed out and can dump them.
#pragma once

#include <cstdint>

namespace ZeRad {

inline constexpr uint32_t kSmallHeapLimit = 65536;

void* MemAlloc(uint32_t size, const char* sourceFile, int line);
void* MemAllocZeroed(uint32_t size, const char* sourceFile, int line);
void* MemRealloc(void* pointer, uint32_t size, const char* sourceFile, int line);
int MemFree(void* pointer);
int MemDump();
int MemCheck();
int GetAllocCount();
uint32_t GetAllocTotalSize();
int Memory_Initialize();
int Memory_Process();
int Memory_Terminate();

}  // namespace ZeRad

// Allocation with the caller's own file and line.
#define ZERAD_ALLOC(size) ::ZeRad::MemAlloc((size), __FILE__, __LINE__)
#define ZERAD_ALLOC_ZEROED(size) ::ZeRad::MemAllocZeroed((size), __FILE__, __LINE__)
#define ZERAD_REALLOC(pointer, size) ::ZeRad::MemRealloc((pointer), (size), __FILE__, __LINE__)
