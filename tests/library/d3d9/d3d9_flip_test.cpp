// The Direct3D 9 flip against the recording device: the sub back buffer goes into the back buffer
// before the swap chain presents the screen's rectangle; a failing copy or present fails the
// flip; a minimised window presents nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "library/core/winapi_table.h"
#include "library/window/window.h"
#include "library/graphics/draw_state.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_platform.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/graphics/dxapi_ddraw.h"
#include "library/graphics/graphics_system.h"
#include "platform/d3d/ddraw.h"
#include "library/graphics/screen_mode.h"
#include "library/soft/memimg.h"
#include "tests/library/d3d9/recording_device.h"

namespace ZeRad {
namespace {

using namespace testing_d3d9;

class D3D9FlipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartRecordingDevice(&rec_);
    saved_ = Screen;
    Screen.width = 320;
    Screen.height = 240;
    D3D9DEVICEINFO& d = Graphics_D3D9_Device;
    d.BackBufferSurface = Device()->backBuffer;
    Device()->CreateRenderTarget(320, 240, D3DFMT_X8R8G8B8, 0, 0, FALSE, &sub_, nullptr);
    d.SubBackBufferSurface = sub_;
    rec_.log.clear();
  }
  void TearDown() override {
    D3D9DEVICEINFO& d = Graphics_D3D9_Device;
    d.BackBufferSurface = nullptr;
    d.SubBackBufferSurface = nullptr;
    sub_->Release();
    Screen = saved_;
    GetWindowState().minimized = 0;
    StopRecordingDevice();
    EXPECT_EQ(rec_.live, 0);
  }
  Recorder rec_;
  SCREENSTATE saved_{};
  IDirect3DSurface9* sub_ = nullptr;
};

TEST_F(D3D9FlipTest, TheSubBackBufferGoesToTheBackBufferAndTheScreenIsPresented) {
  ASSERT_EQ(Graphics_D3D9_ScreenFlipBase(), 0);
  ASSERT_EQ(rec_.Count("StretchRect rt back 0"), 1);
  ASSERT_EQ(rec_.Count("Present 0,0,320,240 "), 1) << ::testing::PrintToString(rec_.log);
  // The copy happens before the present.
  const auto copy = std::find(rec_.log.begin(), rec_.log.end(), "StretchRect rt back 0");
  const auto present = std::find_if(rec_.log.begin(), rec_.log.end(), [](const std::string& s) { return s.rfind("Present", 0) == 0; });
  EXPECT_LT(copy, present);
}

TEST_F(D3D9FlipTest, AFailedCopyOrPresentFailsTheFlipAndAMinimisedWindowPresentsNothing) {
  rec_.failing = {"StretchRect"};
  EXPECT_EQ(Graphics_D3D9_ScreenFlipBase(), -1);
  EXPECT_EQ(rec_.Count("Present"), 0);
  rec_.failing = {"Present"};
  EXPECT_EQ(Graphics_D3D9_ScreenFlipBase(), -1);
  rec_.failing.clear();
  rec_.log.clear();
  GetWindowState().minimized = 1;
  EXPECT_EQ(Graphics_D3D9_ScreenFlipBase(), 0);
  EXPECT_EQ(rec_.Count("Present"), 0);
}

// The stretch to the display is bilinear unless the front end's scaling filter asks for nearest
// neighbour; the full-screen resolution mode plays no part in it.
TEST_F(D3D9FlipTest, TheFullScreenStretchIsNearestOnlyWhenTheScalingFilterSaysSo) {
  GetWindowSettings().windowMode = 0;
  const struct {
    int resolutionMode, scalingFilter;
    const char* copy;
  } cases[] = {{1, 0, "StretchRect rt back 2"}, {0, 1, "StretchRect rt back 1"}, {3, 1, "StretchRect rt back 1"}};
  for (const auto& c : cases) {
    Screen.fullScreenMode = c.resolutionMode;
    Screen.scalingFilter = c.scalingFilter;
    rec_.log.clear();
    const RECT source{0, 0, 320, 240};
    EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(&source), 0);
    EXPECT_EQ(rec_.Count(c.copy), 1) << ::testing::PrintToString(rec_.log);
  }
  GetWindowSettings().windowMode = 1;
}

