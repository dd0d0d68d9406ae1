// Common events compiled into fast opcodes: the shape the compiler gives each construct, the
// run on cells bound by index (tables replaced, types grown, lists copied), and above all the
// differential runs: the same common event run plain and compiled must leave every variable
// and database cell the same, for a table of hand-written lists and for seeded random
// programs. The documented departures of the compiled forms are tests of their own.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/core/random_source.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/fast_opcode.h"
#include "engine/interpreter/fast_opcode_cells.h"
#include "engine/core/error_box.h"
#include "runner_game.h"

using namespace interpreter_test;

namespace {

EventCommand Ev(std::vector<int32_t> arguments, int indent = 0, std::vector<std::string> strings = {}) {
  EventCommand c;
  c.arguments = std::move(arguments);
  c.indent = static_cast<int8_t>(indent);
  c.strings = std::move(strings);
  return c;
}
// The variable operation as the editor writes it: operands below 1,000,000 are numbers.
EventCommand Op(int32_t target, int32_t x, int32_t y, int assign, int calc, int indent = 0, int32_t flags = 0) {
  return Ev({121, target, x, y, (assign << 8) | (calc << 12) | flags}, indent);
}
// A number branch: conditions of (left ID, right number or ID, flags with the operator).
EventCommand Branch(std::vector<std::array<int32_t, 3>> conditions, int indent = 0) {
  std::vector<int32_t> a = {111, static_cast<int32_t>(conditions.size())};
  for (const auto& c : conditions) a.insert(a.end(), c.begin(), c.end());
  return Ev(a, indent);
}
constexpr int32_t kLit = 0x10;  // the right side of a condition is a number
// Database command 250: type, data, item, option, variable.
EventCommand Db(int32_t type, int32_t data, int32_t item, int op, int selector, int direction, int32_t variable,
                int indent = 0) {
  return Ev({250, type, data, item, (op << 4) | (selector << 8) | (direction << 12), variable}, indent);
}
EventCommand EndOfList() { return Ev({kEndCommandCode}); }

constexpr int32_t kSelf = 1600000;  // this common event's self numbers
constexpr int kGridType = 1;        // a changeable type of ten entries with two number items
constexpr int32_t GridCell(int entry, int item) { return 1100000000 + kGridType * 1000000 + entry * 100 + item; }
constexpr int32_t kHeroHp = 1000000001;  // user type 0, entry 0, item 1 (120)

const std::vector<EventCommand>& Compiled() { return g_CommonEvents[0].commands; }

class FastOpcodes : public RunnerGame {
 protected:
  void SetUp() override {
    TestGame game = MakeInterpreterGame();
    TestDbType grid{"Grid", "", -2, 0, {{"A", 1000, 7}, {"B", 1001, -3}}, {}, {}, {}};
    for (int e = 0; e < 10; ++e) {
      grid.entryNames.push_back("g" + std::to_string(e));
      grid.ints.push_back({e, 10 * e});
      grid.strings.push_back({});
    }
    game.changeable.types.push_back(grid);
    game.commonEvents = {Common("program", {}), Common("other", {})};
    Boot(game);
    BuildDatabaseNameIndexes();
    TestPlayFlag = 0;
    changeable_ = g_ChangeableDatabase;
    system_ = g_SystemDatabase;
  }
  void TearDown() override {
    TestPlayFlag = 0;
    RunnerGame::TearDown();
  }

  // Everything a program can change, in one comparable record.
  struct Outcome {
    std::vector<int32_t> variables, selfNumbers, grid;
    long errors = 0;
    bool operator==(const Outcome&) const = default;
  };

  // Runs the list as common event 0, in place, on fresh variables and databases, seeded.
  Outcome Run(const std::vector<EventCommand>& list, bool compile) {
    g_ChangeableDatabase = changeable_;
    g_SystemDatabase = system_;
    g_VariableStore = Game_VariableStore();
    g_CommonEvents[0].commands = list;
    if (compile) g_VariableStore.PrecompileCommonEvents();
    NextRandom(2, 4242);
    g_DatabaseErrorFlag = 0;
    const long errorsBefore = g_ErrorBoxCount;
    Game_CommandRunner runner;
    runner.SetupCommandRunner(false);
    runner.StartCommandRunner(CommandListSource::CommonEvent, -1, 0);
    for (int frame = 0; frame < 20 && runner.IsCommandRunnerActive(); ++frame) {
      g_GameRuntime.commandCounter = 0;
      runner.RunCommandRunner();
    }
    EXPECT_FALSE(runner.IsCommandRunnerActive());
    Outcome o;
    o.variables.assign(g_VariableStore.variableTables[0].begin(), g_VariableStore.variableTables[0].begin() + 100);
    o.selfNumbers = g_VariableStore.commonSelfNumbers[0];
    for (int e = 0; e < 13; ++e) {
      for (int slot = 0; slot < 2; ++slot) {
        const int32_t* cell = FindDatabaseIntSlot(g_ChangeableDatabase, kGridType, e, slot);
        o.grid.push_back(cell != nullptr ? *cell : (slot == 0 ? 7 : -3));
      }
    }
    o.errors = g_ErrorBoxCount - errorsBefore;
    return o;
  }

  void ExpectSameOutcome(const std::vector<EventCommand>& list, const std::string& what) {
    const Outcome plain = Run(list, false);
    const Outcome compiled = Run(list, true);
    ExpectSame(plain, compiled, what);
  }
  static void ExpectSame(const Outcome& plain, const Outcome& compiled, const std::string& what) {
    EXPECT_EQ(plain.variables, compiled.variables) << what;
    EXPECT_EQ(plain.selfNumbers, compiled.selfNumbers) << what;
    EXPECT_EQ(plain.grid, compiled.grid) << what;
    EXPECT_EQ(plain.errors, compiled.errors) << what;
  }

