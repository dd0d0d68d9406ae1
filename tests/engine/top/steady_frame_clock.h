// A frame clock for tests that run the map scene's loop: time passes only as the loop asks for
// it, so frames run back to back, and it never ends the program by itself.
#pragma once

#include <cstdint>

#include "engine/map/map_frame_pacing.h"

namespace top_test {

class SteadyFrameClock : public FrameClock {
 public:
  int32_t Milliseconds() override { return static_cast<int32_t>((us / 1000) & 0x7FFFFFFF); }
  int64_t Microseconds() override { return us += 100; }
  void Wait(int32_t ms) override { us += static_cast<int64_t>(ms) * 1000; }
  bool Pump() override { return false; }
  int64_t us = 5000000;
};

}  // namespace top_test
