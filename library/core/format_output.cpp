// The printf engine: walks a widened format, reads arguments from C varargs or a typed pack,
// and writes every character through the room rule (a piece stays only when a terminator
// still fits after it). Floating-point texts are generated here digit by digit on doubles, in
// a store sized from the value and the precision so no value/precision pair can overflow it.
#include "library/core/format_output.h"

#include <cmath>
#include <cstring>

#include "library/core/char_code.h"
#include "library/core/memory.h"

namespace ZeRad {
namespace {

using fmt_detail::ParseDirective;
using fmt_detail::Directive;
using fmt_detail::DirectiveEnd;

// Heap blocks beyond the stack stores come from the library allocator.
void* FormatAlloc(size_t bytes) { return bytes > UINT32_MAX ? nullptr : ZERAD_ALLOC(static_cast<uint32_t>(bytes)); }
void FormatFree(void* p) { MemFree(p); }

// Two digit tables in one: the upper-case set starts at offset 16.
constexpr char kDigits[] = "0123456789abcdef0123456789ABCDEF";
constexpr size_t kStackFormatBytes = 4096;
constexpr size_t kStackStringBytes = 512;

// Past this many generated digits the running fraction of a double is exactly 0 (each step
// coarsens it by one binary place, and a double has at most 1074 of them), so later digits
// are all '0' and can no longer round: they are emitted as a counted run, not stored.
constexpr int kGeneratedDigitLimit = 1100;
// "0x" or sign room, up to 309 integer digits of a double (plus slack), '.', the generated
// digits; the exponent goes to its own tail.
constexpr int kFloatHeadBytes = 2 + 330 + 1 + kGeneratedDigitLimit + 8;

// Room given to the character writer: a character needs at most 6 bytes, so a larger room
// only has to stay positive in an int.
int BoundBytes(int64_t bytes) { return bytes > 64 ? 64 : static_cast<int>(bytes); }

// Counts units up to the zero unit, not characters, so a character made of two units counts twice.
// An unknown unit size gives 0.
int64_t StrUnits(const void* text, int unit) {
  int64_t n = 0;
  switch (unit) {
    case 1: return static_cast<int64_t>(std::strlen(static_cast<const char*>(text)));
    case 2: {
      const auto* p = static_cast<const uint16_t*>(text);
      while (p[n] != 0) ++n;
      return n;
    }
    case 4: {
      const auto* p = static_cast<const uint32_t*>(text);
      while (p[n] != 0) ++n;
      return n;
    }
    default: return 0;
  }
}

// ---- argument carriers ----------------------------------------------------------------------

struct VaSource {
  va_list ap;
  // Works on a copy, so the caller's list stays valid to end; the destructor ends the copy.
  explicit VaSource(va_list args) { va_copy(ap, args); }
  ~VaSource() { va_end(ap); }
  VaSource(const VaSource&) = delete;
  VaSource& operator=(const VaSource&) = delete;
  int TakeInt32() { return va_arg(ap, int); }
  uint64_t TakeInt64() { return static_cast<uint64_t>(va_arg(ap, long long)); }
  double TakeDouble() { return va_arg(ap, double); }
  uint64_t TakePointerValue() { return reinterpret_cast<uintptr_t>(va_arg(ap, const void*)); }
  // C varargs carry no type, so the expected unit width cannot be checked here as it is in
  // PackSource.
  const void* TakeString(int) { return va_arg(ap, const void*); }
};

struct PackSource {
  const FormatArg* args;
  int count;
  int next = 0;
  // An exhausted pack gives null, which the readers turn into 0, 0.0 or a missing string instead
  // of reading past the array.
  const FormatArg* Take() { return next < count ? &args[next++] : nullptr; }
  static uint64_t Integer(const FormatArg* a) {
    // A double under an integer conversion reads as 0 rather than as its bits; a pointer or text
    // argument gives its address.
    if (!a || a->kind == FormatArgKind::Double) return 0;
    if (fmt_detail::IsPointerKind(a->kind)) return reinterpret_cast<uintptr_t>(a->pointer);
    return a->integer;
  }
  int TakeInt32() { return static_cast<int>(static_cast<uint32_t>(Integer(Take()))); }
  uint64_t TakeInt64() { return Integer(Take()); }
  double TakeDouble() {
    const FormatArg* a = Take();
    return (a && a->kind == FormatArgKind::Double) ? a->real : 0.0;
  }
  uint64_t TakePointerValue() { return TakeInt64(); }
  // Text of another unit width than the conversion reads is refused like a null pointer, so
  // a string is never read past its end.
  const void* TakeString(int unit) {
    const FormatArg* a = Take();
    if (!a) return nullptr;
    // An untyped pointer is accepted for any unit width, so here the caller answers for the text's
    // type.
    if (a->kind == FormatArgKind::Pointer) return a->pointer;
    if (a->kind >= FormatArgKind::Text8 && a->kind == fmt_detail::TextKindOfUnit(unit)) return a->pointer;
    return nullptr;
  }
};

// ---- output with the room rule ------------------------------------------------------------

struct Output {
  uint8_t* start;
  uint8_t* pos;
  // Bytes left in the buffer, including those the terminator needs. Each writer keeps this at or
  // above term, so RunEngine can place the terminator at pos whenever the walk ends.
  int64_t remaining;
  int term;
  int code;
  int unit;
  // Once set it stays set: nothing more is written, even a shorter piece that would still fit.
  bool stopped = false;

