// The present routine and the software present headless: the on-screen log step with its
// re-entry guard and the draw state put back, the present refused after an end request, the
// present timing and draw counter, where the frame lands in the window (window scale, 320 x 240
// emulation, full-screen modes with the black fills after a display-mode change), the layered
// window, the front-screen timer, and the mapping of a placement into a drawable of another size.
#include <gtest/gtest.h>

#include "library/graphics/graphics_fixture.h"
#include "library/graphics/process_folder.h"
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "library/system/library_init.h"
#include "library/core/log.h"
#include "library/window/window.h"
#include "library/graphics/window_layered.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/color_pack.h"
#include "platform/d3d/ddraw.h"
#include "platform/win32/window_present.h"

namespace ZeRad {
namespace {

// The software renderer measures and waits for the vertical blank through the DirectDraw 7
// object, and gives it back when graphics end.
struct CountingDirectDraw : IDirectDraw7 {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT Initialize(GUID*) override { return S_OK; }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return S_OK; }
  HRESULT WaitForVerticalBlank(DWORD, HANDLE) override {
    ++waits;
    return S_OK;
  }
  int refs = 0;
  int waits = 0;
};
CountingDirectDraw g_counting;

HRESULT MakeCounting(REFIID, void** out) {
  g_counting.refs = 1;
  *out = static_cast<IDirectDraw7*>(&g_counting);
  return S_OK;
}

TEST(SoftwareVerticalBlank, FlipsWaitThroughDirectDraw) {
  DirectDrawStandIn_SetFactory(&MakeCounting);
  g_counting.waits = 0;
  RegisterGraphicsAreaHooks();
  SetUseHardwareRendering(0);
  SetWaitForVSync(1);
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(Graphics_Start(), 0);
  EXPECT_EQ(Graphics_Platform_GetDirectDraw7(), &g_counting);
  EXPECT_GE(g_counting.waits, 11) << "the period is measured over successive blanks";
  const int measured = g_counting.waits;
  ASSERT_EQ(FlipScreen(), 0);
  ASSERT_EQ(FlipScreen(), 0);
  EXPECT_EQ(g_counting.waits, measured + 2);
  // A flip into the layered window waits for one blank as well.
  WINDOW_SETTINGS& s = GetWindowSettings();
  s.layeredColorKey = 1;
  s.layeredAlpha = 1;
  ASSERT_EQ(FlipScreen(), 0);
  EXPECT_EQ(Graphics_GetLastPresentRecord()->kind, 2);
  EXPECT_EQ(g_counting.waits, measured + 3);
  s.layeredColorKey = 0;
  s.layeredAlpha = 0;
  LayeredWindow_Release();
  Graphics_End();
  EXPECT_EQ(g_counting.refs, 0);
  DirectDrawStandIn_SetFactory(nullptr);
  SetWaitForVSync(0);
}

HRESULT RefuseDirectDraw(REFIID, void** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}

// The software renderer is the last back end: without a DirectDraw 7 object it still starts and
// presents, only without waiting for blanks; a reset, which makes the object anew, reports it.
TEST(SoftwareVerticalBlank, WithoutDirectDrawTheStartGoesOnAndFlipsDoNotWait) {
  DirectDrawStandIn_SetFactory(&RefuseDirectDraw);
  RegisterGraphicsAreaHooks();
  SetUseHardwareRendering(0);
  SetWaitForVSync(1);
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  EXPECT_EQ(Graphics_Start(), 0);
  EXPECT_EQ(GraphSystem.Initialized, 1);
  EXPECT_EQ(Graphics_Platform_GetDirectDraw7(), nullptr);
  const uint64_t before = Graphics_GetPresentCount();
  EXPECT_EQ(FlipScreen(), 0);
  EXPECT_EQ(Graphics_GetPresentCount() - before, 1u);
  EXPECT_EQ(Graphics_Platform_Reset(0, 640, 480, 32, 60), -1);
  Graphics_End();
  DirectDrawStandIn_SetFactory(nullptr);
  SetWaitForVSync(0);
}

// Graphics alone, without the library's window.
class PresentTest : public ::testing::Test {
 protected:
  void SetUp() override { StartGraphicsAlone(0); }
  void TearDown() override {
    Graphics_SetScreenLogOverlay(nullptr, nullptr);
    Graphics_End();
  }
};

struct OverlayWatch {
  RECT clip;
  int blendMode, blendParam;
  uint32_t bright;
  int nestedFlip;
  uint64_t presentsDuringDraw;
  int draws;
};
OverlayWatch g_watch;

int AlwaysLines() { return 1; }
int WatchingDraw() {
  g_watch.clip = DrawSettings.ClipArea;
  g_watch.blendMode = DrawSettings.BlendMode;
  g_watch.blendParam = DrawSettings.BlendParam;
  g_watch.bright = DrawSettings.DrawBright;
  const uint64_t before = Graphics_GetPresentCount();
  g_watch.nestedFlip = FlipScreen();
  g_watch.presentsDuringDraw = Graphics_GetPresentCount() - before;
  ++g_watch.draws;
  return 0;
}

// The log is drawn with a full-screen clip, no blending and white brightness; a flip asked for
// from inside it returns 0 without presenting; the caller's state is back afterwards.
TEST_F(PresentTest, ScreenLogDrawsWithPlainStateAndGuardsReentry) {
  g_watch = OverlayWatch{};
  Graphics_SetScreenLogOverlay(AlwaysLines, WatchingDraw);
  SetDrawClipArea(10, 20, 100, 200);
  SetBlendMode(1, 128);
  SetDrawBrightness(10, 20, 30);
  const uint64_t before = Graphics_GetPresentCount();
  ASSERT_EQ(FlipScreen(), 0);
  EXPECT_EQ(g_watch.draws, 1);
  EXPECT_EQ(g_watch.clip, (RECT{0, 0, 640, 480}));
  EXPECT_EQ(g_watch.blendMode, 0);
  EXPECT_EQ(g_watch.bright, 0xFFFFFFu);
  EXPECT_EQ(g_watch.nestedFlip, 0);
  EXPECT_EQ(g_watch.presentsDuringDraw, 0u);
  EXPECT_EQ(Graphics_GetPresentCount() - before, 1u);
  EXPECT_EQ(DrawSettings.ClipArea, (RECT{10, 20, 100, 200}));
  EXPECT_EQ(DrawSettings.BlendMode, 1);
  EXPECT_EQ(DrawSettings.BlendParam, 128);
  EXPECT_EQ(DrawSettings.DrawBright, 0x0A141Eu);
  // Without lines the log is not drawn at all.
  Graphics_SetScreenLogOverlay(nullptr, WatchingDraw);
  ASSERT_EQ(FlipScreen(), 0);
  EXPECT_EQ(g_watch.draws, 1);
}

TEST_F(PresentTest, TimingDrawCounterAndEndRequest) {
  ASSERT_EQ(FlipScreen(), 0);
  const uint64_t last = Graphics_LastPresentTime;
  GraphSystem.DrawCallCount = 7;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(FlipScreen(), 0);
  EXPECT_EQ(Graphics_PreviousPresentTime, last);
  EXPECT_GT(Graphics_LastPresentTime, last);
  EXPECT_EQ(GraphSystem.FinishedFrameDrawCallCount, 7);
  EXPECT_EQ(GraphSystem.DrawCallCount, 0);

  const uint64_t count = Graphics_GetPresentCount();
  MarkEndRequested();
  EXPECT_EQ(FlipScreen(), -1);
  ClearEndRequest();
  EXPECT_EQ(Graphics_GetPresentCount(), count);
  EXPECT_EQ(Graphics_InPresent, 0);
}

TEST_F(PresentTest, LayeredWindowTakesTheScreenImage) {
  WINDOW_SETTINGS& s = GetWindowSettings();
  s.layeredColorKey = 1;
  s.layeredAlpha = 1;
  FillRectangle(0, 0, 640, 480, PackScreenColor(0, 0, 255));
  EXPECT_EQ(FlipScreen(), 0);
  EXPECT_EQ(Graphics_GetLastPresentRecord()->kind, 2);
  int w = 0, h = 0;
  const uint32_t* dib = LayeredWindow_GetDib(&w, &h, nullptr);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // A screen that cannot be locked fails the present.
  Screen.width = 0;
  EXPECT_EQ(FlipScreen(), -1);
  Screen.width = 640;
  // One switch alone is not the per-pixel-transparent mode.
  s.layeredAlpha = 0;
  EXPECT_EQ(FlipScreen(), 0);
  EXPECT_EQ(Graphics_GetLastPresentRecord()->kind, 1);
  s.layeredColorKey = 0;
  LayeredWindow_Release();
}

// The library with its (headless) window.
class PresentWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = LibraryTestFolder();
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    SetWindowTitle("PresentTestGame");
    SetUseHardwareRendering(0);
    SetWaitForVSync(0);
  }
  void TearDown() override {
    SetWindowScale(1.0, 1.0);
    ChangeWindowMode(1);
    SetFullScreenScaleMode(0);
    TerminateLibrary();
    // The ended library leaves its end request behind, which would refuse the presents of the
    // graphics-only tests that follow in this program.
    ClearEndRequest();
    Set320x240Emulation(0);
    std::filesystem::current_path(previous_);
  }
  const GRAPHICS_PRESENT_PLACEMENT& Flip() {
    EXPECT_EQ(FlipScreen(), 0);
    EXPECT_EQ(Graphics_GetLastPresentRecord()->kind, 1);
    return Graphics_GetLastPresentRecord()->placement;
  }
  std::filesystem::path dir_, previous_;
};

