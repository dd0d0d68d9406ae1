// The screen mask: the replay list restarts at every fill, stamps are recorded at their final
// position (scaled, centred, bounded), unknown modes record nothing, a missing file shows its
// box once, and a replay rebuilds the layer without recording again.
#include <gtest/gtest.h>

#include "engine/core/data_container.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/mask.h"
#include "library/image/color_pack.h"
#include "picture_test_support.h"
#include "engine/core/whole_file.h"

namespace {

using picture_test::PictureTest;

class ScreenMaskTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    mask_ = Image("mask.png", "solid", 30, 40, 0xFFFFFFFF);
  }
  std::string mask_;
};

TEST_F(ScreenMaskTest, TheReplayListHoldsTheLastFillAndTheStampsSince) {
  ScreenMask& m = g_ScreenMask;
  m.FillScreenMask(5);
  m.DrawScreenMaskImage(1, 2, 0, 0, mask_);
  m.DrawScreenMaskImage(3, 4, 1, 0, mask_);
  ASSERT_EQ(m.replayList.size(), 3u);
  EXPECT_EQ(m.replayList[0], (std::array<int32_t, 3>{kMaskFillMark, -1, 5}));
  EXPECT_EQ(m.replayList[2], (std::array<int32_t, 3>{3, 4, 1}));
  EXPECT_EQ(m.replayNames[2], mask_);
  m.FillScreenMask(0);
  ASSERT_EQ(m.replayList.size(), 1u);
  EXPECT_EQ(m.replayList[0], (std::array<int32_t, 3>{kMaskFillMark, -1, 0}));
}

TEST_F(ScreenMaskTest, StampPositionsAreFinalWhenRecorded) {
  ScreenMask& m = g_ScreenMask;
  WindowScale = 2;
  m.DrawScreenMaskImage(10, 20, 0, 1, mask_);
  WindowScale = 1;
  ASSERT_EQ(m.replayList.size(), 2u);  // the creation's fill and the stamp
  EXPECT_EQ(m.replayList[1], (std::array<int32_t, 3>{5, 20, 0}));
  m.DrawScreenMaskImage(-20000, 7, 0, 0, mask_);
  EXPECT_EQ(m.replayList[2][0], -9998);
  // Mode 2 neither stamps nor records.
  m.DrawScreenMaskImage(0, 0, 2, 0, mask_);
  EXPECT_EQ(m.replayList.size(), 3u);
  // A replay stamps the recorded positions again and records nothing new.
  m.ReplayScreenMask();
  EXPECT_EQ(m.replayList.size(), 3u);
  EXPECT_EQ(m.replayList[1], (std::array<int32_t, 3>{5, 20, 0}));
  EXPECT_EQ(m.recording, 1);
  EXPECT_EQ(m.layerCreated, 1);
}

// A replay after the library lost its mask layer stamps the recorded masks again: drawing with
// mask use on passes at the stamp's pixels only, as it did before.
TEST_F(ScreenMaskTest, AReplayRebuildsTheLayerItsStampsMade) {
  ScreenMask& m = g_ScreenMask;
  auto drawnThrough = [&] {
    ZeRad::SetMaskEnabled(0);
    ZeRad::ClearDrawTarget();
    m.SetScreenMaskEnabled(1);
    ZeRad::DrawRectangle(0, 0, ScreenWidth, ScreenHeight, ZeRad::PackScreenColor(255, 0, 0), 1);
    m.SetScreenMaskEnabled(0);
    return std::make_pair(picture_test::Pixel(10, 30), picture_test::Pixel(100, 100));
  };
  m.FillScreenMask(0);
  m.DrawScreenMaskImage(5, 20, 1, 0, mask_);
  const auto before = drawnThrough();
  EXPECT_NE(before.first, before.second) << "the stamp decides where drawing passes";
  ZeRad::DeleteMaskLayer();
  ZeRad::DeleteAllMasks();
  m.ReplayScreenMask();
  EXPECT_EQ(drawnThrough(), before);
}

TEST_F(ScreenMaskTest, ClearingBeforeAnyUseAndMissingFiles) {
  ScreenMask& m = g_ScreenMask;
  m.ClearScreenMask();
  EXPECT_EQ(m.layerCreated, 0);
  EXPECT_TRUE(m.replayList.empty());
  const int before = ZeRad::GetMaskEnabled();
  m.SetScreenMaskEnabled(1);  // no layer: nothing
  EXPECT_EQ(ZeRad::GetMaskEnabled(), before);
  m.DrawScreenMaskImage(0, 0, 0, 0, "Pictures/none.png");
  m.DrawScreenMaskImage(0, 0, 0, 0, "Pictures/none.png");
  EXPECT_EQ(Boxes(), 1);
  EXPECT_EQ(m.replayList.size(), 3u);  // still recorded
  m.SetScreenMaskEnabled(1);
  EXPECT_EQ(ZeRad::GetMaskEnabled(), 1);
  m.SetScreenMaskEnabled(-1);
  EXPECT_EQ(ZeRad::GetMaskEnabled(), 0);
  m.ClearScreenMask();
  EXPECT_TRUE(m.loadedMasks.empty());
  EXPECT_EQ(m.replayList.size(), 1u);
}

// A mask file that is there but no image is named as such, as every image load does, not as a
// file that cannot be found; once, as the game names it.
TEST_F(ScreenMaskTest, AFileThatIsNoImageIsNamedAsDamaged) {
  WriteWholeFile(DataFolderPath + "Pictures/text.png", "no image at all");
  ScreenMask& m = g_ScreenMask;
  m.DrawScreenMaskImage(0, 0, 0, 0, "Pictures/text.png");
  m.ClearScreenMask();
  m.DrawScreenMaskImage(0, 0, 0, 0, "Pictures/text.png");
  EXPECT_EQ(Boxes(), 1);
  EXPECT_EQ(g_GameRuntime.lastErrorText.rfind(DamagedImageText() + "\nPictures/text.png\n", 0), 0u)
      << g_GameRuntime.lastErrorText;
}

}  // namespace
