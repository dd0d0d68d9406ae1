// The geometry effects as the map scene draws them: the zoom about a point, the breathing zoom,
// the rotation offset, the extra zoom and the angle and opacity offsets, each reached through
// the picture-effect command and seen in the drawn rectangle and on the screen's pixels.
#include <gtest/gtest.h>

#include "engine/core/player_input.h"
#include "library/graphics/draw_graph.h"
#include "picture_test_support.h"

namespace {

using picture_test::Pixel;
using picture_test::PictureTest;

constexpr uint32_t kSolid = 0x4080C0;

class PictureEffectDrawTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    solid_ = Image("solid.png", "solid", 40, 20);
  }
  void Effect(int32_t number, int type, int32_t a, int32_t b, int32_t c, int32_t frames) {
    g_PictureList.ApplyPictureEffectToRange(number, number, type, a, b, c, frames);
  }
  double Width(int32_t number) { return Pic(number).drawnRight - Pic(number).drawnLeft; }
  double Height(int32_t number) { return Pic(number).drawnBottom - Pic(number).drawnTop; }
  std::string solid_;
};

TEST_F(PictureEffectDrawTest, PointZoomGrowsThePictureAboutThePoint) {
  Show(1, solid_, 100, 100);
  Effect(1, 4, 100, 100, 200, 10);  // to 200 percent about (100, 100) in 10 frames
  const struct { int frames; double right, bottom; } rows[] = {{5, 160, 130}, {5, 180, 140}, {3, 180, 140}};
  for (const auto& row : rows) {
    for (int i = 0; i < row.frames; ++i) Frame();
    EXPECT_EQ(Pic(1).drawnLeft, 100);
    EXPECT_EQ(Pic(1).drawnTop, 100);
    EXPECT_EQ(Pic(1).drawnRight, row.right);
    EXPECT_EQ(Pic(1).drawnBottom, row.bottom);
  }
  EXPECT_EQ(Pixel(175, 135), kSolid);
  EXPECT_EQ(Pixel(185, 135), 0u);
  // About a point inside the picture the picture grows to both sides of it.
  Effect(1, 25, 0, 0, 0, 0);
  Effect(1, 4, 120, 110, 200, 0);
  Frame();
  EXPECT_EQ(Pic(1).drawnLeft, 80);
  EXPECT_EQ(Pic(1).drawnRight, 160);
  EXPECT_EQ(Pic(1).drawnTop, 90);
  EXPECT_EQ(Pic(1).drawnBottom, 130);
  EXPECT_EQ(Pixel(85, 95), kSolid);
}

TEST_F(PictureEffectDrawTest, BreathingZoomSwellsAndFallsBack) {
  Show(1, solid_, 100, 100);
  Effect(1, 7, 100, 50, 0, 4);  // +100 % across, +50 % down at the peak, half period 4, no pause
  std::vector<double> widths, heights;
  for (int i = 0; i < 9; ++i) {
    Frame();
    widths.push_back(Width(1));
    heights.push_back(Height(1));
  }
  EXPECT_EQ(widths, (std::vector<double>{50, 60, 70, 80, 70, 60, 50, 40, 50}));
  EXPECT_EQ(heights, (std::vector<double>{22, 25, 27, 30, 27, 25, 22, 20, 22}));
  // A pause holds the picture at its own size before the next breath.
  Effect(1, 7, 100, 0, 2, 2);
  widths.clear();
  for (int i = 0; i < 7; ++i) {
    Frame();
    widths.push_back(Width(1));
  }
  EXPECT_EQ(widths, (std::vector<double>{60, 80, 60, 40, 40, 40, 60}));
}

