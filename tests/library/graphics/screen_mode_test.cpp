// Screen modes and displays: the display table as the window sees it, the choice of the
// full-screen display mode, the software renderer's display-mode change, the screen-mode change
// at run time with its fallback, and positions mapped back from the full-screen output.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "library/core/winapi_table.h"
#include "library/core/window_state.h"
#include "library/font/font.h"
#include "library/window/window.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/system/library_init.h"
#include "platform/win32/gdi32.h"

namespace ZeRad {
namespace {

class ScreenModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Graphics_End();
    Graphics_Display_Free();
    RegisterGraphicsAreaHooks();
    SetUseHardwareRendering(0);
    SetWaitForVSync(0);
  }
  void TearDown() override {
    Graphics_End();
    StoreWindowModeFlag(1);
    SetFullScreenScaleMode(0);
    Set320x240Emulation(0);
    Screen.outputOriginX = Screen.outputOriginY = 0;
    Graphics_Display_Free();
  }

  // One display of the given current size with the given modes (kept alive by the fixture).
  void UseDisplay(int width, int height, std::vector<DISPLAYMODEDATA> modes) {
    modes_ = std::move(modes);
    DISPLAYINFO d{};
    d.primary = 1;
    d.monitorRect = RECT{0, 0, width, height};
    d.width = d.desktopWidth = width;
    d.height = d.desktopHeight = height;
    d.colorBits = 32;
    d.refreshRate = 60;
    d.modeCount = static_cast<int32_t>(modes_.size());
    d.modes = modes_.empty() ? nullptr : modes_.data();
    Graphics_Display_SetForTesting(&d, 1);
  }

  std::vector<DISPLAYMODEDATA> modes_;
};

// Headless the table holds the one 1920 x 1080 display of the window stand-in, and the window
// code reads that same record.
TEST_F(ScreenModeTest, HeadlessTableIsOneFullHdDisplay) {
  ASSERT_EQ(GetDisplayCount(), 1);
  DISPLAYINFO d{};
  ASSERT_EQ(Graphics_Display_GetRecord(0, &d), 0);
  EXPECT_EQ(d.primary, 1);
  EXPECT_EQ(d.monitorRect.right, 1920);
  EXPECT_EQ(d.monitorRect.bottom, 1080);
  EXPECT_EQ(d.width, 1920);
  EXPECT_EQ(d.desktopHeight, 1080);
  EXPECT_EQ(d.colorBits, 32);
  EXPECT_EQ(GetRefreshRate(), 60);
  EXPECT_EQ(Graphics_Display_GetChosenIndex(), 0);
  EXPECT_EQ(Graphics_Display_GetRecord(1, &d), -1);
  EXPECT_EQ(GetDisplayModeCount(1), -1);
  ASSERT_GT(GetDisplayModeCount(0), 0);
  DISPLAYMODEDATA largest{};
  GetDisplayModeRecord(&largest, GetDisplayModeCount(0) - 1, 0);
  EXPECT_EQ(largest.width, 1920);
  EXPECT_EQ(largest.height, 1080);

  int width = 0, height = 0, bits = 0, refresh = 0, left = -1, top = -1, fullW = 0, fullH = 0, dpiX = 0, dpiY = 0;
  ASSERT_EQ(GetDisplayInfo(&width, &height, &bits, &refresh, &left, &top, &fullW, &fullH, &dpiX, &dpiY), 0);
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  EXPECT_EQ(fullW, 1920);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(refresh, 60);
  EXPECT_EQ(GetMainMonitorDpi(&dpiX, &dpiY, 1), -1);
}

