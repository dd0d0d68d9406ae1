// Fuzz target: the archive's Huffman decoder on arbitrary streams, with an output buffer of
// the size the head announces (bounded) and one byte too small.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "library/files/archive_huffman.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t announced = ZeRad::Archive_Huffman_Decode(data, size, nullptr, 0);
  if (announced < 0) return 0;
  // Every symbol takes at least one coded bit, so more output than that can never be made.
  const uint64_t reachable = uint64_t{size} * 8 + 64;
  uint64_t capacity = static_cast<uint64_t>(announced) < (1u << 20) ? announced : (1u << 20);
  if (capacity > reachable) capacity = reachable;
  // Left uninitialised: a decoder that reported success wrote every byte it announced.
  const auto out = std::make_unique_for_overwrite<uint8_t[]>(capacity + 1);
  ZeRad::Archive_Huffman_Decode(data, size, out.get(), capacity);
  if (capacity > 0) ZeRad::Archive_Huffman_Decode(data, size, out.get(), capacity - 1);
  return 0;
}
