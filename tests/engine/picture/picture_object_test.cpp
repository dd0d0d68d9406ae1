// One picture: colours and keep values, slides from where the picture is, anchors, shapes and
// cut names, delayed commands, the erase, four-point moves, the property read-out and the
// picture's save block.
#include <gtest/gtest.h>

#include "engine/core/player_input.h"
#include "picture_test_support.h"

namespace {

using picture_test::PictureTest;

class PictureObjectTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    image_ = Image("a.png", "sheet", 100, 50);
    face_ = Image("face.png", "sheet", 48, 48);
  }
  void Sized(int32_t number, const std::string& name, int32_t w, int32_t h) {
    g_PictureList.ShowPicturesInRange(number, number, name, w, h, 10, 10, 1, 255, 0, 0, 100, 100, 0, 0,
                                      kNeutralPackedColour, 0, false, true);
  }
  std::string image_, face_;
};

TEST(PictureColours, ShiftsOfPackedPercentages) {
  const struct { int32_t packed; std::array<int32_t, 3> shifts; } cases[] = {
      {kNeutralPackedColour, {0, 0, 0}},
      {200 * 65536 + 200 * 256 + 200, {254, 254, 254}},
      {0, {-254, -254, -254}},
      {150 * 65536 + 101 * 256 + 0, {127, 2, -254}},
  };
  for (const auto& c : cases) EXPECT_EQ(ColourShifts(c.packed), c.shifts) << c.packed;
  EXPECT_EQ(MovieVolumeCurve(100), 10000);
  EXPECT_EQ(MovieVolumeCurve(50), 8750);
  EXPECT_EQ(MovieVolumeCurve(0), 0);
}

TEST_F(PictureObjectTest, NewPicturesFadeInAtTheirPlaceAndShownOnesSlide) {
  Show(5, image_, 100, 0, 30);
  Game_PictureObject& p = Pic(5);
  EXPECT_EQ(p.xStart, 100);
  EXPECT_EQ(p.opacityStart, 0);
  EXPECT_EQ(p.GetPictureInfoValue(0), 100);
  EXPECT_EQ(p.GetPictureInfoValue(5), 0);
  for (int i = 0; i < 30; ++i) g_PictureList.UpdatePictureList();
  EXPECT_EQ(Pic(5).GetPictureInfoValue(5), 255);
  // Shown again with X 200 over 30 frames: it slides from 100.
  Show(5, image_, 200, 0, 30);
  EXPECT_EQ(Pic(5).GetPictureInfoValue(0), 100);
  for (int i = 0; i < 15; ++i) g_PictureList.UpdatePictureList();
  EXPECT_EQ(Pic(5).GetPictureInfoValue(0), 150);
  // Keep values leave the targets as they are.
  Show(5, image_, 200, 0, 0, kKeepValue);
  EXPECT_EQ(Pic(5).opacity, 255);
}

TEST_F(PictureObjectTest, AMoveStartedDuringAnotherStartsFromWhereTheFirstWouldBe) {
  Show(1, image_, 0, 0);
  g_PictureList.MovePicturesInRange(1, 1, 100, 0, kKeepValue, kKeepValue, 15, 60, kKeepValue, kKeepValue, kKeepValue,
                                    kKeepColour, 0, false);
  for (int i = 0; i < 29; ++i) g_PictureList.UpdatePictureList();
  EXPECT_EQ(Pic(1).framesLeft, 31);
  g_PictureList.MovePicturesInRange(1, 1, 200, 0, kKeepValue, kKeepValue, 15, 60, kKeepValue, kKeepValue, kKeepValue,
                                    kKeepColour, 0, false);
  EXPECT_EQ(Pic(1).xStart, 50);
  for (int i = 0; i < 60; ++i) g_PictureList.UpdatePictureList();
  EXPECT_EQ(Pic(1).GetPictureInfoValue(0), 200);
  // Relative: from the current place, not from the old target.
  Show(2, image_, 0, 0);
  g_PictureList.MovePicturesInRange(2, 2, 100, 0, kKeepValue, kKeepValue, 15, 10, kKeepValue, kKeepValue, kKeepValue,
                                    kKeepColour, 0, false);
  for (int i = 0; i < 4; ++i) g_PictureList.UpdatePictureList();
  g_PictureList.MovePicturesInRange(2, 2, 10, 0, kKeepValue, kKeepValue, 15, 10, kKeepValue, kKeepValue, kKeepValue,
                                    kKeepColour, 0, true);
  EXPECT_EQ(Pic(2).x, Pic(2).xStart + 10);
  EXPECT_LT(Pic(2).x, 110);
  // Zoom changes only when both are given; a duration of 0 shows the targets at once.
  g_PictureList.MovePicturesInRange(2, 2, 0, 0, kKeepValue, kKeepValue, 15, 0, 200, kKeepValue, kKeepValue, kKeepColour, 0,
                                    false);
  EXPECT_EQ(Pic(2).zoomX, 100);
  g_PictureList.UpdatePictureList();
  EXPECT_EQ(Pic(2).GetPictureInfoValue(0), 0);
}

