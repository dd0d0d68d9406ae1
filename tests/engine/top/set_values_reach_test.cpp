// Values a game sets through its event commands and system values reach what reads them: the
// key enables and the pad's stick and hat switches reach the player's steps and decision key,
// set variable+'s "moving" reads the last frames' pixel moves, system value 30 reads the play
// time's clock, and an open message holds the transition commands. The map scene's own frame
// runs (input update, map, player, event runners, windows, the frame counters); the player's
// keys and pad come in as the library reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/common_event.h"
#include "engine/core/game_runtime.h"
#include "engine/core/player_input.h"
#include "engine/text/scene_windows.h"
#include "engine/top/debug_keys.h"
#include "engine/top/map_scene.h"
#include "library/core/clock.h"
#include "tests/engine/interpreter/runner_game.h"
#include "tests/engine/map/map_draw_game.h"

namespace set_values_test {

using interpreter_test::BranchEnd;
using interpreter_test::Case;
using interpreter_test::Cmd;
using interpreter_test::Common;
using interpreter_test::If;
using interpreter_test::Set;
using interpreter_test::V;
using plavo::tools::TestCommand;
using plavo::tools::TestCommonEvent;

constexpr int32_t SystemValue(int index) { return 9000000 + index; }

// DirectInput key numbers.
constexpr int kEnterKey = 28, kDownKey = 208;
// The player's start: tile (5, 4), cells (10, 8); the event that answers the decision key
// stands on the tile to its left.
constexpr int32_t kStartX = 10, kStartY = 8;
constexpr int32_t kTalker = 1;
constexpr int32_t kPlayer = -2, kFirstFollower = -3;

// The game's variables.
const int32_t kReadDecision = V(1), kReadDown = V(2), kTalked = V(3);
const int32_t kPlayerMoving = V(10), kTalkerMoving = V(11), kFollowerMoving = V(12);
const int32_t kMilliseconds = V(20), kSeconds = V(21);
const int32_t kPrepareGate = V(40), kPrepared = V(41), kTransferGate = V(50), kTransferred = V(51);

// Common events: 0 reads, every frame, what the rows look at; 1 gives every key and the pad
// back; 2 shows a message; 3 and 4 run the transition preparation and a transfer with a
// transition, each once its gate opens; the rest are the settings and moves of the tests,
// numbered from kFirstOwn on.
constexpr int kGiveBack = 1, kTalk = 2, kFirstOwn = 5;

TestCommonEvent Parallel(std::string name, std::vector<TestCommand> commands) {
  TestCommonEvent e = Common(std::move(name), std::move(commands));
  e.condition = 0x03;  // parallel, always
  return e;
}

TestCommand KeyEnable(int32_t flags) { return Cmd({126, flags}); }
// Moves character `who` by (dx, dy) pixels.
TestCommand PixelMove(int32_t who, int32_t dx, int32_t dy) { return Cmd({290, 0x01 | (7 << 4), 0, who, 0, dx, dy}); }

class SetValues : public map_test::MapDrawGame {
 protected:
  void TearDown() override {
    DestroySceneWindows();
    map_test::MapDrawGame::TearDown();
  }

  // The map game with the talker and the game's common events (the tests' own after kFirstOwn).
  void Begin(std::vector<TestCommonEvent> own) {
    auto game = MakeDrawGame();
    map_test::TestPage talk = map_test::EventPageWith(0, "Characters/hero.png");
    talk.commands = {Set(kTalked, 1), TestCommand{}};
    game.maps[0].events = {map_test::EventAt(kTalker, kStartX / 2 - 1, kStartY / 2, {talk})};
    game.commonEvents = {
        Parallel("reader", {
            Cmd({123, kReadDecision, 0x10}),  // the decision key, held
            Cmd({123, kReadDown, 4}),         // down, held
            Cmd({124, kPlayerMoving, 0x1000, kPlayer, 17}),
            Cmd({124, kTalkerMoving, 0x1000, kTalker, 17}),
            Cmd({124, kFollowerMoving, 0x1000, kFirstFollower, 17}),
            // A game's own Set leaves the clock as it is.
            Set(SystemValue(30), 1500),
            Set(kMilliseconds, SystemValue(30)),
            Set(kSeconds, SystemValue(29)),
        }),
        Common("give back", {KeyEnable(0xF7), Set(SystemValue(134), 1), Set(SystemValue(135), 1)}),
        Common("talk", {Cmd({101}, 0, {"Hello"})}),
        Parallel("prepare", {If(kPrepareGate, 2, 1), Case(1), Cmd({161}, 1), Set(kPrepared, 1, 1),
                             Set(kPrepareGate, 0, 1), BranchEnd()}),
        Parallel("transfer", {If(kTransferGate, 2, 1), Case(1),
                              Cmd({130, -1, kStartX / 2, kStartY / 2, -1, 0x10}, 1),  // the player, with a transition
                              Set(kTransferred, 1, 1), Set(kTransferGate, 0, 1), BranchEnd()}),
    };
    for (TestCommonEvent& e : own) game.commonEvents.push_back(std::move(e));
    // The music of the map settings, and the variable tables: 100 normal variables.
    const std::vector<plavo::tools::TestDbItem> sound = {
        {"file", 2000, 0}, {"volume", 1000, 100}, {"tempo", 1001, 100}, {"loop", 1002, 0}};
    for (const char* kind : {"BGM", "BGS"}) {
      game.system.types.push_back(plavo::tools::TestDbType{kind, "", -2, 0, sound, {"a"}, {{100, 100, 0}}, {{""}}});
    }
    while (game.system.types.size() < 24) game.system.types.push_back(interpreter_test::SizedType(0));
    game.system.types[14] = interpreter_test::SizedType(100);
    StartDrawn(game);
    ASSERT_TRUE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
    CreateScreenCaptureGraphs(g_GameRuntime);
    ResetSceneWindows();
    // As the title start leaves it: no map yet, the start position pending.
    g_MapState = Game_MapState();
    g_GameRuntime.transferMap = 0;
    g_GameRuntime.transferX = kStartX;
    g_GameRuntime.transferY = kStartY;
    scene_.InitMapScene();
    scene_.pacer.drawFlag = true;
    live_.active = true;
    Frame();
  }

