// Frame pacing traced with a fake clock: the frame times of each FrameStep, the on-time
// three-frame rhythm, late frames (never two skipped in a row), the frame-skip ratio, the
// extra wait, the high-rate mode's tick, the replay's fast-forward, and the clock's wrap.
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/map_frame_pacing.h"

namespace {

// A clock that moves only when waited on or when the test says work took time; each busy-wait
// read moves it by 100 microseconds.
class FakeClock : public FrameClock {
 public:
  explicit FakeClock(int64_t startMs = 1000) : us(startMs * 1000) {}
  int32_t Milliseconds() override { return static_cast<int32_t>((us / 1000) & 0x7FFFFFFF); }
  int64_t Microseconds() override {
    us += 100;
    return us;
  }
  void Wait(int32_t ms) override {
    waits.push_back(ms);
    us += static_cast<int64_t>(ms) * 1000;
  }
  bool Pump() override { return false; }
  void Work(int32_t ms) { us += static_cast<int64_t>(ms) * 1000; }
  int64_t us;
  std::vector<int32_t> waits;
};

struct Turn {
  bool drawn;
  int32_t duration;
};

// Runs turns whose work takes the given milliseconds, as the loop does: pace, then the frame.
std::vector<Turn> RunTurns(MapFramePacer& p, FakeClock& clock, const std::vector<int32_t>& work, int32_t rate = 30,
                      double ratio = 1.0) {
  std::vector<Turn> turns;
  int32_t extra = 0;
  for (int32_t w : work) {
    p.PaceFrame(clock, rate, ratio, extra);
    turns.push_back({p.drawFlag, p.frameDurations[0]});
    clock.Work(w);
    p.drewLastFrame = p.drawFlag;
    if (p.drawFlag) p.drawCredit = 0.0f;
  }
  return turns;
}

TEST(MapFramePacing, FrameTimesOfEachFrameStep) {
  const struct { int32_t step, frame, budget; } cases[] = {{1, 17, 50}, {2, 33, 100}, {3, 50, 149}, {0, 17, 50}};
  for (const auto& k : cases) {
    FakeClock clock;
    MapFramePacer p;
    p.StartLoop(clock, k.step);
    EXPECT_EQ(p.frameTime, k.frame) << k.step;
    EXPECT_EQ(p.normalFrameTime, k.frame) << k.step;
    EXPECT_EQ(p.threeFrameBudget, k.budget) << k.step;
    EXPECT_EQ(p.frameDurations[2], k.frame) << k.step;
  }
}

TEST(MapFramePacing, OnTimeFramesKeepTheThreeFrameBudget) {
  FakeClock clock;
  MapFramePacer p;
  p.StartLoop(clock, 1);
  const std::vector<Turn> turns = RunTurns(p, clock, std::vector<int32_t>(12, 5));
  for (size_t i = 0; i < turns.size(); ++i) EXPECT_TRUE(turns[i].drawn) << i;
  // Once the first two frames (the first has no drawn frame before it and is not waited for)
  // are in the history, every three consecutive frames last the budget together.
  for (size_t i = 2; i + 2 < turns.size(); ++i) {
    EXPECT_EQ(turns[i].duration + turns[i + 1].duration + turns[i + 2].duration, 50) << i;
  }
  // Started from a drawn frame of even durations, frames of 16 and 17 ms alternate.
  MapFramePacer even;
  even.StartLoop(clock, 1);
  even.drewLastFrame = true;
  for (const Turn& t : RunTurns(even, clock, std::vector<int32_t>(9, 5))) {
    EXPECT_GE(t.duration, 16);
    EXPECT_LE(t.duration, 17);
  }
}

TEST(MapFramePacing, LateFramesAreSkippedButNeverTwoInARow) {
  FakeClock clock;
  MapFramePacer p;
  p.StartLoop(clock, 1);
  RunTurns(p, clock, {5, 5, 5});
  // Frames whose work runs 40 ms: the first late one is skipped, the second drawn.
  const std::vector<Turn> turns = RunTurns(p, clock, {40, 40, 40, 40, 5});
  EXPECT_TRUE(turns[0].drawn);  // paced before the slow work
  EXPECT_FALSE(turns[1].drawn);
  EXPECT_TRUE(turns[2].drawn);
  EXPECT_FALSE(turns[3].drawn);
  EXPECT_TRUE(turns[4].drawn);
  // After a frame that was not drawn, the next one runs without a pacing wait.
  clock.waits.clear();
  RunTurns(p, clock, {5});
  EXPECT_TRUE(clock.waits.empty() || clock.waits[0] == 0);
}

TEST(MapFramePacing, FrameSkipRatioDrawsEveryOtherFrame) {
  FakeClock clock;
  MapFramePacer p;
  p.StartLoop(clock, 1);
  const std::vector<Turn> turns = RunTurns(p, clock, std::vector<int32_t>(8, 5), 30, 0.5);
  for (size_t i = 0; i < turns.size(); ++i) EXPECT_EQ(turns[i].drawn, i % 2 == 1) << i;
}

TEST(MapFramePacing, ExtraWaitIsPaidOnceAndCountsThePacingWait) {
  FakeClock clock;
  MapFramePacer p;
  p.StartLoop(clock, 1);
  RunTurns(p, clock, {5, 5, 5, 5});
  int32_t extra = 100;
  clock.waits.clear();
  p.PaceFrame(clock, 30, 1.0, extra);
  EXPECT_EQ(extra, 0);
  int32_t waited = 0;
  for (int32_t w : clock.waits) waited += w;
  EXPECT_EQ(waited, 100);  // the pacing wait is part of the extra wait
}

TEST(MapFramePacing, HighRateWaitsOneTickAndDrawsEveryFrame) {
  FakeClock clock;
  MapFramePacer p;
  p.StartLoop(clock, 2);  // the high-rate mode ignores the frame step
  std::vector<int64_t> starts;
  int32_t extra = 0;
  for (int i = 0; i < 5; ++i) {
    p.PaceFrame(clock, 60, 1.0, extra);
    EXPECT_TRUE(p.drawFlag) << i;
    p.drawCredit = 0.0f;
    starts.push_back(p.frameStartFine);
    clock.Work(3);
  }
  for (size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - starts[i - 1], MapFramePacer::kTickMicroseconds);
    EXPECT_LT(starts[i] - starts[i - 1], MapFramePacer::kTickMicroseconds + 1000);
  }
}