TEST_F(ScreenModeTest, FullScreenModeChoice) {
  struct Case {
    const char* name;
    int displayW, displayH;
    std::vector<DISPLAYMODEDATA> modes;
    int screenW, screenH, bits, refresh, request;
    DISPLAYMODEDATA chosen;
    int effective;
  };
  const Case cases[] = {
      {"2: the screen size itself", 1920, 1080, {{1280, 960, 32, 60}, {640, 480, 32, 60}}, 640, 480, 32, 60, 2,
       {640, 480, 32, 60}, 2},
      {"2: a multiple turns into 3", 1920, 1080, {{1920, 1080, 32, 60}, {1280, 960, 32, 60}}, 640, 480, 32, 60, 2,
       {1280, 960, 32, 60}, 3},
      {"2: depth and refresh rate preferred", 1920, 1080,
       {{640, 480, 16, 60}, {640, 480, 32, 75}, {640, 480, 32, 60}}, 640, 480, 32, 60, 2, {640, 480, 32, 60}, 2},
      {"2: no multiple, as 1", 1920, 1080, {{800, 600, 32, 60}}, 640, 480, 32, 60, 2, {1920, 1080, 32, 60}, 2},
      {"1: display too small, as 3", 800, 600, {{800, 600, 32, 60}, {1024, 768, 32, 60}}, 1024, 768, 32, 60, 1,
       {1024, 768, 32, 60}, 1},
      {"3: largest of the screen's depth", 1920, 1080,
       {{1920, 1080, 16, 60}, {1920, 1080, 32, 60}, {1280, 720, 32, 60}}, 640, 480, 32, 60, 3, {1920, 1080, 32, 60},
       3},
      {"3: a larger mode of another depth wins", 1920, 1080, {{1920, 1080, 32, 60}, {2560, 1440, 16, 60}}, 640, 480,
       32, 60, 3, {2560, 1440, 16, 60}, 3},
      {"3: no modes", 1920, 1080, {}, 640, 480, 32, 60, 3, {-1, -1, -1, -1}, 3},
  };
  for (const Case& c : cases) {
    UseDisplay(c.displayW, c.displayH, c.modes);
    ASSERT_EQ(SetScreenMode(c.screenW, c.screenH, c.bits, c.refresh), 0);
    SetFullScreenScaleMode(c.request);
    ASSERT_EQ(Graphics_Screen_SelectFullScreenMode(), 0);
    EXPECT_EQ(Screen.chosenMode.width, c.chosen.width) << c.name;
    EXPECT_EQ(Screen.chosenMode.height, c.chosen.height) << c.name;
    EXPECT_EQ(Screen.chosenMode.colorBits, c.chosen.colorBits) << c.name;
    EXPECT_EQ(Screen.chosenMode.refreshRate, c.chosen.refreshRate) << c.name;
    EXPECT_EQ(GetFullScreenScaleMode(), c.effective) << c.name;
  }
  // Without a display record mode 2 finds no multiple and goes on as mode 1, which takes the
  // system's screen as mode 0 does.
  Graphics_Display_SetForTesting(nullptr, 0);
  SetFullScreenScaleMode(0);
  ASSERT_EQ(Graphics_Screen_SelectFullScreenMode(), 0);
  const DISPLAYMODEDATA system = Screen.chosenMode;
  ASSERT_GT(system.width, 0);
  SetFullScreenScaleMode(2);
  ASSERT_EQ(Graphics_Screen_SelectFullScreenMode(), 0);
  EXPECT_EQ(Screen.chosenMode.width, system.width);
  EXPECT_EQ(Screen.chosenMode.height, system.height);
  EXPECT_EQ(GetFullScreenScaleMode(), 2);
}

// The stand-in display is 1920 x 1080: a larger mode is refused, the retry drops the refresh
// rate for good, and the change fails; a mode that fits starts the black fill.
TEST_F(ScreenModeTest, DisplayModeChangeAndItsFallbacks) {
  ASSERT_EQ(SetScreenMode(640, 480, 32, 75), 0);
  UseDisplay(3840, 2160, {{3840, 2160, 32, 75}});
  SetFullScreenScaleMode(3);
  EXPECT_EQ(Graphics_Display_ChangeMode(), -1);
  EXPECT_EQ(Screen.refreshRate, 0);

  UseDisplay(1920, 1080, {{640, 480, 32, 60}});
  SetFullScreenScaleMode(2);
  Graphics_Software_BlackFillCountdown = 0;
  EXPECT_EQ(Graphics_Display_ChangeMode(), 0);
  EXPECT_EQ(Graphics_Software_BlackFillCountdown, 10);

  // A display whose depth is neither 16 nor 32 bits cannot be used.
  DISPLAYINFO d{};
  d.primary = 1;
  d.width = d.desktopWidth = 1920;
  d.height = d.desktopHeight = 1080;
  d.colorBits = 24;
  d.refreshRate = 1;
  Graphics_Display_SetForTesting(&d, 1);
  SetFullScreenScaleMode(0);
  EXPECT_EQ(Graphics_Display_ChangeMode(), -1);
}