// A window's output is the screen mode size times the window scale, each truncated; 1:1 at
// the origin when that is the screen size, else centred in the client area.
TEST_F(PresentWindowTest, WindowedPlacementFollowsTheWindowScale) {
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  struct Case {
    double scale;
    RECT client;  // what the window code reports; empty: as the window is
    RECT dest;
  };
  const Case cases[] = {
      {1.0, {}, {0, 0, 640, 480}},
      {2.0, {}, {0, 0, 1280, 960}},
      {2.0, {100, 100, 1500, 1100}, {60, 20, 1340, 980}},
      {1.33, {0, 0, 1000, 700}, {74, 31, 925, 669}},  // 851.2 x 638.4 truncated
  };
  for (const Case& c : cases) {
    SetWindowScale(c.scale, c.scale);
    if (c.client.right != 0) GetWindowState().clientRect = c.client;
    const GRAPHICS_PRESENT_PLACEMENT& p = Flip();
    EXPECT_EQ(p.dest, c.dest) << c.scale;
  }
  // The frame itself is kept as drawn (headless), whatever its placement.
  std::vector<uint32_t> frame;
  int w = 0, h = 0;
  ASSERT_TRUE(Graphics_GetHeadlessFrame(&frame, &w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

// The screen scaling filter decides how a frame of another size reaches the window: 1 keeps
// sharp pixels, 0 (the library's default) smooths; the 320 x 240 emulation doubles sharply.
TEST_F(PresentWindowTest, ScalingFilterReachesThePresent) {
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  SetWindowScale(2.0, 2.0);
  for (const auto& [filter, linear] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 0}}) {
    SetFullScreenScalingFilter(filter, 0);
    EXPECT_EQ(Flip().linear, linear) << "filter " << filter;
  }
  SetFullScreenScalingFilter(0, 0);
}

TEST_F(PresentWindowTest, EmulationDoublesWithSharpPixels) {
  SetFullScreenScalingFilter(0, 0);
  ASSERT_EQ(Set320x240Emulation(1), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(Flip().linear, 0);
  SetFullScreenScalingFilter(0, 0);
}

TEST_F(PresentWindowTest, Emulated320x240IsDoubledAtTheOrigin) {
  ASSERT_EQ(Set320x240Emulation(1), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  int w = 0, h = 0;
  GetScreenState(&w, &h, nullptr);
  ASSERT_EQ(w, 320);
  GetWindowState().clientRect = RECT{0, 0, 900, 700};
  EXPECT_EQ(Flip().dest, (RECT{0, 0, 640, 480}));
}

// After a display-mode change for full screen the next ten presents paint the display black
// first; mode 2 shows the screen 1:1, mode 1 stretched into the fit rectangle.
TEST_F(PresentWindowTest, FullScreenBlackFillsAfterADisplayModeChange) {
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ChangeWindowMode(0);
  const uint64_t fills = Graphics_GetLastPresentRecord()->blackFills;
  // The change rebuilds graphics, whose start-up presents are the first to paint black.
  ASSERT_EQ(SetFullScreenScaleMode(2), 0);
  ASSERT_EQ(GetFullScreenScaleMode(), 2);
  int flips = 0;
  while (flips < 20 && Flip().blackFill == 1) {
    EXPECT_EQ(Graphics_GetLastPresentRecord()->placement.blackWidth, 640);
    ++flips;
  }
  EXPECT_GT(flips, 0);
  EXPECT_EQ(Graphics_GetLastPresentRecord()->blackFills - fills, 10u);
  EXPECT_EQ(Flip().dest, (RECT{0, 0, 640, 480}));
  EXPECT_EQ(Graphics_GetLastPresentRecord()->blackFills - fills, 10u);

  ASSERT_EQ(SetFullScreenScaleMode(1), 0);  // the headless display is 1920 x 1080
  const GRAPHICS_PRESENT_PLACEMENT& p = Flip();
  EXPECT_EQ(p.blackFill, 1);
  EXPECT_EQ(p.blackWidth, 1920);
  EXPECT_EQ(p.blackHeight, 1080);
  EXPECT_EQ(p.dest, (RECT{240, 0, 1680, 1080}));
}

// While the software renderer draws to the front screen, the window timer presents it every
// 32 ms through the message pump; once the target is the back screen the timer stops.
TEST_F(PresentWindowTest, FrontScreenTimerPresentsWhileTheTargetIsTheFrontScreen) {
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GetDrawTarget(), kDrawTargetFrontScreen);  // as the start-up leaves it
  ASSERT_EQ(IsWindowActive(), 1);
  auto pumpFor = [](int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  // Pumps until the timer has presented twice; a loaded machine may need far longer than the
  // 64 ms that two runs take, so the deadline only guards against a timer that never runs.
  auto pumpUntilTwoPresents = [](uint64_t from) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Graphics_GetPresentCount() - from < 2 && std::chrono::steady_clock::now() < end) {
      PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  uint64_t before = Graphics_GetPresentCount();
  pumpUntilTwoPresents(before);
  EXPECT_GE(Graphics_GetPresentCount() - before, 2u);
  SetDrawTarget(kDrawTargetBackScreen);
  pumpFor(50);  // the timer's next run sees the back screen and stays off
  before = Graphics_GetPresentCount();
  pumpFor(150);
  EXPECT_EQ(Graphics_GetPresentCount(), before);
  // Setting the front screen again starts it again.
  SetDrawTarget(kDrawTargetFrontScreen);
  before = Graphics_GetPresentCount();
  pumpUntilTwoPresents(before);
  EXPECT_GE(Graphics_GetPresentCount() - before, 2u);
}

// A placement made for one client size lands in a drawable of another size with the client
// area fitted whole, aspect kept and centred.
TEST(PresentMapping, PlacementFitsIntoADrawableOfAnotherSize) {
  struct Case {
    WIN32_PRESENT_PLACEMENT in;
    int drawableW, drawableH;
    int x, y, w, h;
  };
  const Case cases[] = {
      {{0, 0, 640, 480, 640, 480, 0}, 640, 480, 0, 0, 640, 480},
      {{60, 20, 1280, 960, 1400, 1000, 0}, 1400, 1000, 60, 20, 1280, 960},
      {{0, 0, 640, 480, 640, 480, 0}, 1280, 480, 320, 0, 640, 480},   // pillar-boxed
      {{0, 0, 640, 480, 640, 480, 0}, 640, 960, 0, 240, 640, 480},    // letter-boxed
      {{0, 0, 640, 480, 640, 480, 0}, 1280, 960, 0, 0, 1280, 960},    // doubled
      {{0, 0, 640, 480, 0, 0, 0}, 100, 100, 0, 0, 640, 480},          // no client size: as given
  };
  for (const Case& c : cases) {
    int x = -1, y = -1, w = -1, h = -1;
    Win32Present_MapPlacement(c.in, c.drawableW, c.drawableH, &x, &y, &w, &h);
    EXPECT_EQ(x, c.x) << c.drawableW << "x" << c.drawableH;
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

}  // namespace
}  // namespace ZeRad
