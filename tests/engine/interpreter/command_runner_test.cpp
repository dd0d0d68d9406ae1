// The command runner on generated games: loops, cases, labels, calls with arguments and
// return values, page calls, parallel common events, reservation, messages and choices, the
// per-frame command limit. Each game computes known values that the test checks afterwards.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/error_box.h"
#include "runner_game.h"

using namespace interpreter_test;

namespace {

class Runner : public RunnerGame {};

TEST_F(Runner, NestedLoopsWithBreakAndContinueAndCountedLoops) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {
      Common("loops",
             {
                 Cmd({179, 3}),                                // three outer passes
                 Add(V(1), 1, 1),                              //   count the passes
                 Set(V(3), 0, 1),                              //   inner counter
                 Cmd({170}, 1),                                //   endless inner loop
                 Add(V(3), 1, 2),                              //
                 Cmd({111, 2, V(3), 4, 0x11, V(3), 2, 0x12}, 2),  // >= 4: case 1; == 2: case 2
                 Case(1, 2), Cmd({171}, 3),                    //     break
                 Case(2, 2), Cmd({176}, 3),                    //     continue
                 BranchEnd(2),                                 //
                 Add(V(2), 1, 2),                              //     counted on passes 1 and 3
                 Cmd({498}, 1),                                //
                 Cmd({498}),                                   //
                 Cmd({179, 0}), Add(V(4), 1, 1), Cmd({498}),   // no pass at all
                 Cmd({179, -2}), Add(V(4), 1, 1), Cmd({498}),  // nor with a negative count
                 Cmd({179, V(9)}), Add(V(4), 1, 1), Cmd({498}),  // nor with the smallest number
                 Cmd({179, 1}), Add(V(5), 1, 1), Cmd({498}),   // one pass
                 Cmd({179, V(6)}), Add(V(7), 1, 1), Cmd({176}, 1), Add(V(8), 1, 1), Cmd({498}),
             }),
  };
  Boot(game);
  g_VariableStore.SetIntByCallId(V(6), 4);
  g_VariableStore.SetIntByCallId(V(9), INT32_MIN);
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 3);
  EXPECT_EQ(Get(V(2)), 6);
  EXPECT_EQ(Get(V(4)), 0);
  EXPECT_EQ(Get(V(5)), 1);
  EXPECT_EQ(Get(V(7)), 4);  // continue goes on with the next pass, also in the last one
  EXPECT_EQ(Get(V(8)), 0);
  EXPECT_FALSE(Main().IsCommandRunnerActive());
  EXPECT_EQ(Main().line, -1);
}

TEST_F(Runner, BranchCasesNumbersAndTexts) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {
      Common("cases",
             {
                 Set(V(1), 7),
                 Cmd({111, 3, V(1), 9, 0x11, V(1), 7, 0x12, V(1), 0, 0x10}),  // >= 9, == 7, > 0
                 Case(1), Add(V(10), 1, 1),
                 Case(2), Add(V(11), 1, 1),
                 Case(3), Add(V(12), 1, 1),  // holds too, but the first true condition wins
                 BranchEnd(),
                 Cmd({111, 1, V(1), 100, 0x10}),  // nothing holds: the else runs
                 Case(1), Add(V(13), 1, 1),
                 Cmd({402, 0}), Add(V(14), 1, 1),
                 BranchEnd(),
                 // Texts: string variable 1 holds "apple pie".
                 Cmd({112, 2, static_cast<int32_t>((1u << 28) | 3000001), static_cast<int32_t>((3u << 28) | 3000001)}, 0,
                     {"banana", "apple"}),
                 Case(1), Add(V(15), 1, 1),
                 Case(2), Add(V(16), 1, 1),
                 BranchEnd(),
             }),
  };
  Boot(game);
  g_VariableStore.SetStringByCallId(3000001, nullptr, "apple pie");
  RunCommon(0);
  EXPECT_EQ(Get(V(10)), 0);
  EXPECT_EQ(Get(V(11)), 1);
  EXPECT_EQ(Get(V(12)), 0);
  EXPECT_EQ(Get(V(13)), 0);
  EXPECT_EQ(Get(V(14)), 1);
  EXPECT_EQ(Get(V(15)), 1);  // "apple pie" is not "banana": the not-equal condition holds
  EXPECT_EQ(Get(V(16)), 0);
}

