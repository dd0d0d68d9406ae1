// A 320 x 240 game shown at twice its size, played by the player in a window on a private Xvfb
// display (OpenGL through Mesa's llvmpipe) with each renderer: the town map with its
// characters, a message with a face, a choice, and a picture of every kind (an
// image zoomed and turned, a string, a window skin and a shape). The game draws in screen
// pixels, twice its own, so the hardware back ends, which know nothing of the factor, must
// draw the last frame as the software renderer does. The pictures are copied to a folder of
// the system's temporary folder after a failure or with PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/game_settings.h"
#include "fixtures/last_frame_game.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/png_libpng.h"
#include "tools/test_game_writer.h"

namespace {

namespace fs = std::filesystem;
using plavo::tools::TestCommand;

// The demo draws its images for 32-pixel tiles: the game of 16-pixel tiles takes every other
// pixel of every other row, opaque where the image has no alpha.
bool HalveImage(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ZeRad::BASEIMAGE image{}, half{};
  if (ZeRad::BaseImage_Decode_PngLib(bytes, &image, 0) != 0) return false;
  bool ok = ZeRad::CreateARGB8BaseImage(image.Width / 2, image.Height / 2, &half) == 0;
  for (int y = 0; ok && y < half.Height; ++y) {
    for (int x = 0; x < half.Width; ++x) {
      int r = 0, g = 0, b = 0, a = 0;
      ZeRad::GetBaseImagePixel(&image, 2 * x, 2 * y, &r, &g, &b, &a);
      ZeRad::SetBaseImagePixel(&half, x, y, r, g, b, image.ColorFormat.AlphaWidth != 0 ? a : 255);
    }
  }
  ok = ok && ZeRad::SaveBaseImageToPng(path.u16string().c_str(), &half, 1) == 0;
  ZeRad::FreeBaseImage(&image);
  if (half.Pixels != nullptr) ZeRad::FreeBaseImage(&half);
  return ok;
}

TestCommand SceneCommand(std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
  TestCommand c;
  c.arguments = std::move(arguments);
  c.strings = std::move(strings);
  return c;
}

// The picture command's show: source 0 a file, 2 a string, 3 a window skin or shape sized to
// columns x rows pixels; anchor 1 the centre.
TestCommand ShowScenePicture(int32_t number, int32_t source, const std::string& name, int32_t x, int32_t y,
                             int32_t anchor, int32_t zoom, int32_t angle, int32_t columns = 1, int32_t rows = 1) {
  return SceneCommand({150, source << 4 | anchor << 12, number, 0, columns, rows, 1, 255, x, y, zoom, angle, 0,
                       0x64 << 16 | 0x64 << 8 | 0x64},
                      {name});
}

// The demo's town and images in a 320 x 240 game of 16-pixel tiles, which the start-up shows
// at twice its size. A common event that starts by itself shows the pictures, the message and
// the choice. Nothing else moves: a slow run skips draws, and the last frame kept may be one
// drawn a few turns before the last, so the townsperson stands, and the fog and the drifting
// sky stay away.
plavo::tools::TestGame FactorTwoGame() {
  plavo::tools::TestGame game = plavo::tools::MakeDemoGame();
  game.settings.bytes[kSettingTileSize] = 16;
  game.settings.bytes[kSettingFreeScreenSize] = 1;
  game.settings.bytes[kSettingWindowScale] = 1;
  game.settings.bytes[kSettingBootFade] = 0;
  game.settings.values[kValueScreenWidth] = 320;
  game.settings.values[kValueScreenHeight] = 240;
  game.settings.values[kValueBootImageX] = 0;
  game.settings.values[kValueBootImageY] = 0;
  plavo::tools::TestCommonEvent scene;
  scene.name = "Scene";
  scene.condition = 0x21;  // automatic start while the first variable is 0
  scene.conditionVariable = 2000000;
  scene.conditionValue = 0;
  scene.commands = {
      ShowScenePicture(1, 0, "Pictures/face.png", 250, 70, 1, 150, 35),
      ShowScenePicture(2, 2, "Factor two", 8, 6, 0, 100, 0),
      ShowScenePicture(3, 3, "System/box.png", 196, 4, 0, 100, 0, 64, 40),
      ShowScenePicture(4, 3, "<CIRCLE>", 20, 40, 0, 100, 0, 48, 32),
      SceneCommand({101}, {"\\img[Pictures/face.png]Hello there"}),
      SceneCommand({102, 2 | (1 << 4)}, {"Yes", "No"}),
      SceneCommand({401, 1}),
      SceneCommand({401, 2}),
      SceneCommand({499}),
      SceneCommand({0}),
  };
  game.commonEvents = {scene};
  game.system.types[0].ints[0][3] = -1;
  game.maps[0].events[0].pages[0].route.moveType = 0;
  return game;
}

class FactorTwoFrameTest : public plavo_test::LastFrameGameTest {
 protected:
  FactorTwoFrameTest() : LastFrameGameTest("plavo-factor-two", FactorTwoGame) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LastFrameGameTest::SetUp());
    if (IsSkipped()) return;
    for (const char* image : {"Tiles/demo.png", "Autotiles/water.png", "Autotiles/wall.png", "Autotiles/floor.png",
                              "Characters/player.png", "Characters/npc.png", "Pictures/sky.png", "Pictures/fog.png",
                              "Pictures/face.png"}) {
      ASSERT_TRUE(HalveImage(game_ + "/Data/" + image)) << image;
    }
  }
};

// Each hardware back end's frame against the software renderer's, with the tolerance of the
// demo's hardware test: pixels beyond 24 steps in a channel, at the edges of the turned picture
// and the glyphs' blended rims, stay under a fiftieth of the screen.
TEST_F(FactorTwoFrameTest, EachHardwareBackEndDrawsTheFactorTwoFrameAsSoftwareDoes) {
  std::string log;
  const plavo_test::LastFrame software = Run("software", 100, &log);
  ASSERT_EQ(software.width, 640);
  ASSERT_EQ(software.height, 480);
  const struct {
    const char* graphics;
    const char* logLine;  // written by the back end's start-up
  } backEnds[] = {{"d3d9", "画面のフォーマットは"}, {"d3d11", "IDXGIDevice1 を取得します.... 成功"}};
  for (const auto& backEnd : backEnds) {
    const plavo_test::LastFrame hardware = Run(backEnd.graphics, 100, &log);
    ASSERT_NE(log.find(backEnd.logLine), std::string::npos) << "the player did not draw through " << backEnd.graphics;
    ASSERT_EQ(hardware.width, software.width) << backEnd.graphics;
    ASSERT_EQ(hardware.height, software.height) << backEnd.graphics;
    int beyond = 0;
    for (size_t i = 0; i < software.rgb.size(); ++i) beyond += plavo_test::ChannelDifference(software.rgb[i], hardware.rgb[i]) > 24;
    EXPECT_LT(beyond, software.width * software.height / 50) << backEnd.graphics;
  }
}

}  // namespace
