// The variable operation command on generated games: the calculation and assignment operator
// tables in integer and real mode, clamps, random spans, angles, runs of targets, indirect
// operands and targets with their errors, text targets, and the pre-compiled fast form.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/common_event.h"
#include "engine/core/random_source.h"
#include "engine/interpreter/interpreter_state.h"
#include "runner_game.h"

using namespace interpreter_test;

namespace {

constexpr int32_t kClamp = 0x1, kReal = 0x2, kLit1 = 0x4, kLit2 = 0x8, kIndTarget = 0x10, kInd1 = 0x20,
                  kRun = 0x10000;
constexpr int32_t Op(int assign, int calc) { return (assign << 8) | (calc << 12); }

struct OperationCase {
  const char* what;
  int32_t left, a, b, option, expected;
};

// Each case uses three variables: the target (holding `left`), operand 1 and operand 2.
const std::vector<OperationCase> kOperationCases = {
    // calculation operators, assigned by set
    {"add clamps", 0, 1500000000, 1500000000, Op(0, 0), 2000000000},
    {"add then small clamp", 0, 1500000000, 1500000000, Op(0, 0) | kClamp, 999999},
    {"subtract clamps", 0, -1500000000, 1500000000, Op(0, 1), -2000000000},
    {"multiply clamps", 0, 100000, -100000, Op(0, 2), -2000000000},
    {"divide truncates", 0, -7, 2, Op(0, 3), -3},
    {"divide by 0 uses 1", 0, 7, 0, Op(0, 3), 7},
    {"remainder has a's sign", 0, -7, 3, Op(0, 4), -1},
    {"remainder by 0 uses 1", 0, 7, 0, Op(0, 4), 0},
    {"most negative / -1", 0, INT_MIN, -1, Op(0, 3), 2000000000},
    {"a quotient beyond the wide bound", 0, 2100000000, 1, Op(0, 3), 2100000000},
    {"most negative % -1", 0, INT_MIN, -1, Op(0, 4), 0},
    {"and", 0, 12, 10, Op(0, 5), 8},
    {"random of equal ends", 0, 5, 5, Op(0, 6), 5},
    {"undefined calculation", 9, 5, 5, Op(0, 9), 0},
    // assignment operators, with R = a + b
    {"+=", 10, 7, 0, Op(1, 0), 17},
    {"+= clamps", 2000000000, 2000000000, 0, Op(1, 0), 2000000000},
    {"-=", 10, 7, 0, Op(2, 0), 3},
    {"*= clamps", -3, 1000000000, 0, Op(3, 0), -2000000000},
    {"/=", 10, 3, 0, Op(4, 0), 3},
    {"/= 0 keeps the target", 10, 0, 0, Op(4, 0), 10},
    {"%=", 10, 3, 0, Op(5, 0), 1},
    {"%= 0 gives 0", 10, 0, 0, Op(5, 0), 0},
    {"most negative /= -1", INT_MIN, -1, 0, Op(4, 0), 2000000000},
    {"/= beyond the wide bound", -2100000000, 1, 0, Op(4, 0), -2100000000},
    {"larger", 10, 7, 0, Op(6, 0), 10},
    {"smaller", 10, 7, 0, Op(7, 0), 7},
    {"abs of R", 10, -7, 0, Op(8, 0), 7},
    {"abs of most negative", 10, INT_MIN, -1, Op(8, 5), 2000000000},
    {"abs beyond the wide bound", 10, -2100000000, -1, Op(8, 5), 2100000000},
    {"sin 300", 0, 300, 0, Op(10, 0), 499},
    {"cos 300", 0, 300, 0, Op(11, 0), 866},
    {"sin 900", 0, 900, 0, Op(10, 0), 1000},
    {"cos 1800", 0, 1800, 0, Op(11, 0), -1000},
    {"codes 12..15 store nothing", 10, 7, 0, Op(12, 0), 10},
    // angles of (a, b), never clamped
    {"angle (1, 0)", 5, 1, 0, Op(9, 0), 0},
    {"angle (0, 1)", 5, 0, 1, Op(9, 0) | kClamp, 900},
    {"angle (-1, 0)", 5, -1, 0, Op(9, 0), 1800},
    {"angle (0, -1)", 5, 0, -1, Op(9, 0), 2700},
    {"angle (1, -1)", 5, 1, -1, Op(9, 0), 3150},
    {"angle (0, 0)", 5, 0, 0, Op(9, 3), 0},
    // real-number mode
    {"real 7 / 2", 0, 7, 2, Op(0, 3) | kReal, 3},
    {"real *= 7 / 2", 10, 7, 2, Op(3, 3) | kReal, 35},
    {"real product at the bound", 0, 100000, 100000, Op(0, 2) | kReal, 2000000000},
    {"real *= at the bound", 3, 1000000000, 1, Op(3, 2) | kReal, 2000000000},
    {"real /= 0.0 uses 1", 9, 0, 1, Op(4, 2) | kReal, 9},
    {"real %= by 0 uses 1", 9, 1, 2, Op(5, 3) | kReal, 0},
    {"real larger keeps L", 9, 1, 2, Op(6, 0) | kReal, 9},
    {"real random gives 0", 9, 1, 2, Op(0, 6) | kReal, 0},
    {"real cos 1800", 9, 1800, 0, Op(11, 0) | kReal, -1000},
    {"real angle", 9, 0, -1, Op(9, 0) | kReal, 2700},
};

class VariableOperation : public RunnerGame {
 protected:
  void BootWith(std::vector<TestCommand> commands) {
    TestGame game = MakeInterpreterGame();
    game.commonEvents = {Common("values", std::move(commands))};
    Boot(game);
  }
};

TEST_F(VariableOperation, OperatorTables) {
  std::vector<TestCommand> commands;
  for (size_t i = 0; i < kOperationCases.size(); ++i) {
    const int base = static_cast<int>(10 * i);
    commands.push_back(Cmd({121, V(base), V(base + 1), V(base + 2), kOperationCases[i].option}));
  }
  BootWith(commands);
  for (size_t i = 0; i < kOperationCases.size(); ++i) {
    const int base = static_cast<int>(10 * i);
    g_VariableStore.SetIntByCallId(V(base), kOperationCases[i].left);
    g_VariableStore.SetIntByCallId(V(base + 1), kOperationCases[i].a);
    g_VariableStore.SetIntByCallId(V(base + 2), kOperationCases[i].b);
  }
  RunCommon(0);
  for (size_t i = 0; i < kOperationCases.size(); ++i) {
    EXPECT_EQ(Get(V(static_cast<int>(10 * i))), kOperationCases[i].expected) << kOperationCases[i].what;
  }
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(VariableOperation, LiteralsTextOperandsAndRandomSpans) {
  BootWith({
      Cmd({121, V(1), 500, 20, Op(0, 1) | kLit1 | kLit2}),                 // 500 - 20
      Cmd({121, V(2), 2000000, 0, Op(0, 0) | kLit1}),                      // literal above the ID range
      Cmd({121, V(3), S(1), S(2), Op(0, 0)}),                              // leading numbers of texts
      Cmd({121, V(4), V(90), V(91), Op(0, 6)}),                            // widest random span
      Cmd({121, V(5), 1, 1000000, Op(0, 6) | kRun | kLit1 | kLit2, 2}),    // three separate draws
  });
  g_VariableStore.SetStringByCallId(S(1), nullptr, "  -42 apples");
  g_VariableStore.SetStringByCallId(S(2), nullptr, "none");
  g_VariableStore.SetIntByCallId(V(90), INT_MIN);
  g_VariableStore.SetIntByCallId(V(91), INT_MAX);
  NextRandom(2, 12345);
  const uint32_t widest = NextRandom(0, 0);
  std::vector<uint32_t> draws;
  for (int i = 0; i < 3; ++i) draws.push_back(NextRandom(0, 0));
  NextRandom(2, 12345);
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 480);
  EXPECT_EQ(Get(V(2)), 2000000);
  EXPECT_EQ(Get(V(3)), -42);
  EXPECT_EQ(Get(V(4)), static_cast<int32_t>(INT64_C(-2147483648) + widest));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get(V(5 + i)), static_cast<int32_t>(1 + draws[i] % 1000000)) << i;
}

