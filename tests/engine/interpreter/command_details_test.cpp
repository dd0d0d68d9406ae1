// The rarer paths of the runner: ".common" imports with their checks, the key-input poll,
// move routes with their wait, the stop request's abort, and a message that waits for the
// window of the one before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/command_runner.h"
#include "engine/core/game_screen_state.h"
#include "library/system/library_init.h"
#include "library/font/key_input.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/draw_state.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/core/error_box.h"
#include "runner_game.h"

using namespace interpreter_test;

namespace {

class RunnerDetails : public RunnerGame {};

TEST_F(RunnerDetails, CommonImportReadsOnlyInsideTheGameFolder) {
  TestGame game = MakeInterpreterGame();
  TestCommonEvent importer = Common("importer", {Cmd({300, 0, 1 | (1 << 24), 5, V(41)}, 0, {"Events/extra.common"}),
                                                 Cmd({300, 0, 1 | (1 << 24), 6, V(42)}, 0, {"Events/extra.common"}),
                                                 Cmd({300, 0, 1 | (1 << 24), 7, V(43)}, 0, {"Imported"})});
  TestCommonEvent outside = Common("outside", {Cmd({300, 0, 0}, 0, {"../outside.common"})});
  TestCommonEvent parallel = Common("parallel", {Cmd({300, 0, 0}, 0, {"Events/extra.common"}), Cmd({180, 1000})});
  game.commonEvents = {importer, outside, parallel};
  Boot(game);
  TestCommonEvent imported = Common("Imported", {Set(1600002, 1600000), Add(1600002, 100)});
  imported.returnSlot = 2;
  std::filesystem::create_directories(folder_.path() + "/Events");
  ASSERT_TRUE(plavo::tools::WriteBytesToFile(folder_.path() + "/Events/extra.common",
                                             plavo::tools::EncodeCommonFile({imported}, true)));
  ASSERT_TRUE(plavo::tools::WriteBytesToFile(folder_.path() + "/../outside.common",
                                             plavo::tools::EncodeCommonFile({imported}, true)));
  CommonEventCallLookup.clear();

  RunCommon(0);
  ASSERT_EQ(g_CommonEvents.size(), 4u);  // imported once, then found in the cache
  EXPECT_EQ(Get(V(41)), 105);
  EXPECT_EQ(Get(V(42)), 106);
  EXPECT_EQ(Get(V(43)), 107);  // and by its name
  EXPECT_EQ(CommonEventCallLookup.at("Events/extra.common"), 3);
  EXPECT_EQ(g_VariableStore.commonSelfNumbers.size(), 4u);
  EXPECT_EQ(g_VariableStore.commonSelfStrings.size(), 4u);

  g_GameRuntime.lastErrorText.clear();
  RunCommon(1);
  EXPECT_EQ(g_GameRuntime.lastErrorText.rfind("【ERROR】 ファイル[ ../outside.common ]が正常に読み込めませんでした。", 0), 0u);
  EXPECT_EQ(g_CommonEvents.size(), 4u);
  std::filesystem::remove(folder_.path() + "/../outside.common");

  // A parallel runner may not import.
  g_GameRuntime.lastErrorText.clear();
  Game_CommandRunner runner;
  runner.SetupCommandRunner(false);
  runner.StartCommandRunner(CommandListSource::CommonEvent, -1, 2);
  runner.RunCommandRunner();
  EXPECT_EQ(g_GameRuntime.lastErrorText.rfind("【エラー】並列イベント中では.commonファイルの読み込みはできません。", 0), 0u);
}

// A ".common" file whose second record is damaged still adds every event its count names, and
// each of them gets its self variables.
TEST_F(RunnerDetails, ADamagedCommonImportGivesEveryEventItsSelfVariables) {
  TestGame game = MakeInterpreterGame();
  // Import, then write self variable 0 of event 3 + 1 (the damaged record) and read it back.
  game.commonEvents = {Common("importer", {Cmd({300, 0, 0}, 0, {"Events/two.common"}), Set(15000400, 7),
                                           Set(V(44), 15000400)}),
                       Common("b", {}), Common("c", {})};
  Boot(game);
  TestCommonEvent first = Common("First", {});
  std::vector<uint8_t> one = plavo::tools::EncodeCommonFile({first}, true);
  std::vector<uint8_t> two = plavo::tools::EncodeCommonFile({first, first}, true);
  ASSERT_GT(two.size(), one.size());
  two[one.size()] = 0;  // the second record's lead byte
  std::filesystem::create_directories(folder_.path() + "/Events");
  ASSERT_TRUE(plavo::tools::WriteBytesToFile(folder_.path() + "/Events/two.common", two));
  CommonEventCallLookup.clear();
  RunCommon(0);
  ASSERT_EQ(g_CommonEvents.size(), 5u);
  EXPECT_EQ(g_VariableStore.commonSelfNumbers.size(), 5u);
  EXPECT_EQ(Get(V(44)), 7);
}

// Every record closed by an unknown marker shows its own box, and the events are still read.
TEST_F(RunnerDetails, EachUnknownMarkerOfAnImportShowsItsBox) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("importer", {Cmd({300, 0, 0}, 0, {"Events/marked.common"})})};
  Boot(game);
  TestCommonEvent first = Common("First", {});
  TestCommonEvent second = Common("Second", {});
  const std::vector<uint8_t> one = plavo::tools::EncodeCommonFile({first}, true);
  std::vector<uint8_t> two = plavo::tools::EncodeCommonFile({first, second}, true);
  two[one.size() - 1] = 0x93;  // each record's closing marker
  two.back() = 0x93;
  std::filesystem::create_directories(folder_.path() + "/Events");
  ASSERT_TRUE(plavo::tools::WriteBytesToFile(folder_.path() + "/Events/marked.common", two));
  CommonEventCallLookup.clear();
  testing::internal::CaptureStderr();
  RunCommon(0);
  const std::string shown = testing::internal::GetCapturedStderr();
  const std::string caption = "[" + LocalizeUtf8("読み込み失敗") + "]";
  size_t boxes = 0;
  for (size_t at = shown.find(caption); at != std::string::npos; at = shown.find(caption, at + 1)) ++boxes;
  EXPECT_EQ(boxes, 2u) << shown;
  ASSERT_EQ(g_CommonEvents.size(), 3u);
  EXPECT_EQ(g_CommonEvents[2].name, "Second");
}

