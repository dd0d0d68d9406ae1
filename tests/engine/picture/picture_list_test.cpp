// The picture list: the bucket index, the show, move, erase and copy ranges, the per-frame
// removal of erased pictures, the layers, the read-out by number and the save section.
#include <gtest/gtest.h>

#include <vector>

#include "picture_test_support.h"

namespace {

using picture_test::PictureTest;

// Drives the global g_PictureList through ranges of picture numbers and reads the results back
// from its pictures vector. Shows and copies insert at once and keep the vector ordered by number,
// while an erased picture keeps its place until UpdatePictureList runs. Several tests therefore
// check the numbers both before and after an update. The save test writes the list to bytes, loads
// them into a second list and writes that one again to compare.
std::vector<int32_t> Numbers() {
  std::vector<int32_t> numbers;
  for (const auto& p : g_PictureList.pictures) numbers.push_back(p.number);
  return numbers;
}

class PictureListTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    image_ = Image("a.png", "sheet", 32, 32);
  }
  // Shows the same image at (0, 0) with no delay, so a later x of 50 or 77 can only come from the
  // move or copy under test.
  void ShowRange(int32_t from, int32_t to) {
    g_PictureList.ShowPicturesInRange(from, to, image_, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralPackedColour,
                                      0, false, false);
  }
  std::string image_;
};

TEST_F(PictureListTest, BucketIndexFindsEveryNumber) {
  ShowRange(0, 63);
  // 64 pictures over 32 buckets make two per bucket, so bound k is the index just past bucket k:
  // 2, 4, up to 62 for k = 30.
  std::vector<int32_t> bounds(g_PictureList.bucketBounds.begin(), g_PictureList.bucketBounds.begin() + 31);
  for (int k = 0; k < 31; ++k) EXPECT_EQ(bounds[static_cast<size_t>(k)], 2 * (k + 1));
  EXPECT_EQ(g_PictureList.FindPictureIndex(40), 40);
  EXPECT_EQ(g_PictureList.FindPictureIndex(-5), 0);
  // A number that is not in the list gives the index where it would be inserted: 0 below the first
  // picture, 64 past the last.
  EXPECT_EQ(g_PictureList.FindPictureIndex(1000), 64);
  // Bounds left from an earlier list: an empty list still answers 0.
  g_PictureList.pictures.clear();
  EXPECT_EQ(g_PictureList.FindPictureIndex(40), 0);
}

TEST_F(PictureListTest, ShowsInsertInOrderAndMovesVisitOnlyExistingPictures) {
  ShowRange(1, 1);
  ShowRange(4, 4);
  ShowRange(9, 9);
  ShowRange(3, 5);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 3, 4, 5, 9}));
  ShowRange(5, 3);  // reversed: nothing, no box
  EXPECT_EQ(Boxes(), 0);
  EXPECT_EQ(Numbers().size(), 5u);

  g_PictureList.ErasePicturesInRange(3, 3, 0, 0, 0);
  g_PictureList.ErasePicturesInRange(5, 5, 0, 0, 0);
  g_RunningLine = 12;
  // Of the range 2 to 6 only picture 4 is still shown: 3 and 5 are erased, and 2 and 6 were never
  // made and must not be created by a move. The running line, 12, is recorded in the moved
  // picture.
  g_PictureList.MovePicturesInRange(2, 6, 50, 0, kKeepValue, kKeepValue, 15, 0, kKeepValue, kKeepValue, kKeepValue,
                                    kKeepColour, 0, false);
  EXPECT_EQ(Pic(4).x, 50);
  EXPECT_EQ(Pic(4).movedFrom[3], 12);
  EXPECT_EQ(Pic(1).x, 0);
  EXPECT_EQ(Pic(9).x, 0);
  g_PictureList.UpdatePictureList();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 4, 9}));
}

TEST_F(PictureListTest, TenThousandOrMoreShowsTheBoxAndGoesOn) {
  ShowRange(0, 10000);
  EXPECT_EQ(Boxes(), 1);
  EXPECT_EQ(g_PictureList.pictures.size(), 10001u);
  // A range over the whole number space is held to a layer's worth of pictures.
  g_PictureList.ClearPictureList(false);
  g_PictureList.ShowStringPicturesInRange(INT32_MIN, INT32_MAX, "x", 0, 0, 1, 255, 0, 0, 100, 100, 0, 0,
                                          kNeutralPackedColour, 0, false);
  EXPECT_EQ(static_cast<int64_t>(g_PictureList.pictures.size()), kMaxPicturesPerRange);
}

TEST_F(PictureListTest, ErasedIdlePicturesLeaveInOneStepAndPendingOnesStay) {
  ShowRange(1, 5);
  for (int n : {2, 3, 4}) g_PictureList.ErasePicturesInRange(n, n, 0, 0, 0);
  // The 3 is a delay in frames. This show reuses number 4, which was just erased, so the next
  // update must drop 2 and 3 but keep 4 for the show that is still waiting.
  g_PictureList.ShowPicturesInRange(4, 4, image_, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralPackedColour, 3,
                                    false, false);
  g_PictureList.UpdatePictureList();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 4, 5}));
  for (int i = 0; i < 3; ++i) g_PictureList.UpdatePictureList();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 4, 5}));
  EXPECT_EQ(Pic(4).erased, 0);
}

