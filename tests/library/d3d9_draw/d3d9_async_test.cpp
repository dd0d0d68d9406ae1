// The Direct3D 9 back end with asynchronous loading on, in this process on a private Xvfb
// (Mesa's llvmpipe): the loading threads set graphs up and fill them, while the device is used
// only on the main thread.
#include <gtest/gtest.h>

#include "fixtures/hardware_library.h"
#include "library/system/library_init.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/image_ops.h"

namespace {

using namespace ZeRad;

class D3D9AsyncTest : public plavo_test::HardwareLibraryTest {
 protected:
  D3D9AsyncTest() : HardwareLibraryTest("d3d9-async", 400, 200) {}
  std::string Graphics() const override { return "d3d9"; }
  static uint32_t Pixel(int x, int y) { return static_cast<uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFF; }
};

// Quads batched before the loads show, and each loaded graph shows its own colour.
TEST_F(D3D9AsyncTest, AsyncLoadsUseTheDeviceOnTheMainThread) {
  BASEIMAGE red{};
  ASSERT_EQ(CreateXRGB8BaseImage(16, 16, &red), 0);
  FillBaseImage(&red, 255, 0, 0, 255);
  const int redGraph = CreateGraphFromBaseImage(&red, nullptr);
  FreeBaseImage(&red);
  ASSERT_GE(redGraph, 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawGraphAt(300, 150, redGraph, 0), 0);  // left in the batch
  ASSERT_GT(Graphics_D3D9_StateCache.BatchVertexCount, 0);

  constexpr int kLoads = 6;
  BASEIMAGE images[kLoads]{};
  for (int i = 0; i < kLoads; ++i) {
    ASSERT_EQ(CreateXRGB8BaseImage(16, 16, &images[i]), 0);
    FillBaseImage(&images[i], 40 * i, 255 - 40 * i, 128, 255);
  }
  SetAsyncLoadFlag(1);
  int graphs[kLoads];
  for (int i = 0; i < kLoads; ++i) graphs[i] = CreateGraphFromBaseImage(&images[i], nullptr);
  const int blank = CreateDrawableGraph(32, 32);
  Graphics_WaitAllAsyncLoads();
  SetAsyncLoadFlag(0);
  for (BASEIMAGE& image : images) FreeBaseImage(&image);

  ASSERT_GE(blank, 0);
  EXPECT_NE(Graphics_Image_GetGraphInfo(blank), nullptr);
  for (int i = 0; i < kLoads; ++i) {
    ASSERT_GE(graphs[i], 0) << i;
    ASSERT_EQ(DrawGraphAt(20 * i, 100, graphs[i], 0), 0) << i;
  }
  Graphics_Platform_FlushVertices(0);
  EXPECT_EQ(Pixel(305, 155), 0xFF0000u);
  for (int i = 0; i < kLoads; ++i)
    EXPECT_EQ(Pixel(20 * i + 5, 105), (uint32_t(40 * i) << 16) | (uint32_t(255 - 40 * i) << 8) | 128u) << i;
}

}  // namespace
