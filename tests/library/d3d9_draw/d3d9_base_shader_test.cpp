// The Direct3D 9 back end's base 2D shaders, in this process on a private Xvfb (Mesa's
// llvmpipe): what the standard draws add on top of the stage programs.
#include <gtest/gtest.h>

#include "fixtures/hardware_library.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/image_ops.h"

namespace {

using namespace ZeRad;

class D3D9BaseShaderTest : public plavo_test::HardwareLibraryTest {
 protected:
  D3D9BaseShaderTest() : HardwareLibraryTest("d3d9-base-shader", 200, 100) {}
  std::string Graphics() const override { return "d3d9"; }
  static uint32_t Pixel(int x, int y) { return static_cast<uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFF; }
};

// The additive colour is added to what an image or a shape draws, clamped at full, and goes
// when it is set back to black, as on Direct3D 11.
TEST_F(D3D9BaseShaderTest, AdditiveColourIsAddedToImagesAndShapes) {
  ASSERT_EQ(GraphSystem.ProgrammableShaders, 1);
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(16, 16, &image), 0);
  FillBaseImage(&image, 100, 0, 200, 255);
  const int graph = CreateGraphFromBaseImage(&image, nullptr);
  FreeBaseImage(&image);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(SetDrawAdditiveColor(0, 90, 100), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  ASSERT_EQ(FillRectangle(40, 0, 56, 16, PackScreenColor(50, 60, 70)), 0);
  ASSERT_EQ(SetDrawAdditiveColor(0, 0, 0), 0);
  ASSERT_EQ(DrawGraphAt(80, 0, graph, 0), 0);
  Graphics_Platform_FlushVertices(0);
  EXPECT_EQ(Pixel(5, 5), 0x645AFFu);    // (100, 0 + 90, 200 + 100 held at 255)
  EXPECT_EQ(Pixel(45, 5), 0x3296AAu);   // (50, 60 + 90, 70 + 100)
  EXPECT_EQ(Pixel(85, 5), 0x6400C8u);   // back to the image alone
}

}  // namespace
