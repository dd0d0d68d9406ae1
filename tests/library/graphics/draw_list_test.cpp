// The free-vertex draws on the software renderer: the quad list and the 2D vertex list validate
// their arguments and graph, draw nothing and answer 0 (also inside a mask bracket, which needs
// their boxes), and the vertex list's colour scaling by brightness and blend parameter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "library/core/log.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_mode.h"
#include "library/system/library_init.h"

namespace ZeRad {
namespace {

// Copies the software screen's bytes, pitch times height, so any padding at the row ends is
// compared too. The result is a copy by value, which lets a test hold the picture from before a
// draw against the one after it. Graphics must be started, since the pitch is read through the
// screen's store.
std::vector<uint8_t> ScreenBytes() {
  const MEMIMG& s = Graphics_SoftScreen;
  const uint8_t* p = s.pixels;
  return {p, p + static_cast<size_t>(s.store->pitch) * s.height};
}

// Uses no fixture, because the fixture would start graphics. The assertion on Initialized makes
// the precondition explicit: with graphics still running, a -1 would prove something else.
TEST(DrawListBeforeStart, QuadListIsRefused) {
  ASSERT_EQ(GraphSystem.Initialized, 0);
  const QUADLIST_VERTEX v[4] = {};
  const QUADLIST_REQUEST request{1, v, 0, 0};
  EXPECT_EQ(DrawGraphQuadList(&request), -1);
}

// Gives each test a freshly started 64x48 software screen and one blank 32x32 graph.
class DrawListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_SetOutputEnabled(0);
    RegisterGraphicsAreaHooks();
    SetUseHardwareRendering(0);
    SetWaitForVSync(0);
    ASSERT_EQ(SetScreenMode(64, 48, 32, 60), 0);
    ASSERT_EQ(Graphics_Start(), 0);
    // A mode change leaves the front screen as the draw target, so the back screen is selected
    // here before a test draws.
    SetDrawTarget(kDrawTargetBackScreen);
    graph = CreateBlankGraph(32, 32, 0);
    ASSERT_NE(graph, -1);
  }
  void TearDown() override { Graphics_End(); }
  int graph = -1;
};

TEST_F(DrawListTest, QuadListChecksItsArgumentsAndDrawsNothing) {
  // Two quads of four vertices. The second has corners at -5e9 and 5e9, far outside the range of a
  // 32-bit int, so the box taken for the mask bracket has to cope with coordinates that do not
  // fit.
  const QUADLIST_VERTEX quads[8] = {{0, 0, 0, 0},    {32, 0, 1, 0},  {0, 32, 0, 1},
                                    {32, 32, 1, 1},  {-5e9f, 3, 0, 0}, {9, 9, 1, 0},
                                    {9, 5e9f, 0, 1}, {1, 1, 1, 1}};
  const std::vector<uint8_t> before = ScreenBytes();
  // The first member counts quads, not vertices: 2 here goes with the eight entries above.
  const QUADLIST_REQUEST good{2, quads, graph, 1};
  EXPECT_EQ(DrawGraphQuadList(&good), 0);
  ASSERT_EQ(CreateMaskLayer(), 0);  // the mask bracket takes the box of every vertex
  EXPECT_EQ(DrawGraphQuadList(&good), 0);
  EXPECT_EQ(ScreenBytes(), before);

  // A null vertex pointer is accepted with a count of 0, while the same pointer with a count of 1
  // is refused below.
  const QUADLIST_REQUEST none{0, nullptr, graph, 1};
  EXPECT_EQ(DrawGraphQuadList(&none), 0);
  const QUADLIST_REQUEST negative{-1, quads, graph, 1};
  const QUADLIST_REQUEST noVertices{1, nullptr, graph, 1};
  const QUADLIST_REQUEST badGraph{1, quads, graph + 1, 1};
  EXPECT_EQ(DrawGraphQuadList(nullptr), -1);
  EXPECT_EQ(DrawGraphQuadList(&negative), -1);
  EXPECT_EQ(DrawGraphQuadList(&noVertices), -1);
  EXPECT_EQ(DrawGraphQuadList(&badGraph), -1);
  SetDrawClipArea(5, 5, 5, 20);  // an empty clip area draws nothing before any look-up
  EXPECT_EQ(DrawGraphQuadList(&badGraph), 0);
}

TEST_F(DrawListTest, QuadListRefusesASoftBlendImageSmallerThanTheGraph) {
  const QUADLIST_VERTEX quad[4] = {};
  const QUADLIST_REQUEST request{1, quad, graph, 1};
  // The blend image is 16x16 against the 32x32 graph, and the request would otherwise be valid, so
  // the -1 comes from the size check.
  ASSERT_EQ(SetBlendImageGraph(CreateBlankGraph(16, 16, 0), 1), 0);
  EXPECT_EQ(DrawGraphQuadList(&request), -1);
}