TEST_F(VariableOperation, IndirectTargetsAndOperands) {
  BootWith({
      Cmd({121, V(1), 77, 0, Op(0, 0) | kIndTarget}),  // V(1) holds the target's ID
      Cmd({121, V(2), V(3), 0, Op(0, 0) | kInd1}),     // V(3) holds the operand's ID
  });
  g_VariableStore.SetIntByCallId(V(1), V(50));
  g_VariableStore.SetIntByCallId(V(3), V(51));
  g_VariableStore.SetIntByCallId(V(51), 314);
  RunCommon(0);
  EXPECT_EQ(Get(V(50)), 77);
  EXPECT_EQ(Get(V(1)), V(50));
  EXPECT_EQ(Get(V(2)), 314);
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(VariableOperation, IndirectTargetBelowTheIdRangeIsRefused) {
  BootWith({Cmd({121, V(1), 77, 0, Op(0, 0) | kIndTarget | kRun, 2})});
  g_VariableStore.SetIntByCallId(V(1), 5);
  g_VariableStore.SetIntByCallId(V(2), V(60));
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 5);
  EXPECT_EQ(Get(V(60)), 0);  // the run ends at the failing target
  EXPECT_NE(ErrorLog().find("999999以下の場所に格納しようとしました > 5"), std::string::npos) << ErrorLog();
}

