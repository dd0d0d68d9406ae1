// The Direct3D 9 flip against the recording device: the sub back buffer goes into the back buffer
// before the swap chain presents the screen's rectangle; a failing copy or present fails the
// flip; a minimised window presents nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "library/core/window.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_platform.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/graphics/screen_mode.h"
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

}  // namespace
}  // namespace ZeRad