TEST_F(Runner, LabelsJumpedToFromInsideNestedLoops) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {
      Common("forward",
             {
                 Cmd({170}),
                 Cmd({179, 50}, 1),
                 Add(V(1), 1, 2),
                 If(V(1), 1, 3, 2), Case(1, 2), Cmd({213}, 3, {"out"}), BranchEnd(2),
                 Cmd({498}, 1),
                 Cmd({498}),
                 Cmd({212}, 0, {"out"}),
                 Add(V(2), 1),
                 // Both loops were left: this loop end ends no loop and does not jump back.
                 Cmd({498}),
             }),
      Common("backward",
             {
                 Add(V(3), 1),
                 Cmd({212}, 0, {"top"}),
                 Cmd({179, 5}),
                 Add(V(4), 1, 1),
                 If(V(3), 4, 3, 1), Case(1, 1), Add(V(3), 1, 2), Cmd({213}, 2, {"top"}), BranchEnd(1),
                 Cmd({498}),
                 Cmd({180, 5}),  // keeps the runner alive to look at its loop stacks
             }),
      Common("into", {Cmd({213}, 0, {"inside"}), Cmd({179, 9}), Cmd({212}, 1, {"inside"}), Add(V(5), 1, 1),
                      Cmd({498})}),
  };
  Boot(game);
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 3);
  EXPECT_EQ(Get(V(2)), 1);
  RunCommon(1);
  EXPECT_EQ(Get(V(3)), 3);
  EXPECT_EQ(Get(V(4)), 2 + 5);  // two passes left by the jump, then five
  EXPECT_TRUE(Main().IsCommandRunnerActive());
  EXPECT_TRUE(Main().loopStack.empty());
  EXPECT_TRUE(Main().loopCountStack.empty());
  RunFrames(10);
  RunCommon(2);
  EXPECT_EQ(Get(V(5)), 1);  // a jump into a counted loop's body makes its pass count 0
}

TEST_F(Runner, CommonEventCallsWithArgumentsAndReturnValues) {
  TestGame game = MakeInterpreterGame();
  TestCommonEvent caller = Common(
      "caller",
      {
          Cmd({210, 500001, 2 | (1 << 24), 30, V(1), V(2)}),                   // by number
          Cmd({300, 0, 2 | (1 << 24), 5, 6, V(3)}, 0, {"Add"}),                // by name
          Cmd({210, 600101, 2 | (1 << 24), 1, 2, 1600003}),                    // relative, into own self 3
          Cmd({210, 500002, (1 << 4) | (1 << 12) | (1 << 24), 0, 3000001}, 0, {"", "hello"}),  // a text
          Cmd({210, 500002, (1 << 4) | (1 << 24), 3000009, 3000002}),          // a text by call ID
          Cmd({300, 0, 0}, 0, {"NoSuchName"}),
          Cmd({210, 500099, 0}),                                               // no such event
      });
  TestCommonEvent add = Common("Add", {Set(1600002, 1600000), Add(1600002, 1600001)});
  add.returnSlot = 2;
  TestCommonEvent echo = Common("Echo", {});
  echo.returnSlot = 5;
  game.commonEvents = {caller, add, echo};
  Boot(game);
  g_VariableStore.SetIntByCallId(V(1), 12);
  g_VariableStore.SetStringByCallId(3000009, nullptr, "by id");
  RunCommon(0);
  EXPECT_EQ(Get(V(2)), 42);
  EXPECT_EQ(Get(V(3)), 11);
  EXPECT_EQ(g_VariableStore.commonSelfNumbers[0][3], 3);  // the caller's self variable
  EXPECT_EQ(g_VariableStore.GetStringByCallId(3000001), "hello");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(3000002), "by id");
  EXPECT_FALSE(Main().IsCommandRunnerActive());
  EXPECT_TRUE(Main().children.empty());
}

