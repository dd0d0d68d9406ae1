// Allocation of image buffers and the size limits every image reader applies. Image buffers are
// library blocks tagged "DxBaseImage".
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/core/memory.h"

namespace ZeRad {

// No single image buffer may exceed this many bytes (a corrupt header cannot ask for more).
inline constexpr uint64_t kBaseImageMaxBytes = 256ull << 20;

// The limit in force: kBaseImageMaxBytes, or a lower one a fuzz run sets so that hostile headers
// cost little time.
uint64_t ImageMem_Limit();
void ImageMem_SetLimitForTesting(uint64_t bytes);
// No image side may exceed this many pixels.
inline constexpr int64_t kBaseImageMaxSide = 65536;

inline void* ImageMem_Alloc(uint64_t size) {
  if (size > ImageMem_Limit()) return nullptr;
  return MemAlloc(static_cast<uint32_t>(size), "DxBaseImage", 0);
}

inline void* ImageMem_AllocZeroed(uint64_t size) {
  if (size > ImageMem_Limit()) return nullptr;
  return MemAllocZeroed(static_cast<uint32_t>(size), "DxBaseImage", 0);
}

inline void ImageMem_Free(void* block) {
  if (block != nullptr) MemFree(block);
}

}  // namespace ZeRad
