// The printf engine: one table of format vectors run through both argument carriers, plus the
// room rule, character codes, string arguments and the compile-time argument check.
#include "library/core/format_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "library/core/char_code.h"

using namespace ZeRad;

namespace {

FormatArg I32(int v) { return fmt_detail::MakeArg(v); }
FormatArg U32(unsigned v) { return fmt_detail::MakeArg(v); }
FormatArg I64(long long v) { return fmt_detail::MakeArg(v); }
FormatArg F64(double v) { return fmt_detail::MakeArg(v); }
FormatArg Ptr(const void* v) { return fmt_detail::MakeArg(v); }

struct Vector {
  const char* format;
  std::vector<FormatArg> args;
  const char* expected;
};

// Formats narrow (UTF-8) through the typed pack.
std::string Typed(const char* format, const std::vector<FormatArg>& args, int outSize = 4096) {
  std::string out(static_cast<size_t>(outSize > 0 ? outSize : 1), '\x7f');
  const int n = Str_FormatArgs(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, out.data(), outSize, format, args.data(),
                               static_cast<int>(args.size()));
  return out.substr(0, static_cast<size_t>(n < 0 ? 0 : n));
}

// The same through C varargs; only single-argument rows can be replayed this way.
std::string Varargs(const char* format, const std::vector<FormatArg>& args) {
  char out[4096];
  int n = -1;
  if (args.empty()) {
    n = Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, out, 4096, format);
  } else {
    const FormatArg& a = args[0];
    switch (a.kind) {
      case FormatArgKind::Int32: n = Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, out, 4096, format, static_cast<int>(a.integer)); break;
      case FormatArgKind::Int64: n = Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, out, 4096, format, static_cast<long long>(a.integer)); break;
      case FormatArgKind::Double: n = Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, out, 4096, format, a.real); break;
      default: n = Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, out, 4096, format, a.pointer); break;
    }
  }
  return std::string(out, static_cast<size_t>(n));
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

