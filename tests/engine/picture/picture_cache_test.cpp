// The picture graphic cache: shared entries by name and grid, the release of files no picture
// shows any more, and the rebuild after the graphics were lost.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/picture/picture_cache.h"
#include "engine/core/clipboard_text.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/graphics_reload.h"
#include "engine/text/graph_list.h"
#include "picture_test_support.h"

namespace {

using picture_test::PictureTest;

class PictureCacheTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    a_ = Image("a.png", "sheet", 100, 50);
    upperA_ = Image("A.png", "sheet", 100, 50);
    b_ = Image("b.png", "sprite", 40, 40);
  }
  size_t Entries() const { return g_PictureGraphicCache.entries.size(); }
  bool Cached(const std::string& name) const {
    for (const auto& e : g_PictureGraphicCache.entries) {
      if (e.name == name) return true;
    }
    return false;
  }
  std::string a_, upperA_, b_;
};

TEST_F(PictureCacheTest, EntriesAreSharedByNameAndGrid) {
  Show(1, a_, 0, 0);
  Show(2, a_, 0, 0, 0, 255, 2, 1);
  Show(3, a_, 0, 0);
  EXPECT_EQ(Entries(), 2u);
  EXPECT_EQ(Pic(1).graph, Pic(3).graph);
  EXPECT_EQ(Pic(1).divisionGraphs, Pic(3).divisionGraphs);
  Show(4, upperA_, 0, 0);
  EXPECT_EQ(Entries(), 3u);
}

// Each load keeps the cells the picture held before it (copies: the cache still owns them), and
// a show that fails keeps the picture's lists as they were.
TEST_F(PictureCacheTest, ALoadKeepsTheCellsHeldBeforeIt) {
  Show(1, a_, 0, 0);
  EXPECT_TRUE(Pic(1).previousDivisionGraphs.empty()) << "a new picture held none";
  const std::vector<int32_t> aCells = Pic(1).divisionGraphs;
  Show(1, b_, 0, 0, 0, 255, 2, 1);
  EXPECT_EQ(Pic(1).previousDivisionGraphs, aCells);
  EXPECT_EQ(Pic(1).divisionGraphs.size(), 2u);
  const std::vector<int32_t> bCells = Pic(1).divisionGraphs;
  Show(1, b_, 0, 0, 0, 255, 2, 1);  // the same file and grid from the cache
  EXPECT_EQ(Pic(1).previousDivisionGraphs, bCells);
  // A filter's private copy is a load too: it keeps the cache's cells it replaces.
  g_PictureList.ApplyPictureEffectToRange(1, 1, 24, 3, 0, 0, 0);  // invert, on the software renderer
  ASSERT_EQ(Pic(1).unfilteredDivisionGraphs, bCells);
  EXPECT_EQ(Pic(1).previousDivisionGraphs, bCells);
  // Nothing of the list outlives the entries: the file's release leaves no graph behind.
  const int handles = ZeRad::GetGraphHandleCount();
  g_PictureList.ErasePicturesInRange(1, 1, 0, 0, 0);
  g_PictureList.UpdatePictureList();
  EXPECT_LT(ZeRad::GetGraphHandleCount(), handles);
  EXPECT_TRUE(g_PictureGraphicCache.entries.empty());
}

// A picture's image loads by name, with its companion alpha file; in test play it is read
// whole and made from memory, where no companion file is looked for.
TEST_F(PictureCacheTest, TestPlayMakesTheImageFromTheFileItself) {
  const std::string name = Image("lit.png", "solid", 16, 16, 0xFFE02010);
  Image("lit_a.png", "solid", 16, 16, 0xFF000000);
  for (const auto& [testPlay, shown] : {std::pair{0, 0u}, std::pair{1, 0xE02010u}}) {
    g_PictureList.ClearPictureList(true);
    TestPlayFlag = testPlay;
    Show(1, name, 8, 8);
    DrawLayers();
    EXPECT_EQ(picture_test::Pixel(12, 12), shown) << "test play " << testPlay;
  }
  TestPlayFlag = 0;
}

