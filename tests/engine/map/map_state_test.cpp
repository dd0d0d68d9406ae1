// The map state: tile look-ups, the step and point passability of the tile flags, counters and
// terrain tags, the map set-up and its failure on a map without cells.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine/core/localized_text.h"
#include "tests/engine/map/map_game.h"

namespace map_test {
namespace {

using MapState = MapGame;

TEST_F(MapState, SetsUpEventsLoopAndNameIndex) {
  TestGame game = MakeMapGame(20, 15, 3);
  game.maps[0].events = {EventAt(4, 5, 5, {EventPageWith(0)}), EventAt(9, 6, 5, {EventPageWith(0)})};
  Start(game);
  const Game_MapState& m = g_MapState;
  EXPECT_EQ(m.mapId, 0);
  ASSERT_EQ(m.events.size(), 2u);
  EXPECT_EQ(m.events[1].id, 9);
  EXPECT_EQ(m.events[1].cellX, 12);
  EXPECT_EQ(m.events[1].fineX, 12 * 64);
  EXPECT_EQ(m.loopX, 1);
  EXPECT_EQ(m.loopY, 1);
  EXPECT_EQ(m.eventIndexByName.at("ev9"), 9);
  EXPECT_EQ(m.scrollStepX, 4);
}

TEST_F(MapState, TileIdsWrapOnEveryMap) {
  TestGame game = MakeMapGame();
  SetTile(game, 0, 19, 0, kWall);
  SetTile(game, 2, 3, 3, 300000);  // autotile 2
  Start(game);
  EXPECT_EQ(g_MapState.GetMapTileId(-1, 0, 0), 32 + kWall);
  EXPECT_EQ(g_MapState.GetMapTileId(38, 0, 0), 32 + kWall);
  EXPECT_EQ(g_MapState.GetMapTileId(7, 6, 2), 2);
  EXPECT_EQ(g_MapState.GetMapTileId(0, 0, 1), 0);
}

TEST_F(MapState, InsideMapLeavesRoomForTheSecondColumn) {
  Start(MakeMapGame());
  EXPECT_TRUE(g_MapState.IsInsideMap(38, 29));
  EXPECT_FALSE(g_MapState.IsInsideMap(39, 0));
  EXPECT_FALSE(g_MapState.IsInsideMap(0, 30));
  EXPECT_FALSE(g_MapState.IsInsideMap(-1, 0));
}

TEST_F(MapState, StepPassabilityByTileFlags) {
  TestGame game = MakeMapGame();
  SetTile(game, 0, 5, 5, kWall);
  SetTile(game, 0, 8, 5, kQuarter);
  SetTile(game, 0, 11, 5, kWall);
  SetTile(game, 1, 11, 5, kSeeThrough);  // see-through over a wall
  SetTile(game, 1, 12, 5, kSeeThrough);  // see-through over floor
  SetTile(game, 0, 14, 5, kNoEntryDown);
  Start(game);
  const Game_MapState& m = g_MapState;
  // A character whose foot row is y + 1: standing at cell y = 9 its feet are in tile row 5.
  struct Case {
    int32_t x, y;
    int dir, unit;
    bool passable;
  };
  const Case cases[] = {
      {10, 9, 2, 1, false},  // feet on the wall
      {8, 9, 2, 1, true},    // left of the wall
      {9, 9, 2, 1, false},   // second foot cell on the wall
      {16, 9, 2, 1, false},  // quarter mode: upper-left quarter of tile 8
      {17, 9, 2, 1, true},   // upper-right quarter is free
      {16, 10, 2, 1, true},  // lower-left quarter is free
      {16, 9, 2, 2, false},  // whole-tile movers are blocked by any quarter
      {22, 9, 2, 1, false},  // see-through over a wall
      {24, 9, 2, 1, true},   // see-through over floor
      {28, 9, 2, 1, true},    // inside the tile the step down is free
      {28, 10, 2, 1, false},  // but not over its lower edge
      {28, 9, 2, 2, false},   // whole-tile movers: the bit blocks
      {28, 9, 8, 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.IsMapPassable(c.x, c.y, c.dir, c.unit), c.passable) << c.x << "," << c.y << " dir " << c.dir;
  }
}

TEST_F(MapState, PointTestLooksThroughFallThroughTiles) {
  TestGame game = MakeMapGame();
  SetTile(game, 0, 3, 3, kWall);
  SetTile(game, 1, 3, 3, kFallThrough);  // over a wall: the wall decides
  SetTile(game, 1, 4, 3, kFallThrough);  // over floor: passable
  SetTile(game, 0, 5, 3, kQuarter);
  Start(game);
  const Game_MapState& m = g_MapState;
  EXPECT_FALSE(m.IsMapPointPassable(6, 6));
  EXPECT_TRUE(m.IsMapPointPassable(8, 6));
  EXPECT_FALSE(m.IsMapPointPassable(10, 6));  // upper-left quarter
  EXPECT_TRUE(m.IsMapPointPassable(11, 7));
  EXPECT_FALSE(m.IsMapPointPassable(40, 0));
  EXPECT_FALSE(m.IsMapPointPassable(-1, 0));
}

TEST_F(MapState, CountersTagsAndOutOfRangeIndexes) {
  TestGame game = MakeMapGame();
  SetTile(game, 0, 6, 6, kCounter);
  SetTile(game, 0, 2, 2, kTagged);
  SetTile(game, 0, 9, 9, 500);  // chip far beyond the flag list
  Start(game);
  const Game_MapState& m = g_MapState;
  EXPECT_TRUE(m.IsNearCounter(12, 12));
  EXPECT_TRUE(m.IsNearCounter(11, 11));
  EXPECT_FALSE(m.IsNearCounter(12, 14));
  EXPECT_FALSE(m.IsNearCounter(0, 0));  // the six cells are not all inside
  EXPECT_EQ(m.GetTerrainTag(4, 3), 7);
  EXPECT_EQ(m.GetTerrainTag(6, 3), 0);
  // A tile index beyond the flag and tag lists: never passable, no tag, no counter.
  EXPECT_FALSE(m.IsMapPassable(18, 17, 2, 1));
  EXPECT_EQ(m.GetTerrainTag(18, 17), 0);
  EXPECT_FALSE(m.IsNearCounter(18, 18));
}

// On a looping map a character's cell reaches the end of the 32-bit range (a far jump): the
// cell beside it and its foot row wrap to the lowest cell, whose tile (16, 11) of a 20 x 15
// map the tests then read (cell 2,147,483,647 lies on tile 15 of its row and column 3).
TEST_F(MapState, TileTestsAtTheEndOfTheCellRangeWrap) {
  TestGame game = MakeMapGame(20, 15, 3);
  game.tilesets[0].flags[32 + kTagged] = 0x40;
  SetTile(game, 0, 16, 11, kTagged);
  SetTile(game, 0, 16, 3, kCounter);
  Start(game);
  const Game_MapState& m = g_MapState;
  EXPECT_EQ(m.GetTerrainTag(INT32_MAX, INT32_MAX), 7);
  EXPECT_FALSE(m.IsTranslucentFooting(INT32_MAX, INT32_MAX));  // one foot on tile 15
  EXPECT_TRUE(m.IsTranslucentFooting(INT32_MIN, INT32_MAX));
  EXPECT_TRUE(m.IsNearCounter(INT32_MAX, INT32_MAX));
  EXPECT_FALSE(m.IsNearCounter(INT32_MAX - 2, INT32_MAX));
}

TEST_F(MapState, TranslucentFootingAndCellsFreeOfEvents) {
  TestGame game = MakeMapGame();
  game.tilesets[0].flags[32 + kTagged] = 0x40;
  SetTile(game, 0, 3, 3, kTagged);
  game.maps[0].events = {EventAt(1, 5, 5, {EventPageWith(0)}), EventAt(2, 8, 5, {EventPageWith(0, "")})};
  Start(game, 15, 10);
  EXPECT_TRUE(g_MapState.IsTranslucentFooting(6, 6));   // both foot cells on the tile
  EXPECT_FALSE(g_MapState.IsTranslucentFooting(7, 6));  // one foot off it
  // A character at cell x covers x and x + 1: cell 10 is taken by event 1 from 9 and 10.
  EXPECT_FALSE(g_Player.IsCellFreeOfEvents(10, 10));
  EXPECT_FALSE(g_Player.IsCellFreeOfEvents(11, 10));
  EXPECT_TRUE(g_Player.IsCellFreeOfEvents(12, 10));
  EXPECT_TRUE(g_Player.IsCellFreeOfEvents(10, 9));
  EXPECT_TRUE(g_Player.IsCellFreeOfEvents(16, 10));  // event 2 has no graphic
}

TEST_F(MapState, MapWithoutCellsFailsTheLoad) {
  TestGame game = MakeMapGame();
  TestMap empty;
  empty.fileName = "MapData/Empty.map";
  empty.width = 0;
  empty.height = 5;
  empty.tiles = {};
  game.maps.push_back(empty);
  Start(game);
  Game_MapState other;
  EXPECT_FALSE(other.SetupMapEvents(1));
  EXPECT_EQ(g_GameRuntime.sceneNumber, -1);
}

// A map change whose file is missing, unnamed or of another format tells the player which, in
// a box in the player's language, and ends the map scene.
TEST_F(MapState, AFailedMapLoadNamesTheFileInABox) {
  struct Case {
    std::string fileName;  // map 1's file in the map settings
    char versionLetter;    // of the file written for map 1
    std::string caption, text, filled;  // the box; `filled` goes into the text's %s
  };
  const std::vector<Case> cases = {
      {"MapData/Gone.map", 'f', "読み込みエラー", "マップファイル %s がありません", "Data/MapData/Gone.map"},
      // The editor's "\" reaches the box as it stands.
      {"MapData\\Gone.map", 'f', "読み込みエラー", "マップファイル %s がありません", "Data/MapData\\Gone.map"},
      {"", 'f', "読み込みエラー", "マップファイル名が設定されていないマップに移動しようとしました。", ""},
      {"MapData/Empty.map", 'g', "マップ移動エラー",
       "エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。", "MapData/Empty.map"},
  };
  for (const Case& c : cases) {
    TestGame game = MakeMapGame();
    game.system.types[0].strings[1] = {c.fileName};
    TestMap other = game.maps[0];
    other.fileName = "MapData/Empty.map";
    other.versionLetter = c.versionLetter;
    game.maps.push_back(other);
    Start(game);
    std::string box = "[" + LocalizeUtf8(c.caption) + "] " + LocalizeUtf8(c.text);
    // The missing file is named by its full path, the damaged one as the settings name it.
    const std::string filled = c.versionLetter == 'f' ? GameFolder + c.filled : c.filled;
    if (const size_t at = box.find("%s"); at != std::string::npos) box.replace(at, 2, filled);
    Game_MapState changed;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(changed.SetupMapEvents(1)) << c.fileName;
    EXPECT_NE(testing::internal::GetCapturedStderr().find(box), std::string::npos) << box;
    EXPECT_EQ(g_GameRuntime.sceneNumber, -1);
    TearDown();
  }
}

// A negative value names no tile, but the rest of the map is sound: it plays (the drawing names
// the value when it comes on screen).
TEST_F(MapState, AMapWithANegativeTileValuePlays) {
  TestGame game = MakeMapGame();
  TestMap damaged = game.maps[0];
  damaged.fileName = "MapData/Empty.map";  // map 1 of the settings
  damaged.tiles[static_cast<size_t>(20 * 15 + 7)] = -5;  // layer 1
  game.maps.push_back(damaged);
  Start(game);
  Game_MapState other;
  EXPECT_TRUE(other.SetupMapEvents(1));
  EXPECT_EQ(g_GameRuntime.sceneNumber, 1);
  EXPECT_EQ(other.map.Tile(1, 0, 7), -5);
}

TEST_F(MapState, TestPlayReloadSetsTheMapUpAgainAndKeepsTheCamera) {
  TestGame game = MakeMapGame(40, 30);
  game.maps[0].events = {EventAt(1, 5, 5, {EventPageWith(0)})};
  Start(game, 20, 15);
  const int32_t cameraX = g_MapState.cameraX;
  ASSERT_GT(cameraX, 0);
  Event(1).cellX = 30;
  g_VariableStore.SetSystemValue(66, 0);
  g_MapState.ReloadCommonEvents();
  EXPECT_EQ(g_MapState.cameraX, cameraX);
  EXPECT_EQ(Event(1).cellX, 10);
  EXPECT_EQ(g_VariableStore.GetSystemValue(66), -1) << "no panorama, as the map names none";
}

TEST_F(MapState, TestPlayReloadAppliesEditedMapSettingsAndDatabaseNames) {
  TestGame game = MakeMapGame();
  game.user.types = {TestDbType{"Items", "", -2, 0, {{"price", 1000, 0}}, {"sword"}, {{5}}, {}}};
  game.changeable.types = {TestDbType{"Party", "", -2, 0, {{"level", 1000, 0}}, {"hero"}, {{1}}, {}}};
  Start(game);
  BuildDatabaseNameIndexes();
  const int seAndBgm = SEandBGM;
  SEandBGM = 0;  // the music is only recorded
  SetDatabaseInt(g_ChangeableDatabase, 0, 0, 0, 42);  // the game's own state
  // Edited in the editor during test play: the map's music, background sound and panorama,
  // and a user database type with its entry.
  game.system.types[0].ints[0] = {4, 6, 0, 3};
  game.user.types[0].name = "Goods";
  game.user.types[0].entryNames = {"blade"};
  std::string error;
  ASSERT_TRUE(plavo::tools::WriteTestGame(game, folder_.path(), false, &error)) << error;
  g_MapState.ReloadCommonEvents();
  SEandBGM = seAndBgm;
  EXPECT_EQ(g_ScreenState.currentBgm, 4);
  EXPECT_EQ(g_ScreenState.currentBgs, 6);
  EXPECT_EQ(g_ScreenState.panoramaSetting66, 3);
  const DatabaseNameIndex& user = g_DatabaseNameIndexes[2];
  EXPECT_EQ(user.typeNames.count("Items"), 0u);
  EXPECT_EQ(user.typeNames.at("Goods"), 0);
  EXPECT_EQ(user.entryNames.at(0).at("blade"), 0);
  EXPECT_EQ(g_UserDatabase.changeableDatabase, &g_ChangeableDatabase);
  // The changeable database is not read again: it holds the game's state.
  EXPECT_EQ(GetDatabaseInt(g_ChangeableDatabase, 0, 0, 0), 42);
}

// The reload gives the system database's sound types (1 to 3) ten spare entries each; a
// system database without one of them is told of in the "no such type" box, as any growth of a
// missing type is, and the rest of the reload goes on.
TEST_F(MapState, TestPlayReloadGivesTheSoundTypesSpareEntries) {
  TestGame game = MakeMapGame();
  const TestDbType sounds{"sounds", "", -2, 0, {}, {"a", "b"}, {{}, {}}, {{}, {}}};
  game.system.types.push_back(sounds);  // type 1
  game.system.types.push_back(sounds);  // type 2; type 3 is missing
  Start(game);
  std::remove("Game_ErrorLog.txt");
  g_MapState.ReloadCommonEvents();
  EXPECT_EQ(GetDatabaseEntryCount(g_SystemDatabase, 1), 12);
  EXPECT_EQ(GetDatabaseEntryCount(g_SystemDatabase, 2), 12);
  EXPECT_EQ(GetDatabaseEntryCount(g_SystemDatabase, 3), -1);
  char missing[512];
  std::snprintf(missing, sizeof missing,
                LocalizeUtf8("このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい").c_str(), 3);
  std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find(missing), std::string::npos) << log;
  EXPECT_EQ(g_GameRuntime.sceneNumber, 1);
}

TEST_F(MapState, UpdateCountsFramesAndServesTheRefreshRequest) {
  TestGame game = MakeMapGame();
  TestPage second = EventPageWith(0, "Characters/b.png");
  second.conditionFlags = {0x21, 0x20, 0x20, 0x20};  // variable 2000000 >= 1
  second.left = {2000000, 0, 0, 0};
  second.right = {1, 0, 0, 0};
  game.system.types.resize(24, TestDbType{"t", "", -2, 0, {{"v", 1000, 0}}, {"a"}, {{0}}, {}});
  game.system.types[14].entryNames.assign(10, "");
  game.system.types[14].ints.assign(10, {0});
  game.maps[0].events = {EventAt(1, 5, 5, {EventPageWith(0, "Characters/a.png"), second})};
  Start(game);
  EXPECT_EQ(Event(1).activePage, 0);
  g_VariableStore.SetIntByCallId(2000000, 1);
  g_MapState.refreshRequest = 1;
  g_MapState.UpdateMapState();
  EXPECT_EQ(Event(1).activePage, 1);
  EXPECT_EQ(Event(1).graphicName, "Characters/b.png");
  EXPECT_EQ(g_MapState.frameCounter, 1);
  EXPECT_EQ(g_MapState.refreshRequest, 0);
}

}  // namespace
}  // namespace map_test