// In the high-rate mode the frame's one wait is the extra wait added to the rest of its 16 ms,
// however long the extra wait is; the extra wait is then used up.
TEST(MapFramePacing, HighRateWaitAddsTheExtraWaitToTheRestOfTheFrame) {
  const struct { int32_t extra, work, wait; } cases[] = {
      {0, 3, 13}, {10, 3, 23}, {500, 3, 513}, {500, 20, 496}, {0, 20, 0}, {5, 40, 0},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    MapFramePacer p;
    p.StartLoop(clock, 1);
    int32_t extra = 0;
    p.PaceFrame(clock, 60, 1.0, extra);
    clock.Work(c.work);
    clock.waits.clear();
    extra = c.extra;
    p.PaceFrame(clock, 60, 1.0, extra);
    ASSERT_FALSE(clock.waits.empty()) << c.extra << " " << c.work;
    EXPECT_EQ(clock.waits[0], c.wait) << c.extra << " " << c.work;
    EXPECT_EQ(extra, 0) << c.extra << " " << c.work;
  }
}

TEST(MapFramePacing, ReplayFastForwardAndClockWrap) {
  MapFramePacer p;
  FakeClock clock;
  p.StartLoop(clock, 1);
  p.ChooseFrameTime(true, false);
  EXPECT_EQ(p.frameTime, 5);
  p.ChooseFrameTime(true, true);
  EXPECT_EQ(p.frameTime, 1);
  p.ChooseFrameTime(false, true);
  EXPECT_EQ(p.frameTime, 17);

  // Elapsed time across the 31-bit wrap of the millisecond clock stays small.
  EXPECT_EQ(ElapsedMilliseconds(0x7FFFFFF0, 0x10), 0x20);
  EXPECT_EQ(ElapsedMilliseconds(0x10, 0x7FFFFFF0), -0x20);
  FakeClock wrapping(0x7FFFFFFF - 20);
  MapFramePacer q;
  q.StartLoop(wrapping, 1);
  const std::vector<Turn> turns = RunTurns(q, wrapping, std::vector<int32_t>(6, 5));
  for (const Turn& t : turns) {
    EXPECT_TRUE(t.drawn);
    EXPECT_LE(t.duration, 50);
  }
  for (int32_t w : wrapping.waits) EXPECT_LE(w, 50);
}

}  // namespace
