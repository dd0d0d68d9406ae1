// Soft images: capture bounds, untouched remainder, and graphs that outlive their soft image.
#include <gtest/gtest.h>

#include <cstring>

#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/soft_image_handle.h"
#include "library/image/color_pack.h"
#include "library/system/library_init.h"

namespace ZeRad {
namespace {

// Follows pixels from the draw target into a soft image, from there into a graph, and back onto
// the draw target. Graphics starts before the soft images are initialised, and they are terminated
// before it ends. The soft image is released before the graph is drawn, so the final pixel shows
// that the graph holds its own copy.
TEST(SoftImage, CaptureAndGraph) {
  RegisterGraphicsAreaHooks();
  SetUseHardwareRendering(0);
  SetWaitForVSync(0);
  ASSERT_EQ(SetScreenMode(64, 48, 32, 60), 0);
  ASSERT_EQ(Graphics_Start(), 0);
  ASSERT_EQ(SoftImage_Initialize(), 0);
  SetDrawTarget(kDrawTargetBackScreen);
  FillRectangle(0, 0, 64, 48, PackScreenColor(0, 255, 0));

  const int soft = CreateSoftImageXRGB8(16, 16);
  ASSERT_NE(soft, -1);
  SOFTIMAGE* s = SoftImage_Get(soft);
  // The pattern marks pixels the capture must leave alone: after the 8 x 8 capture, (7, 7) is
  // green but (8, 8) still reads 0x111111.
  std::memset(s->image.Pixels, 0x11, static_cast<size_t>(s->image.Pitch) * 16);
  EXPECT_EQ(CaptureDrawTargetToSoftImage(0, 0, 17, 8, soft), -1);
  EXPECT_EQ(CaptureDrawTargetToSoftImage(0, 0, 8, 8, soft), 0);
  // Rows are Pitch bytes apart, and the mask drops the unused top byte.
  auto pixel = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(s->image.Pixels) + y * s->image.Pitch + x * 4, 4);
    return v & 0xFFFFFF;
  };
  EXPECT_EQ(pixel(7, 7), 0x00FF00u);
  EXPECT_EQ(pixel(8, 8), 0x111111u);

  const int graph = CreateGraphFromSoftImage(soft);
  ASSERT_NE(graph, -1);
  EXPECT_EQ(ReleaseSoftImage(soft), 0);
  EXPECT_EQ(ReleaseSoftImage(soft), -1);
  // Clearing to black first means green at (21, 21) can only come from the graph, whose pixel (1,
  // 1) lands there.
  FillRectangle(0, 0, 64, 48, 0);
  SetBlendMode(0, 255);
  EXPECT_EQ(DrawGraphAt(20, 20, graph, 0), 0);
  EXPECT_EQ(ReadDrawTargetPixel(21, 21), 0x00FF00);

  SoftImage_Terminate();
  Graphics_End();
}

}  // namespace
}  // namespace ZeRad