// A relative call past either end of the list calls the first or the last common event.
TEST_F(Runner, RelativeCallsStopAtTheEndsOfTheList) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("first", {Add(V(1), 1)}),
                       Common("caller", {Cmd({210, 600000, 0}), Cmd({210, 600199, 0}), Cmd({211, 600300})}),
                       Common("last", {Add(V(2), 1)})};
  Boot(game);
  RunCommon(1, 2);
  EXPECT_EQ(Get(V(1)), 1);
  EXPECT_EQ(Get(V(2)), 2) << "called, then reserved and run by the idle main runner";
}

TEST_F(Runner, CallDepthIsLimitedForCommonEventsAndPages) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {
      Common("self", {Add(V(1), 1), Cmd({210, 600100, 0})}),
      Common("byname", {Add(V(2), 1), Cmd({300, 0, 0}, 0, {"byname"})}),
  };
  plavo::tools::TestMap map;
  map.fileName = "MapData/Map000.map";
  plavo::tools::TestMapEvent event;
  event.id = 1;
  event.pages[0].commands = {Add(V(3), 1), Cmd({210, -1, 0}), End()};
  map.events = {event};
  game.maps = {map};
  Boot(game);
  const long boxes = g_ErrorBoxCount;
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 502);  // depths 0..501; the call at depth 501 is refused
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
  RunCommon(1);
  EXPECT_EQ(Get(V(2)), 502);
  g_MapState.events[0].started = 1;
  RunFrames(1);
  EXPECT_EQ(Get(V(3)), 502);  // a page calling itself stops at the same depth
  EXPECT_EQ(g_ErrorBoxCount, boxes + 3);
  EXPECT_NE(g_GameRuntime.lastErrorText.find("500階層"), std::string::npos);
}

TEST_F(Runner, CallsFromMapEventPages) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("callsPage", {Cmd({210, 5, 1}), Cmd({210, 5, 7})})};
  plavo::tools::TestMap map;
  map.fileName = "MapData/Map000.map";
  plavo::tools::TestMapEvent event;
  event.id = 5;
  plavo::tools::TestPage first, second;
  first.commands = {Add(V(1), 1), Cmd({210, -1, 1}), Set(1100003, 7), Add(V(3), 1100003), End()};
  second.commands = {Add(V(2), 10), End()};
  second.conditionFlags[0] = 0x21;  // only while V99 == 1: page 0 stays the active page
  second.left[0] = V(99);
  second.right[0] = 1;
  event.pages = {first, second};
  map.events = {event};
  game.maps = {map};
  Boot(game);
  g_MapState.events[0].started = 1;
  RunFrames(1);
  EXPECT_EQ(Get(V(1)), 1);
  EXPECT_EQ(Get(V(2)), 10);
  EXPECT_EQ(Get(V(3)), 7);  // the event's own self variable 3
  EXPECT_EQ(g_VariableStore.eventSelfVariables.at(0).at(5).at(3), 7);
  EXPECT_EQ(g_MapState.events[0].started, 0);
  RunCommon(0);
  EXPECT_EQ(Get(V(2)), 20);  // a common event calls the page too; the missing page 7 is skipped
}