// In test play a file larger than 4 GiB is no image the decoder can take whole: it fails with
// the box, instead of its size being cut to 32 bits and its first bytes (a whole small image
// here, the file is sparse) shown as the picture.
TEST_F(PictureCacheTest, TestPlayRefusesAFileOverFourGigabytes) {
  const std::string name = Image("huge.png", "solid", 16, 16, 0xFFE02010);
  const std::string path = DataFolderPath + "Pictures/huge.png";
  const auto small = std::filesystem::file_size(path);
  std::filesystem::resize_file(path, (uint64_t{1} << 32) + small);
  TestPlayFlag = 1;
  Show(1, name, 8, 8);
  DrawLayers();
  TestPlayFlag = 0;
  EXPECT_EQ(Boxes(), 1);
  EXPECT_NE(picture_test::Pixel(12, 12), 0xE02010u);
}

TEST_F(PictureCacheTest, AFileIsReleasedOnlyWhenNoPictureShowsIt) {
  Show(1, a_, 0, 0);
  Show(2, a_, 0, 0);
  Show(1, b_, 0, 0);
  g_PictureList.UpdatePictureList();
  EXPECT_TRUE(Cached(a_));
  Show(2, b_, 0, 0);
  g_PictureList.UpdatePictureList();
  EXPECT_FALSE(Cached(a_));
  // Away and back within one frame keeps the entry.
  Show(1, a_, 0, 0);
  g_PictureList.UpdatePictureList();
  Show(1, b_, 0, 0);
  Show(1, a_, 0, 0);
  g_PictureList.UpdatePictureList();
  EXPECT_TRUE(Cached(a_));
  // An erased picture that still carries the name does not keep it.
  g_PictureList.ErasePicturesInRange(1, 1, 0, 0, 0);
  g_PictureList.UpdatePictureList();
  EXPECT_FALSE(Cached(a_));
}

TEST_F(PictureCacheTest, ReloadRebuildsCellsAndKeepsWindowSizes) {
  Show(1, a_, 0, 0, 0, 255, 4, 2);
  const std::string frame = Image("frame.png", "frame", 24, 24);
  g_PictureList.ShowPicturesInRange(2, 2, frame, 90, 40, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralPackedColour, 0,
                                    false, true);
  ReloadPictureGraphics(1);
  const Game_PictureObject& p = Pic(1);
  ASSERT_EQ(p.CellCount(), 8);
  for (int32_t cell : p.divisionGraphs) {
    int w = 0, h = 0;
    ZeRad::GetGraphDimensions(cell, &w, &h);
    EXPECT_EQ(w, 25);
    EXPECT_EQ(h, 25);
  }
  EXPECT_EQ(Pic(2).divisionsX, 90);
  EXPECT_EQ(Pic(2).divisionsY, 40);
  EXPECT_EQ(Pic(2).CellCount(), 9);
  ReloadPictureGraphics(0);
  EXPECT_EQ(Pic(1).CellCount(), 8);
}

// A grid too large for its image is cut as one cell, under the key of the grid asked for: the
// reload of all graphics finds that entry again and loads the file once for it, without a
// second entry or the grid's error box, and the picture shows the file's new pixels.
TEST_F(PictureCacheTest, AReloadFindsTheEntryOfAGridReducedToOneCell) {
  const std::string name = Image("wide.png", "solid", 8, 4, 0xFFFF0000);
  const long boxes = Boxes();
  Show(1, name, 0, 0, 0, 255, 200, 1);
  ASSERT_EQ(Boxes() - boxes, 1) << "the grid's error box";
  ASSERT_EQ(Pic(1).CellCount(), 1);
  const int handles = ZeRad::GetGraphHandleCount();
  Image("wide.png", "solid", 8, 4, 0xFF0000FF);
  for (int round = 0; round < 3; ++round) {
    ReloadPictureGraphics(1);
    ASSERT_EQ(Entries(), 1u) << "round " << round;
    EXPECT_EQ(ZeRad::GetGraphHandleCount(), handles) << "round " << round;
    EXPECT_EQ(Pic(1).graph, g_PictureGraphicCache.entries[0].baseGraph);
    EXPECT_EQ(Pic(1).divisionGraphs, g_PictureGraphicCache.entries[0].cells);
  }
  EXPECT_EQ(Boxes() - boxes, 1) << "no further error box";
  DrawLayers();
  EXPECT_EQ(picture_test::Pixel(6, 2), 0x0000FFu);
  EXPECT_EQ(picture_test::Pixel(9, 2), 0u) << "beyond the image";
}

