// Base64 decoding with a little-endian length prefix and no '=' padding. Every group is read
// whole before its bytes are written, and the write position trails the read position, so a
// text can be decoded over itself.
#include "library/core/base64.h"

#include <array>

namespace ZeRad {
namespace {

constexpr std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> table{};
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  return table;
}

constexpr std::array<uint8_t, 256> kReverse = MakeReverseTable();

uint8_t Six(const uint8_t* text, int i) { return kReverse[text[i]]; }

}  // namespace

uint32_t Base64_Decode(const char* text, void* output) {
  const auto* in = reinterpret_cast<const uint8_t*>(text);
  const uint8_t a = Six(in, 0), b = Six(in, 1), c = Six(in, 2), d = Six(in, 3), e = Six(in, 4), f = Six(in, 5);
  const uint8_t b0 = static_cast<uint8_t>((a << 2) | (b >> 4));
  const uint8_t b1 = static_cast<uint8_t>((b << 4) | (c >> 2));
  const uint8_t b2 = static_cast<uint8_t>((c << 6) | d);
  const uint8_t b3 = static_cast<uint8_t>((e << 2) | (f >> 4));
  const uint32_t length = b0 | (b1 << 8) | (b2 << 16) | (static_cast<uint32_t>(b3) << 24);
  if (!output) return length;

  auto* out = static_cast<uint8_t*>(output);
  const uint8_t* p = in + 6;
  for (uint32_t g = 0; g < length / 3; ++g, p += 4, out += 3) {
    const uint8_t w = Six(p, 0), x = Six(p, 1), y = Six(p, 2), z = Six(p, 3);
    out[0] = static_cast<uint8_t>((w << 2) | (x >> 4));
    out[1] = static_cast<uint8_t>((x << 4) | (y >> 2));
    out[2] = static_cast<uint8_t>((y << 6) | z);
  }
  switch (length % 3) {
    case 1: {
      const uint8_t w = Six(p, 0), x = Six(p, 1);
      out[0] = static_cast<uint8_t>((w << 2) | (x >> 4));
      break;
    }
    case 2: {
      const uint8_t w = Six(p, 0), x = Six(p, 1), y = Six(p, 2);
      out[0] = static_cast<uint8_t>((w << 2) | (x >> 4));
      out[1] = static_cast<uint8_t>((x << 4) | (y >> 2));
      break;
    }
    default:
      break;
  }
  return length;
}

}  // namespace ZeRad
