// Characters: the step test against tiles, events and the player, placement, the glide and
// the animation, diagonal steps with sliding, jumps, pixel moves, graphics and effects.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "engine/interpreter/value_math.h"
#include "engine/map/map_units.h"
#include "tests/engine/map/map_game.h"

namespace map_test {
namespace {

using Character = MapGame;

Game_Character CharacterAt(int32_t x, int32_t y) {
  Game_Character c;
  c.id = 100;
  c.PlaceCharacterAt(x, y, 1);
  c.SetCharacterGraphic("Characters/a.png");
  return c;
}

TEST_F(Character, ThroughStepsAnywhereInsideButNotOut) {
  TestGame game = MakeMapGame();
  SetTile(game, 0, 3, 3, kWall);
  Start(game, 10, 10);
  Game_Character c = CharacterAt(6, 4);
  EXPECT_FALSE(c.CanCharacterStep(6, 4, 2));
  c.through = 1;
  EXPECT_TRUE(c.CanCharacterStep(6, 4, 2));
  EXPECT_FALSE(c.CanCharacterStep(0, 4, 4));
  EXPECT_TRUE(c.CanCharacterStep(37, 4, 6));
  EXPECT_FALSE(c.CanCharacterStep(38, 4, 6));
}

TEST_F(Character, TallCollisionTestsTheRowAboveTheFeet) {
  TestGame game = MakeMapGame();
  SetTile(game, 0, 5, 4, kWall);  // cells (10..11, 8..9)
  Start(game, 10, 10);
  Game_Character c = CharacterAt(12, 9);  // feet in row 10, below the wall
  EXPECT_TRUE(c.CanCharacterStep(12, 9, 4));
  c.tallCollision = 1;
  EXPECT_FALSE(c.CanCharacterStep(12, 9, 4));
}

TEST_F(Character, EventsBlockWithinAHalfTileColumn) {
  TestGame game = MakeMapGame();
  TestPage solid = EventPageWith(0);
  solid.route.options = 0x03;  // not through
  TestPage bare = EventPageWith(0, "");
  game.maps[0].events = {EventAt(1, 5, 5, {solid}), EventAt(2, 8, 5, {bare})};
  Start(game, 10, 10);
  Game_Character c = CharacterAt(7, 10);
  // Stepping right onto cell 8: event 1 stands at cell 10, two columns away.
  EXPECT_TRUE(c.CanCharacterStep(7, 10, 6));
  c.PlaceCharacterAt(8, 10, 1);
  EXPECT_FALSE(c.CanCharacterStep(8, 10, 6));  // target 9 is one column from 10
  // A graphic-less event blocks ordinary characters but not the party.
  Game_Character walker = CharacterAt(14, 10);
  EXPECT_FALSE(walker.CanCharacterStep(14, 10, 6));
  walker.partyStyle = 1;
  EXPECT_TRUE(walker.CanCharacterStep(14, 10, 6));
}

TEST_F(Character, EventsMovedByCallIdsStillBlock) {
  TestGame game = MakeMapGame();
  game.maps[0].events = {EventAt(1, 5, 5, {EventPageWith(0)})};
  Start(game, 15, 10);
  Game_Character c = CharacterAt(30, 4);
  EXPECT_TRUE(c.CanCharacterStep(30, 4, 6));
  g_VariableStore.SetIntByCallId(9100000 + 10 * 1 + 2, 32);  // cell x
  g_VariableStore.SetIntByCallId(9100000 + 10 * 1 + 3, 4);   // cell y
  EXPECT_FALSE(c.CanCharacterStep(30, 4, 6));
}

TEST_F(Character, GraphicLessEventsWalkOverThePlayer) {
  TestGame game = MakeMapGame();
  game.maps[0].events = {EventAt(1, 5, 4, {EventPageWith(0, "")}), EventAt(2, 6, 6, {EventPageWith(0)})};
  Start(game, 5, 5);
  // The player stands on cell (10, 10); both events step onto it.
  EXPECT_TRUE(Event(1).CanCharacterStep(10, 9, 2));
  EXPECT_FALSE(Event(2).CanCharacterStep(10, 11, 8));
}

TEST_F(Character, PlacementOutsideTheMapIsReportedAndClamped) {
  Start(MakeMapGame());
  const long boxes = g_ErrorBoxCount;
  Game_Character c;
  c.PlaceCharacterAt(40, 3, 1);
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
  EXPECT_EQ(c.cellX, 39);
  EXPECT_EQ(c.fineX, 39 * 64);
  c.PlaceCharacterAt(7, 20, 0);
  EXPECT_EQ(c.cellY, 28);
  EXPECT_EQ(g_ErrorBoxCount, boxes + 2);
}

TEST_F(Character, GlidesOneCellAtTheSpeedOfItsTable) {
  Start(MakeMapGame(), 10, 10);
  Game_Character c = CharacterAt(6, 6);
  c.moveSpeed = 3;  // 8 quarter-pixels a frame; a cell is 64
  ASSERT_TRUE(c.MoveCharacterDown(true));
  EXPECT_EQ(c.cellY, 7);
  int frames = 0;
  while (c.UpdateMovingFlag() && frames < 100) {
    c.UpdateCharacter();
    ++frames;
  }
  EXPECT_EQ(frames, 8);
  EXPECT_EQ(c.fineY, 7 * 64);
}

TEST_F(Character, FiveWalkingPatternsSwingAroundTheBase) {
  Start(MakeMapGame());
  g_GameSettings.settingBytes[kSettingWalkPatterns] = 5;
  Game_Character c;
  EXPECT_EQ(c.pattern, 2);
  EXPECT_EQ(c.patternBase, 2);
  std::vector<int> cycle;
  for (int i = 0; i < 8; ++i) {
    cycle.push_back(c.pattern);
    c.animationTimer = 1000;
    c.stillCounter = 0;
    c.UpdateCharacter();
  }
  EXPECT_EQ(cycle, (std::vector<int>{2, 3, 4, 3, 2, 1, 0, 1}));
  EXPECT_EQ(AnimationThreshold(4), 12);
  EXPECT_EQ(AnimationThreshold(6), 63);
  EXPECT_EQ(AnimationThreshold(99), 63);  // clamped to the table
}

TEST_F(Character, RefusedDiagonalSlidesAlternatingAxes) {
  TestGame game = MakeMapGame();
  // A wall diagonally down-right of tile (5, 5) only: both straight steps stay free.
  SetTile(game, 0, 6, 6, kWall);
  Start(game, 10, 10);
  Game_Character c = CharacterAt(10, 10);
  c.moveUnit = 2;
  ASSERT_FALSE(c.MoveCharacterDownRight(true));  // no sliding: nothing
  EXPECT_EQ(c.cellX, 10);
  EXPECT_EQ(c.cellY, 10);
  c.slideAlongWalls = 1;
  ASSERT_TRUE(c.MoveCharacterDownRight(true));
  EXPECT_EQ(c.lastStepDirection, 2);  // vertical first
  EXPECT_EQ(c.cellY, 12);
  c.PlaceCharacterAt(10, 10, 1);
  ASSERT_TRUE(c.MoveCharacterDownRight(true));
  EXPECT_EQ(c.lastStepDirection, 6);  // then the horizontal axis
  EXPECT_EQ(c.cellX, 12);
}

TEST_F(Character, ForwardBackwardAndFacing) {
  Start(MakeMapGame(), 10, 10);
  Game_Character c = CharacterAt(6, 6);
  c.direction = 5;
  EXPECT_FALSE(c.MoveCharacterForward());
  c.direction = 0;
  EXPECT_FALSE(c.MoveCharacterForward());
  c.direction = 6;
  EXPECT_TRUE(c.MoveCharacterBackward());
  EXPECT_EQ(c.cellX, 5);
  EXPECT_EQ(c.direction, 6);
  EXPECT_EQ(c.directionFix, 0);
  c.eightDirectionGraphic = 0;
  c.direction = 6;
  c.FaceUpLeft();
  EXPECT_EQ(c.direction, 4);
  c.FaceUpLeft();
  EXPECT_EQ(c.direction, 8);
  c.eightDirectionGraphic = 1;
  c.FaceTowardAngle(1, 1);
  EXPECT_EQ(c.direction, 3);
  c.FaceTowardAngle(-1, 0);
  EXPECT_EQ(c.direction, 4);
  c.TurnCharacterRight();
  EXPECT_EQ(c.direction, 7);
}

TEST_F(Character, JumpsLastByDistanceAndSpeed) {
  TestGame game = MakeMapGame();
  SetTile(game, 0, 8, 3, kWall);
  Start(game, 10, 10);
  Game_Character c = CharacterAt(6, 6);
  c.moveSpeed = 3;
  ASSERT_TRUE(c.JumpCharacter(0, 0));
  EXPECT_EQ(c.jumpCounter, 2 * ((15 - 3) / 2));
  c.jumpCounter = 0;
  ASSERT_TRUE(c.JumpCharacter(4, 0));  // 4 cells: (4 - 3 + 15) / 2 = 8
  EXPECT_EQ(c.cellX, 10);
  EXPECT_EQ(c.jumpHalfLength, 8);
  EXPECT_EQ(c.direction, 6);
  int frames = 0;
  while (c.IsJumping()) {
    c.UpdateCharacter();
    ++frames;
  }
  EXPECT_EQ(frames, 16);
  EXPECT_EQ(c.fineX, 10 * 64);
  EXPECT_FALSE(c.JumpCharacter(6, 0));  // would land on the wall at tile (8, 3)
  EXPECT_EQ(c.cellX, 10);
}

TEST_F(Character, PixelMovesAgainstWallsAndOverCellEdges) {
  TestGame game = MakeMapGame();
  SetTile(game, 0, 5, 3, kWall);
  Start(game, 10, 10);
  // A character covers cells x and x + 1; the wall covers cells 10 and 11.
  Game_Character c = CharacterAt(6, 6);
  c.MoveCharacterByPixels(5, 0);  // offset 5 of 16
  EXPECT_EQ(c.pixelOffsetX, 5);
  EXPECT_EQ(c.fineX, 6 * 64 + 20);
  c.MoveCharacterByPixels(14, 0);  // a short move over the cell's edge lands 3 pixels into cell 7
  EXPECT_EQ(c.cellX, 7);
  EXPECT_EQ(c.pixelOffsetX, 3);
  EXPECT_EQ(c.fineX, 7 * 64 + 12);
  EXPECT_EQ(c.movedPixelX, 19);
  c.MoveCharacterByPixels(16, 0);  // a whole cell on
  EXPECT_EQ(c.cellX, 8);
  EXPECT_EQ(c.fineX, 8 * 64 + 12);
  c.MoveCharacterByPixels(4, 0);  // the step right from 8 is blocked: back to the cell's edge
  EXPECT_EQ(c.pixelOffsetX, 0);
  EXPECT_EQ(c.fineX, 8 * 64);
  Game_Character d = CharacterAt(12, 6);  // wall to its left
  d.MoveCharacterByPixels(3, 0);
  d.MoveCharacterByPixels(-10, 0);  // stops at the cell's left edge
  EXPECT_EQ(d.cellX, 12);
  EXPECT_EQ(d.pixelOffsetX, 0);
  EXPECT_EQ(d.fineX, 12 * 64);
}

// The leader's pixel move scrolls when its place on the screen, in whole pixels of its own and
// of the camera (each quarter-pixel place divided by 4), passes the view's middle. A camera
// between two whole pixels leaves the leader on the middle itself, where nothing scrolls.
TEST_F(Character, ThePixelMoveFollowsWithWholePixelsOfPlaceAndCamera) {
  Start(MakeMapGame(60, 40), 2, 2);
  Game_Player& p = g_Player;
  for (const bool horizontal : {true, false}) {
    SCOPED_TRACE(horizontal ? "left" : "up");
    const int32_t middle = 2 * ((horizontal ? ViewWidth() : ViewHeight()) - TileSize);  // in quarter pixels
    const int32_t camera = 4 * 50 + 1;
    const int32_t fine = 4 * 50 + middle;  // where the move ends
    const int32_t cell = fine / 64, offset = (fine % 64) / 4;
    p.PlacePlayerAt(horizontal ? cell : 2, horizontal ? 2 : cell);
    (horizontal ? p.pixelOffsetX : p.pixelOffsetY) = offset + 1;
    (horizontal ? p.fineX : p.fineY) = fine + 4;
    g_MapState.cameraX = horizontal ? camera : 0;
    g_MapState.cameraY = horizontal ? 0 : camera;
    p.MoveCharacterByPixels(horizontal ? -1 : 0, horizontal ? 0 : -1);
    ASSERT_EQ(horizontal ? p.fineX : p.fineY, fine);
    EXPECT_EQ(horizontal ? g_MapState.cameraX : g_MapState.cameraY, camera) << "scrolled";
    // One pixel further, past the middle: the camera follows by the move.
    p.MoveCharacterByPixels(horizontal ? -1 : 0, horizontal ? 0 : -1);
    EXPECT_EQ(horizontal ? g_MapState.cameraX : g_MapState.cameraY, camera - 4);
  }
}

// Distances come from variables and offsets from saves: the pixel totals and the fine position
// wrap as the game's 32-bit arithmetic does, and a huge move still stops at the map's edge.
TEST_F(Character, HugePixelMovesWrapTheirTotals) {
  Start(MakeMapGame(), 10, 10);
  Game_Character c = CharacterAt(6, 6);
  c.MoveCharacterByPixels(0, -2000000000);
  c.MoveCharacterByPixels(0, -2000000000);
  EXPECT_EQ(c.requestedPixelY, 294967296);  // -4,000,000,000 in 32 bits
  EXPECT_EQ(c.cellY, 0);
  EXPECT_EQ(c.pixelOffsetY, 0);
  EXPECT_EQ(c.movedPixelY, -6 * 16);
  // A damaged offset snapped back at the map's right edge: four units a pixel, wrapped.
  Game_Character d = CharacterAt(38, 6);
  d.fineX = 0;
  d.pixelOffsetX = 600000000;
  d.MoveCharacterByPixels(1, 0);
  EXPECT_EQ(d.pixelOffsetX, 0);
  EXPECT_EQ(d.fineX, 1894967296);  // -2,400,000,000 in 32 bits
  // At the left edge the move stays inside the cell: a negative offset is brought to 0.
  Game_Character e = CharacterAt(0, 6);
  e.fineX = 0;
  e.pixelOffsetX = -600000000;
  e.MoveCharacterByPixels(-2000000000, 0);
  EXPECT_EQ(e.pixelOffsetX, 0);
  EXPECT_EQ(e.cellX, 0);
  EXPECT_EQ(e.fineX, -1894967296);
}

// A move left over a cell's edge keeps what is left of the distance inside the next cell, as
// a move right does.
TEST_F(Character, PixelMovesLeftOverACellEdgeKeepTheRemainder) {
  Start(MakeMapGame(), 10, 10);
  struct Case {
    int32_t offset, dx, cell, left;  // start offset, move, cell and offset reached from cell 12
  };
  for (const Case& k : {Case{0, -6, 11, 10}, Case{5, -6, 11, 15}, Case{0, -16, 11, 0}, Case{0, -20, 10, 12},
                        Case{3, -35, 10, 0}, Case{3, -36, 9, 15}}) {
    Game_Character c = CharacterAt(12, 6);
    c.MoveCharacterByPixels(k.offset, 0);
    c.MoveCharacterByPixels(k.dx, 0);
    EXPECT_EQ(c.cellX, k.cell) << k.offset << " " << k.dx;
    EXPECT_EQ(c.pixelOffsetX, k.left) << k.offset << " " << k.dx;
    EXPECT_EQ(c.fineX, k.cell * 64 + 4 * k.left) << k.offset << " " << k.dx;
    EXPECT_EQ(c.movedPixelX, k.offset + k.dx) << k.offset << " " << k.dx;
    // The same distance downward and upward.
    Game_Character d = CharacterAt(6, 12);
    d.MoveCharacterByPixels(0, k.offset);
    d.MoveCharacterByPixels(0, k.dx);
    EXPECT_EQ(d.cellY, k.cell) << k.offset << " " << k.dx;
    EXPECT_EQ(d.pixelOffsetY, k.left) << k.offset << " " << k.dx;
  }
}

// The pixel move as a walk, cell by cell, written from its rules: right (down) first, then left
// (up) with what is left, each crossing tested, a refused step ending the walk.
struct WalkEnd {
  int32_t cellX, cellY, offsetX, offsetY, fineX, fineY;
  bool refused;
  bool operator==(const WalkEnd& o) const {
    return cellX == o.cellX && cellY == o.cellY && offsetX == o.offsetX && offsetY == o.offsetY &&
           fineX == o.fineX && fineY == o.fineY;
  }
};

std::ostream& operator<<(std::ostream& out, const WalkEnd& e) {
  return out << "cell (" << e.cellX << ", " << e.cellY << ") offset (" << e.offsetX << ", " << e.offsetY
             << ") fine (" << e.fineX << ", " << e.fineY << ")";
}

WalkEnd EndOf(const Game_Character& c) {
  return {c.cellX, c.cellY, c.pixelOffsetX, c.pixelOffsetY, c.fineX, c.fineY, false};
}

WalkEnd ReferenceWalk(Game_Character c, int32_t dx, int32_t dy) {
  c.moveUnit = 1;
  const int32_t half = TileSize / 2, cell = 2 * TileSize;
  bool refused = false;
  // One axis: p the cell, fine its fine place, off its offset; the other offset decides the
  // side test.
  const auto walk = [&](int32_t d, int32_t& p, int32_t& fine, int32_t& off, int forward, int back,
                        const int32_t& sideOffset, auto free) {
    while (d > 0) {
      if (!free(p, forward) || (sideOffset > 0 && !free(WrapAdd(p, 1), 0))) {
        fine = WrapSubtract(fine, 4 * off);
        off = 0;
        refused = true;
        return;
      }
      if (off + d < half) {
        off += d;
        fine = WrapAdd(fine, 4 * d);
        return;
      }
      p = WrapAdd(p, 1);
      fine = WrapAdd(fine, cell);
      if (d == half) return;
      d -= half;
    }
    while (d != 0) {
      if (!free(p, back) || (sideOffset > 0 && !free(WrapSubtract(p, 1), 0))) {
        const int32_t m = std::max(d, -off);
        fine = WrapAdd(fine, 4 * m);
        off += m;
        refused = true;
        return;
      }
      if (off + d >= 0) {
        off += d;
        fine = WrapAdd(fine, 4 * d);
        return;
      }
      p = WrapSubtract(p, 1);
      fine = WrapSubtract(fine, cell);
      d += half;
    }
  };
  walk(dx, c.cellX, c.fineX, c.pixelOffsetX, 6, 4, c.pixelOffsetY, [&](int32_t x, int d) {
    return c.CanCharacterStep(x, c.cellY, d == 0 ? 2 : d);
  });
  walk(dy, c.cellY, c.fineY, c.pixelOffsetY, 2, 8, c.pixelOffsetX, [&](int32_t y, int d) {
    return c.CanCharacterStep(c.cellX, y, d == 0 ? 6 : d);
  });
  WalkEnd end = EndOf(c);
  end.refused = refused;
  return end;
}

// A 6 x 5 map (laps of 12 cells across, 10 down, 16 pixels a cell) with a wall and an event:
// rows and columns that are free, and ones where the wall or the event refuses a step.
TestGame LapGame(int loopMode) {
  TestGame game = MakeMapGame(6, 5, loopMode);
  SetTile(game, 0, 4, 1, kWall);
  TestPage solid = EventPageWith(0);
  game.maps[0].events = {EventAt(1, 2, 4, {solid})};
  return game;
}

struct LapStart {
  int32_t x, y, offsetX, offsetY;
  bool tall;
};
constexpr LapStart kLapStarts[] = {
    {2, 6, 0, 0, false},  // free row and column
    {2, 1, 5, 0, false},  // the wall's row
    {3, 8, 0, 3, false},  // the event's row, with an offset down
    {8, 6, 7, 0, false},  // the wall's column
    {4, 6, 0, 9, false},  // the event's column
    {2, 7, 4, 2, true},   // tall collision: the row above the feet meets the event
};

Game_Character LapCharacter(const LapStart& s) {
  Game_Character c = CharacterAt(s.x, s.y);
  c.tallCollision = s.tall ? 1 : 0;
  c.pixelOffsetX = s.offsetX;
  c.pixelOffsetY = s.offsetY;
  c.fineX += 4 * s.offsetX;
  c.fineY += 4 * s.offsetY;
  return c;
}

TEST_F(Character, PixelMovesMatchTheCellByCellWalkOnEveryLoopMode) {
  const std::pair<int32_t, int32_t> moves[] = {{5, 0},     {-6, 0},     {17, 0},  {-17, 0},   {400, 0},
                                               {-1000, 0}, {1605, 0},   {0, 5},   {0, -6},    {0, 300},
                                               {0, -777},  {1000, -1000}, {-45, 123}, {-2300, 1900}};
  for (int loopMode = 0; loopMode <= 3; ++loopMode) {
    Start(LapGame(loopMode), 5, 4);
    for (const LapStart& s : kLapStarts) {
      for (const auto& [dx, dy] : moves) {
        Game_Character c = LapCharacter(s);
        const WalkEnd expected = ReferenceWalk(c, dx, dy);
        c.MoveCharacterByPixels(dx, dy);
        EXPECT_EQ(EndOf(c), expected) << "loop " << loopMode << " from (" << s.x << ", " << s.y << ") by ("
                                      << dx << ", " << dy << ")";
      }
    }
    TearDown();
  }
}

// Where a far move of c by d pixels along one axis (0 across, 1 down) ends: a lap without a
// refused step repeats until the distance runs out, so the far end is the end of a moderate
// move, two to three laps long, shifted by the whole laps left out; a lap with a refused step
// ends the walk at the refusal, however far the move was.
WalkEnd FarWalkEnd(const Game_Character& c, int axis, int32_t d) {
  const Game_MapState& map = g_MapState;
  const bool loops = axis == 0 ? map.loopX != 0 : map.loopY != 0;
  const int32_t lapCells = 2 * (axis == 0 ? map.GetMapWidth() : map.GetMapHeight());
  const int64_t lapPixels = int64_t{lapCells} * (TileSize / 2);
  const int64_t laps = std::max<int64_t>(0, (std::abs(int64_t{d}) - 2 * lapPixels) / lapPixels);
  const int64_t sign = d > 0 ? 1 : -1;
  const int32_t moderate = static_cast<int32_t>(d - sign * laps * lapPixels);
  WalkEnd end = ReferenceWalk(c, axis == 0 ? moderate : 0, axis == 1 ? moderate : 0);
  if (end.refused) return end;
  EXPECT_TRUE(loops) << "a walk on an axis that does not loop ends at the edge";
  const int32_t cells = static_cast<int32_t>(static_cast<uint32_t>(sign * laps * lapCells));
  int32_t& cell = axis == 0 ? end.cellX : end.cellY;
  int32_t& fine = axis == 0 ? end.fineX : end.fineY;
  cell = WrapAdd(cell, cells);
  fine = WrapAdd(fine, WrapMultiply(cells, 2 * TileSize));
  return end;
}

TEST_F(Character, FarPixelMovesEndWhereTheWalkWould) {
  const int32_t far[] = {INT32_MAX, INT32_MIN, INT32_MAX - 3, INT32_MIN + 11, 1 << 30};
  for (int loopMode = 0; loopMode <= 3; ++loopMode) {
    Start(LapGame(loopMode), 5, 4);
    const bool loops[2] = {g_MapState.loopX != 0, g_MapState.loopY != 0};
    const int32_t lapCells[2] = {12, 10};
    std::vector<std::pair<WalkEnd, WalkEnd>> ends;  // (reached, expected)
    std::vector<std::string> names;
    WithinWatchdog(std::chrono::seconds(20), [&] {
      for (const LapStart& s : kLapStarts) {
        for (int axis = 0; axis < 2; ++axis) {
          // On a looping axis also start near the end of the 32-bit cell range, so that the
          // walk passes over it.
          for (const bool nearSeam : {false, true}) {
            if (nearSeam && !loops[axis]) continue;
            for (const int32_t d : far) {
              Game_Character c = LapCharacter(s);
              if (nearSeam) {
                const int32_t shift = (INT32_MAX / lapCells[axis] - 50) * lapCells[axis] * (d > 0 ? 1 : -1);
                (axis == 0 ? c.cellX : c.cellY) += shift;
                int32_t& fine = axis == 0 ? c.fineX : c.fineY;
                fine = WrapAdd(fine, WrapMultiply(shift, 2 * TileSize));
              }
              const WalkEnd expected = FarWalkEnd(c, axis, d);
              c.MoveCharacterByPixels(axis == 0 ? d : 0, axis == 1 ? d : 0);
              ends.emplace_back(EndOf(c), expected);
              names.push_back("from (" + std::to_string(s.x) + ", " + std::to_string(s.y) +
                              (nearSeam ? ") near the seam" : ")") + " axis " + std::to_string(axis) + " by " +
                              std::to_string(d));
            }
          }
        }
      }
    });
    for (size_t i = 0; i < ends.size(); ++i) {
      EXPECT_EQ(ends[i].first, ends[i].second) << "loop " << loopMode << " " << names[i];
    }
    TearDown();
  }
}

// The writes of a pixel offset through call ids, and a character effect's pixel move, take the
// same walk: far values on a looping map end at once where the walk would.
TEST_F(Character, FarPixelOffsetWritesAndEffectMovesOnALoopingMap) {
  TestGame game = LapGame(3);
  // A parallel page that moves itself far across, over and over.
  TestPage mover = EventPageWith(2);
  mover.commands = {Cmd({290, 0x71, 0, -1, 0, INT32_MIN + 5, 0}), TestCommand{}};
  game.maps[0].events.push_back(EventAt(2, 1, 2, {mover}));
  Start(game, 1, 3);  // the player at cell (2, 6): a free row and column
  std::vector<std::pair<WalkEnd, WalkEnd>> ends;
  WithinWatchdog(std::chrono::seconds(20), [&] {
    const auto write = [&](Game_Character& c, int32_t id, int axis, int32_t value) {
      const int32_t offset = axis == 0 ? c.pixelOffsetX : c.pixelOffsetY;
      const WalkEnd expected = FarWalkEnd(c, axis, static_cast<int32_t>(int64_t{value} - offset));
      g_VariableStore.SetIntByCallId(id, value);
      ends.emplace_back(EndOf(c), expected);
    };
    write(g_Player, 9180007, 0, 2000000000);
    write(g_Player, 9180008, 1, -2000000000);
    write(Event(1), 9100017, 0, INT32_MIN);
    write(Event(1), 9100018, 1, INT32_MAX);
    // The parallel page: each frame's move lands where the walk from the event's place would,
    // modulo the lap (the event is brought back inside the map between the moves).
    for (int frame = 0; frame < 3; ++frame) {
      WalkEnd expected = FarWalkEnd(Event(2), 0, INT32_MIN + 5);
      g_MapState.UpdateMapState();
      WalkEnd reached = EndOf(Event(2));
      expected.cellX = WrapCell(expected.cellX, 12);
      reached.cellX = WrapCell(reached.cellX, 12);
      expected.fineX = reached.fineX = 0;  // the glide moves it
      ends.emplace_back(reached, expected);
    }
  });
  for (size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(ends[i].first, ends[i].second) << i;
}

// A character many laps away on a looping map (after a far pixel move, or placed there by a
// variable) comes back inside it by all its laps at once, and its screen place is found in one
// step: the player and the camera move together, so the view does not jump.
TEST_F(Character, FarCellsComeBackInsideALoopingMapAtOnce) {
  TestGame game = MakeMapGame(1, 1, 3);  // laps of 2 cells: the most laps a cell can be away
  for (int32_t id = 1; id <= 12; ++id) game.maps[0].events.push_back(EventAt(id, 0, 0, {EventPageWith(0)}));
  Start(game, 0, 0);
  const int32_t t2 = 2 * TileSize;
  const std::pair<int32_t, int32_t> places[] = {
      {INT32_MAX, INT32_MIN}, {INT32_MIN + 1, INT32_MAX - 1}, {-7, 1 << 30}};
  std::vector<Game_Character*> characters = {&g_Player};
  for (Game_Event& e : g_MapState.events) characters.push_back(&e);
  struct Screen {
    int32_t x, y, row;
  };
  struct Outcome {
    int32_t x, y;  // the far cell the character started from
    int32_t cellX, cellY, fineX, fineY;
    Screen before, after;
  };
  std::vector<Outcome> outcomes;
  const auto screen = [](const Game_Character& c) {
    return Screen{c.GetCharacterScreenX(true), c.GetCharacterScreenY(true), c.GetCharacterScreenRow()};
  };
  WithinWatchdog(std::chrono::seconds(20), [&] {
    for (const auto& [far1, far2] : places) {
      std::vector<Screen> before;
      for (size_t i = 0; i < characters.size(); ++i) {
        Game_Character& c = *characters[i];
        c.cellX = i % 2 == 0 ? far1 : far2;  // at rest on its cell
        c.cellY = i % 2 == 0 ? far2 : far1;
        c.fineX = WrapMultiply(t2, c.cellX);
        c.fineY = WrapMultiply(t2, c.cellY);
        before.push_back(screen(c));
      }
      Frame();
      for (size_t i = 0; i < characters.size(); ++i) {
        const Game_Character& c = *characters[i];
        outcomes.push_back({i % 2 == 0 ? far1 : far2, i % 2 == 0 ? far2 : far1, c.cellX, c.cellY, c.fineX, c.fineY,
                            before[i], screen(c)});
      }
    }
  });
  for (size_t k = 0; k < outcomes.size(); ++k) {
    const Outcome& o = outcomes[k];
    const bool player = k % characters.size() == 0;
    EXPECT_EQ(o.cellX, WrapCell(o.x, 2)) << k << " from " << o.x;
    EXPECT_EQ(o.cellY, WrapCell(o.y, 2)) << k << " from " << o.y;
    EXPECT_EQ(o.fineX, t2 * o.cellX) << k << " from " << o.x;
    EXPECT_EQ(o.fineY, t2 * o.cellY) << k << " from " << o.y;
    if (player) {
      EXPECT_EQ(o.after.x, o.before.x) << "from " << o.x;
      EXPECT_EQ(o.after.y, o.before.y) << "from " << o.y;
      EXPECT_EQ(o.after.row, o.before.row) << "from " << o.y;
    } else {
      // An event moves by its own laps, the camera by the player's: it shows on another copy
      // of the one-tile map.
      EXPECT_EQ((o.after.x - o.before.x) % TileSize, 0) << k << " from " << o.x;
      EXPECT_EQ((o.after.y - o.before.y) % TileSize, 0) << k << " from " << o.y;
    }
  }
}

// Cells, heights and offsets also come from variables: a character set far outside the map
// glides toward its cell and finds its screen place in wrapped 32-bit arithmetic.
TEST_F(Character, FarPlacesGlideAndShowInWrappedArithmetic) {
  Start(MakeMapGame(), 10, 10);
  Game_Character c = CharacterAt(6, 6);
  c.cellX = 2000000000;   // its fine place, 64 a cell, wraps to -849,018,880
  c.cellY = -2000000000;  // and to 849,018,880
  c.height = -2000000000;
  c.UpdateCharacter();
  EXPECT_EQ(c.moving, 1);
  EXPECT_LT(c.fineX, 6 * 64);
  EXPECT_GT(c.fineY, 6 * 64);
  c.GetCharacterScreenY(true);
  c.GetCharacterScreenRow();
  c.fineX = 2147483000;
  g_MapState.cameraX = -2147483000;  // 4,294,966,000 quarter pixels apart: -1,296 in 32 bits
  EXPECT_EQ(c.GetCharacterScreenX(true), -324 + 16);
  c.fineX = 2147483647;
  g_MapState.cameraX = 0;
  EXPECT_EQ(c.GetCharacterScreenX(true), 536870912 + 16);  // a quarter pixel rounds up
}

// Heights and the effects of the character-effect command come from variables: the screen
// place adds a far height and a far shake in the game's 32-bit arithmetic, and the shake's and
// the flash's cycles of a far period stay within 32 bits and run.
TEST_F(Character, FarHeightsAndEffectsStayIn32Bits) {
  TestGame game = MakeMapGame();
  game.maps[0].events = {EventAt(1, 3, 3, {EventPageWith(0)})};
  Start(game, 10, 10);
  Game_Event& e = Event(1);
  g_VariableStore.SetIntByCallId(9100014, -2147483000);  // event 1's height
  const int32_t x = e.GetCharacterScreenX(true), y = e.GetCharacterScreenY(true), row = e.GetCharacterScreenRow();
  EXPECT_EQ(y, 6 * 16 - g_MapState.cameraY / 4 + 2147483000 + 32);
  e.StartCharacterShake(INT32_MAX, INT32_MAX, 3, 1);
  for (int i = 0; i < 4 && e.shakeOffsetY == 0; ++i) e.UpdateCharacter();
  ASSERT_EQ(e.shakeOffsetX, INT32_MAX);
  ASSERT_EQ(e.shakeOffsetY, INT32_MAX);
  const auto plus = [](int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); };
  EXPECT_EQ(e.GetCharacterScreenX(true), plus(x, INT32_MAX));
  EXPECT_EQ(e.GetCharacterScreenY(true), plus(y, INT32_MAX));
  EXPECT_EQ(e.GetCharacterScreenRow(), plus(row, INT32_MAX));
  // A shake of the longest period rises from rest and keeps swinging.
  e.StartCharacterShake(100, 0, 1, INT32_MAX);
  for (int i = 0; i < 3; ++i) e.UpdateCharacter();
  EXPECT_EQ(e.shakeHalfSwings, 1);
  EXPECT_GE(e.shakeOffsetX, 0);
  EXPECT_LE(e.shakeOffsetX, 1);
  // A flash of the longest period counts its frames.
  e.SetCharacterFlash(0, 0, INT32_MAX);
  for (int i = 0; i < 3; ++i) e.UpdateCharacter();
  EXPECT_EQ(e.flashCounter, 3);
  // An opacity change from the lowest value to the highest, interrupted: it starts again from
  // where the first one stood.
  e.StartCharacterOpacityChange(INT32_MIN, 0);
  e.StartCharacterOpacityChange(INT32_MAX, 5);
  e.StartCharacterOpacityChange(0, 5);
  EXPECT_EQ(e.opacityStart, INT32_MIN);
  EXPECT_EQ(e.opacityTarget, 0);
}

// A pixel move's distance may be any 32-bit value: the player faces along it, straight up for
// the longest move up.
TEST_F(Character, APixelMoveOfAnyLengthFacesAlongIt) {
  Start(MakeMapGame(20, 15, 3), 10, 10);  // looping: the moves are not refused at an edge
  const struct {
    int32_t dx, dy;
    int facing;
  } cases[] = {{0, INT32_MIN, 8}, {0, INT32_MAX, 2}, {INT32_MIN, 0, 4}, {INT32_MIN, INT32_MIN, 7}, {INT32_MAX, INT32_MIN, 9}};
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.dx << ", " << k.dy);
    g_Player.eightDirectionGraphic = 1;
    g_Player.direction = 6;
    g_Player.requestedPixelX = k.dx;
    g_Player.requestedPixelY = k.dy;
    g_Player.UpdatePlayerInput(false, true);
    EXPECT_EQ(g_Player.direction, k.facing);
  }
}

