// A string picture shown with sharp sampling keeps it after a save and a load, in a game whose
// pictures draw smoothed: the text's inline image after a sharp one is drawn sharp again, as
// before the save. Played by the player in a window on a private Xvfb display with the Direct3D
// 11 renderer, whose filters the software renderer does not have. The picture is copied to a
// folder of the system's temporary folder after a failure or with PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/game_settings.h"
#include "fixtures/last_frame_game.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"
#include "tools/test_game_writer.h"

namespace {

using plavo::tools::TestCommand;

constexpr int kLeft = 200, kTop = 150, kZoom = 300;
constexpr uint32_t kWhite = 0xFFFFFF, kBlue = 0x0000FF;

TestCommand Command(std::vector<int32_t> arguments, std::string text = "") {
  TestCommand c;
  c.arguments = std::move(arguments);
  if (!text.empty()) c.strings = {text};
  return c;
}

bool WriteImage(const std::string& path, int size, bool checker) {
  ZeRad::BASEIMAGE image{};
  if (ZeRad::CreateARGB8BaseImage(size, size, &image) != 0) return false;
  for (int y = 0; y < size; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + int64_t{y} * image.Pitch);
    for (int x = 0; x < size; ++x) row[x] = checker ? ((x + y) % 2 == 0 ? 0xFF000000u | kWhite : 0xFF000000u | kBlue) : 0xFFFF0000u;
  }
  const bool ok = ZeRad::SaveBaseImageToPng(std::filesystem::path(path).u16string().c_str(), &image, 1) == 0;
  ZeRad::FreeBaseImage(&image);
  return ok;
}

// The demo's town whose pictures draw smoothed (setting byte 18), with a common event that starts
// by itself once: sharp sampling (system value 123), a string picture of a sharp red dot and a
// plain checker, a save, and a load of that save.
plavo::tools::TestGame SamplingGame() {
  plavo::tools::TestGame game = plavo::tools::MakeDemoGame();
  game.settings.bytes[kSettingBootFade] = 0;
  game.settings.bytes[kSettingPictureFilter] = 1;
  plavo::tools::TestCommonEvent scene;
  scene.name = "Sampling";
  scene.condition = 0x21;  // automatic start while the first variable is 0
  scene.conditionVariable = 2000000;
  scene.conditionValue = 0;
  std::vector<int32_t> show(14, 0);
  show[0] = 150;
  show[1] = 2 << 4;  // a text
  show[2] = 1;
  show[6] = 1;
  show[7] = 255;
  show[8] = kLeft;
  show[9] = kTop;
  show[10] = kZoom;
  show[13] = 0x00646464;
  scene.commands = {Command({121, 2000000, 1, 0, 0x4}), Command({121, 9000123, 1, 0, 0x4}),
                    Command(show, "\\imgS[Pictures/dot.png]\\img[Pictures/checker.png]"), Command({180, 2}),
                    Command({220, 0, 1}), Command({220, 1, 1}), TestCommand{}};
  game.commonEvents = {scene};
  game.system.types[0].ints[0][3] = -1;
  game.maps[0].events[0].pages[0].route.moveType = 0;
  return game;
}

class LoadedPictureSamplingTest : public plavo_test::LastFrameGameTest {
 protected:
  LoadedPictureSamplingTest() : LastFrameGameTest("plavo-loaded-sampling", SamplingGame) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LastFrameGameTest::SetUp());
    if (IsSkipped()) return;
    ASSERT_TRUE(WriteImage(game_ + "/Data/Pictures/dot.png", 4, false));
    ASSERT_TRUE(WriteImage(game_ + "/Data/Pictures/checker.png", 8, true));
  }
};

TEST_F(LoadedPictureSamplingTest, AStringPictureKeepsItsSharpSamplingAfterALoad) {
  std::string log;
  const plavo_test::LastFrame frame = Run("d3d11", 45, &log);
  ASSERT_NE(log.find("IDXGIDevice1 を取得します.... 成功"), std::string::npos) << "the player did not draw through d3d11";
  ASSERT_EQ(frame.width, 640);
  // The checker's texels, three pixels each, stand right of the dot: every pixel of the box it
  // covers is white or blue, none a mix of the two.
  int white = 0, blue = 0, mixed = 0;
  for (int y = kTop; y < kTop + 80; ++y) {
    for (int x = kLeft; x < kLeft + 80; ++x) {
      const uint32_t p = frame.rgb[size_t(y) * 640 + x];
      white += p == kWhite ? 1 : 0;
      blue += p == kBlue ? 1 : 0;
      const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
      mixed += r == g && b > 240 && r > 16 && r < 240 ? 1 : 0;
    }
  }
  EXPECT_GT(white, 200);
  EXPECT_GT(blue, 200);
  EXPECT_EQ(mixed, 0);
}

}  // namespace
