// A picture far taller than the screen scrolled upward, as a game's credits roll or panorama
// does, played by the player in a window on a private Xvfb display with each renderer: a
// 320 x 10000 roll and a 64 x 20000 strip, taller than the largest texture of the hardware
// back ends (16384), which they hold as two texture pieces, and a 32 x 20000 strip shown at
// twice its size, 40000 pixels tall, past what the software renderer's stretched copy steps
// through at once. Each back end's last frame shows the rows of the pictures that their final
// places put on the screen. The pictures are copied
// to a folder of the system's temporary folder after a failure or with PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/game_settings.h"
#include "fixtures/last_frame_game.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"
#include "tools/test_game_writer.h"

namespace {

namespace fs = std::filesystem;
using plavo::tools::TestCommand;

// Pixel (x, y) of the tall pictures: red and green tell the row (green changes every row, red
// every eight), blue the column. The values are multiples of 16 or 32, which a 16-bit screen
// keeps within a few steps, and neighbouring rows differ by 32 in some channel.
uint32_t TallPixel(int x, int y, int width) {
  const uint32_t r = uint32_t(y / 8 * 16 % 256), g = uint32_t(y % 8 * 32), b = uint32_t(x * 15 / (width - 1) * 16);
  return 0xFF000000u | r << 16 | g << 8 | b;
}

bool WriteTallPicture(const std::string& path, int width, int height) {
  ZeRad::BASEIMAGE image{};
  if (ZeRad::CreateARGB8BaseImage(width, height, &image) != 0) return false;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + int64_t{y} * image.Pitch);
    for (int x = 0; x < width; ++x) row[x] = TallPixel(x, y, width);
  }
  const bool ok = ZeRad::SaveBaseImageToPng(fs::path(path).u16string().c_str(), &image, 1) == 0;
  ZeRad::FreeBaseImage(&image);
  return ok;
}

// A picture command: operation 0 shows a file picture, 1 moves it, over `frames`, with its
// top-left corner at (x, y), zoomed to `zoom` percent.
TestCommand PictureCommand(int32_t operation, int32_t number, const std::string& file, int32_t frames, int32_t x,
                           int32_t y, int32_t zoom) {
  TestCommand c;
  c.arguments = {150, operation, number, frames, 1, 1, 1, 255, x, y, zoom, 0, 0, 0x64 << 16 | 0x64 << 8 | 0x64};
  c.strings = {file};
  return c;
}

struct TallPicture {
  const char* file;
  int width, height;
  int x, finalY;  // screen column of its left edge, and its top at the end of the scroll
  int zoom;       // percent
};
// The strip's last place puts its rows 16200 to 16679 on the screen: the hardware back ends'
// two texture pieces meet at row 16384, screen row 184. The zoomed strip's puts its rows
// 15000 to 15239 there, each on two screen rows.
constexpr TallPicture kPictures[] = {{"Pictures/roll.png", 320, 10000, 160, -9000, 100},
                                     {"Pictures/strip.png", 64, 20000, 560, -16200, 100},
                                     {"Pictures/zoomed.png", 32, 20000, 40, -30000, 200}};

// The demo's town at 640 x 480 with a common event that starts by itself, shows both pictures
// at the top of the screen, scrolls them up over 5 frames and waits.
plavo::tools::TestGame TallPictureGame() {
  plavo::tools::TestGame game = plavo::tools::MakeDemoGame();
  game.settings.bytes[kSettingBootFade] = 0;
  plavo::tools::TestCommonEvent scene;
  scene.name = "Credits";
  scene.condition = 0x21;  // automatic start while the first variable is 0
  scene.conditionVariable = 2000000;
  scene.conditionValue = 0;
  for (int i = 0; i < int(std::size(kPictures)); ++i) {
    const TallPicture& p = kPictures[i];
    scene.commands.push_back(PictureCommand(0, i + 1, p.file, 0, p.x, 0, p.zoom));
    scene.commands.push_back(PictureCommand(1, i + 1, "", 5, p.x, p.finalY, p.zoom));
  }
  TestCommand wait;
  wait.arguments = {180, 100000};
  scene.commands.push_back(wait);
  scene.commands.push_back(TestCommand{});
  game.commonEvents = {scene};
  game.system.types[0].ints[0][3] = -1;
  game.maps[0].events[0].pages[0].route.moveType = 0;
  return game;
}

class TallPictureFrameTest : public plavo_test::LastFrameGameTest {
 protected:
  TallPictureFrameTest() : LastFrameGameTest("plavo-tall-picture", TallPictureGame) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LastFrameGameTest::SetUp());
    if (IsSkipped()) return;
    for (const TallPicture& p : kPictures) {
      ASSERT_TRUE(WriteTallPicture(game_ + "/Data/" + p.file, p.width, p.height)) << p.file;
    }
  }
};

TEST_F(TallPictureFrameTest, EachRendererShowsTheScrolledRowsOfPicturesTallerThanATexture) {
  const struct {
    const char* graphics;
    const char* logLine;  // written by the back end's start-up
  } renderers[] = {{"software", nullptr},
                   {"d3d9", "画面のフォーマットは"},
                   {"d3d11", "IDXGIDevice1 を取得します.... 成功"}};
  for (const auto& renderer : renderers) {
    std::string log;
    const plavo_test::LastFrame frame = Run(renderer.graphics, 15, &log);
    if (renderer.logLine != nullptr) {
      ASSERT_NE(log.find(renderer.logLine), std::string::npos) << "the player did not draw through " << renderer.graphics;
    }
    ASSERT_EQ(frame.width, 640) << renderer.graphics;
    ASSERT_EQ(frame.height, 480) << renderer.graphics;
    for (const TallPicture& p : kPictures) {
      int wrong = 0;
      const int scale = p.zoom / 100;
      for (int y = 0; y < frame.height; ++y) {
        for (int x = p.x; x < p.x + p.width * scale; ++x) {
          const uint32_t want = TallPixel((x - p.x) / scale, (y - p.finalY) / scale, p.width),
                         got = frame.rgb[size_t(y) * 640 + x];
          if (plavo_test::ChannelDifference(want, got) > 12 && ++wrong <= 3) {
            ADD_FAILURE() << renderer.graphics << ", " << p.file << " at screen " << x << "," << y << ": " << std::hex
                          << got << " instead of " << (want & 0xFFFFFF);
          }
        }
      }
      EXPECT_EQ(wrong, 0) << renderer.graphics << ", " << p.file;
    }
  }
}

}  // namespace
