// The millisecond clock and timer-resolution calls of the winmm stand-in.
#include "platform/win32/winmm.h"

#include "platform/win32/kernel32.h"

namespace {
// Answers the timer calls by range check alone: the limits reported to a caller are the ones that
// begin and end requests are tested against, so period 0 is refused and 1 passes, and nothing is
// counted.
constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;
}  // namespace

DWORD timeGetTime() { return GetTickCount(); }

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  if (caps == nullptr || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = kPeriodMin;
  caps->wPeriodMax = kPeriodMax;
  return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) {
  return period < kPeriodMin || period > kPeriodMax ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
  return period < kPeriodMin || period > kPeriodMax ? TIMERR_NOCANDO : TIMERR_NOERROR;
}
