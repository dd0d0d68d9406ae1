// The arithmetic shared by the commands that compute values (variable operation, set
// variable+, database commands): the wide clamp, division and remainder that never trap, the
// random span, angles and sine/cosine in tenths of a degree, and the leading-number reading
// of a text.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/random_source.h"

// Results of add, subtract and multiply are held within plus or minus this bound.
constexpr int32_t kWideLimit = 2000000000;
// The optional small clamp of a stored result.
constexpr int32_t kSmallLimit = 999999;
// pi as the angle formulas use it (ten decimals), so results match the data's expectations.
constexpr double kAnglePi = 3.1415926535;

inline int32_t ClampWide(int64_t v) {
  return static_cast<int32_t>(v < -kWideLimit ? -kWideLimit : (v > kWideLimit ? kWideLimit : v));
}
inline int32_t ClampSmall(int32_t v) { return v < -kSmallLimit ? -kSmallLimit : (v > kSmallLimit ? kSmallLimit : v); }

// Division and remainder truncated toward zero. Only sums, differences and products are held
// within the wide bound: a quotient stays as it is, except the most negative value divided by
// -1, which does not fit in 32 bits and is held at the wide bound; its remainder is 0. The
// divisor is never 0 here: callers substitute their own rule first.
inline int32_t DivideValues(int32_t a, int32_t b) {
  const int64_t q = static_cast<int64_t>(a) / b;
  return q > INT32_MAX ? kWideLimit : static_cast<int32_t>(q);
}
inline int32_t RemainderValues(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<int64_t>(a) % b); }
// The absolute value, unclamped but for the most negative value's, which does not fit in 32 bits
// and is held at the wide bound as its quotient by -1 is.
inline int32_t AbsoluteValue(int32_t v) {
  const int64_t a = std::llabs(static_cast<int64_t>(v));
  return a > INT32_MAX ? kWideLimit : static_cast<int32_t>(a);
}

// min(a, b) + a random number 0..|a - b|. The span is computed in 64 bits: in 32 bits a span of
// 2^31 or more wraps to a smaller one, which still gives a result between the two values but
// reaches only the part of the range next to the smaller (a draw between -2^31 and 2^31 - 1 would
// give only -2^31 or -2^31 + 1). Below 2^31 both give the same number for the same draw.
inline int32_t RandomBetween(int32_t a, int32_t b) {
  const int64_t low = a < b ? a : b;
  const int64_t span = (a < b ? static_cast<int64_t>(b) - a : static_cast<int64_t>(a) - b) + 1;
  return static_cast<int32_t>(low + static_cast<int64_t>(NextRandom(0, 0) % static_cast<uint64_t>(span)));
}

// A real number truncated toward zero into 64 bits; NaN gives 0, values beyond the range are
// held at its ends.
inline int64_t TruncateWide(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.0e18) return INT64_C(9000000000000000000);
  if (d <= -9.0e18) return -INT64_C(9000000000000000000);
  return static_cast<int64_t>(d);
}
inline int32_t TruncateReal(double d) { return ClampWide(TruncateWide(d)); }
inline int64_t SaturatingMultiply(int64_t a, int64_t b) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
  return product;
}

// The angle of (x, y) in tenths of a degree, 0..3599, as the normal command computes it.
inline int32_t AngleOf(int32_t x, int32_t y) {
  const double t = std::atan2(static_cast<double>(y), static_cast<double>(x));
  const int64_t tenths = static_cast<int64_t>((t / -kAnglePi) * 1800.0);
  return static_cast<int32_t>(((3600 - tenths) % 3600 + 3600) % 3600);
}
// The pre-compiled form's angle: negative angles round to the next lower tenth.
inline int32_t FastAngleOf(int32_t x, int32_t y) {
  const double t = std::atan2(static_cast<double>(y), static_cast<double>(x));
  const int64_t tenths = static_cast<int64_t>((t / kAnglePi) * 1800.0 + 3600.0);
  return static_cast<int32_t>(tenths % 3600);
}
inline int32_t SineThousandthsReal(double tenths) {
  return TruncateReal(std::sin(tenths * kAnglePi / 1800.0) * 1000.0);
}
inline int32_t CosineThousandthsReal(double tenths) {
  return TruncateReal(std::cos(tenths * kAnglePi / 1800.0) * 1000.0);
}
inline int32_t SineThousandths(int32_t tenths) { return SineThousandthsReal(tenths); }
inline int32_t CosineThousandths(int32_t tenths) { return CosineThousandthsReal(tenths); }

// 32-bit arithmetic that wraps around, for the pre-compiled forms.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSubtract(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMultiply(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// b != 0; the most negative value by -1 wraps to itself.
inline int32_t WrapDivide(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(a) / b));
}
inline int32_t WrapRemainder(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<int64_t>(a) % b); }

// The leading decimal number of a text: blanks, an optional sign, digits; 0 when there are
// none. Numbers beyond 32 bits are held at the ends of the range.
int32_t ReadLeadingNumber(const std::string& text);