  // Writes one character whole or not at all. With 4 one-byte units and a one-byte terminator,
  // three characters fit; the third leaves 1 byte, which sets stopped.
  bool Put(uint32_t value) {
    if (stopped) return false;
    int n;
    // Plain ASCII takes exactly one unit, so it is written directly. Zero goes through the general
    // writer below.
    if (value < 0x80 && value != 0) {
      n = unit;
      if (remaining - n < term) { stopped = true; return false; }
      // The cases differ in unit size and in whether the value's byte comes first or last within
      // the unit.
      switch (code) {
        case 1200: pos[0] = static_cast<uint8_t>(value); pos[1] = 0; break;
        case 1201: pos[0] = 0; pos[1] = static_cast<uint8_t>(value); break;
        case 32766: pos[0] = static_cast<uint8_t>(value); pos[1] = pos[2] = pos[3] = 0; break;
        case 32767: pos[0] = pos[1] = pos[2] = 0; pos[3] = static_cast<uint8_t>(value); break;
        default: pos[0] = static_cast<uint8_t>(value); break;
      }
    } else {
      n = CharCode_PutChar(value, code, pos, BoundBytes(remaining));
      // The character may already be in the buffer here, but pos has not moved, so it does not
      // become part of the text and the terminator goes over it.
      if (n == 0 || remaining - n < term) { stopped = true; return false; }
    }
    pos += n;
    remaining -= n;
    // A full buffer stops the output right away, which also ends the format walk in RunEngine.
    if (remaining <= term) stopped = true;
    return true;
  }

  // A zero or negative count writes nothing, so callers pass a fill width without clamping it. The
  // first refused character ends the loop, so a huge width costs no more than the room there is.
  void Repeat(uint32_t value, int64_t count) {
    for (int64_t i = 0; i < count && Put(value); ++i) {
    }
  }

  void Ascii(const char* text, int64_t n) {
    for (int64_t i = 0; i < n && Put(static_cast<uint8_t>(text[i])); ++i) {
    }
  }

