// The map scene's frame pacing. Elapsed times are taken wrap-safe on the 31-bit millisecond
// clock, and the pacing waits are bounded by the three-frame budget, so neither a clock wrap
// nor a stall makes the loop sleep for seconds or spin; only a script's extra wait is longer.
#include "engine/map/map_frame_pacing.h"

#include <algorithm>
#include <cmath>

int32_t ElapsedMilliseconds(int32_t from, int32_t to) {
  // The difference modulo 2^31, read as signed: a later time across the wrap stays small.
  const uint32_t d = (static_cast<uint32_t>(to) - static_cast<uint32_t>(from)) & 0x7FFFFFFFu;
  return d >= 0x40000000u ? static_cast<int32_t>(d) - 0x7FFFFFFF - 1 : static_cast<int32_t>(d);
}

void MapFramePacer::StartLoop(FrameClock& clock, int32_t frameStep) {
  drawCredit = 0.0f;
  frameStartTime = clock.Milliseconds();
  const double t = std::max(1, frameStep) * 16.6;
  frameTime = normalFrameTime = static_cast<int32_t>(t + 0.5);
  threeFrameBudget = static_cast<int32_t>(3 * t + 0.5);
  frameDurations.fill(frameTime);
  lateBalance = 0;
  lateCount = 0;
}

void MapFramePacer::PushDuration(int32_t elapsed) {
  frameDurations[2] = frameDurations[1];
  frameDurations[1] = frameDurations[0];
  frameDurations[0] = elapsed;
}

void MapFramePacer::HighRate(FrameClock& clock, int32_t& extraWait) {
  const int32_t elapsed = ElapsedMilliseconds(frameStartTime, clock.Milliseconds());
  PushDuration(elapsed);
  lateBalance = 0;
  // The extra wait is added whole to the rest of the tick; a clock that went backwards counts
  // as no time passed rather than lengthening the wait.
  const int64_t wait = int64_t{extraWait} + 16 - std::max(0, elapsed);
  clock.Wait(static_cast<int32_t>(std::clamp<int64_t>(wait, 0, INT32_MAX)));
  // The busy-wait ends at the tick; a clock that went backwards ends it too rather than
  // spinning until it comes back.
  while (!clock.Pump()) {
    const int64_t d = clock.Microseconds() - frameStartFine;
    if (d < 0 || d >= kTickMicroseconds) break;
  }
  extraWait = 0;
  if (drawCredit >= 1.0f) drawFlag = true;
}

void MapFramePacer::LowRate(FrameClock& clock, int32_t& extraWait) {
  const int32_t now = clock.Milliseconds();
  const int32_t elapsed = ElapsedMilliseconds(frameStartTime, now);
  const int32_t behind = elapsed - frameTime;
  lateBalance += std::max(0, behind);
  if (!drewLastFrame) lateBalance = behind;
  PushDuration(elapsed);
  if (lateBalance > 0) {
    ++lateCount;
    drawFlag = false;
    if (lateCount >= 2) {
      drawFlag = drawCredit >= 1.0f;
      lateCount = 0;
      lateBalance = 0;
    }
    if (extraWait < 1) return;
    if (extraWait < lateBalance) {
      lateBalance -= extraWait;
      extraWait = 0;
      return;
    }
    extraWait -= lateBalance;
    lateBalance = 0;
    clock.Wait(extraWait);
    extraWait = 0;
    return;
  }
  if (drewLastFrame) {
    const int32_t w = std::clamp(threeFrameBudget - frameDurations[2] - frameDurations[1] - elapsed, 0,
                                 threeFrameBudget);
    clock.Wait(w);
    frameDurations[0] += w;
    extraWait = std::max(0, extraWait - w);
  }
  lateCount = 0;
  drawFlag = drawCredit >= 1.0f;
  if (extraWait >= 1) {
    clock.Wait(extraWait);
    extraWait = 0;
  }
}

void MapFramePacer::PaceFrame(FrameClock& clock, int32_t measuredFrameRate, double drawFrameRatio,
                              int32_t& extraWait) {
  drawFlag = false;
  drawCredit += static_cast<float>(drawFrameRatio);
  if (measuredFrameRate >= kHighRateThreshold) {
    HighRate(clock, extraWait);
  } else {
    LowRate(clock, extraWait);
  }
  frameStartTime = clock.Milliseconds();
  frameStartFine = clock.Microseconds();
}

void MapFramePacer::ChooseFrameTime(bool replayFastForward, bool replayFastest) {
  frameTime = replayFastForward ? (replayFastest ? 1 : 5) : normalFrameTime;
}
