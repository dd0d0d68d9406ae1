// plavo-tool movie make and movie frames: a test movie written by the tool comes back frame by
// frame as PNG files with the colours the decoder gives; a file that is no movie is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/image/base_image.h"
#include "library/image/png_libpng.h"

namespace {

std::vector<uint8_t> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(MovieTools, MakeAndFrames) {
  const char* tool = std::getenv("PLAVO_TOOL");
  ASSERT_NE(tool, nullptr);
  char pattern[] = "/tmp/plavo-movie-tools-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string t = std::string(tool);
  ASSERT_EQ(std::system((t + " movie make " + dir + "/m.ogv --frames 12 --size 48x32 --colour").c_str()), 0);
  ASSERT_EQ(std::system((t + " movie frames " + dir + "/m.ogv " + dir + " --count 5 > " + dir + "/out.txt").c_str()), 0);
  const std::vector<uint8_t> out = Read(dir + "/out.txt");
  EXPECT_EQ(std::string(out.begin(), out.end()), "48x32, 12 frames, 30.000 fps; wrote 5\n");
  for (int i = 0; i < 5; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%04d.png", i);
    ZeRad::BASEIMAGE image{};
    ASSERT_EQ(ZeRad::BaseImage_Decode_PngLib(Read(dir + name), &image, 0), 0) << name;
    ASSERT_EQ(image.Width, 48);
    ASSERT_EQ(image.Height, 32);
    const auto* row = static_cast<const uint8_t*>(image.Pixels) + 16 * image.Pitch;
    const int bpp = image.ColorFormat.BytesPerPixel;
    const int grey = static_cast<int>((3 * i) * 1.164);
    EXPECT_NEAR(row[8 * bpp + 1], grey, 2) << name;  // green of the ramp half
    const int redAt = image.ColorFormat.RedShift == 0 ? 0 : 2;
    EXPECT_NEAR(row[40 * bpp + redAt], 254, 3) << name;
    ZeRad::FreeBaseImage(&image);
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/frame_0005.png"));
  EXPECT_NE(std::system((t + " movie frames " + dir + "/out.txt " + dir + " 2>/dev/null >/dev/null").c_str()), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
