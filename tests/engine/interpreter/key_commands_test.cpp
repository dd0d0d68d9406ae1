// The key input, key press and key enable commands on generated games: what each writes into
// the input state, and the key input's immediate and waiting forms.
#include <gtest/gtest.h>

#include <climits>

#include "engine/core/player_input.h"
#include "engine/map/game_player.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/game_screen_state.h"
#include "runner_game.h"

using namespace interpreter_test;

namespace {

constexpr int32_t kKeyboard = 1 << 28, kMouse = 2 << 28;

class KeyCommands : public RunnerGame {
 protected:
  void SetUp() override { g_InputState.Reset(); }
  void TearDown() override {
    g_InputState.Reset();
    RunnerGame::TearDown();
  }
};

TEST_F(KeyCommands, PressAndEnableWriteTheInputState) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {
      Common("press", {
          Cmd({125, 0x11}),                   // decision and down
          Cmd({125, kKeyboard, 50}),           // below 100: key index 0
          Cmd({125, kKeyboard, 400}),          // past the end: index 255
          Cmd({125, kMouse | 0x19, 30, 40}),   // left button, position, wheel
      }),
      Common("enable", {
          Cmd({126, 0x100 | 0x01}),            // decision kept for input, taken from the player
          Cmd({126, 0x200 | 0x02}),            // cancel off entirely
          Cmd({126, kKeyboard | 0x100, V(1)}),  // a variable holding -1: key index 0 only
          Cmd({126, kKeyboard | 0x2 | 0x100}),  // the pad off
      }),
      Common("all keys", {Cmd({126, kKeyboard | 0x100, -1})}),
  };
  Boot(game);
  g_VariableStore.SetIntByCallId(V(1), -1);
  RunCommon(0);
  const InputState& in = g_InputState;
  EXPECT_EQ(in.simDecision, 1);
  EXPECT_EQ(in.simDown, 1);
  EXPECT_EQ(in.simCancel, 0);
  EXPECT_EQ(in.simKeys[0], 1);
  EXPECT_EQ(in.simKeys[255], 1);
  EXPECT_EQ(in.simMouseLeft, 1);
  EXPECT_EQ(in.simMouseX, 30);
  EXPECT_EQ(in.simMouseY, 40);
  EXPECT_EQ(in.simWheel, 30);
  EXPECT_EQ(in.simWheelSet, 1);
  RunCommon(1);
  EXPECT_EQ(in.enableDecision, 1);
  EXPECT_EQ(in.enableMove[0], 0);
  EXPECT_EQ(in.enableCancel, 0);
  EXPECT_EQ(in.enableMove[1], 0);
  EXPECT_EQ(in.keyEnable[0], 0);
  EXPECT_EQ(in.keyEnable[1], 1);
  EXPECT_EQ(in.enablePad, 0);
  RunCommon(2);
  EXPECT_EQ(in.keyEnable[1], 0);
  EXPECT_EQ(in.keyEnable[255], 0);
}

// A key code from a variable far below the keys is the first key: the code less 100 is held
// to 0..255 as a number, not wrapped around 32 bits.
TEST_F(KeyCommands, KeyCodesFarBelowTheKeysMeanTheFirstKey) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("press", {Cmd({125, kKeyboard, V(1)}), Cmd({126, kKeyboard | 0x100, V(1)})})};
  Boot(game);
  g_VariableStore.SetIntByCallId(V(1), INT_MIN);
  RunCommon(0);
  EXPECT_EQ(g_InputState.simKeys[0], 1);
  EXPECT_EQ(g_InputState.simKeys[255], 0);
  EXPECT_EQ(g_InputState.keyEnable[0], 0);
  EXPECT_EQ(g_InputState.keyEnable[255], 1);
}

TEST_F(KeyCommands, KeyInputAtOnceAndWaiting) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {
      Common("now", {Cmd({123, V(1), 0x100})}),  // keyboard, at once
      Common("wait", {Cmd({123, V(2), 0x180}), Add(V(3), 1)}),  // keyboard, wait for a key
  };
  Boot(game);
  g_VariableStore.SetIntByCallId(V(1), -5);
  g_VariableStore.SetIntByCallId(V(2), -5);
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 0);  // nothing pressed: 0 at once
  RunCommon(1);
  EXPECT_EQ(Main().keyWait, 1);
  EXPECT_EQ(Get(V(2)), -5);
  EXPECT_EQ(Get(V(3)), 0);  // the runner waits on the key input
}