// A file written again while pictures show it: a window frame keeps its size in pixels and
// its nine parts, and a filtered picture gets its filter again without touching the cells
// another picture of the same file shows.
TEST_F(PictureCacheTest, AReloadedFileKeepsFramesAndFilters) {
  const std::string frame = Image("skin.png", "frame", 48, 48);
  g_PictureList.ShowPicturesInRange(1, 1, frame, 200, 100, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralPackedColour, 0,
                                    false, true);
  Show(2, a_, 0, 0);
  Show(3, a_, 0, 0);
  Game_PictureObject& filtered = Pic(2);
  filtered.filterList.push_back({3});
  filtered.ApplyPictureFilter({3});
  ASSERT_NE(filtered.filterCopyGraph, -1);
  const long boxes = Boxes();
  ReloadPictureFile(frame);
  ReloadPictureFile(a_);
  EXPECT_EQ(Boxes(), boxes) << "no grid error";
  EXPECT_EQ(Pic(1).divisionsX, 200);
  EXPECT_EQ(Pic(1).divisionsY, 100);
  EXPECT_EQ(Pic(1).CellCount(), 9);
  EXPECT_NE(Pic(2).graph, Pic(3).graph);
  // Filtered again: with picture 3 moved aside, picture 2 shows the inverted pixels of the file.
  g_PictureList.MovePicturesInRange(3, 3, 150, 0, kKeepValue, kKeepValue, 15, 0, kKeepValue, kKeepValue, kKeepValue,
                                    kKeepColour, 0, false);
  DrawLayers();
  for (const int at : {2, 8, 21}) {
    EXPECT_EQ(picture_test::Pixel(at, at), ~picture_test::Pixel(150 + at, at) & 0xFFFFFFu) << at;
  }
  // Erasing the filtered picture releases only its own graphs.
  g_PictureList.ErasePicturesInRange(2, 2, 0, 0, 0);
  g_PictureList.UpdatePictureList();
  int w = 0, h = 0;
  ASSERT_FALSE(Pic(3).divisionGraphs.empty());
  EXPECT_EQ(ZeRad::GetGraphDimensions(Pic(3).divisionGraphs[0], &w, &h), 0);
  EXPECT_EQ(w, 100);
}

// A cut picture shows its rectangle after every kind of reload: of its file, of all graphics,
// and of the screen capture when another picture takes a new one.
TEST_F(PictureCacheTest, ReloadsKeepTheCutOfACutPicture) {
  const std::string face = Image("face.png", "sheet", 48, 48);
  const std::string ground = Image("ground.png", "solid", picture_test::kScreenW, picture_test::kScreenH, 0xFF20C040);
  Show(1, "<CUT/X10-42/Y0-16>" + face, 200, 200);
  auto cutSize = [this](int32_t n) { return std::pair{Pic(n).partWidth, Pic(n).partHeight}; };
  ASSERT_EQ(cutSize(1), std::pair(32, 16));
  ReloadPictureFile(face);
  EXPECT_EQ(cutSize(1), std::pair(32, 16)) << "file reloaded";
  ReloadPictureGraphics(1);
  EXPECT_EQ(cutSize(1), std::pair(32, 16)) << "all graphics reloaded";
  Show(0, ground, 0, 0);
  Frame();
  Show(2, "<CUT/X0-20/Y0-10><SCREENSHOT>", 100, 100);
  ASSERT_EQ(cutSize(2), std::pair(20, 10));
  Frame();
  Show(3, "<SCREENSHOT>", 0, 0, 0, 0);  // a new capture, refreshed into picture 2
  EXPECT_EQ(cutSize(2), std::pair(20, 10)) << "capture taken again";
  ReloadPictureGraphics(1);
  EXPECT_EQ(cutSize(2), std::pair(20, 10)) << "capture rebuilt";
  g_PictureList.ErasePicturesInRange(0, 1, 0, 0, 0);
  DrawLayers();
  EXPECT_EQ(picture_test::Pixel(110, 105), 0x20C040u);
  EXPECT_EQ(picture_test::Pixel(125, 105), 0u) << "beyond the cut's width";
  EXPECT_EQ(picture_test::Pixel(110, 115), 0u) << "beyond the cut's height";
}

