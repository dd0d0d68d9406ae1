// Fuzz target: the archive's LZ decoder on arbitrary streams, with an output buffer of the size
// the head announces (bounded) and one byte too small.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/files/archive_lz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t announced = ZeRad::Archive_LZ_Decode(data, size, nullptr, 0);
  if (announced < 0) return 0;
  const uint64_t capacity = static_cast<uint64_t>(announced) < (1u << 20) ? announced : (1u << 20);
  std::vector<uint8_t> out(capacity);
  ZeRad::Archive_LZ_Decode(data, size, out.data(), out.size());
  if (capacity > 0) ZeRad::Archive_LZ_Decode(data, size, out.data(), capacity - 1);
  return 0;
}