// The refresh rate is what the display reports now, not what the display table read earlier;
// a display reporting less than 20 Hz is not believed.
TEST_F(ScreenModeTest, RefreshRateIsTheDisplaysOwn) {
  UseDisplay(1920, 1080, {});
  DISPLAYINFO d{};
  ASSERT_EQ(Graphics_Display_GetRecord(0, &d), 0);
  d.refreshRate = 75;  // a rate of the past
  Graphics_Display_SetForTesting(&d, 1);
  EXPECT_EQ(GetRefreshRate(), 60);
  for (const auto& [reported, answer] : std::vector<std::pair<int, int>>{{144, 144}, {20, 20}, {19, -1}, {1, -1}}) {
    Win32Gdi_SetRefreshRateForTesting(reported);
    EXPECT_EQ(GetRefreshRate(), answer) << reported;
  }
  Win32Gdi_SetRefreshRateForTesting(0);
}

// A negative index takes the display under the mouse cursor; an index past the table is refused.
TEST_F(ScreenModeTest, TargetDisplayFollowsTheCursor) {
  DISPLAYINFO displays[2]{};
  displays[0].primary = 1;
  displays[0].monitorRect = RECT{0, 0, 1920, 1080};
  displays[1].monitorRect = RECT{1920, 0, 3200, 1024};
  Graphics_Display_SetForTesting(displays, 2);
  WinApi_EnsureLoaded();
  WinApiTable.SetCursorPos(2000, 10);
  EXPECT_EQ(SetTargetDisplay(-1), 0);
  EXPECT_EQ(Graphics_Display_GetChosenIndex(), 1);
  WinApiTable.SetCursorPos(-50, 10);
  EXPECT_EQ(SetTargetDisplay(-1), -1);
  EXPECT_EQ(SetTargetDisplay(2), -1);
  EXPECT_EQ(Graphics_Display_GetChosenIndex(), 1);
  EXPECT_EQ(SetTargetDisplay(0), 0);
  WinApiTable.SetCursorPos(0, 0);
}

TEST_F(ScreenModeTest, SettingsBeforeStartOnlyStore) {
  ASSERT_EQ(SetScreenMode(800, 600, 0, 60), 0);
  int w = 0, h = 0, bits = 0;
  GetScreenState(&w, &h, &bits);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(SetScreenMode(800, 600, 24, 60), -1);
  EXPECT_EQ(SetScreenMode(0, 600, 32, 60), -1);
  GetScreenState(&w, &h, &bits);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(bits, 16);

  ASSERT_EQ(Set320x240Emulation(1), 0);
  ASSERT_EQ(SetScreenMode(1024, 768, 16, 0), 0);
  GetScreenState(&w, &h, nullptr);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  ASSERT_EQ(Graphics_Start(), 0);
  EXPECT_EQ(Set320x240Emulation(0), -1);
}