// The pictures' graphs are replaced on every rebuild, and the replaced ones deleted: filtered
// pictures (their private copies) and pictures showing a capture (their cells and the capture's)
// leave the count of live graph handles where it was, and still show the right pixels.
TEST_F(PictureCacheTest, GraphicsRebuildsKeepTheHandleCountFlat) {
  const std::string ground = Image("ground.png", "solid", picture_test::kScreenW, picture_test::kScreenH, 0xFF20C040);
  const std::string small = Image("small.png", "solid", 2, 2, 0xFF3060A0);
  Show(0, ground, 0, 0);
  Frame();
  g_ScreenState.CaptureScreenImage(1);
  Show(1, small, 0, 0, 0, 255, 2, 2);
  Show(2, "<SCREENSHOT>", 10, 0, 0, 255, 2, 2, 0, 0, 10);
  Show(3, "<SCREENSHOT>", 50, 0, 0, 255, 2, 2, 0, 0, 10);
  Show(4, "<MAP_SCREENSHOT>", 90, 0, 0, 255, 1, 1, 0, 0, 10);
  Show(5, "<CUT/X0-20/Y0-10><SCREENSHOT>", 130, 0);
  for (const int32_t n : {1, 3, 4}) g_PictureList.ApplyPictureEffectToRange(n, n, 24, 3, 0, 0, 0);  // invert
  g_PictureList.ErasePicturesInRange(0, 0, 0, 0, 0);
  g_PictureList.UpdatePictureList();
  RebuildAllGraphics(1);
  RebuildAllGraphics(0);
  const int handles = ZeRad::GetGraphHandleCount();
  for (int i = 0; i < 100; ++i) {
    RebuildAllGraphics(i % 2);
    ASSERT_EQ(ZeRad::GetGraphHandleCount(), handles) << "rebuild " << i << " in mode " << i % 2;
  }
  DrawLayers();
  EXPECT_EQ(picture_test::Pixel(0, 0), 0xCF9F5Fu) << "the filtered file";
  EXPECT_EQ(picture_test::Pixel(12, 2), 0x20C040u) << "the capture";
  EXPECT_EQ(picture_test::Pixel(52, 2), 0xDF3FBFu) << "the filtered capture";
  EXPECT_EQ(picture_test::Pixel(92, 2), 0xDF3FBFu) << "the filtered map capture";
  EXPECT_EQ(picture_test::Pixel(140, 5), 0x20C040u) << "the cut capture";
}

// After a rebuild the pictures showing a capture hold cells they cut for themselves (a copy of
// such a picture shares them): they go once the last picture holding them is shown with
// something else or erased.
TEST_F(PictureCacheTest, CapturePicturesLeaveNoCellsBehind) {
  int handles = -1;
  for (int round = 0; round < 4; ++round) {
    Frame();
    Show(1, "<SCREENSHOT>", 0, 0, 0, 255, 2, 2);
    Show(2, "<SCREENSHOT>", 0, 0, 0, 255, 2, 2);
    RebuildAllGraphics(0);
    g_PictureList.CopyPictureToRange(3, 3, 1, true);
    Show(2, a_, 0, 0);
    Frame();
    EXPECT_EQ(Pic(3).CellCount(), 4);
    g_PictureList.ErasePicturesInRange(2, 3, 0, 0, 0);
    Frame();
    ASSERT_TRUE(g_PictureList.pictures.empty());
    if (round == 0) handles = ZeRad::GetGraphHandleCount();
    EXPECT_EQ(ZeRad::GetGraphHandleCount(), handles) << "round " << round;
  }
}

