// The string family behind the narrow and wide wrappers. Unit-wise functions are templates
// over the unit type; character-wise ones decode through the character-code rules. The number
// readers widen the text to character values first, on the stack when it is short.
#include "library/core/string_functions.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "library/core/char_code.h"
#include "library/core/memory.h"

namespace ZeRad {
namespace {


// Measures, copies, compares, searches and converts zero-terminated text whose unit size of 1, 2
// or 4 bytes follows from a character code. Unit-wise work goes through ByUnit, which picks the
// template instance; the character search and the case functions step by decoded characters
// instead. The integer readers decode the whole text into a Widened, locate the digits with
// DigitRun and add them up from the last digit back. Destination sizes are in bytes, while lengths
// and counts are in units.
void* StrAlloc(size_t bytes) { return bytes > UINT32_MAX ? nullptr : ZERAD_ALLOC(static_cast<uint32_t>(bytes)); }
void StrFree(void* p) { MemFree(p); }

constexpr size_t kStringStackBytes = 4096;

// Calls f with a typed unit pointer type for the code's unit size; returns fallback for an
// unsupported code.
template <class R, class F>
R ByUnit(CharCodeId code, R fallback, F&& f) {
  // The null pointer handed to f carries only a type: the callers read it with decltype and never
  // dereference it.
  switch (CharCode_GetUnitSize(code)) {
    case 1: return f(static_cast<uint8_t*>(nullptr));
    case 2: return f(static_cast<uint16_t*>(nullptr));
    case 4: return f(static_cast<uint32_t*>(nullptr));
    default: return fallback;
  }
}

template <class U>
int64_t Units(const U* s) {
  int64_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Units are unsigned, so a byte of 0x80 or more sorts above ASCII.
template <class U>
int Compare(const U* a, const U* b, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

// Writes exactly n units, as strncpy does: with n = 4, "ab" becomes a, b, 0, 0, while "abcd" fills
// the count and gets no terminator.
template <class U>
void CopyN(U* dst, const U* src, int64_t n) {
  int64_t i = 0;
  for (; i < n && src[i] != 0; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
}

template <class U>
void CopySafe(U* dst, int dstBytes, const U* src) {
  // Not even a terminator fits, so dst stays untouched; a negative size ends here too.
  if (dstBytes < static_cast<int>(sizeof(U))) return;
  // One unit is held back for the terminator: 7 bytes of 2-byte units leave 7 / 2 - 1 = 2 units of
  // text, and the odd last byte is not written.
  const int64_t room = dstBytes / static_cast<int>(sizeof(U)) - 1;
  int64_t i = 0;
  for (; i < room && src[i] != 0; ++i) dst[i] = src[i];
  dst[i] = 0;
}

// The text widened to character values; empty when the code is unsupported. `ok` is false
// when a heap block was needed and could not be had.
class Widened {
 public:
  Widened(const void* text, CharCodeId code) {
    // values_ may point into the object itself, so a member-wise copy would point into the
    // source's stack_; copying is deleted for that reason.
    values_ = reinterpret_cast<uint32_t*>(stack_);
    values_[0] = 0;
    if (CharCode_GetUnitSize(code) < 0) return;
    // The pass without a target only measures. Its result is taken as bytes, so with the 64 spare
    // ones a need of up to 4032 stays in stack_.
    const int need = Str_DecodeToValues(text, code, nullptr);
    if (static_cast<size_t>(need) + 64 > kStringStackBytes) {
      heap_ = StrAlloc(static_cast<size_t>(need) + 64);
      if (!heap_) {
        ok_ = false;
        return;
      }
      values_ = static_cast<uint32_t*>(heap_);
    }
    Str_DecodeToValues(text, code, values_);
  }
  ~Widened() {
    if (heap_) StrFree(heap_);
  }
  Widened(const Widened&) = delete;
  Widened& operator=(const Widened&) = delete;
  bool ok() const { return ok_; }
  const uint32_t* values() const { return values_; }

 private:
  alignas(4) uint8_t stack_[kStringStackBytes];
  void* heap_ = nullptr;
  uint32_t* values_;
  bool ok_ = true;
};

bool IsIntSpace(uint32_t c) { return c == ' ' || (c >= 9 && c <= 13); }

// Skips spaces and the sign. Returns the index of the first digit and sets the digit count;
// -1 when a character other than a digit follows (the result is then 0).
int64_t DigitRun(const uint32_t* v, bool& negative, int64_t& digits) {
  int64_t i = 0;
  while (IsIntSpace(v[i])) ++i;
  negative = false;
  if (v[i] == '-') {
    negative = true;
    ++i;
  } else if (v[i] == '+') {
    ++i;
  }
  digits = 0;
  while (v[i + digits] >= '0' && v[i + digits] <= '9') ++digits;
  // The index is returned even when no digit follows; digits is then 0, the readers' loops do not
  // run and they give 0. For "  -12ab" the index is 3, digits is 2 and negative is set.
  return i;
}

// Tests byte by byte, so p needs no alignment. A unit ends the text only when all its bytes are
// zero: 'A' in UTF-16 is 41 00 and does not.
bool IsTerminator(const uint8_t* p, int unit) {
  for (int i = 0; i < unit; ++i)
    if (p[i] != 0) return false;
  return true;
}

}  // namespace

// Counts units, not characters: a UTF-16 surrogate pair counts as 2. An unsupported code gives 0.
int Str_Length(CharCodeId code, const void* text) {
  return ByUnit(code, 0, [&](auto* t) { return static_cast<int>(Units(static_cast<decltype(t)>(const_cast<void*>(text)))); });
}

void Str_Copy(CharCodeId code, void* dst, const void* src) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0) return;
  // The + 1 takes the terminator along, and memmove lets the two texts overlap.
  std::memmove(dst, src, static_cast<size_t>((Str_Length(code, src) + 1) * unit));
}

void Str_CopySafe(CharCodeId code, void* dst, int dstBytes, const void* src) {
  ByUnit(code, 0, [&](auto* t) {
    using P = decltype(t);
    CopySafe(static_cast<P>(dst), dstBytes, static_cast<P>(const_cast<void*>(src)));
    return 0;
  });
}

void Str_CopyN(CharCodeId code, void* dst, const void* src, int n) {
  if (n <= 0) return;
  ByUnit(code, 0, [&](auto* t) {
    using P = decltype(t);
    CopyN(static_cast<P>(dst), static_cast<P>(const_cast<void*>(src)), n);
    return 0;
  });
}

void Str_CopyNSafe(CharCodeId code, void* dst, int dstBytes, const void* src, int n) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0 || dstBytes < unit) return;
  // n is cut to the whole units dst can hold; the padding and terminator rules of Str_CopyN still
  // apply.
  Str_CopyN(code, dst, src, n < dstBytes / unit ? n : dstBytes / unit);
}