  // Copies units of the output code as they are, as many as leave a terminator's room.
  void Units(const void* text, int64_t n) {
    if (stopped || n <= 0) return;
    // With 10 bytes left, a 2-byte terminator and 2-byte units, four units fit.
    const int64_t fit = (remaining - term) / unit;
    const int64_t take = n < fit ? n : fit;
    std::memcpy(pos, text, static_cast<size_t>(take * unit));
    pos += take * unit;
    remaining -= take * unit;
    if (take < n || remaining <= term) stopped = true;
  }
};

// ---- field emitters -----------------------------------------------------------------------

void EmitChar(Output& o, uint32_t value, const Directive& s) {
  // No width counts as 1, the character itself: a width of 5 gives four fill characters, and a
  // width of 0 gives -1, which Repeat ignores.
  const int64_t fill = (s.width >= 0 ? s.width : 1) - 1;
  if (s.minus) {
    o.Put(value);
    o.Repeat(' ', fill);
  } else {
    o.Repeat(s.zero ? '0' : ' ', fill);
    o.Put(value);
  }
}

void EmitInteger(Output& o, uint64_t magnitude, bool negative, bool signedConversion, int radix, const Directive& s,
                 bool upper, int precisionOverride = -2) {
  // The default -2 means no override, because a negative precision already stands for "none
  // given". Only the pointer conversion passes its own.
  const int precision = precisionOverride != -2 ? precisionOverride : s.precision;
  const int64_t w = s.width > 0 ? s.width : 0;
  // The least number of digits: 1 unless a precision was given.
  const int64_t t = precision < 0 ? 1 : precision;
  // Zero fill gives way to left alignment and to a given precision, which then sets the number of
  // zeros itself.
  const bool zero = s.zero && !s.minus && precision < 0;
  bool hash = s.hash, plus = s.plus, space = s.space;
  // Only signed decimals show a sign and only the other conversions a radix prefix, so each side
  // clears the other's flags. A '-' displaces '+' and space, and '+' displaces space.
  if (signedConversion && radix == 10) {
    hash = false;
    if (plus) space = false;
    if (negative) plus = space = false;
  } else {
    plus = space = negative = false;
  }
  // The longest case, 64 bits in octal, takes 22 digits.
  char digits[24];
  int nd = 0;
  const char* table = upper ? kDigits + 16 : kDigits;
  if (magnitude == 0) {
    // A zero normally has no digits of its own and is shown by the run of zeros below. With a
    // precision of 0 that run is empty, so the digit is stored here.
    if (t == 0) digits[nd++] = '0';
  } else {
    char rev[24];
    int nr = 0;
    while (magnitude != 0) {
      // Digits come out lowest first and are turned round by the loop below.
      rev[nr++] = table[magnitude % static_cast<uint64_t>(radix)];
      magnitude /= static_cast<uint64_t>(radix);
    }
    while (nr > 0) digits[nd++] = rev[--nr];
  }
  // Zeros added to reach the precision: 42 with a precision of 5 gets three, "00042".
  const int64_t z = t - nd > 0 ? t - nd : 0;
  char prefix[2];
  int prefixLen = 0;
  if (hash && radix == 8) {
    prefix[prefixLen++] = '0';
  } else if (hash && radix == 16) {
    prefix[prefixLen++] = '0';
    prefix[prefixLen++] = upper ? 'X' : 'x';
  }
  const char sign = negative ? '-' : plus ? '+' : space ? ' ' : 0;
  // May be negative when the text is wider than the field; Repeat then writes nothing.
  const int64_t fill = w - z - (sign ? 1 : 0) - prefixLen - nd;
  if (s.minus) {
    if (sign) o.Put(static_cast<uint8_t>(sign));
    o.Ascii(prefix, prefixLen);
    o.Repeat('0', z);
    o.Ascii(digits, nd);
    o.Repeat(' ', fill);
  } else if (zero) {
    // Sign and prefix go before the zeros: -42 in a zero-filled width of 6 has a fill of 3 and
    // gives "-00042".
    if (sign) o.Put(static_cast<uint8_t>(sign));
    o.Ascii(prefix, prefixLen);
    o.Repeat('0', fill);
    // No precision was given in this branch, so this run is empty except for the value 0, whose
    // only digit it supplies.
    o.Repeat('0', z);
    o.Ascii(digits, nd);
  } else {
    o.Repeat(' ', fill);
    if (sign) o.Put(static_cast<uint8_t>(sign));
    o.Ascii(prefix, prefixLen);
    o.Repeat('0', z);
    o.Ascii(digits, nd);
  }
}

void EmitString(Output& o, const void* text, const Directive& s) {
  // The text must already be in the output code, and it must be terminated even when a precision
  // is given, since its whole length is measured first.
  int64_t n = StrUnits(text, o.unit);
  // The precision counts units of the output code, not characters.
  if (s.precision >= 0 && n > s.precision) n = s.precision;
  const int64_t fill = (s.width > 0 ? s.width : 0) - n;
  if (s.minus) {
    o.Units(text, n);
    o.Repeat(' ', fill);
  } else {
    o.Repeat(s.zero ? '0' : ' ', fill);
    o.Units(text, n);
  }
}

// ---- floating-point texts ------------------------------------------------------------------

// A generated text: head characters, then a run of '0', then a tail (the exponent).
struct FloatText {
  // Add does not check this bound; it holds because the generators store at most
  // kGeneratedDigitLimit digits after the point and leave the rest to the zero run.
  char head[kFloatHeadBytes];
  int headLen = 0;
  // Only counted, so a very large precision needs no memory.
  int64_t zeros = 0;
  char tail[16];
  int tailLen = 0;

