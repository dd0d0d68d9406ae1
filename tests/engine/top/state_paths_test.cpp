// The paths that write a save or rebuild part of the game's state, each run as a game runs it
// (event commands in the map scene's own frame, real save files, real loads) and seen in what
// reads the values afterwards: a save's rewrite after a variable is written into it, a save's
// write, a map change and the reloads of the data files. docs/GAME-VALUES.md lists, for each
// path, the values it keeps, resets or takes from the snapshot it handles.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/common_event.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/download_job.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/variable_store.h"
#include "engine/text/font_table.h"
#include "engine/text/scene_windows.h"
#include "engine/top/debug_keys.h"
#include "engine/top/engine_state_dump.h"
#include "engine/top/map_scene.h"
#include "tests/engine/interpreter/http_test_server.h"
#include "tests/engine/map/map_draw_game.h"

namespace state_paths_test {

using map_test::Cmd;
using plavo::tools::TestCommand;
using plavo::tools::TestCommonEvent;
using plavo::tools::TestDbType;
using plavo::tools::TestGame;

constexpr int32_t V(int i) { return 2000000 + i; }
constexpr int32_t Sv(int i) { return 9000000 + i; }
constexpr int32_t kMapSaveFlag = Sv(127), kRandomState = Sv(110);
// Self variable 0 of event 1 on the map the game is on.
constexpr int32_t kEventSelf = 1000010;
// The player's start, in cells.
constexpr int32_t kStartX = 10, kStartY = 8;
// The colour of every chip of tileset 1's image.
constexpr uint32_t kOtherColour = 0xC03090;
// A floor cell away from the player and the changed tile, its tile's middle on the screen.
constexpr int32_t kFloorCellX = 12, kFloorCellY = 12;
constexpr int kFloorPixelX = 6 * 32 + 16, kFloorPixelY = 6 * 32 + 16;
// The tile the games change, and the wall chip they put there (tile index 32 + 1).
constexpr int32_t kTileX = 3, kTileY = 3, kWallChip = 33;

TestCommand SetTo(int32_t target, int32_t value) { return Cmd({121, target, value, 0, 0x4}); }
TestCommand SaveTo(int32_t slot) { return Cmd({220, 0, slot}); }
TestCommand LoadFrom(int32_t slot) { return Cmd({220, 1, slot}); }
// 222: the value of `source` into call ID `target` of the save in `slot`.
TestCommand WriteInto(int32_t slot, int32_t source, int32_t target) { return Cmd({222, source, slot, target}); }
// 221: call ID `source` of the save in `slot` into `target`.
TestCommand ReadFrom(int32_t slot, int32_t source, int32_t target) { return Cmd({221, target, slot, source}); }
// 242: one cell of layer 1 made the wall.
TestCommand WallTile() { return Cmd({242, 1, kTileX, kTileY, 1, 1, kWallChip}); }
// 240: the flags of the floor chip (8 in the commands' numbering).
TestCommand FloorFlags(int32_t flags) { return Cmd({240, 8, flags}); }
TestCommand RestoreTileFlags() { return Cmd({240, -1000000, 0}); }
// 241: the map takes tileset `t`.
TestCommand ChangeTileset(int32_t t) { return Cmd({241, t}); }
// Cell (type 0, entry 0, item 0) of the user and of the changeable database.
constexpr int32_t kUserCell = 1000000000, kChangeableCell = 1100000000;
// 121: `target` := the value `source` names.
TestCommand CopyTo(int32_t target, int32_t source) { return Cmd({121, target, source, 0, 0}); }
// 122: string variable `target` := `text`.
TestCommand SetText(int32_t target, std::string text) {
  TestCommand c = Cmd({122, target, 0, 0});
  c.strings = {std::move(text)};
  return c;
}
constexpr int32_t S(int i) { return 3000000 + i; }
// The player's tile x and cell x, its graphic (system string 10) and user font slot 0 (62).
constexpr int32_t kPlayerTileX = 9180000, kPlayerCellX = 9180002, kPlayerGraphic = 9900010, kUserFont0 = 9900062;
// 130: the player to the tile (x, y) of map `map`.
TestCommand Transfer(int32_t map, int32_t x, int32_t y) { return Cmd({130, -1, x, y, map}); }
constexpr int32_t Ss(int i) { return 9900000 + i; }
// A map larger than the screen, in tiles, whose camera can move.
constexpr int kWideMap = 40, kTallMap = 30;

class StatePaths : public map_test::MapDrawGame {
 public:
  // A map game of `width` x `height` tiles (and a copy of its map as map 1) whose common events are `events`,
  // each run when called; its map scene begun on map 0. Both maps hold event 1 on tile (1, 1).
  void Begin(const std::vector<std::vector<TestCommand>>& events, int width = 20, int height = 15) {
    TestGame game = MakeDrawGame(width, height);
    // Tileset 1: another image, the floor chip blocked and tagged.
    game.tilesets.push_back(game.tilesets[0]);
    game.tilesets[1].imageFiles[0] = "Tiles/other.png";
    game.tilesets[1].flags[32 + map_test::kFloor] = 0xF;
    game.tilesets[1].tags[32 + map_test::kFloor] = 9;
    game.maps[0].events = {map_test::EventAt(1, 1, 1, {map_test::EventPageWith(0, "Characters/hero.png")})};
    game.maps.push_back(game.maps[0]);
    game.maps[1].fileName = game.system.types[0].strings[1][0];
    for (size_t i = 0; i < events.size(); ++i) {
      TestCommonEvent e;
      e.name = "e" + std::to_string(i);
      e.commands = events[i];
      e.commands.push_back(Cmd({0}));
      game.commonEvents.push_back(e);
    }
    // The system database's type 14 sizes the normal variables.
    const std::vector<plavo::tools::TestDbItem> one = {{"v", 1000, 0}};
    while (game.system.types.size() < 24) game.system.types.push_back(TestDbType{"t", "", -2, 0, one, {}, {}, {}});
    game.system.types[14].entryNames.assign(100, "");
    game.system.types[14].ints.assign(100, {0});
    game.system.types[14].strings.assign(100, {});
    // Type 15 sizes spare set 1.
    game.system.types[15].entryNames.assign(10, "");
    game.system.types[15].ints.assign(10, {0});
    game.system.types[15].strings.assign(10, {});
    // Type 13: the panorama and fog images by number (file, speeds).
    game.system.types[13] = TestDbType{"layers", "", -2, 0, {{"file", 2000, 0}, {"x", 1000, 0}, {"y", 1001, 0}},
                                       {"l"}, {{0, 0}}, {{"Tiles/other.png"}}};
    // A changeable database, without which a save holds nothing a load would take.
    game.changeable.types.push_back(TestDbType{"c", "", -2, 0, one, {"e"}, {{0}}, {}});
    game.user.types.push_back(TestDbType{"u", "", -2, 0, {{"v", 1000, 0}, {"s", 2000, 0}}, {"e"}, {{0}}, {{""}}});
    StartDrawn(game);
    WriteImage(DataFolderPath + "Tiles/other.png", 256, 64, [](int, int) { return 0xFF000000u | kOtherColour; });
    ReleaseAllGraphics();
    g_FontTable.ClearFontCache();
    g_CommonEvents.clear();
    CommonEventCallLookup.clear();
    CommonEventNameIndex.clear();
    ASSERT_TRUE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
    g_ScreenState = Game_ScreenState();
    ResetMainRunner();
    CreateScreenCaptureGraphs(g_GameRuntime);
    ResetSceneWindows();
    // As the title start leaves it: no map yet, the start position pending.
    g_MapState = Game_MapState();
    g_GameRuntime.transferMap = 0;
    g_GameRuntime.transferX = kStartX;
    g_GameRuntime.transferY = kStartY;
    live_ = LiveInput();
    live_.active = true;
    scene_ = std::make_unique<MapScene>();
    scene_->InitMapScene();
    scene_->pacer.drawFlag = true;
    Frames(1);
  }
  // Turns of the map scene's loop: the input, the frame, the frame counters.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      UpdateInputStateFrom(g_InputState, history_, live_, g_ScreenState);
      scene_->UpdateMapFrame();
      UpdateFrameCounters(true);
    }
  }
  // Runs common event `c` in the next frame; a load's transition is let run out.
  void Run(int c) {
    g_GameRuntime.reservedCommonEvent = c;
    Frames(1);
    if (g_GameRuntime.stateReplaced != 0 || g_StateLoadedFlag != 0) Frames(30);
  }
  int32_t Get(int32_t id) { return g_VariableStore.GetIntByCallId(id); }
  // The player presses function key `key` for a frame.
  void PressDebugKey(int key) {
    live_.keys[static_cast<size_t>(key)] = 1;
    Frames(1);
    HandleDebugKeys();
    live_.keys[static_cast<size_t>(key)] = 0;
  }
  static int32_t Tile() { return g_MapState.map.Tile(0, kTileX, kTileY); }
  static int32_t FloorTile() { return map_test::kFloor; }
  // Whether a character on the floor cell may step down.
  static bool FloorPassable() { return g_MapState.IsMapPassable(kFloorCellX, kFloorCellY, 2, 1); }

  // The whole state of the running game, with its map scene.
  std::vector<std::string> Dump() const { return DumpEngineState(scene_.get()); }

  void TearDown() override {
    scene_.reset();
    DestroySceneWindows();
    g_StateLoadedFlag = 0;
    MapDrawGame::TearDown();
  }

 private:
  std::unique_ptr<MapScene> scene_;
  LiveInput live_;
  InputHistory history_;
};