const std::vector<Vector> kVectors = {
    // integers, flags, width and precision
    {"%d", {I32(-123)}, "-123"},
    {"%5.3d", {I32(7)}, "  007"},
    {"%-5d|", {I32(7)}, "7    |"},
    {"%05d", {I32(-42)}, "-0042"},
    {"%+d", {I32(5)}, "+5"},
    {"% d", {I32(5)}, " 5"},
    {"%+ d", {I32(5)}, "+5"},
    {"%+d", {I32(-5)}, "-5"},
    {"%.0d", {I32(0)}, "0"},
    {"%d", {I32(std::numeric_limits<int>::min())}, "-2147483648"},
    {"%u", {I32(-1)}, "4294967295"},
    {"%u", {U32(3000000000u)}, "3000000000"},
    {"%#o", {I32(8)}, "010"},
    {"%#x", {I32(255)}, "0xff"},
    {"%#X", {I32(255)}, "0XFF"},
    {"%#x", {I32(0)}, "0x0"},
    {"%08.3x", {I32(255)}, "     0ff"},
    {"%-08d|", {I32(3)}, "3       |"},
    {"%hd", {I32(65535)}, "-1"},
    {"%hu", {I32(65536)}, "0"},
    {"%ld", {I32(-7)}, "-7"},
    {"%lld", {I64(-9223372036854775807LL - 1)}, "-9223372036854775808"},
    {"%I64u", {I64(-1)}, "18446744073709551615"},
    {"%I64x", {I64(0x123456789abcLL)}, "123456789abc"},
    {"%I32d", {I32(12)}, "12"},
    {"%p", {Ptr(reinterpret_cast<const void*>(4779))}, "000012AB"},
    {"%p", {Ptr(reinterpret_cast<const void*>(0x80000000u))}, "80000000"},
    {"%12p|", {Ptr(reinterpret_cast<const void*>(1))}, "    00000001|"},
    {"%*d", {I32(4), I32(7)}, "   7"},
    {"%*d", {I32(-4), I32(7)}, "7"},
    {"%.*d", {I32(3), I32(7)}, "007"},
    // walking: abandoned specifications, consumed letters, literals
    {"%5-d", {}, "-d"},
    {"%-+5d", {I32(3)}, "+3   "},
    {"%y", {}, "y"},
    {"a%nb%Zc", {}, "abc"},
    {"100%%", {}, "100%"},
    {"end%", {}, "end"},
    {"%hh", {}, ""},
    {"%l.2d", {}, ".2d"},
    {"%..2d", {}, ".2d"},
    {"%l5d", {}, "5d"},
    {"%F", {}, "F"},
    // characters and strings
    {"%c", {I32('A')}, "A"},
    {"%3c|%-3c|", {I32('x'), I32('y')}, "  x|y  |"},
    {"%03c", {I32('z')}, "00z"},
    {"%c", {I32(0x1E9)}, "\xC3\xA9"},  // a narrow %c takes the low byte, written as a character value
    {"%s", {Ptr("abc")}, "abc"},
    {"%.2s", {Ptr("abc")}, "ab"},
    {"%-4s|", {Ptr("ab")}, "ab  |"},
    {"%4s|", {Ptr("ab")}, "  ab|"},
    {"%04s", {Ptr("ab")}, "00ab"},
    {"%ls", {Ptr("narrow")}, "narrow"},
    {"[%s]", {Ptr(nullptr)}, "[]"},
    {"%s%d", {Ptr(nullptr), I32(5)}, "5"},
    {"%S", {Ptr(u"wide \u65E5")}, "wide \xE6\x97\xA5"},
    // fixed
    {"%f", {F64(3.14159265)}, "3.141593"},
    {"%.2f", {F64(1.005)}, "1.00"},
    {"%.2f", {F64(2.675)}, "2.67"},
    {"%.0f", {F64(0.5)}, "0"},
    {"%.0f", {F64(1.5)}, "1"},
    {"%.0f", {F64(2.5)}, "2"},
    {"%.0f", {F64(2.51)}, "3"},
    {"%.1f", {F64(9.96)}, "10.0"},
    {"%f", {F64(-0.0)}, "0.000000"},
    {"%f", {F64(-1.25)}, "-1.250000"},
    {"%#.0f", {F64(3.0)}, "3."},
    {"%.*f", {I32(-3), F64(1.5)}, "1.500000"},
    {"%+08.2f", {F64(3.14159)}, "+0003.14"},
    {"%-8.2f|", {F64(-3.14159)}, "-3.14   |"},
    {"%10.3f", {F64(123.4567)}, "   123.457"},
    {"%f", {F64(1e15)}, "1000000000000000.000000"},
    // exponent form and general form
    {"%e", {F64(12345.678)}, "1.234568e+004"},
    {"%E", {F64(0.000123)}, "1.230000E-004"},
    {"%.0e", {F64(5.0)}, "5e+000"},
    {"%#.0e", {F64(5.0)}, "5.e+000"},
    {"%e", {F64(0.0)}, "0.000000e+000"},
    {"%e", {F64(9.9999996)}, "1.000000e+001"},
    {"%e", {F64(1e-300)}, "1.000000e-300"},
    {"%g", {F64(0.0001)}, "0.0001"},
    {"%g", {F64(0.00001)}, "1e-005"},
    {"%g", {F64(100000)}, "100000"},
    {"%g", {F64(1000000)}, "1e+006"},
    {"%#g", {F64(1)}, "1.00000"},
    {"%#g", {F64(100000)}, "100000."},
    {"%g", {F64(3.14159265)}, "3.14159"},
    {"%g", {F64(0.0)}, "0"},
    {"%G", {F64(1.5e-10)}, "1.5E-010"},
    {"%.3g", {F64(1234.5)}, "1.23e+003"},
    {"%.0g", {F64(7.0)}, "7"},
    {"%g", {F64(0.00012345)}, "0.00012345"},
    {"%g", {F64(9.9999996)}, "10"},
    {"%-10g|", {F64(-2.5)}, "-2.5      |"},
    // hex floats
    {"%a", {F64(1.0)}, "0x1.000000p+0"},
    {"%A", {F64(1.0)}, "0x1.000000P+0"},
    {"%a", {F64(0.5)}, "0x1.000000p-1"},
    {"%.2a", {F64(3.0)}, "0x1.80p+1"},
    {"%A", {F64(255.0)}, "0x1.FE0000P+7"},
    {"%a", {F64(0.0)}, "0x0.000000p+0"},
    // special values
    {"%f", {F64(kInf)}, "1.#INF00"},
    {"%f", {F64(-kInf)}, "-1.#INF00"},
    {"%e", {F64(kInf)}, "1.#INF00e+000"},
    {"%g", {F64(kInf)}, "1.#INF"},
    {"%f", {F64(kNaN)}, "1.#QNAN0"},
    {"%g", {F64(kNaN)}, "1.#QNAN"},
    {"%f", {F64(-kNaN)}, "1.#QNAN0"},
    {"%.0f", {F64(kInf)}, "1"},
    {"%#.0f", {F64(kNaN)}, "1."},
    {"%.1f", {F64(kInf)}, "1.$"},
    {"%.2f", {F64(kInf)}, "1.#J"},
    {"%.3f", {F64(kNaN)}, "1.#QO"},
    {"%.8f", {F64(kInf)}, "1.#INF0000"},
    {"%a", {F64(kInf)}, "001.#INF00p+0"},
    {"%010f", {F64(kInf)}, "001.#INF00"},
    {"%+f", {F64(kInf)}, "+1.#INF00"},
};

