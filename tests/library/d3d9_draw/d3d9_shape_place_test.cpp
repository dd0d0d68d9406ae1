// Where Direct3D 9's line-made shapes land, in this process on a private Xvfb (Mesa's llvmpipe):
// circles and ovals are one line a row (filled) or one point a pixel, placed so that they cover
// the software renderer's pixels exactly, on screens of every size; and the start-up's probe of
// the filled shapes' left offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/hardware_library.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_startup.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/system/library_init.h"

namespace {

using namespace ZeRad;

constexpr int kArea = 48;  // the shapes lie in the screen's top-left 48 x 48

struct PlacedShape {
  const char* name;
  std::function<int(uint32_t)> draw;
};

const std::vector<PlacedShape>& PlacedShapes() {
  static const std::vector<PlacedShape> shapes = {
      {"filled circle", [](uint32_t c) { return DrawCircleShape(16, 16, 10, c, 1); }},
      {"circle", [](uint32_t c) { return DrawCircleShape(20, 21, 13, c, 0); }},
      {"ring of 4", [](uint32_t c) { return DrawCircleShape(22, 22, 15, c, 0, 4); }},
      {"filled oval", [](uint32_t c) { return DrawOvalShape(23, 19, 17, 9, c, 1); }},
      {"oval", [](uint32_t c) { return DrawOvalShape(23, 19, 17, 9, c, 0); }},
      {"level line", [](uint32_t c) { return DrawLineSegment(3, 9, 41, 9, c); }},
      {"upright line", [](uint32_t c) { return DrawLineSegment(9, 3, 9, 41, c); }},
      {"rectangle outline", [](uint32_t c) { return DrawRectangleOutline(5, 6, 39, 33, c); }},
  };
  return shapes;
}

// Each shape's pixels, set or not, one string a row.
using ShapePixels = std::vector<std::vector<std::string>>;

// Starts the library on `graphics` at w x h and draws every shape in white on black; empty when
// the back end does not start.
ShapePixels DrawPlacedShapes(const char* graphics, int w, int h) {
  ShapePixels drawn;
  plavo_test::WithLibraryOn(graphics, w, h, [&] {
    for (const PlacedShape& shape : PlacedShapes()) {
      ClearDrawTarget();
      std::vector<std::string> rows;
      if (shape.draw(PackScreenColor(255, 255, 255)) == 0) {
        for (int y = 0; y < kArea; ++y) {
          std::string row;
          for (int x = 0; x < kArea; ++x) row += (ReadDrawTargetPixel(x, y) & 0xFFFFFF) != 0 ? '#' : '.';
          rows.push_back(row);
        }
      }
      drawn.push_back(rows);
    }
  });
  return drawn;
}

class D3D9ShapePlaceTest : public plavo_test::HardwareLibraryTest {
 protected:
  D3D9ShapePlaceTest() : HardwareLibraryTest("d3d9-shape-place") {}
};

// The stand-in device used to put a line's ends on its pixels' diamond corners, where the
// rounding of the viewport's scale chose the pixel: filled circles lost their right column at
// 320 and 800 pixels wide and gained a left one at 400 and 1280.
TEST_F(D3D9ShapePlaceTest, LineMadeShapesCoverTheSoftwarePixelsOnEveryScreenSize) {
  if (!Ready()) return;
  const std::pair<int, int> sizes[] = {{320, 240}, {400, 200}, {640, 480}, {800, 600}, {1280, 720}, {416, 240}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const ShapePixels want = DrawPlacedShapes("software", w, h);
    const ShapePixels got = DrawPlacedShapes("d3d9", w, h);
    ASSERT_EQ(want.size(), PlacedShapes().size());
    ASSERT_EQ(got.size(), PlacedShapes().size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(PlacedShapes()[i].name);
      ASSERT_EQ(want[i].size(), static_cast<size_t>(kArea));
      ASSERT_EQ(got[i].size(), static_cast<size_t>(kArea));
      for (int y = 0; y < kArea; ++y) EXPECT_EQ(got[i][y], want[i][y]) << "row " << y;
    }
  }
}

// The probe reads the circle's pixels by colour: a white pixel is set, not a failed read. One
// found left of the circle moves the left offset to -0.1; a probe that finds the circle in place
// keeps -0.5.
TEST_F(D3D9ShapePlaceTest, TheOffsetProbeTakesAWhitePixelAsSet) {
  if (!Ready()) return;
  setenv("PLAVO_GRAPHICS", "d3d9", 1);
  SetWaitForVSync(0);
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(Graphics_BackendSelector, kGraphicsBackendD3D9);
  EXPECT_EQ(Graphics_D3D9_Device.DrawOffsetX, -0.5f);
  ClearDrawTarget();
  // What a device drawing the circle one pixel too far left would show at (5, 16).
  ASSERT_EQ(DrawRectangle(5, 16, 6, 17, PackScreenColor(255, 255, 255), 1), 0);
  EXPECT_EQ(Graphics_D3D9_ProbeDrawOffset(), 0);
  EXPECT_EQ(Graphics_D3D9_Device.DrawOffsetX, -0.1f);
  EXPECT_EQ(ReadDrawTargetPixel(5, 16) & 0xFFFFFF, 0) << "the probe clears its square";
  EXPECT_EQ(Graphics_D3D9_ProbeDrawOffset(), 0);
  EXPECT_EQ(Graphics_D3D9_Device.DrawOffsetX, -0.5f);
  EXPECT_EQ(Graphics_D3D9_Device.DrawOffsetY, -0.5f);
  TerminateLibrary();
  ClearEndRequest();
  unsetenv("PLAVO_GRAPHICS");
}

}  // namespace
