// The draw state on the software renderer: repeated settings that change nothing, the screen
// codes without an image of their own, a drawable graph without pixels, the subtractive-blend
// emulation handing the caller's parameter back to the renderer, and the snapshot pair bringing
// back the camera that a target change replaced.
#include <gtest/gtest.h>

#include <functional>

#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_fixture.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/image_loader_chain.h"
#include "library/soft/memimg.h"

namespace ZeRad {
namespace {

using DrawStateTest = GraphicsAloneTest;

// Runs each setter twice with the same arguments and requires the second call to leave
// DrawSettings_Changed alone.
TEST_F(DrawStateTest, RepeatingASettingChangesNothing) {
  // Out-of-range values are compared as stored, so the repeat is a no-op as well.
  const struct {
    const char* name;
    std::function<void()> set;
  } cases[] = {
      {"blend", [] { SetBlendMode(1, 300); }},
      {"alpha test", [] { SetAlphaTestMode(5, 300); }},
      {"filter", [] { SetDrawFilterMode(1); }},
      {"fog", [] { EnableFog(1); }},
      {"depth", [] { SetDepthEnable3D(1); }},
      {"address all", [] { SetTextureAddressModes(1, 2, -1); }},
      {"address one", [] { SetTextureAddressModes(4, 4, 3); }},
  };
  for (const auto& c : cases) {
    c.set();
    // Cleared between the two calls, since the first one may well change something; what counts is
    // whether the repeat raises it again.
    DrawSettings_Changed = 0;
    c.set();
    EXPECT_EQ(DrawSettings_Changed, 0) << c.name;
  }
  // Both 300s were stored as 255. A setter that compared the raw 300 with the stored 255 would see
  // a change on each repeat, so the limit has to be applied before the comparison.
  EXPECT_EQ(DrawSettings.BlendParam, 255);
  EXPECT_EQ(DrawSettings.AlphaTestRef, 255);
}

// A screen-mode change gives every draw setting its default again, the draw target too: the
// front screen, until the caller sets the back screen again. Leaving the front screen presents
// once, staying on the back screen does not.
TEST_F(DrawStateTest, AModeChangeResetsTheStateAndLeavingTheFrontScreenPresents) {
  // Moves the settings away from their defaults first, so that the values checked after the mode
  // change can only come from the reset.
  SetBlendMode(2, 100);
  SetDrawBrightness(10, 20, 30);
  SetAlphaTestMode(5, 7);
  SetDrawFilterMode(1);
  EnableFog(1);
  SetTextureAddressModes(1, 1, -1);
  SetDrawAdditiveColor(1, 2, 3);
  SetDrawClipArea(5, 5, 10, 10);
  ASSERT_EQ(SetScreenMode(320, 240, 32, 60), 0);
  EXPECT_EQ(DrawSettings.BlendMode, 0);
  EXPECT_EQ(DrawSettings.BlendParam, 0);
  EXPECT_EQ(DrawSettings.DrawBright, 0xFFFFFFu);
  EXPECT_EQ(DrawSettings.AlphaTestMode, -1);
  EXPECT_EQ(DrawSettings.SamplingMode, 0);
  EXPECT_EQ(DrawSettings.FogEnable, 0);
  EXPECT_EQ(DrawSettings.FogMode, 3);
  EXPECT_FLOAT_EQ(DrawSettings.FogEnd, 1500.0f);
  EXPECT_FLOAT_EQ(DrawSettings.DrawZ, 0.2f);
  // Index 15 shows that the reset reaches the high stages too; the call above with stage -1 had
  // set them all to 1.
  EXPECT_EQ(DrawSettings.AddressU[15], 3);
  EXPECT_EQ(DrawSettings.AdditiveColor[2], 0);
  EXPECT_EQ(DrawSettings.BlendImageGraph, -1);
  EXPECT_EQ(GetDrawTarget(), kDrawTargetFrontScreen);
  RECT r;
  GetDrawClipArea(&r);
  EXPECT_EQ(r.right, 320);
  EXPECT_EQ(r.bottom, 240);
  const uint64_t before = Graphics_GetPresentCount();
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
  EXPECT_EQ(Graphics_GetPresentCount(), before + 1);
  // Selecting the target that is already current is not a no-op: it presents nothing, yet this
  // small clip area still goes back to the full width of 320.
  SetDrawClipArea(1, 1, 2, 2);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
  EXPECT_EQ(Graphics_GetPresentCount(), before + 1);
  GetDrawClipArea(&r);
  EXPECT_EQ(r.right, 320);
}

TEST_F(DrawStateTest, ScreenCodesWithoutAnImageDrawLikeTheBackScreen) {
  for (const int code : {-3, -16}) {
    // A small clip area is set first, so the full 640x480 found afterwards shows that selecting
    // the code reset it.
    SetDrawClipArea(10, 10, 20, 20);
    ASSERT_EQ(SetDrawTarget(code), 0) << code;
    RECT r;
    GetDrawClipArea(&r);
    EXPECT_EQ(r.left, 0) << code;
    EXPECT_EQ(r.right, 640) << code;
    EXPECT_EQ(r.bottom, 480) << code;
    EXPECT_EQ(DrawSettings.DrawNothing, 0) << code;
    EXPECT_EQ(Graphics_SoftTarget, &Graphics_SoftScreen) << code;
  }
}

TEST_F(DrawStateTest, DrawableGraphWithoutPixelsIsRefusedBeforeAnythingChanges) {
  const int canvas = CreateDrawableGraph(32, 16, 0);
  ASSERT_NE(canvas, -1);
  GRAPHINFO* info = Graphics_Image_GetGraphInfo(canvas);
  // Zeroing the mark makes the graph count as having no pixels. The old value is kept because the
  // same graph has to work again below.
  const uint32_t mark = info->soft.setUpMark;
  info->soft.setUpMark = 0;
  SetDrawClipArea(1, 2, 3, 4);
  EXPECT_EQ(SetDrawTarget(canvas), -1);
  // The refused call must leave the target, its width and the clip area as they were: the right
  // edge is still the 3 set above, not 32 or 640.
  EXPECT_EQ(GetDrawTarget(), kDrawTargetBackScreen);
  EXPECT_EQ(DrawSettings.DrawTargetWidth, 640);
  EXPECT_EQ(DrawSettings.ClipArea.right, 3);
  info->soft.setUpMark = mark;
  // The same call succeeds once the mark is back, so the mark alone caused the refusal.
  EXPECT_EQ(SetDrawTarget(canvas), 0);
  EXPECT_EQ(Graphics_SoftTarget, &info->soft);
}

TEST_F(DrawStateTest, BlendImageChecksItsGraphAndClampsTheBorder) {
  const int blend = CreateDrawableGraph(16, 16, 0);
  ASSERT_NE(blend, -1);
  // This graph is valid, so the refusal comes from the second argument, 3. The next refusal is the
  // reverse: an accepted second argument with a handle already released.
  EXPECT_EQ(SetBlendImageGraph(blend, 3, 10, 10), -1);
  const int gone = CreateDrawableGraph(4, 4, 0);
  ReleaseHandle(gone);
  EXPECT_EQ(SetBlendImageGraph(gone, 1, 10, 10), -1);
  EXPECT_EQ(DrawSettings.BlendImageGraph, -1);
  EXPECT_EQ(Graphics_SoftBlend, nullptr);

  // Both border values lie outside 0 to 255 and are stored at the nearer end: 300 becomes 255 and
  // -5 becomes 0.
  ASSERT_EQ(SetBlendImageGraphWithBorder(blend, 300, -5), 0);
  EXPECT_EQ(DrawSettings.BlendImageGraph, blend);
  EXPECT_EQ(DrawSettings.BlendImageBorderParam, 255);
  EXPECT_EQ(DrawSettings.BlendImageBorderRange, 0);
  // The renderer points at the graph's own source image rather than at a copy, so the pointer has
  // to be cleared when the selection ends, as checked at the end of this test.
  EXPECT_EQ(Graphics_SoftBlend, &Graphics_Image_GetGraphInfo(blend)->source->image);
  // The software weights follow every selection, from the clamped values: range 0 is a hard
  // edge at the top value, parameter 128 over range 255 passes each blend byte as it is.
  EXPECT_EQ(MemImg_BlendImageWeight[254], 0);
  EXPECT_EQ(MemImg_BlendImageWeight[255], 1);
  ASSERT_EQ(SetBlendImageGraphWithBorder(blend, 128, 255), 0);
  // Steps of 51 check 0, 51, 102, 153, 204 and 255, so both ends of the table are covered.
  for (int i = 0; i < 256; i += 51) EXPECT_EQ(MemImg_BlendImageWeight[i], i);

  ASSERT_EQ(SetBlendImageGraph(0, 0), 0);
  EXPECT_EQ(DrawSettings.BlendImageGraph, -1);
  EXPECT_EQ(Graphics_SoftBlend, nullptr);
}

TEST_F(DrawStateTest, TransparentColourReachesGraphsAndLoadsExceptOnAPaletteScreen) {
  // The colour is global and is also passed on to the image loader, so it is saved here and set
  // again at the end.
  const uint32_t saved = GraphCreate.TransColor;
  EXPECT_EQ(SetTransparentColor(0x1FF, 0x80, -1), 0);  // each component keeps its low byte
  EXPECT_EQ(GraphCreate.TransColor, 0xFF80FFu);
  EXPECT_EQ(BaseImage_GetCurrentLoadSettings().TransColor, 0xFF80FFu);
  int r = 0, g = 0, b = 0;
  EXPECT_EQ(GetTransparentColor(&r, &g, &b), 0);
  EXPECT_EQ(r, 0xFF);
  EXPECT_EQ(g, 0x80);
  EXPECT_EQ(b, 0xFF);

  const int bits = Screen.colorBits;
  // Writing the depth directly imitates a palette screen without a mode change. Setting the colour
  // then still answers 0 but stores nothing, while reading it answers -1.
  Screen.colorBits = 8;
  EXPECT_EQ(SetTransparentColor(1, 2, 3), 0);
  EXPECT_EQ(GetTransparentColor(&r, &g, &b), -1);
  Screen.colorBits = bits;
  EXPECT_EQ(GraphCreate.TransColor, 0xFF80FFu);
  // The shifted values need no mask, because the setter keeps the low byte of each: 0xFF80FF >> 8
  // is 0xFF80, which gives 0x80.
  SetTransparentColor(saved >> 16, saved >> 8, saved);
}

TEST_F(DrawStateTest, SubtractEmulationHandsTheCallersParameterBack) {
  SetBlendMode(3, 100);
  SetDrawBrightness(10, 20, 30);
  const RECT box{5, 5, 15, 15};
  // Between Begin and End the draw state is in mode 5, while the renderer holds the caller's
  // parameter of 100. End has to return both DrawSettings and the renderer's MemImg values to mode
  // 3 and 100, or the next draw would blend differently.
  Graphics_Draw_SubtractEmulationBegin(&box);
  EXPECT_EQ(DrawSettings.BlendMode, 5);
  EXPECT_EQ(MemImg_BlendParam, 100);
  Graphics_Draw_SubtractEmulationEnd(&box);
  EXPECT_EQ(DrawSettings.BlendMode, 3);
  EXPECT_EQ(DrawSettings.BlendParam, 100);
  EXPECT_EQ(MemImg_BlendMode, 3);
  EXPECT_EQ(MemImg_BlendParam, 100);
  // The brightness is packed as red, green, blue: 10, 20 and 30 are 0x0A, 0x14 and 0x1E.
  EXPECT_EQ(DrawSettings.DrawBright, 0x0A141Eu);
}

TEST_F(DrawStateTest, SnapshotBringsBackTheCameraATargetChangeReplaced) {
  SetCameraLookAtD(VECTOR3_D{1, 2, 3}, VECTOR3_D{4, 5, 6}, VECTOR3_D{0, 1, 0});
  MATRIX4_D world = kIdentityMatrixDouble;
  world.m[3][0] = 7;
  SetWorldMatrixD(world);
  Camera.projectionType = 1;
  Camera.orthoSize = 50.0;
  Camera.nearZ = 2.0;
  Camera.farZ = 900.0;
  Camera.aspect = 2.0;
  // The projection fields were written straight into Camera, so this call has to come after them
  // and before the copy taken for comparison.
  Graphics_Camera_ApplyProjectionSettings();
  SetDrawClipArea(10, 20, 300, 200);
  SetBlendMode(2, 77);
  const CAMERA_STATE before = Camera;

  DRAWSTATE_SNAPSHOT snapshot;
  ASSERT_EQ(Graphics_DrawSetting_SaveState(&snapshot), 0);
  const int canvas = CreateDrawableGraph(64, 32, 0);
  // Selecting the canvas replaces the camera and the clip area, which gives the restore something
  // to undo. The assertion on projectionType below confirms it; without that change the test would
  // prove nothing.
  ASSERT_EQ(SetDrawTarget(canvas), 0);
  SetBlendMode(0, 0);
  ASSERT_EQ(Camera.projectionType, 0);  // the canvas got its default camera
  ASSERT_EQ(Graphics_DrawSetting_RestoreState(&snapshot), 0);

  EXPECT_EQ(GetDrawTarget(), kDrawTargetBackScreen);
  EXPECT_EQ(DrawSettings.BlendMode, 2);
  EXPECT_EQ(DrawSettings.BlendParam, 77);
  // Selecting a target resets the clip area and can replace the camera, so a restore has to put
  // these back after the target, or the values checked from here on would be lost.
  EXPECT_EQ(DrawSettings.ClipArea.left, 10);
  EXPECT_EQ(DrawSettings.ClipArea.bottom, 200);
  EXPECT_EQ(Camera.projectionType, 1);
  EXPECT_DOUBLE_EQ(Camera.orthoSize, 50.0);
  EXPECT_DOUBLE_EQ(Camera.nearZ, 2.0);
  EXPECT_DOUBLE_EQ(Camera.farZ, 900.0);
  EXPECT_DOUBLE_EQ(Camera.aspect, 2.0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // The matrices are compared within 1e-12 rather than bit for bit, which leaves a restore
      // free to compute them again.
      EXPECT_NEAR(Camera.world.m[r][c], before.world.m[r][c], 1e-12);
      EXPECT_NEAR(Camera.view.m[r][c], before.view.m[r][c], 1e-12);
      EXPECT_NEAR(Camera.projection.m[r][c], before.projection.m[r][c], 1e-12);
      EXPECT_NEAR(Camera.cameraViewport.m[r][c], before.cameraViewport.m[r][c], 1e-12);
    }
}

}  // namespace
}  // namespace ZeRad
