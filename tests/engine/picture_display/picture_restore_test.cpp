// Pictures across a lost Direct3D 9 device (our stand-in over OpenGL, on Mesa's llvmpipe under a
// private Xvfb): the device lets every texture go, the library makes them again and calls the
// engine's restore, which must fill the pictures' graphs and the screen captures again, or the
// pictures stay blank until they are shown anew. The back screen stays in the test's folder as
// PNG files after a failure or with PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>

#include <string>

#include "engine/picture/picture_cache.h"
#include "engine/text/graph_list.h"
#include "fixtures/hardware_library.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/backend_dispatch.h"
#include "platform/d3d/d3d9.h"
#include "tests/engine/picture/picture_test_support.h"

namespace {

using picture_test::kScreenH;
using picture_test::kScreenW;
using picture_test::Pixel;

class PictureRestoreTest : public plavo_test::HardwareLibraryTest {
 protected:
  PictureRestoreTest() : HardwareLibraryTest("picture-restore", kScreenW, kScreenH) {}
  std::string Graphics() const override { return "d3d9"; }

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
  std::string Image(const std::string& name, uint32_t colour) {
    picture_test::WriteImage(DataFolderPath + "Pictures/" + name, "solid", 16, 16, colour);
    return "Pictures/" + name;
  }
  void Show(int32_t number, const std::string& name, int32_t x, int32_t y) {
    g_PictureList.ShowPicturesInRange(number, number, name, 1, 1, x, y, 1, 255, 0, 0, 100, 100, 0, 0,
                                      kNeutralPackedColour, 0, false, false);
  }
  // One frame's update, then the picture layers over a cleared back screen.
  void Frame() {
    g_ScreenState.UpdateScreenStateTimers();
    g_PictureList.UpdatePictureList();
    ZeRad::SetDrawTarget(-2);
    ZeRad::SetBlendMode(0, 255);
    ZeRad::ClearDrawTarget();
    for (int layer : {-2, -1, 0, 1}) g_PictureList.DrawPictureLayer(layer);
  }
  void Keep(const std::string& name) {
    const std::u16string path = (dir_ / (name + ".png")).u16string();
    ZeRad::SaveDrawTargetRect(0, 0, kScreenW, kScreenH, path.c_str(), 2, 0, 0, 6);
  }

  TempFolder folder_;
  std::string savedDataFolder_;
};

// A picture from a file and one from the screen capture of it both show again after the loss.
TEST_F(PictureRestoreTest, PicturesAndCapturesShowAgainAfterALostDevice) {
  Show(1, Image("red.png", 0xFFE02010), 8, 8);
  Frame();
  ASSERT_EQ(Pixel(12, 12), 0xE02010u);
  Show(3, Image("blue.png", 0xFF2040C0), 40, 8);
  Game_PictureObject* filtered = g_PictureList.FindPicture(3);
  ASSERT_NE(filtered, nullptr);
  filtered->filterList.push_back({3});
  filtered->ApplyPictureFilter({3});
  Show(2, "<SCREENSHOT>", 160, 120);
  Frame();
  ASSERT_EQ(Pixel(12, 12), 0xE02010u);
  const uint32_t filteredColour = Pixel(44, 12);
  ASSERT_NE(filteredColour, 0x2040C0u) << "the filter changed the picture";
  ASSERT_EQ(Pixel(160 + 12, 120 + 12), 0xE02010u) << "the capture shows the picture";
  Keep("before");

  ZeRad::D3D9StandIn_LoseDevices(D3DERR_DEVICELOST);
  ZeRad::Graphics_Platform_CheckDeviceOnActivate();
  ASSERT_EQ(ZeRad::Graphics_BackendSelector, ZeRad::kGraphicsBackendD3D9);

  Frame();
  Keep("after");
  EXPECT_EQ(Pixel(12, 12), 0xE02010u) << "the file's picture";
  EXPECT_EQ(Pixel(160 + 12, 120 + 12), 0xE02010u) << "the capture's picture";
  EXPECT_EQ(Pixel(44, 12), filteredColour) << "the filtered picture";
  EXPECT_EQ(Pixel(100, 100), 0u);
}

}  // namespace