// A save written with the map save flag at `saved`, then written into (222) while the live
// flag is `live`: the rewrite keeps the save's own choice, so a load shows the map file's tiles
// where the save left them to the file, and the save's own changed tile where it held its
// tiles. The cache is emptied between the save and the write by loading another slot, as a
// return to the title or any load does, so the write reads the file back.
TEST_F(StatePaths, SaveRewriteKeepsTheSavesOwnChoiceOfLayers) {
  struct Case {
    const char* name;
    int32_t saved, live;
  };
  for (const Case& c : {Case{"layers left to the map file, rewritten at 0", 1, 0},
                        Case{"layers held, rewritten at 1", 0, 1}}) {
    SCOPED_TRACE(c.name);
    Begin({{SetTo(kMapSaveFlag, c.saved), WallTile(), SetTo(kRandomState, 4242), SaveTo(1)},
           {SaveTo(2)},
           {LoadFrom(2)},
           {SetTo(kMapSaveFlag, c.live), SetTo(kRandomState, 777), SetTo(V(1), 77), WriteInto(1, V(1), V(2))},
           {LoadFrom(1)}});
    Run(1);  // slot 2: the floor, nothing changed
    Run(0);
    const int32_t changed = Tile();
    ASSERT_NE(changed, FloorTile());
    Run(2);
    Run(3);
    Frames(1);  // the frame's write-back
    Run(4);
    ASSERT_EQ(g_MapState.mapId, 0);
    EXPECT_EQ(Get(V(2)), 77) << "the value written into the save";
    EXPECT_EQ(Get(kMapSaveFlag), c.saved);
    EXPECT_EQ(Get(kRandomState), 4242) << "the save's own random state";
    EXPECT_EQ(Tile(), c.saved == 1 ? FloorTile() : changed);
    EXPECT_EQ(g_MapState.map.Tile(1, 0, 0), map_test::kEmpty) << "a tile the game never changed";
    TearDown();
    SetUp();
  }
}


