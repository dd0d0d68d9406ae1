// The variable store: its sizes after a reset, the decoding of call IDs with the exact
// refusal texts, the character properties, and the save block with its limits.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/core/byte_stream.h"
#include "engine/core/random_source.h"
#include "engine/core/game_settings.h"
#include "engine/core/game_screen_state.h"
#include "interpreter_game.h"

using namespace interpreter_test;

namespace {

class VariableStore : public InterpreterGame {
 protected:
  void SetUp() override {
    InterfaceLanguage = 0;
    TestGame game = MakeInterpreterGame();
    game.commonEvents.resize(3);
    plavo::tools::TestMap map;
    map.fileName = "MapData/Map000.map";
    plavo::tools::TestMapEvent event;
    event.id = 4;
    map.events = {event};
    game.maps = {map};
    // Characters with four-direction graphics.
    game.settings.bytes = plavo::tools::DefaultSettingBytes();
    game.settings.bytes[kSettingCharacterDirections] = 4;
    Start(game);
  }
  Game_VariableStore& store = g_VariableStore;
};

const std::string kLocation = "処理地点:【行 -1 】";

TEST_F(VariableStore, ResetSizesTheListsFromTheGame) {
  ASSERT_EQ(store.variableTables.size(), 10u);
  EXPECT_EQ(store.variableTables[0].size(), 5000u);
  EXPECT_EQ(store.variableTables[1].size(), 100u);
  for (size_t t = 2; t < 10; ++t) EXPECT_TRUE(store.variableTables[t].empty()) << t;
  ASSERT_EQ(store.commonSelfNumbers.size(), 3u);
  EXPECT_EQ(store.commonSelfNumbers[2], std::vector<int32_t>(100, 0));
  EXPECT_EQ(store.commonSelfStrings[1], std::vector<std::string>(5));
  EXPECT_TRUE(store.stringVariables.empty());
  EXPECT_EQ(store.GetStringByCallId(3000000), "");
  EXPECT_EQ(store.GetIntByCallId(1000123), 0);
  store.SetStringByCallId(3000007, nullptr, "x");
  EXPECT_EQ(store.stringVariables.size(), 8u);
}

TEST_F(VariableStore, IntegerReadsAndWritesByRange) {
  struct Case {
    int32_t id;
    int32_t write;
    int32_t read;  // what reading gives after the write
  };
  const Case cases[] = {
      {999999, 7, 999999},        // a literal: writing does nothing
      {-5, 7, -5},
      {2000000, 11, 11},          // normal variable 0
      {2004999, 12, 12},          // the last normal variable
      {2100099, 13, 13},          // spare set 1, index 99
      {1000123, 15, 15},          // self variable 3 of event 12 on the loaded map
      {15000203, 16, 16},         // common event 2, slot 3
      {15000903, 17, 0},          // common event 9 does not exist
      {4000000, 18, 0},           // nothing
      {9500000, 19, 0},           // nothing
  };
  for (const Case& c : cases) {
    store.SetIntByCallId(c.id, c.write);
    EXPECT_EQ(store.GetIntByCallId(c.id), c.read) << c.id;
  }
  EXPECT_EQ(store.variableTables[0][4999], 12);
  EXPECT_EQ(g_GameRuntime.lastErrorText, "");
  // Spare set 2 has no cells: the write is refused and reading gives 0.
  store.SetIntByCallId(2250000, 14);
  EXPECT_EQ(store.GetIntByCallId(2250000), 0);
  EXPECT_NE(g_GameRuntime.lastErrorText.find("予備変数2のサイズを50001個"), std::string::npos);
  // Event 0's slot 5 through the map-event range.
  store.SetIntByCallId(1000005, 4);
  EXPECT_EQ(store.GetIntByCallId(1100005 - 100000), 4);
  // The map override applies to one access only.
  store.currentMapNumber = 3;
  store.SetIntByCallId(1000001, 9);
  EXPECT_EQ(store.currentMapNumber, -1);
  EXPECT_EQ(store.GetIntByCallId(1000001), 0);
  store.currentMapNumber = 3;
  EXPECT_EQ(store.GetIntByCallId(1000001), 9);
}

TEST_F(VariableStore, RandomRange) {
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(store.GetIntByCallId(8000000), 0);
    const int32_t v = store.GetIntByCallId(8000009);
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 9);
  }
}