// A jump carries the fine place to the cell and pixel offset it lands on the short way round
// the 32-bit range, however far the offset (a damaged save's) puts that place.
TEST_F(Character, AJumpGlidesTheShortWayToAFarPixelOffset) {
  Start(MakeMapGame(), 10, 10);
  Game_Character c = CharacterAt(6, 6);
  c.pixelOffsetX = 1200000000;  // 4,800,000,384 quarter pixels: 505,033,088 in 32 bits
  c.jumpCounter = c.jumpHalfLength = 4;
  std::vector<int32_t> places;
  while (c.jumpCounter > 0) {
    c.UpdateCharacter();
    places.push_back(c.fineX);
  }
  EXPECT_TRUE(std::is_sorted(places.begin(), places.end()));
  EXPECT_GT(places.front(), 6 * 64);
  EXPECT_EQ(places.back(), 505033088);
  EXPECT_FALSE(c.UpdateMovingFlag());
}

TEST_F(Character, ScreenPositionFollowsTheCameraJumpAndShake) {
  Start(MakeMapGame(40, 30), 10, 10);
  g_MapState.cameraX = g_MapState.cameraY = 0;
  Game_Character c = CharacterAt(4, 4);
  EXPECT_EQ(c.GetCharacterScreenX(true), 4 * 16 + 16);
  EXPECT_EQ(c.GetCharacterScreenY(true), 4 * 16 + 32);
  c.jumpCounter = c.jumpHalfLength = 8;  // the top of the arc: 8 x 8 x 3 / 5 pixels up
  EXPECT_EQ(c.GetCharacterScreenY(true), 4 * 16 + 32 - 38);
  c.jumpCounter = 0;
  g_MapState.cameraX = 10;  // quarter-pixels: 2.5 pixels, rounded up
  c.shakeOffsetX = 3;
  EXPECT_EQ(c.GetCharacterScreenX(true), 4 * 16 - 2 + 16 + 3);
  EXPECT_EQ(c.GetDrawPriority(), 0);
  c.onTop = 1;
  EXPECT_EQ(c.GetDrawPriority(), 999);
}