TEST_F(RunnerDetails, KeyInputPoll) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("keys", {})};
  Boot(game);
  Game_CommandRunner r;
  r.ownList.resize(2);
  const auto poll = [&](int32_t option, int32_t touchIndex = 0) {
    r.ownList[0].arguments = {123, V(50), option, touchIndex};
    r.StartCommandRunner(CommandListSource::Own, -1, -1);
    g_VariableStore.SetIntByCallId(V(50), -99);
    r.PollKeyInputCommand();
    return Get(V(50));
  };
  InputState& in = g_InputState;
  in.Reset();
  EXPECT_EQ(poll(0x32), 0);  // nothing pressed, no wait: 0 is stored
  in.buttonHeld[0] = 1;
  in.code8 = 6;
  EXPECT_EQ(poll(0x32), 10);  // confirm wins over the held direction
  in.buttonHeld[0] = 0;
  EXPECT_EQ(poll(0x32), 6);
  struct Stick {
    int32_t x, y, angle;
  };
  for (const Stick& s : {Stick{1000, 0, 0}, Stick{0, 1000, 900}, Stick{-1000, 0, 1800}, Stick{0, -1000, 2700}}) {
    in.padX_ = s.x;
    in.padY = s.y;
    EXPECT_EQ(poll(0x403), s.angle) << s.x << "," << s.y;
  }
  EXPECT_EQ(poll(0x404), 1000);  // the stick's length
  EXPECT_EQ(poll(0x601, 5), -1);  // no touch 5
  EXPECT_EQ(poll(0x601, -1), -1);
  // Touches come in screen pixels; a 320 x 240 game shown at twice its size reads them in its
  // own coordinates, kept inside its screen.
  const int scale = WindowScale, width = ScreenWidth, height = ScreenHeight;
  WindowScale = 2;
  ScreenWidth = 640;
  ScreenHeight = 480;
  ZeRad::TOUCH_RECORD touches{};
  touches.pointCount = 2;
  touches.points[0] = {0, -7, 300, 101, {}};
  touches.points[1] = {0, 8, 900, -20, {}};
  ZeRad::Touch_AddRecord(&touches);
  EXPECT_EQ(poll(0x601, 0), 150);
  EXPECT_EQ(poll(0x602, 0), 50);
  EXPECT_EQ(poll(0x603, 0), 7);
  EXPECT_EQ(poll(0x601, 1), 320);
  EXPECT_EQ(poll(0x602, 1), 0);
  EXPECT_EQ(poll(0x604, 1), -1);
  touches.pointCount = 0;
  ZeRad::Touch_AddRecord(&touches);
  WindowScale = scale;
  ScreenWidth = width;
  ScreenHeight = height;
  in.hatRaw = 13500;
  EXPECT_EQ(poll(0x502), 3);
  // While a string-input box is open the poll does nothing.
  g_ScreenState.runnerSetting39 = 1;
  EXPECT_EQ(poll(0x32), -99);
  g_ScreenState.runnerSetting39 = 0;
  // With the wait, only a non-zero value is stored and ends the wait.
  r.ownList[0].arguments = {123, V(50), 0x30, 0};
  r.StartCommandRunner(CommandListSource::Own, -1, -1);
  r.line = 1;
  r.keyWait = 1;
  g_VariableStore.SetIntByCallId(V(50), -99);
  r.PollKeyInputCommand();
  EXPECT_EQ(Get(V(50)), -99);
  EXPECT_EQ(r.keyWait, 1);
  in.buttonNew[1] = 1;
  r.PollKeyInputCommand();
  EXPECT_EQ(Get(V(50)), 11);
  EXPECT_EQ(r.keyWait, 0);
  in.Reset();
}

