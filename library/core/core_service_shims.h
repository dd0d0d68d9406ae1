// Temporary: the allocator entry points the Windows API wrappers need, until the library's
// allocator (library/core/memory.h) lands on main. The blocks come from the C heap; tests can
// make the next allocations fail and count the blocks still out. When the allocator lands,
// these forward to MemAlloc and MemFree and this file goes away.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZeRad {

void* CoreShim_MemAlloc(std::uint32_t size, const char* sourceFile, int line);
int CoreShim_MemFree(void* block);
// Test settings: fail every allocation while set; blocks handed out and not yet freed.
void CoreShim_SetAllocFailure(bool fail);
int CoreShim_LiveBlocks();

}  // namespace ZeRad