TEST_F(Runner, ParallelCommonEventsStartAndStopWithTheirCondition) {
  TestGame game = MakeInterpreterGame();
  TestCommonEvent parallel = Common("parallel", {Add(V(31), 1), Cmd({180, 5}), Add(V(32), 1)});
  parallel.condition = 0x22;  // parallel while V30 == 1
  parallel.conditionVariable = V(30);
  parallel.conditionValue = 1;
  TestCommonEvent always = Common("always", {Add(V(33), 1)});
  always.condition = 0x03;
  TestCommonEvent never = Common("never", {Add(V(34), 1)});
  never.condition = 0x72;  // operator 7 never holds
  TestCommonEvent own = Common("own", {Add(V(35), 1)});
  own.condition = 0x22;  // its own self variable 3 == 1
  own.conditionVariable = 1600003;
  own.conditionValue = 1;
  game.commonEvents = {parallel, always, never, own};
  Boot(game);
  ASSERT_EQ(g_MapState.commonRunners.size(), 4u);
  RunFrames(3);
  EXPECT_EQ(Get(V(31)), 0);
  EXPECT_EQ(Get(V(33)), 3);  // restarts from the first command every frame
  EXPECT_EQ(Get(V(34)), 0);

  g_VariableStore.SetIntByCallId(V(30), 1);
  g_VariableStore.SetIntByCallId(15000303, 1);
  g_MapState.refreshRequest = 1;
  RunFrames(1);
  EXPECT_EQ(Get(V(31)), 1);
  EXPECT_EQ(Get(V(35)), 1);
  // Stopped in the middle of its wait: the rest of its list never runs.
  g_VariableStore.SetIntByCallId(V(30), 0);
  g_MapState.refreshRequest = 1;
  RunFrames(10);
  EXPECT_EQ(Get(V(32)), 0);
  EXPECT_EQ(Get(V(31)), 1);
  // And it starts from the beginning when the condition holds again.
  g_VariableStore.SetIntByCallId(V(30), 1);
  g_MapState.refreshRequest = 1;
  RunFrames(8);
  EXPECT_EQ(Get(V(31)), 3);
  EXPECT_EQ(Get(V(32)), 1);
}

TEST_F(Runner, ReservationAndTheIdleMainRunnersChoice) {
  TestGame game = MakeInterpreterGame();
  TestCommonEvent first = Common("first", {Cmd({211, 500001}), Cmd({211, 500077}), Add(V(1), 1)});
  TestCommonEvent reserved = Common("reserved", {Add(V(2), 1), Cmd({211, 3, 0})});
  TestCommonEvent autoStart = Common("auto", {Add(V(4), 1), Set(V(5), 1)});
  autoStart.condition = 0x41;  // by itself while V5 < 1
  autoStart.conditionVariable = V(5);
  autoStart.conditionValue = 1;
  game.commonEvents = {first, reserved, autoStart};
  plavo::tools::TestMap map;
  map.fileName = "MapData/Map000.map";
  plavo::tools::TestMapEvent event;
  event.id = 3;
  event.pages[0].commands = {Add(V(3), 1), End()};
  map.events = {event};
  game.maps = {map};
  Boot(game);
  // The auto-start common event waits while a reservation or a started event is there.
  g_GameRuntime.reservedCommonEvent = 0;
  RunFrames(1);
  EXPECT_EQ(Get(V(1)), 1);
  EXPECT_EQ(Get(V(2)), 1);  // reserved by the first, started in the same frame
  EXPECT_EQ(Get(V(3)), 1);  // the map event the reserved one started
  EXPECT_EQ(Get(V(4)), 1);  // then the auto-start event, once its condition held
  RunFrames(3);
  EXPECT_EQ(Get(V(4)), 1);
  EXPECT_EQ(g_GameRuntime.reservedCommonEvent, -1);  // 500077 names no common event
}