  // One turn of the map scene's loop, with the input the library reports.
  void Frame() {
    UpdateInputStateFrom(g_InputState, input_, live_, g_ScreenState);
    frameStart_ = ZeRad::GetTimeMilliseconds();
    scene_.UpdateMapFrame();
    frameEnd_ = ZeRad::GetTimeMilliseconds();
    UpdateFrameCounters(true);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // Common event c on the main runner, as a call reserves it, in one frame.
  void Run(int c) {
    g_GameRuntime.reservedCommonEvent = c;
    Frame();
  }
  // The player back on the start cell, standing and facing the talker.
  void PlacePlayer() {
    g_Player.PlacePlayerAt(kStartX, kStartY);
    g_Player.ResetFollowers();
    g_Player.direction = 4;
    Frames(2);
  }
  int32_t Get(int32_t id) { return g_VariableStore.GetIntByCallId(id); }
  void Let(int32_t id, int32_t value) { g_VariableStore.SetIntByCallId(id, value); }

  MapScene scene_;
  InputHistory input_;
  LiveInput live_;
  int32_t frameStart_ = 0, frameEnd_ = 0;
};

// The key-enable command and system values 134 and 135 as the player's keys, stick and hat meet
// them: what the game reads of the key, and whether the player steps or starts the event in
// front. The command's bit 8 keeps a key for the game and takes it from the player; bit 9 takes
// it from both.
TEST_F(SetValues, InputEnablesAndPadSwitchesReachThePlayer) {
  enum class Press { kDownKey, kStickDown, kHatDown, kDecisionKey };
  struct Row {
    const char* what;
    std::vector<TestCommand> setting;
    Press press;
    int32_t gameReads;  // what the game's key input reads while it is held
    bool playerActs;    // the player steps down, or starts the talker
  };
  const std::vector<Row> rows = {
      {"down key", {}, Press::kDownKey, 2, true},
      {"down key kept for the game (bit 8)", {KeyEnable(0x110)}, Press::kDownKey, 2, false},
      {"down key off (bit 9)", {KeyEnable(0x210)}, Press::kDownKey, 0, false},
      {"down key given back", {KeyEnable(0x110), KeyEnable(0x10)}, Press::kDownKey, 2, true},
      {"down key, the other keys kept", {KeyEnable(0x100 | 0xE7)}, Press::kDownKey, 2, true},
      {"stick down", {}, Press::kStickDown, 2, true},
      {"stick down, stick off (134 = 0)", {Set(SystemValue(134), 0)}, Press::kStickDown, 0, false},
      {"stick down, hat off (135 = 0)", {Set(SystemValue(135), 0)}, Press::kStickDown, 2, true},
      {"hat down", {}, Press::kHatDown, 2, true},
      {"hat down, hat off (135 = 0)", {Set(SystemValue(135), 0)}, Press::kHatDown, 0, false},
      {"hat down, stick off (134 = 0)", {Set(SystemValue(134), 0)}, Press::kHatDown, 2, true},
      {"decision key", {}, Press::kDecisionKey, 10, true},
      {"decision key kept for the game (bit 8)", {KeyEnable(0x101)}, Press::kDecisionKey, 10, false},
      {"decision key off (bit 9)", {KeyEnable(0x201)}, Press::kDecisionKey, 0, false},
  };
  std::vector<TestCommonEvent> settings;
  for (const Row& row : rows) settings.push_back(Common(row.what, row.setting));
  Begin(settings);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    Run(kGiveBack);
    PlacePlayer();
    Let(kTalked, 0);
    Run(kFirstOwn + static_cast<int>(i));
    auto hold = [&](bool down) {
      live_.keys[kDownKey] = down && row.press == Press::kDownKey ? 1 : 0;
      live_.keys[kEnterKey] = down && row.press == Press::kDecisionKey ? 1 : 0;
      live_.pad.Y = down && row.press == Press::kStickDown ? 1000 : 0;
      live_.pad.pov[0] = down && row.press == Press::kHatDown ? 18000 : -1;
    };
    hold(true);
    Frames(12);
    const bool decision = row.press == Press::kDecisionKey;
    EXPECT_EQ(Get(decision ? kReadDecision : kReadDown), row.gameReads);
    hold(false);
    Frames(12);
    const bool acted = decision ? Get(kTalked) == 1 : g_Player.cellY != kStartY;
    EXPECT_EQ(acted, row.playerActs) << "player at cell (" << g_Player.cellX << ", " << g_Player.cellY << ")";
  }
}

// Set variable+'s "moving" after one pixel move of 4 pixels, frame by frame from the frame of
// the move: the player reads its moved amounts of the last two frames, a map event and a
// follower that of the last frame; none reads the amount of the frame it is in.
TEST_F(SetValues, MovingReadsTheLastFramesPixelMoves) {
  struct Row {
    const char* what;
    int32_t who;
    int32_t reading;  // the reader's variable
    std::vector<int32_t> frames;
  };
  const std::vector<Row> rows = {
      {"player", kPlayer, kPlayerMoving, {0, 1, 1, 0, 0, 0, 0, 0}},
      {"map event", kTalker, kTalkerMoving, {0, 1, 0, 0, 0, 0, 0, 0}},
      {"follower", kFirstFollower, kFollowerMoving, {0, 1, 0, 0, 0, 0, 0, 0}},
  };
  std::vector<TestCommonEvent> moves;
  for (const Row& row : rows) moves.push_back(Common(row.what, {PixelMove(row.who, 0, 4)}));
  Begin(moves);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    PlacePlayer();
    std::vector<int32_t> seen;
    Run(kFirstOwn + static_cast<int>(i));
    seen.push_back(Get(row.reading));
    while (seen.size() < row.frames.size()) {
      Frame();
      seen.push_back(Get(row.reading));
    }
    EXPECT_EQ(seen, row.frames);
  }
}

