// The screen mask across a device restore on both hardware back ends (our Direct3D stand-ins over
// OpenGL, on Mesa's llvmpipe under a private Xvfb). The library makes its mask layer again empty
// and leaves the contents to the engine, whose restore stamps the mask again: the frames after
// the restore must be the frames before it, pixel for pixel. The back screen stays in the test's
// folder as PNG files after a failure or with PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/picture/picture_cache.h"
#include "fixtures/hardware_library.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/mask.h"
#include "library/image/color_pack.h"
#include "tests/engine/picture/picture_test_support.h"

namespace {

using picture_test::kScreenH;
using picture_test::kScreenW;
using picture_test::Pixel;

class MaskRestoreTest : public plavo_test::HardwareLibraryTest, public ::testing::WithParamInterface<const char*> {
 protected:
  MaskRestoreTest() : HardwareLibraryTest(std::string("mask-restore-") + GetParam(), kScreenW, kScreenH) {}
  std::string Graphics() const override { return GetParam(); }

  void SetUp() override {
    HardwareLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZeRad::SetGraphRestoreCallback(RestoreAllGraphics);
    savedDataFolder_ = DataFolderPath;
    picture_test::FreshPictureGame(folder_.path());
  }
  void TearDown() override {
    if (Ready()) {
      g_PictureList.ClearPictureList(true);
      g_PictureGraphicCache = PictureGraphicCache();
      g_ScreenState = Game_ScreenState();
      g_ScreenMask = ScreenMask();
      DataFolderPath = savedDataFolder_;
    }
    HardwareLibraryTest::TearDown();
  }
  std::string Image(const std::string& name, int w, int h, uint32_t colour) {
    picture_test::WriteImage(DataFolderPath + "Pictures/" + name, "solid", w, h, colour);
    return "Pictures/" + name;
  }
  // A frame as the map scene draws it: the clear and a ground that no mask switch precedes (a
  // distant view), then the picture layers, each picture switching the mask as it asks.
  void Frame() {
    g_ScreenState.UpdateScreenStateTimers();
    g_PictureList.UpdatePictureList();
    ZeRad::SetDrawTarget(-2);
    ZeRad::SetBlendMode(0, 255);
    ZeRad::ClearDrawTarget();
    ZeRad::DrawRectangle(0, 0, kScreenW, 200, ZeRad::PackScreenColor(0x20, 0x40, 0xC0), 1);
    for (int layer : {-2, -1, 0, 1}) g_PictureList.DrawPictureLayer(layer);
  }
  static std::vector<uint32_t> Screen() { return plavo_test::ReadDrawTargetPixels(kScreenW, kScreenH); }
  // Every pixel as in `before`; the first that differs and the count are reported.
  static void ExpectScreen(const std::vector<uint32_t>& before) {
    const std::vector<uint32_t> after = Screen();
    ASSERT_EQ(after.size(), before.size());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < after.size(); ++i) {
      if (after[i] != before[i] && differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "first at (" << first % kScreenW << ", " << first / kScreenW << "): " << std::hex
                             << after[first] << " instead of " << before[first];
  }
  void Keep(const std::string& name) {
    const std::u16string path = (dir_ / (name + ".png")).u16string();
    ZeRad::SaveDrawTargetRect(0, 0, kScreenW, kScreenH, path.c_str(), 2, 0, 0, 6);
  }

  TempFolder folder_;
  std::string savedDataFolder_;
};

// A mask stamped over a cleared layer keeps a masked picture off its square; a picture without
// mask use and the ground drawn before any picture land there. After a restore, and after a
// second one with no frame between, the frames are the same.
TEST_P(MaskRestoreTest, TheStampedMaskHoldsAfterARestore) {
  g_ScreenMask.FillScreenMask(0);
  g_ScreenMask.DrawScreenMaskImage(20, 20, 1, 0, Image("mask.png", 40, 40, 0xFFFFFFFF));
  g_PictureList.ShowPicturesInRange(1, 1, Image("red.png", 96, 96, 0xFFE02010), 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0,
                                    0, kNeutralPackedColour, 0, false, false);
  g_PictureList.ShowPicturesInRange(2, 2, Image("green.png", 16, 16, 0xFF10C040), 1, 1, 50, 50, 1, 255, 0, 0, 100,
                                    100, 0, 0, kNeutralPackedColour, 0, false, false);
  g_PictureList.ApplyPictureEffectToRange(1, 1, 1001, 0, 0, 0, 0);
  Frame();
  Frame();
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