TEST_F(PictureObjectTest, AnAnchorChangeStartsWhereTheImageWas) {
  Show(1, image_, 50, 50, 0, 255, 1, 1, 0);
  g_PictureList.UpdatePictureList();
  Show(1, image_, 50, 50, 30, 255, 1, 1, 1);
  Game_PictureObject& p = Pic(1);
  // The start is moved by the anchor offset (50, 25), so the first frame draws at (50, 50).
  EXPECT_EQ(p.xStart, 100);
  EXPECT_EQ(p.yStart, 75);
  p.DrawPicture(false);
  EXPECT_EQ(p.drawnLeft, 50);
  EXPECT_EQ(p.drawnTop, 50);
}

TEST_F(PictureObjectTest, ShapeNamesAndWindowFrames) {
  const struct { const char* name; int kind, param, filled; bool erased; } cases[] = {
      {"<TRI-UP>", 3, 4, 1, false},          {"<SQUARE>FRAME", 0, -1, 0, false},
      {"<GRADX-911-119>", 4, 911119, 1, false}, {"<GRADX-911-11>", -1, -1, 1, true},
      {"<LINE>FRAME", 1, -1, 1, false},      {"<CIRCLE>", 2, -1, 1, false},
  };
  int32_t n = 0;
  for (const auto& c : cases) {
    Sized(++n, c.name, 64, 32);
    Game_PictureObject& p = Pic(n);
    EXPECT_EQ(p.erased != 0, c.erased) << c.name;
    if (c.erased) continue;
    EXPECT_EQ(p.shapeKind, c.kind) << c.name;
    EXPECT_EQ(p.shapeParam, c.param) << c.name;
    EXPECT_EQ(p.shapeFilled, c.filled) << c.name;
    EXPECT_EQ(p.divisionsX, 64);
    EXPECT_EQ(p.divisionsY, 32);
  }
  EXPECT_EQ(Boxes(), 1);  // the unknown shape
  Sized(20, "<TRI-SIDEWAYS>", 10, 10);
  EXPECT_EQ(Pic(20).shapeKind, 3);
  EXPECT_EQ(Boxes(), 2);
  // A window frame: the image cut 3 x 3, the picture's size kept.
  const std::string frame = Image("frame.png", "frame", 24, 24);
  Sized(21, frame, 90, 40);
  EXPECT_EQ(Pic(21).CellCount(), 9);
  EXPECT_EQ(Pic(21).GetPictureInfoValue(2), 90);
}

TEST_F(PictureObjectTest, CutNames) {
  Show(1, "<CUT/X10-42/Y0-16>" + face_, 0, 0);
  Game_PictureObject& p = Pic(1);
  EXPECT_EQ(p.fileName, face_);
  EXPECT_EQ((std::array<int32_t, 4>{p.cutX, p.cutY, p.cutWidth, p.cutHeight}), (std::array<int32_t, 4>{10, 0, 32, 16}));
  EXPECT_EQ(p.partWidth, 32);
  Show(2, "<CUT/X40-100/Y0-16>" + face_, 0, 0);
  EXPECT_EQ(Pic(2).cutX, 40);
  EXPECT_EQ(Pic(2).cutWidth, 8);
  // A cut name without its parts shows no error and reads no bytes past the name.
  Show(3, "<CUT/X5-----------", 0, 0);
  EXPECT_EQ(Pic(3).erased, 1);
}

