// Picture effects: the frame step of their lengths, the shake's swings, cell animations, the
// colour contributions, and the filter copy with the kinds of picture that take no filters.
#include <gtest/gtest.h>

#include "library/filter/graph_filter.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_reload.h"
#include "picture_test_support.h"

namespace {

using picture_test::PictureTest;

class PictureEffectsTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    image_ = Image("a.png", "sheet", 64, 16);
    Show(1, image_, 0, 0, 0, 255, 4, 1);
  }
  void Effect(int type, int32_t a, int32_t b, int32_t c, int32_t frames) {
    g_PictureList.ApplyPictureEffectToRange(1, 1, type, a, b, c, frames);
  }
  std::string image_;
};

TEST_F(PictureEffectsTest, LengthsAreDividedByTheFrameStepFromTwoFrames) {
  FrameStep = 2;
  Effect(2, 10, 0, 0, 10);
  EXPECT_EQ(Pic(1).effects.offset[kPairDuration], 5);
  Effect(2, 10, 0, 0, 1);
  EXPECT_EQ(Pic(1).effects.offset[kPairDuration], 1);
  FrameStep = 1;
  // Frames 0: the tint is at its target at once.
  Effect(1, 200, -200, 0, 0);
  EXPECT_EQ(Pic(1).EffectColourOffset(), (std::array<int32_t, 3>{509, -509, 0}));
}

TEST_F(PictureEffectsTest, ShakeSwingsAndEndlessShakes) {
  Effect(3, 10, 0, 3, 2);  // amplitude 10, 3 swings, half period 2
  std::vector<int> signs;
  for (int i = 0; i < 20; ++i) {
    const auto& s = Pic(1).effects.shake;
    if (s[kShakeSwings] > 0) signs.push_back(s[kShakeSwings] % 2 != 0 ? 1 : -1);
    g_PictureList.UpdatePictureList();
  }
  std::vector<int> swings;
  for (int s : signs) {
    if (swings.empty() || swings.back() != s) swings.push_back(s);
  }
  EXPECT_EQ(swings, (std::vector<int>{1, -1, 1}));
  Effect(3, 10, 0, 100000, 1);
  for (int i = 0; i < 50; ++i) g_PictureList.UpdatePictureList();
  EXPECT_GE(Pic(1).effects.shake[kShakeSwings], 99999);
}

TEST_F(PictureEffectsTest, CellAnimations) {
  Effect(8, 1, 4, 0, 1);  // once, from cell 1 to 4, a step each update
  std::vector<int32_t> cells;
  for (int i = 0; i < 6; ++i) {
    g_PictureList.UpdatePictureList();
    cells.push_back(Pic(1).effects.cellAnim[kCellCurrent]);
  }
  EXPECT_EQ(cells, (std::vector<int32_t>{2, 3, 4, 4, 4, 4}));
  EXPECT_EQ(Pic(1).pattern, 4);
  EXPECT_EQ(Pic(1).effects.cellAnim[kCellPeriod], 0);
  Effect(10, 2, 3, 0, 1);  // back and forth
  cells.clear();
  for (int i = 0; i < 5; ++i) {
    g_PictureList.UpdatePictureList();
    cells.push_back(Pic(1).effects.cellAnim[kCellCurrent]);
  }
  EXPECT_EQ(cells, (std::vector<int32_t>{3, 2, 3, 2, 3}));
  // First equal to last steps by 0 and a once-animation ends at its first step.
  Effect(8, 2, 2, 0, 1);
  g_PictureList.UpdatePictureList();
  EXPECT_EQ(Pic(1).effects.cellAnim[kCellPeriod], 0);
}

TEST_F(PictureEffectsTest, ColourContributions) {
  Effect(0, 200, 0, 0, 4);  // flash red
  // (200 - 100) x 2.55 is a hair below 255 in double precision: twice it truncates to 509.
  EXPECT_EQ(Pic(1).EffectColourOffset()[0], 509);
  g_PictureList.UpdatePictureList();
  EXPECT_EQ(Pic(1).EffectColourOffset()[0], 382);
  Effect(25, 0, 0, 0, 0);
  EXPECT_EQ(Pic(1).EffectColourOffset(), (std::array<int32_t, 3>{0, 0, 0}));
  // A one-frame pulse has no half period and must not divide by it.
  Effect(17, 200, 0, 0, 1);
  EXPECT_EQ(Pic(1).EffectColourOffset()[0], 254);
  // A pulse over 10 frames rises and falls by the half period's fifths, each truncated after
  // the shift was multiplied by its numerator and divided: 254.99... x 1 / 5 is 50, where a fifth
  // taken first (0.2) gave 51.
  for (const int32_t parameter : {200, -200}) {
    SCOPED_TRACE(parameter);
    Effect(17, parameter, 0, 0, 10);
    std::vector<int32_t> levels;
    for (int i = 0; i < 11; ++i) {
      levels.push_back(Pic(1).EffectColourOffset()[0]);
      g_PictureList.UpdatePictureList();
    }
    const int32_t s = parameter > 0 ? 1 : -1;
    EXPECT_EQ(levels, (std::vector<int32_t>{0, s * 50, s * 101, s * 152, s * 203, s * 254, s * 203, s * 152, s * 101,
                                             s * 50, 0}));
  }
}