TEST_F(VariableStore, RefusalsShowTheirExactTexts) {
  struct Case {
    const char* what;
    std::function<void()> action;
    std::string text;  // the box's three lines joined by LF
  };
  const Case cases[] = {
      {"spare set too small", [&] { store.SetIntByCallId(2199999, 1); },
       kLocation + "\nエラー：以下の変数の保存領域が確保されていません、予備変数1のサイズを100000個に増やしてください\n2199999"},
      {"normal variables too few", [&] { store.SetIntByCallId(2005000, 1); },
       kLocation + "\nエラー：以下の変数の保存領域が確保されていません、通常変数のサイズを5001個に増やしてください\n2005000"},
      {"number into a common string slot", [&] { store.SetIntByCallId(15000105, 1); },
       "整数をコモンセルフの文字列域に代入しようとしました\n" + kLocation + "\n15000105"},
      {"text into a common number slot", [&] { store.SetStringByCallId(15000110, nullptr, "a"); },
       "文字列をコモンセルフの整数域に代入しようとしました\n" + kLocation + "\n格納先 15000110"},
      {"old common self read", [&] { EXPECT_EQ(store.GetIntByCallId(1500001), 0); },
       "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません\n" + kLocation + "\n"},
      {"old common self write", [&] { store.SetStringByCallId(1599999, nullptr, "a"); },
       "格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません\n" + kLocation + "\n"},
      {"string variable read as a number", [&] { EXPECT_EQ(store.GetIntByCallId(3000004), -1); },
       "「変数」呼び出し時の呼び出しIDが不適切です => ID 3000004\n" + kLocation + "\n"},
      {"no database there", [&] { store.SetIntByCallId(1200000000, 7); },
       "格納先 1200000000 代入値 7  変数処理:エラー、代入できません\n" + kLocation + "\n"},
      {"text into a number place", [&] { store.SetStringByCallId(12, nullptr, "abc"); },
       "格納先 12 代入値「abc」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました\n" +
           kLocation + "\n"},
      {"number into a user-database text item", [&] { store.SetIntByCallId(1000000000, 5); },
       "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました\n" + kLocation +
           "\n格納先 1000000000"},
  };
  for (const Case& c : cases) {
    g_GameRuntime.lastErrorText.clear();
    c.action();
    EXPECT_EQ(g_GameRuntime.lastErrorText, c.text) << c.what;
  }
  // Nothing of the refused writes was stored.
  EXPECT_EQ(store.commonSelfStrings[1][0], "");
  EXPECT_EQ(store.variableTables[0].size(), 5000u);
}

TEST_F(VariableStore, StringsCommonSelfAndDatabase) {
  store.SetStringByCallId(3000500, nullptr, "five hundred");
  EXPECT_EQ(store.stringVariables.size(), 501u);
  EXPECT_EQ(store.GetStringByCallId(3000500), "five hundred");
  EXPECT_EQ(store.GetStringByCallId(3000600), "");
  // Common self strings grow to the event written.
  store.SetStringByCallId(15000707, nullptr, "seven");
  EXPECT_EQ(store.GetStringByCallId(15000707), "seven");
  EXPECT_EQ(store.GetStringByCallId(15000805), "");
  EXPECT_EQ(store.GetStringByCallId(15000703), "<<ERROR>>");
  EXPECT_EQ(store.GetStringByCallId(999), "<<ERROR>>");
  // The changeable database grows on a read with no database given.
  ASSERT_EQ(GetDatabaseEntryCount(g_ChangeableDatabase, 0), 2);
  EXPECT_EQ(store.GetIntByCallId(1100000501), 1);  // entry 5, item 1 (Level, default 1)
  EXPECT_EQ(GetDatabaseEntryCount(g_ChangeableDatabase, 0), 6);
  Database copy = g_ChangeableDatabase;
  store.GetIntByCallId(1100000901, 0, &copy);  // a given database does not grow
  EXPECT_EQ(GetDatabaseEntryCount(copy, 0), 6);
  store.SetIntByCallId(1100000701, 42, &copy);  // but a write does
  EXPECT_EQ(GetDatabaseInt(copy, 0, 7, 1), 42);
  EXPECT_EQ(GetDatabaseEntryCount(g_ChangeableDatabase, 0), 6);
  store.SetStringByCallId(1000000100, nullptr, "Zed");  // user type 0, entry 1, item 0
  EXPECT_EQ(store.GetStringByCallId(1000000100), "Zed");
  EXPECT_EQ(store.GetIntByCallId(1000000201), 75);  // Carol's HP
}