TEST_F(Runner, MessagesAndChoicesGoToTheWindows) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {
      Common("talk",
             {
                 Cmd({101}, 0, {"Hello"}),
                 Cmd({102, 0x32}, 0, {"Yes", "No"}),
                 Case(2), Add(V(1), 1, 1),
                 Case(3), Add(V(2), 1, 1),
                 BranchEnd(),
                 Cmd({101}, 0, {""}),
                 Cmd({102, 0x42}, 0, {"", ""}),  // all empty: answered at once with the cancel value
                 Case(4), Add(V(3), 1, 1),
                 BranchEnd(),
             }),
  };
  Boot(game);
  RunCommon(0, 1);
  ASSERT_EQ(g_MessageRequests.size(), 1u);
  EXPECT_EQ(g_MessageRequests[0], "Hello");
  // The window has closed and cleared its text; system string 25 still holds the message.
  EXPECT_TRUE(g_GameRuntime.messageText.empty());
  EXPECT_EQ(g_VariableStore.GetStringByCallId(9900025), "Hello");
  ASSERT_EQ(g_ChoiceRequests.size(), 1u);
  EXPECT_EQ(g_ChoiceRequests[0], "Yes\nNo\n");
  EXPECT_EQ(g_GameRuntime.cancelChoice, 1);
  RunFrames(3);
  EXPECT_EQ(Get(V(1)), 1);  // the window answered the first choice
  EXPECT_EQ(Get(V(2)), 0);
  ASSERT_EQ(g_MessageRequests.size(), 2u);
  EXPECT_EQ(g_MessageRequests[1], " ");  // an empty message shows one blank
  EXPECT_EQ(g_VariableStore.GetStringByCallId(9900025), "");  // but its text is the empty one
  EXPECT_EQ(g_ChoiceRequests.size(), 1u);
  EXPECT_EQ(Get(V(3)), 1);
}

TEST_F(Runner, TheCommandLimitShowsItsBoxAndPlayGoesOn) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {
      Common("spin", {Add(V(2), 1), Cmd({170}), Cmd({498})}),
      Common("caller", {Cmd({210, 500000, 0}), Add(V(1), 1)}),
  };
  plavo::tools::TestMap map;
  map.fileName = "MapData/Map000.map";
  plavo::tools::TestMapEvent event;
  event.id = 12;
  event.pages[0].commands = {Cmd({0}), Cmd({210, 500001, 0}), End()};
  map.events = {event};
  game.maps = {map};
  Boot(game);
  g_MapState.events[0].started = 1;
  const long boxes = g_ErrorBoxCount;
  RunFrames(1);
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
  EXPECT_EQ(g_GameRuntime.lastErrorText.substr(0, g_GameRuntime.lastErrorText.find('\n')),
            "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります");
  // The location names the running common event (called on behalf of map event 12), its line
  // and its two callers.
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("処理地点:【マップEv 12 コモンEv 0 行 2 】       <=[ Ev12 Common1 line0 <- Ev12  line1 ]"),
            std::string::npos) << log;
  EXPECT_NE(log.find("--------------------\r\n"), std::string::npos);
  // Three frames of waiting, then the loop goes on (and is stopped again).
  RunFrames(1);
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
  EXPECT_EQ(Get(V(2)), 1);
  RunFrames(4);
  EXPECT_EQ(g_ErrorBoxCount, boxes + 2);
  EXPECT_EQ(g_GameRuntime.sceneNumber, 1);
}

TEST_F(Runner, EventControlCommands) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {
      Common("erase", {Cmd({173, -1, 0}), Add(V(1), 1)}),
      Common("wait", {Cmd({180, 0}), Add(V(2), 1), Cmd({180, -4}), Add(V(2), 1), Cmd({180, 2}), Add(V(2), 1),
                      Cmd({172}), Add(V(2), 100)}),
      Common("title", {Cmd({174}), Add(V(3), 1)}),
  };
  Boot(game);
  const long boxes = g_ErrorBoxCount;
  RunCommon(0, 3);
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);  // the box comes once; the event goes on past it
  EXPECT_EQ(Get(V(1)), 1);
  RunCommon(1, 1);
  EXPECT_EQ(Get(V(2)), 2);  // waits of 0 and below go on in the same frame
  RunFrames(3);
  EXPECT_EQ(Get(V(2)), 3);  // the end command ends the event
  RunCommon(2, 1);
  EXPECT_EQ(g_GameRuntime.sceneNumber, 0);
  EXPECT_EQ(Get(V(3)), 0);
  EXPECT_EQ(g_GameRuntime.titleMode, 2);
}

