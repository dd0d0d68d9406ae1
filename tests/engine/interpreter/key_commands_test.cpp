// The key input, key press and key enable commands on generated games: what each writes into
// the input state, and the key input's immediate and waiting forms.
#include <gtest/gtest.h>

#include "engine/core/player_input.h"
#include "engine/map/game_player.h"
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

}  // namespace