TEST(FormatOutput, VectorsThroughBothCarriers) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(Typed(v.format, v.args), v.expected) << "format " << v.format;
    if (v.args.size() <= 1) {
      EXPECT_EQ(Varargs(v.format, v.args), v.expected) << "varargs format " << v.format;
    }
  }
}

TEST(FormatOutput, RoomRuleCutsAtLastPieceThatLeavesTerminator) {
  char out[8] = "xxxxxxx";
  EXPECT_EQ(Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, out, 4, "%d", 12345), 3);
  EXPECT_STREQ(out, "123");

  char one[2] = "x";
  EXPECT_EQ(Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, one, 1, "abc"), 0);
  EXPECT_EQ(one[0], '\0');

  char zero[2] = "x";
  EXPECT_EQ(Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, zero, 0, "abc"), 0);
  EXPECT_EQ(zero[0], 'x');

  // A multi-byte character that does not fit with the terminator is dropped whole.
  char cut[5];
  EXPECT_EQ(Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, cut, 5, "ab\xE6\x97\xA5"), 2);
  EXPECT_STREQ(cut, "ab");

  // Huge widths and precisions stop at the end of the room instead of running on.
  char small[16];
  EXPECT_EQ(Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, small, 16, "%2000000000d", 1), 15);
  EXPECT_EQ(Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, small, 16, "%.2000000000f", 1.0), 15);
  EXPECT_STREQ(small, "1.0000000000000");
  EXPECT_EQ(Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, small, 16, "%-.1999999999s|", "abc"), 4);
}

