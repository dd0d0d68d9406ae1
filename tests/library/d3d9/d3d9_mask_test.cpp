// The Direct3D 9 mask screen against the recording device: texture sizes, the bitmap's bytes in
// the texels' top byte (clipped to the draw area), a fill that stays inside the texture, and the
// composite quad of a masked call's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_mask.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/mask.h"
#include "tests/library/d3d9/recording_device.h"

namespace ZeRad {
namespace {

using namespace testing_d3d9;

// Runs the mask code on a 300 x 200 draw area, once for each texel format passed as the parameter.
// The fixture points the shared MaskState at a bitmap it owns, and saves the globals it replaces
// so that teardown can put them back. One test follows bytes from that bitmap into the image
// texture's memory; the other brackets an empty draw with begin and end and reads the recorded
// calls and vertices. Both create the mask screen first.
class D3D9MaskTest : public ::testing::TestWithParam<D3DFORMAT> {
 protected:
  void SetUp() override {
    rec_.extraPitch = 8;
    StartRecordingDevice(&rec_);
    D3D9DEVICEINFO& d = Graphics_D3D9_Device;
    savedTable_[0] = d.FormatTable[kD3D9RoleDrawScreen];
    savedTable_[1] = d.FormatTable[kD3D9RoleAlphaTestScreen];
    d.FormatTable[kD3D9RoleDrawScreen] = D3DFMT_X8R8G8B8;
    d.FormatTable[kD3D9RoleAlphaTestScreen] = GetParam();
    d.BackBufferFormat = D3DFMT_X8R8G8B8;
    savedMask_ = MaskState;
    savedArea_ = DrawSettings.ClipArea;
    DrawSettings.ClipArea = RECT{0, 0, 300, 200};
    // One byte per pixel, so pitch equals width. MaskState keeps a raw pointer into this vector,
    // which must not be resized while a test runs.
    bitmap_.assign(300 * 200, 0);
    MaskState.bitmap = bitmap_.data();
    MaskState.pitch = 300;
    MaskState.width = 300;
    MaskState.height = 200;
  }
  void TearDown() override {
    // The surfaces go before the device stops, since the live count below must reach zero.
    Graphics_D3D9_Mask_ReleaseSurfaces();
    D3D9DEVICEINFO& d = Graphics_D3D9_Device;
    d.FormatTable[kD3D9RoleDrawScreen] = savedTable_[0];
    d.FormatTable[kD3D9RoleAlphaTestScreen] = savedTable_[1];
    MaskState = savedMask_;
    DrawSettings.ClipArea = savedArea_;
    StopRecordingDevice();
    EXPECT_EQ(rec_.live, 0);
  }
  MemSurface* Image() { return Mem(Graphics_D3D9_Mask_ImageTexture())->levels[0]; }
  Recorder rec_;
  D3DFORMAT savedTable_[2] = {};
  MASK_STATE savedMask_{};
  RECT savedArea_{};
  std::vector<uint8_t> bitmap_;
};

TEST_P(D3D9MaskTest, TheBitmapGoesIntoEachTexelsTopByteAndTheFillStaysInsideTheTexture) {
  ASSERT_EQ(Graphics_D3D9_Mask_CreateScreenTiming1(300, 200), 0);
  int w = 0, h = 0;
  Graphics_D3D9_Mask_TextureSize(&w, &h);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 256);
  // The top byte is the texel's last in memory: offset 3 in the 32-bit format, offset 1 in the
  // 16-bit one. In A4R4G4B4 it holds alpha and red together, so 0x0F means alpha 0 and 0x10 means
  // alpha 1.
  const int bpp = BytesPerPixel(GetParam());
  bitmap_[10 * 300 + 20] = 0x0F;
  bitmap_[10 * 300 + 21] = 0x10;
  bitmap_[150 * 300 + 299] = 0xFF;
  RECT whole{-5, -5, 400, 400};  // clipped to the draw area
  ASSERT_EQ(Graphics_D3D9_Mask_UpdateImageTexture(&whole), 0);
  EXPECT_EQ(Image()->At(20, 10)[bpp - 1], 0x0F);
  EXPECT_EQ(Image()->At(21, 10)[bpp - 1], 0x10);
  EXPECT_EQ(Image()->At(299, 150)[bpp - 1], 0xFF);
  EXPECT_EQ(Image()->At(19, 10)[bpp - 1], 0x00);
  EXPECT_TRUE(Image()->GuardIntact());
  Graphics_D3D9_Mask_Fill(1);
  // Texel (511, 255) lies far outside the 300 x 200 draw area, so the fill has to cover the whole
  // 512 x 256 texture.
  EXPECT_EQ(Image()->At(511, 255)[0], 0xFF);
  EXPECT_TRUE(Image()->GuardIntact());
  Graphics_D3D9_Mask_Fill(0);
  EXPECT_EQ(Image()->At(100, 100)[bpp - 1], 0x00);
}

INSTANTIATE_TEST_SUITE_P(Formats, D3D9MaskTest, ::testing::Values(D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4));

TEST_P(D3D9MaskTest, AMaskedCallEndsWithOneQuadFromTheMaskScreenIntoTheRealTarget) {
  ASSERT_EQ(Graphics_D3D9_Mask_CreateScreenTiming1(300, 200), 0);
  Graphics_D3D9_Device.BackBufferSurface = Device()->backBuffer;
  const int savedTarget = DrawSettings.DrawTarget[0];
  DrawSettings.DrawTarget[0] = kDrawTargetBackScreen;
  MaskState.active = 1;
  const RECT box{10, 20, 110, 70};
  Graphics_D3D9_Mask_BeginDraw(&box);
  EXPECT_EQ(rec_.Count("StretchRect back tex0"), 1);
  // A model drawn inside the bracket left fog on: the quad goes without it, and the fog is the
  // draws' again afterwards.
  ASSERT_EQ(Graphics_D3D9_StateCache_SetFogEnable(1), 0);
  // Cleared after fog was switched on, so the fog entries found below come from the end call
  // alone.
  rec_.draws.clear();
  rec_.log.clear();
  Graphics_D3D9_Mask_EndDraw(&box);
  ASSERT_EQ(rec_.draws.size(), 1u);
  const auto at = [&](const std::string& entry) {
    return std::find(rec_.log.begin(), rec_.log.end(), entry) - rec_.log.begin();
  };
  const auto quad = std::find_if(rec_.log.begin(), rec_.log.end(),
                                 [](const std::string& s) { return s.rfind("DrawPrimitiveUP", 0) == 0; }) -
                    rec_.log.begin();
  EXPECT_LT(at("SetRenderState 28 0"), quad);
  EXPECT_GT(at("SetRenderState 28 1"), quad);
  EXPECT_EQ(Graphics_D3D9_StateCache.FogEnable, 1);
  Graphics_D3D9_StateCache_SetFogEnable(0);
  EXPECT_EQ(rec_.lastFvf, DWORD(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2));
  // Four vertices of 40 bytes: position 16, diffuse 4, specular 4 and two texture coordinate pairs
  // of 8 each. As floats, the first pair therefore sits at indices 6 and 7.
  ASSERT_EQ(rec_.draws[0].size(), 4u * 40u);
  float first[10];
  std::memcpy(first, rec_.draws[0].data(), sizeof(first));
  // The box corner (10, 20) moves by half a pixel, as Direct3D 9 needs to line texels up with
  // pixels. The texture coordinates stay unshifted: 10/512 and 20/256.
  EXPECT_FLOAT_EQ(first[0], 9.5f);
  EXPECT_FLOAT_EQ(first[1], 19.5f);
  EXPECT_FLOAT_EQ(first[6], 10.0f / 512.0f);
  EXPECT_FLOAT_EQ(first[7], 20.0f / 256.0f);
  // The mask screen is the render target again afterwards.
  EXPECT_EQ(Graphics_D3D9_StateCache.RenderTargets[0], Graphics_D3D9_Mask_ScreenSurface());
  MaskState.active = 0;
  DrawSettings.DrawTarget[0] = savedTarget;
  Graphics_D3D9_Device.BackBufferSurface = nullptr;
}

}  // namespace
}  // namespace ZeRad
