// Allocation of image buffers and the size limits every image reader applies.
//
// Image buffers are library blocks tagged "DxBaseImage". Until the library allocator
// (library/core/memory.h) is on main these forward to the C heap: stand-in until the library
// allocator lands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ZeRad {

// No single image buffer may exceed this many bytes (a corrupt header cannot ask for more).
inline constexpr uint64_t kBaseImageMaxBytes = 256ull << 20;
// No image side may exceed this many pixels.
inline constexpr int64_t kBaseImageMaxSide = 65536;

inline void* ImageMem_Alloc(uint64_t size) {
  if (size > kBaseImageMaxBytes) return nullptr;
  return std::malloc(size == 0 ? 1 : static_cast<size_t>(size));
}

inline void* ImageMem_AllocZeroed(uint64_t size) {
  if (size > kBaseImageMaxBytes) return nullptr;
  return std::calloc(size == 0 ? 1 : static_cast<size_t>(size), 1);
}

inline void ImageMem_Free(void* block) { std::free(block); }

}  // namespace ZeRad