// At run time a new mode rebuilds graphics: the screen takes the new size, graphs of the old
// system are gone and the draw target is the front screen again.
TEST_F(ScreenModeTest, ChangeAtRunTimeRebuildsGraphics) {
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(Graphics_Start(), 0);
  BASEIMAGE image{};
  ASSERT_EQ(CreateARGB8BaseImage(8, 8, &image), 0);
  const int graph = CreateGraphFromBaseImage(&image, nullptr, 1, 0);
  FreeBaseImage(&image);
  ASSERT_NE(graph, -1);
  SetDrawTarget(kDrawTargetBackScreen);

  ASSERT_EQ(SetScreenMode(800, 600, 32, 60), 0);
  int w = 0, h = 0;
  GetScreenState(&w, &h, nullptr);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  GetScreenModeSize(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(Graphics_SoftScreen.width, 800);
  EXPECT_EQ(Graphics_SoftScreen.height, 600);
  EXPECT_EQ(GetDrawTarget(), kDrawTargetFrontScreen);
  EXPECT_EQ(GetGraphDimensions(graph, &w, &h), -1);
  EXPECT_EQ(Screen.modeChanging, 0);
  EXPECT_EQ(Screen.sizeBeforeChange[0], 640);

  // The same mode again changes nothing; a bad depth is refused.
  const uint64_t presents = Graphics_GetPresentCount();
  EXPECT_EQ(SetScreenMode(800, 600, 32, 60), 0);
  EXPECT_EQ(Graphics_GetPresentCount(), presents);
  EXPECT_EQ(SetScreenMode(800, 600, 24, 60), -1);
}

// The fonts end and start again with graphics; the default font comes back with the face, size,
// thickness, type, edge, italic flag and spacing it had, not with the start-up defaults.
TEST_F(ScreenModeTest, ChangeKeepsTheDefaultFont) {
  // A library ended by an earlier test leaves its window closing, which refuses platform fonts.
  GetWindowState().closeState = 0;
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(Graphics_Start(), 0);
  SetDefaultFontSettings(nullptr, 30, 3, 1, 0, 2, 1);
  SetDefaultFontSpacing(5);
  struct State {
    char16_t face[256] = {};
    int size = 0, thickness = 0, type = 0, charSet = 0, edge = 0, italic = 0, spacing = 0;
  };
  auto state = [] {
    State s;
    EXPECT_EQ(GetFontHandleState(s.face, &s.size, &s.thickness, -2, &s.type, &s.charSet, &s.edge, &s.italic), 0);
    s.spacing = GetFontHandleSpace(-2);
    return s;
  };
  const State before = state();
  ASSERT_NE(before.face[0], 0);
  ASSERT_EQ(before.size, 30);
  ASSERT_EQ(before.spacing, 5);
  ASSERT_EQ(before.type, 1);
  ASSERT_EQ(before.edge, 2);
  ASSERT_EQ(SetScreenMode(800, 600, 32, 60), 0);
  const State after = state();
  EXPECT_EQ(std::u16string(after.face), std::u16string(before.face));
  EXPECT_EQ(after.size, 30);
  EXPECT_EQ(after.thickness, before.thickness);
  EXPECT_EQ(after.type, 1);
  EXPECT_EQ(after.charSet, before.charSet);
  EXPECT_EQ(after.edge, 2);
  EXPECT_EQ(after.italic, 1);
  EXPECT_EQ(after.spacing, 5);
}

// A mode graphics cannot start in (no screen image that wide) falls back to the old one, with
// graphics running again.
TEST_F(ScreenModeTest, ImpossibleModeFallsBackToTheOldOne) {
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(Graphics_Start(), 0);
  EXPECT_EQ(SetScreenMode(600000000, 1, 32, 60), -1);
  int w = 0, h = 0;
  GetScreenState(&w, &h, nullptr);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(GraphSystem.Initialized, 1);
  EXPECT_TRUE(MemImg_IsValid(&Graphics_SoftScreen));
}

// In full screen the window's draw size is the chosen display mode, and a position on the
// output maps back through the fit rectangle (mode 2 shows the screen 1:1).
TEST_F(ScreenModeTest, FullScreenPositionsMapBackToTheScreen) {
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  UseDisplay(1920, 1080, {{640, 480, 32, 60}, {1920, 1080, 32, 60}});
  StoreWindowModeFlag(0);
  struct Case {
    int mode;
    int drawW, drawH;
    POINT output, screen;
  };
  const Case cases[] = {
      {0, 1920, 1080, {960, 540}, {320, 240}},
      {0, 1920, 1080, {240, 0}, {0, 0}},
      {0, 1920, 1080, {1679, 1079}, {639, 479}},
      {2, 640, 480, {100, 50}, {100, 50}},
  };
  for (const Case& c : cases) {
    SetFullScreenScaleMode(c.mode);
    int w = 0, h = 0;
    GetWindowDrawSize(&w, &h);
    EXPECT_EQ(w, c.drawW) << c.mode;
    EXPECT_EQ(h, c.drawH) << c.mode;
    int x = -1, y = -1;
    ClientToDrawPosition(c.output.x, c.output.y, &x, &y);
    EXPECT_EQ(x, c.screen.x) << c.mode << " " << c.output.x;
    EXPECT_EQ(y, c.screen.y) << c.mode << " " << c.output.y;
  }
  // The back end's output origin comes off first.
  SetFullScreenScaleMode(0);
  Screen.outputOriginX = 100;
  int x = -1, y = -1;
  ClientToDrawPosition(1060, 540, &x, &y);
  EXPECT_EQ(x, 320);
}

}  // namespace
}  // namespace ZeRad