TEST_F(PictureObjectTest, GridAndPatternChecks) {
  Show(1, image_, 0, 0, 0, 255, 200, 1);
  EXPECT_EQ(Boxes(), 1);  // a grid wider than the image: used as one cell
  EXPECT_EQ(Pic(1).CellCount(), 1);
  Show(2, image_, 0, 0, 0, 255, 200, 1);
  EXPECT_EQ(Boxes(), 1);  // the same key again: no new box
  Show(3, image_, 0, 0, 0, 255, 100, 100);
  EXPECT_EQ(Pic(3).erased, 1);  // 10000 cells
  Show(4, image_, 0, 0, 0, 255, 3, 2, 0, 0, 100, 0, kNeutralPackedColour, 7);
  EXPECT_EQ(Boxes(), 3);  // pattern 7 of 6 cells
  EXPECT_EQ(Pic(4).erased, 0);
  Show(5, "Pictures/missing.png", 0, 0);
  EXPECT_EQ(Boxes(), 4);
  EXPECT_EQ(g_PictureList.FindPicture(5)->erased, 1);
  // 100 x 50 cut 3 x 2: cells of 33 x 25.
  Show(6, image_, 0, 0, 0, 255, 3, 2);
  EXPECT_EQ(Pic(6).partWidth, 33);
  EXPECT_EQ(Pic(6).partHeight, 25);
}

TEST_F(PictureObjectTest, DelayedCommandsRunInOrderWhenDue) {
  g_PictureList.ShowPicturesInRange(1, 1, image_, 1, 1, 10, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralPackedColour, 1,
                                    false, false);
  Game_PictureObject& p = Pic(1);
  ASSERT_EQ(p.pendingCommands.size(), 1u);
  EXPECT_EQ(p.pendingCommands[0][0], 1);
  EXPECT_EQ(p.pendingCommands[0][1], 0);
  EXPECT_EQ(p.graph, 0);
  g_PictureList.MovePicturesInRange(1, 1, 30, 0, kKeepValue, kKeepValue, 15, 0, kKeepValue, kKeepValue, kKeepValue,
                                    kKeepColour, 2, false);
  g_PictureList.UpdatePictureList();  // delays 1 -> 0 and 2 -> 1
  EXPECT_EQ(Pic(1).graph, 0);
  g_PictureList.UpdatePictureList();  // the show runs; the move's delay reaches 0
  EXPECT_NE(Pic(1).graph, 0);
  EXPECT_EQ(Pic(1).x, 10);
  g_PictureList.UpdatePictureList();
  EXPECT_EQ(Pic(1).x, 30);
  // A delayed erase; cancelling empties the queue.
  g_PictureList.ErasePicturesInRange(1, 1, 0, 5, 0);
  g_PictureList.CancelPendingPictureCommands(0, 10);
  EXPECT_TRUE(Pic(1).pendingCommands.empty());
}

TEST_F(PictureObjectTest, EraseFadesAndEnds) {
  Show(1, image_, 0, 0, 0, 200);
  g_PictureList.UpdatePictureList();
  g_PictureList.ErasePicturesInRange(1, 1, 20, 0, kKeepColour);
  g_PictureList.ErasePicturesInRange(1, 1, 0, 0, 0);  // ignored while erasing
  EXPECT_EQ(Pic(1).erased, 0);
  std::vector<int32_t> drawn;
  for (int i = 0; i < 25 && g_PictureList.FindPicture(1); ++i) {
    g_PictureList.UpdatePictureList();
    Game_PictureObject* p = g_PictureList.FindPicture(1);
    if (p == nullptr) break;
    DrawLayers();
    drawn.push_back(p->drawnOpacity);
  }
  ASSERT_EQ(drawn.size(), 19u);
  EXPECT_EQ(drawn.front(), 190);
  EXPECT_EQ(drawn.back(), 10);
  EXPECT_EQ(g_PictureList.FindPicture(1), nullptr);
  // An erase with 0 frames ends at once.
  Show(2, image_, 0, 0);
  g_PictureList.ErasePicturesInRange(2, 2, 0, 0, 0);
  EXPECT_EQ(Pic(2).erased, 1);
  EXPECT_EQ(Pic(2).graph, 0);
  EXPECT_EQ(Pic(2).GetPictureInfoValue(9), 0);
  EXPECT_EQ(Pic(2).GetPictureInfoValue(8), 0);
}