TEST_F(RunnerDetails, MoveRouteWaitsForItsCharacter) {
  TestGame game = MakeInterpreterGame();
  TestCommand route = Cmd({201, 2});
  route.route = plavo::tools::TestMoveRoute{};
  route.route->routeFlags = 2 | 4;  // wait for the end
  route.route->commands = {{47, {2000005}, ""}};  // a wait of V5 frames
  game.commonEvents = {Common("move", {route, Add(V(1), 1)})};
  plavo::tools::TestMap map;
  map.fileName = "MapData/Map000.map";
  plavo::tools::TestMapEvent event;
  event.id = 2;
  map.events = {event};
  game.maps = {map};
  Boot(game);
  g_VariableStore.SetIntByCallId(V(5), 77);
  RunCommon(0, 3);
  Game_Event& mover = *g_MapState.FindEvent(2);
  EXPECT_EQ(mover.routeRunning, 1);
  EXPECT_EQ(Get(V(1)), 0);  // waiting for the route
  // The route's values were read when it was handed over.
  ASSERT_EQ(mover.route.commands.size(), 1u);
  EXPECT_EQ(mover.route.commands[0].arguments, (std::vector<int32_t>{77}));
  mover.routeRunning = 0;
  RunFrames(1);
  EXPECT_EQ(Get(V(1)), 1);
}

