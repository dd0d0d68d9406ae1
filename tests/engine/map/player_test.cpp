// The player under scripted input (the input replay): walking against walls, diagonal steps
// and slides, the followers' spacing, and the decision, touch and event-touch starts.
#include "tests/engine/map/map_game.h"

namespace map_test {
namespace {

using Player = MapGame;

constexpr int kRight = kReplayRight, kDown = kReplayDown, kLeft = kReplayLeft;

TEST_F(Player, WalksUntilAWallStopsIt) {
  TestGame game = MakeMapGame();
  SetTile(game, 0, 6, 2, kWall);  // cells 12, 13
  Start(game, 2, 2);              // cell (4, 4)
  Play({{kRight, 90}, {0, 10}});
  Frames(100);
  // The player covers cells x and x + 1: it stops at 10.
  EXPECT_EQ(g_Player.cellX, 10);
  EXPECT_EQ(g_Player.fineX, 10 * 64);
  EXPECT_EQ(g_Player.direction, 6);
  EXPECT_FALSE(g_Player.UpdateMovingFlag());
}

TEST_F(Player, QuarterBlockedTilesStopOnlyTheCoveredHalf) {
  TestGame game = MakeMapGame();
  SetTile(game, 0, 2, 5, kQuarter);                                    // upper-left quarter blocked
  SetTile(game, 1, 2, 7, kSeeThrough);                                 // over a wall below
  SetTile(game, 0, 2, 7, kWall);
  Start(game, 2, 2);
  Play({{kDown, 60}, {0, 10}});
  Frames(70);
  EXPECT_EQ(g_Player.cellY, 8);  // feet in row 9, above the blocked quarter in row 10
  // One cell to the right the quarter's free half lets the player on, down to the see-through
  // tile over the wall.
  g_Player.PlacePlayerAt(5, 4);
  Play({{kDown, 90}, {0, 10}});
  Frames(100);
  EXPECT_EQ(g_Player.cellY, 12);
}

TEST_F(Player, CrossesTheSeamOfALoopingMap) {
  Start(MakeMapGame(20, 15, 1), 0, 5);
  EXPECT_EQ(g_Player.GetCharacterScreenX(true), 320);  // the view's centre
  Play({{kLeft, 1}, {0, 12}});
  Frames(13);
  // Past the left edge the player comes back in at the right; the camera moves with it, so
  // the player stays in the view's centre.
  EXPECT_EQ(g_Player.cellX, 39);
  EXPECT_EQ(g_Player.fineX, 39 * 64);
  EXPECT_EQ(g_Player.GetCharacterScreenX(true), 320);
}

// A cell from a save or a variable far beyond a looping map, the player at rest there (its
// fine place wrapped in 32 bits): the seam brings it back onto the map in 32-bit arithmetic,
// the follower's as well.
TEST_F(Player, AFarCellOnALoopingMapWrapsBackIn32Bits) {
  Start(MakeMapGame(2000, 15, 3), 5, 5);
  for (int locked : {0, 1}) {
    g_ScreenState.pixelMoveFlag = locked;
    g_Player.cellX = 2000000000;  // 500,000 times the map's 4,000 cells
    g_Player.cellY = -40000020;   // and 1,333,334 times its 30 rows
    g_Player.fineX = -849018880;  // 64 a cell, in 32 bits
    g_Player.fineY = 1734966016;
    Game_Character& f = g_Player.followers[0];
    f.cellX = 2000000001;
    f.fineX = -849018816;
    Frame();
    EXPECT_EQ(g_Player.cellX, 0) << locked;
    EXPECT_EQ(g_Player.fineX, 0) << locked;
    EXPECT_EQ(g_Player.cellY, 0) << locked;
    EXPECT_EQ(g_Player.fineY, 0) << locked;
    EXPECT_EQ(f.cellX, 1) << locked;
    EXPECT_EQ(f.fineX, 64) << locked;
  }
  g_ScreenState.pixelMoveFlag = 0;
}

TEST_F(Player, OneHalfTileStepTakesEightFramesAtSpeedThree) {
  Start(MakeMapGame(), 2, 2);
  Play({{kDown, 1}, {0, 20}});
  Frame();
  EXPECT_EQ(g_Player.cellY, 5);
  int frames = 0;
  while (g_Player.UpdateMovingFlag() && frames < 50) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(frames, 8);
}

TEST_F(Player, DiagonalStepsSlidesAndDisabledKeys) {
  TestGame game = MakeMapGame();
  for (int x = 0; x < 20; ++x) SetTile(game, 0, x, 4, kWall);  // a wall row below
  Start(game, 2, 2);
  Play({{kDown | kRight, 1}, {0, 30}});
  Frames(31);
  EXPECT_EQ(g_Player.cellX, 5);
  EXPECT_EQ(g_Player.cellY, 5);
  // Against the wall row the player slides along it.
  g_Player.PlacePlayerAt(4, 6);  // feet in row 7, the wall starts at row 8
  Play({{kDown | kRight, 1}, {0, 30}});
  Frames(31);
  EXPECT_EQ(g_Player.cellX, 5);
  EXPECT_EQ(g_Player.cellY, 6);
  // With the right key disabled, down-right is a step down.
  g_Player.PlacePlayerAt(4, 4);
  g_InputState.enableMove[kControlRight] = 0;
  Play({{kDown | kRight, 1}, {0, 30}});
  UpdateInputStateFrom(g_InputState, history_, LiveInput{}, g_ScreenState);
  g_InputState.enableMove[kControlRight] = 0;
  g_Player.UpdatePlayerInput(true, false);
  EXPECT_EQ(g_Player.cellX, 4);
  EXPECT_EQ(g_Player.cellY, 5);
}

TEST_F(Player, FollowersKeepTheirSpacing) {
  Start(MakeMapGame(), 2, 2);
  g_ScreenState.followerSpacing = 1;
  Play({{kRight, 8 * 7}, {0, 30}});
  Frames(8 * 7 + 30);
  ASSERT_EQ(g_Player.cellX, 11);
  // Follower i walks i + 1 steps behind.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_Player.followers[static_cast<size_t>(i)].cellX, 11 - (i + 1)) << i;
  EXPECT_EQ(g_Player.stepTrail.size(), 100u);
  // With hold on, every follower copies the player's step at once.
  g_Player.hold = 1;
  Play({{kDown, 1}, {0, 20}});
  Frames(21);
  for (const Game_Character& f : g_Player.followers) EXPECT_EQ(f.cellY, 5);
}

TEST_F(Player, FollowersRepeatPixelMoves) {
  Start(MakeMapGame(), 5, 5);
  g_ScreenState.followerSpacing = 1;
  // Follower i repeats the pixel move made 3 (i + 1) frames before.
  for (int i = 0; i < 12; ++i) {
    g_Player.MoveCharacterByPixels(2, 0);
    g_Player.UpdatePlayerInput(false, true);
  }
  EXPECT_EQ(g_Player.cellX, 11);
  EXPECT_EQ(g_Player.pixelOffsetX, 8);
  EXPECT_EQ(g_Player.followers[0].cellX * 16 + g_Player.followers[0].pixelOffsetX, 10 * 16 + 24 - 6);
  EXPECT_EQ(g_Player.followers[3].cellX * 16 + g_Player.followers[3].pixelOffsetX, 10 * 16);
  EXPECT_EQ(g_Player.pixelHistoryX.size(), 12u);
}

// Spacing 0: the step followers still walk a step apart, as at spacing 1; the pixel followers
// stand still (the history keeps no entry past the frame it was made in).
TEST_F(Player, FollowersAtSpacingZero) {
  Start(MakeMapGame(), 2, 2);
  g_ScreenState.followerSpacing = 0;
  Play({{kRight, 8 * 7}, {0, 30}});
  Frames(8 * 7 + 30);
  ASSERT_EQ(g_Player.cellX, 11);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_Player.followers[static_cast<size_t>(i)].cellX, 11 - (i + 1)) << i;
  const auto placeX = [](const Game_Character& c) { return c.cellX * 16 + c.pixelOffsetX; };
  const int player = placeX(g_Player), follower = placeX(g_Player.followers[0]);
  for (int i = 0; i < 12; ++i) {
    g_Player.MoveCharacterByPixels(2, 0);
    g_Player.UpdatePlayerInput(false, true);
  }
  EXPECT_EQ(placeX(g_Player), player + 24);
  EXPECT_EQ(placeX(g_Player.followers[0]), follower);
  EXPECT_TRUE(g_Player.pixelHistoryX.empty());
}

TEST_F(Player, DecisionKeyStartsTheEventInFrontOnceStanding) {
  TestGame game = MakeMapGame();
  game.maps[0].events = {EventAt(1, 4, 2, {EventPageWith(0)})};
  Start(game, 2, 2);
  g_Player.direction = 6;
  // Two steps right bring the player next to the event; decision pressed while the second
  // step is under way does nothing.
  Play({{kRight, 9}, {kRight | kReplayDecision, 1}, {0, 20}, {kReplayDecision, 1}, {0, 2}});
  Frames(10);
  EXPECT_EQ(Event(1).started, 0);
  Frames(20);
  EXPECT_EQ(g_Player.cellX, 6);
  EXPECT_EQ(Event(1).started, 0);
  Frame();
  EXPECT_EQ(Event(1).started, 1);
}

TEST_F(Player, TalksAcrossACounter) {
  TestGame game = MakeMapGame();
  SetTile(game, 0, 4, 2, kCounter);
  game.maps[0].events = {EventAt(1, 5, 2, {EventPageWith(0)})};
  Start(game, 3, 2);
  g_Player.direction = 6;
  Play({{kReplayDecision, 1}, {0, 2}});
  Frame();
  EXPECT_EQ(Event(1).started, 1);
}

TEST_F(Player, StepIntoASolidTouchEventStartsIt) {
  TestGame game = MakeMapGame();
  game.maps[0].events = {EventAt(1, 3, 2, {EventPageWith(3)})};
  Start(game, 2, 2);
  Play({{kRight, 1}, {0, 5}});
  Frame();
  EXPECT_EQ(g_Player.cellX, 4);  // refused: the event stands in the way
  EXPECT_EQ(Event(1).started, 1);
}

TEST_F(Player, EventTouchWithAWidenedArea) {
  TestGame game = MakeMapGame();
  TestPage wide = EventPageWith(4);
  wide.options = {0, 2, 0};  // two more columns on each side
  game.maps[0].events = {EventAt(1, 8, 2, {wide}), EventAt(2, 12, 2, {EventPageWith(4)})};
  Start(game, 2, 2);
  g_Player.PlacePlayerAt(13, 4);  // three cells left of event 1
  g_MapState.UpdateMapState();
  EXPECT_EQ(Event(1).started, 1);
  EXPECT_EQ(Event(2).started, 0);
  // Nothing starts while the main runner runs a list.
  Event(1).started = 0;
  g_MainRunner.listSource = CommandListSource::Own;
  g_MapState.UpdateMapState();
  EXPECT_EQ(Event(1).started, 0);
}

TEST_F(Player, NoInputWhileAWindowOrTheMainRunnerHoldsIt) {
  Start(MakeMapGame(), 2, 2);
  g_GameRuntime.windowInputState = 1;
  Play({{kRight, 10}});
  Frames(10);
  EXPECT_EQ(g_Player.cellX, 4);
  g_GameRuntime.windowInputState = 0;
  g_MainRunner.listSource = CommandListSource::Own;
  Play({{kRight, 10}});
  Frames(10);
  EXPECT_EQ(g_Player.cellX, 4);
}

TEST_F(Player, CameraFollowsAndStopsAtTheMapEdge) {
  Start(MakeMapGame(40, 30), 10, 7);  // the view is 20 x 15 tiles
  // The player's centre (cell 20 and 21, 336 pixels) at the view's centre (320 pixels).
  EXPECT_EQ(g_MapState.cameraX, 16 * 4);
  Play({{kRight, 8 * 4}, {0, 10}});
  Frames(8 * 4 + 10);
  // Two tiles to the right move the camera two tiles.
  EXPECT_EQ(g_Player.cellX, 24);
  EXPECT_EQ(g_MapState.cameraX, (16 + 64) * 4);
  g_Player.PlacePlayerAt(76, 50);
  EXPECT_EQ(g_MapState.cameraX, (40 * 32 - 640) * 4);
  EXPECT_EQ(g_MapState.cameraY, (30 * 32 - 480) * 4);
}

}  // namespace
}  // namespace map_test
