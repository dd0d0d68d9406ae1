// The font draw scripts render exactly their committed golden pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/image/base_image.h"
#include "library/image/png_libpng.h"

namespace ZeRad {
namespace {

// Runs the tool's draw command on each script, decodes the PNG it writes and the stored PNG beside
// the script, and compares the two row by row. ReadFile supplies the bytes for both decodes; a
// file that cannot be opened reads as an empty vector.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(FontScripts, MatchGoldenPictures) {
  const char* tool = std::getenv("PLAVO_TOOL");
  const char* source = std::getenv("PLAVO_SOURCE_DIR");
  if (tool == nullptr || source == nullptr) GTEST_SKIP() << "run through ctest";
  const std::filesystem::path dir = std::filesystem::path(source) / "tests/fixtures/font";
  // The process id keeps test processes running at the same time from overwriting each other's
  // pictures.
  const auto temp = std::filesystem::temp_directory_path() / ("plavo_font_scripts_" + std::to_string(getpid()));
  std::filesystem::create_directories(temp);
  for (const char* name : {"text_types", "fallback"}) {
    const auto out = temp / (std::string(name) + ".png");
    const std::string command =
        std::string(tool) + " draw " + (dir / (std::string(name) + ".txt")).string() + " " + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << name;
    BASEIMAGE got{}, want{};
    ASSERT_EQ(BaseImage_Decode_PngLib(ReadFile(out), &got, 0), 0) << name;
    ASSERT_EQ(BaseImage_Decode_PngLib(ReadFile(dir / (std::string(name) + ".png")), &want, 0), 0) << name;
    // Sizes must match before the loop, which walks both images by the width and height of got.
    ASSERT_EQ(got.Width, want.Width);
    ASSERT_EQ(got.Height, want.Height);
    // Counts rows, not pixels: a row with fifty wrong bytes adds 1, like a row with one. Row
    // padding beyond the pixels is not compared.
    int differing = 0;
    for (int y = 0; y < got.Height; ++y)
      differing += std::memcmp(static_cast<uint8_t*>(got.Pixels) + y * got.Pitch,
                               static_cast<uint8_t*>(want.Pixels) + y * want.Pitch,
                               got.Width * got.ColorFormat.BytesPerPixel) != 0;
    EXPECT_EQ(differing, 0) << name;
    FreeBaseImage(&got);
    FreeBaseImage(&want);
  }
  std::filesystem::remove_all(temp);
}

}  // namespace
}  // namespace ZeRad