TEST(FormatOutput, LongFixedTextsNeedNoCut) {
  // The largest double under %f with a long precision: 309 integer digits, the point and 1500
  // fraction digits, all kept (the store is sized from value and precision).
  std::vector<char> out(4000);
  const int n = Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, out.data(), 4000, "%.1500f",
                            std::numeric_limits<double>::max());
  ASSERT_EQ(n, 309 + 1 + 1500);
  EXPECT_EQ(std::string(out.data(), 4), "1797");
  EXPECT_EQ(out[309], '.');
  EXPECT_EQ(std::string(out.data() + 310, 1500), std::string(1500, '0'));

  // Integer digits of a large value: all 301 of them, the leading ones exact.
  const std::string e300 = Typed("%.0f", {F64(1e300)});
  EXPECT_EQ(e300.size(), 301u);
  EXPECT_EQ(e300.substr(0, 16), "1000000000000000");

  // The smallest denormal keeps its digits far to the right and ends in zeros.
  const int m = Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, out.data(), 4000, "%.1200e", 4.9406564584124654e-324);
  ASSERT_EQ(m, 1 + 1 + 1200 + 5);
  EXPECT_EQ(std::string(out.data(), 3), "4.9");
  EXPECT_EQ(std::string(out.data() + m - 5, 5), "e-324");

  // Rounding that would carry past the largest double keeps the digits' carry instead of looping.
  EXPECT_EQ(Typed("%.0e", {F64(std::numeric_limits<double>::max())}), "2e+308");
  EXPECT_EQ(Typed("%.1g", {F64(std::numeric_limits<double>::max())}), "2e+308");
}

TEST(FormatOutput, WideOutputAndStringCodes) {
  char16_t out[64];
  const int n = Str_FormatN(CHARCODE_UTF16LE, 1, CHARCODE_UTF8, CHARCODE_UTF16LE, out, 64, u"%s=%d %S %c%C", u"\u65E5", 42, "n\xC3\xA9",
                            static_cast<int>(u'\u3042'), static_cast<int>('b'));
  EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), u"\u65E5=42 n\u00E9 \u3042b");

  // Shift-JIS output: a wide argument goes through the code's tables, a double-byte %c value
  // is written as its two bytes.
  char sjis[16];
  const int k = Str_FormatN(932, 0, 932, CHARCODE_UTF16LE, sjis, 16, "%S%c|%C", u"\u3042", 0x41, static_cast<int>(u'\u3044'));
  EXPECT_EQ(std::string(sjis, static_cast<size_t>(k)), "\x82\xA0" "A|\x82\xA2");

  // UTF-32 output through the same engine.
  char32_t out32[16];
  const int m = Str_FormatN(32766, 1, CHARCODE_UTF8, CHARCODE_UTF16LE, out32, 16, U"%05.1f", 2.25);
  EXPECT_EQ(std::u32string(out32, static_cast<size_t>(m)), U"002.2");

  // Room in a 2-byte code counts units.
  char16_t tiny[3];
  EXPECT_EQ(Str_FormatN(CHARCODE_UTF16LE, 1, CHARCODE_UTF8, CHARCODE_UTF16LE, tiny, 3, u"%d", 1234), 2);
  EXPECT_EQ(std::u16string(tiny), u"12");

  // A long converted string argument goes through a heap block and still comes out whole.
  std::string longText(3000, 'q');
  std::vector<char16_t> big(4000);
  EXPECT_EQ(Str_FormatN(CHARCODE_UTF16LE, 1, CHARCODE_UTF8, CHARCODE_UTF16LE, big.data(), 4000, u"%S", longText.c_str()), 3000);
}

TEST(FormatOutput, LongFormatIsWidenedOnTheHeap) {
  std::string format(5000, 'a');
  format += "%d";
  std::vector<char> out(6000);
  EXPECT_EQ(Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, out.data(), 6000, format.c_str(), 7), 5001);
  EXPECT_EQ(out[5000], '7');
}

TEST(FormatOutput, UnsupportedFormatCodeWritesNothing) {
  char out[8] = "xxxxxxx";
  EXPECT_EQ(Str_FormatN(12345, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, out, 8, "abc"), 0);
  EXPECT_EQ(out[0], 'x');
  // A null format formats as an empty one.
  EXPECT_EQ(Str_FormatN(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, out, 8, nullptr), 0);
  EXPECT_EQ(out[0], '\0');
}

