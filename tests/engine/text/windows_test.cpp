// The message and choice windows driven frame by frame with scripted input, against the real
// interpreter: page waits, the pause code, the release of the waiting runner, choices with
// cancel, disabled rows and extra keys, and a message shown with a choice.
#include <gtest/gtest.h>

#include <utility>

#include "engine/core/game_runtime.h"
#include "engine/core/player_input.h"
#include "engine/text/choice_window.h"
#include "engine/text/message_window.h"
#include "text_game.h"

namespace {

using interpreter_test::Common;
using interpreter_test::Set;
using interpreter_test::V;
using text_test::Cmd;
using text_test::TextGame;

int32_t ChoiceWord(int count, int cancel, int flags) { return count | ((cancel + 2) << 4) | (flags << 8); }

class WindowsTest : public TextGame {
 protected:
  MessageWindow& Message() { return *GetMessageWindow(); }
  ChoiceWindow& Choice() { return *GetChoiceWindow(); }
  void Start(int commonEvent) { g_GameRuntime.reservedCommonEvent = commonEvent; }
};

TEST_F(WindowsTest, MessageWaitsForItsPageKeyAndReleasesTheRunner) {
  plavo::tools::TestGame game = text_test::MakeTextGame();
  game.commonEvents = {Common("talk", {Cmd({101}, 0, {"Hello\\!World"}), Set(V(1), 7)})};
  BootText(game);
  Start(0);
  Frame();
  ASSERT_TRUE(Message().open);
  EXPECT_EQ(g_GameRuntime.windowInputState, 1);
  Frames(4);
  // The pause code holds the text and shows the key-wait cursor; nothing behind it is drawn.
  EXPECT_TRUE(Message().textRenderer.paused);
  EXPECT_TRUE(Message().waitingForKey);
  EXPECT_GT(Lit(16, 300, 200, 340), 0);
  const int litBefore = Lit(16, 300, 400, 340);
  Frames(10);
  EXPECT_EQ(Get(V(1)), 0);
  Press(0);
  Frames(4);
  EXPECT_FALSE(Message().textRenderer.paused);
  EXPECT_TRUE(Message().textRenderer.IsTextFinished());
  EXPECT_GT(Lit(16, 300, 400, 340), litBefore);
  EXPECT_EQ(g_GameRuntime.messageFinished, 1);
  Frames(5);
  EXPECT_TRUE(Message().open);
  EXPECT_EQ(Get(V(1)), 0);
  Press(1);  // cancel closes a finished message too
  Frame();
  EXPECT_FALSE(Message().open);
  EXPECT_TRUE(g_GameRuntime.messageText.empty());
  Frame();
  EXPECT_EQ(Get(V(1)), 7);
  EXPECT_EQ(g_GameRuntime.windowInputState, 0);
}

TEST_F(WindowsTest, AutoCloseAndMouseNeedsItsSwitch) {
  plavo::tools::TestGame game = text_test::MakeTextGame();
  game.commonEvents = {Common("a", {Cmd({101}, 0, {"Bye\\^"}), Set(V(1), 1), Cmd({101}, 0, {"Click"}), Set(V(1), 2)})};
  BootText(game);
  Start(0);
  Frames(5);
  // "\^" closes in the frame its text is revealed, without a key.
  EXPECT_EQ(Get(V(1)), 1);
  Frames(6);
  ASSERT_TRUE(Message().open);
  g_InputState.mouseLeftNew = 1;
  Frame();
  EXPECT_TRUE(Message().open);  // system value 73 is not 1
  g_VariableStore.SetSystemValue(73, 1);
  g_InputState.mouseLeftNew = 1;
  Frames(2);
  EXPECT_EQ(Get(V(1)), 2);
}

TEST_F(WindowsTest, ChoiceWithDisabledRowsCancelAndExtraKeys) {
  plavo::tools::TestGame game = text_test::MakeTextGame();
  game.commonEvents = {
      Common("pick", {Cmd({102, ChoiceWord(3, 3, 0)}, 0, {"Yes", "", "No"})}),
      Common("left", {Cmd({102, ChoiceWord(2, -1, 1)}, 0, {"One", "Two"})}),
  };
  BootText(game);
  Start(0);
  Frames(8);
  ASSERT_TRUE(Choice().open);
  EXPECT_EQ(g_VariableStore.GetSystemValue(20), 0);
  g_InputState.code4Repeat = 2;
  Frame();
  EXPECT_EQ(Choice().cursor, 2);  // the empty choice is skipped
  g_InputState.code4Repeat = 2;
  Frame();
  EXPECT_EQ(Choice().cursor, 0);  // and wraps
  g_InputState.code4Repeat = 8;
  Frame();
  EXPECT_EQ(Choice().cursor, 2);
  EXPECT_EQ(g_VariableStore.GetSystemValue(20), 2);
  // The box and the cursor are drawn around the texts.
  EXPECT_GT(Lit(0, 0, 640, 480), 500);
  Press(1);
  Frame();
  EXPECT_FALSE(Choice().open);
  EXPECT_EQ(Main().branchStates[0], 3 + 2);  // the cancel choice 3
  Frames(2);
  // Confirm and cancel in one frame: the confirmed choice is returned.
  Start(0);
  Frames(8);
  Press(0);
  Press(1);
  Frame();
  EXPECT_EQ(Main().branchStates[0], 0 + 2);
  Frames(2);
  // Cancel is refused without a cancel choice; the left key gives the extra result 98.
  Start(1);
  Frames(8);
  Press(1);
  Frame();
  EXPECT_TRUE(Choice().open);
  g_InputState.leftNew = 1;
  Frame();
  EXPECT_FALSE(Choice().open);
  EXPECT_EQ(Main().branchStates[0], 100);
}

TEST_F(WindowsTest, ChoiceOfEmptyTextsAndTheInitialChoice) {
  plavo::tools::TestGame game = text_test::MakeTextGame();
  game.commonEvents = {Common("pick", {Cmd({102, ChoiceWord(3, 1, 0)}, 0, {"A", "B", "C"})})};
  BootText(game);
  g_VariableStore.SetSystemValue(7, 5);
  Start(0);
  Frames(8);
  ASSERT_TRUE(Choice().open);
  EXPECT_EQ(Choice().cursor, 2);  // clamped to the last choice
  EXPECT_EQ(g_VariableStore.GetSystemValue(7), 0);
  // A choice text that lays out no line closes at once with the cancel choice.
  Press(0);
  Frames(2);
  g_GameRuntime.choiceText = "\n";
  g_GameRuntime.choiceCount = 1;
  g_GameRuntime.cancelChoice = 1;
  LinkChoiceWindowRunner(g_GameRuntime, 0, Main().serial);
  Frame();
  EXPECT_FALSE(Choice().open);
  EXPECT_EQ(Main().branchStates[0], 3);
}

TEST_F(WindowsTest, MessageWithChoiceWaitsForTheTextAndClosesWithIt) {
  plavo::tools::TestGame game = text_test::MakeTextGame();
  game.commonEvents = {Common("ask", {Cmd({101}, 0, {"Which one?"}), Cmd({102, ChoiceWord(2, -1, 0)}, 0, {"Red", "Blue"}),
                                      Set(V(2), 9)})};
  BootText(game);
  Start(0);
  Frame();
  EXPECT_TRUE(Message().open);
  EXPECT_EQ(g_GameRuntime.messageWithChoices, 1);
  EXPECT_FALSE(Choice().open);
  Frames(12);
  ASSERT_TRUE(Choice().open);
  EXPECT_FALSE(Message().waitingForKey);  // no key-wait cursor with a choice
  Press(0);  // keys go to the choice, not the message
  g_InputState.code4Repeat = 2;
  Frame();
  EXPECT_FALSE(Choice().open);
  EXPECT_EQ(Main().branchStates[0], 1 + 2);
  // The scene updates the choice first: the message closes in its update right after.
  EXPECT_FALSE(Message().open);
  Frame();
  EXPECT_EQ(Get(V(2)), 9);
}

TEST_F(WindowsTest, ChoiceCursorBlendsBySystemValue22) {
  plavo::tools::TestGame game = text_test::MakeTextGame();
  game.commonEvents = {Common("pick", {Cmd({102, ChoiceWord(2, -1, 0)}, 0, {"One", "Two"})})};
  BootText(game);
  // Without the box the cursor shows at once. Its white top edge lies above the text: alpha
  // and additive blending light it on the black screen, subtractive (22 = 2) leaves it black.
  g_VariableStore.SetSystemValue(14, 0);
  for (const auto& [value, lit] : {std::pair{0, true}, {1, true}, {2, false}}) {
    SCOPED_TRACE(value);
    g_VariableStore.SetSystemValue(22, value);
    Start(0);
    Frames(8);
    ASSERT_TRUE(Choice().open);
    const ChoiceWindow::Rect r = Choice().CursorRect(Choice().cursor);
    EXPECT_EQ(Lit(r.left, r.top, r.right, r.top + 2) > 0, lit);
    Press(0);
    Frames(2);
    ASSERT_FALSE(Choice().open);
  }
}


TEST_F(WindowsTest, MessageOpeningDelayAndCursorAnimation) {
  plavo::tools::TestGame game = text_test::MakeTextGame();
  game.commonEvents = {Common("talk", {Cmd({101}, 0, {"Hello"})})};
  BootText(game);
  // The key-wait cursor has two frames: its tick wraps after 2 x 5 updates, also while closed.
  ASSERT_EQ(Message().cursorFrames, 2);
  const int tick = Message().cursorTick;
  Frames(9);
  EXPECT_EQ(Message().cursorTick, (tick + 9) % 10);
  Frame();
  EXPECT_EQ(Message().cursorTick, tick);
  g_VariableStore.SetSystemValue(10, 3);
  g_GameRuntime.messageOpeningDelay = 3;
  Start(0);
  Frame();
  ASSERT_TRUE(Message().open);
  ASSERT_EQ(Message().openDelay, 3);
  // For the delay's updates the text is neither advanced nor drawn.
  for (int i = 0; i < 3; ++i) {
    Frame();
    EXPECT_EQ(Message().textRenderer.progress, 0.0);
    EXPECT_EQ(Lit(0, 280, 640, 360), 0);
  }
  Frame();
  EXPECT_GT(Message().textRenderer.progress, 0.0);
  EXPECT_GT(Lit(0, 280, 640, 360), 0);
}

}  // namespace
