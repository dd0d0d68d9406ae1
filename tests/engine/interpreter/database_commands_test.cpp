// The database commands on generated games: writes into the changeable database with the
// operator table, reads by number and by name from all three databases, names and counts,
// resets, CSV export and import, insert and remove, and the refusals with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "runner_game.h"

using namespace interpreter_test;

namespace {

constexpr int32_t kRead = 0x1000;
constexpr int32_t kSystem = 0x100, kUser = 0x200;
constexpr int32_t kPartyLevel0 = 1100000001;  // changeable type 0 (Party), entry 0, item Level

// Write and read the Level of Party entry 1.
TestCommand WriteLevel(int op, int32_t value) { return Cmd({250, 0, 1, 1, op << 4, value}); }
TestCommand ReadLevel(int32_t target) { return Cmd({250, 0, 1, 1, kRead, target}); }

class DatabaseCommands : public RunnerGame {
 protected:
  void BootWith(std::vector<TestCommand> commands) {
    TestGame game = MakeInterpreterGame();
    game.commonEvents = {Common("db", std::move(commands))};
    Boot(game);
    BuildDatabaseNameIndexes();
  }
};

TEST_F(DatabaseCommands, WriteOperatorsOnAChangeableCell) {
  struct Step {
    int op;
    int32_t value, expected;
  };
  const std::vector<Step> steps = {{0, 2, 2}, {1, 5, 7}, {2, 1, 6}, {3, 3, 18}, {4, 0, 18},
                                   {5, 4, 2}, {6, 10, 10}, {7, 4, 4}, {5, 0, 0}, {9, 7, 0}};
  std::vector<TestCommand> commands;
  for (size_t k = 0; k < steps.size(); ++k) {
    commands.push_back(WriteLevel(steps[k].op, steps[k].value));
    commands.push_back(ReadLevel(V(static_cast<int>(k))));
  }
  BootWith(commands);
  RunCommon(0);
  for (size_t k = 0; k < steps.size(); ++k) EXPECT_EQ(Get(V(static_cast<int>(k))), steps[k].expected) << k;
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(DatabaseCommands, ReadsByNumberAndNameNamesAndCounts) {
  BootWith({
      Cmd({250, 0, 0, 0, kRead | kUser | 0x70000, V(1)}, 0, {"", "主人公", "Bob", "HP"}),  // by name: 90
      Cmd({250, 1, 1, 1, kRead | kSystem, V(2)}),                                          // BGM b volume: 80
      Cmd({250, 0, 2, 3, kRead | kUser | (1 << 4), V(3)}),                                 // += Carol's MP (60)
      Cmd({250, 0, -1, 0, kRead | kUser, V(4)}),                                           // entry count 3
      Cmd({250, 0, 0, -1, kRead | kUser, V(5)}),                                           // item count 4
      Cmd({250, 1, -1, 0, kRead | kSystem, V(6)}),                                         // without the spare entries
      Cmd({250, 0, -3, -3, kRead | kUser, S(1)}),                                          // type name
      Cmd({250, 0, 1, -3, kRead | kUser, S(2)}),                                           // entry name
      Cmd({250, 0, 0, 0, kRead | kUser, S(3)}),                                            // text cell
      Cmd({250, 0, 0, -3, kRead | kUser | 0x20000, V(7)}, 0, {"", "", "Carol", ""}),       // data number by name
  });
  g_VariableStore.SetIntByCallId(V(3), 1);
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 90);
  EXPECT_EQ(Get(V(2)), 80);
  EXPECT_EQ(Get(V(3)), 61);
  EXPECT_EQ(Get(V(4)), 3);
  EXPECT_EQ(Get(V(5)), 4);
  EXPECT_EQ(Get(V(6)), 2);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(1)), "主人公");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(2)), "Bob");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(3)), "Alex");
  EXPECT_EQ(Get(V(7)), 2);
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(DatabaseCommands, RefusalsChangeNothing) {
  const std::vector<std::pair<TestCommand, std::string>> cases = {
      {Cmd({250, 0, 0, 0, kRead | kUser, V(1)}), "(1000000000を2000001に)"},          // text cell into a number
      {Cmd({250, 0, 0, 0, kRead | kUser | 0x10000, V(1)}, 0, {"", "Nobody", "", ""}), "Nobody"},
      {Cmd({250, 0, 10000, 1, 0, 5}), "データ番号 10000"},                             // past the packing
      {Cmd({250, 0, 0, 100, 0, 5}), "項目100"},
      {Cmd({250, 0, 0, 1, 0, S(1)}), "ERROR1"},                                         // text into a number cell
      {Cmd({251, 0, 0, 0, 0x1000, 3}, 0, {"../out.csv"}), "../out.csv"},              // outside the game folder
      {Cmd({252, 0, 0, 0, 0x100, 1}), "CDB以外"},
  };
  TestGame game = MakeInterpreterGame();
  for (const auto& c : cases) game.commonEvents.push_back(Common("refused", {c.first}));
  Boot(game);
  BuildDatabaseNameIndexes();
  g_VariableStore.SetIntByCallId(V(1), 7);
  for (size_t k = 0; k < cases.size(); ++k) {
    const std::string& expected = cases[k].second;
    ClearErrorLogFile();
    RunCommon(static_cast<int>(k));
    EXPECT_EQ(Get(V(1)), 7) << expected;
    EXPECT_EQ(g_VariableStore.GetIntByCallId(1100000001), 1) << expected;
    EXPECT_EQ(GetDatabaseEntryCount(g_ChangeableDatabase, 0), 2) << expected;
    EXPECT_NE(ErrorLog().find(expected), std::string::npos) << ErrorLog();
  }
}

