// The key input, key press and key enable commands on generated games: what each writes into
// the input state, and the key input's immediate and waiting forms.
#include <gtest/gtest.h>

#include "engine/core/player_input.h"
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

}  // namespace