TEST_F(KeyCommands, SetVariablePlus) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("plus", {
      Cmd({124, V(1), 0x1000, -2, 0}),            // the player's x in tiles
      Cmd({124, V(2), 0x1000, 999, 0}),           // no such character
      Cmd({124, V(3), 0x3000, 15}),               // map width
      Cmd({124, V(4), 0x3000 | 0x400, 999}),      // divide by an unknown item's 0: by 1
      Cmd({124, V(5), 0x3000 | 0x10, 15}),        // indirect: V(5) holds 6, so V(6)
  })};
  Boot(game);
  g_Player.cellX = 7;
  g_VariableStore.SetIntByCallId(V(4), 9);
  g_VariableStore.SetIntByCallId(V(5), 6);
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 3);
  EXPECT_EQ(Get(V(2)), -1);
  EXPECT_EQ(Get(V(3)), g_MapState.GetMapWidth());
  EXPECT_EQ(Get(V(4)), 9);
  EXPECT_EQ(Get(V(6)), g_MapState.GetMapWidth());
  EXPECT_EQ(Get(V(5)), 6);
}

// Only the sum, difference and product are held within plus or minus 2,000,000,000: a quotient and
// an absolute value beyond it are stored as they are.
TEST_F(KeyCommands, SetVariablePlusDividesAndTakesAbsoluteValuesBeyondTheWideBound) {
  std::vector<int32_t> show(14, 0);
  show[0] = 150;
  show[1] = 3 << 4;  // a shape, picture 1
  show[2] = 1;
  show[4] = show[5] = 8;
  show[7] = 255;
  show[8] = V(1);    // its x from a variable
  show[10] = 100;
  show[13] = 0x00646464;
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("plus", {
      Cmd(show, 0, {"<SQUARE>"}),
      Cmd({124, V(2), 0x3000 | 0x400, 999}),  // divided by an unknown item's 0: by 1
      Cmd({124, V(3), 0x3000 | 0x400, 999}),
      Cmd({124, V(4), 0x4000 | 0x800, 1, 0}),  // the absolute value of picture 1's x
  })};
  Boot(game);
  g_VariableStore.SetIntByCallId(V(1), -2100000000);
  g_VariableStore.SetIntByCallId(V(2), 2100000000);
  g_VariableStore.SetIntByCallId(V(3), -2100000000);
  RunCommon(0);
  EXPECT_EQ(Get(V(2)), 2100000000);
  EXPECT_EQ(Get(V(3)), -2100000000);
  EXPECT_EQ(Get(V(4)), 2100000000);
}