// System value 30 is the milliseconds since the current play-time second began, as the frame
// counters keep them: the play time it gives with system value 29, seconds x 1000 + 30, goes on
// with the clock, and the game's own Set of 1500 changes nothing of it.
TEST_F(SetValues, PlayTimeMillisecondsFollowTheFrameCounters) {
  Begin({});
  Frames(2);  // the counters run from here on
  // Each frame's reading r was taken between the frame's start and end on the library's clock:
  // r - end <= play time - clock <= r - start, for one offset shared by every frame.
  int32_t low = INT32_MIN, high = INT32_MAX;
  std::vector<int32_t> readings;
  for (int i = 0; i < 8; ++i) {
    ZeRad::WaitMilliseconds(20);
    Frame();
    const int32_t ms = Get(kMilliseconds), play = Get(kSeconds) * 1000 + ms;
    readings.push_back(ms);
    EXPECT_GE(ms, 0);
    EXPECT_LE(ms, 1999);
    if (ms == 1999) continue;  // held at its limit: a stall of the machine, no offset to take
    low = std::max(low, play - frameEnd_);
    high = std::min(high, play - frameStart_);
  }
  EXPECT_LE(low, high) << "the play time does not go on with the clock; readings "
                       << ::testing::PrintToString(readings);
}

// While a message is open, the transition preparation waits and takes no picture of the screen
// (the map goes on being drawn), and a transfer with a transition goes through without one;
// once the message is closed, the preparation goes through.
TEST_F(SetValues, AnOpenMessageHoldsTheTransitionCommands) {
  Begin({});
  Run(kTalk);
  Frames(2);
  ASSERT_EQ(g_GameRuntime.windowInputState, 1) << "the message is not open";
  Let(kPrepareGate, 1);
  for (int i = 0; i < 4; ++i) {
    Frame();
    EXPECT_EQ(Get(kPrepared), 0) << "frame " << i;
    EXPECT_TRUE(scene_.pacer.drewLastFrame) << "frame " << i << ": the screen is held";
  }
  Let(kTransferGate, 1);
  Frames(2);
  EXPECT_EQ(Get(kTransferred), 1);
  EXPECT_EQ(g_GameRuntime.transitionActive, 0);
  // The player closes the message.
  for (int i = 0; i < 10 && g_GameRuntime.windowInputState != 0; ++i) {
    live_.keys[kEnterKey] = 1;
    Frame();
    live_.keys[kEnterKey] = 0;
    Frame();
  }
  ASSERT_EQ(g_GameRuntime.windowInputState, 0) << "the message is still open";
  Frames(2);
  EXPECT_EQ(Get(kPrepared), 1);
}

}  // namespace set_values_test