TEST_F(VariableOperation, IndirectOperandBelowTheIdRangeIsRefused) {
  BootWith({Cmd({121, V(1), V(2), V(3), Op(0, 0) | 0x40})});
  g_VariableStore.SetIntByCallId(V(1), 9);
  g_VariableStore.SetIntByCallId(V(3), 12);
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 9);
  EXPECT_NE(ErrorLog().find("右辺２に999999以下の場所を読み込もうとしました > 12"), std::string::npos) << ErrorLog();
}

TEST_F(VariableOperation, TextTargets) {
  BootWith({
      Cmd({121, S(0), S(1), S(2), Op(0, 0)}),         // set to S1 followed by S2
      Cmd({121, S(3), S(1), S(4), Op(1, 0)}),         // append S1; "<<ERROR>>" adds nothing
      Cmd({121, S(5), S(6), S(2), Op(0, 1)}),         // other calculations ignore operand 2; codes expand
      Cmd({121, S(7), S(1), 0, Op(0, 0) | kRun, 1}),  // a run skips text targets silently
      Cmd({121, S(9), S(1), 0, Op(0, 0) | kRun, 0}),  // a run of one is a text store
  });
  g_VariableStore.SetStringByCallId(S(1), nullptr, "ab");
  g_VariableStore.SetStringByCallId(S(2), nullptr, "cd");
  g_VariableStore.SetStringByCallId(S(3), nullptr, "x");
  g_VariableStore.SetStringByCallId(S(4), nullptr, "<<ERROR>>");
  g_VariableStore.SetStringByCallId(S(6), nullptr, "v=\\v[7]");
  g_VariableStore.SetStringByCallId(S(7), nullptr, "kept");
  g_VariableStore.SetIntByCallId(V(7), 42);
  RunCommon(0);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(0)), "abcd");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(3)), "xab");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(5)), "v=42");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(7)), "kept");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(9)), "ab");
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(VariableOperation, TextTargetRefusesANumber) {
  BootWith({Cmd({121, S(0), 5, 0, Op(0, 0) | kLit1})});
  g_VariableStore.SetStringByCallId(S(0), nullptr, "kept");
  RunCommon(0);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(0)), "kept");
  EXPECT_NE(ErrorLog().find("格納先の内容が文字列なのに数値を格納しようとしました"), std::string::npos);
}

TEST_F(VariableOperation, RunsGoOnPastTheStoresErrorsAndChangeableDatabaseTargets) {
  BootWith({
      Cmd({121, 1100000000, 9, 0, Op(0, 0), V(1), 0, 1}),  // Party 0, item Level
      Cmd({121, 1100000000, 9, 0, Op(0, 0), 5000, 0, 0}),  // a type past every call ID
      Cmd({121, V(4998), 3, 0, Op(0, 0) | kRun, 3}),       // runs off the end of the table
      Cmd({121, V(20), 4, 0, Op(0, 0) | kRun, 1}),         // and the next command still runs
  });
  g_VariableStore.SetIntByCallId(V(1), 0);
  RunCommon(0);
  EXPECT_EQ(Get(1100000001), 9);
  EXPECT_EQ(Get(V(4998)), 3);
  EXPECT_EQ(Get(V(4999)), 3);
  // A write past the table is the variable store's error: it is reported for each target and
  // the run goes on; only the command's own errors end it.
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("2005000"), std::string::npos) << log;
  EXPECT_NE(log.find("2005001"), std::string::npos) << log;
  EXPECT_EQ(Get(V(20)), 4);
  EXPECT_EQ(Get(V(21)), 4);
}

TEST_F(VariableOperation, FastForm) {
  BootWith({Cmd({121}), Cmd({121}), Cmd({121}), Cmd({121}), Cmd({121})});
  // Command i works on variables 100 + 3i (target), 101 + 3i and 102 + 3i (operands).
  const int32_t cells[5][3] = {{0, 0, -1}, {5, 9, 0}, {5, 9, 0}, {0, INT_MAX, 1}, {7, -4, 0}};
  // {form, assignment, calculation}: angle, divide by 0, remainder by 0, wrapping add, form 2 angle
  const int32_t forms[5][3] = {{1, 9, 0}, {1, 0, 3}, {1, 0, 4}, {1, 0, 0}, {2, 9, 0}};
  for (int i = 0; i < 5; ++i) {
    EventCommand& c = g_CommonEvents[0].commands[static_cast<size_t>(i)];
    c.precompiledInts.assign(forms[i], forms[i] + 3);
    for (int k = 0; k < 3; ++k) {
      c.precompiledCells.push_back(BoundCell{BoundCellKind::Variable, 0, 100 + 3 * i + k, 0, 0});
      g_VariableStore.SetIntByCallId(V(100 + 3 * i + k), cells[i][k]);
    }
  }
  RunCommon(0);
  EXPECT_EQ(Get(V(100)), 2699);  // the fast angle rounds negative angles down
  EXPECT_EQ(Get(V(103)), 9);
  EXPECT_EQ(Get(V(106)), 0);
  EXPECT_EQ(Get(V(109)), INT_MIN);
  EXPECT_EQ(Get(V(112)), 1800);
}

}  // namespace
