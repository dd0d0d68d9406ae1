// Stand-in until library/core/char_code.h lands: the few character-code operations the string,
// formatting and scanning code needs, for the Unicode codes and the single-byte codes, in a
// namespace of their own so they never clash with the real ones. Code-page codes are read and
// written as raw character values (no tables); the real conversion replaces this whole file.
#pragma once

#include <cstdint>
#include <cstring>

namespace ZeRad::charcode_standin {

inline int UnitSize(int code) {
  switch (code) {
    case 932: case 936: case 949: case 950: case 1252: case 32764: case 32765: case 65001:
      return 1;
    case 1200: case 1201:
      return 2;
    case 32766: case 32767:
      return 4;
    default:
      return -1;
  }
}

inline bool IsUnicode(int code) {
  return code == 1200 || code == 1201 || code == 32766 || code == 32767 || code == 65001;
}

inline uint32_t ReadUnit(const uint8_t* p, int code) {
  switch (code) {
    case 1200: return static_cast<uint32_t>(p[0] | (p[1] << 8));
    case 1201: return static_cast<uint32_t>((p[0] << 8) | p[1]);
    case 32766: return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    case 32767: return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    default: return p[0];
  }
}

inline int CharBytes(const void* text, int code) {
  const auto* p = static_cast<const uint8_t*>(text);
  switch (code) {
    case 932: return ((p[0] >= 0x81 && p[0] <= 0x9F) || (p[0] >= 0xE0 && p[0] <= 0xFC)) ? 2 : 1;
    case 936: case 949: case 950: return p[0] >= 0x80 ? 2 : 1;
    case 1252: case 32764: case 32765: return 1;
    case 1200: case 1201: {
      const uint32_t u = ReadUnit(p, code);
      return (u >= 0xD800 && u <= 0xDBFF) ? 4 : 2;
    }
    case 32766: case 32767: return 4;
    case 65001: {
      const uint8_t b = p[0];
      if (b < 0x80) return 1;
      if ((b & 0xE0) == 0xC0) return 2;
      if ((b & 0xF0) == 0xE0) return 3;
      if ((b & 0xF8) == 0xF0) return 4;
      if ((b & 0xFC) == 0xF8) return 5;
      if ((b & 0xFE) == 0xFC) return 6;
      return -1;
    }
    default: return -1;
  }
}

// Decodes one character; *bytes receives its length (0 for an invalid one). Stops at a
// terminator inside a character so nothing past it is read.
inline uint32_t DecodeChar(const void* text, int code, int* bytes) {
  const auto* p = static_cast<const uint8_t*>(text);
  const int unit = UnitSize(code);
  if (unit < 0) { *bytes = 0; return 0; }
  if (ReadUnit(p, code) == 0) { *bytes = unit; return 0; }
  const int len = CharBytes(p, code);
  if (len < 0) { *bytes = 0; return 0; }
  for (int i = unit; i < len; i += unit) {
    if (ReadUnit(p + i, code) == 0) { *bytes = 0; return 0; }
  }
  *bytes = len;
  switch (code) {
    case 932: case 936: case 949: case 950: return len == 2 ? (p[0] << 8) | p[1] : p[0];
    case 1200: case 1201: {
      const uint32_t u = ReadUnit(p, code);
      if (len == 2) return u;
      return (((u & 0x3FF) << 10) | (ReadUnit(p + 2, code) & 0x3FF)) + 0x10000;
    }
    case 65001: {
      static constexpr uint8_t kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
      uint32_t v = p[0] & kLeadMask[len];
      for (int i = 1; i < len; ++i) v = (v << 6) | (p[i] & 0x3F);
      return v;
    }
    default: return ReadUnit(p, code);
  }
}

inline int PutChar(uint32_t value, int code, void* outPtr, int64_t outBytes, bool bounded = true) {
  auto* out = static_cast<uint8_t*>(outPtr);
  auto fits = [&](int n) { return !bounded || outBytes >= n; };
  switch (code) {
    case 932: case 936: case 949: case 950:
      if (value < 256) {
        if (!fits(1)) return 0;
        if (out) out[0] = static_cast<uint8_t>(value);
        return 1;
      }
      if (!fits(2)) return 0;
      if (out) { out[0] = static_cast<uint8_t>(value >> 8); out[1] = static_cast<uint8_t>(value); }
      return 2;
    case 1252: case 32764: case 32765:
      if (!fits(1)) return 0;
      if (out) out[0] = static_cast<uint8_t>(value);
      return 1;
    case 1200: case 1201: {
      if (value > 0x10FFFF) return 0;
      uint16_t units[2];
      int n = 1;
      if (value < 0x10000) {
        units[0] = static_cast<uint16_t>(value);
      } else {
        units[0] = static_cast<uint16_t>(0xD800 | (((value >> 10) - 64) & 0x3FF));
        units[1] = static_cast<uint16_t>(0xDC00 | (value & 0x3FF));
        n = 2;
      }
      if (!fits(2 * n)) return 0;
      if (out) {
        for (int i = 0; i < n; ++i) {
          const uint8_t lo = static_cast<uint8_t>(units[i]), hi = static_cast<uint8_t>(units[i] >> 8);
          out[2 * i] = code == 1200 ? lo : hi;
          out[2 * i + 1] = code == 1200 ? hi : lo;
        }
      }
      return 2 * n;
    }
    case 32766: case 32767:
      if (!fits(4)) return 0;
      if (out) {
        for (int i = 0; i < 4; ++i) {
          const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
          out[code == 32766 ? i : 3 - i] = b;
        }
      }
      return 4;
    case 65001: {
      int n;
      if (value <= 0x7F) n = 1;
      else if (value <= 0x7FF) n = 2;
      else if (value <= 0xFFFF) n = 3;
      else if (value <= 0x1FFFFF) n = 4;
      else if (value <= 0x3FFFFFF) n = 5;
      else if (value <= 0x7FFFFFFF) n = 6;
      else return 0;
      if (!fits(n)) return 0;
      if (out) {
        if (n == 1) { out[0] = static_cast<uint8_t>(value); return 1; }
        static constexpr uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        for (int i = n - 1; i > 0; --i) { out[i] = static_cast<uint8_t>(0x80 | (value & 0x3F)); value >>= 6; }
        out[0] = static_cast<uint8_t>(kLead[n] | value);
      }
      return n;
    }
    default:
      return 0;
  }
}

// Between two Unicode codes a value passes unchanged; a code-page value only when it is ASCII.
inline uint32_t ConvertChar(uint32_t value, int src, int dst) {
  if (src == dst) return value;
  if (src == 32765) return value;
  if (dst == 32765) return value < 256 ? value : 0;
  if (IsUnicode(src) && IsUnicode(dst)) return value;
  if (UnitSize(src) < 0 || UnitSize(dst) < 0) return 0;
  return value < 0x80 ? value : 0;
}

// Whole-string conversion up to the terminator; result as the real one: bytes including the
// terminator, 0 when dst cannot hold a terminator.
inline int ConvertString(const void* src, int srcCode, void* dst, int64_t dstBytes, int dstCode) {
  const int term = PutChar(0, dstCode, dst, dstBytes, dst != nullptr);
  if (term == 0) return 0;
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  int64_t used = 0;
  for (;;) {
    int bytes = 0;
    const uint32_t v = DecodeChar(s, srcCode, &bytes);
    if (v == 0 || bytes == 0) break;
    s += bytes;
    const uint32_t m = ConvertChar(v, srcCode, dstCode);
    if (m == 0) continue;
    const int n = PutChar(m, dstCode, d ? d + used : nullptr, dstBytes - used, d != nullptr);
    if (n == 0) break;
    if (d && dstBytes - used < n + term) break;
    used += n;
    if (d && dstBytes - used <= term) break;
  }
  if (d) PutChar(0, dstCode, d + used, term);
  return static_cast<int>(used + term);
}

// Widens a text to 32-bit character values with a closing 0; returns the bytes the array needs.
inline int DecodeToValues(const void* text, int code, uint32_t* out) {
  const auto* p = static_cast<const uint8_t*>(text);
  int count = 0;
  for (;;) {
    int bytes = 0;
    const uint32_t v = DecodeChar(p, code, &bytes);
    if (v == 0 || bytes == 0) break;
    if (out) out[count] = v;
    ++count;
    p += bytes;
  }
  if (out) out[count] = 0;
  return 4 * (count + 1);
}

}  // namespace ZeRad::charcode_standin
