// The string operation command on generated games: the text operators as a table (each case
// a source text, the target's text and the expected target and source afterwards), the
// sources, number targets, write-back of cuts and the keyboard input's set-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/game_runtime.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/text_codes.h"
#include "library/font/input_char.h"
#include "library/font/key_input.h"
#include "runner_game.h"

using namespace interpreter_test;

namespace {

constexpr int32_t kFromValue = 1;  // source kind 1: the string value of argument 3

struct Case {
  const char* what;
  int32_t op;
  std::string source, target, replacement;
  std::string expectedTarget, expectedSource;
};

const std::vector<Case> kCases = {
    {"set", 0x000, "abc", "old", "", "abc", "abc"},
    {"append", 0x100, "abc", "old", "", "oldabc", "abc"},
    {"first line", 0x200, "one\r\ntwo", "old", "", "one", "one\r\ntwo"},
    {"cut first line", 0x300, "one\r\ntwo\nthree", "", "", "one", "two\nthree"},
    {"cut the only line", 0x300, "single", "", "", "single", ""},
    {"cut first character", 0x400, "あいう", "", "", "あ", "いう"},
    {"cut first of empty", 0x400, "", "x", "", "", ""},
    {"cut first code block", 0x400, std::string("\x01\x02\x01z", 4), "", "", std::string("\x01\x02\x01", 3), "z"},
    {"cut last character", 0x40100, "abc", "", "", "c", "ab"},
    {"cut last multibyte", 0x40100, "aい", "", "", "い", "a"},
    {"strip codes", 0x40000, std::string("a\x01\x02\x01" "b", 5), "old", "", "a\\b", std::string("a\x01\x02\x01" "b", 5)},
    {"remove restarts", 0x800, "ab", "aabb", "", "", "ab"},
    {"replace", 0x900, "a", "banana", "oo", "boonoonoo", "a"},
    {"replace into itself", 0x900, "a", "aa", "aa", "aaaa", "a"},
    {"replace empty search", 0x900, "", "abc", "x", "abc", ""},
    {"before", 0xA00, ",", "x,y,z", "", "x", ","},
    {"after", 0xB00, ",", "x,y,z", "", "y,z", ","},
    {"not found", 0xA00, ";", "x,y,z", "", "<<NotFound>>", ";"},
    {"0xF00 appends", 0xF00, "b", "a", "", "ab", "b"},
};

class StringOperation : public RunnerGame {};

TEST_F(StringOperation, OperatorTable) {
  TestGame game = MakeInterpreterGame();
  std::vector<TestCommand> commands;
  for (size_t i = 0; i < kCases.size(); ++i) {
    const int base = static_cast<int>(2 * i);
    commands.push_back(Cmd({122, S(base), kFromValue | kCases[i].op, S(base + 1)}, 0, {"", kCases[i].replacement}));
  }
  game.commonEvents = {Common("strings", commands)};
  Boot(game);
  for (size_t i = 0; i < kCases.size(); ++i) {
    const int base = static_cast<int>(2 * i);
    g_VariableStore.SetStringByCallId(S(base), nullptr, kCases[i].target);
    g_VariableStore.SetStringByCallId(S(base + 1), nullptr, kCases[i].source);
  }
  RunCommon(0);
  for (size_t i = 0; i < kCases.size(); ++i) {
    const int base = static_cast<int>(2 * i);
    EXPECT_EQ(g_VariableStore.GetStringByCallId(S(base)), kCases[i].expectedTarget) << kCases[i].what;
    EXPECT_EQ(g_VariableStore.GetStringByCallId(S(base + 1)), kCases[i].expectedSource) << kCases[i].what;
  }
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(StringOperation, SourcesAndNumberTargets) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("strings", {
      Cmd({122, S(0), 0, 0}, 0, {"v=\\v[3]"}),          // the command's own text, expanded
      Cmd({122, V(1), 0, 0}, 0, {"12abc"}),             // a number target takes the leading number
      Cmd({122, V(2), 0, 0}, 0, {"abc"}),
      Cmd({122, S(1), 2, V(4)}),                        // kind 2: the ID that V(4) holds
      Cmd({122, V(5), 0x10 | 0x300 | 2, V(4)}),         // indirect target, write-back through V(4)
  })};
  Boot(game);
  g_VariableStore.SetIntByCallId(V(3), 77);
  g_VariableStore.SetIntByCallId(V(4), S(9));
  g_VariableStore.SetIntByCallId(V(5), S(8));
  g_VariableStore.SetStringByCallId(S(9), nullptr, "first\nsecond");
  RunCommon(0);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(0)), "v=77");
  EXPECT_EQ(Get(V(1)), 12);
  EXPECT_EQ(Get(V(2)), 0);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(1)), "first\nsecond");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(8)), "first");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(9)), "second");
}

