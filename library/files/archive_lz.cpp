// Decoding the archive's LZ stream with every read and write bounded.
#include "library/files/archive_lz.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ZeRad {

namespace {

uint32_t LoadU32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

// Index of the first escape byte among 16, or 16 when there is none.
int FirstEscape(const uint8_t* chunk, uint8_t escape) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk));
  const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(escape))));
  return mask == 0 ? 16 : __builtin_ctz(static_cast<unsigned>(mask));
#else
  for (int k = 0; k < 16; ++k) {
    if (chunk[k] == escape) return k;
  }
  return 16;
#endif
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
    // A run of literals up to the next escape. Short runs, the common case, are copied in
    // 16-byte steps while both buffers have that much room; the rest byte by byte.
    const uint8_t* runEnd = p;
    while (runEnd < inEnd && *runEnd != escape) {
      if (inEnd - runEnd >= 16 && outEnd - out >= 16) {
        uint8_t chunk[16];
        std::memcpy(chunk, runEnd, 16);
        std::memcpy(out, chunk, 16);
        const int stop = FirstEscape(chunk, escape);
        out += stop;
        runEnd += stop;
        if (stop < 16) break;
        continue;
      }
      if (out == outEnd) return -1;
      *out++ = *runEnd++;
    }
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
    if (distance >= 16 && static_cast<uint64_t>(outEnd - out) >= length + 16) {
      // Whole 16-byte steps, each reading only bytes written before it; the last step may
      // write past the match, inside the output, and is overwritten later.
      for (uint64_t i = 0; i < length; i += 16) std::memcpy(out + i, from + i, 16);
    } else if (distance >= length) {
      std::memcpy(out, from, length);
    } else {
      for (uint64_t i = 0; i < length; ++i) out[i] = from[i];
    }
    out += length;
  }
  if (out != outEnd) return -1;
  return decodedSize;
}

}  // namespace ZeRad