void Str_Append(CharCodeId code, void* dst, const void* src) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0) return;
  // The copy starts on dst's terminator and brings src's own. dst must already be terminated and
  // have room for both texts.
  Str_Copy(code, static_cast<uint8_t*>(dst) + static_cast<size_t>(Str_Length(code, dst)) * unit, src);
}

void Str_AppendSafe(CharCodeId code, void* dst, int dstBytes, const void* src) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0 || dstBytes < unit) return;
  // The terminator is looked for only inside dstBytes: a destination without one gets nothing.
  auto* d = static_cast<uint8_t*>(dst);
  int length = 0;
  while (length + unit <= dstBytes && !IsTerminator(d + length, unit)) length += unit;
  // Ends here when no terminator was found or it already sits in the last unit. Otherwise the rest
  // is filled: with 8 bytes of 2-byte units holding 2 units, length is 4 and the 4 bytes left take
  // one more unit and a terminator.
  if (length + unit >= dstBytes) return;
  Str_CopySafe(code, d + length, dstBytes - length, src);
}

int Str_Compare(CharCodeId code, const void* a, const void* b) {
  return Str_CompareN(code, a, b, INT_MAX);
}

int Str_CompareN(CharCodeId code, const void* a, const void* b, int n) {
  if (n <= 0) return 0;
  return ByUnit(code, 0, [&](auto* t) {
    using P = decltype(t);
    return Compare(static_cast<P>(const_cast<void*>(a)), static_cast<P>(const_cast<void*>(b)), n);
  });
}