// Every kind of set variable+ through one table: each row a command's option, its arguments
// and the value stored, on map 0 with a few tiles, tags and settings placed by hand.
TEST_F(KeyCommands, SetVariablePlusItems) {
  constexpr int32_t kCharacter = 0x1000, kPosition = 0x2000, kGame = 0x3000, kPicture = 0x4000;
  auto position = [](int item) { return kPosition | (item << 16); };
  struct Row {
    const char* what;
    int32_t option, a3, a4, expected;
  };
  const int32_t t = TileSize;
  const std::vector<Row> rows = {
      {"shadow byte, unsigned", kCharacter, -2, 8, 200},
      {"player has no page", kCharacter, -2, 12, 0},
      {"event page number + 1", kCharacter, 2, 12, 1},
      {"event start trigger", kCharacter, 2, 13, 0},
      {"pattern shown", kCharacter, -2, 16, 1},
      {"sprite columns without a sprite", kCharacter, -2, 18, 0},
      {"unknown character item", kCharacter, -2, 40, 0},
      {"terrain tag", position(0), 2, 3, 3},
      {"event standing there", position(1), 1, 1, 2},
      {"no event there", position(1), 2, 3, -1},
      {"blocked", position(2), 2, 3, 1},
      {"highest tile", position(4), 2, 3, 3},
      {"layer 0 tile", position(5), 2, 3, 2},
      {"layer 2 tile", position(7), 2, 3, 0},
      {"layer 0 tag", position(8), 2, 3, 2},
      {"layer 0 tag in cells", position(8) | 0x20, 4, 6, 2},
      {"layer 0 setting bits", position(17), 2, 3, 5},
      {"autotile without a renderer", position(11), 2, 3, -1},
      {"unknown position item", position(99), 2, 3, 0},
      // Positions come from variables: doubling one into halves wraps as 32-bit arithmetic does,
      // and the map reads the wrapped position.
      {"layer 0 tag, doubled position wraps", position(8), INT32_MAX, INT32_MIN + 1, 33},
      {"terrain tag, doubled position wraps", position(0), 0x40000001, -0x40000001, 39},
      {"database BGM", kGame, 1, 0, 2},
      {"play position of no BGS", kGame, 4, 0, 0},
      {"event under the mouse", kGame, 13, 0, 2},
      {"event of the main runner", kGame, 18, 0, 500000},
      {"language of selector 102", kGame, 24, 0, 6},
      {"tileset number", kGame, 25, 0, 0},
      {"event count", kGame, 26, 0, 3},
      {"missing picture", kPicture, 7, 0, -1},
      {"missing picture's item 9", kPicture, 7, 9, 0},
  };
  TestGame game = MakeInterpreterGame();
  std::vector<TestCommand> commands;
  for (size_t i = 0; i < rows.size(); ++i) {
    commands.push_back(Cmd({124, V(static_cast<int>(10 + i)), rows[i].option, rows[i].a3, rows[i].a4}));
  }
  game.commonEvents = {Common("plus", commands)};
  Boot(game);
  MapData& map = g_MapState.map;
  map.layers[0][static_cast<size_t>(2 * map.height + 3)] = 300000;  // autotile 2 at (2, 3)
  map.layers[1][static_cast<size_t>(2 * map.height + 3)] = 400000;  // autotile 3 above it
  map.layers[2][static_cast<size_t>(2 * map.height + 3)] = 100000;  // nothing on top
  g_MapState.tileTags.assign(40, 0);
  g_MapState.tileFlags.assign(40, 0);
  for (int n = 0; n < 40; ++n) g_MapState.tileTags[static_cast<size_t>(n)] = static_cast<uint8_t>(n);
  g_MapState.tileFlags[2] = 0x10 | 0x200;
  g_MapState.tileFlags[3] = 0x0F;
  g_Player.optionBytes = {200};
  g_GameRuntime.spareSoundCounts = {5, 5, 5};
  g_ScreenState.currentBgm = 2;
  g_InputState.mouseX = t + 1;
  g_InputState.mouseY = t + t / 2 + 1;
  g_GameSettings.settingBytes[kSettingCodePage] = 102;
  RunCommon(0);
  g_GameSettings.settingBytes[kSettingCodePage] = 0;
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Get(V(static_cast<int>(10 + i))), rows[i].expected) << rows[i].what;
}

// A position outside the map in test play warns once per run; the value is stored anyway.
TEST_F(KeyCommands, SetVariablePlusWarnsOnceAboutAPositionOutsideTheMap) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("plus", {
      Cmd({124, V(1), 0x2000 | (5 << 16), -1, 0}),
      Cmd({124, V(2), 0x2000 | (5 << 16), 0, 99}),
  })};
  Boot(game);
  const int testPlay = TestPlayFlag, stopFlag = PosErrorStopFlag;
  TestPlayFlag = 1;
  PosErrorStopFlag = 0;
  g_VariableStore.SetIntByCallId(V(1), 7);
  g_VariableStore.SetIntByCallId(V(2), 7);
  RunCommon(0);
  TestPlayFlag = testPlay;
  PosErrorStopFlag = stopFlag;
  EXPECT_NE(Get(V(1)), 7);
  EXPECT_NE(Get(V(2)), 7);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("X -1 Y 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("X 0 Y 99"), std::string::npos) << log;
}

}  // namespace
