// Map events: the page choice by conditions, self-starting and parallel pages, the erase, the
// automatic moves and the touch test of their pixel moves.
#include "engine/core/random_source.h"
#include "tests/engine/map/map_game.h"

namespace map_test {
namespace {

using EventTest = MapGame;

// Variables 2000000.. of the normal table need the system database's size types.
TestGame MakeEventGame() {
  TestGame game = MakeMapGame();
  TestDbType sized{"t", "", -2, 0, {{"v", 1000, 0}}, {}, {}, {}};
  game.system.types.resize(24, sized);
  game.system.types[14].entryNames.assign(10, "");
  game.system.types[14].ints.assign(10, {0});
  return game;
}

TestPage WhenVariableAtLeast(TestPage page, int32_t value) {
  page.conditionFlags = {0x21, 0x20, 0x20, 0x20};
  page.left = {2000000, 0, 0, 0};
  page.right = {value, 0, 0, 0};
  return page;
}

// An event's cell set from a variable far beyond a looping map: the seam compares its fine
// place with the cell's in the game's 32-bit arithmetic, and while the two differ the event
// stays where it was put.
TEST_F(EventTest, AFarCellOnALoopingMapIsTestedIn32Bits) {
  TestGame game = MakeEventGame();
  game.system.types[0] = MapSettingsType(3);
  game.maps[0] = MakeMapGame(2000, 15).maps[0];
  game.maps[0].events = {EventAt(1, 5, 5, {EventPageWith(0, "a.png")})};
  Start(game);
  Game_Event& e = Event(1);
  e.cellX = 2000000000;
  e.cellY = -40000000;
  e.UpdateMapEvent();
  EXPECT_EQ(e.cellX, 2000000000);
  EXPECT_EQ(e.cellY, -40000000);
  // Once at rest on its wrapped place (64 a cell) the seam brings it back onto the map.
  e.fineX = -849018880;
  e.fineY = 1734967296;
  e.UpdateMapEvent();
  EXPECT_EQ(e.cellX, 0);
  EXPECT_EQ(e.fineX, 0);
  EXPECT_EQ(e.cellY, 20);  // -40,000,000 is 20 past a multiple of the map's 30 rows
  EXPECT_EQ(e.fineY, 20 * 64);
}

TEST_F(EventTest, TheLastPageWhoseConditionsHoldIsActive) {
  TestGame game = MakeEventGame();
  game.maps[0].events = {EventAt(1, 5, 5,
                                 {EventPageWith(0, "a.png"), WhenVariableAtLeast(EventPageWith(0, "b.png"), 5),
                                  EventPageWith(0, "c.png")})};
  TestPage only = WhenVariableAtLeast(EventPageWith(0, "d.png"), 1);
  game.maps[0].events.push_back(EventAt(2, 7, 5, {only}));
  Start(game);
  EXPECT_EQ(Event(1).activePage, 2);
  EXPECT_EQ(Event(1).graphicName, "c.png");
  // No page holds: invisible, passable, nothing to run.
  const Game_Event& none = Event(2);
  EXPECT_EQ(none.activePage, -1);
  EXPECT_TRUE(none.graphicName.empty());
  EXPECT_EQ(none.through, 1);
  EXPECT_TRUE(none.commands.empty());
  g_VariableStore.SetIntByCallId(2000000, 1);
  g_MapState.RefreshAllEventPages();
  EXPECT_EQ(Event(2).activePage, 0);
  EXPECT_EQ(Event(2).through, 0);
}

TEST_F(EventTest, SelfStartingPagesRestartUntilThePageChanges) {
  TestGame game = MakeEventGame();
  game.maps[0].events = {EventAt(1, 5, 5, {EventPageWith(1), WhenVariableAtLeast(EventPageWith(0), 1)}),
                         EventAt(2, 8, 5, {EventPageWith(1)})};
  Start(game);
  EXPECT_EQ(Event(1).started, 1);
  Game_Event& empty = Event(2);
  empty.started = 0;
  empty.commands.clear();
  empty.CheckEventTrigger();
  EXPECT_EQ(empty.started, 0);  // no commands: never starts
  Event(1).started = 0;
  g_MapState.UpdateMapState();
  EXPECT_EQ(Event(1).started, 1);
  g_VariableStore.SetIntByCallId(2000000, 1);
  g_MapState.refreshRequest = 1;
  g_MapState.UpdateMapState();
  EXPECT_EQ(Event(1).trigger, 0);
  EXPECT_EQ(Event(1).started, 0);
  g_MapState.UpdateMapState();
  EXPECT_EQ(Event(1).started, 0);
}

TEST_F(EventTest, ParallelPagesOwnARunnerWhileActive) {
  TestGame game = MakeEventGame();
  game.maps[0].events = {EventAt(1, 5, 5, {EventPageWith(2), WhenVariableAtLeast(EventPageWith(0), 1)})};
  Start(game);
  ASSERT_EQ(Event(1).parallelRunner.size(), 1u);
  EXPECT_EQ(Event(1).parallelRunner[0].parallelFlag, 1);
  g_MapState.UpdateMapState();
  g_VariableStore.SetIntByCallId(2000000, 1);
  g_MapState.RefreshAllEventPages();
  EXPECT_TRUE(Event(1).parallelRunner.empty());
}

TEST_F(EventTest, EraseFadesAndThenRemovesThePage) {
  TestGame game = MakeEventGame();
  game.maps[0].events = {EventAt(1, 5, 5, {EventPageWith(0)}), EventAt(2, 8, 5, {EventPageWith(0)})};
  Start(game);
  Game_Event& now = Event(1);
  now.StartEventErase(0);
  EXPECT_EQ(now.opacity, 0);
  EXPECT_EQ(now.StartEventIfCommands(), 2);
  EXPECT_EQ(now.started, 0);  // an erase is running
  g_MapState.UpdateMapState();
  EXPECT_EQ(Event(1).erased, 1);
  EXPECT_EQ(Event(1).activePage, -1);
  Event(2).StartEventErase(4);
  std::vector<int> opacity;
  for (int i = 0; i < 6; ++i) {
    g_MapState.UpdateMapState();
    opacity.push_back(Event(2).opacity);
  }
  EXPECT_EQ(opacity, (std::vector<int>{191, 127, 63, 0, 0, 0}));
  EXPECT_EQ(Event(2).erased, 1);
}

// The erase of another event whose fade is a random-number call ID (0 .. 7): the fade is read
// once to be tested and again for its value, so two numbers are drawn and the second is the fade.
TEST_F(EventTest, AnEraseFadeGivenAsARandomNumberIsReadTwice) {
  TestGame game = MakeEventGame();
  TestPage eraser = EventPageWith(2);
  eraser.commands = {Cmd({173, 2, 8000007}), TestCommand{}};
  game.maps[0].events = {EventAt(1, 5, 5, {eraser}), EventAt(2, 8, 5, {EventPageWith(0)})};
  Start(game);
  constexpr uint32_t kSeed = 12345;
  NextRandom(2, kSeed);
  NextRandom(0, 0);
  const uint32_t second = NextRandom(0, 0);
  const uint32_t after = NextRandom(1, 0);
  NextRandom(2, kSeed);
  g_MapState.UpdateMapState();
  EXPECT_EQ(NextRandom(1, 0), after);
  EXPECT_EQ(Event(2).eraseLength, static_cast<int32_t>(second % 8));
}

TEST_F(EventTest, RandomAndApproachingMovesFollowTheirFrequency) {
  TestGame game = MakeEventGame();
  TestPage walker = EventPageWith(0);
  walker.route.moveType = 3;  // toward the player
  walker.route.moveFrequency = 1;
  walker.route.moveSpeed = 5;
  game.maps[0].events = {EventAt(1, 8, 2, {walker})};
  Start(game, 2, 2);
  const int32_t start = std::abs(Event(1).cellX - g_Player.cellX);
  for (int i = 0; i < 600; ++i) g_MapState.UpdateMapState();
  // Four of six moves approach, the others are random or forward: the event comes nearer.
  EXPECT_LT(std::abs(Event(1).cellX - g_Player.cellX), start);
}

TEST_F(EventTest, OnlyDiagonalPixelMovesTestEventTouch) {
  TestGame game = MakeEventGame();
  game.maps[0].events = {EventAt(1, 4, 2, {EventPageWith(4)})};
  Start(game, 2, 2);
  g_Player.PlacePlayerAt(4, 8);  // out of the event's own area
  Game_Event& e = Event(1);
  e.MoveCharacterByPixels(-4, 0);
  g_MapState.UpdateMapState();
  EXPECT_EQ(Event(1).started, 0);
  g_Player.PlacePlayerAt(6, 6);  // below-left of the event's cell (8, 4)
  Event(1).MoveCharacterByPixels(-4, 4);
  Event(1).trigger = 4;
  // The touch cell is (x - 1, y + 1) = (7, 5), which reaches the player at row 6 only with
  // tall collision; it does reach the player's columns.
  g_Player.tallCollision = 1;
  g_MapState.UpdateMapState();
  EXPECT_EQ(Event(1).started, 1);
}

TEST_F(EventTest, HalfTilePlacementFromTheFirstPage) {
  TestGame game = MakeEventGame();
  TestPage raised = EventPageWith(0);
  raised.route.options = 0x03 | 0x40 | 0x80;
  game.maps[0].events = {EventAt(1, 5, 5, {raised})};
  Start(game);
  EXPECT_EQ(Event(1).cellX, 9);
  EXPECT_EQ(Event(1).cellY, 9);
  // An event without pages has no placement route and no page.
  MapEvent pageless;
  pageless.id = 7;
  pageless.x = 3;
  pageless.y = 3;
  pageless.pages.clear();
  const Game_Event e(0, pageless);
  EXPECT_EQ(e.cellX, 6);
  EXPECT_EQ(e.activePage, -1);
}

// Cells set from variables or a route's jump may lie at the ends of the 32-bit range: the touch
// cell, the action cell and the distances to the player wrap or are measured without overflow.
TEST_F(EventTest, FarCellsTouchActAndApproachWithoutOverflow) {
  TestGame game = MakeMapGame(20, 15, 3);  // looping both ways
  game.maps[0].events = {EventAt(1, 4, 2, {EventPageWith(4)}), EventAt(2, 16, 2, {EventPageWith(0)})};
  Start(game, 2, 2);
  struct Case {
    int32_t eventX, eventY, playerX, playerY;
    int direction;
  };
  // The event steps from one end of the range; the player stands on the wrapped touch cell.
  const Case cases[] = {
      {INT32_MAX, 4, INT32_MIN, 4, 6},
      {INT32_MIN, 4, INT32_MAX, 4, 4},
      {6, INT32_MAX, 6, INT32_MIN, 2},
      {6, INT32_MIN, 6, INT32_MAX, 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.direction);
    ResetMainRunner();
    Game_Event& e = Event(1);
    e.ClearEventStarted();
    e.optionBytes = {0, 1, 1};  // a widened area: the touch is tested before every step
    e.cellX = k.eventX;
    e.cellY = k.eventY;
    g_Player.cellX = k.playerX;
    g_Player.cellY = k.playerY;
    switch (k.direction) {
      case 6: e.EventStepRight(true); break;
      case 4: e.EventStepLeft(true); break;
      case 2: e.EventStepDown(true); break;
      default: e.EventStepUp(true); break;
    }
    EXPECT_EQ(e.started, 1);
  }
  // The player at the highest cell faces the lowest, which wraps to cell 32 of the 40.
  ResetMainRunner();
  Event(1).ClearEventStarted();
  g_Player.PlacePlayerAt(0, 4);
  g_Player.cellX = INT32_MAX;
  g_Player.direction = 6;
  EXPECT_TRUE(g_Player.CheckActionEvents());
  EXPECT_EQ(Event(2).started, 1);
  // An approach from the highest cell to a player at cell -4 takes the short way round: left.
  Game_Event& walker = Event(1);
  walker.cellX = INT32_MAX;
  walker.cellY = 4;
  g_Player.cellX = -4;
  walker.MoveCharacterTowardPlayer();
  EXPECT_EQ(walker.direction, 4);
  walker.cellX = INT32_MIN;
  g_Player.cellX = 4;
  walker.MoveCharacterTowardPlayer();
  EXPECT_EQ(walker.direction, 6);
  // An event that follows the player measures the same distance on its own turn (whose move
  // is then drawn at random).
  ResetMainRunner();
  walker.moveType = 3;
  walker.stillCounter = 1000000;
  walker.UpdateMapEvent();
}

// A map file may store any place: an event put half a tile up and left of a far stored place
// takes that cell in the game's 32-bit arithmetic.
TEST_F(EventTest, AFarStoredPlaceTakesItsHalfTileInWrappedArithmetic) {
  TestGame game = MakeEventGame();
  TestPage page = EventPageWith(0);
  page.route.options |= 0xC0;  // half a tile up and half a tile left
  game.maps[0].events = {EventAt(1, INT32_MAX, INT32_MIN, {page})};
  Start(game);
  const Game_Event& e = Event(1);
  EXPECT_EQ(e.cellX, -3);  // 2 x INT32_MAX - 1
  EXPECT_EQ(e.fineX, -3 * 64);
  EXPECT_EQ(e.cellY, -1);  // 2 x INT32_MIN - 1
  EXPECT_EQ(e.fineY, -64);
}

// An event that follows the player measures the short way round a looping map however many
// maps away its cell lies: four cells from the player, it mostly steps toward it rather than
// wandering at random as from far away.
TEST_F(EventTest, AFollowerWholeMapsAwayOnALoopingMapApproaches) {
  TestGame game = MakeMapGame(20, 15, 3);  // looping both ways: 40 cells a row
  game.maps[0].events = {EventAt(1, 4, 2, {EventPageWith(0)})};
  Start(game, 7, 5);  // the player at cell (14, 10)
  Game_Event& e = Event(1);
  int approaches = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    NextRandom(2, seed);
    e.cellX = 10 + 40 * 50000000;  // cell 10 of the row, 50,000,000 rows of the map away
    e.cellY = 10;
    e.MoveTowardPlayer();
    if (e.cellX == 11 + 40 * 50000000 && e.cellY == 10) ++approaches;
  }
  EXPECT_GE(approaches, 12);
}

// Every test of an event's start range, the event's own and the player's, is measured without
// overflow when a cell sits at an end of the 32-bit range (set by a variable or reached by a far
// jump): the event or the player on the far cell still starts what stands beside it.
TEST_F(EventTest, FarCellsStillStartTheEventsBesideThem) {
  TestGame game = MakeMapGame(20, 15);  // not looping: the cells are compared as they are
  game.maps[0].events = {EventAt(1, 4, 2, {EventPageWith(4)}), EventAt(2, 8, 2, {EventPageWith(0)}),
                         EventAt(3, 12, 2, {EventPageWith(3)})};
  Start(game, 2, 6);
  struct Case {
    const char* what;
    int32_t started;  // the event that should start
    void (*act)(Game_Event& e);
  };
  const Case cases[] = {
      {"an event touch page put at the lowest cell by a variable, on the player's cell", 1,
       [](Game_Event& e) {
         g_VariableStore.SetIntByCallId(9100012, INT32_MIN);  // event 1's cell x
         g_Player.cellX = INT32_MIN;
         g_Player.cellY = e.cellY;
         e.UpdateMapEvent();
       }},
      {"an event's pixel move in both axes from the highest cell touches the lowest", 1,
       [](Game_Event& e) {
         e.cellX = INT32_MAX;
         e.fineX = static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX) * 64u);
         g_Player.cellX = INT32_MIN;
         g_Player.cellY = e.cellY + 1;
         e.MoveCharacterByPixels(4, 4);  // off the map: refused, but asked for
         e.UpdateMapEvent();
       }},
      {"the player at the highest cell below an action event", 2,
       [](Game_Event& e) {
         e.cellX = INT32_MAX;
         g_Player.cellX = INT32_MAX;
         g_Player.cellY = e.cellY + 1;
         g_Player.direction = 8;
         EXPECT_TRUE(g_Player.CheckActionEvents());
       }},
      {"the player's step right from the highest cell touches an event on the lowest", 3,
       [](Game_Event& e) {
         e.cellX = INT32_MIN;
         g_Player.cellX = INT32_MAX;
         g_Player.cellY = e.cellY;
         g_Player.PlayerStepRight(true);
       }},
      {"the player's pixel move right from the highest cell touches an event on the lowest", 3,
       [](Game_Event& e) {
         e.cellX = INT32_MIN;
         g_Player.cellX = INT32_MAX;
         g_Player.fineX = static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX) * 64u);
         g_Player.cellY = e.cellY;
         g_Player.fineY = e.cellY * 64;
         g_Player.MoveCharacterByPixels(4, 0);
         g_Player.UpdatePlayerInput(false, true);
       }},
      {"the player standing on an event touch page at the highest cell", 1,
       [](Game_Event& e) {
         e.cellX = e.cellY = INT32_MAX;
         g_Player.cellX = g_Player.cellY = INT32_MAX;
         EXPECT_TRUE(g_Player.CheckPlayerEventStarts(kTriggerEventTouch));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ResetMainRunner();
    for (Game_Event& e : g_MapState.events) {
      e.ClearEventStarted();
      e.cellX = 2 * e.mapEvent.x;
      e.cellY = 2 * e.mapEvent.y;
    }
    g_Player.PlacePlayerAt(4, 12);
    k.act(Event(k.started));
    for (const Game_Event& e : g_MapState.events) EXPECT_EQ(e.started, e.id == k.started ? 1 : 0) << e.id;
  }
}

}  // namespace
}  // namespace map_test