// The library's restore callback (after a lost device) refills the pictures' graphs from their
// files: a file changed on disk shows its new pixels afterwards.
TEST_F(PictureCacheTest, TheGraphicsRestoreRefillsThePictures) {
  const std::string name = Image("r.png", "solid", 8, 8, 0xFFFF0000);
  Show(1, name, 0, 0);
  DrawLayers();
  ASSERT_EQ(picture_test::Pixel(2, 2), 0xFF0000u);
  Image("r.png", "solid", 8, 8, 0xFF0000FF);
  RestoreAllGraphics();
  DrawLayers();
  EXPECT_EQ(picture_test::Pixel(2, 2), 0x0000FFu);
}

TEST_F(PictureCacheTest, ThousandPicturesShowMoveAndEraseWithBoundedMemory) {
  // Ten images in turn over 1,000 pictures, each shown, moved and erased: the cache never holds
  // more entries than images in use, and the graph count returns to where it began.
  std::vector<std::string> images;
  for (int i = 0; i < 10; ++i) images.push_back(Image("p" + std::to_string(i) + ".png", "sprite", 16 + i, 16));
  const int handlesBefore = ZeRad::GetGraphHandleCount();
  for (int round = 0; round < 3; ++round) {
    for (int32_t n = 0; n < 1000; ++n) {
      Show(n, images[static_cast<size_t>((n + round) % 10)], n % 300, n / 5, 0);
    }
    EXPECT_EQ(g_PictureList.pictures.size(), 1000u);
    g_PictureList.MovePicturesInRange(0, 999, 10, 10, kKeepValue, 128, 1, 5, 150, 150, 300, kKeepColour, 0, true);
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_LE(Entries(), 10u);
    g_PictureList.ErasePicturesInRange(0, 999, 3, 0, kKeepColour);
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_TRUE(g_PictureList.pictures.empty());
    EXPECT_EQ(Entries(), 0u) << round;
  }
  EXPECT_EQ(ZeRad::GetGraphHandleCount(), handlesBefore);
}

// With no choice line selected, the selected-text copy takes the text of the last string
// picture under the mouse that was drawn visible; a choice line under
// the cursor comes first.
TEST_F(PictureCacheTest, TheSelectedTextCopyTakesTheStringPictureUnderTheMouse) {
  const GameIniSettings savedIni = g_GameIni;
  g_GameIni.selectedTextToClipboard = 1;
  g_GameIni.clipboardUse = 1;
  g_GameRuntime.choiceCursor = -1;
  g_PictureList.ShowStringPicturesInRange(1, 1, "Lower", 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralPackedColour, 0,
                                          false);
  g_PictureList.ShowStringPicturesInRange(2, 2, "Upper", 0, 0, 1, 255, 0, 0, 100, 100, 0, 0,
                                          kNeutralPackedColour, 0, false);
  g_PictureList.ShowStringPicturesInRange(3, 3, "Hidden", 0, 0, 1, 0, 0, 0, 100, 100, 0, 0, kNeutralPackedColour, 0,
                                          false);
  g_PictureList.ShowStringPicturesInRange(4, 4, "Far", 200, 200, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralPackedColour,
                                          0, false);
  DrawLayers();
  const InputState savedInput = g_InputState;
  g_InputState.mouseX = 4;
  g_InputState.mouseY = 4;
  PutTextOnClipboard("before");
  CopySelectedTextToClipboard();
  EXPECT_EQ(ConvertWideToUtf8(ReadClipboardText()), "Upper");
  g_GameRuntime.choiceTexts[1] = "Choice";
  g_GameRuntime.choiceCursor = 1;
  CopySelectedTextToClipboard();
  EXPECT_EQ(ConvertWideToUtf8(ReadClipboardText()), "Choice");
  g_GameRuntime.choiceCursor = -1;
  g_InputState = savedInput;
  g_GameIni = savedIni;
}

}  // namespace
