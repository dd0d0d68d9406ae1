// A test game for the interpreter suites: written by the test-game writer into a fresh folder,
// loaded the way the title start loads it (databases, common events, a fresh variable store),
// with map 0 set up and the scene running so that error boxes report. The system database has the 24 types
// that size the variable tables: 5000 normal variables and 100 variables in spare set 1.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/common_event.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "tools/test_game_writer.h"

namespace interpreter_test {

using plavo::tools::TestCommand;
using plavo::tools::TestCommonEvent;
using plavo::tools::TestDbType;
using plavo::tools::TestGame;

inline TestCommand Cmd(std::vector<int32_t> arguments, int indent = 0,
                       std::vector<std::string> strings = {}) {
  TestCommand c;
  c.arguments = std::move(arguments);
  c.indent = static_cast<uint8_t>(indent);
  c.strings = std::move(strings);
  return c;
}

// A type of `entries` entries with one number item.
inline TestDbType SizedType(int entries) {
  TestDbType type{"t", "", -2, 0, {{"v", 1000, 0}}, {}, {}, {}};
  type.entryNames.assign(static_cast<size_t>(entries), "");
  type.ints.assign(static_cast<size_t>(entries), {0});
  type.strings.assign(static_cast<size_t>(entries), {});
  return type;
}

inline TestGame MakeInterpreterGame() {
  TestGame game = plavo::tools::MakeSmallTestGame();
  while (game.system.types.size() < 24) game.system.types.push_back(SizedType(0));
  game.system.types[14] = SizedType(5000);
  game.system.types[15] = SizedType(100);
  game.commonEvents.clear();
  return game;
}

class InterpreterGame : public ::testing::Test {
 protected:
  void TearDown() override {
    if (previous_[0] != 0) {
      EXPECT_EQ(chdir(previous_), 0);
    }
    g_GameRuntime.sceneNumber = 0;
  }

  // Writes and loads the game; the error log starts empty.
  void Start(const TestGame& game) {
    std::string error;
    ASSERT_TRUE(plavo::tools::WriteTestGame(game, folder_.path(), false, &error)) << error;
    ASSERT_EQ(getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    GameFolder = folder_.path() + "/";
    DataFolderPrefix = "Data/";
    DataFolderPath = GameFolder + DataFolderPrefix;
    ASSERT_TRUE(LoadGameSettings(g_GameSettings, DataFolderPath + "BasicData/Game.dat", false));
    LoadDatabases(false);
    g_CommonEvents.clear();
    CommonEventNameIndex.clear();
    ASSERT_TRUE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
    for (size_t i = 0; i < g_CommonEvents.size(); ++i) {
      if (!g_CommonEvents[i].name.empty()) CommonEventNameIndex[g_CommonEvents[i].name] = static_cast<int>(i);
    }
    AssignGameRuntime(g_GameRuntime, Game_Runtime());
    g_GameRuntime.sceneNumber = 1;
    g_VariableStore = Game_VariableStore();
    g_RunningEventId = g_RunningCommonEventId = g_RunningLine = -1;
    // Map 0 is loaded with its events, pages chosen.
    g_Player = Game_Player();
    g_MapState = Game_MapState();
    ASSERT_TRUE(g_MapState.SetupMapEvents(0));
    g_MapState.RefreshAllEventPages();
    ClearErrorLogFile();
  }

  void ClearErrorLogFile() { std::remove((folder_.path() + "/Game_ErrorLog.txt").c_str()); }
  std::string ErrorLog() const { return ReadWholeFile(folder_.path() + "/Game_ErrorLog.txt"); }

  TempFolder folder_;
  char previous_[4096] = {};
};

}  // namespace interpreter_test
