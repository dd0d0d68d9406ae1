// CommonEvent.dat, ".common" imports and the start condition.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/common_event.h"
#include "engine/core/globals.h"
#include "engine/core/temp_folder.h"
#include "tools/test_game_writer.h"

using namespace plavo::tools;

namespace {

// The three file forms carry the same events and have to parse to the same result, so every
// expectation is repeated for each form.
TEST(CommonEventFile, SmallGameEventsInEveryForm) {
  const TestGame game = MakeSmallTestGame();
  for (const TestFileForm form : {TestFileForm::Plain, TestFileForm::Scrambled, TestFileForm::ExtraBlock}) {
    std::vector<CommonEvent> list(10);
    ASSERT_EQ(ParseCommonEventFile(list, EncodeCommonEventDat(0x90, game.commonEvents, FileForm(form))),
              DataParseResult::Ok);
    ASSERT_EQ(list.size(), 2u);  // a count of 2 over a list of 10 leaves two
    const CommonEvent& first = list[0];
    EXPECT_EQ(first.name, "Start");
    EXPECT_EQ(first.condition, 0x21);
    ASSERT_EQ(first.commands.size(), 4u);
    EXPECT_EQ(first.commands[0].strings, (std::vector<std::string>{"こんにちは"}));
    ASSERT_EQ(first.commands[1].moveRoute.size(), 1u);
    EXPECT_EQ(first.commands[1].moveRoute[0].commands[1].text, "wait");
    EXPECT_TRUE(first.commands[0].moveRoute.empty());
    EXPECT_EQ(first.commands[2].indent, 1);
    EXPECT_EQ(first.commands[3].Code(), kEndCommandCode);
    EXPECT_EQ(first.memo, "memo");
    EXPECT_EQ(first.returnSlot, 3);
    EXPECT_EQ(first.section5Text, "five");
    // A record closed by 0x8E keeps every later field at its default.
    const CommonEvent& old = list[1];
    EXPECT_EQ(old.id, 1);
    EXPECT_EQ(old.returnSlot, -1);
    EXPECT_EQ(old.byteList, std::vector<uint8_t>{0});  // the list only grows
    EXPECT_TRUE(old.memo.empty());
    EXPECT_EQ(old.nameList.size(), 11u);
  }
}

// The marker 0x91 is refused where 0x90 is read, and each kind of damage has its own result, so a
// caller can tell them apart.
TEST(CommonEventFile, VersionMarkersAndDamage) {
  const TestGame game = MakeSmallTestGame();
  std::vector<CommonEvent> list;
  EXPECT_EQ(ParseCommonEventFile(list, EncodeCommonEventDat(0x91, game.commonEvents, FileForm(TestFileForm::Plain))),
            DataParseResult::BadVersion);
  // The plain form carries seeds too, so its sum is checked: alter one letter of a name.
  std::vector<uint8_t> bytes = EncodeCommonEventDat(0x90, game.commonEvents, FileForm(TestFileForm::Plain));
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin("Start"), std::end("Start") - 1);
  ASSERT_NE(at, bytes.end());
  *at = 'X';
  EXPECT_EQ(ParseCommonEventFile(list, bytes), DataParseResult::SumMismatch);
  // A zero lead byte fails the record; the entry keeps its id.
  std::vector<uint8_t> plain = EncodeCommonEventDat(0x90, game.commonEvents, FileForm(TestFileForm::Plain));
  plain[15] = 0;
  // It starts at -2, which is no record index, so the 0 below proves that the parser reported the
  // first record.
  int failed = -2;
  EXPECT_EQ(ParseCommonEventFile(list, plain, &failed), DataParseResult::Corrupt);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(list[0].id, 0);
  const std::vector<uint8_t> full = EncodeCommonEventDat(0x90, game.commonEvents, FileForm(TestFileForm::Plain));
  // Every eleventh length is tried, beginning with the empty file. The longest prefix still lacks
  // at least two bytes, and none may pass as a complete file.
  for (size_t cut = 0; cut + 1 < full.size(); cut += 11) {
    std::vector<CommonEvent> l;
    EXPECT_NE(ParseCommonEventFile(l, std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut))),
              DataParseResult::Ok) << cut;
  }
}

// Two events placed at 5 in a list of 3 make it 5 + 2 = 7 long. The gap at 3 and 4 is filled with
// default events that carry their own ids and a single command, and the return value is the number
// of events imported.
TEST(CommonFile, ImportGrowsTheList) {
  const TestGame game = MakeSmallTestGame();
  std::vector<CommonEvent> list(3);
  ResizeCommonEventList(list, 3);
  EXPECT_EQ(ParseCommonFile(list, EncodeCommonFile(game.commonEvents, true), 5), 2);
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[3].id, 3);
  EXPECT_EQ(list[4].commands.size(), 1u);
  EXPECT_EQ(list[5].name, "Start");
  // An imported event takes its id from its place in the list: the second one lands at 6.
  EXPECT_EQ(list[6].id, 6);
  std::vector<uint8_t> wrong = EncodeCommonFile(game.commonEvents, true);
  wrong[0] = 0;
  // Every refusal returns -1: a wrong first byte, a negative place, and a place too far out. Two
  // events at 19999 would need 20001 entries.
  EXPECT_EQ(ParseCommonFile(list, wrong, 0), -1);
  EXPECT_EQ(ParseCommonFile(list, EncodeCommonFile(game.commonEvents, true), -1), -1);
  EXPECT_EQ(ParseCommonFile(list, EncodeCommonFile(game.commonEvents, true), 2000000000), -1);
  EXPECT_EQ(ParseCommonFile(list, EncodeCommonFile(game.commonEvents, true), 19999), -1);  // past the list limit
}