TEST_F(PictureEffectDrawTest, RotationOffsetTurnsAndZoomsWithThePicture) {
  const struct { int32_t angle, zoom, px, py; double dx, dy; } rows[] = {
      {0, 100, 20, 10, 20, 10},
      {0, 200, 20, 10, 40, 20},
      {900, 100, 20, 0, 0, 20},
      {1800, 100, 20, 0, -20, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.angle * 1000 + row.zoom);
    g_PictureList.ClearPictureList(true);
    Show(2, solid_, 160, 120, 0, 255, 1, 1, 1, 0, row.zoom, row.angle);
    Frame();
    const double cx = (Pic(2).drawnLeft + Pic(2).drawnRight) / 2, cy = (Pic(2).drawnTop + Pic(2).drawnBottom) / 2;
    Effect(2, 11, row.px, row.py, 0, 0);
    Frame();
    EXPECT_EQ((Pic(2).drawnLeft + Pic(2).drawnRight) / 2 - cx, row.dx);
    EXPECT_EQ((Pic(2).drawnTop + Pic(2).drawnBottom) / 2 - cy, row.dy);
  }
  // The last row on the screen: the half-turned picture, moved left, keeps its size.
  EXPECT_EQ(Pixel(122, 120), kSolid);
  EXPECT_EQ(Pixel(178, 120), 0u);
  // The turned picture (a quarter turn: 20 wide, 40 high) moved down by 20.
  g_PictureList.ClearPictureList(true);
  Show(2, solid_, 160, 120, 0, 255, 1, 1, 1, 0, 100, 900);
  Effect(2, 11, 20, 0, 0, 0);
  Frame();
  EXPECT_EQ(Pixel(160, 155), kSolid);
  EXPECT_EQ(Pixel(160, 105), 0u);
  EXPECT_EQ(Pixel(175, 140), 0u);
}

TEST_F(PictureEffectDrawTest, ExtraZoomMultipliesTheZoom) {
  Show(1, solid_, 100, 100, 0, 255, 1, 1, 0, 0, 100);
  Effect(1, 12, 200, 50, 0, 4);
  Frame();
  Frame();
  EXPECT_EQ(Width(1), 60);   // halfway: 150 %
  EXPECT_EQ(Height(1), 15);  // 75 %
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(Width(1), 80);
  EXPECT_EQ(Height(1), 10);
  EXPECT_EQ(Pixel(175, 105), kSolid);
  EXPECT_EQ(Pixel(175, 115), 0u);
  // It multiplies the picture's own zoom.
  g_PictureList.ShowPicturesInRange(1, 1, solid_, 1, 1, 100, 100, 1, 255, 0, 0, 50, 200, 0, 0, kNeutralPackedColour, 0,
                                    false, false);
  Frame();
  EXPECT_EQ(Width(1), 40);
  EXPECT_EQ(Height(1), 20);
}

// A picture on four corners takes the zoom effects about its corners' centre like any other.
TEST_F(PictureEffectDrawTest, FourPointPicturesTakeTheZoomEffects) {
  g_PictureList.ShowFourPointPicturesInRange(1, 1, solid_, 1, 1, {100, 100, 140, 100, 100, 120, 140, 120}, 1, 255, 0, 0,
                                             100, 100, 0, 0, kNeutralPackedColour, 0, false);
  Frame();
  EXPECT_EQ(Pic(1).drawnLeft, 100);
  EXPECT_EQ(Pic(1).drawnRight, 140);
  Effect(1, 12, 200, 150, 0, 0);  // extra zoom about the centre (120, 110)
  Frame();
  EXPECT_EQ(Pic(1).drawnCornerX, (std::array<double, 4>{80, 160, 80, 160}));
  EXPECT_EQ(Pic(1).drawnCornerY, (std::array<double, 4>{95, 95, 125, 125}));
  EXPECT_EQ(Pixel(85, 97), kSolid);
  Effect(1, 25, 0, 0, 0, 0);
  Effect(1, 7, 100, 0, 0, 2);  // a breath: 200 % across at its peak
  Frame();
  Frame();
  EXPECT_EQ(Pic(1).drawnLeft, 80);
  EXPECT_EQ(Pic(1).drawnRight, 160);
  EXPECT_EQ(Pic(1).drawnTop, 100);
}

