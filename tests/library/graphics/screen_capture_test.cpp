// Saving rectangles of the draw target and of graphs through paths in the narrow character
// code: the path reaches the file system whole, and the file holds the rectangle's pixels.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "library/core/char_code.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/png_libpng.h"
#include "library/system/library_init.h"
#include "fixtures/file_bytes.h"
#include "tests/fixtures/temp_pattern.h"

namespace ZeRad {
namespace {

// Draws known colours into a 640 x 480 back screen, saves parts of it as image files under
// Japanese names, and decodes or inspects those files. Rendering options and the screen mode are
// set before Graphics_Start, and each test gets a fresh temporary folder. The test goes from the
// back screen to a drawable graph, then to JPEG and null paths. TearDown ends graphics, puts the
// stored narrow code back and deletes the folder.
class ScreenCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    narrow_ = GetNarrowCharCode();  // the default made real, so that putting it back is a real code
    RegisterGraphicsAreaHooks();
    SetNarrowCharCode(CHARCODE_UTF8);
    SetUseHardwareRendering(1);
    SetWaitForVSync(0);
    ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
    ASSERT_EQ(Graphics_Start(), 0);
    SetDrawTarget(kDrawTargetBackScreen);
    // mkdtemp writes the generated name over the X characters in place, so the string must be
    // writable and holds the real folder name only after the call.
    std::string folder = plavo_test::TempPath("plavo_capture_XXXXXX");
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    dir_ = folder;
  }
  void TearDown() override {
    Graphics_End();
    SetNarrowCharCode(narrow_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  int narrow_ = 0;
  std::filesystem::path dir_;
};

TEST_F(ScreenCaptureTest, NarrowPathsSaveTheRectangle) {
  FillRectangle(0, 0, 640, 480, PackScreenColor(0, 0, 0));
  // Right and bottom edges are exclusive: x 10 to 13 and y 20 to 21 are filled. The saved area
  // runs to x 15, so file columns 4 and 5 stay black.
  FillRectangle(10, 20, 14, 22, PackScreenColor(200, 100, 50));
  const std::string png = (dir_ / "画面の一部.png").string();
  ASSERT_EQ(SaveDrawTargetRectNarrow(10, 20, 16, 22, png.c_str(), 2, 0, 0, 6), 0);
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_Decode_PngLib(plavo_test::ReadFileBytes(png), &image, 0), 0);
  EXPECT_EQ(image.Width, 6);
  EXPECT_EQ(image.Height, 2);
  int r, g, b, a;
  // File pixel (3, 1) is target pixel (13, 21), the last one filled; (4, 0) below is (14, 20),
  // just past the fill.
  GetBaseImagePixel(&image, 3, 1, &r, &g, &b, &a);
  EXPECT_EQ(r, 200);
  EXPECT_EQ(g, 100);
  EXPECT_EQ(b, 50);
  GetBaseImagePixel(&image, 4, 0, &r, &g, &b, &a);
  EXPECT_EQ(r + g + b, 0);
  FreeBaseImage(&image);

  const int graph = CreateDrawableGraph(8, 4, 0);
  ASSERT_EQ(SetDrawTarget(graph), 0);
  FillRectangle(0, 0, 8, 4, PackScreenColor(0, 255, 0));
  SetDrawTarget(kDrawTargetBackScreen);
  const std::string graphPng = (dir_ / "グラフ.png").string();
  ASSERT_EQ(SaveGraphAsPng(graph, 0, 0, 8, 4, graphPng.c_str(), 6), 0);
  ASSERT_EQ(BaseImage_Decode_PngLib(plavo_test::ReadFileBytes(graphPng), &image, 0), 0);
  EXPECT_EQ(image.Width, 8);
  GetBaseImagePixel(&image, 7, 3, &r, &g, &b, &a);
  EXPECT_EQ(g, 255);
  FreeBaseImage(&image);
  // Nine columns do not fit the graph's width of 8; the call fails instead of clipping.
  EXPECT_EQ(SaveGraphAsPng(graph, 0, 0, 9, 4, graphPng.c_str(), 6), -1);

  const std::string jpeg = (dir_ / "写真.jpg").string();
  ASSERT_EQ(SaveDrawTargetAsJpeg(0, 0, 32, 32, jpeg.c_str(), 90, 0), 0);
  const std::vector<uint8_t> bytes = plavo_test::ReadFileBytes(jpeg);
  ASSERT_GE(bytes.size(), 2u);
  // FF D8 is the JPEG start-of-image marker. The compression is lossy, so no exact pixels are
  // compared.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);

  EXPECT_EQ(SaveDrawTargetRectNarrow(0, 0, 4, 4, nullptr, 2, 0, 0, 6), -1);
  EXPECT_EQ(SaveGraphRectNarrow(graph, 0, 0, 4, 4, nullptr, 2, 0, 0, 6), -1);
}

}  // namespace
}  // namespace ZeRad