// A value read from a save (221) or written into it (222) that names a self variable of "the
// map's" event means the map the save was made on, not the one the game is on now: saved on
// map 0 with the self variable at 5, read and written while on map 1, loaded back on map 0.
TEST_F(StatePaths, SaveValuesAddressTheSavesOwnMap) {
  Begin({{SetTo(kEventSelf, 5), SaveTo(1), Transfer(1, 5, 4)},
         {SetTo(kEventSelf, 3), ReadFrom(1, kEventSelf, V(1)), SetTo(V(2), 9), WriteInto(1, V(2), kEventSelf)},
         {LoadFrom(1)}});
  Run(0);
  Frames(2);
  ASSERT_EQ(g_MapState.mapId, 1);
  Run(1);
  EXPECT_EQ(Get(V(1)), 5) << "read from the save";
  EXPECT_EQ(Get(kEventSelf), 3) << "the map the game is on";
  Frames(1);  // the frame's write-back
  Run(2);
  ASSERT_EQ(g_MapState.mapId, 0);
  EXPECT_EQ(Get(kEventSelf), 9) << "written into the save";
}

// A save takes the live game as it is: after a load whose layers came from the map file (the
// save made with 127 at 1) and 127 set back to 0, a save holds the tile the game changed since,
// and the random state of the moment it was made.
TEST_F(StatePaths, SaveWriteTakesTheLiveGameAsItIsNow) {
  Begin({{SetTo(kMapSaveFlag, 1), SaveTo(1)},
         {LoadFrom(1)},
         {SetTo(kMapSaveFlag, 0), WallTile(), SetTo(kRandomState, 4242), SaveTo(2), SetTo(kRandomState, 5)},
         {LoadFrom(2)}});
  Run(0);
  Run(1);
  ASSERT_EQ(Tile(), FloorTile());
  ASSERT_EQ(g_MapState.map.Tile(1, 0, 0), map_test::kEmpty) << "the layers from the map file";
  Run(2);
  const int32_t changed = Tile();
  ASSERT_NE(changed, FloorTile());
  Run(3);
  EXPECT_EQ(Tile(), changed);
  EXPECT_EQ(Get(kRandomState), 4242);
  EXPECT_EQ(Get(Sv(25)), 2) << "the slot loaded";
}