// A selector past the three databases: a write still goes to the changeable database, as every
// write does; a read, and a write that gives its type by name, have no database to read or to
// look the name up in and do nothing. Before, the write did nothing either.
TEST_F(DatabaseCommands, ASelectorPastTheThreeDatabases) {
  const struct {
    TestCommand command;
    int32_t level, target;
  } cases[] = {
      {Cmd({250, 0, 1, 1, 0x300, 5}), 5, 7},
      {Cmd({250, 0, 1, 1, 0xF00 | (1 << 4), 5}), 6, 7},
      {Cmd({250, 0, 1, 1, 0x300 | kRead, V(1)}), 1, 7},
      {Cmd({250, 0, 1, 1, 0x300 | 0x10000, 5}, 0, {"", "Party", "", ""}), 1, 7},
  };
  TestGame game = MakeInterpreterGame();
  for (const auto& c : cases) game.commonEvents.push_back(Common("selector", {WriteLevel(0, 1), c.command}));
  Boot(game);
  BuildDatabaseNameIndexes();
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    g_VariableStore.SetIntByCallId(V(1), 7);
    RunCommon(static_cast<int>(k));
    EXPECT_EQ(g_VariableStore.GetIntByCallId(kPartyLevel0 + 100), cases[k].level);
    EXPECT_EQ(Get(V(1)), cases[k].target);
  }
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(DatabaseCommands, ResetsInsertRemoveAndCopy) {
  BootWith({
      WriteLevel(0, 50), Cmd({250, 0, 1, -2, 0, 0}), ReadLevel(V(1)),     // reset one entry
      Cmd({252, 0, 0, 0, 0x0000, 20000}), Cmd({250, 0, -1, 0, kRead, V(2)}),  // insert, capped at 10,000
      Cmd({252, 0, 1, 0, 0x1000, 20000}), Cmd({250, 0, -1, 0, kRead, V(3)}),  // remove past the end
      Cmd({250, 0, -2, 0, 0, 0}), Cmd({250, 0, -1, 0, kRead, V(4)}),          // reset the type
      WriteLevel(0, 9), Cmd({252, 0, 0, 0, 0x2000, 1}),                       // copy entry 1 onto 0
      Cmd({250, 0, 1, 1, kRead, V(5)}, 0),
  });
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 1);
  EXPECT_EQ(Get(V(2)), 10000);
  EXPECT_EQ(Get(V(3)), 1);
  EXPECT_EQ(Get(V(4)), 2);
  EXPECT_EQ(g_VariableStore.GetIntByCallId(kPartyLevel0), 9);
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(DatabaseCommands, CsvRoundTripAndGrowth) {
  BootWith({
      Cmd({251, 0, 0, 0, 0x1000, 10}, 0, {"csv/party.csv"}),  // export, count cut to the 2 entries
      WriteLevel(0, 99),
      Cmd({251, 0, 0, 0, 0x0000, 2}, 0, {"csv/party.csv"}),   // import restores the level
      ReadLevel(V(1)),
      Cmd({251, 0, 1, 0, 0x0000, 5}, 0, {"csv/party.csv"}),   // import at 1 grows the type to 3
  });
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 3);
  EXPECT_EQ(GetDatabaseEntryCount(g_ChangeableDatabase, 0), 3);
  EXPECT_EQ(g_VariableStore.GetIntByCallId(kPartyLevel0 + 200), 3);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(1100000200), "Bob");
  EXPECT_EQ(ErrorLog(), "");
}