TEST_F(DrawListTest, VertexListDrawsNothingInSoftwareMode) {
  const SCREENVERTEX v[3] = {{0, 0, 0, 1, 255, 255, 255, 255, 0, 0},
                             {40, 0, 0, 1, 255, 255, 255, 255, 1, 0},
                             {0, 40, 0, 1, 255, 255, 255, 255, 0, 1}};
  const std::vector<uint8_t> before = ScreenBytes();
  EXPECT_EQ(DrawVertexList2D(v, 3, 4, graph, 1), 0);
  // kVertexListNoGraph is accepted as a list without a graph, unlike the invalid handle graph + 1
  // further down, which gives -1.
  EXPECT_EQ(DrawVertexList2D(v, 3, 4, kVertexListNoGraph, 1), 0);
  ASSERT_EQ(CreateMaskLayer(), 0);
  SetBlendMode(1, 100);
  EXPECT_EQ(DrawVertexList2D(v, 3, 4, kVertexListNoGraph, 1), 0);
  EXPECT_EQ(ScreenBytes(), before);
  EXPECT_EQ(DrawVertexList2D(v, 3, 4, graph + 1, 1), -1);
  EXPECT_EQ(DrawVertexList2D(v, 0, 4, graph, 1), 0);
  EXPECT_EQ(DrawVertexList2D(nullptr, 3, 4, graph, 1), -1);
}

TEST_F(DrawListTest, VertexColoursFollowBrightnessAndBlendParameter) {
  // The colour members are initialised in the order b, g, r, a, so this vertex has blue 200, green
  // 100, red 255 and alpha 128.
  std::vector<SCREENVERTEX> v(2, SCREENVERTEX{1, 2, 0, 1, 200, 100, 255, 128, 0.5f, 0.25f});
  v[1].r = 10;
  const std::vector<SCREENVERTEX> original = v;
  // With nothing to scale, the caller's own array comes back. Otherwise the result lies in a
  // shared buffer that a later call may overwrite, so read it before calling again.
  EXPECT_EQ(Graphics_Draw_PrepareVertexList(v.data(), 2), v.data());  // white, mode 0

  struct Case {
    int r, g, b, mode, param;
    uint8_t wantB, wantG, wantR0, wantR1, wantA;
  };
  // In the first row red 128 turns 255 into 128 and 10 into 5 (10 * 128 / 255 = 5.02), and blue 0
  // turns 200 into 0. In the third, parameter 128 turns alpha 128 into 64 (64.25). In the last,
  // green 51 turns 100 into 20.
  const Case cases[] = {
      // b = 200 * blue / 255, g = 100 * green / 255, r = 255 * red / 255, a = 128 * param / 255
      {128, 255, 0, 0, 255, 0, 100, 128, 5, 128},  // blend mode 0 keeps the alpha
      {128, 255, 0, 0, 7, 0, 100, 128, 5, 128},
      {255, 255, 255, 1, 128, 200, 100, 255, 10, 64},
      {255, 51, 255, 1, 0, 200, 20, 255, 10, 0},
  };
  for (const Case& c : cases) {
    SetDrawBrightness(c.r, c.g, c.b);
    SetBlendMode(c.mode, c.param);
    const SCREENVERTEX* out = Graphics_Draw_PrepareVertexList(v.data(), 2);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, v.data());
    EXPECT_EQ(out[0].b, c.wantB);
    EXPECT_EQ(out[0].g, c.wantG);
    EXPECT_EQ(out[0].r, c.wantR0);
    EXPECT_EQ(out[1].r, c.wantR1);
    EXPECT_EQ(out[1].a, c.wantA);
    EXPECT_EQ(out[1].x, 1.0f);
    EXPECT_EQ(out[1].v, 0.25f);
  }
  EXPECT_EQ(std::memcmp(v.data(), original.data(), sizeof(SCREENVERTEX) * 2), 0);

  // The reusable buffer grows for a longer list.
  std::vector<SCREENVERTEX> many(500, v[0]);
  // Brightness and blend mode are still those of the last case, so green is 100 * 51 / 255 = 20.
  // Looking at entry 499 shows that the conversion reached the end of the list.
  const SCREENVERTEX* out = Graphics_Draw_PrepareVertexList(many.data(), 500);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[499].g, 20);
}

}  // namespace
}  // namespace ZeRad
