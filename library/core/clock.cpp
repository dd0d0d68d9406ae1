// The library's clocks and waits (see clock.h). Time comes from two platform clocks: the
// millisecond timer and the performance counter; a precision test at window start picks the one
// that updates more often, and every performance count is in the chosen clock's unit.
#include "library/core/clock.h"

#include <cstdint>

#include "library/core/format_output.h"
#include "library/core/log.h"
#include "library/core/library_state.h"
#include "library/core/message_pump.h"
#include "library/core/threads.h"
#include "library/core/winapi_table.h"
#include "library/core/winapi_wrappers.h"

namespace ZeRad {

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

// The raw clocks through the run-time table; 0 when the function is not there.
uint32_t TimerNow() {
  WinApi_EnsureLoaded();
  return WinApiTable.timeGetTime != nullptr ? WinApiTable.timeGetTime() : 0;
}

uint64_t CounterNow() {
  WinApi_EnsureLoaded();
  LARGE_INTEGER value{};
  if (WinApiTable.QueryPerformanceCounter == nullptr || !WinApiTable.QueryPerformanceCounter(&value)) return 0;
  return static_cast<uint64_t>(value.QuadPart);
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
  WinApi_EnsureLoaded();
  LARGE_INTEGER frequency{};
  g_clock.frequency = 0;
  if (WinApiTable.QueryPerformanceFrequency != nullptr && WinApiTable.QueryPerformanceFrequency(&frequency)) {
    g_clock.frequency = static_cast<uint64_t>(frequency.QuadPart);
  }
  g_clock.counterUsed = g_clock.frequency != 0 ? 1 : 0;
  g_clock.initialized = true;
  return 0;
}

int Clock_TestPrecision() {
  Clock_InitializeCounter();
  // The finest timer period first: the test below measures the clocks as the game will have them,
  // and the window end gives the period back whichever clock won.
  TIMECAPS caps{};
  if (WinApiTable.timeGetDevCaps != nullptr) {
    WinApiTable.timeGetDevCaps(&caps, sizeof caps);
    WinApiTable.timeBeginPeriod(caps.wPeriodMin);
  }
  if (!g_clock.counterUsed) return 0;
  AppendLogUtf16(u"タイマーの精度を検査します\n");
  int timerUpdates = 0;
  int counterUpdates = 0;
  uint32_t lastTime = TimerNow();
  uint64_t lastCount = CounterNow();
  const uint32_t start = lastTime;
  while (timerUpdates < 60 && counterUpdates < 60 && TimerNow() - start < 1000) {
    const uint64_t count = CounterNow();
    if (count != lastCount) {
      lastCount = count;
      ++counterUpdates;
    }
    const uint32_t time = TimerNow();
    if (time != lastTime) {
      lastTime = time;
      ++timerUpdates;
    }
  }
  ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", timerUpdates,
                       counterUpdates);
  Log_AppendNarrow(" ");
  if (timerUpdates > counterUpdates) {
    ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", static_cast<int>(caps.wPeriodMin));
    g_clock.counterUsed = 0;
  } else {
    ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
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

int GetTimeMilliseconds() {
  WinApi_EnsureLoaded();
  if (WinApiTable.timeGetTime == nullptr) return -1;
  return static_cast<int>(WinApiTable.timeGetTime() & 0x7FFFFFFFu);
}

uint64_t GetTimeMicroseconds() {
  EnsureInitialized();
  if (g_clock.counterUsed) return MulDiv(CounterNow(), 1000000, g_clock.frequency);
  if (WinApiTable.timeGetTime != nullptr) return static_cast<uint64_t>(TimerNow()) * 1000;
  return ~0ull;
}

uint64_t GetPerformanceCounter() {
  EnsureInitialized();
  if (g_clock.counterUsed) return CounterNow();
  return TimerNow();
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
      SysThread_Sleep(1);
    }
  }
  const uint64_t end = start + MillisecondsToPerformanceCount(static_cast<uint64_t>(ms));
  while (GetPerformanceCounter() < end) {
  }
  return 0;
}

int GetLocalDateTimeFields(DATETIME_FIELDS* out) {
  WinApi_EnsureLoaded();
  SYSTEMTIME time{};
  WinApiTable.GetLocalTime(&time);
  out->year = time.wYear;
  out->month = time.wMonth;
  out->day = time.wDay;
  out->hour = time.wHour;
  out->minute = time.wMinute;
  out->second = time.wSecond;
  return 0;
}

// Truncates toward zero. A value the int range cannot hold, and a NaN, give the lowest int,
// as the processor's truncating conversion does; the language leaves that case undefined.
int TruncateDoubleToInt(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int>(value);
}