TEST_F(RunnerDetails, RouteValuesAreReadInTheMoversContext) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("c", {})};
  plavo::tools::TestMap map;
  map.fileName = "MapData/Map000.map";
  plavo::tools::TestMapEvent event;
  event.id = 6;
  map.events = {event};
  game.maps = {map};
  Boot(game);
  g_VariableStore.SetIntByCallId(1000063, 5);  // event 6's self variable 3
  Game_CommandRunner r;
  r.eventId = 1;
  r.ownList.resize(1);
  r.ownList[0].arguments = {201, 6};
  r.StartCommandRunner(CommandListSource::Own, 1, -1);
  // ExecuteEventCommand fetches the command; here it is read from the list directly.
  r.line = 0;
  MoveRoute route;
  route.commands = {{28, {1100003, 1100003}, ""}, {55, {2000001, 1100003}, ""}, {47, {1100003}, ""}};
  r.RunCommandRunner();  // runs the 201 once, so that it is the runner's current command
  const MoveRoute resolved = r.ResolveMoveRouteValues(route);
  EXPECT_EQ(resolved.commands[0].arguments, (std::vector<int32_t>{1100003, 5}));  // the target stays
  EXPECT_EQ(resolved.commands[1].arguments, (std::vector<int32_t>{2000001, 5}));
  EXPECT_EQ(resolved.commands[2].arguments, (std::vector<int32_t>{5}));
  EXPECT_EQ(r.eventId, 1);
}

// The player and the followers have no event information: a route's "this event's information"
// reads their place in the party block, as the move-route runner reads it.
TEST_F(RunnerDetails, RouteInformationOfThePartyReadsThePartyBlock) {
  const struct {
    int32_t mover;
    int32_t argument;
    int32_t partyValue;
  } cases[] = {{-2, 9190000, 9180000}, {-2, 9190001, 9180001}, {-3, 9190000, 9180010}, {-4, 9190001, 9180021}};
  TestGame game = MakeInterpreterGame();
  for (const auto& k : cases) {
    TestCommand route = Cmd({201, k.mover});
    route.route = plavo::tools::TestMoveRoute{};
    route.route->routeFlags = 1;  // repeats: the route stays for the look
    route.route->commands = {{47, {k.argument}, ""}};
    game.commonEvents.push_back(Common("move", {route}));
  }
  plavo::tools::TestMap map;
  map.fileName = "MapData/Map000.map";
  game.maps = {map};
  Boot(game);
  // Every member stands elsewhere, so that the value names the one member.
  g_Player.PlaceCharacterAt(7, 11, 1);
  for (size_t f = 0; f < g_Player.followers.size(); ++f) {
    g_Player.followers[f].PlaceCharacterAt(static_cast<int32_t>(9 + 2 * f), static_cast<int32_t>(13 + 2 * f), 1);
  }
  int c = 0;
  for (const auto& k : cases) {
    const Game_Character& mover = k.mover == -2 ? static_cast<const Game_Character&>(g_Player)
                                                : g_Player.followers[static_cast<size_t>(-3 - k.mover)];
    const int32_t expected = Get(k.partyValue);
    ASSERT_NE(expected, 0) << k.mover << " " << k.argument;
    RunCommon(c++);
    ASSERT_EQ(mover.route.commands.size(), 1u);
    EXPECT_EQ(mover.route.commands[0].arguments, (std::vector<int32_t>{expected})) << k.mover << " " << k.argument;
  }
}