TEST_F(PictureEffectsTest, FiltersWorkOnAPrivateCopy) {
  const int32_t cached = Pic(1).graph;
  Effect(26, 0, 0, 0, 0);  // an entry that filters nothing, but makes the copy
  EXPECT_NE(Pic(1).filterCopyGraph, -1);
  EXPECT_EQ(Pic(1).unfilteredGraph, cached);
  EXPECT_EQ(Pic(1).filterList.size(), 1u);
  EXPECT_EQ(Pic(1).CellCount(), 4);
  Effect(24, 3, 0, 0, 0);  // invert
  EXPECT_EQ(Pic(1).filterList.size(), 2u);
  Effect(27, 0, 0, 0, 0);
  EXPECT_EQ(Pic(1).filterCopyGraph, -1);
  EXPECT_EQ(Pic(1).graph, cached);
  EXPECT_TRUE(Pic(1).filterList.empty());
  Effect(27, 0, 0, 0, 0);  // no copy: nothing
  EXPECT_EQ(Pic(1).graph, cached);
  // Strings, shapes take no filters.
  g_PictureList.ShowStringPicturesInRange(2, 2, "x", 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralPackedColour, 0, false);
  g_PictureList.ShowPicturesInRange(3, 3, "<SQUARE>", 10, 10, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralPackedColour,
                                    0, false, true);
  g_PictureList.ApplyPictureEffectToRange(2, 3, 21, 30, 0, 0, 0);
  EXPECT_TRUE(Pic(2).filterList.empty());
  EXPECT_TRUE(Pic(3).filterList.empty());
  // A copied picture gets a filtered copy of its own.
  Effect(23, 0, 0, 0, 0);
  g_PictureList.CopyPictureToRange(5, 5, 1, false);
  EXPECT_NE(Pic(5).filterCopyGraph, -1);
  EXPECT_NE(Pic(5).filterCopyGraph, Pic(1).filterCopyGraph);
  EXPECT_EQ(Pic(5).unfilteredGraph, cached);
  // The erase drops the copy.
  g_PictureList.ErasePicturesInRange(1, 1, 0, 0, 0);
  EXPECT_EQ(Pic(1).filterCopyGraph, -1);
}

// The blur's strength grows with the value past 16 too: only its first factor is held to 0..16,
// so 17 and 40 blur more than 16 does. Each row draws the picture after the effect and the same
// image blurred by the library with the pixel width and strength the value stands for.
TEST_F(PictureEffectsTest, GaussStrengthFollowsTheValueBeyondSixteen) {
  const std::string ground = Image("g.png", "sheet", 64, 64);
  const struct { int32_t value, width, strength; } rows[] = {
      {-3, 8, 0},      {5, 8, 300},      {7, 8, 560},       {8, 16, 720},
      {11, 16, 1320},  {12, 32, 1560},   {16, 32, 2720},    {17, 32, 2880},
      {40, 32, 6560},  {INT32_MAX, 32, INT32_MAX},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    g_PictureList.ClearPictureList(true);
    Show(2, ground, 0, 0);
    g_PictureList.ApplyPictureEffectToRange(2, 2, 23, row.value, 0, 0, 0);
    DrawLayers();
    const uint64_t shown = picture_test::ScreenHash();
    const std::u16string path = ConvertUtf8ToWide(DataFolderPath + ground);
    const int graph = ZeRad::LoadGraphFile(path.c_str());
    ASSERT_NE(graph, -1);
    ASSERT_EQ(ZeRad::ApplyGraphFilter(graph, ZeRad::kFilterGauss, row.width, row.strength), 0);
    ZeRad::SetDrawTarget(-2);
    ZeRad::SetBlendMode(0, 255);
    ZeRad::ClearDrawTarget();
    ZeRad::DrawGraphAt(0, 0, graph, 1);
    EXPECT_EQ(shown, picture_test::ScreenHash());
    ZeRad::ReleaseHandle(graph);
  }
}

}  // namespace
