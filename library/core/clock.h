// The library's clocks and waits: the millisecond and microsecond clocks every area stamps with,
// the raw performance count and its conversions, the frame wait, local date and time, and the
// system-information report written at start-up.
#pragma once

#include <cstdint>

namespace ZeRad {

struct DATETIME_FIELDS {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

int GetTimeMilliseconds();
uint64_t GetTimeMicroseconds();
uint64_t GetPerformanceCounter();
uint64_t MillisecondsToPerformanceCount(uint64_t ms);
uint64_t PerformanceCountToMicroseconds(uint64_t count);
uint64_t PerformanceCountToNanoseconds(uint64_t count);
int WaitMilliseconds(int ms);
int GetLocalDateTimeFields(DATETIME_FIELDS* out);
int TruncateDoubleToInt(double value);
int LogSystemInformation();

// Reads the counter frequency (start-up) and runs the precision test that chooses between the
// performance counter and the millisecond timer (window start).
int Clock_InitializeCounter();
int Clock_TestPrecision();

// The clock state: counter frequency, whether the counter is in use, the logical processors
// and the OS version code found by the system-information report.
uint64_t Clock_GetPerformanceFrequency();
int Clock_IsPerformanceCounterUsed();
int GetLogicalProcessorCount();
int GetOsVersionCode();

}  // namespace ZeRad