TEST_F(PictureObjectTest, FourPointMovesAndReadOut) {
  Show(1, face_, 0, 0);
  Game_PictureObject& p = Pic(1);
  EXPECT_EQ(p.GetPictureInfoValue(13), -1);
  EXPECT_EQ(p.GetPictureInfoValue(10), -1);
  g_PictureList.MoveFourPointPicturesInRange(1, 1, {0, 0, 48, 0, 0, 48, 48, 48}, kKeepValue, kKeepValue, 15, 0,
                                             kKeepValue, kKeepValue, kKeepValue, kKeepColour, 0, false);
  EXPECT_EQ(p.fourPoint, 1);
  EXPECT_EQ(p.cornerXStart[1], 48);
  g_PictureList.UpdatePictureList();
  EXPECT_EQ(p.GetPictureInfoValue(15), 48);
  EXPECT_EQ(p.GetPictureInfoValue(0), 24);
  // A relative (0, 0) keeps the quadrangle where it is.
  g_PictureList.MovePicturesInRange(1, 1, 0, 0, kKeepValue, kKeepValue, 15, 0, kKeepValue, kKeepValue, kKeepValue,
                                    kKeepColour, 0, true);
  EXPECT_EQ(p.cornerX[3], 48);
  // Shown again with its own file at a new place: the quadrangle's centre comes there.
  Show(1, face_, 150, 100);
  g_PictureList.UpdatePictureList();
  EXPECT_EQ(p.fourPoint, 1);
  EXPECT_EQ(p.GetPictureInfoValue(0), 150);
  EXPECT_EQ(p.cornerX[0], 126);
  EXPECT_EQ(p.cornerY[3], 124);
  // A string picture stays one and moves to (X1, Y1).
  g_PictureList.ShowStringPicturesInRange(2, 2, "Hi", 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralPackedColour, 0, false);
  g_PictureList.MoveFourPointPicturesInRange(2, 2, {30, 40, 0, 0, 0, 0, 0, 0}, kKeepValue, kKeepValue, 15, 0,
                                             kKeepValue, kKeepValue, kKeepValue, kKeepColour, 0, false);
  EXPECT_EQ(Pic(2).isString, 1);
  EXPECT_EQ(Pic(2).fourPoint, 0);
  EXPECT_EQ(Pic(2).x, 30);
}

// Two alike four-point pictures fade in and turn; half way, picture 1 is shown with another file
// and picture 2 is moved, both keeping their targets. Each starts its new transition once from
// what it shows now, so both start from the same values.
TEST_F(PictureObjectTest, AFourPointPictureShownWithAnotherFileStartsFromWhereItIs) {
  const std::array<int32_t, 8> corners{0, 0, 48, 0, 0, 48, 48, 48};
  for (const int32_t n : {1, 2}) {
    g_PictureList.ShowFourPointPicturesInRange(n, n, face_, 1, 1, corners, 1, 255, 0, 10, 100, 100, 300, 0,
                                               kNeutralPackedColour, 0, false);
  }
  for (int i = 0; i < 4; ++i) g_PictureList.UpdatePictureList();
  Show(1, image_, 24, 24, 10, kKeepValue, 1, 1, 0, 0, kKeepValue, kKeepValue);
  g_PictureList.MoveFourPointPicturesInRange(2, 2, corners, kKeepValue, kKeepValue, 15, 10, kKeepValue, kKeepValue,
                                             kKeepValue, kKeepColour, 0, false);
  const Game_PictureObject& shown = Pic(1);
  const Game_PictureObject& moved = Pic(2);
  EXPECT_EQ(shown.fourPoint, 0);
  EXPECT_EQ(shown.opacityStart, moved.opacityStart);
  EXPECT_EQ(shown.angleStart, moved.angleStart);
  EXPECT_EQ(shown.zoomXStart, moved.zoomXStart);
  // Half way through a fade in from 0 to 255 (and a turn from 300 to 0): both at half their change.
  EXPECT_EQ(moved.opacityStart, 128);
  EXPECT_EQ(moved.angleStart, 150);
  EXPECT_EQ(shown.xStart, 24);
  EXPECT_EQ(shown.yStart, 24);
}