// The reload of "CommonEvent.dat" after a load keeps the events the game imported behind the
// file's, where the import cache and the name index point; a file that now holds events at those
// places keeps its own, and the imports are forgotten (read again by their next import).
TEST(CommonEventFile, AReloadKeepsTheImportedEventsWhereTheirLookupsPoint) {
  TestGame game = MakeSmallTestGame();
  TempFolder temp;
  const std::string dir = temp.path() + "/";
  // The lambda sees game by reference, so the second call writes the file with the event added by
  // then.
  const auto writeFile = [&] {
    return WriteBytesToFile(dir + "BasicData/CommonEvent.dat",
                            EncodeCommonEventDat(0x90, game.commonEvents, FileForm(TestFileForm::Plain)));
  };
  ASSERT_TRUE(writeFile());
  // The loaders work on globals shared with other tests. They are copied here and put back at the
  // end.
  const std::string prefix = DataFolderPrefix;
  const std::vector<CommonEvent> events = g_CommonEvents;
  const auto names = CommonEventNameIndex;
  const auto lookup = CommonEventCallLookup;
  DataFolderPrefix = dir;
  g_CommonEvents.clear();
  ASSERT_TRUE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
  // The first free place behind the file's own events, 2 for the small game; the import goes
  // there.
  const size_t own = g_CommonEvents.size();
  TestCommonEvent imported;
  imported.name = "Imported";
  ASSERT_EQ(ParseCommonFile(g_CommonEvents, EncodeCommonFile({imported}, true), static_cast<int>(own)), 1);
  // The import cache finds the event by its file and the name index by its name. Both hold a plain
  // index into the list, so they are right only as long as the event stays at that place.
  CommonEventCallLookup = {{"extra.common", static_cast<int>(own)}};
  IndexCommonEventNames();

  // The file still has as many events as before, so the place behind them is not claimed and the
  // import keeps its place, id and name.
  EXPECT_TRUE(LoadCommonEventFileKeepingImports("BasicData/CommonEvent.dat"));
  ASSERT_EQ(g_CommonEvents.size(), own + 1);
  EXPECT_EQ(g_CommonEvents[own].name, "Imported");
  EXPECT_EQ(g_CommonEvents[own].id, static_cast<int32_t>(own));
  EXPECT_EQ(CommonEventNameIndex.at("Imported"), static_cast<int>(own));

  // With a third event the file itself now reaches the import's place. The list stays own + 1 long
  // because the file's event replaces the import instead of pushing it back.
  game.commonEvents.push_back(game.commonEvents[0]);
  game.commonEvents.back().name = "Added";
  ASSERT_TRUE(writeFile());
  EXPECT_TRUE(LoadCommonEventFileKeepingImports("BasicData/CommonEvent.dat"));
  ASSERT_EQ(g_CommonEvents.size(), own + 1);
  EXPECT_EQ(g_CommonEvents[own].name, "Added");
  // An entry left in the cache would send a call of "extra.common" to "Added", so the cache has to
  // be emptied.
  EXPECT_TRUE(CommonEventCallLookup.empty());
  // The test does not index the names again after this reload, so the reload itself must have
  // dropped the old name and entered the new one.
  EXPECT_EQ(CommonEventNameIndex.count("Imported"), 0u);
  EXPECT_EQ(CommonEventNameIndex.at("Added"), static_cast<int>(own));

  DataFolderPrefix = prefix;
  g_CommonEvents = events;
  CommonEventNameIndex = names;
  CommonEventCallLookup = lookup;
}

TEST(CommonEventCondition, SelfVariableAndComparisons) {
  // A condition variable of 1600005 means the event's own variable 5, and the event's id picks the
  // block of a hundred: 15000000 + 12 * 100 + 5 = 15001205. The callback records the id it is
  // asked for.
  CommonEvent e;
  e.id = 12;
  e.conditionVariable = 1600005;
  int32_t asked = 0;
  CheckCommonEventStartCondition(e, [&](int32_t id) { asked = id; return 0; });
  EXPECT_EQ(asked, 15001205);
  // Every comparison below sees the variable as 5 and the condition value as 4.
  e.conditionValue = 4;
  auto value = [](int32_t) { return 5; };
  const std::pair<int, bool> cases[] = {{0, true}, {1, true}, {2, false}, {4, false},
                                        {5, true}, {6, true}, {7, false}, {15, false}};
  for (const auto& [nibble, result] : cases) {
    // The high nibble picks the comparison and the low nibble stays 1, so nibble 5 gives 0x51.
    // Nibbles 7 and 15 do not start the event.
    e.condition = static_cast<uint8_t>(nibble << 4 | 1);
    EXPECT_EQ(CheckCommonEventStartCondition(e, value), result) << nibble;
  }
}

}  // namespace
