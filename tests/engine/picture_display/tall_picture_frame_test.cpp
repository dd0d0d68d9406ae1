// A picture far taller than the screen scrolled upward, as a game's credits roll or panorama
// does, played by the player in a window on a private Xvfb display with each renderer: a
// 320 x 10000 roll and a 64 x 20000 strip, taller than the largest texture of the hardware
// back ends (16384), which they hold as two texture pieces. Each back end's last frame shows
// the rows of both pictures that their final places put on the screen. The pictures are copied
// to a folder of the system's temporary folder after a failure or with PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/game_settings.h"
#include "engine/core/temp_folder.h"
#include "fixtures/demo_build.h"
#include "fixtures/xvfb_display.h"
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

struct Frame {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB a pixel, row after row
};

bool LoadFrame(const fs::path& path, Frame* frame) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ZeRad::BASEIMAGE image{};
  if (ZeRad::BaseImage_Decode_PngLib(bytes, &image, 0) != 0) return false;
  frame->width = image.Width;
  frame->height = image.Height;
  frame->rgb.clear();
  for (int y = 0; y < image.Height; ++y) {
    for (int x = 0; x < image.Width; ++x) {
      int r = 0, g = 0, b = 0, a = 0;
      ZeRad::GetBaseImagePixel(&image, x, y, &r, &g, &b, &a);
      frame->rgb.push_back(uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
    }
  }
  ZeRad::FreeBaseImage(&image);
  return true;
}

// A picture command: operation 0 shows a file picture, 1 moves it, over `frames`, with its
// top-left corner at (x, y).
TestCommand PictureCommand(int32_t operation, int32_t number, const std::string& file, int32_t frames, int32_t x,
                           int32_t y) {
  TestCommand c;
  c.arguments = {150, operation, number, frames, 1, 1, 1, 255, x, y, 100, 0, 0, 0x64 << 16 | 0x64 << 8 | 0x64};
  c.strings = {file};
  return c;
}

struct TallPicture {
  const char* file;
  int width, height;
  int x, finalY;  // screen column of its left edge, and its top at the end of the scroll
};
// The strip's last place puts its rows 16200 to 16679 on the screen: the hardware back ends'
// two texture pieces meet at row 16384, screen row 184.
constexpr TallPicture kPictures[] = {{"Pictures/roll.png", 320, 10000, 160, -9000},
                                     {"Pictures/strip.png", 64, 20000, 560, -16200}};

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
  for (int i = 0; i < 2; ++i) {
    const TallPicture& p = kPictures[i];
    scene.commands.push_back(PictureCommand(0, i + 1, p.file, 0, p.x, 0));
    scene.commands.push_back(PictureCommand(1, i + 1, "", 5, p.x, p.finalY));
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

class TallPictureFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<DemoBuildPaths> paths = DemoBuildPathsFromEnvironment();
    if (!paths) GTEST_SKIP() << "run through ctest";
    if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    server_ = std::make_unique<plavo_test::XvfbDisplay>(800, 600);
    if (server_->display().empty()) GTEST_SKIP() << "Xvfb did not start";
    game_ = folder_.path() + "/game";
    ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game_));
    std::string error;
    ASSERT_TRUE(plavo::tools::WriteTestGame(TallPictureGame(), game_, false, &error)) << error;
    for (const TallPicture& p : kPictures) {
      ASSERT_TRUE(WriteTallPicture(game_ + "/Data/" + p.file, p.width, p.height)) << p.file;
    }
  }
  void TearDown() override {
    if (!HasFailure() && std::getenv("PLAVO_KEEP_PICTURES") == nullptr) return;
    const fs::path kept = fs::temp_directory_path() / ("plavo-tall-picture-" + std::to_string(getpid()));
    fs::create_directories(kept);
    for (const std::string& name : kept_) {
      fs::copy_file(folder_.path() + "/" + name, kept / name, fs::copy_options::overwrite_existing);
    }
    std::printf("the pictures are in %s\n", kept.c_str());
  }

  // The last frame drawn through `graphics`, kept as <graphics>.png; the run's log in *log.
  Frame Run(const std::string& graphics, std::string* log) {
    Frame frame;
    fs::remove(game_ + "/Log.txt");
    const std::string png = folder_.path() + "/" + graphics + ".png";
    // The time limit only ends a player that hangs: a hardware start under the CPU rasterizer on a
    // busy machine took more than two minutes for these few frames.
    const std::string command = "cd " + game_ + " && DISPLAY=" + server_->display() +
                                " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 PLAVO_GRAPHICS=" +
                                graphics + " PLAVO_EXIT_AFTER_FRAMES=15 PLAVO_LAST_FRAME_PNG=" + png +
                                " timeout 600 ./Plavo Test_Of_Main > " + folder_.path() + "/" + graphics +
                                ".txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << graphics;
    EXPECT_TRUE(LoadFrame(png, &frame)) << graphics;
    kept_.push_back(graphics + ".png");
    std::ifstream in(game_ + "/Log.txt", std::ios::binary);
    log->assign(std::istreambuf_iterator<char>(in), {});
    return frame;
  }

  std::unique_ptr<plavo_test::XvfbDisplay> server_;
  TempFolder folder_;
  std::string game_;
  std::vector<std::string> kept_;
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
    const Frame frame = Run(renderer.graphics, &log);
    if (renderer.logLine != nullptr) {
      ASSERT_NE(log.find(renderer.logLine), std::string::npos) << "the player did not draw through " << renderer.graphics;
    }
    ASSERT_EQ(frame.width, 640) << renderer.graphics;
    ASSERT_EQ(frame.height, 480) << renderer.graphics;
    for (const TallPicture& p : kPictures) {
      int wrong = 0;
      for (int y = 0; y < frame.height; ++y) {
        for (int x = p.x; x < p.x + p.width; ++x) {
          const uint32_t want = TallPixel(x - p.x, y - p.finalY, p.width), got = frame.rgb[size_t(y) * 640 + x];
          int d = 0;
          for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int(want >> shift & 0xFF) - int(got >> shift & 0xFF)));
          if (d > 12 && ++wrong <= 3) {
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