  void Compile(std::vector<EventCommand> list) {
    list.push_back(EndOfList());
    g_CommonEvents[0].commands = std::move(list);
    g_VariableStore.PrecompileCommonEvents();
  }
  int32_t Code(size_t i) const { return Compiled()[i].Code(); }
  std::vector<int32_t> P(size_t i) const { return Compiled()[i].precompiledInts; }

  Database changeable_, system_;
};

// ---- the shape of compiled lists ----

TEST_F(FastOpcodes, LoopsCommentsAndTheirTargets) {
  Compile({
      Ev({498}),                                       // 0 a loop end of no loop: the stacks keep their sentinel
      Ev({103}), Ev({103}), Ev({103}),                 // 1..3 a run of comments
      Ev({170}),                                       // 4
      Ev({103}, 1),                                    // 5 a single comment stays
      Ev({176}, 1),                                    // 6
      Ev({179, 0}, 1),                                 // 7 no passes
      Ev({171}, 2),                                    // 8
      Ev({498}, 1),                                    // 9
      Ev({171}, 1),                                    // 10
      Ev({498}),                                       // 11
      Ev({171}), Ev({176}),                            // 12, 13 outside any loop
      Ev({179, V(1)}), Ev({176}, 1), Ev({498}),        // 14..16
  });
  EXPECT_EQ(Code(0), 498);
  EXPECT_EQ(Code(1), 103000);
  EXPECT_EQ(P(1)[0], 3);
  EXPECT_EQ(Code(2), 103);
  EXPECT_EQ(Code(5), 103);
  EXPECT_EQ(Code(11), 498000);
  EXPECT_EQ(P(11), std::vector<int32_t>{4});
  EXPECT_EQ(Code(6), 176000);
  EXPECT_EQ(P(6), (std::vector<int32_t>{4, 11}));
  EXPECT_EQ(Code(7), 179000);
  EXPECT_EQ(P(7), std::vector<int32_t>{9});
  EXPECT_EQ(Code(9), 498001);
  EXPECT_EQ(Code(8), 171000);
  EXPECT_EQ(P(8), std::vector<int32_t>{9});
  EXPECT_EQ(Code(10), 171000);
  EXPECT_EQ(P(10), std::vector<int32_t>{11});
  EXPECT_EQ(Code(12), 171);
  EXPECT_EQ(Code(13), 176);
  EXPECT_EQ(Code(14), 179);
  EXPECT_EQ(Code(15), 176000);
  EXPECT_EQ(P(15), (std::vector<int32_t>{14, 16}));
  EXPECT_EQ(P(16), std::vector<int32_t>{14});
}

TEST_F(FastOpcodes, DebugTextsOutsideTestPlayAndMessageBoxesEndARun) {
  Compile({Ev({106}, 0, {"trace"}), Ev({107}), Ev({103}), Ev({106}, 0, {"MessageBox:hi"}), Ev({103}), Ev({106}, 0, {"x"})});
  EXPECT_EQ(Code(0), 103000);
  EXPECT_EQ(P(0)[0], 2);
  EXPECT_EQ(Code(3), 106);  // still shows its box
  EXPECT_EQ(Code(4), 103000);
  EXPECT_EQ(Code(5), 103);
  // In test play debug texts stay, and only comments make runs.
  TestPlayFlag = 1;
  g_VariableStore.PrecompileCommonEvents();
  EXPECT_EQ(Code(0), 106);
  EXPECT_EQ(Code(1), 107);
  EXPECT_EQ(Code(5), 106);
}

TEST_F(FastOpcodes, NumberBranchesOfTheUsualShape) {
  struct Case {
    const char* what;
    std::vector<EventCommand> list;
    int32_t code;  // of the branch; 111 with P or without
    bool compiled;
  };
  const auto four = [](int32_t elseCode) {
    std::vector<EventCommand> l = {Branch({{V(1), 1, kLit | 2}, {V(2), V(3), 4}, {kSelf + 1, 0, kLit | 0}, {V(1), 5, 1}})};
    for (int k = 1; k <= 4; ++k) l.insert(l.end(), {Ev({401, k}), Op(V(9), k, 0, 0, 0, 1)});
    l.insert(l.end(), {Ev({elseCode, 0}), Op(V(9), 9, 0, 0, 0, 1), Ev({499})});
    return l;
  };
  std::vector<EventCommand> five = {Branch({{V(1), 1, kLit}, {V(1), 2, kLit}, {V(1), 3, kLit}, {V(1), 4, kLit}, {V(1), 5, kLit}})};
  for (int k = 1; k <= 5; ++k) five.push_back(Ev({401, k}));
  five.push_back(Ev({499}));
  const Case cases[] = {
      {"four conditions and an else", four(420), 111, true},
      {"an else of code 402", four(402), 111, true},
      {"five conditions", five, 111, false},
      {"one condition", {Branch({{V(1), 3, kLit | 5}}), Ev({401, 1}), Ev({499})}, 111005, true},
      {"an operator that never holds", {Branch({{V(1), 3, kLit | 9}}), Ev({401, 1}), Ev({499})}, 111, true},
      {"cases out of order", {Branch({{V(1), 3, kLit}}), Ev({401, 2}), Ev({401, 1}), Ev({499})}, 111, false},
      {"no branch end", {Branch({{V(1), 3, kLit}}), Ev({401, 1})}, 111, false},
      {"a left side without a cell", {Branch({{1100005, 3, kLit}}), Ev({401, 1}), Ev({499})}, 111, false},
      {"a user database cell", {Branch({{kHeroHp, 100, kLit}}), Ev({401, 1}), Ev({499})}, 111000, true},
  };
  for (const Case& c : cases) {
    Compile(c.list);
    EXPECT_EQ(Code(0), c.code) << c.what;
    EXPECT_EQ(!P(0).empty(), c.compiled) << c.what;
  }
  Compile(four(420));
  EXPECT_EQ(P(0), (std::vector<int32_t>{1, 4, 2, 4, 0, 1, 1, 3, 5, 7, 9, 0}));
  EXPECT_EQ(Compiled()[0].precompiledCells[3], (BoundCell{BoundCellKind::Variable, 0, 3, 0, 0}));
  EXPECT_EQ(Compiled()[0].precompiledCells[4], (BoundCell{BoundCellKind::CommonSelf, 0, 1, 0, 0}));
  for (const size_t k : {1u, 3u, 5u, 7u, 9u}) EXPECT_EQ(P(k), (std::vector<int32_t>{2, 11})) << k;
}

TEST_F(FastOpcodes, VariableOperationsAndTheirCells) {
  Compile({
      Op(V(1), V(2), 3, 0, 0),               // x := y + 3
      Op(V(1), 0, 0, 4, 0),                  // x /= 0 + 0: no constant divisor
      Op(V(1), 6, 2, 4, 1),                  // x /= 6 - 2
      Op(V(1), V(2), 0, 5, 0),               // remainder: the variable operation's own fast form
      Op(V(1), 5, 0, 1, 0, 0, 0x4),          // a literal flag: not compiled
      Op(V(1), 5, 0, 1, 0, 0, 0x10000),      // a run of targets
      Op(3000001, 5, 0, 0, 0),               // a string target
      Op(GridCell(2, 1), V(2), 0, 0, 0),     // a database cell
      Op(V(1), kHeroHp, 0, 0, 0),            // database operands are read the plain way
  });
  EXPECT_EQ(Code(0), 210000);
  EXPECT_EQ(Compiled()[0].precompiledCells,
            (std::vector<BoundCell>{{BoundCellKind::Variable, 0, 1, 0, 0}, {BoundCellKind::Variable, 0, 2, 0, 0}, LiteralCell(3)}));
  EXPECT_EQ(Code(1), 121);
  EXPECT_EQ(P(1)[0], 2);
  EXPECT_EQ(Code(2), 210041);
  EXPECT_EQ(Code(3), 121);
  EXPECT_EQ(P(3), (std::vector<int32_t>{2, 5, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(P(4).empty());
  EXPECT_TRUE(P(5).empty());
  EXPECT_TRUE(P(6).empty());
  EXPECT_EQ(Code(7), 210000);
  EXPECT_EQ(Compiled()[7].precompiledCells[0], (BoundCell{BoundCellKind::DatabaseCell, 0, kGridType, 2, 1}));
  EXPECT_TRUE(P(8).empty());
}

TEST_F(FastOpcodes, DatabaseCommandsNamesAndFastForms) {
  const auto named = [](int32_t option, std::vector<std::string> names) {
    return Ev({250, 0, 0, 0, option, V(1)}, 0, std::move(names));
  };
  Compile({
      Db(kGridType, 12, 1, 1, 0, 1, V(1)),                      // 0 read, changeable
      Db(0, V(5), 1, 0, 2, 0, V(1)),                            // 1 write, user database
      named(0x1000 | 0x200 | 0x70000, {"", "Items", "Ether", "Price"}),  // 2 all three by name
      named(0x1000 | 0x200 | 0x10000, {"", "Nowhere", "", ""}),  // 3 an unknown type name
      named(0x1000 | 0x000 | 0x20000, {"", "", "g1", ""}),      // 4 changeable entry names move
      Db(kGridType, 0, 1, 0, 0, 1, 5),                          // 5 a read into a number
      Db(0, 0, 0, 0, 2, 1, V(1)),                               // 6 a text item
      Db(0, 0, 1, 0, 3, 1, V(1)),                               // 7 no such database
  });
  EXPECT_EQ(Code(0), 250101);
  EXPECT_EQ(P(0), (std::vector<int32_t>{1, 1, 1, 1, 0}));
  EXPECT_EQ(Compiled()[0].precompiledCells[3], LiteralCell(-3));  // the item's default
  EXPECT_EQ(Code(1), 250100);
  ASSERT_EQ(Compiled()[1].precompiledCells.size(), 4u);
  EXPECT_EQ(Compiled()[1].precompiledCells[0].a, 2);
  EXPECT_EQ(Code(2), 250101);
  EXPECT_EQ(Compiled()[2].arguments, (std::vector<int32_t>{250101, 1, 1, 0, 0x1200, V(1)}));
  EXPECT_EQ(P(2)[4], 1);  // the user database's entry is there
  for (const size_t k : {3u, 4u, 5u, 6u, 7u}) EXPECT_EQ(Code(k), 250) << k;
}

TEST_F(FastOpcodes, JumpsSettleTheirLabelAndLoops) {
  Compile({
      Ev({212}, 0, {"top"}),                          // 0
      Ev({170}),                                      // 1
      Ev({179, 3}, 1),                                // 2
      Ev({213}, 2, {"out"}),                          // 3 leaves both loops
      Ev({213}, 2, {"top"}),                          // 4 back before both loops
      Ev({213}, 2, {"\\v[1]"}),                       // 5 text codes: at run time
      Ev({498}, 1), Ev({498}),                        // 6, 7
      Ev({212}, 0, {"out"}),                          // 8
      Ev({213}, 0, {"inner"}),                        // 9 into a counted loop's body
      Ev({179, 2}), Ev({212}, 1, {"inner"}), Ev({498}),  // 10..12
      Ev({213}, 0, {"missing"}),                      // 13
  });
  EXPECT_EQ(P(3), (std::vector<int32_t>{1, 8, 2, -1, -1, -1, -1}));
  EXPECT_EQ(P(4), (std::vector<int32_t>{1, 0, 2, -1, -1, -1, -1}));
  EXPECT_TRUE(P(5).empty());
  EXPECT_EQ(P(9), (std::vector<int32_t>{1, 11, 1, 0, 0}));
  EXPECT_TRUE(P(13).empty());
  // A label made of text codes could expand to any name: no jump of that list is settled.
  Compile({Ev({212}, 0, {"\\s[1]"}), Ev({213}, 0, {"a"}), Ev({212}, 0, {"a"})});
  EXPECT_TRUE(P(1).empty());
}

TEST_F(FastOpcodes, CompilingAgainGivesTheSameLists) {
  Compile({Ev({103}), Ev({103}), Ev({170}), Ev({171}, 1), Ev({176}, 1), Ev({498}), Branch({{V(1), 2, kLit}}),
           Ev({401, 1}), Op(V(2), V(1), 1, 1, 0, 1), Ev({420, 0}), Ev({499}), Db(kGridType, 3, 0, 1, 0, 1, V(3)),
           Ev({213}, 0, {"l"}), Ev({212}, 0, {"l"}), Ev({179, 0}), Ev({498})});
  const std::vector<EventCommand> once = Compiled();
  g_VariableStore.PrecompileCommonEvents();
  g_VariableStore.PrecompileCommonEvents();
  ASSERT_EQ(Compiled().size(), once.size());
  for (size_t i = 0; i < once.size(); ++i) {
    EXPECT_EQ(Compiled()[i].arguments, once[i].arguments) << i;
    EXPECT_EQ(Compiled()[i].precompiledInts, once[i].precompiledInts) << i;
    EXPECT_EQ(Compiled()[i].precompiledCells, once[i].precompiledCells) << i;
  }
  // Stripped, a list is the plain list again.
  std::vector<EventCommand> stripped = once;
  StripCompiledCommands(stripped);
  EXPECT_EQ(stripped[0].Code(), 103);
  EXPECT_EQ(stripped[5].Code(), 498);
  EXPECT_EQ(stripped[9].Code(), 420);
  for (const EventCommand& c : stripped) EXPECT_TRUE(c.precompiledInts.empty() && c.precompiledCells.empty());
}

TEST_F(FastOpcodes, ValueWatchInTestPlayKeepsEveryCommonEventPlain) {
  g_CommonEvents[1].commands = {Op(V(1), 1, 0, 1, 0), Ev({106}, 0, {"ValWatch:ON=2000001"}), EndOfList()};
  Compile({Ev({170}), Ev({171}, 1), Ev({498})});
  ASSERT_EQ(Code(2), 498000);
  TestPlayFlag = 1;
  g_VariableStore.PrecompileCommonEvents();
  EXPECT_EQ(Code(1), 171);
  EXPECT_EQ(Code(2), 498);
  EXPECT_TRUE(P(2).empty());
  EXPECT_EQ(g_CommonEvents[1].commands[0].Code(), 121);
  EXPECT_TRUE(g_CommonEvents[1].commands[0].precompiledInts.empty());
}


// ---- differential runs: plain and compiled give the same state ----

TEST_F(FastOpcodes, HandWrittenListsRunTheSamePlainAndCompiled) {
  struct Program {
    const char* what;
    std::vector<EventCommand> list;
  };
  const std::vector<Program> programs = {
      {"arithmetic of every fast code",
       {Op(V(1), 17, 0, 0, 0), Op(V(2), V(1), 3, 0, 1), Op(V(3), V(1), V(2), 0, 2), Op(V(3), V(1), 2, 1, 0),
        Op(V(3), V(2), 1, 2, 1), Op(V(3), V(1), V(1), 3, 2), Op(V(3), 9, 2, 4, 0), Op(V(3), 9, 2, 4, 1),
        Op(V(4), V(3), V(1), 4, 2), Op(V(5), V(3), 0, 5, 0), Op(V(6), V(3), V(2), 6, 3), Op(V(7), V(1), 0, 7, 4),
        Op(V(8), V(1), V(2), 8, 5), Op(V(9), V(1), 0, 10, 0), Op(V(10), V(1), 0, 11, 0), Op(V(11), 0, 0, 4, 0),
        Op(V(12), V(1), 0, 0, 3), Op(V(13), V(1), 0, 0, 4), Op(kSelf + 2, V(1), 5, 0, 0), Op(V(14), kSelf + 2, 0, 0, 0),
        Op(V(15), 1, 100, 0, 6), Op(V(16), V(1), 0, 12, 0)}},
      {"nested loops with break and continue",
       {Ev({179, 3}), Op(V(1), V(1), 1, 0, 0, 1), Op(V(3), 0, 0, 0, 0, 1), Ev({170}, 1), Op(V(3), V(3), 1, 0, 0, 2),
        Branch({{V(3), 4, kLit | 1}, {V(3), 2, kLit | 2}}, 2), Ev({401, 1}, 2), Ev({171}, 3), Ev({401, 2}, 2),
        Ev({176}, 3), Ev({499}, 2), Op(V(2), V(2), 1, 0, 0, 2), Ev({498}, 1), Ev({498}), Ev({179, 0}),
        Op(V(4), 1, 0, 1, 0, 1), Ev({498}), Ev({179, V(9)}), Op(V(4), 1, 0, 1, 0, 1), Ev({498}), Ev({179, 4}),
        Op(V(7), 1, 0, 1, 0, 1), Ev({176}, 1), Op(V(8), 1, 0, 1, 0, 1), Ev({498})}},
      {"branches: cases, else forms, no case for a condition",
       {Op(V(1), 7, 0, 0, 0), Branch({{V(1), 9, kLit | 1}, {V(1), 7, kLit | 2}, {V(1), 0, kLit}}), Ev({401, 1}),
        Op(V(10), 1, 0, 1, 0, 1), Ev({401, 2}), Op(V(11), 1, 0, 1, 0, 1), Ev({401, 3}), Op(V(12), 1, 0, 1, 0, 1),
        Ev({499}), Branch({{V(1), 100, kLit}}), Ev({401, 1}), Op(V(13), 1, 0, 1, 0, 1), Ev({402, 0}),
        Op(V(14), 1, 0, 1, 0, 1), Ev({499}), Branch({{V(1), 100, kLit}}), Ev({401, 1}), Ev({420, 0}),
        Op(V(15), 1, 0, 1, 0, 1), Ev({499}), Branch({{V(1), 0, kLit}, {V(1), 7, kLit | 2}}), Ev({401, 1}),
        Op(V(16), 1, 0, 1, 0, 1), Ev({420, 0}), Op(V(17), 1, 0, 1, 0, 1), Ev({499}),
        Branch({{kHeroHp, 100, kLit}, {V(1), V(2), 6}}), Ev({401, 1}), Op(V(18), 1, 0, 1, 0, 1), Ev({499}),
        Branch({{V(1), 3, kLit | 9}}), Ev({401, 1}), Op(V(19), 1, 0, 1, 0, 1), Ev({402, 0}), Op(V(20), 1, 0, 1, 0, 1),
        Ev({499})}},
      {"choices-style cases of a plain branch state",
       {Op(V(1), 2, 0, 0, 0), Ev({112, 1, static_cast<int32_t>((1u << 28) | 3000001)}, 0, {"x"}), Ev({401, 1}),
        Op(V(2), 1, 0, 1, 0, 1), Ev({420, 0}), Op(V(3), 1, 0, 1, 0, 1), Ev({499})}},
      {"jumps out of loops, back to a label, into a counted loop",
       {Ev({212}, 0, {"top"}), Op(V(1), V(1), 1, 0, 0), Ev({170}), Ev({179, 3}, 1), Op(V(2), V(2), 1, 0, 0, 2),
        Branch({{V(1), 3, kLit | 4}}, 2), Ev({401, 1}, 2), Ev({213}, 3, {"top"}), Ev({499}, 2),
        Ev({213}, 2, {"out"}), Ev({498}, 1), Ev({498}), Ev({212}, 0, {"out"}), Ev({213}, 0, {"inner"}),
        Ev({179, 2}), Op(V(3), 5, 0, 0, 0, 1), Ev({212}, 1, {"inner"}), Op(V(4), V(4), 1, 0, 0, 1), Ev({498}),
        Ev({213}, 0, {"nowhere"}), Op(V(5), 1, 0, 0, 0)}},
      {"database reads and writes",
       {Db(kGridType, 3, 0, 0, 0, 1, V(1)), Db(kGridType, 12, 1, 1, 0, 1, V(2)), Op(V(3), 11, 0, 0, 0),
        Db(kGridType, V(3), 0, 1, 0, 0, V(1)), Db(kGridType, 4, 1, 3, 0, 0, V(2)), Db(kGridType, 4, 1, 4, 0, 0, 0),
        Db(kGridType, 5, 0, 6, 0, 0, 99), Db(kGridType, 5, 0, 7, 0, 0, 9), Db(kGridType, 11, 1, 1, 0, 1, V(4)),
        Db(0, 0, 1, 0, 2, 1, V(5)), Db(1, 1, 0, 0, 2, 1, V(6)), Db(0, 1, 1, 2, 2, 1, V(5)),
        Op(GridCell(2, 1), V(2), 1, 0, 0), Op(V(7), GridCell(2, 1), 0, 0, 0)}},
      {"comment runs and debug texts",
       {Ev({103}), Ev({106}, 0, {"a"}), Ev({107}), Op(V(1), 1, 0, 1, 0), Ev({103}), Ev({103}), Op(V(1), 1, 0, 1, 0)}},
  };
  for (const Program& program : programs) {
    std::vector<EventCommand> list = program.list;
    list.push_back(EndOfList());
    ExpectSameOutcome(list, program.what);
  }
}

// Random programs of variable operations, branches, loops, jumps, labels, comments and
// database commands. Values stay small (every operation is followed by a remainder), so the
// plain clamps never bite; loops are bounded by guard counters the body never changes, and
// jumps by a counter of their own.
class ProgramGenerator {
 public:
  explicit ProgramGenerator(uint32_t seed) : random_(seed) {}

  std::vector<EventCommand> Make() {
    list_.clear();
    labels_ = 0;
    // Start values, so that branches go either way.
    for (int i = 0; i < 16; ++i) Add(Op(V(i), Pick(-20, 20), 0, 0, 0));
    for (int i = 0; i < 5; ++i) Add(Op(kSelf + i, Pick(-20, 20), 0, 0, 0));
    Block(0, 0, false);
    // Every label exists: jumps name labels 0 .. labels_ - 1 (some named before they exist).
    for (EventCommand& c : list_) {
      if (c.Code() == 213 && labels_ > 0) c.strings = {"L" + std::to_string(Pick(0, labels_ - 1))};
    }
    list_.push_back(EndOfList());
    return list_;
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  int32_t Target() { return Pick(0, 5) == 0 ? kSelf + Pick(0, 4) : V(Pick(0, 15)); }
  int32_t Operand() {
    switch (Pick(0, 4)) {
      case 0: return Pick(-50, 50);
      case 1: return kSelf + Pick(0, 4);
      default: return V(Pick(0, 15));
    }
  }
  int32_t Literal() { return Pick(-9, 9); }
  void Add(EventCommand c) { list_.push_back(std::move(c)); }

  void Block(int indent, int depth, bool inBranch) {
    const int statements = Pick(1, depth == 0 ? 10 : 4);
    for (int s = 0; s < statements; ++s) Statement(indent, depth, inBranch);
  }

  void Statement(int indent, int depth, bool inBranch) {
    const int kind = depth >= 3 ? Pick(0, 3) : Pick(0, 9);
    switch (kind) {
      case 0: case 1: case 2: Arithmetic(indent); break;
      case 3: Comments(indent, inBranch); break;
      case 4: case 5: NumberBranch(indent, depth, inBranch); break;
      case 6: CountedLoop(indent, depth, inBranch); break;
      case 7: PlainLoop(indent, depth, inBranch); break;
      case 8: Database(indent); break;
      default: Jump(indent); break;
    }
  }

  // target %= 20011: keeps every value small enough that no product of two reaches a clamp.
  static EventCommand Bounded(int32_t target, int indent) { return Op(target, 20011, 0, 5, 0, indent); }

  void Arithmetic(int indent) {
    int32_t target = Target();
    const int assign = std::array{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11}[static_cast<size_t>(Pick(0, 10))];
    int calc = Pick(0, 6);
    if (assign == 3 && calc == 2) calc = 0;  // a product of products would reach the plain clamps
    int32_t flags = 0;
    const int form = Pick(0, 9);
    if (form == 0) flags = 0x4;          // a literal flag: stays plain in a compiled list
    if (form == 1) {
      flags = 0x10000;  // a run of three targets: stays plain
      target = V(Pick(0, 13));
    }
    if (form == 2) flags = 0x2;          // real numbers: stay plain
    EventCommand c = Op(target, Operand(), Pick(0, 2) == 0 ? 0 : Operand(), assign, calc, indent, flags);
    if (flags == 0x10000) c.arguments.push_back(Pick(0, 2));
    Add(c);
    Add(Bounded(target, indent));
    if (flags == 0x10000) {
      for (int k = 1; k <= 2; ++k) Add(Bounded(target + k, indent));
    }
  }

  void Comments(int indent, bool inBranch) {
    const int n = Pick(1, 3);
    for (int k = 0; k < n; ++k) Add(Pick(0, 2) == 0 ? Ev({106}, indent, {"note"}) : Ev({103}, indent));
    // Labels stand only where every block around them is a loop or the list: a jump into a
    // branch's case would meet a branch state that compiled and plain branches leave apart.
    if (!inBranch && Pick(0, 1) == 0) Add(Ev({212}, indent, {"L" + std::to_string(labels_++)}));
  }

  std::array<int32_t, 3> Condition() {
    const int op = Pick(0, 12) == 0 ? 9 : Pick(0, 6);
    const int32_t left = Pick(0, 6) == 0 ? kHeroHp : Target();
    return Pick(0, 1) == 0 ? std::array{left, Literal(), kLit | op} : std::array{left, Operand(), op};
  }

  void NumberBranch(int indent, int depth, bool) {
    const int conditions = Pick(1, 4);
    std::vector<std::array<int32_t, 3>> list;
    for (int k = 0; k < conditions; ++k) list.push_back(Condition());
    Add(Branch(list, indent));
    const int cases = Pick(1, conditions);
    for (int k = 1; k <= cases; ++k) {
      Add(Ev({401, k}, indent));
      Block(indent + 1, depth + 1, true);
    }
    if (Pick(0, 1) == 0) {
      Add(Ev({Pick(0, 1) == 0 ? 420 : 402, 0}, indent));
      Block(indent + 1, depth + 1, true);
    }
    Add(Ev({499}, indent));
  }

  // A counted loop: a literal count, or a variable set to a small count just before.
  void CountedLoop(int indent, int depth, bool inBranch) {
    if (Pick(0, 1) == 0) {
      Add(Ev({179, Pick(0, 3)}, indent));
    } else {
      Add(Op(V(40 + depth), Pick(-1, 3), 0, 0, 0, indent));
      Add(Ev({179, V(40 + depth)}, indent));
    }
    Body(indent, depth, inBranch);
  }

  // A plain loop ended by its guard: the guard counts the passes at the top of every pass.
  void PlainLoop(int indent, int depth, bool inBranch) {
    const int32_t guard = V(50 + depth);
    Add(Op(guard, 0, 0, 0, 0, indent));
    Add(Ev({170}, indent));
    Add(Op(guard, guard, 1, 0, 0, indent + 1));
    Add(Branch({{guard, Pick(1, 4), kLit | 1}}, indent + 1));
    Add(Ev({401, 1}, indent + 1));
    Add(Ev({171}, indent + 2));
    Add(Ev({499}, indent + 1));
    Body(indent, depth, inBranch);
  }

  void Body(int indent, int depth, bool inBranch) {
    Block(indent + 1, depth + 1, inBranch);
    if (Pick(0, 3) == 0) {
      Add(Branch({Condition()}, indent + 1));
      Add(Ev({401, 1}, indent + 1));
      Add(Ev({Pick(0, 1) == 0 ? 171 : 176}, indent + 2));
      Add(Ev({499}, indent + 1));
      Block(indent + 1, depth + 1, inBranch);
    }
    Add(Ev({498}, indent));
  }

  // Database commands on the changeable grid (entries past its ten included) and reads of
  // the user database. No remainder operator: by 0 it is one of the documented departures.
  void Database(int indent) {
    const int op = std::array{0, 1, 2, 3, 4, 6, 7}[static_cast<size_t>(Pick(0, 6))];
    int32_t data = Pick(0, 12);
    if (Pick(0, 3) == 0) {
      Add(Op(V(60), data, 0, 0, 0, indent));
      data = V(60);
    }
    const int32_t target = Target();
    switch (Pick(0, 3)) {
      case 0: Add(Db(kGridType, data, Pick(0, 1), op, 0, 0, Operand())); break;
      case 1: Add(Db(0, Pick(0, 2), 1, op, 2, 1, target)); break;
      default: Add(Db(kGridType, data, Pick(0, 1), op, 0, 1, target)); break;
    }
    list_.back().indent = static_cast<int8_t>(indent);
    Add(Bounded(target, indent));
  }

  // A jump, guarded by a counter of its own so that jumps back end.
  void Jump(int indent) {
    Add(Branch({{V(70), 3, kLit | 4}}, indent));
    Add(Ev({401, 1}, indent));
    Add(Op(V(70), V(70), 1, 0, 0, indent + 1));
    Add(Ev({213}, indent + 1, {"?"}));
    Add(Ev({499}, indent));
  }

  std::mt19937 random_;
  std::vector<EventCommand> list_;
  int labels_ = 0;
};

TEST_F(FastOpcodes, RandomProgramsRunTheSamePlainAndCompiled) {
  int fastCommands = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    const std::vector<EventCommand> program = ProgramGenerator(seed).Make();
    ExpectSameOutcome(program, "program " + std::to_string(seed));
    if (HasFailure()) break;
    for (const EventCommand& c : Compiled()) fastCommands += c.Code() >= kFirstFastOpcode || !c.precompiledInts.empty();
  }
  // The programs exercise the compiled forms, not only the plain ones.
  EXPECT_GT(fastCommands, 3000);
}

// ---- where the compiled forms depart from the plain commands, and where they must not ----

TEST_F(FastOpcodes, DocumentedDeparturesOfTheCompiledForms) {
  struct Departure {
    const char* what;
    std::vector<EventCommand> list;
    int32_t id;  // the value that differs
    int32_t plain, compiled;
  };
  const Departure departures[] = {
      {"add wraps instead of clamping", {Op(V(2), 50000, 30000, 0, 2), Op(V(1), V(2), V(2), 0, 0)}, V(1), 2000000000,
       -1294967296},
      {"the angle rounds negative angles down", {Op(V(2), -1, 0, 0, 0), Op(V(1), 0, V(2), 9, 0)}, V(1), 2700, 2699},
      {"a database remainder by 0 stores 1", {Op(V(1), 5, 0, 0, 0), Db(kGridType, 0, 0, 5, 0, 1, V(1))}, V(1), 0, 1},
  };
  for (const Departure& d : departures) {
    std::vector<EventCommand> list = d.list;
    list.push_back(EndOfList());
    Run(list, false);
    EXPECT_EQ(g_VariableStore.GetIntByCallId(d.id), d.plain) << d.what;
    Run(list, true);
    EXPECT_EQ(g_VariableStore.GetIntByCallId(d.id), d.compiled) << d.what;
  }

  // A read past the entry count gives the item's default; only the plain read grows the type.
  const std::vector<EventCommand> pastTheEnd = {Db(kGridType, 12, 1, 0, 0, 1, V(1)), EndOfList()};
  EXPECT_EQ(Run(pastTheEnd, true).variables[1], -3);
  EXPECT_EQ(GetDatabaseEntryCount(g_ChangeableDatabase, kGridType), 10);
  EXPECT_EQ(Run(pastTheEnd, false).variables[1], -3);
  EXPECT_EQ(GetDatabaseEntryCount(g_ChangeableDatabase, kGridType), 13);

  // A write whose selector names the system database writes there when compiled.
  const std::vector<EventCommand> systemWrite = {Db(14, 3, 0, 0, 1, 0, 77), EndOfList()};
  Run(systemWrite, true);
  EXPECT_EQ(*FindDatabaseIntSlot(g_SystemDatabase, 14, 3, 0), 77);
  EXPECT_EQ(FindDatabaseIntSlot(g_ChangeableDatabase, 14, 3, 0), nullptr);
}

TEST_F(FastOpcodes, TheMostNegativeNumberByMinusOneGivesThePlainResult) {
  // INT_MIN AND INT_MIN: the one way to hold the most negative number, for the plain command
  // clamps every sum and product.
  const auto setMin = [](int32_t target) { return Op(target, INT_MIN, INT_MIN, 0, 5); };
  const std::vector<EventCommand> list = {
      Op(V(6), -1, 0, 0, 0),
      setMin(V(1)), Op(V(1), -1, 0, 4, 0),  // 210040: divided by the constant -1
      setMin(V(4)), Op(V(4), 0, 1, 4, 1),   // 210041: by 0 - 1
      setMin(V(2)), Op(V(5), V(2), V(6), 0, 3),  // calculation divide by a cell of -1
      Op(V(7), V(2), V(6), 0, 4),                // calculation remainder
      setMin(V(8)), Op(V(8), V(6), 0, 5, 0),     // remainder assignment
      // The database commands' own rule: the quotient wraps, the remainder is 0.
      setMin(GridCell(0, 0)), Db(kGridType, 0, 0, 4, 0, 0, V(6)),
      setMin(GridCell(1, 0)), Db(kGridType, 1, 0, 5, 0, 0, V(6)),
      Db(kGridType, 2, 1, 0, 0, 0, V(6)), setMin(V(9)), Db(kGridType, 2, 1, 4, 0, 1, V(9)),
      EndOfList()};
  const Outcome plain = Run(list, false);
  EXPECT_EQ(plain.variables[1], 2000000000);
  EXPECT_EQ(plain.variables[4], 2000000000);
  EXPECT_EQ(plain.variables[5], 2000000000);
  EXPECT_EQ(plain.variables[7], 0);
  EXPECT_EQ(plain.variables[8], 0);
  EXPECT_EQ(plain.grid[0], INT_MIN);
  EXPECT_EQ(plain.grid[2], 0);
  EXPECT_EQ(plain.variables[9], INT_MIN);
  const Outcome compiled = Run(list, true);
  EXPECT_EQ(Compiled()[2].Code(), 210040);
  EXPECT_EQ(Compiled()[4].Code(), 210041);
  EXPECT_EQ(Compiled()[11].Code(), 250100);
  EXPECT_EQ(Compiled()[16].Code(), 250101);
  ExpectSame(plain, compiled, "INT_MIN / -1");
}

// ---- cells bound by index ----

TEST_F(FastOpcodes, CellsFollowTablesThatAreReplacedOrGrowAndListsThatAreCopied) {
  const std::vector<EventCommand> list = {
      Op(V(1), 5, 0, 1, 0),                   // 210010 on a variable
      Op(kSelf + 3, 2, 0, 1, 0),              // on this common event's self number
      Op(GridCell(4, 1), 1, 0, 1, 0),         // on a database cell
      Db(kGridType, 4, 0, 1, 0, 0, 3),        // a compiled database write
      EndOfList()};
  g_CommonEvents[0].commands = list;
  g_VariableStore.PrecompileCommonEvents();
  ASSERT_EQ(Compiled()[2].Code(), 210010);
  // A loaded game replaces the whole store, and a read past the end of a changeable type
  // grows it (moving its entries): the compiled commands find their cells again.
  g_VariableStore = Game_VariableStore();
  g_VariableStore.SetIntByCallId(V(1), 10);
  EXPECT_EQ(g_VariableStore.GetIntByCallId(GridCell(9, 0) + 3 * 100), 7);  // grows the type to 13
  // The main runner runs a copy of the list (a reserved common event); a second run, on the
  // common event's own list, is nested in a call.
  g_CommonEvents[1].commands = {Ev({210, 500000, 0}), EndOfList()};
  RunCommon(0);
  RunCommon(1);
  EXPECT_EQ(Get(V(1)), 20);
  EXPECT_EQ(g_VariableStore.commonSelfNumbers[0][3], 4);
  EXPECT_EQ(Get(GridCell(4, 1)), 42);
  EXPECT_EQ(Get(GridCell(4, 0)), 10);
  // The list the runner copied kept its compiled form and the original list was not touched.
  EXPECT_EQ(Compiled()[0].Code(), 210010);
}

TEST_F(FastOpcodes, ACellThatHasGoneTakesThePlainPath) {
  g_CommonEvents[0].commands = {Op(V(60), V(61), 1, 0, 0), Branch({{V(61), 0, kLit | 2}}), Ev({401, 1}),
                                Op(V(62), 1, 0, 0, 0, 1), Ev({499}), Db(kGridType, V(61), 1, 0, 0, 1, V(63)),
                                EndOfList()};
  g_VariableStore.PrecompileCommonEvents();
  ASSERT_EQ(Compiled()[0].Code(), 210000);
  ASSERT_EQ(Compiled()[1].Code(), 111002);
  // The normal variables shrink to 50 (as a game loaded with other sizes would have them).
  g_VariableStore.variableTables[0].resize(50);
  const long errorsBefore = g_ErrorBoxCount;
  RunCommon(0);
  // Each command went the plain way: reads past the table give 0, writes are refused and
  // reported, the branch still takes its case.
  EXPECT_GE(g_ErrorBoxCount - errorsBefore, 2);
  EXPECT_NE(ErrorLog().find("2000060"), std::string::npos);
  EXPECT_NE(ErrorLog().find("2000062"), std::string::npos);
  EXPECT_FALSE(Main().IsCommandRunnerActive());
}

// At the edge of a shrunk table: the last cell left is still written by the compiled form, the
// first one gone takes the plain path, which refuses and reports the write.
TEST_F(FastOpcodes, TheFirstCellPastAShrunkTableHasGone) {
  g_CommonEvents[0].commands = {Op(V(61), 5, 0, 0, 0), Op(V(62), 7, 0, 0, 0), EndOfList()};
  g_VariableStore.PrecompileCommonEvents();
  ASSERT_EQ(Compiled()[1].Code(), 210000);
  g_VariableStore.variableTables[0].resize(62);
  g_VariableStore.variableTables[0].reserve(100);
  RunCommon(0);
  EXPECT_EQ(g_VariableStore.variableTables[0][61], 5);
  EXPECT_EQ(g_VariableStore.variableTables[0].size(), 62u);
  EXPECT_NE(ErrorLog().find("2000062"), std::string::npos);
}

// Loop commands reached with empty loop stacks (a jump into a body, data written that way)
// change nothing and never pop below the bottom.
TEST_F(FastOpcodes, LoopOpcodesOnEmptyStacksDoNothing) {
  std::vector<EventCommand> list = {Ev({498001}), Ev({171000}), Ev({176000}), Ev({213}, 0, {"x"}), Ev({212}, 0, {"x"}),
                                    Op(V(1), 1, 0, 0, 0), Ev({111003}), Ev({250100}), Ev({210010}), EndOfList()};
  list[0].precompiledInts = {5};
  list[1].precompiledInts = {5};
  list[2].precompiledInts = {0, 5};
  list[3].precompiledInts = {1, 4, 2, -1, -1, -1, -1};  // leaves two loops that are not there
  // Fast codes without their compiled data, as data files could hold them, do nothing either.
  g_CommonEvents[0].commands = list;
  Game_CommandRunner runner;
  runner.SetupCommandRunner(false);
  runner.StartCommandRunner(CommandListSource::CommonEvent, -1, 0);
  g_GameRuntime.commandCounter = 0;
  runner.RunCommandRunner();
  EXPECT_FALSE(runner.IsCommandRunnerActive());
  EXPECT_EQ(Get(V(1)), 1);
  EXPECT_TRUE(runner.loopStack.empty());
  EXPECT_TRUE(runner.loopCountStack.empty());
}

}  // namespace
