// The scanner: widens input and format to character values and walks both with one read
// position each. Literal runs are compared straight from the format and scan sets are kept as
// a bitmap of the byte values plus a bounded list of larger members, so no format can overrun
// a store; a set with more large members than the list holds stops the scan.
#include "library/core/format_input.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "library/core/char_code.h"
#include "library/core/memory.h"
#include "library/core/format_output.h"

namespace ZeRad {
namespace {


// The allocator takes a 32-bit size, so a larger request is refused here instead of being cut to a
// smaller block.
void* ScanAlloc(size_t bytes) { return bytes > UINT32_MAX ? nullptr : ZERAD_ALLOC(static_cast<uint32_t>(bytes)); }
void ScanFree(void* p) { MemFree(p); }

constexpr size_t kStackBytes = 4096;
// Bounds the digit stores of Integer and of each part in Float; digits past it stay unread in the
// input.
constexpr int kMaxDigits = 255;
constexpr int kMaxLargeSetMembers = 1023;

bool IsScanSpace(uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// A widened text in a stack store, or on the heap when it does not fit.
class Widened {
 public:
  // Decodes in two passes: the first, without a destination, measures, and the second writes.
  // Returns false only when the heap store cannot be allocated.
  bool Load(const void* text, int code) {
    const int unit = CharCode_GetUnitSize(code);
    // An unknown code or a null text becomes an empty text, so the scanner can walk it like any
    // other and meets the 0 at once.
    if (unit < 0 || !text) {
      values_ = reinterpret_cast<uint32_t*>(stack_);
      values_[0] = 0;
      return true;
    }
    const int need = Str_DecodeToValues(text, code, nullptr);
    values_ = reinterpret_cast<uint32_t*>(stack_);
    // The measured size is taken as bytes, and 64 spare bytes are kept on top of it in both the
    // stack and the heap case.
    if (static_cast<size_t>(need) + 64 > kStackBytes) {
      heap_ = ScanAlloc(static_cast<size_t>(need) + 64);
      if (!heap_) return false;
      values_ = static_cast<uint32_t*>(heap_);
    }
    Str_DecodeToValues(text, code, values_);
    return true;
  }
  ~Widened() {
    if (heap_) ScanFree(heap_);
  }
  const uint32_t* values() const { return values_; }

 private:
  alignas(4) uint8_t stack_[kStackBytes];
  void* heap_ = nullptr;
  uint32_t* values_ = nullptr;
};

// Returns -1 for a character that is no digit in the radix, which ends the digit loops: '9' gives
// 9 in radix 16 but -1 in radix 8.
int DigitValue(uint32_t c, int radix) {
  int d;
  if (c >= '0' && c <= '9') d = static_cast<int>(c - '0');
  else if (c >= 'a' && c <= 'f') d = static_cast<int>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') d = static_cast<int>(c - 'A' + 10);
  else return -1;
  return d < radix ? d : -1;
}

struct ScanSet {
  uint32_t low[8] = {};  // members below 256
  // Only the first largeCount entries are set; the rest are uninitialized and must not be read.
  uint32_t large[kMaxLargeSetMembers];
  int largeCount = 0;
  bool negated = false;

  bool Add(uint32_t v) {
    if (v < 256) {
      // The upper three bits of the byte pick the word and the lower five the bit: 'A' is 65, so
      // it sets bit 1 of low[2].
      low[v >> 5] |= 1u << (v & 31);
      return true;
    }
    // Repeated large members are not merged, so each occurrence uses up a slot.
    if (largeCount == kMaxLargeSetMembers) return false;
    large[largeCount++] = v;
    return true;
  }
  bool Has(uint32_t v) const {
    if (v < 256) return (low[v >> 5] >> (v & 31)) & 1u;
    for (int i = 0; i < largeCount; ++i)
      if (large[i] == v) return true;
    return false;
  }
};

class Scanner {
 public:
  Scanner(int code, int ownCode, int otherCode, const uint32_t* in, const uint32_t* f, va_list args)
      : code_(code), ownCode_(ownCode), otherCode_(otherCode), in_(in), f_(f) {
    // The scanner reads its own copy of the argument list, so the caller still ends its own. The
    // destructor ends the copy, and copying a Scanner is disabled to keep that pairing one to one.
    va_copy(ap_, args);
  }
  ~Scanner() { va_end(ap_); }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Each pass handles one format piece: a conversion, a run of spaces, a "%%" pair or a literal
  // run. Fields stored before a stop stay stored and counted.
  int Run() {
    while (f_[fp_] != 0) {
      const uint32_t c = f_[fp_];
      if (c == '%' && f_[fp_ + 1] != '%') {
        if (!ScanOneConversion()) break;
      } else if (IsScanSpace(c)) {
        while (IsScanSpace(f_[fp_])) ++fp_;
        while (IsScanSpace(in_[ip_])) ++ip_;
        // Format spaces match any number of input spaces, including none, but the scan ends here
        // when no input is left after them.
        if (in_[ip_] == 0) break;
      } else if (c == '%') {
        // For "%%" only the first '%' is compared with the input, while the format position moves
        // past both.
        MatchLiteral(fp_, fp_ + 1);
        fp_ += 2;
      } else {
        size_t end = fp_;
        while (f_[end] != 0 && f_[end] != '%' && !IsScanSpace(f_[end])) ++end;
        MatchLiteral(fp_, end);
        fp_ = end;
      }
    }
    return count_;
  }

 private:
  // Compares format characters [from, to) with the input; a mismatching input character stays
  // consumed and the scan goes on after the run.
  void MatchLiteral(size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
      const uint32_t c = in_[ip_];
      // Running out of input does not stop the scan here; the following conversion or format space
      // finds the end itself.
      if (c == 0) return;
      ++ip_;
      if (c != f_[k]) return;
    }
  }

  bool SkipInputSpaces() {
    // Also reports whether input is left: conversions that skip spaces stop the whole scan on
    // false, without counting a field.
    ip_ += static_cast<size_t>(Scan_CountSpaces(in_ + ip_));
    return in_[ip_] != 0;
  }

  // Returns false when the scan stops.
  bool ScanOneConversion() {
    ++fp_;  // '%'
    bool suppress = false;
    if (f_[fp_] == '*') {
      suppress = true;
      ++fp_;
    }
    // A width of -1 means unlimited. The conversion loops count a positive width down and test it
    // against 0, so -1 must never be decremented.
    int64_t width = -1;
    if (f_[fp_] >= '0' && f_[fp_] <= '9') {
      int digits = 0;
      const int w = Fmt_ParseDecimalRun(f_ + fp_, &digits);
      fp_ += static_cast<size_t>(digits);
      // An explicit width of 0 ends the scan, so the conversions below never start with an
      // exhausted width.
      if (w == 0) return false;
      width = w < 0 ? -1 : w;
    }
    enum { kNone, kShort, kLong, k64 } length = kNone;
    const uint32_t l = f_[fp_];
    if (l == 'h' || l == 'H') {
      length = kShort;
      ++fp_;
    } else if (l == 'l' || l == 'L') {
      length = kLong;
      // For integers this length changes nothing, as they store 32 bits unless short or 64-bit;
      // for floats it selects double over float.
      ++fp_;
    } else if (l == 'I' && f_[fp_ + 1] == '6' && f_[fp_ + 2] == '4') {
      // Only the full "I64" is a length. A plain 'I' is left in place and read below as a
      // conversion letter, the same as 'i'.
      length = k64;
      fp_ += 3;
    }
    const uint32_t conversion = f_[fp_];
    if (conversion == 0) return false;
    ++fp_;
    switch (conversion) {
      case 'd': case 'D': case 'u': case 'U':
        return Integer(10, false, width, suppress, length == kShort, length == k64);
      case 'o': case 'O':
        return Integer(8, false, width, suppress, length == kShort, length == k64);
      case 'x': case 'X':
        return Integer(16, false, width, suppress, length == kShort, length == k64);
      case 'i': case 'I':
        return Integer(10, true, width, suppress, length == kShort, length == k64);
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        return Float(width, suppress, length == kLong);
      case 's': case 'S':
        return String(conversion == 's' ? ownCode_ : otherCode_, width, suppress);
      case 'c': case 'C':
        // Without a width one unit is read, where the other conversions would take -1 as
        // unlimited.
        return Chars(conversion == 'c' ? ownCode_ : otherCode_, width < 0 ? 1 : width, suppress);
      case '[':
        if (length != kNone) return false;
        return Set(width, suppress);
      default:
        // A letter the reader does not know ends the scan rather than counting a phantom field.
        return false;
    }
  }

  // A leading '-': consumed and counted against the width; the scan stops when it uses the
  // width up or the input ends after it.
  bool TakeSign(int64_t& width, bool& negative) {
    negative = false;
    if (in_[ip_] != '-') return true;
    negative = true;
    ++ip_;
    // The sign uses up one place of the width: "-5" with a width of 1 leaves 0 and stops the scan
    // after the '-'.
    if (width > 0) --width;
    return width != 0 && in_[ip_] != 0;
  }

  bool Integer(int radix, bool detect, int64_t width, bool suppress, bool isShort, bool is64) {
    if (!SkipInputSpaces()) return false;
    bool negative;
    if (!TakeSign(width, negative)) return false;
    if (detect) {
      // The prefix needs two places of the width, so with a width of 1 the '0' is read as an octal
      // digit instead. Only a lower-case 'x' is recognized.
      if (in_[ip_] == '0' && in_[ip_ + 1] == 'x' && (width < 0 || width >= 2)) {
        ip_ += 2;
        if (width > 0) width -= 2;
        radix = 16;
        // A bare "0x" stops the scan, with the prefix already consumed.
        if (width == 0 || DigitValue(in_[ip_], 16) < 0) return false;
      } else if (in_[ip_] == '0') {
        // The '0' is not skipped: it counts as the first octal digit, so a lone "0" still yields a
        // field with value 0.
        radix = 8;
      }
    }
    uint8_t digits[kMaxDigits];
    int n = 0;
    while (width != 0 && n < kMaxDigits) {
      const int d = DigitValue(in_[ip_], radix);
      if (d < 0) break;
      digits[n++] = static_cast<uint8_t>(d);
      ++ip_;
      if (width > 0) --width;
    }
    if (n == 0) return false;
    uint64_t value = 0, place = 1;
    // Builds the value from the last digit upward: for "12" it adds 2 * 1, then 1 * 10. Unsigned
    // arithmetic makes an overlong number wrap modulo 2^64 instead of overflowing.
    for (int k = n - 1; k >= 0; --k) {
      value += digits[k] * place;
      place *= static_cast<uint64_t>(radix);
    }
    // Negation is also done unsigned, and the casts below then keep the low 16, 32 or 64 bits.
    if (negative) value = 0 - value;
    // A suppressed field must not touch the argument list, or later fields would store through the
    // wrong pointers.
    if (!suppress) {
      if (is64) *va_arg(ap_, int64_t*) = static_cast<int64_t>(value);
      else if (isShort) *va_arg(ap_, int16_t*) = static_cast<int16_t>(value);
      else *va_arg(ap_, int32_t*) = static_cast<int32_t>(value);
      ++count_;
    }
    return true;
  }

  bool Float(int64_t width, bool suppress, bool isLong) {
    if (!SkipInputSpaces()) return false;
    bool negative;
    if (!TakeSign(width, negative)) return false;
    // Collects the digits of the three parts first and computes afterwards. "1.5e3" gives parts 1,
    // 5 and 3, then (0.5 + 1) * 1000 = 1500.
    uint8_t part[3][kMaxDigits];
    int count[3] = {0, 0, 0};
    int which = 0;  // 0 integer, 1 fraction, 2 exponent
    bool dot = false, exp = false, expNegative = false, expSign = false;
    while (width != 0) {
      const uint32_t c = in_[ip_];
      if (c >= '0' && c <= '9') {
        if (count[which] == kMaxDigits) break;
        part[which][count[which]++] = static_cast<uint8_t>(c - '0');
      } else if (c == '.' && !dot) {
        dot = true;
        which = 1;
      } else if ((c == 'e' || c == 'E') && !exp) {
        exp = true;
        which = 2;
      } else if ((c == '+' || c == '-') && exp && !expSign && count[2] == 0) {
        expSign = true;
        expNegative = c == '-';
      } else {
        break;
      }
      ++ip_;
      if (width > 0) --width;
    }
    // One digit before or after the point is enough, so ".5" and "5." are both numbers. An
    // exponent without digits counts as 0.
    if (count[0] == 0 && count[1] == 0) return false;
    double integer = 0, place = 1;
    for (int k = count[0] - 1; k >= 0; --k) {
      integer += part[0][k] * place;
      place *= 10;
    }
    double fraction = 0, factor = 0.1;
    for (int k = 0; k < count[1]; ++k) {
      fraction += part[1][k] * factor;
      factor /= 10;
    }
    if (negative) {
      integer = -integer;
      fraction = -fraction;
    }
    uint64_t e = 0, ep = 1;
    for (int k = count[2] - 1; k >= 0; --k) {
      e += part[2][k] * ep;
      ep *= 10;
    }
    const int64_t n = expNegative ? -static_cast<int64_t>(e) : static_cast<int64_t>(e);
    double scale = 1;
    // Once the scale is infinite or zero further steps change nothing, so the loop ends there
    // instead of running for an exponent of up to 2^64 steps.
    if (n > 0) {
      for (int64_t k = 0; k < n && std::isfinite(scale); ++k) scale *= 10;
    } else {
      // The subtraction from 0 in unsigned arithmetic gives the magnitude of n without negating a
      // signed value that might be the smallest one.
      for (uint64_t k = 0; k < 0 - static_cast<uint64_t>(n) && scale != 0; ++k) scale /= 10;
    }
    const double value = (fraction + integer) * scale;
    if (!suppress) {
      if (isLong) *va_arg(ap_, double*) = value;
      else *va_arg(ap_, float*) = static_cast<float>(value);
      ++count_;
    }
    return true;
  }

  // Writes one character in `storeCode` at *out (or into a measuring store when out is null)
  // and returns the bytes it took.
  static int Store(uint32_t value, int storeCode, uint8_t* out) {
    // A suppressed field still needs the byte counts, because String and Chars measure their width
    // in stored units.
    uint8_t measure[8];
    return CharCode_PutCharUnbounded(value, storeCode, out ? out : measure);
  }

  uint32_t ConvertForStore(uint32_t value, int storeCode) const {
    return storeCode == code_ ? value : CharCode_ConvertChar(value, code_, storeCode);
  }

  bool String(int storeCode, int64_t width, bool suppress) {
    const int unit = CharCode_GetUnitSize(storeCode);
    if (unit < 0) return false;
    // The pointer is taken before the input is checked; on a stop the argument list is not used
    // again, so the order does no harm.
    uint8_t* out = suppress ? nullptr : static_cast<uint8_t*>(va_arg(ap_, void*));
    if (!SkipInputSpaces()) return false;
    int64_t units = 0;
    while (in_[ip_] != 0 && !IsScanSpace(in_[ip_])) {
      // A character the storing code lacks converts to 0 and is kept as a zero unit, so the
      // field's width still counts it.
      const int bytes = Store(ConvertForStore(in_[ip_++], storeCode), storeCode, out);
      if (out) out += bytes;
      // The width counts units of the storing code, not characters, so a character that takes two
      // units uses two places.
      units += bytes / unit;
      if (width > 0 && units >= width) break;
    }
    if (out) Store(0, storeCode, out);
    if (!suppress) ++count_;
    return true;
  }

  // Unlike String, this neither skips leading spaces nor writes a terminator; spaces in the input
  // are stored like other characters.
  bool Chars(int storeCode, int64_t width, bool suppress) {
    const int unit = CharCode_GetUnitSize(storeCode);
    if (unit < 0) return false;
    uint8_t* out = suppress ? nullptr : static_cast<uint8_t*>(va_arg(ap_, void*));
    int64_t units = 0;
    while (units < width && in_[ip_] != 0) {
      const int bytes = Store(ConvertForStore(in_[ip_++], storeCode), storeCode, out);
      if (out) out += bytes;
      units += bytes / unit;
    }
    if (!suppress) ++count_;
    return true;
  }

  bool Set(int64_t width, bool suppress) {
    ScanSet set;
    // The '^' negates only in first position; anywhere later it is an ordinary member.
    if (f_[fp_] == '^') {
      set.negated = true;
      ++fp_;
    }
    bool havePrevious = false;
    uint32_t previous = 0;
    for (;;) {
      const uint32_t c = f_[fp_];
      if (c == 0) return false;
      // A ']' closes the set even directly after '[' or '^', so it cannot be a member itself.
      if (c == ']') {
        ++fp_;
        break;
      }
      if (c == '-' && havePrevious && f_[fp_ + 1] != ']' && f_[fp_ + 1] != 0) {
        // Both ends are cut to their low byte, so a range adds only byte values and the result of
        // Add needs no check. Reversed ends are swapped: "z-a" means the same as "a-z".
        uint32_t lo = previous & 0xFF, hi = f_[fp_ + 1] & 0xFF;
        if (lo > hi) std::swap(lo, hi);
        for (uint32_t v = lo; v <= hi; ++v) set.Add(v);
        fp_ += 2;
        // A range's end cannot start another one: in "a-c-e" the second '-' becomes a plain
        // member, followed by 'e'.
        havePrevious = false;
        continue;
      }
      if (!set.Add(c)) return false;
      previous = c;
      havePrevious = true;
      ++fp_;
    }
    uint8_t* out = suppress ? nullptr : static_cast<uint8_t*>(va_arg(ap_, void*));
    if (!SkipInputSpaces()) return false;
    // Takes members for a plain set and non-members for a negated one. The width counts characters
    // here, and the text is stored in the input's own code without conversion.
    while (width != 0 && in_[ip_] != 0 && set.Has(in_[ip_]) != set.negated) {
      const int bytes = Store(in_[ip_++], code_, out);
      if (out) out += bytes;
      if (width > 0) --width;
    }
    // When no character matches, this still leaves an empty string, and the field is counted.
    if (out) Store(0, code_, out);
    if (!suppress) ++count_;
    return true;
  }

  int code_, ownCode_, otherCode_;
  const uint32_t* in_;
  const uint32_t* f_;
  size_t ip_ = 0, fp_ = 0;
  int count_ = 0;
  va_list ap_;
};

}  // namespace

int Scan_CountSpaces(const uint32_t* values) {
  // The terminating 0 is not a space, so the loop ends there without a length.
  int n = 0;
  while (IsScanSpace(values[n])) ++n;
  return n;
}

int Str_ScanEngine(int code, int wideCaller, int narrowCode, int wideCode, const void* input, const void* format,
                   va_list args) {
  // Both stores must outlive the scanner, which keeps plain pointers into them.
  Widened in, fmt;
  if (!in.Load(input, code)) return 0;
  if (!fmt.Load(format, code)) return 0;
  // %s and %c use the caller's own width and %S and %C the other one, so the two codes swap places
  // for a wide caller.
  Scanner scanner(code, wideCaller ? wideCode : narrowCode, wideCaller ? narrowCode : wideCode, in.values(),
                  fmt.values(), args);
  return scanner.Run();
}

int Str_Scan(int code, int wideCaller, int narrowCode, int wideCode, const void* input, const void* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Str_ScanEngine(code, wideCaller, narrowCode, wideCode, input, format, args);
  va_end(args);
  return n;
}

}  // namespace ZeRad