TEST_F(Runner, AMovedRunnerKeepsItsLinks) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("callee", {Cmd({101}, 0, {"wait here"}), Add(V(1), 1)}),
                       Common("caller", {Cmd({210, 500000, 0}), Add(V(2), 1)})};
  Boot(game);
  g_GameRuntime.reservedCommonEvent = 1;
  RunInterpreterFrame();  // the child waits for its message window
  ASSERT_EQ(Main().children.size(), 1u);
  // The main runner (and with it its child) moves elsewhere and back.
  Game_CommandRunner moved = std::move(g_MainRunner);
  g_MainRunner = std::move(moved);
  ASSERT_NE(RunningRunner(), nullptr);
  EXPECT_EQ(RunningRunner()->Parent(), &Main());
  CloseWindowsAtOnce();  // the window closes and releases the (moved) child
  RunFrames(1);
  EXPECT_EQ(Get(V(1)), 1);
  EXPECT_EQ(Get(V(2)), 1);
}

}  // namespace

namespace {

TEST(CommandTable, EachCodeRunsWithItsDispatchKind) {
  using D = CommandDispatch;
  const struct {
    int32_t code;
    D dispatch;
  } cases[] = {
      {-1, D::EndList},     {101, D::Returns},   {102, D::Returns},   {103, D::None},       {104, D::Returns},
      {105, D::Returns},    {106, D::Inline},    {107, D::Inline},    {111, D::Inline},     {112, D::Inline},
      {121, D::Inline},     {122, D::Returns},   {123, D::Returns},   {124, D::Inline},     {125, D::Inline},
      {126, D::Inline},     {130, D::Returns},   {140, D::Inline},    {141, D::Inline},     {150, D::Inline},
      {151, D::Returns},    {160, D::Returns},   {161, D::Returns},   {162, D::Returns},    {170, D::Inline},
      {171, D::Inline},     {172, D::Returns},   {173, D::Returns},   {174, D::Returns},    {175, D::ThenReturn},
      {176, D::Inline},     {177, D::Returns},   {178, D::Returns},   {179, D::Inline},     {180, D::Returns},
      {201, D::Returns},    {202, D::Returns},   {210, D::Returns},   {211, D::Returns},    {212, D::None},
      {213, D::Inline},     {220, D::Returns},   {221, D::Returns},   {222, D::Returns},    {230, D::Returns},
      {231, D::Returns},    {240, D::Returns},   {241, D::Returns},   {242, D::Returns},    {250, D::Inline},
      {251, D::Inline},     {252, D::Inline},    {253, D::None},      {260, D::Returns},    {270, D::Returns},
      {280, D::Returns},    {281, D::Returns},   {290, D::Returns},   {300, D::Returns},    {401, D::Inline},
      {402, D::Inline},     {420, D::Inline},    {421, D::Inline},    {498, D::Inline},     {499, D::Inline},
      {500, D::None},       {1000, D::Inline},   {1001, D::Inline},   {1002, D::ThenReturn}, {10001, D::Returns},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(LookupCommand(c.code).dispatch), static_cast<int>(c.dispatch)) << c.code;
  }
}

TEST_F(Runner, ADatabaseReadPastItsEndIsReportedAtItsOwnCommand) {
  // The tone command takes its duration from a user database cell whose entry does not exist;
  // the box that follows names the tone command's line, not a later one.
  constexpr int32_t kMissingUserCell = 1000000701;  // type 0, entry 7, item 1
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("tone", {Add(V(1), 1), Cmd({151, 0, kMissingUserCell}), Add(V(1), 1), Add(V(1), 1)})};
  Boot(game);
  g_GameRuntime.lastErrorText.clear();
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 3);
  EXPECT_EQ(g_GameRuntime.lastErrorText.rfind("Ev-1 Common0 Line1 DBの存在しない部分を読みに行こうとしました", 0), 0u)
      << g_GameRuntime.lastErrorText;
}

}  // namespace