int Str_CompareWithAscii(CharCodeId code, const void* text, const char* ascii) {
  return ByUnit(code, 0, [&](auto* t) {
    const auto* s = static_cast<decltype(t)>(const_cast<void*>(text));
    const auto* b = reinterpret_cast<const uint8_t*>(ascii);
    for (int64_t i = 0;; ++i) {
      // Each ASCII byte is widened and compared with one whole unit, so the terminators line up
      // whatever the unit size.
      const uint32_t x = s[i], y = b[i];
      if (x != y) return x < y ? -1 : 1;
      if (x == 0) return 0;
    }
  });
}

const void* Str_FindString(CharCodeId code, const void* text, const void* pattern) {
  return ByUnit(code, static_cast<const void*>(nullptr), [&](auto* t) -> const void* {
    using P = decltype(t);
    const auto* s = static_cast<P>(const_cast<void*>(text));
    const auto* p = static_cast<P>(const_cast<void*>(pattern));
    // Tested before the pattern, so an empty text gives null even for an empty pattern.
    if (s[0] == 0) return nullptr;
    if (p[0] == 0) return s;
    for (int64_t i = 0; s[i] != 0; ++i) {
      int64_t k = 0;
      while (p[k] != 0 && s[i + k] == p[k]) ++k;
      if (p[k] == 0) return s + i;
      // The text ran out during a partial match, so any later start has too little text left:
      // "abc" in "xab" stops at i = 1.
      if (s[i + k] == 0) return nullptr;
    }
    return nullptr;
  });
}

const void* Str_FindChar(CharCodeId code, const void* text, uint32_t value) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0) return nullptr;
  const auto* p = static_cast<const uint8_t*>(text);
  while (!IsTerminator(p, unit)) {
    int bytes = 0;
    const uint32_t v = CharCode_GetCodePoint(p, code, &bytes);
    if (bytes > 0 && v == value) return p;
    // Moves past a whole decoded character, and by one unit when the decoder reports no more than
    // that, so the loop advances even on a character it cannot decode.
    p += bytes > unit ? bytes / unit * unit : unit;
  }
  return nullptr;
}

int Str_CompareNoCase(CharCodeId code, const void* a, const void* b) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0) return 0;
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  size_t offset = 0;
  // Folds only a to z; other letters must match exactly.
  auto fold = [](uint32_t v) { return (v >= 0x61 && v <= 0x7A) ? v - 0x20 : v; };
  for (;;) {
    int la = 0, lb = 0;
    const uint32_t va = fold(CharCode_GetCodePoint(pa + offset, code, &la));
    const uint32_t vb = fold(CharCode_GetCodePoint(pb + offset, code, &lb));
    if (va != vb || la != lb) {
      // Encoded length decides before value: the character with more bytes sorts higher.
      if (la != lb) return la > lb ? 1 : -1;
      return va < vb ? -1 : 1;
    }
    if (va == 0) return 0;
    // Both lengths are equal here, so one offset serves both texts.
    offset += static_cast<size_t>(la);
  }
}

namespace {
void* ChangeCase(CharCodeId code, void* text, uint32_t from, uint32_t to, int32_t delta) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0) return text;
  auto* p = static_cast<uint8_t*>(text);
  while (!IsTerminator(p, unit)) {
    int bytes = 0;
    const uint32_t v = CharCode_GetCodePoint(p, code, &bytes);
    // The range and delta set the direction: 0x61 with delta -0x20 becomes 0x41. Characters
    // outside the range are not written back.
    if (v >= from && v <= to) CharCode_PutCharUnbounded(static_cast<uint32_t>(static_cast<int32_t>(v) + delta), code, p);
    // An ASCII letter is one unit in every code, so the text keeps its length; double-byte and
    // surrogate characters are stepped over whole so their second half is never rewritten.
    p += (unit < 4 && bytes > unit) ? 2 * unit : unit;
  }
  return text;
}
}  // namespace

