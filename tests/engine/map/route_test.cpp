// Move routes: blocked steps retried or skipped, settings and waits around steps, repeats,
// forced routes resuming the route they interrupted, and the rewriting of self variables.
#include <algorithm>

#include "engine/core/localized_text.h"
#include "tests/engine/map/map_game.h"
#include "engine/map/move_route_runner.h"

namespace map_test {
namespace {

using Route = MapGame;

MoveRoute RouteOf(std::vector<MoveCommand> commands, uint8_t flags = 0) {
  MoveRoute r;
  r.routeFlags = flags;
  r.commands = std::move(commands);
  return r;
}

MoveCommand Kind(uint8_t code, std::vector<int32_t> arguments = {}) { return MoveCommand{code, std::move(arguments), ""}; }

// Runs frames until the character stands still (at most `limit`).
void Settle(Game_Character& c, int limit = 40) {
  for (int i = 0; i < limit; ++i) {
    c.UpdateCharacter();
  }
}

TEST_F(Route, BlockedStepsAreRetriedUnlessSkipped) {
  TestGame game = MakeMapGame();
  SetTile(game, 0, 5, 3, kWall);
  Start(game, 10, 10);
  Game_Character c;
  c.id = 50;
  c.PlaceCharacterAt(4, 3, 0);  // cell (8, 6); the wall covers cells (10..11, 6..7)
  c.StartForcedRoute(RouteOf({Kind(2), Kind(0)}));  // right (blocked), then down
  Settle(c);
  EXPECT_EQ(c.routeIndex, 0);
  EXPECT_EQ(c.cellY, 6);
  c.savedRoute.commands.clear();
  c.StartForcedRoute(RouteOf({Kind(2), Kind(0)}, kRouteSkipBlocked));
  Settle(c);
  EXPECT_EQ(c.cellX, 8);
  EXPECT_EQ(c.cellY, 7);
  EXPECT_EQ(c.routeRunning, 0);
}

TEST_F(Route, SettingsRunWithTheStepAndWaitsDelayIt) {
  Start(MakeMapGame(), 10, 10);
  Game_Character c;
  c.id = 50;
  c.PlaceCharacterAt(2, 2, 0);
  // Speed, a wait of 0 frames and through go with the step in the first call.
  c.StartForcedRoute(RouteOf({Kind(29, {5}), Kind(47, {0}), Kind(38), Kind(0), Kind(47, {3}), Kind(0)}));
  EXPECT_EQ(c.moveSpeed, 5);
  EXPECT_EQ(c.through, 1);
  EXPECT_EQ(c.cellY, 5);
  EXPECT_EQ(c.routeIndex, 4);
  // Glide (2 frames at speed 5), then the wait of 3 frames, then the second step.
  std::vector<int> cells;
  for (int i = 0; i < 8; ++i) {
    c.UpdateCharacter();
    cells.push_back(c.cellY);
  }
  EXPECT_EQ(cells, (std::vector<int>{5, 5, 5, 5, 5, 6, 6, 6}));
}

// Speeds set by a route are stored as given (low 16 bits): only the table lookups hold them to
// 0..6, and the jump's length reads the stored speed itself, as does a save.
TEST_F(Route, RouteSpeedsAreStoredAsGiven) {
  TestGame game = MakeMapGame();
  TestPage page = EventPageWith(0);
  page.route.moveType = 1;
  page.route.moveFrequency = 0;
  page.route.commands = {{29, {9}, ""}, {31, {65536 + 9}, ""}, {21, {0, 0}, ""}};
  game.maps[0].events = {EventAt(3, 5, 5, {page})};
  Start(game, 10, 10);
  Game_Event& e = Event(3);
  e.UpdateMapEvent();
  EXPECT_EQ(e.moveSpeed, 9);
  EXPECT_EQ(e.animationSpeed, 9);
  EXPECT_EQ(e.jumpCounter, 2 * ((15 - 9) / 2));
  // The same speed glides at the table's last entry.
  EXPECT_EQ(EventSpeedValue(e.moveSpeed), EventSpeedValue(6));
  SaveDataStream out;
  out.BeginCountPass();
  e.WriteCharacterSaveBlock(out);
  out.BeginWritePass();
  ASSERT_TRUE(e.WriteCharacterSaveBlock(out));
  SaveDataStream in;
  in.formatVersion = 140;
  in.BeginRead(std::vector<uint8_t>(out.buffer.begin(), out.buffer.begin() + out.position));
  Game_Character copy;
  ASSERT_TRUE(copy.ReadCharacterSaveBlock(in));
  EXPECT_EQ(copy.moveSpeed, 9);
  EXPECT_EQ(copy.animationSpeed, 9);
}

// A save does not hold whether the move-route command read a route's values: a forced route,
// which comes from that command, is loaded as read, so that a value of 1,000,000 or more is not
// taken again as a call ID; any other route's values are read by the runner.
TEST_F(Route, AForcedRouteFromASaveKeepsTheValuesTheCommandRead) {
  Start(MakeMapGame(), 10, 10);
  g_VariableStore.SetIntByCallId(1000061, 99);
  for (const uint8_t running : {1, 0}) {
    Game_Character c;
    c.id = 50;
    c.route = RouteOf({Kind(28, {1000051, 1000061})});
    c.route.valuesRead = true;
    c.routeRunning = running;
    SaveDataStream out;
    out.BeginCountPass();
    c.WriteCharacterSaveBlock(out);
    out.BeginWritePass();
    ASSERT_TRUE(c.WriteCharacterSaveBlock(out));
    SaveDataStream in;
    in.formatVersion = 140;
    in.BeginRead(std::vector<uint8_t>(out.buffer.begin(), out.buffer.begin() + out.position));
    Game_Character copy;
    ASSERT_TRUE(copy.ReadCharacterSaveBlock(in));
    RunCharacterMoveRoute(copy);
    EXPECT_EQ(g_VariableStore.GetIntByCallId(1000051), running != 0 ? 1000061 : 99) << int{running};
  }
}

// A page's own speeds are taken as the page holds them, as a route's are.
TEST_F(Route, PageSpeedsAreTakenAsGiven) {
  TestGame game = MakeMapGame();
  TestPage page = EventPageWith(0);
  page.route.moveType = 1;
  page.route.moveFrequency = 0;
  page.route.moveSpeed = 9;
  page.route.animationSpeed = 8;
  page.route.commands = {{21, {0, 0}, ""}};
  game.maps[0].events = {EventAt(3, 5, 5, {page})};
  Start(game, 10, 10);
  Game_Event& e = Event(3);
  EXPECT_EQ(e.moveSpeed, 9);
  EXPECT_EQ(e.animationSpeed, 8);
  e.UpdateMapEvent();
  EXPECT_EQ(e.jumpCounter, 2 * ((15 - 9) / 2));
}

TEST_F(Route, RepeatingRoutesRestartInTheCallAfterTheirEnd) {
  Start(MakeMapGame(), 10, 10);
  Game_Character c;
  c.id = 50;
  c.PlaceCharacterAt(2, 2, 0);
  c.route = RouteOf({Kind(8), Kind(11)}, kRouteRepeat);
  c.routeRunning = 1;
  RunCharacterMoveRoute(c);
  EXPECT_EQ(c.direction, 2);
  RunCharacterMoveRoute(c);
  EXPECT_EQ(c.direction, 8);
  EXPECT_EQ(c.routeIndex, 2);
  RunCharacterMoveRoute(c);
  EXPECT_EQ(c.routeIndex, 0);
  EXPECT_EQ(c.direction, 8);
  RunCharacterMoveRoute(c);
  EXPECT_EQ(c.direction, 2);
}

TEST_F(Route, AForcedRouteResumesTheInterruptedOne) {
  Start(MakeMapGame(), 10, 10);
  Game_Character c;
  c.id = 50;
  c.PlaceCharacterAt(2, 2, 0);
  c.route = RouteOf({Kind(8), Kind(9), Kind(10)});
  c.routeIndex = 1;
  c.StartForcedRoute(RouteOf({Kind(11)}));
  EXPECT_EQ(c.direction, 8);
  RunCharacterMoveRoute(c);
  EXPECT_EQ(c.routeRunning, 0);
  EXPECT_EQ(c.route.commands.size(), 3u);
  EXPECT_EQ(c.routeIndex, 1);
  EXPECT_TRUE(c.savedRoute.commands.empty());
}

TEST_F(Route, SelfVariablesAreRewrittenForTheMovingEvent) {
  TestGame game = MakeMapGame();
  TestPage page = EventPageWith(0);
  page.route.moveType = 1;
  page.route.moveFrequency = 0;
  page.route.commands = {{28, {1100005, 42}, ""}, {55, {1100005, 8}, ""}};
  game.maps[0].events = {EventAt(3, 5, 5, {page})};
  Start(game, 10, 10);
  RunEventMoveRoute(Event(3));
  EXPECT_EQ(g_VariableStore.GetIntByCallId(1000035), 50);
  EXPECT_EQ(g_MapState.refreshRequest, 1);
  // The player has no self variables, nor any character common-event self variables.
  const long boxes = g_ErrorBoxCount;
  g_Player.StartForcedRoute(RouteOf({Kind(47, {1100001}), Kind(47, {1600001})}));
  EXPECT_EQ(g_ErrorBoxCount, boxes + 2);
  EXPECT_EQ(g_Player.waitCounter, 0);
}

// The player and the followers have no self variables: the runner refuses theirs with its box
// and the step reads 0, as the move-route command does when it reads the route.
TEST_F(Route, PartySelfVariablesAreRefused) {
  Start(MakeMapGame(), 10, 10);
  const std::string refusal = LocalizeUtf8("[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
  for (Game_Character* mover : {static_cast<Game_Character*>(&g_Player), &g_Player.followers[0], &g_Player.followers[4]}) {
    g_VariableStore.SetIntByCallId(1000051, 5);
    g_GameRuntime.lastErrorText.clear();
    const long boxes = g_ErrorBoxCount;
    mover->savedRoute.commands.clear();
    mover->StartForcedRoute(RouteOf({Kind(47, {1100003}), Kind(28, {1000051, 1100004})}));
    EXPECT_EQ(g_ErrorBoxCount, boxes + 2) << mover->id;
    EXPECT_EQ(g_GameRuntime.lastErrorText.rfind(refusal, 0), 0u) << mover->id << g_GameRuntime.lastErrorText;
    EXPECT_EQ(mover->waitCounter, 0) << mover->id;
    EXPECT_EQ(g_VariableStore.GetIntByCallId(1000051), 0) << mover->id;
  }
}

// The player and the followers have no event information: "this event's information" in their
// routes reads their place in the party block (a wait of the tile x or y of the mover).
TEST_F(Route, PartyRoutesReadThePartyBlockAsTheirInformation) {
  Start(MakeMapGame(), 10, 10);
  g_Player.PlaceCharacterAt(7, 11, 1);
  for (size_t f = 0; f < g_Player.followers.size(); ++f) {
    g_Player.followers[f].PlaceCharacterAt(static_cast<int32_t>(9 + 2 * f), static_cast<int32_t>(13 + 2 * f), 1);
  }
  const struct {
    Game_Character* mover;
    int32_t argument;
    int32_t wait;
  } cases[] = {{&g_Player, 9190000, 3}, {&g_Player, 9190001, 5}, {&g_Player.followers[0], 9190000, 4},
               {&g_Player.followers[1], 9190001, 7}, {&g_Player.followers[4], 9190000, 8}};
  for (const auto& k : cases) {
    k.mover->savedRoute.commands.clear();
    k.mover->StartForcedRoute(RouteOf({Kind(47, {k.argument})}));
    EXPECT_EQ(k.mover->waitCounter, k.wait) << k.mover->id << " " << k.argument;
  }
}

// A jump's distances are literals of the route and may be any 32-bit value: the distance in
// steps and the landing cell wrap as the game's 32-bit arithmetic does, the jump's length is
// held so that its counter fits, and the arc of the far jump is drawn without overflow.
TEST_F(Route, FarJumpsWrapTheirDistanceAndLandingCell) {
  Start(MakeMapGame(20, 15, 3), 10, 10);  // looping both ways: every landing cell is inside
  Game_Character c;
  c.id = 50;
  c.PlaceCharacterAt(2, 6, 1);
  c.moveUnit = 2;
  c.moveSpeed = 4;
  // Two steps a cell: -2,147,483,650 cells wrap to 2,147,483,646, and 2 + 2,147,483,646 to the
  // lowest cell.
  c.StartForcedRoute(RouteOf({Kind(21, {-1073741825, 0})}));
  EXPECT_EQ(c.cellX, INT32_MIN);
  EXPECT_EQ(c.direction, 6);
  EXPECT_EQ(c.jumpHalfLength, INT32_MAX / 2);
  EXPECT_EQ(c.jumpCounter, INT32_MAX - 1);
  const int32_t atTakeOff = c.GetCharacterScreenY(true);
  const int32_t counter = c.jumpCounter;
  c.jumpCounter = 0;
  EXPECT_EQ(c.GetCharacterScreenY(true), atTakeOff);  // the arc starts at height 0
  c.jumpCounter = c.jumpHalfLength;  // the top of the arc
  c.GetCharacterScreenY(true);
  c.jumpCounter = counter;
  c.UpdateCharacter();
  EXPECT_EQ(c.jumpCounter, INT32_MAX - 2);
  // The lowest distance with one step a cell, from cell -1.
  Game_Character d;
  d.id = 51;
  d.PlaceCharacterAt(0, 6, 1);
  d.StartForcedRoute(RouteOf({Kind(21, {-1, 0}), Kind(21, {INT32_MIN, 0}), Kind(2)}));
  Settle(d);  // the short jump ends and the far one starts
  EXPECT_EQ(d.cellX, INT32_MAX);
  EXPECT_EQ(d.direction, 4);
  EXPECT_GT(d.jumpCounter, INT32_MAX - 40);
  // Landed (as a save taken then holds it), it steps right from the highest cell to the lowest.
  d.jumpCounter = 0;
  d.fineX = static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX) * 64u);
  RunCharacterMoveRoute(d);
  EXPECT_EQ(d.cellX, INT32_MIN);
  EXPECT_EQ(d.direction, 6);
}

// The steps toward a place, a character or the player take their distances from variables:
// a far place or a character at the end of the cell range is approached, never walked away
// from, and on a looping map the way round is the short one however many maps away it lies.
TEST_F(Route, StepsTowardFarTargetsTakeTheShortWay) {
  struct Case {
    const char* what;
    int loopMode, directions;
    uint8_t kind;
    int32_t first, second;          // the two self variables the route reads (kinds 53, 54)
    int32_t playerX, playerY, playerOffsetX;
    std::vector<int> directionsAllowed;  // the step taken (a tie is broken at random)
  };
  const Case cases[] = {
      {"a place 2^31 cells to the right", 0, 8, 54, 1 << 30, 5, 2, 2, 0, {6}},
      {"a place beyond both ends in four directions", 0, 4, 54, INT32_MIN, INT32_MIN, 2, 2, 0, {4, 8}},
      // Cell 2^31 lies 8 cells into a 40-cell looping row: from cell 10 the short way is left.
      {"a place 2^31 cells away on a looping map", 3, 8, 54, 1 << 30, 5, 2, 2, 0, {4}},
      // Cell -2^31 - 30 lies at cell 2 of the row: left again, not right toward its 32-bit wrap.
      {"a place -2^31 - 30 cells away on a looping map", 3, 8, 54, -(1 << 30) - 15, 5, 2, 2, 0, {4}},
      {"the player on the highest cell with an offset past the quarter", 0, 8, 53, -2, 0, INT32_MAX, 10, 8, {6}},
      {"the player beyond both ends, approached", 0, 4, 18, 0, 0, INT32_MIN, INT32_MIN, 0, {4, 8}},
      {"the player beyond both ends, approached in eight directions", 0, 8, 18, 0, 0, INT32_MIN, INT32_MIN, 0, {7}},
      {"the player beyond both ends, faced", 0, 8, 26, 0, 0, INT32_MIN, INT32_MIN, 0, {7}},
      {"the player beyond both ends, faced away from", 0, 8, 27, 0, 0, INT32_MIN, INT32_MIN, 0, {3}},
  };
  TestGame game = MakeMapGame(20, 15);
  game.maps[0].events = {EventAt(3, 5, 5, {EventPageWith(0)})};
  Start(game, 2, 2);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    g_MapState.loopX = g_MapState.loopY = k.loopMode == 3 ? 1 : 0;
    g_GameSettings.settingBytes[kSettingMoveDirections] = static_cast<uint8_t>(k.directions);
    if (g_GameSettings.values.size() <= kValueDataVersion) g_GameSettings.values.resize(kValueDataVersion + 1);
    g_GameSettings.values[kValueDataVersion] = 300;
    g_VariableStore.SetIntByCallId(1000030, k.first);
    g_VariableStore.SetIntByCallId(1000031, k.second);
    ASSERT_EQ(g_VariableStore.GetIntByCallId(1000030), k.first);
    g_Player.cellX = k.playerX;
    g_Player.cellY = k.playerY;
    g_Player.pixelOffsetX = k.playerOffsetX;
    Game_Event& e = Event(3);
    e.PlaceCharacterAt(10, 10, 1);
    e.direction = 2;
    e.eightDirectionGraphic = 1;
    e.StartForcedRoute(RouteOf({Kind(k.kind, {1100000, 1100001})}));
    EXPECT_EQ(std::count(k.directionsAllowed.begin(), k.directionsAllowed.end(), e.direction), 1) << e.direction;
    if (k.kind == 26 || k.kind == 27) continue;  // a turn only
    int32_t sx = 0, sy = 0;
    DirectionSteps(e.direction, sx, sy);
    EXPECT_EQ(e.cellX, 10 + sx);
    EXPECT_EQ(e.cellY, 10 + sy);
  }
}

