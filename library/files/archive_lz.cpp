// Decoding the archive's LZ stream with every read and write bounded.
#include "library/files/archive_lz.h"

#include <cstring>

namespace ZeRad {

namespace {

uint32_t LoadU32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

}  // namespace

int64_t Archive_LZ_Decode(const void* src, uint64_t srcSize, void* dest, uint64_t destCapacity) {
  if (src == nullptr || srcSize < ARCHIVE_LZ_HEAD_BYTES) return -1;
  const auto* in = static_cast<const uint8_t*>(src);
  const uint32_t decodedSize = LoadU32(in);
  const uint32_t storedSize = LoadU32(in + 4);
  const uint8_t escape = in[8];
  if (dest == nullptr) return decodedSize;
  if (storedSize < ARCHIVE_LZ_HEAD_BYTES || storedSize > srcSize) return -1;
  if (decodedSize > destCapacity) return -1;

  const uint8_t* p = in + ARCHIVE_LZ_HEAD_BYTES;
  const uint8_t* const inEnd = in + storedSize;
  auto* const outStart = static_cast<uint8_t*>(dest);
  uint8_t* out = outStart;
  uint8_t* const outEnd = outStart + decodedSize;
  uint64_t lastDistance = 0;  // stored value of the previous reference (distance - 1)

  while (p < inEnd) {
    // A run of literals up to the next escape is copied at once.
    const auto* next = static_cast<const uint8_t*>(std::memchr(p, escape, inEnd - p));
    const uint8_t* runEnd = next ? next : inEnd;
    const uint64_t run = runEnd - p;
    if (run > static_cast<uint64_t>(outEnd - out)) return -1;
    std::memcpy(out, p, run);
    out += run;
    p = runEnd;
    if (p == inEnd) break;

    ++p;  // the escape
    if (p == inEnd) return -1;
    uint32_t code = *p++;
    if (code == escape) {
      if (out == outEnd) return -1;
      *out++ = escape;
      continue;
    }
    if (code > escape) --code;
    uint64_t length = code >> 3;
    if (code & 4) {
      if (p == inEnd) return -1;
      length |= uint64_t{*p++} << 5;
    }
    length += ARCHIVE_LZ_MIN_MATCH;
    const uint32_t kind = code & 3;
    if (kind < 3) {
      const uint32_t bytes = kind + 1;
      if (static_cast<uint64_t>(inEnd - p) < bytes) return -1;
      uint64_t value = 0;
      for (uint32_t i = 0; i < bytes; ++i) value |= uint64_t{p[i]} << (8 * i);
      p += bytes;
      lastDistance = value;
    }
    const uint64_t distance = lastDistance + 1;
    if (distance > static_cast<uint64_t>(out - outStart)) return -1;
    if (length > static_cast<uint64_t>(outEnd - out)) return -1;
    const uint8_t* from = out - distance;
    if (distance >= length) {
      std::memcpy(out, from, length);
      out += length;
    } else if (distance >= 8) {
      // Overlapping by whole words: each 8-byte step reads only bytes already written.
      uint64_t i = 0;
      for (; i + 8 <= length; i += 8) std::memcpy(out + i, from + i, 8);
      for (; i < length; ++i) out[i] = from[i];
      out += length;
    } else {
      for (uint64_t i = 0; i < length; ++i) out[i] = from[i];
      out += length;
    }
  }
  if (out != outEnd) return -1;
  return decodedSize;
}

}  // namespace ZeRad
