// The quads both hardware back ends build for their image draws: the six vertices in the two
// batch formats, the blend image's coordinates in both position modes, and the clamp of a corner
// into the draw area.
#include <gtest/gtest.h>

#include "library/graphics/draw_state.h"
#include "library/graphics/hardware_quad.h"

namespace ZeRad {
namespace {

// A 32 x 32 quad placed at (10, 20); its corners lie at the graph's own corners.
constexpr QUAD_CORNER kQuad[4] = {{10, 20, 0.0f, 0.0f, 0, 0},
                                  {42, 20, 0.5f, 0.0f, 32, 0},
                                  {10, 52, 0.0f, 0.5f, 0, 32},
                                  {42, 52, 0.5f, 0.5f, 32, 32}};
constexpr int kTriangleOrder[6] = {0, 1, 2, 3, 2, 1};

class HardwareQuadTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = DrawSettings; }
  void TearDown() override { DrawSettings = saved_; }
  DRAWSETTINGS saved_;
};

TEST_F(HardwareQuadTest, PlainVerticesFollowTheTwoTriangles) {
  DrawSettings.DrawZ = 0.25f;
  VERTEX2D_TEX v[6];
  Graphics_Hardware_WriteQuad(v, kQuad, nullptr, {false, 0xFF102030u, 0, 0, 0});
  for (int k = 0; k < 6; ++k) {
    const QUAD_CORNER& c = kQuad[kTriangleOrder[k]];
    EXPECT_EQ(v[k].x, c.x);
    EXPECT_EQ(v[k].y, c.y);
    EXPECT_EQ(v[k].z, 0.25f);
    EXPECT_EQ(v[k].rhw, 1.0f);
    EXPECT_EQ(v[k].diffuse, 0xFF102030u);
    EXPECT_EQ(v[k].u, c.u);
    EXPECT_EQ(v[k].v, c.v);
  }
}

TEST_F(HardwareQuadTest, BlendCoordinatesAreFixedOnTheScreenOrFollowTheGraph) {
  GRAPHDRAWPIECE blendPiece{};
  blendPiece.vertices[0] = GRAPHDRAWVERTEX{4, 8, 0.25f, 0.5f};
  const QUAD_VERTEX_STYLE style{true, 0xFF102030u, 0xFFFFFFFFu, 1.0f / 64, 1.0f / 128};
  struct Case {
    int mode;
    float topRightU, topRightV;  // the blend coordinates at the quad's top-right corner
  };
  // Offset (2, 3). On the screen: (42 - 4 - 2, 20 - 8 - 3); with the graph: (32 - 4 + 2, 0 - 8 + 3).
  for (const Case& t : {Case{1, 0.25f + 36.0f / 64, 0.5f + 9.0f / 128},
                        Case{0, 0.25f + 30.0f / 64, 0.5f - 5.0f / 128}}) {
    SCOPED_TRACE(t.mode);
    DrawSettings.BlendImageExtra[0] = 2;
    DrawSettings.BlendImageExtra[1] = 3;
    DrawSettings.BlendImageExtra[2] = t.mode;
    VERTEX2D_BLENDTEX v[6];
    Graphics_Hardware_WriteQuad(v, kQuad, &blendPiece, style);
    EXPECT_EQ(v[1].x, 42.0f);
    EXPECT_EQ(v[1].specular, 0xFFFFFFFFu);
    EXPECT_EQ(v[1].u, 0.5f);
    EXPECT_FLOAT_EQ(v[1].bu, t.topRightU);
    EXPECT_FLOAT_EQ(v[1].bv, t.topRightV);
    EXPECT_EQ(v[5].bu, v[1].bu);  // the shared corner of the two triangles
  }
}

TEST_F(HardwareQuadTest, AClampedCornerKeepsItsTexel) {
  const GRAPHTEXPIECE texture{nullptr, 0, 0, 32, 32, 64, 64};
  const float area[4] = {16, 24, 40, 50};
  // Drawn twice as large: a texel spans two pixels.
  QUAD_CORNER tl = kQuad[0], br = kQuad[3];
  Graphics_Hardware_ClampCorner(&tl, area, texture, 2.0f, 2.0f);
  Graphics_Hardware_ClampCorner(&br, area, texture, 2.0f, 2.0f);
  EXPECT_EQ(tl.x, 16.0f);
  EXPECT_EQ(tl.y, 24.0f);
  EXPECT_FLOAT_EQ(tl.u, 6.0f / 128);
  EXPECT_FLOAT_EQ(tl.v, 4.0f / 128);
  EXPECT_EQ(br.x, 40.0f);
  EXPECT_EQ(br.y, 50.0f);
  EXPECT_FLOAT_EQ(br.u, 0.5f - 2.0f / 128);
  EXPECT_FLOAT_EQ(br.v, 0.5f - 2.0f / 128);
  QUAD_CORNER inside{20, 30, 0.125f, 0.25f, 0, 0};
  Graphics_Hardware_ClampCorner(&inside, area, texture, 2.0f, 2.0f);
  EXPECT_EQ(inside.x, 20.0f);
  EXPECT_EQ(inside.u, 0.125f);
}

}  // namespace
}  // namespace ZeRad