namespace {

struct OsName {
  const char16_t* text;
  int code;
};

// The name and code of an NT version by its major and minor numbers.
OsName NtVersionName(DWORD major, DWORD minor, DWORD build) {
  if (major == 3) return {u"NT 3.51", 260};
  if (major == 4) return {u"4.0", 261};
  if (major == 5) return minor == 0 ? OsName{u"2000", 262} : OsName{u"XP", 263};
  if (major == 6) {
    switch (minor) {
      case 0: return {u"Vista", 264};
      case 1: return {u"7", 265};
      case 2: return {u"8", 266};
      case 3: return {u"8.1", 267};
      default: return {u"10", 268};
    }
  }
  if (major == 10 && minor == 0) return build >= 22000 ? OsName{u"11", 269} : OsName{u"10", 268};
  return {u"", 0};
}

// Whether the system's version compares to major.minor by the condition.
bool VersionIs(DWORD major, DWORD minor, BYTE condition) {
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof wanted;
  wanted.dwMajorVersion = major;
  wanted.dwMinorVersion = minor;
  const ULONGLONG mask =
      WinApiTable.VerSetConditionMask(WinApiTable.VerSetConditionMask(0, VER_MAJORVERSION, condition),
                                      VER_MINORVERSION, condition);
  return WinApi_VerifyVersionInfo(&wanted, VER_MAJORVERSION | VER_MINORVERSION, mask) != FALSE;
}

// Without the exact version record, the version checks tell the systems from 8 on apart.
OsName VerifiedVersionName() {
  if (VersionIs(10, 0, VER_GREATER_EQUAL)) return {u"10 After", 268};
  if (VersionIs(10, 0, VER_EQUAL) || VersionIs(6, 4, VER_EQUAL)) return {u"10", 268};
  if (VersionIs(6, 3, VER_EQUAL)) return {u"8.1", 267};
  return {u"8", 266};
}

}  // namespace

int LogSystemInformation() {
  AppendLogUtf16(u"システムの情報を出力します\n");
  IndentLog();
  ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"VUderud Ver%s\n", u"3.24a");
  WinApi_EnsureLoaded();
  SYSTEM_INFO info{};
  WinApiTable.GetSystemInfo(&info);
  g_clock.processors = static_cast<int>(info.dwNumberOfProcessors);
  ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"論理プロセッサの数 : %d", g_clock.processors);
  AppendLogUtf16(u"ＯＳ  ");

  char16_t osText[256] = u"Windows";
  OSVERSIONINFOW version{};
  // The exact record lives as long as the service text taken from it is logged.
  RTL_OSVERSIONINFOEXW exact{};
  exact.dwOSVersionInfoSize = sizeof exact;
  version.dwOSVersionInfoSize = sizeof version;
  WinApiTable.GetVersionExW(&version);
  DWORD build = version.dwBuildNumber;
  const char16_t* service = version.szCSDVersion;
  OsName name{u"", 0};
  if (version.dwPlatformId == VER_PLATFORM_WIN32s) {
    name = {u"3.1", 0};
  } else if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (version.dwMinorVersion == 0) name = {version.szCSDVersion[0] == 0x43 ? u"95OSR2" : u"95", 1};
    if (version.dwMinorVersion == 10) name = {version.szCSDVersion[0] == 0x41 ? u"98SE" : u"98", 2};
    if (version.dwMinorVersion == 90) name = {u"Me", 3};
  } else {
    // From Windows 8 on the plain version record stops at 6.2: the exact one, or the version
    // checks, tell the real system.
    const bool reportsTooLow = version.dwMajorVersion > 5 && version.dwMinorVersion > 1;
    if (reportsTooLow && WinApiTable.RtlGetVersion != nullptr &&
        WinApiTable.RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&exact)) == 0) {
      build = exact.dwBuildNumber;
      service = exact.szCSDVersion;
      name = NtVersionName(exact.dwMajorVersion, exact.dwMinorVersion, build);
    } else if (reportsTooLow && WinApiTable.RtlGetVersion == nullptr && WinApiTable.VerifyVersionInfoW != nullptr &&
               WinApiTable.VerSetConditionMask != nullptr) {
      name = VerifiedVersionName();
    } else {
      name = NtVersionName(version.dwMajorVersion, version.dwMinorVersion, build);
    }
  }
  g_clock.osVersion = name.code;
  int length = 7;
  for (int i = 0; name.text[i] != 0 && length < 255; ++i) osText[length++] = name.text[i];
  osText[length] = 0;
  if (build != 0) {
    ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"%s ( Build %d %s )", osText, static_cast<int>(build), service);
  } else {
    ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"%s", osText);
  }
  TIMECAPS caps{};
  if (WinApiTable.timeGetDevCaps != nullptr) {
    WinApiTable.timeGetDevCaps(&caps, sizeof caps);
    WinApiTable.timeBeginPeriod(caps.wPeriodMin);
  }
  UnindentLog();
  return 0;
}

}  // namespace ZeRad
