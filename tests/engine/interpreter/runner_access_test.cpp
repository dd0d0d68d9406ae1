// Values as a runner sees them (the relative call IDs rewritten, the one refused store), the
// variable watch, the debug-text command, and the location texts of running events.
#include <gtest/gtest.h>

#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/runner_access.h"
#include "engine/interpreter/event_location.h"
#include "runner_game.h"
#include "engine/core/debug_window.h"

using namespace interpreter_test;

namespace {

class RunnerAccess : public RunnerGame {
 protected:
  void SetUp() override {
    TestGame game = MakeInterpreterGame();
    game.commonEvents.resize(8);
    Boot(game);
    g_DebugWindow.open = false;
    DebugLogText.clear();
    g_VariableWatchList.clear();
    g_PictureWatchList.clear();
  }
  void TearDown() override {
    g_DebugWindow.open = false;
    RunnerGame::TearDown();
  }
};

TEST_F(RunnerAccess, RelativeCallIdsAreRewrittenPerAccessor) {
  Game_CommandRunner r;
  r.eventId = 4;
  r.commonEventId = 7;
  Game_VariableStore& store = g_VariableStore;
  store.SetIntByCallId(15000703, 73);
  store.SetStringByCallId(15000705, nullptr, "seven five");
  store.SetIntByCallId(1000042, 42);
  struct Case {
    int32_t id;
    int32_t read;
  };
  const Case reads[] = {
      {999999, 999999}, {-5, -5}, {1600003, 73}, {1100002, 42}, {2000000, 0},
  };
  for (const Case& c : reads) {
    store.currentMapNumber = 9;
    EXPECT_EQ(r.GetIntForRunner(c.id), c.read) << c.id;
    // A literal never touches the store, so the map override stays.
    if (c.id < 1000000) {
      EXPECT_EQ(store.currentMapNumber, 9) << c.id;
    }
  }
  EXPECT_EQ(r.GetStringForRunner(1600005), "seven five");
  EXPECT_EQ(r.GetStringForRunner(1100001), "<<ERROR>>");  // passed on unchanged
  r.SetIntForRunner(1600010, 5);
  EXPECT_EQ(store.commonSelfNumbers[7][10], 5);
  r.SetIntForRunner(1100009, 6);
  EXPECT_EQ(store.GetIntByCallId(1000049), 6);

  // A map event's self variable read without a map event is a literal 999,990 + x.
  Game_CommandRunner common;
  common.commonEventId = 2;
  EXPECT_EQ(common.GetIntForRunner(1100003), 999993);
  // Storing there is refused with its box; nothing is stored.
  g_GameRuntime.lastErrorText.clear();
  common.SetIntForRunner(1100002, 5);
  EXPECT_EQ(g_GameRuntime.lastErrorText,
            "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100002\n"
            "処理地点:【行 -1 】\n");
  EXPECT_EQ(store.eventSelfVariables.size(), 1u);  // only event 4's, written above
  // The text form passes the ID unchanged, and the store refuses text there.
  g_GameRuntime.lastErrorText.clear();
  common.SetStringForRunner(1100001, "x");
  EXPECT_EQ(g_GameRuntime.lastErrorText.find("格納先 1100001 代入値「x」"), 0u);
}

TEST_F(RunnerAccess, MapOfTheRunner) {
  Game_VariableStore& store = g_VariableStore;
  g_MapState.mapId = 2;
  store.currentMapNumber = 6;
  store.SetIntByCallId(1000011, 61);  // map 6, event 1, slot 1
  Game_CommandRunner event;
  event.eventId = 1;
  event.mapId = 6;
  EXPECT_EQ(event.GetIntForRunner(1100001), 61);  // a map event reads its own map
  // A common event reads the map it started on in older data; from data version 317 on it
  // keeps the map the store points at (the loaded map 2 has no such variable).
  Game_CommandRunner common;
  common.commonEventId = 0;
  common.mapId = 6;
  EXPECT_EQ(common.GetIntForRunner(1000011), 61);
  g_GameSettings.values[kValueDataVersion] = 317;
  EXPECT_EQ(common.GetIntForRunner(1000011), 0);
}

TEST_F(RunnerAccess, VariableWatchAndDebugTexts) {
  Game_CommandRunner r;
  r.commonEventId = 3;
  r.ownList.resize(1);
  const auto runDebugText = [&](const std::string& text) {
    r.ownList[0] = EventCommand();
    r.ownList[0].arguments = {106};
    r.ownList[0].strings = {text};
    r.StartCommandRunner(CommandListSource::Own, -1, 3);
    r.RunCommandRunner();
  };
  // Watch lists change while the debug window is closed; nothing is logged.
  runDebugText("ValWatch:ON=1600004");
  EXPECT_EQ(g_VariableWatchList.count(15000304), 1u);
  runDebugText("PictureWatch:ON=3");
  EXPECT_EQ(g_PictureWatchList.count(3), 1u);
  runDebugText("PictureWatch:3");
  EXPECT_EQ(g_PictureWatchList.count(3), 0u);
  runDebugText("plain text");
  EXPECT_EQ(DebugLogText, "");
  // With the window open, each watched write gives a line, and debug texts are logged.
  g_DebugWindow.open = true;
  g_RunningEventId = -1;
  g_RunningCommonEventId = 3;
  g_RunningLine = 8;
  r.SetIntForRunner(1600004, 11);
  r.SetIntForRunner(1600004, 12);
  r.SetIntForRunner(1600001, 13);
  // The log is in the game data's code page.
  const auto coded = [](const std::string& utf8) { return ConvertUtf8ToCodePage(CurrentDataLocaleName(), utf8); };
  EXPECT_EQ(DebugLogText, coded("# ValWatch=>  15000304 = 11\r\n     -->[ｺﾓﾝ3/8行]\r\n"
                                       "# ValWatch=>  15000304 = 12\r\n     -->[ｺﾓﾝ3/8行]\r\n"));
  DebugLogText.clear();
  runDebugText("line\nnext");
  EXPECT_EQ(DebugLogText, coded("line\r\nnext -->[ｺﾓﾝ3/0行]\r\n"));
  // A watch on this map event's self variable without a map event is refused.
  g_GameRuntime.lastErrorText.clear();
  runDebugText("ValWatch:ON=1100001");
  EXPECT_EQ(g_GameRuntime.lastErrorText.find("マップEvのセルフ変数に格納しようとしましたが"), 0u);
}

TEST_F(RunnerAccess, LocationTextsOfACallChain) {
  EXPECT_EQ(FormatEventCallChain(nullptr, true), "");
  Game_CommandRunner root;
  root.eventId = 12;
  root.line = 5;
  Game_CommandRunner child;
  child.commonEventId = 3;
  child.line = 8;
  child.parentSerial = root.serial;
  root.children.push_back(std::move(child));
  const Game_CommandRunner& inner = root.children.front();
  EXPECT_EQ(FormatEventCallChain(&inner, true), "Common3 line8 <- \r\nEv12  line4");
  EXPECT_EQ(FormatEventCallChain(&root, false), "Ev12  line4 -> \r\nCommon3 line8");
  EXPECT_EQ(FormatEventCallChain(&inner, false), "Ev12  line4 -> \r\nCommon3 line8");

  // The error location of a top-level runner has no chain; that of a child has one.
  g_GameRuntime.runningRunner = root.serial;
  EXPECT_EQ(GetErrorLocationText(), "処理地点:【マップEv 12 行 5 】");
  g_GameRuntime.runningRunner = inner.serial;
  EXPECT_EQ(GetErrorLocationText(), "処理地点:【コモンEv 3 行 8 】       <=[ Ev12  line4 ]");
  // A runner that is gone is not followed: the running-location copies stand in.
  const uint64_t gone = inner.serial;
  root.children.clear();
  g_GameRuntime.runningRunner = gone;
  g_RunningEventId = 1;
  g_RunningCommonEventId = -1;
  g_RunningLine = 2;
  EXPECT_EQ(GetErrorLocationText(), "処理地点:【マップEv 1 行 2 】");
  g_GameRuntime.runningRunner = 0;
}

}  // namespace