// A map change sets the new map up from its files: the tile flags a command changed on the map
// before are the tileset's again, its tiles are the new map's, and the layers' reload flag of a
// load whose save left them to the map file is gone, so a save made on the new map with 127 at
// 0 keeps a tile changed there.
TEST_F(StatePaths, MapChangeTakesTheNewMapFromItsFiles) {
  Begin({{SetTo(kMapSaveFlag, 1), SaveTo(1)},
         {LoadFrom(1)},
         {SetTo(kMapSaveFlag, 0), FloorFlags(0xF), WallTile()},
         {Transfer(1, 5, 4)},
         {WallTile(), SaveTo(2)},
         {LoadFrom(2)}});
  Run(0);
  Run(1);
  Run(2);
  ASSERT_FALSE(FloorPassable());
  ASSERT_NE(Tile(), FloorTile());
  Run(3);
  Frames(2);
  ASSERT_EQ(g_MapState.mapId, 1);
  EXPECT_TRUE(FloorPassable()) << "the floor's flags";
  EXPECT_EQ(Tile(), FloorTile()) << "the new map's own tiles";
  Run(4);
  const int32_t changed = Tile();
  Run(5);
  ASSERT_EQ(g_MapState.mapId, 1);
  EXPECT_EQ(Tile(), changed) << "the tile changed on the new map, saved and loaded";
}

// The tileset's reload: a tileset change (241) gives the map the new tileset's image, flags and
// tags, and the next frame draws its image; a flag changed after it (240) and the restore of all
// flags (240 with -1000000) come back to the new tileset's flags, not the map's first ones.
TEST_F(StatePaths, TilesetReloadTakesTheChangedTileset) {
  Begin({{ChangeTileset(1)}, {FloorFlags(0)}, {RestoreTileFlags()}});
  ASSERT_TRUE(FloorPassable());
  ASSERT_NE(map_test::Pixel(kFloorPixelX, kFloorPixelY), kOtherColour);
  Run(0);
  Frames(1);
  EXPECT_EQ(g_MapState.tilesetImageName, "Tiles/other.png");
  EXPECT_EQ(map_test::Pixel(kFloorPixelX, kFloorPixelY), kOtherColour) << "the new image drawn";
  EXPECT_FALSE(FloorPassable());
  EXPECT_EQ(g_MapState.GetTerrainTag(kFloorCellX, kFloorCellY), 9);
  Run(1);
  EXPECT_TRUE(FloorPassable());
  Run(2);
  EXPECT_FALSE(FloorPassable()) << "the flags as the new tileset gave them";
}

// A load reads the databases again: the user database's cell a game wrote is the file's again,
// the changeable database's holds the save's value.
TEST_F(StatePaths, LoadReloadsTheDatabases) {
  Begin({{SetTo(kUserCell, 5), SetTo(kChangeableCell, 6), SaveTo(1), SetTo(kUserCell, 7), SetTo(kChangeableCell, 8)},
         {LoadFrom(1)},
         {CopyTo(V(1), kUserCell), CopyTo(V(2), kChangeableCell)}});
  Run(0);
  Run(2);
  ASSERT_EQ(Get(V(1)), 7);
  ASSERT_EQ(Get(V(2)), 8);
  Run(1);
  Run(2);
  EXPECT_EQ(Get(V(1)), 0) << "the user database's file";
  EXPECT_EQ(Get(V(2)), 6) << "the save's changeable database";
}