TEST_F(PictureObjectTest, MapPicturesAndTheMouseTest) {
  g_MapState.cameraX = 64;  // quarter pixels
  Show(1, face_, 10, 0, 0, 255, 1, 1, 0, 0x100);
  EXPECT_EQ(Pic(1).x, 26);
  EXPECT_EQ(Pic(1).GetPictureInfoValue(0), 10);
  g_MapState.cameraX = 0;
  g_InputState.mouseX = 20;
  g_InputState.mouseY = 20;
  Show(2, face_, 0, 0);
  EXPECT_EQ(Pic(2).GetPictureInfoValue(8), 1);
  g_InputState.mouseX = 60;
  EXPECT_EQ(Pic(2).GetPictureInfoValue(8), 0);
  // Turned by 45 degrees about its centre: the corner (2, 2) is outside, the centre inside.
  Show(3, face_, 0, 0, 0, 255, 1, 1, 0, 0, 100, 450);
  g_InputState.mouseX = 2;
  g_InputState.mouseY = 2;
  EXPECT_EQ(Pic(3).GetPictureInfoValue(8), 0);
  g_InputState.mouseX = 24;
  g_InputState.mouseY = 24;
  EXPECT_EQ(Pic(3).GetPictureInfoValue(8), 1);
}

std::vector<uint8_t> WriteBlock(const Game_PictureObject& p) {
  SaveDataStream save;
  save.BeginCountPass();
  p.WritePictureObject(save);
  save.BeginWritePass();
  p.WritePictureObject(save);
  return std::vector<uint8_t>(save.buffer.begin(), save.buffer.begin() + save.position);
}

TEST_F(PictureObjectTest, SaveBlockFieldsGatesAndShortData) {
  Show(1, face_, 0, 0);
  Game_PictureObject p = Pic(1);
  p.x = 12.7;
  p.y = -12.7;
  p.effects.tint = {1, 2, 3, 4};
  p.filterList = {{3, 0, 0, 0, 0}};
  const std::vector<uint8_t> bytes = WriteBlock(p);
  // The name's length field counts the final zero.
  EXPECT_EQ(bytes[10] | bytes[11] << 8, static_cast<int>(face_.size() + 1));
  {
    Game_PictureObject back;
    SaveDataStream s;
    s.BeginRead(bytes);
    s.formatVersion = 140;
    s.textsAreUtf8 = 1;
    ASSERT_TRUE(back.ReadPictureObject(s, true));
    EXPECT_EQ(back.x, 12);
    EXPECT_EQ(back.y, -12);
    EXPECT_EQ(back.effects.tint, p.effects.tint);
    EXPECT_EQ(back.notLoaded, 0);
    EXPECT_NE(back.filterCopyGraph, -1) << back.graph << " " << back.filterList.size() << " " << back.shapeKind << " " << back.isMovie;
    EXPECT_TRUE(back.pendingCommands.empty());
    EXPECT_EQ(s.position, static_cast<int32_t>(bytes.size()));
  }
  {
    // Version 104 stops after the start colours; the rest keeps the fresh record's values.
    std::vector<uint8_t> old(bytes.begin(), bytes.begin() + 84 + static_cast<int32_t>(face_.size() + 1));
    Game_PictureObject back;
    SaveDataStream s;
    s.BeginRead(old);
    s.formatVersion = 104;
    s.textsAreUtf8 = 1;
    ASSERT_TRUE(back.ReadPictureObject(s, false));
    EXPECT_EQ(back.effects.tint[kTintTarget], kNeutralPackedColour);
    EXPECT_EQ(back.shapeKind, -1);
  }
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Game_PictureObject back;
    SaveDataStream s;
    s.BeginRead(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    s.formatVersion = 140;
    s.textsAreUtf8 = 1;
    EXPECT_FALSE(back.ReadPictureObject(s, false)) << cut;
    EXPECT_TRUE(s.overflow) << cut;
  }
  // An image picture without a name, and a capture, come back erased; a grid of 0 becomes 1.
  for (const std::string& name : {std::string(), std::string("<SCREENSHOT>")}) {
    Game_PictureObject q;
    q.fileName = name;
    q.captureSource = name.empty() ? 0 : 2;
    q.divisionsX = 0;
    const std::vector<uint8_t> b = WriteBlock(q);
    Game_PictureObject back;
    SaveDataStream s;
    s.BeginRead(b);
    s.formatVersion = 140;
    s.textsAreUtf8 = 1;
    ASSERT_TRUE(back.ReadPictureObject(s, false));
    EXPECT_EQ(back.erased, 1) << name;
    EXPECT_EQ(back.divisionsX, 1);
  }
}

}  // namespace
