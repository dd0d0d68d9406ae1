// The library's base functions: the entry points that choose and read the character codes,
// unsigned 128-bit multiplication and division for the clocks, byte copy, move, fill and
// compare, number conversions and mathematics with fixed precision, and the sine table used for
// fast rotation.
#pragma once

#include <cstdint>

#include "library/core/char_code.h"

namespace ZeRad {

// ---- character codes ----
// SetNarrowCharCode(code); the engine calls it with 65001 before anything else. Returns 0.
int SetStringCharCode(CharCodeId code);
void SetWideCharCode(CharCodeId code);
void SetCharSetIndex(int index);
int GetCharSetIndex();
// CharCode_GetCharBytes(text, code): bytes of the character at text, -1 for an invalid lead
// byte or an unsupported code.
int GetCharBytesInCode(CharCodeId code, const void* text);

// ---- 128-bit arithmetic; 128-bit values are four 32-bit words, least significant first ----
void Mul64To128(std::uint64_t a, std::uint64_t b, std::uint32_t out[4]);
// quotient = floor(dividend / divisor) modulo 2^64. A zero divisor, and a dividend of 2^127 or
// more, give 0.
void Div128By64(const std::uint32_t dividend[4], std::uint64_t divisor, std::uint64_t* quotient);

// ---- bytes ----
// 0 when equal or n is 0; at the first differing byte -1 when a's byte is the greater, +1 when
// it is the smaller (callers only test for 0).
int CompareBytes(const void* a, const void* b, std::size_t n);
void CopyBytes(void* dst, const void* src, std::size_t n);
// Copies so that overlapping blocks come out right.
void MoveBytes(void* dst, const void* src, std::size_t n);
void FillBytes(void* dst, std::uint8_t value, std::size_t n);
void FillDwords(void* dst, std::uint32_t value, std::size_t count);

// ---- numbers and mathematics ----
// Truncation toward zero; a value out of range (or NaN) gives the most negative integer.
std::int64_t DoubleToInt64(double value);
void FloatsToInts4(const float src[4], int dst[4]);
void DoublesToInts4(const double src[4], int dst[4]);
float SqrtFloat(float x);
double SqrtDouble(double x);
float PowFloat(float x, float y);
float ExpFloat(float x);
double Log10(double x);
float ArcCosFloat(float x);
double ArcTan2(double y, double x);
void SinCos(float angle, float* sinOut, float* cosOut);
void SinCosDouble(double angle, double* sinOut, double* cosOut);

inline constexpr int FLOATCLASS_SIGNALING_NAN = 1;
inline constexpr int FLOATCLASS_QUIET_NAN = 2;
inline constexpr int FLOATCLASS_NEGATIVE_INFINITY = 4;
inline constexpr int FLOATCLASS_NEGATIVE_NORMAL = 8;
inline constexpr int FLOATCLASS_NEGATIVE_DENORMAL = 16;
inline constexpr int FLOATCLASS_NEGATIVE_ZERO = 32;
inline constexpr int FLOATCLASS_POSITIVE_ZERO = 64;
inline constexpr int FLOATCLASS_POSITIVE_DENORMAL = 128;
inline constexpr int FLOATCLASS_POSITIVE_NORMAL = 256;
inline constexpr int FLOATCLASS_POSITIVE_INFINITY = 512;
int GetFloatClass(double value);

// ---- the sine table ----
// Entry i is the sine of i x 2 pi / 65536, the angle computed in single precision; zero until
// InitSineTable runs at library start-up.
inline constexpr int SINE_TABLE_SIZE = 65536;
extern float SineTable[SINE_TABLE_SIZE];
int InitSineTable();

}  // namespace ZeRad
