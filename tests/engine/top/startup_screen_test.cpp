// The start-up's screen checks: the desktop colour depth that forbids window mode at 24 bits,
// and the choice of the start-up monitor.
#include <gtest/gtest.h>

#include "engine/core/globals.h"
#include "engine/top/program_main.h"
#include "library/graphics/screen_mode.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/user32.h"

namespace {

struct DesktopBits {
  explicit DesktopBits(int bits) { Win32Gdi_SetDesktopBitsForTesting(bits); }
  ~DesktopBits() { Win32Gdi_SetDesktopBitsForTesting(0); }
};

}  // namespace

TEST(StartupScreen, TwentyFourBitDesktopForcesFullScreen) {
  EXPECT_EQ(ReadDesktopColourDepth(), 32);
  DesktopBits bits(24);
  const int depth = ReadDesktopColourDepth();
  ASSERT_EQ(depth, 24);

  WindowModeFlag = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(FitWindowModeToColourDepth(depth), 1);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(WindowModeFlag, 0);
  EXPECT_NE(shown.find("24"), std::string::npos) << shown;  // the box names the depth

  // Already full screen, or another depth: nothing changes and nothing is shown.
  struct Case {
    int depth, windowMode;
  } cases[] = {{24, 0}, {32, 1}, {16, 1}};
  for (const Case& c : cases) {
    WindowModeFlag = c.windowMode;
    EXPECT_EQ(FitWindowModeToColourDepth(c.depth), 0);
    EXPECT_EQ(WindowModeFlag, c.windowMode);
  }
}

TEST(StartupScreen, MonitorUnderTheCursorIsKept) {
  MONITORINFO first{};
  first.cbSize = sizeof first;
  ASSERT_TRUE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(1), &first));

  Display_Number = 0;
  StartupMonitorRect = {};
  ChooseStartupMonitor();
  EXPECT_EQ(StartupMonitorRect.left, first.rcMonitor.left);
  EXPECT_EQ(StartupMonitorRect.top, first.rcMonitor.top);
  EXPECT_EQ(StartupMonitorRect.right, first.rcMonitor.right);
  EXPECT_EQ(StartupMonitorRect.bottom, first.rcMonitor.bottom);
  EXPECT_GT(StartupMonitorRect.right, StartupMonitorRect.left);

  // A display chosen in "Game.ini" is aimed at directly; the cursor's monitor is not looked up.
  Display_Number = 1;
  StartupMonitorRect = {};
  ChooseStartupMonitor();
  EXPECT_EQ(ZeRad::Graphics_Display_GetChosenIndex(), 0);
  EXPECT_EQ(StartupMonitorRect.right, 0);
  Display_Number = 0;
}