TEST_F(VariableStore, CharacterProperties) {
  g_Player.cellX = 5;
  g_Player.followers[0].cellX = 3;
  Game_Event& event = *g_MapState.FindEvent(4);
  EXPECT_EQ(store.GetIntByCallId(9180000), 2);   // the player's tile x
  EXPECT_EQ(store.GetIntByCallId(9180012), 3);   // follower 1, cell x
  EXPECT_EQ(store.GetIntByCallId(9180060), -1);  // there is no follower 6
  EXPECT_EQ(store.GetIntByCallId(9100050), 0);   // no map event 5
  EXPECT_EQ(store.GetStringByCallId(9100059), "<<ERROR>>");
  // Directions: a map event without eight-way graphics takes 2 for every odd one.
  const std::pair<int32_t, int16_t> eventDirections[] = {{5, 2}, {9, 2}, {8, 8}, {12, 2}, {-3, 2}};
  for (const auto& [value, stored] : eventDirections) {
    store.SetIntByCallId(9100046, value);
    EXPECT_EQ(event.direction, stored) << value;
  }
  const std::pair<int32_t, int16_t> playerDirections[] = {{9, 8}, {7, 8}, {1, 2}, {3, 2}, {5, 2}, {6, 6}};
  for (const auto& [value, stored] : playerDirections) {
    store.SetIntByCallId(9180006, value);
    EXPECT_EQ(g_Player.direction, stored) << value;
  }
  g_Player.eightDirectionGraphic = 1;
  store.SetIntByCallId(9180006, 9);
  EXPECT_EQ(g_Player.direction, 9);
  store.SetIntByCallId(9180005, 0x12345);
  EXPECT_EQ(store.GetIntByCallId(9180005), 0x45);
  EXPECT_EQ(g_ScreenState.playerSetting36, 0x2345);
  store.SetIntByCallId(9180007, 12);
  EXPECT_EQ(g_Player.requestedPixelX, 12);  // asked to move by the difference
  store.SetStringByCallId(9100049, nullptr, "Characters/a.png");
  EXPECT_EQ(store.GetStringByCallId(9100049), "Characters/a.png");
  EXPECT_EQ(g_GameRuntime.graphicChanged, 1);
}

// A pixel offset written from a variable moves by the difference; from a damaged offset to the
// far end of the range that difference is held at the 32-bit limit, never wrapped round to a
// move the other way.
TEST_F(VariableStore, PixelOffsetWritesMoveTowardTheValue) {
  const struct { int32_t offset, value, requested; } cases[] = {
      {600000000, -2000000000, INT32_MIN},
      {-600000000, 2000000000, INT32_MAX},
      {3, 10, 7},
  };
  for (const auto& c : cases) {
    g_Player.requestedPixelX = 0;
    g_Player.pixelOffsetX = c.offset;
    store.SetIntByCallId(9180007, c.value);
    EXPECT_EQ(g_Player.requestedPixelX, c.requested) << c.offset;
    g_Player.requestedPixelY = 0;
    g_Player.pixelOffsetY = c.offset;
    store.SetIntByCallId(9180008, c.value);
    EXPECT_EQ(g_Player.requestedPixelY, c.requested) << c.offset;
  }
}

TEST_F(VariableStore, NumberOrTextAndBindableCells) {
  const std::pair<int32_t, bool> kinds[] = {
      {-5, true}, {1600003, true}, {1600005, false}, {1600009, false}, {2999999, true},
      {3000000, false}, {3999999, false}, {15000104, true}, {15000105, false}, {15000110, true},
      {9100049, false}, {9190009, false}, {9100048, true}, {9900000, false}, {9000000, true},
      {1000000000, false}, {1000000001, true}, {1200000000, true}};
  for (const auto& [id, isInt] : kinds) EXPECT_EQ(IsIntCallId(id), isInt) << id;

  EXPECT_EQ(store.GetIntVariablePtr(2000010, -1), &store.variableTables[0][10]);
  EXPECT_EQ(store.GetIntVariablePtr(2005000, -1), nullptr);
  EXPECT_EQ(store.GetIntVariablePtr(1600003, -1), nullptr);
  EXPECT_EQ(store.GetIntVariablePtr(1600003, 2), &store.commonSelfNumbers[2][3]);
  EXPECT_EQ(store.GetIntVariablePtr(1600006, 2), nullptr);
  EXPECT_EQ(store.GetIntVariablePtr(15000111, 0), &store.commonSelfNumbers[1][11]);
  EXPECT_EQ(store.GetIntVariablePtr(1000001, 0), nullptr);
  EXPECT_NE(store.GetIntVariablePtr(1000000001, 0), nullptr);
}

// ---- the save block ----

std::vector<uint8_t> WriteBlock(const Game_VariableStore& store) {
  SaveDataStream save;
  save.BeginCountPass();
  WriteVariableStoreSaveBlock(store, save);
  save.BeginWritePass();
  WriteVariableStoreSaveBlock(store, save);
  save.buffer.resize(static_cast<size_t>(save.position));
  return save.buffer;
}

bool ReadBlock(Game_VariableStore& store, std::vector<uint8_t> bytes, bool restore, int version = 140,
               bool* overflow = nullptr) {
  SaveDataStream save;
  save.BeginRead(std::move(bytes));
  save.formatVersion = static_cast<int16_t>(version);
  const bool ok = ReadVariableStoreSaveBlock(store, save, restore);
  if (overflow != nullptr) *overflow = save.overflow;
  return ok;
}