TEST_F(PictureEffectDrawTest, AngleAndOpacityOffsets) {
  Show(1, solid_, 160, 120, 0, 255, 1, 1, 1);  // centred on (160, 120), 40 x 20
  Frame();
  EXPECT_EQ(Pixel(175, 120), kSolid);
  EXPECT_EQ(Pixel(160, 135), 0u);
  Effect(1, 13, 900, 0, 0, 0);  // a quarter turn added to the picture's angle
  Frame();
  EXPECT_EQ(Pixel(175, 120), 0u);
  EXPECT_EQ(Pixel(160, 135), kSolid);
  // Over 10 frames the angle offset goes back to 0 through 45 degrees at the half.
  Effect(1, 13, 0, 0, 0, 10);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(Pixel(178, 120), 0u);  // off the turned picture's corner
  EXPECT_EQ(Pixel(168, 128), kSolid);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(Pixel(175, 120), kSolid);
  // The opacity offset fades the picture; taken to nothing it draws nothing.
  Effect(1, 14, -128, 0, 0, 0);
  Frame();
  EXPECT_EQ(Pic(1).drawnOpacity, 127);
  const uint32_t half = Pixel(160, 120);
  EXPECT_NEAR(static_cast<int>(half >> 16 & 0xFF), 0x40 * 127 / 255, 2);
  EXPECT_NEAR(static_cast<int>(half & 0xFF), 0xC0 * 127 / 255, 2);
  Effect(1, 14, -255, 0, 0, 0);
  Frame();
  EXPECT_EQ(Pixel(160, 120), 0u);
  EXPECT_EQ(Pic(1).drawnLeft, 140);  // the placement is still kept
}

// The mouse test turns the picture by the angle offset it shows now, also while the offset is
// still on its way to its target.
TEST_F(PictureEffectDrawTest, MouseOverFollowsTheAngleOffsetAsShown) {
  const std::string bar = Image("bar.png", "solid", 100, 10);
  Show(1, bar, 160, 120, 0, 255, 1, 1, 1);
  Effect(1, 13, 900, 0, 0, 10);
  for (int i = 0; i < 5; ++i) Frame();  // a turn of 45 degrees of the 90
  EXPECT_EQ(Pixel(190, 150), kSolid);
  EXPECT_EQ(Pixel(160, 155), 0u);
  const struct { int x, y, over; } rows[] = {{170, 130, 1}, {150, 110, 1}, {160, 155, 0}, {200, 120, 0}};
  for (const auto& row : rows) {
    g_InputState.mouseX = row.x;
    g_InputState.mouseY = row.y;
    EXPECT_EQ(g_PictureList.GetPictureInfoByNumber(1, 8), row.over) << row.x << "," << row.y;
  }
}

// A turned picture takes the single-precision pivoted draw with its table sine: its pixels are
// those of that draw at the picture's centre, pivot and scale, which differ at some angles from
// the double-precision draw's.
TEST_F(PictureEffectDrawTest, TurnedPictureTakesTheTableSinePivotedDraw) {
  const std::string sheet = Image("sheet.png", "sheet", 48, 32);
  const auto screen = [] {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < picture_test::kScreenH; ++y) {
      for (int x = 0; x < picture_test::kScreenW; ++x) pixels.push_back(Pixel(x, y));
    }
    return pixels;
  };
  const auto direct = [&](int graph, float scale, float angle, bool fast) {
    ZeRad::ClearDrawTarget();
    if (fast) {
      ZeRad::DrawGraphRotatedPivotFast(160, 120, 24, 16, scale, scale, angle, graph, 1, 0, 0);
    } else {
      ZeRad::DrawGraphRotatedPivot(160, 120, 24, 16, scale, scale, angle, graph, 1, 0, 0);
    }
    return screen();
  };
  int telling = 0;
  const struct { int32_t angle, zoom; } rows[] = {{401, 100}, {900, 200}, {755, 300}, {1080, 250}, {3420, 250}};
  for (const auto& [angle, zoom] : rows) {
    SCOPED_TRACE(testing::Message() << angle << " " << zoom);
    Show(1, sheet, 160, 120, 0, 255, 1, 1, 1, 0, zoom, angle);
    Frame();
    const std::vector<uint32_t> shown = screen();
    const int graph = Pic(1).divisionGraphs.at(0);
    const float turn = static_cast<float>(angle * 3.14159265358979323846 / 1800);
    const float scale = static_cast<float>(zoom * 0.01);
    const std::vector<uint32_t> fast = direct(graph, scale, turn, true);
    telling += fast != direct(graph, scale, turn, false);
    EXPECT_TRUE(shown == fast);
  }
  // At least one case draws differently in the two precisions, so the comparison tells them apart.
  EXPECT_GT(telling, 0);
}

}  // namespace