// The player and the followers have no self variables: "this event's self variable" in their
// route is refused with the route runner's box and reads 0, not the number that the map-event
// formula gives for their negative ids.
TEST_F(RunnerDetails, RouteSelfVariablesOfThePartyAreRefused) {
  const int32_t movers[] = {-2, -3, -7};
  TestGame game = MakeInterpreterGame();
  for (const int32_t mover : movers) {
    TestCommand route = Cmd({201, mover});
    route.route = plavo::tools::TestMoveRoute{};
    route.route->routeFlags = 1;  // repeats: the route stays for the look
    route.route->commands = {{47, {1100003}, ""}, {28, {V(1), 1100004}, ""}};
    game.commonEvents.push_back(Common("move", {route}));
  }
  plavo::tools::TestMap map;
  map.fileName = "MapData/Map000.map";
  game.maps = {map};
  Boot(game);
  const std::string refusal = LocalizeUtf8("[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
  int c = 0;
  for (const int32_t mover : movers) {
    const Game_Character& character = mover == -2 ? static_cast<const Game_Character&>(g_Player)
                                                  : g_Player.followers[static_cast<size_t>(-3 - mover)];
    g_VariableStore.SetIntByCallId(V(1), 5);
    g_GameRuntime.lastErrorText.clear();
    const long boxes = g_ErrorBoxCount;
    RunCommon(c++);
    EXPECT_EQ(g_ErrorBoxCount, boxes + 2) << mover;
    EXPECT_EQ(g_GameRuntime.lastErrorText.rfind(refusal, 0), 0u) << mover << g_GameRuntime.lastErrorText;
    ASSERT_EQ(character.route.commands.size(), 2u);
    EXPECT_EQ(character.route.commands[0].arguments, (std::vector<int32_t>{0})) << mover;
    EXPECT_EQ(character.route.commands[1].arguments, (std::vector<int32_t>{V(1), 0})) << mover;
    EXPECT_EQ(Get(V(1)), 0) << mover;
  }
}

// The move-route command reads a route's values when it hands the route over; the runner takes
// them as they stand. A number of 1,000,000 or more read from a variable stays that number: it
// is not taken again as a call ID of another variable, a random number, the mover's own
// variables or a system value.
TEST_F(RunnerDetails, RouteValuesAreReadOnce) {
  const int32_t values[] = {2000005, 8000009, 1100000, 1600001, 9190000, 9000010, 1234567};
  TestGame game = MakeInterpreterGame();
  TestCommand route = Cmd({201, -2});
  route.route = plavo::tools::TestMoveRoute{};
  route.route->routeFlags = 0;
  for (size_t i = 0; i < std::size(values); ++i) {
    const int k = static_cast<int>(i);
    route.route->commands.push_back({28, {V(10 + k), V(20 + k)}, ""});
  }
  route.route->commands.push_back({55, {V(2), V(20)}, ""});
  route.route->commands.push_back({47, {V(21)}, ""});
  game.commonEvents = {Common("move", {route})};
  plavo::tools::TestMap map;
  map.fileName = "MapData/Map000.map";
  game.maps = {map};
  Boot(game);
  for (size_t i = 0; i < std::size(values); ++i) g_VariableStore.SetIntByCallId(V(20 + static_cast<int>(i)), values[i]);
  g_VariableStore.SetIntByCallId(V(5), 77);
  g_VariableStore.SetIntByCallId(V(2), 1);
  const long boxes = g_ErrorBoxCount;
  RunCommon(0);
  for (size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(Get(V(10 + static_cast<int>(i))), values[i]) << values[i];
  }
  EXPECT_EQ(Get(V(2)), 2000006);
  EXPECT_EQ(g_Player.waitCounter, 8000009);
  EXPECT_EQ(g_ErrorBoxCount, boxes);
}

TEST_F(RunnerDetails, StringInputBoxHandsItsTextToTheTarget) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("typing", {Cmd({180, 1000})})};
  Boot(game);
  ASSERT_EQ(ZeRad::InitializeLibrary(), 0);
  const auto openBox = [&](Game_CommandRunner& r, const char* typed) {
    const int handle = ZeRad::MakeKeyInputHandle(100, 1, 0, 0, 0, 0);
    EXPECT_GT(handle, 0);
    ZeRad::SetKeyInputText(typed, handle);
    r.textInputHandle = handle;
    r.textInputTarget = 3000001;
    r.textInputPreviousText = "before";
    g_GameRuntime.textInputOpen = 1;
    return handle;
  };
  Game_CommandRunner r;
  r.StartCommandRunner(CommandListSource::CommonEvent, -1, 0);
  // Still being edited: the runner waits.
  const int first = openBox(r, "a\\b");
  r.RunCommandRunner();
  EXPECT_EQ(r.textInputHandle, first);
  // Ended: the text goes after the recorded prefix, its backslash as the literal-backslash code.
  ZeRad::KeyInput_GetRecord(first)->ended = 1;
  r.RunCommandRunner();
  EXPECT_EQ(r.textInputHandle, 0);
  EXPECT_EQ(g_GameRuntime.textInputOpen, 0);
  EXPECT_EQ(g_ScreenState.runnerSetting39, 0);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(3000001), "beforea\x01\x02\x01" "b");
  // Escape while the box is open: the previous text goes back to the target.
  openBox(r, "typed");
  g_InputState.escapeNew = 1;
  r.RunCommandRunner();
  g_InputState.escapeNew = 0;
  EXPECT_EQ(r.textInputHandle, 0);
  EXPECT_EQ(g_ScreenState.runnerSetting39, -1);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(3000001), "before");
  // An event that presses Enter for the player ends the input while the box still edits it.
  openBox(r, "pressed");
  g_InputState.simEnter = 1;
  r.RunCommandRunner();
  g_InputState.simEnter = 0;
  EXPECT_EQ(r.textInputHandle, 0);
  EXPECT_EQ(g_GameRuntime.textInputOpen, 0);
  EXPECT_EQ(g_ScreenState.runnerSetting39, 0);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(3000001), "beforepressed");
  ZeRad::TerminateLibrary();
}

