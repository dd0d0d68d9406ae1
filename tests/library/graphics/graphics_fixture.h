// What the graphics suites share: graphics started alone (without the library's window) on a
// 640 x 480 32-bit back screen, and RECT comparisons for the assertions.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "fixtures/quick_vertical_blanks.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/system/library_init.h"

// RECT lives in the global namespace, so its comparisons do too.
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace ZeRad {

// Starts graphics on the back screen; useHardware is the request the start-up sees (with no
// device it ends in the software renderer either way).
inline void StartGraphicsAlone(int useHardware) {
  RegisterGraphicsAreaHooks();
  SetUseHardwareRendering(useHardware);
  SetWaitForVSync(0);
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(Graphics_Start(), 0);
  SetDrawTarget(kDrawTargetBackScreen);
}

class GraphicsAloneTest : public ::testing::Test {
 protected:
  void SetUp() override { StartGraphicsAlone(1); }
  void TearDown() override { Graphics_End(); }

 private:
  plavo_test::QuickVerticalBlanks quickBlanks_;
};

}  // namespace ZeRad