// The player's values and the party's strings read from a save (221) are the save's, and those
// written into it (222) go into the save, not into the running game: saved at the start, the
// player is moved before the save is read and written, and the load brings what was written.
TEST_F(StatePaths, SaveValuesAddressTheSavesOwnPlayerAndFonts) {
  Begin({{SaveTo(1)},
         {Transfer(0, 2, 2)},
         {ReadFrom(1, kPlayerCellX, V(1)), ReadFrom(1, kPlayerGraphic, S(1)), SetTo(V(2), 7),
          WriteInto(1, V(2), kPlayerTileX), SetText(S(2), "Characters/other.png"), WriteInto(1, S(2), kPlayerGraphic),
          SetText(S(3), "No Such Font"), WriteInto(1, S(3), kUserFont0)},
         {LoadFrom(1)}});
  const std::string graphic = g_Player.graphicName;
  const std::vector<std::string> fonts = g_ScreenState.userFontNames;
  Run(0);
  Run(1);
  Frames(2);
  ASSERT_EQ(g_Player.cellX, 4);
  Run(2);
  EXPECT_EQ(Get(V(1)), kStartX) << "the save's player";
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(1)), graphic);
  EXPECT_EQ(g_Player.cellX, 4) << "the running game's player";
  EXPECT_EQ(g_Player.graphicName, graphic);
  EXPECT_EQ(g_ScreenState.userFontNames, fonts) << "the running game's fonts";
  Frames(1);  // the frame's write-back
  Run(3);
  EXPECT_EQ(g_Player.cellX, 14) << "written into the save";
  EXPECT_EQ(g_Player.graphicName, "Characters/other.png");
  ASSERT_FALSE(g_ScreenState.userFontNames.empty());
  EXPECT_EQ(g_ScreenState.userFontNames[0], "No Such Font");
}

// The camera read from a save (system values 104 and 105) is the save's: saved at the map's
// left edge, then scrolled to 320 pixels on a map twice the screen's width.
TEST_F(StatePaths, SaveValuesReadTheSavesOwnCamera) {
  Begin({{SaveTo(1), SetTo(Sv(104), 320)}, {ReadFrom(1, Sv(104), V(1)), CopyTo(V(2), Sv(104))}}, 40);
  Run(0);
  Run(1);
  EXPECT_EQ(Get(V(2)), 320) << "the running game's camera";
  EXPECT_EQ(Get(V(1)), 0) << "the save's camera";
}

// A game imports a ".common" file (300), which runs its event, and saves; a load brings the
// game back by an event and by a menu event that calls it. Afterwards the imported event answers
// as before the load: by its name, by its number and by the file's import, which finds it in the
// cache and reads no second copy.
TEST_F(StatePaths, ImportedCommonEventsAnswerAfterALoad) {
  constexpr int kEvents = 6;  // the game's own common events; the imported one follows them
  const auto import = [](const std::string& name) {
    TestCommand c = Cmd({300, 0, 0});
    c.strings = {name};
    return c;
  };
  for (const int load : {1, 2}) {
    SCOPED_TRACE(load == 1 ? "loaded by an event" : "loaded from a menu event");
    Begin({{import("Events/extra.common"), SaveTo(1)},
           {LoadFrom(1)},
           {Cmd({210, 500001, 0})},
           {import("Imported")},
           {Cmd({210, 500000 + kEvents, 0})},
           {import("Events/extra.common")}});
    ASSERT_EQ(g_CommonEvents.size(), static_cast<size_t>(kEvents));
    TestCommonEvent imported;
    imported.name = "Imported";
    imported.commands = {Cmd({121, V(10), 1, 0, 0x0100}), Cmd({0})};
    std::filesystem::create_directories("Events");
    ASSERT_TRUE(plavo::tools::WriteBytesToFile("Events/extra.common", plavo::tools::EncodeCommonFile({imported}, true)));
    Run(0);
    ASSERT_EQ(Get(V(10)), 1) << "the import runs the file's event";
    Run(load);
    ASSERT_EQ(Get(Sv(25)), 1) << "the slot loaded";
    ASSERT_EQ(Get(V(10)), 1);
    Run(3);
    EXPECT_EQ(Get(V(10)), 2) << "by its name";
    Run(4);
    EXPECT_EQ(Get(V(10)), 3) << "by its number";
    Run(5);
    EXPECT_EQ(Get(V(10)), 4) << "by the file's import";
    EXPECT_EQ(g_CommonEvents.size(), static_cast<size_t>(kEvents + 1)) << "imported once";
    TearDown();
    SetUp();
  }
}

// A value a game addresses through a save's call IDs, and the two values the test writes into
// it: each away from what the running game holds (the test's game, just started), so that a
// write that reached the running game would show in its state.
struct SaveSetting {
  std::string name;
  int32_t callId;
  int32_t first = 0, second = 0;
  std::string firstText = {}, secondText = {};
};