// The open string-input box is drawn at system values 40 and 41 in the colours of System
// database type 12 (entry 10 the text), in the font type that system value 42 names; another
// value leaves the font type as it was.
TEST_F(RunnerDetails, TheStringInputBoxDrawsWhereAndHowTheGameSays) {
  TestGame game = MakeInterpreterGame();
  TestDbType colours{"colours", "", -2, 0, {{"R", 1000, 0}, {"G", 1001, 0}, {"B", 1002, 0}}, {}, {}, {}};
  colours.entryNames.assign(13, "");
  colours.ints.assign(13, {0, 0, 0});
  colours.ints[10] = {255, 255, 0};  // the text: yellow
  colours.ints[11] = {0, 0, 255};
  colours.ints[12] = {0, 255, 255};
  colours.strings.assign(13, {});
  game.system.types[12] = colours;
  game.commonEvents = {Common("idle", {})};
  Boot(game);
  ASSERT_EQ(ZeRad::InitializeLibrary(), 0);
  Game_CommandRunner& main = Main();
  main.textInputHandle = ZeRad::MakeKeyInputHandle(100, 1, 0, 0, 0, 0);
  ASSERT_GT(main.textInputHandle, 0);
  ZeRad::SetKeyInputText("WWWW", main.textInputHandle);
  g_VariableStore.SetSystemValue(40, 50);
  g_VariableStore.SetSystemValue(41, 60);
  // Pixels of the box's text: exactly yellow, or blended toward the black ground.
  struct Count { int yellow = 0, blended = 0, outside = 0; };
  const auto draw = [&](int fontType) {
    g_VariableStore.SetSystemValue(42, fontType);
    ZeRad::SetDrawTarget(-2);
    ZeRad::ClearDrawTarget();
    main.DrawKeyInputBox();
    Count c;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 200; ++x) {
        const uint32_t p = static_cast<uint32_t>(ZeRad::ReadDrawTargetPixel(x, y)) & 0xFFFFFF;
        if (p == 0) continue;
        if (x < 50 || y < 60) ++c.outside;
        else if (p == 0xFFFF00) ++c.yellow;
        else if ((p & 0xFF) == 0 && (p >> 16) == ((p >> 8) & 0xFF)) ++c.blended;
      }
    }
    return c;
  };
  const Count plain = draw(0);
  EXPECT_GT(plain.yellow, 20);
  EXPECT_EQ(plain.blended, 0) << "a plain font has no blended edge";
  EXPECT_EQ(plain.outside, 0);
  const Count smooth = draw(1);
  EXPECT_GT(smooth.blended, 0) << "value 1: anti-aliased";
  const Count kept = draw(7);
  EXPECT_GT(kept.blended, 0) << "value 7 leaves the anti-aliased type";
  main.textInputHandle = 0;
  ZeRad::TerminateLibrary();
}