// In full screen with the scaled resolution mode the flip presents the back buffer itself unless
// only a part of the screen is shown or the front end keeps the screen in an image of its own
// pixel format: then the sub back buffer is made first.
TEST_F(D3D9FlipTest, AFullScreenFlipMakesTheSubBackBufferForAShownPartOrAnOwnScreenImage) {
  GetWindowSettings().windowMode = 0;
  Screen.fullScreenMode = 2;
  D3D9DEVICEINFO& d = Graphics_D3D9_Device;
  d.SubBackBufferSurface = nullptr;
  d.BackBufferFormat = D3DFMT_X8R8G8B8;
  // The sub back buffer becomes render target 0 when it is made; it goes again after each case.
  IDirect3DSurface9* const target = Graphics_D3D9_StateCache.RenderTargets[0];
  const struct {
    const char* name;
    RECT shown;
    bool screenImage;
    bool made;
  } cases[] = {{"the whole screen", {}, false, false},
               {"a part of the screen", {0, 0, 160, 120}, false, true},
               {"a screen image", {}, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen.windowDrawRect = c.shown;
    if (c.screenImage) {
      ASSERT_EQ(MemImg_CreateDefault(&Graphics_SoftScreen, 320, 240, kMemImgKind32), 0);
    }
    EXPECT_EQ(Graphics_D3D9_ScreenFlip(), 0);
    EXPECT_EQ(d.SubBackBufferSurface != nullptr, c.made);
    if (c.screenImage) MemImg_Release(&Graphics_SoftScreen);
    DxApi_D3D9_ReleaseAndClear(d.SubBackBufferSurface);
    DxApi_D3D9_ReleaseAndClear(d.SubBackBufferTexture);
    Graphics_D3D9_StateCache.RenderTargets[0] = target;
  }
  Graphics_SoftScreen = MEMIMG{};
  d.SubBackBufferSurface = sub_;
  GetWindowSettings().windowMode = 1;
}

// A DirectDraw object that counts the vertical blanks waited for and returns at once.
int g_blankWaits = 0;
struct CountingDirectDraw : IDirectDraw7 {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Initialize(GUID*) override { return S_OK; }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return S_OK; }
  HRESULT WaitForVerticalBlank(DWORD, HANDLE) override {
    ++g_blankWaits;
    return S_OK;
  }
};
CountingDirectDraw g_countingDirectDraw;

// A minimised window presents nothing; a game that runs on while inactive waits for the vertical
// blank instead, unless waiting for vertical sync is off, so that it does not spin.
TEST_F(D3D9FlipTest, AMinimisedGameThatRunsWhileInactiveWaitsForTheVerticalBlank) {
  DirectDrawStandIn_SetFactory([](REFIID, void** out) -> HRESULT {
    *out = static_cast<IDirectDraw7*>(&g_countingDirectDraw);
    return S_OK;
  });
  ASSERT_EQ(DxApi_CreateDirectDraw7(), 0);
  WINDOW_SETTINGS& settings = GetWindowSettings();
  const int savedRun = settings.runWhileInactive, savedNoWait = Graphics_NoVSyncWait;
  GetWindowState().minimized = 1;
  const struct {
    int runWhileInactive, noVSyncWait, waits;
  } cases[] = {{1, 0, 1}, {0, 0, 0}, {1, 1, 0}};
  for (const auto& c : cases) {
    settings.runWhileInactive = c.runWhileInactive;
    Graphics_NoVSyncWait = c.noVSyncWait;
    g_blankWaits = 0;
    rec_.log.clear();
    EXPECT_EQ(Graphics_D3D9_ScreenFlipBase(), 0);
    EXPECT_EQ(rec_.Count("Present"), 0);
    EXPECT_EQ(g_blankWaits, c.waits) << c.runWhileInactive << " " << c.noVSyncWait;
  }
  settings.runWhileInactive = savedRun;
  Graphics_NoVSyncWait = savedNoWait;
  DxApi_ReleaseDirectDraw7();
  DirectDrawStandIn_SetFactory(nullptr);
}