// A player standing half a cell or more to the right counts as the next cell when an event faces
// it or turns away; on a looping map the way across the seam, measured from the player's own
// cell, is taken only where it is the shorter way. The map is 40 cells across.
TEST_F(Route, FacingThePlayerCountsItsOffsetUnlessTheSeamIsShorter) {
  struct Case {
    const char* what;
    bool loop;
    int32_t playerX, eventX;
    int towards, away;
  };
  const Case cases[] = {
      {"beside the player, no loop", false, 10, 10, 3, 7},
      {"beside the player, looping", true, 10, 10, 3, 7},
      {"across the seam, which is shorter", true, 0, 38, 3, 7},
      {"far apart, no loop", false, 0, 38, 4, 6},
      // 19.5 cells across the seam against 20.5 the direct way: across, from the player's cell.
      {"across the seam by half a cell less", true, 30, 10, 4, 6},
  };
  TestGame game = MakeMapGame(20, 15);
  game.maps[0].events = {EventAt(3, 15, 12, {EventPageWith(0)})};
  Start(game, 2, 2);
  if (g_GameSettings.values.size() <= kValueDataVersion) g_GameSettings.values.resize(kValueDataVersion + 1);
  g_GameSettings.values[kValueDataVersion] = 300;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    g_MapState.loopX = k.loop ? 1 : 0;
    g_Player.PlacePlayerAt(k.playerX, 10);
    g_Player.MoveCharacterByPixels(8, 0);  // a quarter of a tile to the right
    ASSERT_EQ(g_Player.pixelOffsetX, 8);
    Game_Event& e = Event(3);
    e.PlaceCharacterAt(k.eventX, 8, 1);
    e.eightDirectionGraphic = 1;
    for (const auto& [kind, expected] : {std::pair{uint8_t{26}, k.towards}, std::pair{uint8_t{27}, k.away}}) {
      e.direction = 2;
      e.StartForcedRoute(RouteOf({Kind(kind)}));
      EXPECT_EQ(e.direction, expected) << "route command " << int{kind};
    }
  }
}

