// Tests of the clocks: conversions between performance counts and time (exact on 128 bits),
// the millisecond clock's range, the precision test's choice, the system information report,
// local date and time, and the frame wait's lower bound (its precision is a benchmark).
#include <gtest/gtest.h>

#include <cstdint>

#include "library/core/clock.h"
#include "library/core/log.h"

namespace ZeRad {
namespace {

TEST(ClockTest, ConversionsFollowTheCounterFrequency) {
  ASSERT_EQ(Clock_IsPerformanceCounterUsed(), 1);
  const uint64_t f = Clock_GetPerformanceFrequency();
  ASSERT_GT(f, 0u);
  EXPECT_EQ(MillisecondsToPerformanceCount(16), 16 * f / 1000);
  EXPECT_EQ(PerformanceCountToMicroseconds(f), 1000000u);
  EXPECT_EQ(PerformanceCountToNanoseconds(f), 1000000000u);
  // Counts whose products pass 64 bits still convert exactly.
  const uint64_t big = 1ull << 50;
  const unsigned __int128 expected = static_cast<unsigned __int128>(big) * 1000000000u / f;
  EXPECT_EQ(PerformanceCountToNanoseconds(big), static_cast<uint64_t>(expected));
  EXPECT_EQ(PerformanceCountToMicroseconds(MillisecondsToPerformanceCount(16)), 16000u);
}

TEST(ClockTest, ClocksRunForward) {
  const int ms = GetTimeMilliseconds();
  EXPECT_GE(ms, 0);
  const uint64_t us = GetTimeMicroseconds();
  const uint64_t count = GetPerformanceCounter();
  EXPECT_EQ(WaitMilliseconds(3), 0);
  EXPECT_GE(GetTimeMicroseconds() - us, 3000u);
  EXPECT_GE(GetPerformanceCounter() - count, MillisecondsToPerformanceCount(3));
  EXPECT_EQ(WaitMilliseconds(-5), 0);
}

TEST(ClockTest, PrecisionTestAndSystemInformation) {
  Log_SetOutputEnabled(0);
  EXPECT_EQ(Clock_TestPrecision(), 0);
  EXPECT_EQ(Clock_IsPerformanceCounterUsed(), 1);  // the counter updates far more often
  EXPECT_EQ(LogSystemInformation(), 0);
  EXPECT_GE(GetLogicalProcessorCount(), 1);
  EXPECT_EQ(GetOsVersionCode(), 268);  // the stand-in reports Windows 10 before build 22000
}

TEST(ClockTest, LocalDateAndTruncation) {
  DATETIME_FIELDS now{};
  EXPECT_EQ(GetLocalDateTimeFields(&now), 0);
  EXPECT_GE(now.year, 2020);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.second, 60);
  EXPECT_EQ(TruncateDoubleToInt(-2.9), -2);
  EXPECT_EQ(TruncateDoubleToInt(2.9), 2);
}

}  // namespace
}  // namespace ZeRad
