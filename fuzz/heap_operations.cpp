// Fuzz target: the tagged heap under an arbitrary sequence of allocations, frees and
// reallocations (each input byte pair is one operation), with every block's contents checked
// and the heap's own consistency check run along the way and at the end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/core/heap.h"
#include "library/core/log.h"

namespace {

struct Block {
  uint8_t* p;
  uint32_t n;
  uint8_t fill;
};

bool Intact(const Block& b) {
  for (uint32_t i = 0; i < b.n; i += 13) {
    if (b.p[i] != b.fill) return false;
  }
  return b.n == 0 || b.p[b.n - 1] == b.fill;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) size = 1024;  // 512 operations are plenty to reach every path
  ZeRad::Log_SetOutputEnabled(0);
  ZeRad::HEAP heap;
  ZeRad::Heap_Initialize(&heap, 16, 1048576, nullptr, ZeRad::HeapRegion_Allocate, ZeRad::HeapRegion_GetAddress,
                         ZeRad::HeapRegion_GetSize, ZeRad::HeapRegion_Free);
  std::vector<Block> live;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const uint8_t op = data[i];
    const uint32_t arg = data[i + 1];
    // Sizes from 1 byte to about 256 KB, smaller ones more often.
    const uint32_t n = 1 + (arg << (((op >> 4) & 0x0F) % 11));
    if ((op & 3) != 0 || live.empty()) {
      auto* p = static_cast<uint8_t*>(ZeRad::Heap_Alloc(&heap, n, 0, "fuzz", static_cast<int>(i)));
      if (p == nullptr) continue;
      std::memset(p, static_cast<int>(op), n);
      live.push_back({p, n, op});
      continue;
    }
    Block& b = live[arg % live.size()];
    if (!Intact(b)) __builtin_trap();
    if ((op & 4) != 0) {
      auto* q = static_cast<uint8_t*>(ZeRad::ReallocMemory(b.p, n, 0, "fuzz", static_cast<int>(i)));
      if (q == nullptr) continue;
      const uint32_t kept = n < b.n ? n : b.n;
      for (uint32_t k = 0; k < kept; k += 13) {
        if (q[k] != b.fill) __builtin_trap();
      }
      std::memset(q, b.fill, n);
      b.p = q;
      b.n = n;
    } else {
      ZeRad::FreeMemory(b.p);
      b = live.back();
      live.pop_back();
    }
    if (i % 64 == 0) ZeRad::HeapErrorCheck(&heap);
  }
  ZeRad::HeapErrorCheck(&heap);
  for (const Block& b : live) {
    if (!Intact(b)) __builtin_trap();
    ZeRad::FreeMemory(b.p);
  }
  if (heap.s.regions != nullptr) __builtin_trap();  // every region goes back once empty
  ZeRad::Heap_Terminate(&heap);
  return 0;
}
