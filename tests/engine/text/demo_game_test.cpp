// The demo game headless: its title shows a picture with the choices' box and texts over it, in
// the player's last frame (written by the harness's PLAVO_LAST_FRAME_PNG).
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/demo_build.h"
#include "engine/core/temp_folder.h"

namespace {

TEST(DemoGameText, ShowsTheTitlesChoicesOverItsPicture) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP();
  TempFolder folder;
  const std::string game = folder.path() + "/demo";
  ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game));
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
  // The title picture's night sky, with the game's name in pale yellow in it.
  EXPECT_GT(count(0, 0, 640, 120, [](const uint8_t* p) { return p[0] == 16 && p[1] == 20 && p[2] == 60; }), 20000);
  EXPECT_GT(count(0, 0, 640, 120, [](const uint8_t* p) { return p[0] == 255 && p[1] == 240 && p[2] == 180; }), 1000);
  // The choices' dark blue box in the middle, the white texts of its three lines in it.
  EXPECT_GT(count(200, 120, 440, 250, [](const uint8_t* p) { return p[0] == 24 && p[1] == 32 && p[2] == 90; }), 5000);
  EXPECT_GT(count(200, 120, 440, 250, [](const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }), 300);
  png_image_free(&image);
}

}  // namespace
