// Base functions of the library: character-code entry points, 128-bit arithmetic, byte
// functions, number conversions and mathematics, and the sine table.
#include "library/core/base_functions.h"

#include <cmath>
#include <cstring>

namespace ZeRad {

float SineTable[SINE_TABLE_SIZE];

// ---- character codes ----

int SetStringCharCode(CharCodeId code) {
  SetNarrowCharCode(code);
  return 0;
}

void SetWideCharCode(CharCodeId code) { WideCharCode = code; }

void SetCharSetIndex(int index) { CharSetIndex = index; }

int GetCharSetIndex() { return CharSetIndex; }

int GetCharBytesInCode(CharCodeId code, const void* text) { return CharCode_GetCharBytes(text, code); }

// ---- 128-bit arithmetic ----

void Mul64To128(std::uint64_t a, std::uint64_t b, std::uint32_t out[4]) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint32_t>(product >> (32 * i));
}

// The shift-and-subtract division ends for every dividend below 2^127 (the doubled divisor
// cannot wrap before it passes the remainder); above that, and for a zero divisor, it would
// not end, so those give 0.
void Div128By64(const std::uint32_t dividend[4], std::uint64_t divisor, std::uint64_t* quotient) {
  unsigned __int128 value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 32) | dividend[i];
  if (divisor == 0 || (value >> 127) != 0) {
    *quotient = 0;
    return;
  }
  *quotient = static_cast<std::uint64_t>(value / divisor);
}

// ---- bytes ----

int CompareBytes(const void* a, const void* b, std::size_t n) {
  const auto* x = static_cast<const std::uint8_t*>(a);
  const auto* y = static_cast<const std::uint8_t*>(b);
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] > y[i] ? -1 : 1;
  }
  return 0;
}

void CopyBytes(void* dst, const void* src, std::size_t n) {
  if (n) std::memcpy(dst, src, n);
}

void MoveBytes(void* dst, const void* src, std::size_t n) {
  if (n) std::memmove(dst, src, n);
}

void FillBytes(void* dst, std::uint8_t value, std::size_t n) {
  if (n) std::memset(dst, value, n);
}

void FillDwords(void* dst, std::uint32_t value, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(dst);
  for (std::size_t i = 0; i < count; ++i) std::memcpy(out + 4 * i, &value, 4);
}

// ---- numbers and mathematics ----

namespace {

template <class Integer>
Integer Truncate(double value) {
  constexpr double limit = static_cast<double>(sizeof(Integer) == 8 ? 9223372036854775808.0 : 2147483648.0);
  if (!(value > -limit - 1.0 && value < limit)) return static_cast<Integer>(Integer{1} << (sizeof(Integer) * 8 - 1));
  return static_cast<Integer>(value);
}

}  // namespace

std::int64_t DoubleToInt64(double value) {
  // Below -2^63 the test above needs its own bound: -2^63 - 1 is not a double.
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return Truncate<std::int64_t>(value);
}

void FloatsToInts4(const float src[4], int dst[4]) {
  for (int i = 0; i < 4; ++i) dst[i] = Truncate<std::int32_t>(src[i]);
}

void DoublesToInts4(const double src[4], int dst[4]) {
  for (int i = 0; i < 4; ++i) dst[i] = Truncate<std::int32_t>(src[i]);
}

float SqrtFloat(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }

double SqrtDouble(double x) { return std::sqrt(x); }

float PowFloat(float x, float y) { return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))); }

float ExpFloat(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }

double Log10(double x) { return std::log10(x); }

float ArcCosFloat(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }

double ArcTan2(double y, double x) { return std::atan2(y, x); }

void SinCos(float angle, float* sinOut, float* cosOut) {
  const double a = angle;
  *sinOut = static_cast<float>(std::sin(a));
  *cosOut = static_cast<float>(std::cos(a));
}

void SinCosDouble(double angle, double* sinOut, double* cosOut) {
  *sinOut = std::sin(angle);
  *cosOut = std::cos(angle);
}

int GetFloatClass(double value) {
  const bool negative = std::signbit(value);
  switch (std::fpclassify(value)) {
    case FP_NAN: {
      std::uint64_t bits;
      std::memcpy(&bits, &value, sizeof(bits));
      const bool quiet = (bits >> 51) & 1;
      return quiet ? FLOATCLASS_QUIET_NAN : FLOATCLASS_SIGNALING_NAN;
    }
    case FP_INFINITE: return negative ? FLOATCLASS_NEGATIVE_INFINITY : FLOATCLASS_POSITIVE_INFINITY;
    case FP_ZERO: return negative ? FLOATCLASS_NEGATIVE_ZERO : FLOATCLASS_POSITIVE_ZERO;
    case FP_SUBNORMAL: return negative ? FLOATCLASS_NEGATIVE_DENORMAL : FLOATCLASS_POSITIVE_DENORMAL;
    default: return negative ? FLOATCLASS_NEGATIVE_NORMAL : FLOATCLASS_POSITIVE_NORMAL;
  }
}

// ---- the sine table ----

int InitSineTable() {
  constexpr float pi = 3.14159265358979323846f;
  constexpr float step = 1.0f / 65536.0f;
  for (int i = 0; i < SINE_TABLE_SIZE; ++i) {
    // Every product stays in single precision; only the sine itself is taken in double.
    const float angle = ((static_cast<float>(i) * pi) * 2.0f) * step;
    SineTable[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
  }
  return 0;
}

}  // namespace ZeRad