TEST_F(D3D9FlipTest, InFullScreenTheSubBackBuffersTextureIsDrawnOverTheFitRectangle) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(Device()->CreateTexture(512, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
  D3D9DEVICEINFO& d = Graphics_D3D9_Device;
  d.SubBackBufferTexture = texture;
  d.SubBackBufferWidth = 512;
  d.SubBackBufferHeight = 256;
  GetWindowSettings().windowMode = 0;
  Screen.fullScreenMode = 1;
  rec_.draws.clear();
  const RECT source{0, 0, 320, 240};
  ASSERT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(&source), 0);
  GetWindowSettings().windowMode = 1;
  ASSERT_EQ(rec_.draws.size(), 1u);
  ASSERT_EQ(rec_.draws[0].size(), 4u * 28u);
  float last[7];
  std::memcpy(last, rec_.draws[0].data() + 3 * 28, sizeof last);
  EXPECT_FLOAT_EQ(last[0], float(Screen.fitRect.right) - 0.5f);
  EXPECT_FLOAT_EQ(last[1], float(Screen.fitRect.bottom) - 0.5f);
  EXPECT_FLOAT_EQ(last[5], 320.0f / 512.0f);
  EXPECT_FLOAT_EQ(last[6], 240.0f / 256.0f);
  EXPECT_EQ(rec_.lastFvf, DWORD(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1));
  // The render targets come back as they were.
  EXPECT_EQ(Graphics_D3D9_StateCache.RenderTargets[0], nullptr);
  d.SubBackBufferTexture = nullptr;
  texture->Release();
}

// The window calls of the border painting, recorded: a 400 x 300 client around the 320 x 240
// image, which the placement centres at (40, 30).
std::vector<RECT> g_fills;
int g_contexts = 0;

TEST_F(D3D9FlipTest, AMaximisedFixedWindowPaintsItsBordersOnThreeFlipsAfterEachRepaint) {
  const auto savedClient = WinApiTable.GetClientRect;
  const auto savedGet = WinApiTable.GetDC;
  const auto savedRelease = WinApiTable.ReleaseDC;
  const auto savedFill = WinApiTable.FillRect;
  WinApiTable.GetClientRect = [](HWND, LPRECT r) -> BOOL {
    *r = RECT{0, 0, 400, 300};
    return TRUE;
  };
  WinApiTable.GetDC = [](HWND) -> HDC {
    ++g_contexts;
    return reinterpret_cast<HDC>(uintptr_t{1});
  };
  WinApiTable.ReleaseDC = [](HWND, HDC) -> int {
    --g_contexts;
    return 1;
  };
  WinApiTable.FillRect = [](HDC, const RECT* r, HBRUSH) -> int {
    g_fills.push_back(*r);
    return 1;
  };
  WINDOW_STATE& window = GetWindowState();
  const WINDOW_STATE before = window;
  window.maximized = 1;
  window.clientRect = RECT{0, 0, 400, 300};
  window.maxClientRect = RECT{0, 0, 400, 300};
  Screen.modeWidth = 320;
  Screen.modeHeight = 240;
  struct Step {
    int repaint;
    bool painted;
  };
  // Nothing before a repaint; then three painted flips, then none until the next repaint.
  const Step steps[] = {{0, false}, {1, true}, {0, true}, {0, true}, {0, false}, {1, true}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    g_fills.clear();
    window.repaintRequest = steps[i].repaint;
    rec_.log.clear();
    ASSERT_EQ(Graphics_D3D9_ScreenFlipBase(), 0);
    EXPECT_EQ(rec_.Count("Present 0,0,320,240 40,30,360,270"), 1) << ::testing::PrintToString(rec_.log);
    EXPECT_EQ(window.repaintRequest, 0);
    if (!steps[i].painted) {
      EXPECT_TRUE(g_fills.empty());
      continue;
    }
    ASSERT_EQ(g_fills.size(), 4u);
    const RECT want[4] = {{0, 0, 400, 30}, {0, 270, 400, 300}, {0, 30, 40, 270}, {360, 30, 400, 270}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(g_fills[k].left, want[k].left) << k;
      EXPECT_EQ(g_fills[k].top, want[k].top) << k;
      EXPECT_EQ(g_fills[k].right, want[k].right) << k;
      EXPECT_EQ(g_fills[k].bottom, want[k].bottom) << k;
    }
  }
  EXPECT_EQ(g_contexts, 0) << "every context is released";
  // A window the user may resize paints nothing.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Graphics_D3D9_ScreenFlipBase(), 0);
  GetWindowSettings().resizable = 1;
  g_fills.clear();
  window.repaintRequest = 1;
  ASSERT_EQ(Graphics_D3D9_ScreenFlipBase(), 0);
  EXPECT_TRUE(g_fills.empty());
  GetWindowSettings().resizable = 0;
  window = before;
  WinApiTable.GetClientRect = savedClient;
  WinApiTable.GetDC = savedGet;
  WinApiTable.ReleaseDC = savedRelease;
  WinApiTable.FillRect = savedFill;
}

}  // namespace
}  // namespace ZeRad