// The two values written into system value `i`: the ends of its range, or the nearest values
// inside it, where the running game holds an end. An 'on' flag takes 0 both times, the one
// value it can be away from it.
std::pair<int32_t, int32_t> SystemValuePair(int i) {
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  switch (i) {
    case 5: case 6: case 36: case 37: case 40: case 41: return {INT16_MIN, INT16_MAX};  // 16-bit fields
    case 14: return {INT8_MIN, INT8_MAX};
    case 15: case 16: return {1, kMax};
    case 33: return {1, 2};  // the frame-skip modes
    case 42: return {0, 3};
    case 48: return {-1, kMin};  // -1 stops a running download
    case 52: case 53: case 54: return {100, 355};  // keyboard codes
    case 55: case 56: case 57: return {320, 319};  // pad codes
    case 70: return {0, kMin};   // the cursor lock, which the running game has on
    case 71: return {ScreenWidth - 1, 1};
    case 72: return {ScreenHeight - 1, 1};
    case 74: return {0, 0};      // the cursor, which the running game shows
    case 95: return {100, 1};    // the music's volume, 0 in the running game
    case 97: return {0, 99};     // the background sound's, 100 in the running game
    case 100: case 101: return {0, kMax};
    case 104: return {(kWideMap - 20) * 32, 1};
    case 105: return {(kTallMap - 15) * 32 + 1, 1};
    case 120: return {2, 1};
    case 122: case 123: case 127: return {1, kMax};
    case 125: return {1, 10};
    case 129: case 130: return {0, 10000};
    case 131: case 132: return {-99999, 99999};
    case 134: case 135: case 139: return {0, kMin};
    case 137: return {25, 50};   // the window's size, 100 % in the running game
    case 138: return {2, 1};     // full screen, maximised
    case 141: return InterfaceLanguage == 0 ? std::pair{1, kMax} : std::pair{0, kMin};
    default: return {kMax, kMin};
  }
}

// Every value a game can address in a save, with its two values: the system values and
// strings, the three databases' cells (a number and a text each), and each kind of variable a
// save holds (normal, spare set, string, map event self variables, common event self numbers
// and texts, a map event's and the player's fields).
std::vector<SaveSetting> SaveSettings() {
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  std::vector<SaveSetting> settings;
  for (int i = 0; i <= 143; ++i) {
    // 21-23 act on the running game whatever store is addressed.
    if (i >= 21 && i <= 23) continue;
    const auto [first, second] = SystemValuePair(i);
    settings.push_back({"system value " + std::to_string(i), Sv(i), first, second});
  }
  const auto numbers = [&](const char* name, int32_t callId) { settings.push_back({name, callId, kMax, kMin}); };
  const auto texts = [&](const std::string& name, int32_t callId) {
    settings.push_back({name, callId, 0, 0, "first " + name, "second " + name});
  };
  numbers("a user database number", 1000000000);
  texts("a user database text", 1000000001);
  numbers("a system database number", 1314000000);
  texts("a system database text", 1300000000);
  numbers("a changeable database number", 1100000000);
  numbers("a normal variable", V(50));
  numbers("a variable of spare set 1", 2100003);
  texts("a string variable", S(50));
  numbers("a self variable of a map event", kEventSelf);
  numbers("a common event's self number", 15000001);
  texts("a common event's self text", 15000005);
  numbers("a map event's cell x", 9100012);
  numbers("the player's height", 9180004);
  texts("a map event's graphic", 9100019);
  for (int i = 0; i <= 67; ++i) texts("system string " + std::to_string(i), Ss(i));
  return settings;
}