TEST_F(StringOperation, KeyboardInputWaitsForAnOpenFieldThenOpensOne) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("input", {Cmd({122, S(0), 3 | 0x100, V(1)}), Add(V(2), 1)})};
  Boot(game);
  g_VariableStore.SetStringByCallId(S(0), nullptr, "name:");
  g_VariableStore.SetIntByCallId(V(1), 1000000000);
  g_GameRuntime.textInputOpen = 1;  // another field is open
  RunCommon(0);
  EXPECT_EQ(Main().textInputHandle, 0);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(0)), "name:");
  g_GameRuntime.textInputOpen = 0;
  ZeRad::SetIMEEnable(0);
  ASSERT_EQ(ZeRad::IME_IsInUse(), 0);
  RunFrames(1);
  EXPECT_NE(Main().textInputHandle, 0);
  EXPECT_EQ(ZeRad::IME_IsInUse(), 1);  // the field may use the input method
  EXPECT_EQ(g_GameRuntime.textInputOpen, 1);
  EXPECT_EQ(g_ScreenState.runnerSetting39, 1);
  EXPECT_EQ(Main().textInputPreviousText, "name:");  // the prefix the typed text goes after
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(0)), "");
  // Confirming appends the typed text to the prefix; the earlier text is not lost.
  ZeRad::SetKeyInputText("Ann", Main().textInputHandle);
  ZeRad::KeyInput_GetRecord(Main().textInputHandle)->ended = 1;
  RunFrames(1);
  EXPECT_EQ(Main().textInputHandle, 0);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(0)), "name:Ann");
}

// A text a game stores through the string operation keeps a font slot outside 0..3 as written,
// after the range box.
TEST_F(StringOperation, FontSlotOutsideItsRangeIsReportedAndKept) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("font", {Cmd({122, S(0), 0, 0}, 0, {"a\\font[7]b"})})};
  Boot(game);
  RunCommon(0);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(0)), "a" + MakeByteBlock(kCodeFontSlot, 7 + kDigitBias, true) + "b");
  EXPECT_NE(ErrorLog().find("エラー：\\fontの[ ]内の値が0～3の範囲を超えています"), std::string::npos) << ErrorLog();
}

// The codes after a block whose length byte is 0 or 1 are still found: the scan goes on right
// after what the length byte counts.
TEST_F(StringOperation, CodesAfterAShortBlockStillExpand) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("short", {Cmd({122, S(0), kFromValue, S(1)}), Cmd({122, S(2), kFromValue, S(3)})})};
  Boot(game);
  g_VariableStore.SetIntByCallId(V(5), 42);
  g_VariableStore.SetStringByCallId(S(1), nullptr, std::string("a\x01\x01\\v[5]", 8));
  g_VariableStore.SetStringByCallId(S(3), nullptr, std::string("a\x01\x00\\v[5]", 8));
  RunCommon(0);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(0)), std::string("a\x01\x01" "42", 5));
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(2)), std::string("a\x01\x00" "42", 5));
}

// The keyboard input empties the target through the command's own operator: "after the first
// occurrence" of an empty source in an empty text finds nothing. The typed text still goes
// after the target's earlier text.
TEST_F(StringOperation, KeyboardInputKeepsTheCommandsOperator) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("input", {Cmd({122, S(0), 3 | 0xB00, 20})})};
  Boot(game);
  g_VariableStore.SetStringByCallId(S(0), nullptr, "name:");
  RunCommon(0);
  ASSERT_NE(Main().textInputHandle, 0);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(0)), "<<NotFound>>");
  EXPECT_EQ(Main().textInputPreviousText, "name:");
  ZeRad::SetKeyInputText("Ann", Main().textInputHandle);
  ZeRad::KeyInput_GetRecord(Main().textInputHandle)->ended = 1;
  RunFrames(1);
  EXPECT_EQ(Main().textInputHandle, 0);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(0)), "name:Ann");
}

}  // namespace
