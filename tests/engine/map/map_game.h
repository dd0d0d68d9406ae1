// A test game for the map suites: one 20 x 15 map on a tileset whose chips carry the tile
// flags under test, written by the test-game writer and set up the way a map change sets it
// up, with the player placed on it. Frames run in the map scene's order (map, player update,
// player input), with the player's input coming from the input replay.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/core/player_input.h"
#include "engine/core/temp_folder.h"
#include "engine/core/tileset.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/error_box.h"
#include "tools/test_game_writer.h"

namespace map_test {

using plavo::tools::TestCommand;
using plavo::tools::TestDbType;
using plavo::tools::TestGame;
using plavo::tools::TestMap;
using plavo::tools::TestMapEvent;
using plavo::tools::TestMoveCommand;
using plavo::tools::TestPage;

// Chip values of the test tileset (tile index = chip + 32) and their flags.
enum Chip : int32_t {
  kFloor = 0,       // passable
  kWall = 1,        // 0xF
  kQuarter = 2,     // quarter mode, upper-left quarter blocked
  kCounter = 3,     // 0xF | counter
  kSeeThrough = 4,  // 0x200
  kFallThrough = 5, // 0x10
  kNoEntryDown = 6, // 0x1: no step down out of or into it
  kTagged = 7,      // passable, terrain tag 7
  kHalfWallRight = 8, // 0x4 (direction bit right)
};
constexpr int32_t kEmpty = 100000;

inline std::vector<int32_t> TestTileFlags() {
  std::vector<int32_t> flags(64, 0);
  flags[32 + kWall] = 0xF;
  flags[32 + kQuarter] = 0x20 | 0x8;
  flags[32 + kCounter] = 0xF | 0x80;
  flags[32 + kSeeThrough] = 0x200;
  flags[32 + kFallThrough] = 0x10;
  flags[32 + kNoEntryDown] = 0x1;
  flags[32 + kHalfWallRight] = 0x4;
  return flags;
}

inline TestCommand Cmd(std::vector<int32_t> arguments) {
  TestCommand c;
  c.arguments = std::move(arguments);
  return c;
}

// A page with a graphic, a trigger and one command besides the closing one.
inline TestPage EventPageWith(int trigger, const std::string& graphic = "Characters/npc.png") {
  TestPage page;
  page.graphic = graphic;
  page.trigger = static_cast<uint8_t>(trigger);
  page.route.options = 0x03;
  page.commands = {Cmd({101}), TestCommand{}};
  return page;
}

inline TestMapEvent EventAt(int32_t id, int32_t x, int32_t y, std::vector<TestPage> pages) {
  TestMapEvent e;
  e.id = id;
  e.name = "ev" + std::to_string(id);
  e.x = x;
  e.y = y;
  e.pages = std::move(pages);
  return e;
}

inline TestDbType MapSettingsType(int loopMode) {
  TestDbType type{"map", "", -2, 0,
                  {{"file", 2000, 0}, {"bgm", 1000, 0}, {"bgs", 1001, 0}, {"loop", 1002, 0}, {"pano", 1003, 0}},
                  {"m0", "m1"}, {{0, 0, loopMode, -2}, {0, 0, 0, -2}}, {{"MapData/Map000.map"}, {"MapData/Empty.map"}}};
  return type;
}

inline TestGame MakeMapGame(int width = 20, int height = 15, int loopMode = 0) {
  TestGame game;
  game.system.types.push_back(MapSettingsType(loopMode));
  plavo::tools::TestTileset tiles;
  tiles.name = "t";
  tiles.flags = TestTileFlags();
  tiles.tags.assign(64, 0);
  tiles.tags[32 + kTagged] = 7;
  game.tilesets = {tiles};
  TestMap map;
  map.width = width;
  map.height = height;
  map.tiles.assign(static_cast<size_t>(3 * width * height), kEmpty);
  for (int i = 0; i < width * height; ++i) map.tiles[static_cast<size_t>(i)] = kFloor;
  game.maps = {map};
  return game;
}

inline void SetTile(TestGame& game, int layer, int x, int y, int32_t value) {
  TestMap& m = game.maps[0];
  m.tiles[static_cast<size_t>((layer * m.width + x) * m.height + y)] = value;
}

// Recorded input: (replay bits, frames) runs.
inline ReplayRecorder Script(const std::vector<std::pair<int, int>>& runs) {
  ReplayRecorder r;
  r.codes = {kReplaySeedRecord};
  r.values = {1};
  for (auto [bits, frames] : runs) {
    while (frames > 0) {
      const int n = std::min(frames, kReplayMaxRun);
      r.codes.push_back(static_cast<uint8_t>(n));
      r.values.push_back(bits);
      frames -= n;
    }
  }
  return r;
}

// Runs `body` on a thread and ends the program when it does not finish within `limit`: a far
// move or a far cell handled one cell or one lap at a time would hold the suite for minutes.
template <typename Body>
void WithinWatchdog(std::chrono::seconds limit, Body body) {
  std::packaged_task<void()> task(body);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "watchdog: the far moves and places did not finish within %lld s\n", static_cast<long long>(limit.count()));
    std::_Exit(1);
  }
  runner.join();
  done.get();
}