void* Str_ToUpper(CharCodeId code, void* text) { return ChangeCase(code, text, 0x61, 0x7A, -0x20); }

void* Str_ToLower(CharCodeId code, void* text) { return ChangeCase(code, text, 0x41, 0x5A, 0x20); }

int32_t Str_ToInt(CharCodeId code, const void* text) {
  if (!text) return 0;
  const Widened w(text, code);
  if (!w.ok()) return -1;
  const uint32_t* v = w.values();
  bool negative;
  int64_t digits;
  const int64_t start = DigitRun(v, negative, digits);
  // place carries the sign, so negative values are summed downward. The 64-bit sum holds ten
  // digits without overflow, which leaves the range checks to the loop.
  int64_t sum = 0, place = negative ? -1 : 1;
  for (int64_t k = start + digits - 1; k >= start; --k) {
    // place passes the 32-bit limit at the eleventh digit from the end. "00000000007" has only a
    // zero left there and gives 7; a nonzero digit there clamps the result.
    if (negative ? place <= INT32_MIN : place >= INT32_MAX) {
      // Only leading zeros may remain for the value to stay in range.
      for (int64_t r = k; r >= start; --r)
        if (v[r] != '0') return negative ? INT32_MIN : INT32_MAX;
      break;
    }
    sum += static_cast<int64_t>(v[k] - '0') * place;
    // Clamps within ten digits: "2147483648" reaches 2147483648 on its first digit, the last one
    // added, and gives INT32_MAX.
    if (negative ? sum <= INT32_MIN : sum >= INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
    place *= 10;
  }
  return static_cast<int32_t>(sum);
}

int64_t Str_ToInt64(CharCodeId code, const void* text) {
  if (!text) return 0;
  const Widened w(text, code);
  if (!w.ok()) return -1;
  const uint32_t* v = w.values();
  bool negative;
  int64_t digits;
  const int64_t start = DigitRun(v, negative, digits);
  // Leading zeros count towards this limit.
  if (digits >= 256) return -1;
  // Unsigned arithmetic wraps modulo 2^64 instead of clamping as Str_ToInt does:
  // "18446744073709551616" gives 0.
  uint64_t sum = 0, place = 1;
  for (int64_t k = start + digits - 1; k >= start; --k) {
    sum += (v[k] - '0') * place;
    place *= 10;
  }
  // Negating while unsigned lets "-9223372036854775808" reach the smallest int64_t without signed
  // overflow.
  return static_cast<int64_t>(negative ? 0 - sum : sum);
}

// The buffer's size is not passed in, so the caller must provide room: radix 2 can need 34 units,
// for a sign, 32 digits and the terminator.
void* Str_FromInt(CharCodeId code, int32_t value, void* buffer, int radix) {
  const int unit = CharCode_GetUnitSize(code);
  if (unit < 0) return buffer;
  if (radix < 2 || radix > 36) radix = 10;
  auto* out = static_cast<uint8_t*>(buffer);
  auto put = [&](uint32_t c) { out += CharCode_PutCharUnbounded(c, code, out); };
  int64_t v = value;  // wide enough to negate the smallest int
  if (v < 0) {
    put('-');
    v = -v;
  }
  char digits[40];
  int n = 0;
  // Digits come out last first and are written back in reverse: -255 in radix 16 collects f, f and
  // yields "-ff". The body runs once even for 0, which gives "0".
  do {
    const int d = static_cast<int>(v % radix);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    v /= radix;
  } while (v != 0);
  while (n > 0) put(static_cast<uint8_t>(digits[--n]));
  put(0);
  return buffer;
}

}  // namespace ZeRad
