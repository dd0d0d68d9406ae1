// The screen mask across a device restore on both hardware back ends (our Direct3D stand-ins over
// OpenGL, on Mesa's llvmpipe under a private Xvfb). The library makes its mask layer again empty
// and leaves the contents to the engine, whose restore stamps the mask again: the frames after
// the restore must be the frames before it, pixel for pixel. The back screen stays in the test's
// folder as PNG files after a failure or with PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/graphics/draw_shape.h"
#include "library/graphics/mask.h"
#include "library/image/color_pack.h"
#include "tests/engine/picture_display/restore_picture_fixture.h"

namespace {

using picture_test::kScreenW;
using picture_test::Pixel;

class MaskRestoreTest : public picture_test::RestorePictureTest, public ::testing::WithParamInterface<const char*> {
 protected:
  MaskRestoreTest() : RestorePictureTest(std::string("mask-restore-") + GetParam()) {}
  std::string Graphics() const override { return GetParam(); }
  // A ground that no mask switch precedes, as the map scene's distant view.
  void DrawBeforePictures() override {
    ZeRad::DrawRectangle(0, 0, kScreenW, 200, ZeRad::PackScreenColor(0x20, 0x40, 0xC0), 1);
  }
};

// A mask stamped over a cleared layer keeps a masked picture off its square; a picture without
// mask use and the ground drawn before any picture land there, from the first frame after the
// layer was made. After a restore, and after a second one with no frame between, the frames are
// the same.
TEST_P(MaskRestoreTest, TheStampedMaskHoldsAfterARestore) {
  g_ScreenMask.FillScreenMask(0);
  g_ScreenMask.DrawScreenMaskImage(20, 20, 1, 0, Image("mask.png", 0xFFFFFFFF, 40, 40));
  Show(1, Image("red.png", 0xFFE02010, 96, 96), 0, 0);
  Show(2, Image("green.png", 0xFF10C040), 50, 50);
  g_PictureList.ApplyPictureEffectToRange(1, 1, 1001, 0, 0, 0, 0);
  Frame();
  const std::vector<uint32_t> first = Screen();
  Frame();
  ExpectScreen(first);
  Keep("before");
  ASSERT_EQ(Pixel(10, 10), 0xE02010u) << "the masked picture outside the stamp";
  ASSERT_EQ(Pixel(30, 30), 0x2040C0u) << "the ground inside the stamp";
  ASSERT_EQ(Pixel(55, 55), 0x10C040u) << "the picture without mask use inside the stamp";
  ASSERT_EQ(Pixel(10, 220), 0u) << "the clear below the ground";
  const std::vector<uint32_t> before = Screen();

  for (const int restores : {1, 2}) {
    SCOPED_TRACE(restores);
    for (int i = 0; i < restores; ++i) ASSERT_EQ(ZeRad::Graphics_Screen_RestoreSystem(), 0);
    EXPECT_EQ(ZeRad::GetMaskEnabled(), 0) << "between frames the mask is off, as before the restore";
    Frame();
    Keep("after-" + std::to_string(restores));
    ExpectScreen(before);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, MaskRestoreTest, ::testing::Values("d3d11", "d3d9"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