TEST(FormatOutput, TypedPackReadsMissingArgumentsAsZero) {
  EXPECT_EQ(Typed("%d %s|%f", {}), "0 |0.000000");
  // Text of the wrong width is refused instead of being read past its end.
  EXPECT_EQ(Typed("[%S][%s]", {fmt_detail::MakeArg("narrow"), fmt_detail::MakeArg(u"wide")}), "[][]");
}

TEST(FormatOutput, ParseDecimalRun) {
  const uint32_t run[] = {'4', '2', 'x', 0};
  int count = -1;
  EXPECT_EQ(Fmt_ParseDecimalRun(run, &count), 42);
  EXPECT_EQ(count, 2);
  const uint32_t wrap[] = {'4', '2', '9', '4', '9', '6', '7', '2', '9', '7', 0};  // 2^32 + 1
  EXPECT_EQ(Fmt_ParseDecimalRun(wrap, nullptr), 1);
}

// A 64-bit value handed to a 32-bit conversion is caught before the program is built.
static_assert(Fmt_ArgsMatchTypes<char, int>("%d"));
static_assert(Fmt_ArgsMatchTypes<char, long long>("%lld"));
static_assert(Fmt_ArgsMatchTypes<char16_t, long long>(u"%I64d"));
static_assert(!Fmt_ArgsMatchTypes<char, long>("%d"));
static_assert(!Fmt_ArgsMatchTypes<char, long>("%ld"));
static_assert(!Fmt_ArgsMatchTypes<char, size_t>("%u"));
static_assert(!Fmt_ArgsMatchTypes<char, int>("%lld"));
static_assert(!Fmt_ArgsMatchTypes<char, int>("%s"));
static_assert(!Fmt_ArgsMatchTypes<char, double>("%d"));
static_assert(!Fmt_ArgsMatchTypes<char, int, int>("%d"));
static_assert(!Fmt_ArgsMatchTypes<char>("%d"));
static_assert(Fmt_ArgsMatchTypes<char, int, const char*>("%*s"));
static_assert(Fmt_ArgsMatchTypes<char, const char16_t*, std::nullptr_t>("%S%s"));
static_assert(Fmt_ArgsMatchTypes<char16_t, const char16_t*, const char*>(u"%s%S"));
static_assert(!Fmt_ArgsMatchTypes<char, const char16_t*>("%s"));
static_assert(!Fmt_ArgsMatchTypes<char16_t, const char*>(u"%s"));
static_assert(!Fmt_ArgsMatchTypes<char, const void*>("%s"));
static_assert(Fmt_ArgsMatchTypes<char, const void*, const char*>("%p%p"));
static_assert(Fmt_ArgsMatchTypes<char, float, char>("%f %c"));
static_assert(Fmt_ArgsMatchTypes<char>("%5-d %y %n 100%%"));
static_assert(Fmt_ArgsMatchTypes<char, int>("%5-d %d"));

char g_last[64];

// A C-varargs entry point of the kind the log offers.
int FormatToLast(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Str_FormatEngine(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, g_last, 64, format, args);
  va_end(args);
  return n;
}

TEST(FormatOutput, CheckedEntryFormatsTypedArguments) {
  char out[64];
  const long long big = 1LL << 40;
  const int n = Str_FormatChecked(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, out, 64, "%I64d:%d:%s", big, 7, "ok");
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "1099511627776:7:ok");
  const int count = 3;
  ZERAD_FORMAT_CHECK("%d", count);
  EXPECT_EQ(ZERAD_CHECKED_FORMAT(FormatToLast, "%d|%s", count, "x"), 3);
  EXPECT_STREQ(g_last, "3|x");
  EXPECT_EQ(ZERAD_CHECKED_FORMAT(FormatToLast, "plain"), 5);
  char16_t wide[16];
  const int m = Str_FormatChecked(CHARCODE_UTF16LE, 1, CHARCODE_UTF8, CHARCODE_UTF16LE, wide, 16, u"%04x", 0xBEEFu);
  EXPECT_EQ(std::u16string(wide, static_cast<size_t>(m)), u"beef");
}

}  // namespace