// Every value a game can address in a save, written into it twice (222, in frames of their
// own) and read from it (221, into a variable set back afterwards): the running game is as it
// was before the writes, line for line of its whole state. One event writes and reads the
// call ID a variable holds; what changes in every frame whatever the game does (the frame and
// play-time counters, the timings, a map event's animation) is found by running it on a plain
// variable, and left out of the comparison. So that what a write could do to the running game
// shows, the running game draws a text (its font cache), its title bar shows the frame rates
// (F8: a refresh of the game's title ends that), and its map is larger than the screen (its
// camera moves); before the strings, it shows a panorama and a fog by their numbers (a
// refresh from their texts makes them text-set).
TEST_F(StatePaths, SaveValuesLeaveTheRunningGameAsItWas) {
  // The call ID, and the values written: numbers from V(5) and V(8), texts from S(1) and S(3).
  constexpr int32_t kCallId = V(9);
  constexpr int kF8 = 66;
  const auto writeAndRead = [&](int32_t source, int32_t target) {
    return std::vector<TestCommand>{Cmd({222, source, 1, kCallId, 1}), Cmd({221, target, 1, kCallId, 1}),
                                    IsIntCallId(target) ? SetTo(target, 0) : SetText(target, "")};
  };
  TestCommand text = Cmd({150, 2 << 4, 1, 0, 1, 1, 1, 255, 10, 10, 100, 0, 0, 0x00646464});
  text.strings = {"abcd"};
  // A download that takes its first bytes and waits for the rest until the game stops it.
  download_test::HttpTestServer server;
  server.Route("/held", [&server](int fd, const download_test::HttpRequest&) {
    download_test::HttpTestServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nabc");
    char byte = 0;
    while (!server.Stopping() && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  TestCommand download = Cmd({260, 0, 0});
  download.strings = {server.Url("/held"), "held.bin"};
  struct IniBack {
    GameIniSettings ini = g_GameIni;
    ~IniBack() { g_GameIni = ini; }
  } iniBack;
  g_GameIni.proxyHost = "NO";
  g_GameIni.proxyPort.clear();
  Begin({{SetText(S(2), ""), text, SaveTo(1)},
         writeAndRead(V(5), V(6)),
         writeAndRead(V(8), V(6)),
         writeAndRead(S(1), S(2)),
         writeAndRead(S(3), S(2)),
         {SetTo(Sv(66), 0), SetTo(Sv(61), 0)},
         {download},
         {SetTo(Sv(48), -1)}},
        kWideMap, kTallMap);
  g_GameSettings.settingBytes[kSettingAllowF8] = 1;
  Run(0);
  Frames(2);
  const auto compactTitle = [&] {
    if (g_GameRuntime.titleRefresh != 1) PressDebugKey(kF8);
    Frames(1);
  };
  compactTitle();
  ASSERT_EQ(g_GameRuntime.titleRefresh, 1);
  ASSERT_GT(g_FontTable.createdCount, 0) << "no text drawn";
  const auto prepare = [&](const SaveSetting& setting) {
    g_VariableStore.SetIntByCallId(V(5), setting.first);
    g_VariableStore.SetIntByCallId(V(8), setting.second);
    g_VariableStore.SetStringByCallId(S(1), nullptr, setting.firstText);
    g_VariableStore.SetStringByCallId(S(3), nullptr, setting.secondText);
    g_VariableStore.SetIntByCallId(kCallId, setting.callId);
  };
  // The frame that writes the first or the second value and reads it back.
  const auto write = [&](const SaveSetting& setting, bool second) {
    Run((IsIntCallId(setting.callId) ? 1 : 3) + (second ? 1 : 0));
  };
  // Clocks that move once a second of the machine's time (the title bar's frame rates and their
  // counters among them), and the input recording, which starts a new run of frames every few
  // hundred frames; and the player's answer to the clipboard's first read (ss 57), asked once a
  // run whichever store the read names, as the clipboard is the session's.
  std::vector<std::string> moving = {"screen.playSeconds=", "screen.measuredFps=", "screen.titleBarValue32=",
                                     "playTimeClock.", "global.g_DrawnFrameRate=", "library.windowTitle=",
                                     "debugKeys.frameCounters.", "debugKeys.title.drawnCount=",
                                     "debugKeys.title.secondStart=", "debugKeys.title.compactDrawn=",
                                     "debugKeys.title.compactMeasured=", "runtime.frameTiming=", "runtime.frameStartTime=",
                                     "runtime.updateDurations=", "runtime.drawDuration=", "scene.pacer.", "replay.",
                                     "clipboard.asked="};
  // The lines a write of a plain variable changes (the layers' scrolls among them, once shown).
  const auto findMoving = [&] {
    const SaveSetting plain{"a plain variable", V(7), 2, 3};
    prepare(plain);
    for (int k = 0; k < 40; ++k) {
      const std::vector<std::string> before = Dump();
      write(plain, k % 2 == 1);
      for (const std::string& line : DiffEngineStates(before, Dump(), moving)) {
        moving.push_back(line.substr(1, line.find('=')));
      }
    }
  };
  findMoving();
  for (const SaveSetting& setting : SaveSettings()) {
    if (setting.callId == Ss(0)) {
      Run(5);
      findMoving();
    }
    compactTitle();
    std::vector<std::string> ignored = moving;
    if (setting.callId == Sv(48)) {
      Run(6);
      for (int k = 0; k < 5000 && g_DownloadJob.received.load() != 3; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Frames(1);
      }
      ASSERT_EQ(g_DownloadJob.received.load(), 3) << "the download did not start";
      ASSERT_TRUE(g_DownloadJob.busy);
      Frames(1);
      // Its clocks.
      for (const char* key : {"download.bytesPerSecond=", "download.elapsedSeconds=", "download.remainingSeconds=",
                              "download.visible=", "runtime.downloadValues="}) {
        ignored.emplace_back(key);
      }
    } else if (setting.callId >= Sv(0) && setting.callId <= Sv(143)) {
      const int32_t held = Get(setting.callId);
      EXPECT_TRUE(held != setting.first && held != setting.second) << setting.name << " holds " << held;
    }
    prepare(setting);
    const std::vector<std::string> before = Dump();
    for (const bool second : {false, true}) {
      write(setting, second);
      const std::vector<std::string> changed = DiffEngineStates(before, Dump(), ignored);
      EXPECT_TRUE(changed.empty()) << setting.name << " written into a save (" << (second ? "second" : "first")
                                   << " value) changed the running game:\n"
                                   << ::testing::PrintToString(changed);
    }
    if (setting.callId == Sv(48)) {
      Run(7);
      EXPECT_FALSE(g_DownloadJob.busy) << "the game's own stop";
    }
  }
}

// A frame-skip mode, a random state, a music volume and a changeable database cell written
// into a save (222) are the save's: read back from it (221) they are what was written, the
// running game keeps its own, and the save's load brings the random state and the cell. A save
// holds no user or system database: a cell of either written into a save changes nothing,
// and read from a save it is the running game's.
TEST_F(StatePaths, SaveValuesWrittenIntoASaveAreTheSaves) {
  constexpr int32_t kSystemCell = 1314000000;
  Begin({{SaveTo(1)},
         {SetTo(V(1), 2), WriteInto(1, V(1), Sv(33)), SetTo(V(1), 4242), WriteInto(1, V(1), Sv(110)),
          SetTo(V(1), 40), WriteInto(1, V(1), Sv(95)), ReadFrom(1, Sv(33), V(2)), ReadFrom(1, Sv(110), V(3)),
          ReadFrom(1, Sv(95), V(4))},
         {LoadFrom(1)},
         {SetTo(V(1), 77), WriteInto(1, V(1), kUserCell), WriteInto(1, V(1), kSystemCell),
          WriteInto(1, V(1), kChangeableCell), CopyTo(V(5), kUserCell), CopyTo(V(6), kSystemCell),
          SetTo(kUserCell, 5), SetTo(kSystemCell, 6),
          ReadFrom(1, kUserCell, V(2)), ReadFrom(1, kSystemCell, V(3)), ReadFrom(1, kChangeableCell, V(4))}});
  Run(0);
  const int32_t random = Get(Sv(110));
  const int32_t volume = Get(Sv(95));
  Run(1);
  EXPECT_EQ(Get(V(2)), 2);
  EXPECT_EQ(Get(V(3)), 4242);
  EXPECT_EQ(Get(V(4)), 40);
  EXPECT_EQ(Get(Sv(33)), 0) << "the running game's frame skip";
  EXPECT_EQ(FrameSkip, 0);
  EXPECT_EQ(Get(Sv(110)), random) << "the running game's random state";
  EXPECT_EQ(Get(Sv(95)), volume) << "the running game's music volume";
  Run(3);
  EXPECT_EQ(Get(V(5)), 0) << "the running game's user database";
  EXPECT_EQ(Get(V(6)), 0) << "the running game's system database";
  EXPECT_EQ(Get(V(2)), 5) << "the running game's user database, read from the save";
  EXPECT_EQ(Get(V(3)), 6) << "the running game's system database, read from the save";
  EXPECT_EQ(Get(V(4)), 77) << "the save's changeable database";
  EXPECT_EQ(Get(kChangeableCell), 0) << "the running game's changeable database";
  Frames(1);  // the frame's write-back
  Run(2);
  EXPECT_EQ(Get(Sv(110)), 4242) << "the loaded save's random state";
  EXPECT_EQ(Get(kChangeableCell), 77) << "the loaded save's changeable database";
  EXPECT_EQ(Get(kUserCell), 0) << "the user database as its file has it";
}

}  // namespace state_paths_test
