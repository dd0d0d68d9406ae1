// What the suites of pictures across a device restore share: the library on a hardware back end
// (our Direct3D stand-ins over OpenGL, on Mesa's llvmpipe under a private Xvfb) with the engine's
// restore installed, a fresh picture game in a folder of its own, solid images, the whole back
// screen compared pixel for pixel, and pictures of it kept in the test's folder (after a failure
// or with PLAVO_KEEP_PICTURES set).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/picture/picture_cache.h"
#include "fixtures/hardware_library.h"
#include "library/graphics/graph_reload.h"
#include "tests/engine/picture/picture_test_support.h"

namespace picture_test {

class RestorePictureTest : public plavo_test::HardwareLibraryTest {
 protected:
  explicit RestorePictureTest(const std::string& name) : HardwareLibraryTest(name, kScreenW, kScreenH) {}

  void SetUp() override {
    HardwareLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZeRad::SetGraphRestoreCallback(RestoreAllGraphics);
    savedDataFolder_ = DataFolderPath;
    FreshPictureGame(folder_.path());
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
  // A solid image of the game's Pictures folder, by the name a show takes.
  std::string Image(const std::string& name, uint32_t colour, int width = 16, int height = 16) {
    WriteImage(DataFolderPath + "Pictures/" + name, "solid", width, height, colour);
    return "Pictures/" + name;
  }
  void Show(int32_t number, const std::string& name, int32_t x, int32_t y, int32_t columns = 1) {
    g_PictureList.ShowPicturesInRange(number, number, name, columns, 1, x, y, 1, 255, 0, 0, 100, 100, 0, 0,
                                      kNeutralPackedColour, 0, false, false);
  }
  // One frame's update, then the picture layers over a cleared back screen and what a suite
  // draws before them.
  void Frame() {
    g_ScreenState.UpdateScreenStateTimers();
    g_PictureList.UpdatePictureList();
    ZeRad::SetDrawTarget(-2);
    ZeRad::SetBlendMode(0, 255);
    ZeRad::ClearDrawTarget();
    DrawBeforePictures();
    for (int layer : {-2, -1, 0, 1}) g_PictureList.DrawPictureLayer(layer);
  }
  virtual void DrawBeforePictures() {}
  // The whole back screen, row after row.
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

}  // namespace picture_test
