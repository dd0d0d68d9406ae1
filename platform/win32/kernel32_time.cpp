// Sleeping and clocks of the kernel32 stand-in: all counters stand on CLOCK_MONOTONIC, local
// and system time on the host's wall clock.
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "platform/win32/kernel32.h"

namespace {

// Supplies sleeping, tick counters, wall clock time, file time conversion and MulDiv. The tick
// counts and the performance counter are all scaled from this one monotonic reading, so they
// advance together and setting the wall clock does not move them. Current times and converted file
// times both pass through a tm record and FillSystemTime. File times count 100 ns ticks from 1601,
// so they are moved to the 1970 epoch before the C library sees them.
std::uint64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// Must divide 1000000000 evenly, since QueryPerformanceCounter divides nanoseconds by their
// quotient, here 100.
constexpr std::int64_t kCounterFrequency = 10000000;  // 100 ns per tick

void FillSystemTime(const tm& fields, long nanoseconds, LPSYSTEMTIME time) {
  // tm counts years from 1900 and months from 0, whereas SYSTEMTIME holds the full year and months
  // from 1. Weekdays start with Sunday as 0 in both.
  time->wYear = static_cast<WORD>(fields.tm_year + 1900);
  time->wMonth = static_cast<WORD>(fields.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(fields.tm_wday);
  time->wDay = static_cast<WORD>(fields.tm_mday);
  time->wHour = static_cast<WORD>(fields.tm_hour);
  time->wMinute = static_cast<WORD>(fields.tm_min);
  time->wSecond = static_cast<WORD>(fields.tm_sec);
  time->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

// The wall clock now, in local time or in UTC.
void FillNow(LPSYSTEMTIME time, bool local) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm fields{};
  if (local) {
    localtime_r(&now.tv_sec, &fields);
  } else {
    gmtime_r(&now.tv_sec, &fields);
  }
  FillSystemTime(fields, now.tv_nsec, time);
}

}  // namespace

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  // When a signal interrupts the sleep, nanosleep stores the time left in remaining, so the loop
  // sleeps only the rest.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

// Keeps the low 32 bits, so the value wraps to 0 after about 49.7 days; unsigned differences still
// come out right across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

ULONGLONG GetTickCount64() { return MonotonicNanoseconds() / 1000000u; }

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
  if (counter == nullptr) return FALSE;
  counter->QuadPart = static_cast<LONGLONG>(MonotonicNanoseconds() / (1000000000u / kCounterFrequency));
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return FALSE;
  frequency->QuadPart = kCounterFrequency;
  return TRUE;
}

void GetLocalTime(LPSYSTEMTIME time) { FillNow(time, true); }

void GetSystemTime(LPSYSTEMTIME time) { FillNow(time, false); }

// number x numerator / denominator with a 64-bit product, rounded half away from zero; -1 when
// the denominator is 0 or the result does not fit in 32 bits.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  const std::uint64_t magnitude = static_cast<std::uint64_t>(product < 0 ? -product : product);
  // Widened before the sign change, because the negative of the smallest int does not fit in an
  // int.
  const std::uint64_t divisor = static_cast<std::uint64_t>(denominator < 0 ? -static_cast<std::int64_t>(denominator)
                                                                            : denominator);
  // Adding half the divisor rounds the magnitude, and the sign is put back afterwards: 7 x 1 / 2
  // gives (7 + 1) / 2 = 4, and -7 gives -4.
  const std::uint64_t rounded = (magnitude + divisor / 2) / divisor;
  // The limit applies to the magnitude, so a result of -2147483648 also returns -1.
  if (rounded > 0x7FFFFFFFu) return -1;
  return negative ? -static_cast<int>(rounded) : static_cast<int>(rounded);
}

namespace {

constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;
// 369 years with 89 leap days are 134774 days of 86400 seconds.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

std::int64_t FileTimeTicks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

}  // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  if (fileTime == nullptr || localFileTime == nullptr) return FALSE;
  const std::int64_t ticks = FileTimeTicks(*fileTime);
  const time_t seconds = static_cast<time_t>(ticks / kFileTimeTicksPerSecond - kSecondsFrom1601To1970);
  tm fields{};
  if (localtime_r(&seconds, &fields) == nullptr) return FALSE;
  // tm_gmtoff is the offset from UTC, in seconds, that applies at that very moment, summer time
  // included. One hour east adds 36000000000 ticks. Adding to the original ticks keeps the
  // fraction of a second.
  const std::int64_t local = ticks + static_cast<std::int64_t>(fields.tm_gmtoff) * kFileTimeTicksPerSecond;
  // An offset west of UTC can push a time close to the start of 1601 below zero.
  if (local < 0) return FALSE;
  localFileTime->dwLowDateTime = static_cast<DWORD>(local);
  localFileTime->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(local) >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (fileTime == nullptr || systemTime == nullptr) return FALSE;
  const std::int64_t ticks = FileTimeTicks(*fileTime);
  if (ticks < 0) return FALSE;
  const time_t seconds = static_cast<time_t>(ticks / kFileTimeTicksPerSecond - kSecondsFrom1601To1970);
  tm fields{};
  // 30827 is the last year a SYSTEMTIME can express.
  if (gmtime_r(&seconds, &fields) == nullptr || fields.tm_year + 1900 > 30827) return FALSE;
  // The remainder is in 100 ns ticks, hence the factor: 1234567 ticks are 123456700 ns, which
  // FillSystemTime cuts to 123 ms.
  FillSystemTime(fields, static_cast<long>(ticks % kFileTimeTicksPerSecond) * 100, systemTime);
  return TRUE;
}
