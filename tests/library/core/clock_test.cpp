// Tests of the clocks: conversions between performance counts and time (exact on 128 bits),
// the millisecond clock's range, the precision test's choice, the system information report,
// local date and time, and the frame wait's lower bound (its precision is a benchmark).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/core/char_code.h"
#include "library/core/clock.h"
#include "library/core/log.h"
#include "library/core/winapi_table.h"
#include "tests/fixtures/temp_pattern.h"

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

// A system from Windows 8 on, as its plain version record shows it: 6.2, build 9200.
BOOL ReportsWindows8(LPOSVERSIONINFOW info) {
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 2;
  info->dwBuildNumber = 9200;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->szCSDVersion[0] = 0;
  return TRUE;
}

NTSTATUS ReportsWindows11(PRTL_OSVERSIONINFOW info) {
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 22631;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->szCSDVersion[0] = 0;
  return 0;
}

std::string ReadLogFile() {
  std::ifstream in("Log.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The report the start-up writes to the log: the version with a blank line after it, and the system
// told by the exact version record or, without it, by the version checks (the stand-in is 10.0).
TEST(ClockTest, SystemReportNamesTheSystemBehindTheVersionRecord) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string folder = plavo_test::TempPath("plavo_clock_XXXXXX");
        if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::exit(2);
        SetNarrowCharCode(CHARCODE_UTF8);
        Log_SetOutputEnabled(1);
        WinApi_EnsureLoaded();
        WinApiTable.GetVersionExW = ReportsWindows8;
        WinApiTable.RtlGetVersion = ReportsWindows11;
        LogSystemInformation();
        const int exactCode = GetOsVersionCode();
        WinApiTable.RtlGetVersion = nullptr;
        LogSystemInformation();
        const int checkedCode = GetOsVersionCode();
        const std::string log = ReadLogFile();
        int failures = 0;
        for (const char* part : {"VUderud Ver3.24a\r\n\r\n", "Windows11 ( Build 22631  )", "Windows10 After ( Build 9200  )"}) {
          if (log.find(part) == std::string::npos) {
            std::fprintf(stderr, "missing [%s] in [%s]\n", part, log.c_str());
            ++failures;
          }
        }
        std::exit(failures == 0 && exactCode == 269 && checkedCode == 268 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

std::vector<char>* g_timerCalls = nullptr;

MMRESULT RecordBeginPeriod(UINT) {
  g_timerCalls->push_back('P');
  return 0;
}

BOOL RecordCounter(LARGE_INTEGER* value) {
  g_timerCalls->push_back('C');
  value->QuadPart = static_cast<LONGLONG>(g_timerCalls->size());
  return TRUE;
}

BOOL NoCounterFrequency(LARGE_INTEGER* value) {
  value->QuadPart = 0;
  return FALSE;
}

// The finest timer period is asked for before the clocks are compared, and also when there is
// no counter to compare, since the window end gives it back in every case.
TEST(ClockTest, PrecisionTestRaisesTheTimerPeriodFirst) {
  WinApi_EnsureLoaded();
  const auto savedBegin = WinApiTable.timeBeginPeriod;
  const auto savedCounter = WinApiTable.QueryPerformanceCounter;
  const auto savedFrequency = WinApiTable.QueryPerformanceFrequency;
  std::vector<char> calls;
  g_timerCalls = &calls;
  WinApiTable.timeBeginPeriod = RecordBeginPeriod;
  WinApiTable.QueryPerformanceCounter = RecordCounter;
  Log_SetOutputEnabled(0);
  Clock_TestPrecision();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), 'P');
  EXPECT_EQ(std::count(calls.begin(), calls.end(), 'P'), 1);
  calls.clear();
  WinApiTable.QueryPerformanceFrequency = NoCounterFrequency;
  Clock_TestPrecision();
  EXPECT_EQ(Clock_IsPerformanceCounterUsed(), 0);
  EXPECT_EQ(calls, std::vector<char>{'P'});
  WinApiTable.timeBeginPeriod = savedBegin;
  WinApiTable.QueryPerformanceCounter = savedCounter;
  WinApiTable.QueryPerformanceFrequency = savedFrequency;
  g_timerCalls = nullptr;
  Clock_TestPrecision();
  EXPECT_EQ(Clock_IsPerformanceCounterUsed(), 1);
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

// A texture gradient of a thin triangle can leave the int range: such a value, and a NaN, give
// the lowest int, as the processor's own truncating conversion does, never undefined results.
TEST(ClockTest, TruncationOutsideTheIntRangeGivesTheLowestInt) {
  struct Case {
    double value;
    int expected;
  };
  const Case cases[] = {
      {2147483647.9, 2147483647},  {-2147483648.9, INT32_MIN},  {2147483648.0, INT32_MIN},
      {-2147483649.0, INT32_MIN},  {3.0e12, INT32_MIN},         {-3.0e12, INT32_MIN},
      {HUGE_VAL, INT32_MIN},       {-HUGE_VAL, INT32_MIN},      {std::nan(""), INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(TruncateDoubleToInt(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace ZeRad