class MapGame : public ::testing::Test {
 protected:
  void SetUp() override {
    TileSize = 32;
    ScreenWidth = 640;
    ScreenHeight = 480;
    WindowScale = 1;
    FrameStep = 1;
    g_GameSettings = GameSettings();
    g_GameSettings.settingBytes[kSettingMoveDirections] = 8;
    g_StateLoadedFlag = 0;
    g_InputState = InputState();
  }

  void TearDown() override {
    // A string input box a test left open (the main runner's, a called or a parallel event's)
    // closes while the library still runs: left to its runner's end at the test program's exit,
    // it freed the box into the library's heap after that was gone.
    CloseEveryTextInput();
    if (previous_[0] != 0) {
      EXPECT_EQ(chdir(previous_), 0);
    }
    ReplayPlaying = 0;
    ReplayEnded = 0;
    g_ReplayRecorder = ReplayRecorder();
    g_GameRuntime.sceneNumber = 0;
    g_MainRunner.ClearCommandRunner();
  }

  // Writes the game, loads its databases and tilesets, sets map 0 up and places the player.
  void Start(const TestGame& game, int32_t playerX = 2, int32_t playerY = 2) {
    std::string error;
    ASSERT_TRUE(plavo::tools::WriteTestGame(game, folder_.path(), false, &error)) << error;
    ASSERT_EQ(getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    GameFolder = folder_.path() + "/";
    DataFolderPrefix = "Data/";
    DataFolderPath = GameFolder + DataFolderPrefix;
    LoadDatabases(false);
    ASSERT_TRUE(LoadTilesetFile(g_Tilesets));
    AssignGameRuntime(g_GameRuntime, Game_Runtime());
    g_GameRuntime.sceneNumber = 1;
    g_VariableStore = Game_VariableStore();
    g_ScreenState = Game_ScreenState();
    ResetMainRunner();
    g_ScreenState.zoomSetting129 = 100;
    g_ScreenState.zoomSetting130 = 100;
    g_Player = Game_Player();
    g_MapState = Game_MapState();
    ASSERT_TRUE(g_MapState.SetupMapEvents(0));
    g_Player.PlacePlayerAt(2 * playerX, 2 * playerY);
    g_Player.ResetFollowers();
  }

  void Play(const std::vector<std::pair<int, int>>& runs) {
    g_ReplayRecorder = Script(runs);
    ReplayPlaying = 1;
    ReplayEnded = 0;
  }

  // One frame in the map scene's order.
  void Frame() {
    UpdateInputStateFrom(g_InputState, history_, LiveInput{}, g_ScreenState);
    g_MapState.UpdateMapState();
    g_Player.UpdatePlayerInput(false, true);
    g_Player.UpdatePlayerInput(true, false);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }

  Game_Event& Event(int32_t id) {
    Game_Event* e = g_MapState.FindEvent(id);
    EXPECT_NE(e, nullptr) << id;
    return *e;
  }

  TempFolder folder_;
  char previous_[4096] = {};
  InputHistory history_;
};

}  // namespace map_test
