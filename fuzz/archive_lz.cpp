// Fuzz target: the archive's LZ decoder on arbitrary streams, with an output buffer of the size
// the head announces (bounded) and one byte too small.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "library/files/archive_lz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t announced = ZeRad::Archive_LZ_Decode(data, size, nullptr, 0);
  if (announced < 0) return 0;
  // One body byte stands for at most 2732 output bytes, so more can never be made.
  const uint64_t reachable = size > 9 ? (uint64_t{size} - 9) * 2732 : 0;
  uint64_t capacity = static_cast<uint64_t>(announced) < (1u << 20) ? announced : (1u << 20);
  if (capacity > reachable) capacity = reachable;
  // Left uninitialised: a decoder that reported success wrote every byte it announced.
  const auto out = std::make_unique_for_overwrite<uint8_t[]>(capacity + 1);
  ZeRad::Archive_LZ_Decode(data, size, out.get(), capacity);
  if (capacity > 0) ZeRad::Archive_LZ_Decode(data, size, out.get(), capacity - 1);
  return 0;
}
