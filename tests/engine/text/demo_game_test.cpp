// The demo game headless: its parallel common event greets the player with a message, and the
// player's last frame (written by the harness's PLAVO_LAST_FRAME_PNG) shows the text over the
// town map.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(DemoGameText, ShowsAMessageOverTheMap) {
  const char* tool = std::getenv("PLAVO_TOOL");
  const char* player = std::getenv("PLAVO_PLAYER");
  const char* source = std::getenv("PLAVO_SOURCE_DIR");
  if (tool == nullptr || player == nullptr || source == nullptr) GTEST_SKIP();
  TempFolder folder;
  const std::string game = folder.path() + "/demo";
  ASSERT_EQ(std::system(("sh " + std::string(source) + "/demo/build-demo.sh " + tool + " " + game + " > /dev/null").c_str()), 0);
  fs::copy_file(player, game + "/Plavo");
  const std::string shot = folder.path() + "/last.png";
  const int status = std::system(("cd " + game + " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy PLAVO_EXIT_AFTER_FRAMES=120 "
                                  "PLAVO_LAST_FRAME_PNG=" + shot + " timeout 300 ./Plavo 2> /dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, shot.c_str()), 0);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
  ASSERT_EQ(image.width, 640u);
  auto at = [&](int x, int y) { return &pixels[(static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 3]; };
  auto count = [&](int x1, int y1, int x2, int y2, auto&& test) {
    int n = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) n += test(at(x, y)) ? 1 : 0;
    return n;
  };
  // The message's text below the middle of the screen, its second colour (yellow) among it.
  EXPECT_GT(count(0, 290, 640, 370, [](const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }), 300);
  EXPECT_GT(count(0, 290, 640, 370, [](const uint8_t* p) { return p[0] > 200 && p[1] > 180 && p[2] < 120; }), 20);
  // The town's grass and roofs under the mist above it.
  EXPECT_GT(count(0, 0, 640, 280, [](const uint8_t* p) { return p[1] > p[0] + 40 && p[1] > p[2] + 40; }), 20000);
  EXPECT_GT(count(0, 0, 640, 280, [](const uint8_t* p) { return p[0] > p[1] + 60 && p[0] > p[2] + 60; }), 2000);
  png_image_free(&image);
}

}  // namespace
