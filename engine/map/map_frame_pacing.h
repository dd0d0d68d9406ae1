// MapFramePacer: the pacing of the map scene's frame loop. Each turn it waits so that frames
// keep their time, decides whether this turn's frame is drawn, and pays the extra wait that
// scripts ask for. Above the frame-rate threshold of 54 every frame lasts one 60 Hz tick and
// is drawn; below it three drawn frames together last the three-frame budget and a late frame
// is skipped, but never two in a row. The clock is passed in so that tests drive it.
#pragma once

#include <array>
#include <cstdint>

class FrameClock {
 public:
  virtual ~FrameClock() = default;
  virtual int32_t Milliseconds() = 0;   // the library's clock, masked to 31 bits
  virtual int64_t Microseconds() = 0;
  virtual void Wait(int32_t milliseconds) = 0;
  // True when the program should end.
  virtual bool Pump() = 0;
};

// Milliseconds from `from` to `to` on the 31-bit clock, correct across its wrap.
int32_t ElapsedMilliseconds(int32_t from, int32_t to);

class MapFramePacer {
 public:
  static constexpr int32_t kHighRateThreshold = 54;
  static constexpr int64_t kTickMicroseconds = 16651;

  // The loop's entry: frame times from FrameStep, credit 0, the clock's time as the start.
  void StartLoop(FrameClock& clock, int32_t frameStep);
  // One turn's pacing: adds the draw-frame ratio to the credit, waits, sets drawFlag and the
  // frame start times. `extraWait` is the scripts' extra wait, paid and cleared here.
  void PaceFrame(FrameClock& clock, int32_t measuredFrameRate, double drawFrameRatio, int32_t& extraWait);
  // Frame time for the next turn: replay fast-forward lowers it.
  void ChooseFrameTime(bool replayFastForward, bool replayFastest);

  bool drawFlag = false;
  float drawCredit = 0.0f;
  int32_t frameStartTime = 0;
  int32_t frameTime = 16;
  int32_t normalFrameTime = 16;
  int32_t threeFrameBudget = 49;
  std::array<int32_t, 3> frameDurations{16, 16, 16};
  int64_t frameStartFine = 0;
  bool drewLastFrame = false;
  int32_t lateBalance = 0;
  int32_t lateCount = 0;

 private:
  void HighRate(FrameClock& clock, int32_t& extraWait);
  void LowRate(FrameClock& clock, int32_t& extraWait);
  void PushDuration(int32_t elapsed);
};