// A read grows its type by the rows the file holds, wherever it starts: two rows read at
// entry 9,999 make 10,001 entries.
TEST_F(DatabaseCommands, CsvReadGrowsTheTypeByItsRows) {
  BootWith({
      Cmd({251, 0, 0, 0, 0x1000, 10}, 0, {"csv/party.csv"}),    // the 2 entries
      Cmd({251, 0, 9999, 0, 0x0000, 5}, 0, {"csv/party.csv"}),  // read back at 9,999
  });
  RunCommon(0);
  ASSERT_EQ(GetDatabaseEntryCount(g_ChangeableDatabase, 0), 10001);
  EXPECT_EQ(GetDatabaseInt(g_ChangeableDatabase, 0, 10000, 1), GetDatabaseInt(g_ChangeableDatabase, 0, 1, 1));
  EXPECT_EQ(ErrorLog(), "");
}

// CSV paths are written as the editor writes them: "\\" and any letter case name one file in the
// folder that is there, for the write and the read alike.
TEST_F(DatabaseCommands, CsvPathsWithBackslashesAndAnotherCase) {
  BootWith({
      Cmd({251, 0, 0, 0, 0x1000, 10}, 0, {"CSV\\party.csv"}),
      Cmd({251, 0, 0, 0, 0x1000, 10}, 0, {"csv\\Party.CSV"}),  // the same file again
      WriteLevel(0, 99),
      Cmd({251, 0, 0, 0, 0x0000, 2}, 0, {"Csv/PARTY.csv"}),
      ReadLevel(V(1)),
  });
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 3);
  EXPECT_EQ(ErrorLog(), "");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(GameFolder)) {
    if (entry.path().string().find("BasicData") == std::string::npos) names.push_back(entry.path().lexically_relative(GameFolder).string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "CSV/party.csv"), names.end());
  for (const std::string& name : names) {
    EXPECT_EQ(name.find('\\'), std::string::npos) << name;
    EXPECT_TRUE(name.find("sv") == std::string::npos || name.starts_with("CSV")) << name;
  }
}

// A type that does not exist still gets its CSV file, the header row alone; reading it back
// reports the missing type instead of passing over it in silence.
TEST_F(DatabaseCommands, CsvOfATypeThatDoesNotExist) {
  BootWith({
      Cmd({251, 50, 0, 0, 0x1000, 3}, 0, {"csv/ghost.csv"}),
      Cmd({251, 50, 0, 0, 0x0000, 3}, 0, {"csv/ghost.csv"}),
  });
  RunCommon(0);
  EXPECT_EQ(ReadWholeFile(GameFolder + "csv/ghost.csv"), "\xEF\xBB\xBF\r\n");
  EXPECT_NE(ErrorLog().find("タイプ50"), std::string::npos) << ErrorLog();
}

// An item name's number marker counts from the item read, which may come from a variable.
TEST_F(DatabaseCommands, ItemNameMarkersCountFromTheItemsValue) {
  TestGame game = MakeInterpreterGame();
  game.user.types[0].items[1].name = "Lv\\d[1]";
  game.user.types[0].items[3].name = "Lv\\d[1]";
  game.commonEvents = {Common("names", {Cmd({250, 0, -3, 1, kRead | kUser, S(1)}),
                                        Cmd({250, 0, -3, V(1), kRead | kUser, S(2)})})};
  Boot(game);
  BuildDatabaseNameIndexes();
  g_VariableStore.SetIntByCallId(V(1), 3);
  RunCommon(0);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(1)), "Lv2");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(2)), "Lv4");
}

// A CSV write that starts at the end of its type still writes the file, with its header row
// alone; a read of an empty file past the end of its type still grows the type to where it began.
TEST_F(DatabaseCommands, CsvOfNoEntriesStillRuns) {
  BootWith({
      Cmd({251, 0, 2, 0, 0x1000, 3}, 0, {"csv/none.csv"}),  // Party has entries 0 and 1
      Cmd({251, 0, 4, 0, 0x0000, 3}, 0, {"csv/none.csv"}),
  });
  RunCommon(0);
  const std::string text = ReadWholeFile(GameFolder + "csv/none.csv");
  ASSERT_FALSE(text.empty()) << "the file is written";
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "the header row alone";
  EXPECT_EQ(GetDatabaseEntryCount(g_ChangeableDatabase, 0), 4);
  EXPECT_EQ(ErrorLog(), "");
}

}  // namespace