TEST_F(Character, GraphicKindsFromTheName) {
  Start(MakeMapGame());
  Game_Character c;
  const std::pair<const char*, int> cases[] = {
      {"a.png", 0}, {"aT.png", 1}, {"aTX.PNG", 2}, {"aT.png+b$.png", -1}, {"a$.PNG", -1}};
  for (auto [name, kind] : cases) {
    c.SetCharacterGraphic(name);
    EXPECT_EQ(c.graphicKind, kind) << name;
  }
  c.SetCharacterOverlayChip("x.png", 9);
  EXPECT_EQ(c.overlayChips.size(), 5u);
  c.SetCharacterOverlayChip("", 5);
  EXPECT_TRUE(c.overlayChips.empty());
}

TEST_F(Character, EffectsRunDownFrameByFrame) {
  Start(MakeMapGame());
  Game_Character c;
  c.StartCharacterShake(8, 0, 2, 2);
  std::vector<int> offsets;
  for (int i = 0; i < 9; ++i) {
    c.UpdateCharacter();
    offsets.push_back(c.shakeOffsetX);
  }
  // Two half-swings of period 2: out and back on one side, then the other, then rest.
  EXPECT_EQ(offsets, (std::vector<int>{0, -4, -8, -4, 0, 4, 8, 4, 0}));
  c.StartCharacterOpacityChange(100, 10);
  for (int i = 0; i < 5; ++i) c.UpdateCharacter();
  c.StartCharacterOpacityChange(200, 4);
  EXPECT_EQ(c.opacityStart, 50);  // half-way from 0 to 100
  c.SetCharacterFlash(0, 1, 3);
  c.UpdateCharacter();
  c.UpdateCharacter();
  c.UpdateCharacter();
  EXPECT_EQ(c.flashCounter, 0);
}

}  // namespace
}  // namespace map_test