// A route's variable addition (the target plus a value) is taken in the game's 32-bit arithmetic.
TEST_F(Route, AVariableAdditionWrapsIn32Bits) {
  TestGame game = MakeMapGame();
  game.maps[0].events = {EventAt(3, 5, 5, {EventPageWith(0)})};
  Start(game, 10, 10);
  g_VariableStore.SetIntByCallId(1000031, INT32_MAX);
  g_VariableStore.SetIntByCallId(1000032, 2);
  ASSERT_EQ(g_VariableStore.GetIntByCallId(1000031), INT32_MAX);
  Event(3).StartForcedRoute(RouteOf({Kind(55, {1100001, 1100002})}));
  EXPECT_EQ(g_VariableStore.GetIntByCallId(1000031), INT32_MIN + 1);
}

// A map file may give an event any id: the call IDs of its own variables and information are
// formed in the game's 32-bit arithmetic; wrapped past the ranges they name no variable of
// another event and are read as the numbers they are.
TEST_F(Route, AnEventOfALargeIdFormsItsCallIdsIn32Bits) {
  TestGame game = MakeMapGame();
  game.maps[0].events = {EventAt(300000000, 5, 5, {EventPageWith(0)}), EventAt(3, 7, 7, {EventPageWith(0)})};
  Start(game, 10, 10);
  g_VariableStore.SetIntByCallId(1000035, 40);
  Game_Event& e = Event(300000000);
  const struct {
    int32_t argument;
    uint32_t callId;  // 1,000,005 or 9,100,000 plus 3,000,000,000, in 32 bits
  } cases[] = {{1100005, 3001000005u}, {9190000, 3009100000u}};
  for (const auto& k : cases) {
    e.savedRoute.commands.clear();
    e.StartForcedRoute(RouteOf({Kind(47, {k.argument})}));
    EXPECT_EQ(e.waitCounter, static_cast<int32_t>(k.callId)) << k.argument;
  }
}

TEST_F(Route, TheEventRunnerTakesTouchTestsWithItsSteps) {
  TestGame game = MakeMapGame();
  TestPage page = EventPageWith(4);
  page.route.moveType = 1;
  page.route.moveFrequency = 0;
  page.route.commands = {{0, {}, ""}};
  game.maps[0].events = {EventAt(3, 2, 1, {page})};
  Start(game, 2, 2);
  Event(3).PlaceCharacterAt(4, 3, 1);  // right above the player: its step down is refused
  RunEventMoveRoute(Event(3));
  EXPECT_EQ(Event(3).cellY, 3);
  EXPECT_EQ(Event(3).started, 1);
}

}  // namespace
}  // namespace map_test
