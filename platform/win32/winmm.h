// The winmm subset of the Win32 stand-in: the millisecond clock and timer resolution. The clock
// stands on CLOCK_MONOTONIC; the resolution calls are accepted and change nothing, since the
// host's clock already ticks finer than a millisecond.
#pragma once

#include "platform/win32/windows_types.h"

using MMRESULT = UINT;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
using LPTIMECAPS = TIMECAPS*;

DWORD timeGetTime();
MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
