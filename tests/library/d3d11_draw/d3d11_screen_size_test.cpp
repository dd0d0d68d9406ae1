// The hardware back ends draw the same pixels in the screen's top left whatever the screen's size,
// in this process on a private Xvfb (Mesa's llvmpipe): the draws whose pixel centres lie exactly
// on a texel's edge or a line's end, where the rounding of the viewport's scale (2 / width, exact
// only at a power of two) could decide, drawn on screens 320, 400, 800 and 1280 pixels wide and
// compared with the same draws on a 32 x 32 screen. The draw area stays the whole screen, as a
// draw area sets the viewport.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/hardware_library.h"
#include "library/font/font.h"
#include "library/font/font_record.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/system/library_init.h"

namespace {

using namespace ZeRad;

constexpr int kSizedArea = 32;  // the draws lie in the screen's top-left 32 x 32

struct SizedSources {
  int grid = -1;  // 16 x 16, every texel of its own colour
  int font = -1;  // smoothed, with an edge
};

struct SizedDraw {
  const char* name;
  std::function<int(const SizedSources&)> draw;
};

const std::vector<SizedDraw>& SizedDraws() {
  constexpr uint32_t white = 0xFFFFFFFFu;
  static const std::vector<SizedDraw> draws = {
      // Stretched by 1.5 from a whole pixel: every third pixel centre lies on a texel's edge.
      {"stretched by 1.5", [](const SizedSources& s) { return DrawGraphStretchedF(1, 1, 25, 25, s.grid, 0); }},
      {"stretched by 2.5", [](const SizedSources& s) { return DrawGraphStretchedF(-4, -4, 36, 36, s.grid, 0); }},
      {"part stretched", [](const SizedSources& s) { return DrawGraphPartStretchedF(1, 1, 16, 16, 2, 2, 10, 10, s.grid, 0); }},
      // At a half pixel every pixel centre lies on a texel's corner.
      {"placed at a half pixel", [](const SizedSources& s) { return DrawGraphAtF(2.5f, 2.5f, s.grid, 0); }},
      {"turned by a right angle", [](const SizedSources& s) { return DrawGraphRotatedF(16, 16, 1.5, 1.5707963267948966, s.grid, 0); }},
      {"scaled text with an edge",
       [](const SizedSources& s) {
         return DrawScaledStringWithFont(1.0f, 2.0f, 1.5, 2.0, "Ab", 0xFFF0C040u, s.font, 0xFF2040E0u, 0);
       }},
      {"triangle outlines",
       [](const SizedSources&) {
         int result = 0;
         for (int i = 0; i < 9; ++i)
           result |= DrawTriangleShape(1 + (i % 3) * 10, 1 + (i / 3) * 10, 8 + (i % 3) * 10, 3 + (i / 3) * 10 + (i % 2),
                                       3 + (i % 3) * 10 + (i % 4), 9 + (i / 3) * 10, white, 0);
         return result;
       }},
  };
  return draws;
}

// Each draw's pixels as 0xRRGGBB on a black screen.
using SizedPictures = std::vector<std::vector<uint32_t>>;

// Starts the library on `graphics` at w x h and draws every draw; empty when the back end does
// not start.
SizedPictures DrawAtScreenSize(const char* graphics, int w, int h) {
  SizedPictures drawn;
  plavo_test::WithLibraryOn(graphics, w, h, [&] {
    BASEIMAGE image{};
    CreateARGB8BaseImage(16, 16, &image);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) SetBaseImagePixel(&image, x, y, x * 16, y * 16, ((x + y) & 1) * 200, 255);
    SizedSources sources;
    sources.grid = CreateGraphFromBaseImage(&image, nullptr);
    FreeBaseImage(&image);
    sources.font = CreateFontToHandle("IPAGothic", 12, -1, DX_FONTTYPE_ANTIALIASING_EDGE, -1, 2, 0, -1);
    for (const SizedDraw& d : SizedDraws()) {
      ClearDrawTarget();
      drawn.push_back(d.draw(sources) == 0 ? plavo_test::ReadDrawTargetPixels(kSizedArea, kSizedArea)
                                           : std::vector<uint32_t>{});
    }
  });
  return drawn;
}

class D3D11ScreenSizeTest : public plavo_test::HardwareLibraryTest {
 protected:
  D3D11ScreenSizeTest() : HardwareLibraryTest("screen-size") {}
};

// The Direct3D 11 stand-in let the viewport's rounding choose the texel at such a centre: the
// stretched draws, the text and the outlines differed by 1 to 474 pixels between sizes.
TEST_F(D3D11ScreenSizeTest, DrawsOnATexelsEdgeDoNotDependOnTheScreensSize) {
  if (!Ready()) return;
  const std::pair<int, int> sizes[] = {{320, 240}, {400, 300}, {800, 600}, {1280, 720}};
  for (const char* graphics : {"d3d11", "d3d9"}) {
    SCOPED_TRACE(graphics);
    const SizedPictures want = DrawAtScreenSize(graphics, kSizedArea, kSizedArea);
    ASSERT_EQ(want.size(), SizedDraws().size());
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
      const SizedPictures got = DrawAtScreenSize(graphics, w, h);
      ASSERT_EQ(got.size(), SizedDraws().size());
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(want[i].size(), size_t(kSizedArea) * kSizedArea) << SizedDraws()[i].name;
        ASSERT_EQ(got[i].size(), want[i].size()) << SizedDraws()[i].name;
        int differ = 0, first = -1;
        for (size_t p = 0; p < want[i].size(); ++p)
          if (got[i][p] != want[i][p] && differ++ == 0) first = static_cast<int>(p);
        EXPECT_EQ(differ, 0) << SizedDraws()[i].name << ": first at (" << first % kSizedArea << ", "
                             << first / kSizedArea << ")";
      }
    }
  }
}

}  // namespace
