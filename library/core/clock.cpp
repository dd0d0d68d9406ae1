// The library's clocks and waits (see clock.h). Time comes from two platform clocks: the
// millisecond timer and the performance counter; a precision test at window start picks the one
// that updates more often, and every performance count is in the chosen clock's unit.
#include "library/core/clock.h"

#include <unistd.h>

#include <ctime>

#include "library/core/log.h"
#include "library/core/stubs_kernel32.h"
#include "library/core/stubs_startup.h"

namespace ZeRad {

using namespace pending;

namespace {

struct ClockState {
  bool initialized = false;
  uint64_t frequency = 0;
  int counterUsed = 0;
  int processors = 1;
  int osVersion = 0;
};

ClockState g_clock;

void EnsureInitialized() {
  if (!g_clock.initialized) Clock_InitializeCounter();
}

uint64_t CountFrequency() {
  EnsureInitialized();
  return g_clock.counterUsed ? g_clock.frequency : 1000;
}

// a * b / c on 128 bits, the low 64 bits of the quotient.
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
  if (c == 0) return 0;
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  if ((product >> 64) == 0) return static_cast<uint64_t>(product) / c;
  return static_cast<uint64_t>(product / c);
}

}  // namespace

int Clock_InitializeCounter() {
  g_clock.frequency = QueryPerformanceFrequencyStub();
  g_clock.counterUsed = g_clock.frequency != 0 ? 1 : 0;
  g_clock.initialized = true;
  return 0;
}

int Clock_TestPrecision() {
  Clock_InitializeCounter();
  if (!g_clock.counterUsed) return 0;
  AppendLogUtf16(u"タイマーの精度を検査します\n");
  int timerUpdates = 0;
  int counterUpdates = 0;
  uint32_t lastTime = timeGetTimeStub();
  uint64_t lastCount = QueryPerformanceCounterStub();
  const uint32_t start = lastTime;
  while (timerUpdates < 60 && counterUpdates < 60 && timeGetTimeStub() - start < 1000) {
    const uint64_t count = QueryPerformanceCounterStub();
    if (count != lastCount) {
      lastCount = count;
      ++counterUpdates;
    }
    const uint32_t time = timeGetTimeStub();
    if (time != lastTime) {
      lastTime = time;
      ++timerUpdates;
    }
  }
  AppendLogFormatUtf16(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", timerUpdates,
                       counterUpdates);
  Log_AppendNarrow(" ");
  if (timerUpdates > counterUpdates) {
    AppendLogFormatUtf16(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", 1);
    g_clock.counterUsed = 0;
  } else {
    AppendLogFormatUtf16(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                         static_cast<double>(g_clock.frequency) / 1000.0);
  }
  Log_AppendNarrow(" \n");
  return 0;
}

uint64_t Clock_GetPerformanceFrequency() {
  EnsureInitialized();
  return g_clock.frequency;
}

int Clock_IsPerformanceCounterUsed() {
  EnsureInitialized();
  return g_clock.counterUsed;
}

int GetLogicalProcessorCount() { return g_clock.processors; }
int GetOsVersionCode() { return g_clock.osVersion; }

int GetTimeMilliseconds() { return static_cast<int>(timeGetTimeStub() & 0x7FFFFFFFu); }

uint64_t GetTimeMicroseconds() {
  EnsureInitialized();
  if (g_clock.counterUsed) return MulDiv(QueryPerformanceCounterStub(), 1000000, g_clock.frequency);
  return static_cast<uint64_t>(timeGetTimeStub()) * 1000;
}

uint64_t GetPerformanceCounter() {
  EnsureInitialized();
  if (g_clock.counterUsed) return QueryPerformanceCounterStub();
  return timeGetTimeStub();
}

uint64_t MillisecondsToPerformanceCount(uint64_t ms) { return MulDiv(ms, CountFrequency(), 1000); }

uint64_t PerformanceCountToMicroseconds(uint64_t count) {
  return MulDiv(count, 1000000, CountFrequency());
}

uint64_t PerformanceCountToNanoseconds(uint64_t count) {
  return MulDiv(count, 1000000000, CountFrequency());
}

int WaitMilliseconds(int ms) {
  // A negative wait returns at once.
  if (ms <= 0) return 0;
  const uint64_t start = GetPerformanceCounter();
  if (ms > 4) {
    const uint64_t sleepEnd = start + MillisecondsToPerformanceCount(static_cast<uint64_t>(ms - 4));
    while (GetPerformanceCounter() < sleepEnd) {
      if (Window_ProcessMessages() != 0) return 0;
      SleepStub(1);
    }
  }
  const uint64_t end = start + MillisecondsToPerformanceCount(static_cast<uint64_t>(ms));
  while (GetPerformanceCounter() < end) {
  }
  return 0;
}

int GetLocalDateTimeFields(DATETIME_FIELDS* out) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  out->year = local.tm_year + 1900;
  out->month = local.tm_mon + 1;
  out->day = local.tm_mday;
  out->hour = local.tm_hour;
  out->minute = local.tm_min;
  out->second = local.tm_sec;
  return 0;
}

int TruncateDoubleToInt(double value) { return static_cast<int>(value); }

int LogSystemInformation() {
  AppendLogUtf16(u"システムの情報を出力します\n");
  IndentLog();
  AppendLogFormatUtf16(u"VUderud Ver%s\n", u"3.24a");
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  g_clock.processors = processors > 0 ? static_cast<int>(processors) : 1;
  AppendLogFormatUtf16(u"論理プロセッサの数 : %d", g_clock.processors);
  AppendLogUtf16(u"ＯＳ  ");
  g_clock.osVersion = 268;
  AppendLogFormatUtf16(u"%s", u"Windows10");
  UnindentLog();
  return 0;
}

}  // namespace ZeRad