TEST_F(PictureListTest, LayersFollowTheNumbers) {
  for (int32_t n : {-100000, -99999, -1, 0, 99999, 100000}) ShowRange(n, n);
  // The layers' edges: -100000 belongs to layer -2 and -99999 to -1, so dividing by 100000 and
  // rounding down, which gives -1 for both, would misplace the first.
  const std::pair<int, std::vector<int32_t>> layers[] = {
      {-2, {-100000}}, {-1, {-99999, -1}}, {0, {0, 99999}}, {1, {100000}}, {5, {}}};
  for (const auto& [layer, numbers] : layers) {
    // Drawing overwrites drawnLeft. The pictures stand at x 0, so a value still at -100 marks one
    // the layer did not draw.
    for (auto& p : g_PictureList.pictures) p.drawnLeft = -100;
    g_PictureList.DrawPictureLayer(layer);
    std::vector<int32_t> drawn;
    for (const auto& p : g_PictureList.pictures) {
      if (p.drawnLeft != -100) drawn.push_back(p.number);
    }
    EXPECT_EQ(drawn, numbers) << layer;
  }
}

TEST_F(PictureListTest, CopiesReplaceInsertAndKeepTheSource) {
  ShowRange(4, 4);
  ShowRange(11, 11);
  Pic(4).x = 77;
  g_PictureList.ApplyPictureEffectToRange(10, 12, 15, 4, 0, 0, 0);
  // The old 11 stays beside its copy until the update, so a number can stand in the list twice for
  // a while.
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{4, 10, 11, 11, 12}));
  g_PictureList.UpdatePictureList();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{4, 10, 11, 12}));
  for (int32_t n : {10, 11, 12}) EXPECT_EQ(Pic(n).x, 77) << n;
  EXPECT_EQ(Pic(4).erased, 0);
  // Moving: the source is erased too.
  g_PictureList.ApplyPictureEffectToRange(20, 20, 16, 4, 0, 0, 0);
  g_PictureList.UpdatePictureList();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{10, 11, 12, 20}));
  // Nothing for source = from = to, or a missing source.
  g_PictureList.CopyPictureToRange(20, 20, 20, false);
  g_PictureList.CopyPictureToRange(30, 31, 7, false);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{10, 11, 12, 20}));
}

TEST_F(PictureListTest, InfoByNumberAndMaskSwitches) {
  EXPECT_EQ(g_PictureList.GetPictureInfoByNumber(3, 9), 0);
  EXPECT_EQ(g_PictureList.GetPictureInfoByNumber(3, 0), -1);
  ShowRange(3, 3);
  EXPECT_EQ(g_PictureList.GetPictureInfoByNumber(3, 9), 1);
  EXPECT_EQ(g_PictureList.GetPictureInfoByNumber(3, 2), 32);
  ShowRange(8, 8);
  g_PictureList.ApplyPictureEffectToRange(0, 5, 1001, 0, 0, 0, 0);
  EXPECT_EQ(Pic(3).maskUse, 1);
  EXPECT_EQ(Pic(8).maskUse, 0);
}

std::vector<uint8_t> WriteSection(const Game_PictureList& list) {
  SaveDataStream save;
  // Both passes must make the same calls: the first only counts the bytes, the second writes them.
  // Only the bytes up to position belong to the section.
  save.BeginCountPass();
  list.WritePictureListSection(save);
  save.BeginWritePass();
  list.WritePictureListSection(save);
  return std::vector<uint8_t>(save.buffer.begin(), save.buffer.begin() + save.position);
}

TEST_F(PictureListTest, SaveSectionCountsAndRoundTrip) {
  ShowRange(1, 3);
  g_PictureList.ShowStringPicturesInRange(7, 7, "Hello", 5, 6, 1, 200, 0, 0, 100, 100, 0, 0, kNeutralPackedColour, 0,
                                          false);
  const std::vector<uint8_t> bytes = WriteSection(g_PictureList);
  Game_PictureList loaded;
  SaveDataStream save;
  save.BeginRead(bytes);
  // The section is read on its own here, so the format version and text encoding are set by hand,
  // after BeginRead and before the read.
  save.formatVersion = 140;
  save.textsAreUtf8 = 1;
  ASSERT_TRUE(loaded.ReadPictureListSection(save, true));
  ASSERT_EQ(loaded.pictures.size(), 4u);
  EXPECT_EQ(WriteSection(loaded), bytes);
  EXPECT_EQ(loaded.pictures[3].textRenderer.sourceText, "Hello");
  EXPECT_EQ(loaded.pictures[0].notLoaded, 0);

  // N = -1 fails without the overflow flag; N = 0 empties the list; one byte sets the flag.
  for (const auto& [data, ok, overflow, size] :
       {std::tuple{std::vector<uint8_t>{0xFF, 0xFF}, false, false, 4u}, std::tuple{std::vector<uint8_t>{0, 0}, true, false, 0u},
        std::tuple{std::vector<uint8_t>{1}, false, true, 0u}}) {
    // A fresh stream for each row keeps one row's overflow flag out of the next.
    SaveDataStream s;
    s.BeginRead(data);
    s.formatVersion = 140;
    EXPECT_EQ(loaded.ReadPictureListSection(s, false), ok);
    EXPECT_EQ(s.overflow, overflow);
    // Only the row with a count of 0 gets here; after a failed read the list's size is not
    // compared.
    if (ok) {
      EXPECT_EQ(loaded.pictures.size(), size);
    }
  }
}

}  // namespace