TEST_F(VariableStore, SaveBlockRoundTripAndRandomState) {
  store.SetIntByCallId(2000003, 33);
  store.SetIntByCallId(1000021, 21);
  store.SetStringByCallId(3000002, nullptr, "two");
  store.SetIntByCallId(15000110, 110);
  store.SetStringByCallId(15000206, nullptr, "six");
  NextRandom(2, 12345);
  const std::vector<uint8_t> bytes = WriteBlock(store);
  const uint32_t next = NextRandom(0, 0);

  Game_VariableStore snapshot;
  NextRandom(2, 999);
  ASSERT_TRUE(ReadBlock(snapshot, bytes, false));
  EXPECT_EQ(NextRandom(1, 0), 999u);  // a snapshot leaves the random source alone
  EXPECT_EQ(snapshot.variableTables, store.variableTables);
  EXPECT_EQ(snapshot.eventSelfVariables, store.eventSelfVariables);
  EXPECT_EQ(snapshot.stringVariables, store.stringVariables);
  EXPECT_EQ(snapshot.commonSelfNumbers, store.commonSelfNumbers);
  EXPECT_EQ(snapshot.commonSelfStrings, store.commonSelfStrings);

  Game_VariableStore live;
  ASSERT_TRUE(ReadBlock(live, bytes, true));
  EXPECT_EQ(NextRandom(0, 0), next);  // the live store continues the saved sequence
}

TEST_F(VariableStore, SaveBlockFromAnOlderShapeOfTheGame) {
  // A save of a game with 2 common events and 100 normal variables, loaded into this one
  // (3 common events, 5000 variables).
  Game_VariableStore old;
  old.variableTables[0].assign(100, 7);
  old.commonSelfNumbers.resize(2);
  old.commonSelfStrings.resize(2);
  old.stringVariables = {"a", "b"};
  const std::vector<uint8_t> bytes = WriteBlock(old);
  Game_VariableStore fresh;
  fresh.variableTables[0][4000] = 5;
  fresh.stringVariables = {"x", "y", "z"};
  ASSERT_TRUE(ReadBlock(fresh, bytes, false));
  EXPECT_EQ(fresh.variableTables[0].size(), 5000u);
  EXPECT_EQ(fresh.variableTables[0][99], 7);
  EXPECT_EQ(fresh.variableTables[0][4000], 0);
  EXPECT_EQ(fresh.stringVariables, (std::vector<std::string>{"a", "b", ""}));
  ASSERT_EQ(fresh.commonSelfNumbers.size(), 3u);
  EXPECT_EQ(fresh.commonSelfNumbers[2], std::vector<int32_t>(100, 0));
  EXPECT_EQ(fresh.commonSelfStrings[2], std::vector<std::string>(5));
}

TEST_F(VariableStore, SaveBlockOldStringFormsAndBrokenCounts) {
  // Version 110: strings with a 16-bit length.
  plavo::tools::ByteWriter w;
  w.Int(1);   // random state
  w.Int(0);   // maps
  w.Int(0);   // tables
  w.Int(1);   // one string
  w.Short(4);
  w.bytes.insert(w.bytes.end(), {'o', 'l', 'd', 0});
  w.Int(0);
  w.Int(0);
  Game_VariableStore store110;
  ASSERT_TRUE(ReadBlock(store110, w.bytes, false, 110));
  EXPECT_EQ(store110.stringVariables[0], "old");

  // A table count of 10000, and negative counts, are refused without the overflow flag.
  for (const int32_t tables : {10000, -1}) {
    plavo::tools::ByteWriter b;
    b.Int(1);
    b.Int(0);
    b.Int(tables);
    Game_VariableStore s;
    bool overflow = true;
    EXPECT_FALSE(ReadBlock(s, b.bytes, false, 140, &overflow)) << tables;
    EXPECT_FALSE(overflow) << tables;
  }
  // A count far beyond the bytes left fails as a short block, without sizing a list by it.
  plavo::tools::ByteWriter huge;
  huge.Int(1);
  huge.Int(0x7FFFFFFF);
  Game_VariableStore s;
  bool overflow = false;
  EXPECT_FALSE(ReadBlock(s, huge.bytes, false, 140, &overflow));
  EXPECT_TRUE(overflow);

  // Every cut of a real block fails cleanly.
  store.SetStringByCallId(3000003, nullptr, "text");
  store.SetIntByCallId(1000051, 3);
  const std::vector<uint8_t> bytes = WriteBlock(store);
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    Game_VariableStore cutStore;
    EXPECT_FALSE(ReadBlock(cutStore, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)), false))
        << cut;
  }
}

}  // namespace
