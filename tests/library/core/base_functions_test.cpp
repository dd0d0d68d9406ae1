// Base functions: 128-bit arithmetic, byte functions, number conversions and the sine table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "library/core/base_functions.h"

namespace {

using namespace ZeRad;

// A 128-bit value as four 32-bit words, lowest first, the order in which the dividend is handed to
// Div128By64. The struct around the array lets From128 return it by value.
struct Words {
  std::uint32_t w[4];
};

Words From128(unsigned __int128 value) {
  Words out{};
  // The cast keeps the low 32 bits of each shift: 2^64 + 5 becomes {5, 0, 1, 0}.
  for (int i = 0; i < 4; ++i) out.w[i] = static_cast<std::uint32_t>(value >> (32 * i));
  return out;
}

TEST(BaseFunctions, Multiply64To128) {
  std::uint32_t out[4];
  // (2^64 - 1)^2 is 2^128 - 2^65 + 1, so the low half is 1 and the high half is 2^64 - 2. This
  // makes carries cross the words.
  Mul64To128(~0ull, ~0ull, out);
  // 0xFFFFFFFFFFFFFFFE0000000000000001
  EXPECT_EQ(out[0], 0x00000001u);
  EXPECT_EQ(out[1], 0x00000000u);
  EXPECT_EQ(out[2], 0xFFFFFFFEu);
  EXPECT_EQ(out[3], 0xFFFFFFFFu);
  Mul64To128(123456789ull, 1000000ull, out);
  EXPECT_EQ(out[0] | (static_cast<std::uint64_t>(out[1]) << 32), 123456789000000ull);
  EXPECT_EQ(out[2] | out[3], 0u);
}

TEST(BaseFunctions, Divide128By64) {
  const unsigned __int128 two64 = static_cast<unsigned __int128>(1) << 64;
  struct Case {
    unsigned __int128 dividend;
    std::uint64_t divisor;
    // The low 64 bits of the truncated quotient: (2^64 + 5) / 2 gives 2^63 + 2 and the remainder 1
    // is dropped.
    std::uint64_t quotient;
  } cases[] = {
      {two64 + 5, 2, (1ull << 63) + 2},
      {7, 8, 0},
      {static_cast<unsigned __int128>(1) << 70, 1, 0},  // modulo 2^64
      {two64 + 3, 1, 3},
      {static_cast<unsigned __int128>(123456789000000ull), 10000000ull, 12345678ull},
      // A counter of a year at 10 MHz in microseconds.
      {static_cast<unsigned __int128>(315360000000000ull) * 1000000u, 10000000ull, 31536000000000ull},
      // Mended: no endless division for a zero divisor or a dividend of 2^127 and more.
      {12345, 0, 0},
      {static_cast<unsigned __int128>(1) << 127, 3, 0},
  };
  for (const Case& c : cases) {
    const Words dividend = From128(c.dividend);
    // No case expects 99, so a call that leaves the quotient unwritten fails even where 0 is
    // expected.
    std::uint64_t quotient = 99;
    Div128By64(dividend.w, c.divisor, &quotient);
    EXPECT_EQ(quotient, c.quotient);
  }
}

TEST(BaseFunctions, CompareBytesHasTheOppositeSign) {
  EXPECT_EQ(CompareBytes("b", "a", 1), -1);
  EXPECT_EQ(CompareBytes("a", "b", 1), 1);
  EXPECT_EQ(CompareBytes("a", "b", 0), 0);
  // Bytes compare as unsigned: 0x80 is 128 and greater than 127. Read as signed it would be -128
  // and the result would be 1.
  EXPECT_EQ(CompareBytes("\x80", "\x7F", 1), -1);
  EXPECT_EQ(CompareBytes("abc", "abd", 2), 0);
}

TEST(BaseFunctions, MoveFillAndCopy) {
  unsigned char up[6] = {1, 2, 3, 4, 5, 6};
  // The destination overlaps the source from above; a plain copy from the lowest byte up would
  // spread the first 1 over the whole range.
  MoveBytes(up + 1, up, 4);
  EXPECT_EQ(std::memcmp(up, "\x01\x01\x02\x03\x04\x06", 6), 0);
  unsigned char down[6] = {1, 2, 3, 4, 5, 6};
  MoveBytes(down, down + 1, 4);
  EXPECT_EQ(std::memcmp(down, "\x02\x03\x04\x05\x05\x06", 6), 0);

  unsigned char fill[9] = {};
  // Seven is no multiple of four or eight, so the odd tail must be filled too, and fill[7] shows
  // that nothing is written past it.
  FillBytes(fill, 0xAB, 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(fill[i], 0xAB);
  EXPECT_EQ(fill[7], 0);

  std::uint32_t words[4] = {};
  // The count is in 32-bit words, not bytes.
  FillDwords(words, 0xDEADBEEF, 3);
  EXPECT_EQ(words[2], 0xDEADBEEFu);
  EXPECT_EQ(words[3], 0u);
  char copy[4] = {};
  CopyBytes(copy, "xyz", 3);
  EXPECT_STREQ(copy, "xyz");
}

TEST(BaseFunctions, Conversions) {
  EXPECT_EQ(DoubleToInt64(-2.9), -2);
  EXPECT_EQ(DoubleToInt64(1e19), INT64_MIN);
  // NaN gives the same INT64_MIN as a value beyond the range, so the result alone can't tell them
  // apart.
  EXPECT_EQ(DoubleToInt64(std::nan("")), INT64_MIN);
  const float floats[4] = {1.9f, -1.9f, 0.0f, 3e10f};
  int ints[4];
  FloatsToInts4(floats, ints);
  EXPECT_EQ(ints[0], 1);
  EXPECT_EQ(ints[1], -1);
  EXPECT_EQ(ints[3], INT32_MIN);
  // The fraction is cut before the range matters: the first two values lie just outside the int
  // range, yet truncate to its exact ends.
  const double doubles[4] = {-2147483648.5, 2147483647.9, -0.5, 7.0};
  DoublesToInts4(doubles, ints);
  EXPECT_EQ(ints[0], INT32_MIN);
  EXPECT_EQ(ints[1], INT32_MAX);
  EXPECT_EQ(ints[2], 0);
}

TEST(BaseFunctions, FloatClasses) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(GetFloatClass(std::numeric_limits<double>::quiet_NaN()), FLOATCLASS_QUIET_NAN);
  EXPECT_EQ(GetFloatClass(std::numeric_limits<double>::signaling_NaN()), FLOATCLASS_SIGNALING_NAN);
  EXPECT_EQ(GetFloatClass(-inf), FLOATCLASS_NEGATIVE_INFINITY);
  EXPECT_EQ(GetFloatClass(inf), FLOATCLASS_POSITIVE_INFINITY);
  // -0.0 == 0.0 is true, so the two zeros differ only by the sign bit.
  EXPECT_EQ(GetFloatClass(-0.0), FLOATCLASS_NEGATIVE_ZERO);
  EXPECT_EQ(GetFloatClass(0.0), FLOATCLASS_POSITIVE_ZERO);
  EXPECT_EQ(GetFloatClass(4.9e-324), FLOATCLASS_POSITIVE_DENORMAL);
  EXPECT_EQ(GetFloatClass(-1.5), FLOATCLASS_NEGATIVE_NORMAL);
}

TEST(BaseFunctions, SineTable) {
  // The table must be filled before it is read. A full turn is 65536 steps, so index 8192 is 45
  // degrees.
  ASSERT_EQ(InitSineTable(), 0);
  EXPECT_EQ(SineTable[0], 0.0f);
  EXPECT_EQ(SineTable[8192], 0.70710677f);
  EXPECT_EQ(SineTable[16384], 1.0f);
  // Not zero, because pi rounded to float lies slightly above pi.
  EXPECT_EQ(SineTable[32768], -8.742278e-08f);
  EXPECT_EQ(SineTable[49152], -1.0f);
  float s = 0, c = 0;
  SinCos(0.5f, &s, &c);
  EXPECT_EQ(s, static_cast<float>(std::sin(0.5)));
  EXPECT_EQ(c, static_cast<float>(std::cos(0.5)));
}

}  // namespace