TEST_F(RunnerDetails, StopRequestAbortsTheWholeCallChain) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("outer", {Cmd({210, 500001, 0}), Add(V(1), 1)}),
                       Common("inner", {Cmd({180, 1000}), Add(V(2), 1)})};
  Boot(game);
  RunCommon(0, 2);
  ASSERT_EQ(Main().children.size(), 1u);
  Main().stopRequest = 1;
  RunFrames(1);
  EXPECT_TRUE(Main().children.empty());
  EXPECT_FALSE(Main().IsCommandRunnerActive());
  EXPECT_EQ(Main().stopRequest, 0);
  EXPECT_EQ(Get(V(1)) + Get(V(2)), 0);
}

TEST_F(RunnerDetails, AMessageWaitsWhileTheOneBeforeIsShown) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("talk", {Cmd({101}, 0, {"a"}), Cmd({101}, 0, {"b"}), Add(V(1), 1)})};
  Boot(game);
  g_GameRuntime.reservedCommonEvent = 0;
  RunInterpreterFrame();
  EXPECT_EQ(g_GameRuntime.messageText, "a");
  Main().windowWait = 0;  // the runner is let go while the window still shows "a"
  RunInterpreterFrame();
  EXPECT_EQ(g_GameRuntime.messageText, "a");  // "b" runs again next frame
  g_GameRuntime.messageText.clear();
  RunInterpreterFrame();
  EXPECT_EQ(g_GameRuntime.messageText, "b");
  EXPECT_EQ(Get(V(1)), 0);
}

}  // namespace

namespace {

// Each wait of the run loop holds the runner before its next command until the wait ends.
TEST_F(RunnerDetails, TheRunLoopsWaitsHoldTheNextCommand) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("next", {Add(V(1), 1)})};
  Boot(game);
  struct Case {
    const char* name;
    std::function<void(Game_CommandRunner&)> hold, release;
  };
  const std::vector<Case> cases = {
      {"download", [](Game_CommandRunner& r) { r.downloadWait = 1; }, [](Game_CommandRunner& r) { r.downloadWait = 0; }},
      {"window", [](Game_CommandRunner& r) { r.windowWait = 1; }, [](Game_CommandRunner& r) { r.windowWait = 0; }},
      {"transition",
       [](Game_CommandRunner&) {
         g_GameRuntime.transitionActive = 1;
         g_GameRuntime.transitionHoldFlags[1] = 1;
       },
       [](Game_CommandRunner&) { g_GameRuntime.transitionHoldFlags[1] = 0; }},
      {"scroll",
       [](Game_CommandRunner& r) {
         r.scrollWait = 1;
         g_MapState.scrollDistanceX = 32;
       },
       [](Game_CommandRunner&) { g_MapState.scrollDistanceX = 0; }},
      {"routes",
       [](Game_CommandRunner& r) {
         r.routeWait = 1;
         g_Player.routeRunning = 1;
       },
       [](Game_CommandRunner&) { g_Player.routeRunning = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_VariableStore.SetIntByCallId(V(1), 0);
    Game_CommandRunner r;
    r.StartCommandRunner(CommandListSource::CommonEvent, -1, 0);
    c.hold(r);
    r.RunCommandRunner();
    r.RunCommandRunner();
    EXPECT_EQ(Get(V(1)), 0) << "ran while the wait held";
    EXPECT_TRUE(r.IsCommandRunnerActive());
    c.release(r);
    r.RunCommandRunner();
    EXPECT_EQ(Get(V(1)), 1) << "did not go on once the wait ended";
    EXPECT_FALSE(r.IsCommandRunnerActive());
    EXPECT_EQ(r.scrollWait + r.routeWait, 0) << "the wait flag stays after it ended";
  }
}

}  // namespace
