// The blend image on the Direct3D 9 back end, set and dropped through the front end and seen in
// the pixels (this process's private Xvfb, Mesa's llvmpipe): what a draw blends with once the
// blend image is cleared or its graph released, a sub-graph as blend image, a graph without a
// texture, and a blend image kept over a device restore.
#include <gtest/gtest.h>

#include "fixtures/hardware_library.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/screen_flip.h"
#include "library/image/base_image.h"
#include "library/image/image_ops.h"

namespace {

using namespace ZeRad;

class D3D9BlendImageTest : public plavo_test::HardwareLibraryTest {
 protected:
  D3D9BlendImageTest() : HardwareLibraryTest("d3d9-blend-image", 64, 32) {}
  std::string Graphics() const override { return "d3d9"; }

  // A graph of one colour, WIDTH x 16.
  static int Solid(int r, int g, int b, int width = 16) {
    BASEIMAGE image{};
    if (CreateXRGB8BaseImage(width, 16, &image) != 0) return -1;
    FillBaseImage(&image, r, g, b, 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr);
    FreeBaseImage(&image);
    return graph;
  }

  // What the red graph looks like drawn at (0, 0) under the current blend image.
  uint32_t Drawn() const {
    ClearDrawTarget();
    DrawGraphAt(0, 0, red_, 0);
    Graphics_Platform_FlushVertices(0);
    return static_cast<uint32_t>(ReadDrawTargetPixel(8, 8)) & 0xFFFFFF;
  }

  void SetUp() override {
    HardwareLibraryTest::SetUp();
    if (!Ready() || HasFatalFailure()) return;
    red_ = Solid(255, 0, 0);
    ASSERT_GE(red_, 0);
  }

  int red_ = -1;
};

// Once the blend image is cleared or its graph is released, the draws blend with nothing: a
// released sub-graph leaves its texture to its parent, and a released graph's texture is gone.
TEST_F(D3D9BlendImageTest, ADroppedBlendImageIsNoLongerBlended) {
  struct Case {
    const char* how;
    bool subGraph;
    bool release;
  };
  const Case cases[] = {
      {"cleared", false, false},
      {"released", false, true},
      {"released sub-graph", true, true},
  };
  ASSERT_EQ(Drawn(), 0xFF0000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const int parent = Solid(0, 0, 255, 32);
    ASSERT_GE(parent, 0);
    const int blend = c.subGraph ? CreateSubGraph(16, 0, 16, 16, parent) : parent;
    ASSERT_GE(blend, 0);
    ASSERT_EQ(SetBlendImageGraph(blend, 0, 128), 0);
    EXPECT_NE(Drawn(), 0xFF0000u) << "blended with the blue image";
    if (c.release) {
      ASSERT_EQ(ReleaseHandle(blend), 0);
      EXPECT_EQ(DrawSettings.BlendImageGraph, -1);
    } else {
      ASSERT_EQ(SetBlendImageGraph(-1, 0), 0);
    }
    EXPECT_EQ(Graphics_D3D9_StateCache.BlendTexture, nullptr);
    EXPECT_EQ(Graphics_D3D9_StateCache.TextureChanged, 1) << "the stages are bound again";
    EXPECT_EQ(Drawn(), 0xFF0000u);
    if (c.subGraph || !c.release) ReleaseHandle(parent);
  }
}

// A sub-graph blends with its own pixels, not its parent's from the texture's corner; a graph
// whose texture is gone (between a device loss and its restore) blends with nothing; a blend
// image set before a device restore is blended again after it.
TEST_F(D3D9BlendImageTest, ABlendImageIsReadFromItsOwnTexture) {
  const int blue = Solid(0, 0, 255), green = Solid(0, 255, 0);
  ASSERT_GE(blue, 0);
  ASSERT_GE(green, 0);
  ASSERT_EQ(SetBlendImageGraph(blue, 0, 128), 0);
  const uint32_t withBlue = Drawn();
  ASSERT_NE(withBlue, 0xFF0000u);

  // Green on the left, blue on the right.
  const int sheet = CreateDrawableGraph(32, 16, 0);
  ASSERT_GE(sheet, 0);
  ASSERT_EQ(SetBlendImageGraph(-1, 0), 0);
  ASSERT_EQ(SetDrawTarget(sheet), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, green, 0), 0);
  ASSERT_EQ(DrawGraphAt(16, 0, blue, 0), 0);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
  const int right = CreateSubGraph(16, 0, 16, 16, sheet);
  ASSERT_GE(right, 0);
  ASSERT_EQ(SetBlendImageGraph(right, 0, 128), 0);
  EXPECT_EQ(Drawn(), withBlue) << "the sub-graph's own pixels";

  GRAPHTEXPIECE* piece = Graphics_Image_GetGraphInfo(green)->drawPieces()[0].texturePiece;
  void* texture = piece->backendTexture;
  piece->backendTexture = nullptr;
  EXPECT_EQ(SetBlendImageGraph(green, 0, 128), 0);
  piece->backendTexture = texture;
  EXPECT_EQ(Graphics_D3D9_StateCache.BlendTexture, nullptr);

  ASSERT_EQ(SetBlendImageGraph(blue, 0, 128), 0);
  ASSERT_EQ(Graphics_Screen_RestoreSystem(), 0);
  EXPECT_EQ(DrawSettings.BlendImageGraph, blue);
  EXPECT_EQ(Drawn(), withBlue) << "after the restore";
  SetBlendImageGraph(-1, 0);
}

}  // namespace