  void Add(char c) { head[headLen++] = c; }
  void AddTail(char c) { tail[tailLen++] = c; }
  int64_t Length() const { return headLen + zeros + tailLen; }
};

void AddExponent3(FloatText& t, int e, bool upper) {
  t.AddTail(upper ? 'E' : 'e');
  t.AddTail(e >= 0 ? '+' : '-');
  const int a = e < 0 ? -e : e;
  // The exponent is always written with three digits, such as "e+005", which is enough for every
  // double.
  t.AddTail(static_cast<char>('0' + a / 100 % 10));
  t.AddTail(static_cast<char>('0' + a / 10 % 10));
  t.AddTail(static_cast<char>('0' + a % 10));
}

int64_t MinSteps(int64_t p) { return p < kGeneratedDigitLimit ? p : kGeneratedDigitLimit; }

// Digits of a base-`base` mantissa after its leading digit, with the one-time rounding of the
// engine: when the remainder after the last digit exceeds half a digit, one unit of the last
// place is added to the value and everything is generated again.
struct MantissaDigits {
  double v = 0;       // the value after the rounding, if any
  int lead = 0;       // digit before the point
  int exponent = 0;   // power of 10 (or 2 for hex) of the leading digit
  int steps = 0;      // digits stored
  // Index of the last stored digit that is not 0, or -1 when there is none; GeneralText drops
  // trailing zeros by it.
  int lastNonZero = -1;
  uint8_t digits[kGeneratedDigitLimit];
};

// Adds one unit of the last stored place by hand: used only when adding it to the value
// would overflow the double (the value sits right below the largest one).
void CarryDigits(MantissaDigits& g, int base) {
  // A digit that reaches the base becomes 0 and carries to its left. In decimal, 9.99 becomes 0
  // and 0 with a lead of 10, which is then rewritten as lead 1 with the exponent one higher.
  for (int k = g.steps - 1; k >= 0; --k) {
    if (++g.digits[k] < base) return;
    g.digits[k] = 0;
  }
  if (++g.lead < base) return;
  g.lead = 1;
  ++g.exponent;
}

// Scales v to one leading digit, then peels off the rest by multiplying. For 1.26 with one digit
// it finds 1 and 2 with a remainder of 0.6; 6 exceeds 5, so 0.1 is added and the second pass over
// 1.36 yields 1.3.
void GenerateMantissa(MantissaDigits& g, double v, int64_t digitCount, bool binary) {
  const int base = binary ? 16 : 10;
  const int steps = static_cast<int>(MinSteps(digitCount));
  bool rounded = false;
  for (;;) {
    // Tracks the value of one unit in the current digit's place, so that after the digit loop it
    // is the amount rounding has to add.
    double m = v, place = 1;
    int e = 0;
    // Zero has no leading digit to find, and the scaling loops below would never end on it.
    if (v != 0) {
      if (binary) {
        while (m < 1) { m *= 2; place /= 2; --e; }
        while (m >= 2) { m /= 2; place *= 2; ++e; }
      } else {
        while (m < 1) { m *= 10; place /= 10; --e; }
        if (v >= 10) {
          while (m >= 10) { m /= 10; place *= 10; ++e; }
        }
      }
    }
    g.lead = static_cast<int>(std::trunc(m));
    double x = std::fmod(m, 1.0);
    for (int k = 0; k < steps; ++k) {
      if (binary) place *= 0.0625;
      else place /= 10;
      x *= base;
      // The product can round up to the base itself; the fmod then keeps the digit within one
      // place.
      const double d = std::trunc(x < base ? x : std::fmod(x, base));
      x -= d;
      g.digits[k] = static_cast<uint8_t>(d);
    }
    g.v = v;
    g.exponent = e;
    g.steps = steps;
    // A remainder of exactly half is not rounded up, and the flag keeps the second pass from
    // rounding again. When the digit limit cut the steps short, there is no rounding at all.
    if (!rounded && steps == digitCount && std::fmod(x * base, base) > base / 2) {
      const double next = v + place;
      rounded = true;
      if (std::isfinite(next)) {
        // Starting over from the raised value lets a carry reach the leading digit and the
        // exponent without extra code.
        v = next;
        continue;
      }
      CarryDigits(g, base);
    }
    break;
  }
  g.lastNonZero = -1;
  for (int k = g.steps - 1; k >= 0; --k) {
    if (g.digits[k] != 0) { g.lastNonZero = k; break; }
  }
}

void FixedText(FloatText& t, double v, bool hash, int64_t precision) {
  const int steps = static_cast<int>(MinSteps(precision));
  bool rounded = false;
  for (;;) {
    // The second pass after rounding writes the whole text again, so the first one is dropped
    // here.
    t.headLen = 0;
    double x = std::fmod(v, 1.0);
    const double ip = v - x;
    if (v < 1) {
      t.Add('0');
    } else {
      char rev[340];
      int nr = 0;
      // Below 2^53 the integer part is handled exactly in a 64-bit integer; above that, digits are
      // peeled off the double itself with fmod.
      if (ip < 9007199254740992.0) {
        uint64_t i = static_cast<uint64_t>(ip);
        while (i >= 1) { rev[nr++] = static_cast<char>('0' + i % 10); i /= 10; }
      } else {
        double i = ip;
        do {
          const double d = std::trunc(std::fmod(i, 10.0));
          rev[nr++] = static_cast<char>('0' + static_cast<int>(d));
          // Removing the digit before dividing keeps the quotient as near to a whole number as the
          // double allows.
          i = (i - d) / 10;
        } while (i >= 1 && nr < static_cast<int>(sizeof rev));
      }
      while (nr > 0) t.Add(rev[--nr]);
    }
    // The '#' flag keeps the point even when no digit follows it.
    if (precision > 0 || hash) t.Add('.');
    double place = 1;
    for (int k = 0; k < steps; ++k) {
      place /= 10;
      x *= 10;
      const double d = std::trunc(x < 10 ? x : std::fmod(x, 10.0));
      x -= d;
      t.Add(static_cast<char>('0' + static_cast<int>(d)));
    }
    if (!rounded && steps == precision && std::fmod(x * 10, 10.0) > 5) {
      rounded = true;
      const double next = v + place;
      if (std::isfinite(next)) {
        v = next;
        continue;
      }
    }
    break;
  }
  // Digits past the generation limit: a precision of 2000 stores 1100 digits and counts 900 zeros.
  t.zeros = precision - steps;
  t.tailLen = 0;
}

void MantissaText(FloatText& t, const MantissaDigits& g, int64_t shown, bool point, const char* table) {
  t.Add(table[g.lead]);
  if (point) t.Add('.');
  // When more digits are asked for than were generated, the difference becomes zeros between the
  // head and the exponent.
  const int stored = static_cast<int>(shown < g.steps ? shown : g.steps);
  for (int k = 0; k < stored; ++k) t.Add(table[g.digits[k]]);
  t.zeros = shown - stored;
}

// For 12345 with precision 2 the mantissa is 1.23 and the exponent 4, giving "1.23e+004".
void ExpText(FloatText& t, double v, bool hash, int64_t precision, bool upper) {
  MantissaDigits g;
  GenerateMantissa(g, v, precision, false);
  MantissaText(t, g, precision, precision > 0 || hash, kDigits);
  AddExponent3(t, g.exponent, upper);
}

void GeneralText(FloatText& t, double v, bool hash, int precision, bool upper) {
  // Here the precision counts significant digits: 6 when none is given and at least 1. The leading
  // digit is one of them, so p - 1 are generated after it.
  const int64_t p = precision < 0 ? 6 : precision == 0 ? 1 : precision;
  MantissaDigits g;
  GenerateMantissa(g, v, p - 1, false);
  // The form is chosen by the exponent after rounding: 999999.7 with six digits rounds up to
  // exponent 6, is no longer below p, and prints as "1e+006".
  const int64_t x = g.exponent;
  const int64_t last = g.lastNonZero;
  if (x >= 0 && x < p) {
    // Without '#' only the digits up to the last nonzero one are kept. For 1234.5 the exponent is
    // 3 and the last nonzero index 3, so one fraction digit remains; for 100 the result is
    // negative and is raised to 0.
    int64_t f = hash ? p - x - 1 : last - x + 1;
    if (f < 0) f = 0;
    // Passes the rounded value from the mantissa pass, not v, so the fixed text agrees with the
    // exponent it was chosen by.
    FixedText(t, g.v, hash, f);
    return;
  }
  if (x >= -4 && x < 0) {
    int64_t f = p - x - 1;
    // For 0.00125 the exponent is -3 and the last nonzero index 1, so five fraction digits are
    // enough, fewer than the eight the precision allows.
    if (!hash && last - x + 1 < f) f = last - x + 1;
    FixedText(t, g.v, hash, f);
    return;
  }
  // Significant digits to show: the leading one plus those up to the last nonzero index. With no
  // nonzero digit after the lead it is 1, and the point is dropped too.
  const int64_t k = hash ? p : last + 2;
  MantissaText(t, g, k - 1, k > 1 || hash, kDigits);
  AddExponent3(t, static_cast<int>(x), upper);
}

void HexText(FloatText& t, double v, bool hash, int64_t precision, bool upper) {
  MantissaDigits g;
  // In binary mode the lead lies in [1, 2) and the exponent is a power of 2: 10 is 1.25 * 2^3, so
  // with six digits it prints as "0x1.400000p+3".
  GenerateMantissa(g, v, precision, true);
  t.Add('0');
  t.Add('x');
  MantissaText(t, g, precision, precision > 0 || hash, upper ? kDigits + 16 : kDigits);
  t.AddTail(upper ? 'P' : 'p');
  t.AddTail(g.exponent >= 0 ? '+' : '-');
  char rev[8];
  int nr = 0;
  int a = g.exponent < 0 ? -g.exponent : g.exponent;
  // The do loop makes sure that an exponent of 0 still prints one digit.
  do { rev[nr++] = static_cast<char>('0' + a % 10); a /= 10; } while (a != 0);
  while (nr > 0) t.AddTail(rev[--nr]);
}

// Texts of NaNs and infinities; shorter entries are the full text cut and "rounded up".
constexpr const char* kNanTexts[8] = {nullptr, nullptr, nullptr, "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
constexpr const char* kInfTexts[7] = {nullptr, nullptr, nullptr, "1.$", "1.#J", "1.#IO", "1.#INF"};

void SpecialText(FloatText& t, bool nan, bool hash, bool fixed, int precision) {
  const int64_t c = precision < 0 ? 6 : precision;
  // A precision of 0 leaves only the '1', and returning here keeps the index below at 3 or more,
  // past the null entries of the tables.
  if (c == 0) {
    t.Add('1');
    if (hash) t.Add('.');
    return;
  }
  // The index is the text's length, "1." plus up to five more characters for a NaN or four for an
  // infinity. A NaN with precision 3 gives index 5, "1.#QO".
  const int64_t k = nan ? (c < 5 ? c : 5) + 2 : (c < 4 ? c : 4) + 2;
  for (const char* p = nan ? kNanTexts[k] : kInfTexts[k]; *p; ++p) t.Add(*p);
  // Fills up to the full precision with zeros: an infinity with precision 6 becomes "1.#INF00".
  if (fixed && c + 2 - k > 0) t.zeros = c + 2 - k;
}

void EmitFloat(Output& o, double value, uint32_t conversion, const Directive& s) {
  const bool nan = std::isnan(value);
  const bool inf = std::isinf(value);
  // The test is a comparison, so negative zero and NaNs print without a '-'.
  bool negative = !nan && value < 0;
  const double magnitude = nan ? value : std::fabs(value);
  const int64_t w = s.width > 0 ? s.width : 0;
  // Unlike in EmitInteger, a given precision does not cancel zero fill, as it only sets the digits
  // after the point.
  const bool zero = s.zero && !s.minus;
  const bool plus = s.plus && !negative;
  const bool space = s.space && !negative && !s.plus;
  const bool upper = conversion == 'E' || conversion == 'G' || conversion == 'A';
  FloatText t;
  if (nan || inf) {
    switch (conversion) {
      case 'e': case 'E':
        SpecialText(t, nan, s.hash, true, s.precision);
        // The exponent follows the zero run, so the tail carries it.
        AddExponent3(t, 0, upper);
        break;
      case 'f':
        SpecialText(t, nan, s.hash, true, s.precision);
        break;
      case 'g': case 'G': {
        int q = s.precision < 0 ? 6 : s.precision;
        // The precision of this conversion includes the leading digit, so one is taken off to get
        // the count after the point.
        if (q > 0) --q;
        SpecialText(t, nan, s.hash, false, q);
        break;
      }
      default: {  // a, A
        t.Add('0');
        t.Add('0');
        SpecialText(t, nan, s.hash, true, s.precision);
        t.AddTail(upper ? 'P' : 'p');
        t.AddTail('+');
        t.AddTail('0');
        break;
      }
    }
  } else {
    const int64_t p = s.precision < 0 ? 6 : s.precision;
    switch (conversion) {
      case 'e': case 'E': ExpText(t, magnitude, s.hash, p, upper); break;
      case 'f': FixedText(t, magnitude, s.hash, p); break;
      case 'g': case 'G': GeneralText(t, magnitude, s.hash, s.precision, upper); break;
      default: HexText(t, magnitude, s.hash, p, upper); break;
    }
  }
  const char sign = negative ? '-' : plus ? '+' : space ? ' ' : 0;
  const int64_t fill = w - (sign ? 1 : 0) - t.Length();
  // The three branches below differ only in where sign and fill go, so they share this body; the
  // counted zeros are written between head and tail.
  auto body = [&] {
    o.Ascii(t.head, t.headLen);
    o.Repeat('0', t.zeros);
    o.Ascii(t.tail, t.tailLen);
  };
  if (s.minus) {
    if (sign) o.Put(static_cast<uint8_t>(sign));
    body();
    o.Repeat(' ', fill);
  } else if (zero) {
    if (sign) o.Put(static_cast<uint8_t>(sign));
    o.Repeat('0', fill);
    body();
  } else {
    o.Repeat(' ', fill);
    if (sign) o.Put(static_cast<uint8_t>(sign));
    body();
  }
}

// ---- the walk ---------------------------------------------------------------------------------

uint32_t LowUnit(uint32_t value, int code) {
  // A narrow character arrives as an int and may be sign-extended; cutting it to one unit turns
  // 0xFFFFFFE9 back into 0xE9 before any conversion.
  switch (CharCode_GetUnitSize(code)) {
    case 1: return value & 0xFF;
    case 2: return value & 0xFFFF;
    default: return value;
  }
}

// The same code serves varargs and typed packs. Each conversion must take exactly the argument it
// names, even if it then prints nothing, or the following ones would read the wrong values.
template <class Source>
void EmitConversion(Output& o, const Directive& s, Source& src, int formatCode, int ownCode, int otherCode) {
  const uint32_t c = s.conversion;
  switch (c) {
    case 'c': case 'C': {
      const int code = c == 'c' ? ownCode : otherCode;
      uint32_t value = LowUnit(static_cast<uint32_t>(src.TakeInt32()), code);
      if (code != formatCode) value = CharCode_ConvertChar(value, code, formatCode);
      EmitChar(o, value, s);
      return;
    }
    case 'd': case 'i': {
      int64_t v;
      // Length 0 keeps the low 16 bits, lengths 2 and 6 read a 64-bit argument, and every other
      // length reads 32 bits.
      if (s.length == 0) v = static_cast<int16_t>(src.TakeInt32());
      else if (s.length == 2 || s.length == 6) v = static_cast<int64_t>(src.TakeInt64());
      else v = src.TakeInt32();
      const bool negative = v < 0;
      // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose magnitude
      // of 2^63 has no signed form.
      const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      EmitInteger(o, magnitude, negative, true, 10, s, false);
      return;
    }
    case 'o': case 'u': case 'x': case 'X': {
      uint64_t v;
      if (s.length == 0) v = static_cast<uint16_t>(src.TakeInt32());
      else if (s.length == 2 || s.length == 6) v = src.TakeInt64();
      else v = static_cast<uint32_t>(src.TakeInt32());
      const int radix = c == 'o' ? 8 : c == 'u' ? 10 : 16;
      EmitInteger(o, v, false, false, radix, s, c == 'X');
      return;
    }
    case 'p':
      // Pointers are 64-bit here: at least eight digits, all of them when the value needs more.
      EmitInteger(o, src.TakePointerValue(), false, false, 16, s, true, 8);
      return;
    case 's': case 'S': {
      const int code = c == 's' ? ownCode : otherCode;
      const void* text = src.TakeString(CharCode_GetUnitSize(code));
      // A null or refused string prints nothing at all, not even its fill.
      if (!text) return;
      if (code == formatCode) {
        EmitString(o, text, s);
        return;
      }
      if (CharCode_GetUnitSize(code) < 0) return;
      // The exact size of the converted text decides between the stack and the heap, so the
      // heap is touched only for long strings (the heap's own dumps format file names here).
      const int64_t bytes = CharCode_ConvertString(text, -1, code, nullptr, 0, formatCode);
      if (bytes <= 0) return;
      alignas(4) uint8_t stack[kStackStringBytes];
      uint8_t* buffer = stack;
      if (bytes > static_cast<int64_t>(sizeof stack)) {
        buffer = static_cast<uint8_t*>(FormatAlloc(static_cast<size_t>(bytes)));
        if (!buffer) return;
      }
      // The text is converted whole before it is emitted, so width and precision count units of
      // the output code.
      CharCode_ConvertString(text, -1, code, buffer, static_cast<int>(bytes), formatCode);
      EmitString(o, buffer, s);
      if (buffer != stack) FormatFree(buffer);
      return;
    }
    default:
      EmitFloat(o, src.TakeDouble(), c, s);
      return;
  }
}

template <class Source>
int RunEngine(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out, int outSize,
              const void* format, Source& src) {
  const int unit = CharCode_GetUnitSize(formatCode);
  alignas(4) uint8_t stack[kStackFormatBytes];
  uint32_t* values = reinterpret_cast<uint32_t*>(stack);
  void* heap = nullptr;
  if (unit < 0 || !format) {
    values[0] = 0;
  } else {
    // Characters never outnumber units, so a short format is widened straight into the stack.
    const int64_t units = StrUnits(format, unit);
    // Each unit may need a 4-byte value, plus the terminator and 64 spare bytes, so up to 1007
    // units skip the measuring pass below.
    if ((units + 1) * 4 + 64 > static_cast<int64_t>(kStackFormatBytes)) {
      const int need = Str_DecodeToValues(format, formatCode, nullptr);
      if (need + 64 > static_cast<int>(kStackFormatBytes)) {
        heap = FormatAlloc(static_cast<size_t>(need) + 64);
        // This is the only -1 result, and the output buffer has not been touched at that point.
        if (!heap) return -1;
        values = static_cast<uint32_t*>(heap);
      }
    }
    Str_DecodeToValues(format, formatCode, values);
  }

  auto* start = static_cast<uint8_t*>(out);
  // Computed in 64 bits, because the largest size times a 4-byte unit does not fit an int.
  const int64_t outBytes = (outSize > 0 && unit > 0) ? static_cast<int64_t>(outSize) * unit : 0;
  // Writing the terminator first both measures it and leaves a valid empty text. A result of 0
  // means there is no buffer, no room or no known code, and the call then returns 0.
  const int term = (out && unit > 0) ? CharCode_PutChar(0, formatCode, start, BoundBytes(outBytes)) : 0;
  if (term == 0) {
    if (heap) FormatFree(heap);
    return 0;
  }
  Output o{start, start, outBytes, term, formatCode, unit};
  // When only the terminator fits, the walk is skipped and the text stays empty.
  if (o.remaining <= term) o.stopped = true;
  const int ownCode = wideCaller ? wideCode : narrowCode;
  const int otherCode = wideCaller ? narrowCode : wideCode;

  size_t i = 0;
  while (!o.stopped) {
    const uint32_t c = values[i];
    if (c == 0) break;
    if (c != '%') {
      o.Put(c);
      ++i;
      continue;
    }
    if (values[i + 1] == '%') {
      o.Put('%');
      i += 2;
      continue;
    }
    size_t j = i + 1;
    Directive s;
    // The parser takes its int arguments from the same source through this callback, so they are
    // consumed before the value being converted.
    const DirectiveEnd end = ParseDirective(values, j, s, [&] { return src.TakeInt32(); });
    if (end == DirectiveEnd::End) break;
    // Any other result prints nothing, and the walk goes on after the text the parser consumed.
    if (end == DirectiveEnd::Conversion) EmitConversion(o, s, src, formatCode, ownCode, otherCode);
    i = j;
  }
  // The room rule has kept term bytes free at pos, so this always fits.
  CharCode_PutChar(0, formatCode, o.pos, term);
  if (heap) FormatFree(heap);
  // Counts the units actually written, without the terminator; cut output reports its cut length,
  // not the length it would have needed.
  return static_cast<int>((o.pos - start) / unit);
}

}  // namespace

// Exposes the directive parser's number reader, which the scanner uses for its field widths.
int Fmt_ParseDecimalRun(const uint32_t* values, int* count) { return fmt_detail::ParseDecimalRun(values, count); }

int Str_FormatEngine(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out, int outSize,
                     const void* format, va_list args) {
  VaSource src(args);
  return RunEngine(formatCode, wideCaller, narrowCode, wideCode, out, outSize, format, src);
}

int Str_FormatN(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out, int outSize,
                const void* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Str_FormatEngine(formatCode, wideCaller, narrowCode, wideCode, out, outSize, format, args);
  va_end(args);
  return n;
}

int Str_Format(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out, const void* format, ...) {
  va_list args;
  va_start(args, format);
  // No size is known here, so the largest int stands in for it and the caller must provide a
  // buffer that holds the whole text.
  const int n = Str_FormatEngine(formatCode, wideCaller, narrowCode, wideCode, out, 0x7FFFFFFF, format, args);
  va_end(args);
  return n;
}

int Str_FormatV(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out, const void* format,
                va_list args) {
  return Str_FormatEngine(formatCode, wideCaller, narrowCode, wideCode, out, 0x7FFFFFFF, format, args);
}

int Str_FormatArgs(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out, int outSize,
                   const void* format, const FormatArg* args, int argCount) {
  // A negative count is treated as an empty pack, in which every numeric argument reads as 0 and
  // every string as missing.
  PackSource src{args, argCount < 0 ? 0 : argCount};
  return RunEngine(formatCode, wideCaller, narrowCode, wideCode, out, outSize, format, src);
}

}  // namespace ZeRad
