// The per-frame input: direction latches, repeat, hat resolution, simulation and enables,
// the key configuration, the any-key detection, key names and the frame-skip mode.
#include <gtest/gtest.h>

#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/core/player_input.h"
#include "engine/core/game_screen_state.h"

namespace {
// Feeds made-up keyboard, pad and mouse readings through UpdateInputStateFrom one frame at a time
// and checks the state that comes out. What a frame yields depends on the frames before it, so the
// order of the Frame calls is part of each test. The tests of key configuration, key names,
// pressed-key detection and frame skip call their functions directly. Several settings, such as
// FrameStep, WindowScale and InterfaceLanguage, are globals shared with other tests, so a test
// sets the ones it relies on.
constexpr int kUp = 200, kDown = 208, kLeft = 203, kRight = 205;

// Keeps the state, history and settings that carry over from one frame to the next. Frame replaces
// the whole key set, so a key left out counts as released, while pad, hat, mouse, wheel and the
// active flag stay as the test last set them.
struct Driver {
  InputState state;
  InputHistory history;
  Game_ScreenState screen;
  LiveInput live;
  Driver() { live.active = true; }
  void Frame(std::initializer_list<int> keys) {
    live.keys.fill(0);
    for (int k : keys) live.keys[static_cast<size_t>(k)] = 1;
    UpdateInputStateFrom(state, history, live, screen);
  }
};
}  // namespace

TEST(PlayerInput, FourWayLatchFollowsTheNewestPress) {
  Driver d;
  d.Frame({kRight});
  EXPECT_EQ(d.state.code4, 6);
  d.Frame({kRight, kUp});
  // Directions are numbered as on a numeric keypad: 8 is up, 6 right, 9 up and right. Four-way
  // movement takes the newer press, eight-way movement combines both.
  EXPECT_EQ(d.state.code4, 8);
  EXPECT_EQ(d.state.code8, 9);
  d.Frame({kRight});
  EXPECT_EQ(d.state.code4, 6);  // releasing up returns to right
  d.Frame({});
  EXPECT_EQ(d.state.code4, 0);
}

TEST(PlayerInput, PairLatchKeepsTheNewerOfOpposites) {
  Driver d;
  d.Frame({kLeft});
  d.Frame({kLeft, kRight});
  EXPECT_EQ(d.state.code8, 6);
  EXPECT_EQ(d.state.horizontal, 6);
  d.Frame({kLeft});
  EXPECT_EQ(d.state.code8, 4);  // right released: left takes over again
  d.Frame({kDown, kLeft});
  EXPECT_EQ(d.state.code8, 1);
  EXPECT_EQ(d.state.verticalNew, 2);
}

TEST(PlayerInput, HeldDirectionRepeatsAtDelayThenInterval) {
  Driver d;
  d.screen.keyRepeatDelay = 30;
  d.screen.keyRepeatInterval = 6;
  // The frame numbers expected below hold only if the repeat counter grows by one a frame.
  FrameStep = 1;
  std::vector<int> repeats;
  for (int frame = 0; frame < 50; ++frame) {
    d.Frame({kDown});
    if (d.state.code4Repeat == 2) repeats.push_back(frame);
  }
  // Frame 0 is the press itself; the counter is 0 there and hits 30, 36, 42, 48.
  EXPECT_EQ(repeats, (std::vector<int>{0, 30, 36, 42, 48}));
}

TEST(PlayerInput, HatDiagonalsResolveByTheLastCardinal) {
  Driver d;
  struct Step {
    int hat;
    int resolved;
  };
  // A diagonal lies between two cardinals and resolves to the one that was not held last: 4500
  // after 0 gives 9000, but after 9000 it gives 0. Centring the hat (-1) does not forget the last
  // cardinal, so the next 4500 still gives 0.
  const Step steps[] = {{0, 0}, {4500, 9000}, {9000, 9000}, {4500, 0}, {-1, 0}, {4500, 0},
                        {18000, 18000}, {22500, 27000}, {13500, 9000}};
  for (const Step& s : steps) {
    d.live.pad.pov[0] = s.hat;
    d.Frame({});
    EXPECT_EQ(d.state.hatResolved, s.resolved) << s.hat;
  }
}

TEST(PlayerInput, EnablesSimulationAndInactiveWindow) {
  Driver d;
  d.state.keyEnable[kUp] = 0;
  d.state.keyEnable[72] = 0;
  // Simulated input stands in for a key that is not down, and it is used up by the next frame.
  d.state.simKeys[kLeft] = 1;
  d.state.simDecision = 1;
  d.Frame({kUp});
  EXPECT_EQ(d.state.up, 0);
  EXPECT_EQ(d.state.left, 1);
  EXPECT_EQ(d.state.buttonHeld[0], 1);
  d.Frame({});
  EXPECT_EQ(d.state.left, 0);  // simulation lasts one frame
  EXPECT_EQ(d.state.simMouseX, -1000);
  d.live.active = false;
  // Keys are down, but an inactive window must let none of them through.
  d.Frame({28, kRight, 60});
  EXPECT_EQ(d.state.right, 0);
  EXPECT_EQ(d.state.buttonHeld[0], 0);
  EXPECT_EQ(d.state.f2, 0);
}

TEST(PlayerInput, ButtonsFollowTheKeyConfiguration) {
  Driver d;
  d.Frame({44});  // Z, the default decision key
  EXPECT_EQ(d.state.buttonHeld[0], 1);
  EXPECT_EQ(d.state.buttonNew[0], 1);
  d.Frame({44});
  EXPECT_EQ(d.state.buttonNew[0], 0);
  EXPECT_EQ(d.state.decisionHoldFrames, 2);
  // Key codes in the configuration are 100 plus the key's index, so 130 is key 30 and Z (144) no
  // longer decides.
  d.screen.keyCode[0] = 130;  // A
  d.Frame({44});
  EXPECT_EQ(d.state.buttonHeld[0], 0);
  d.live.padBits = 0x20;
  d.Frame({});
  EXPECT_EQ(d.state.buttonHeld[1], 1);
  d.live.padBits = 0;
}

TEST(PlayerInput, FramesAreRecordedForReplay) {
  Driver d;
  // The recorder is global; a fresh one keeps entries of earlier tests out of the counts below.
  g_ReplayRecorder = ReplayRecorder();
  d.Frame({kUp});
  d.Frame({kUp});
  d.Frame({});
  ASSERT_EQ(g_ReplayRecorder.codes.size(), 2u);
  EXPECT_EQ(g_ReplayRecorder.codes[1], 2);
  EXPECT_EQ(g_ReplayRecorder.values[1], kReplayUp);
}

TEST(KeyConfiguration, AssignSwapsAndRefusesOutOfRange) {
  Game_ScreenState st;
  SetKeyAssignment(301, 1, false, &st);  // slot 0 held 0x10: the two swap
  EXPECT_EQ(st.padButtonMask[1], 0x10);
  EXPECT_EQ(st.padButtonMask[0], 0x20);
  SetKeyAssignment(318, 2, false, &st);
  // 318 shares the mask of code 307, 0x10 << 6 = 0x400, so reading the slot back gives 307.
  EXPECT_EQ(st.padButtonMask[2], 0x400);
  EXPECT_EQ(GetKeyAssignmentCode(2, false, &st), 307);
  SetKeyAssignment(320, 2, false, &st);
  EXPECT_EQ(GetKeyAssignmentCode(2, false, &st), 0);  // bit 22 has no code
  // These three codes are out of range and must leave slot 0 as it was, in the keys and in the pad
  // masks.
  SetKeyAssignment(99, 0, true, &st);
  SetKeyAssignment(356, 0, true, &st);
  SetKeyAssignment(300, 0, false, &st);
  EXPECT_EQ(st.keyCode[0], 144);
  EXPECT_EQ(st.padButtonMask[0], 0x20);
  SetKeyAssignment(145, 0, true, &st);
  EXPECT_EQ(st.keyCode[0], 145);
  EXPECT_EQ(st.keyCode[1], 144);
  EXPECT_EQ(GetKeyAssignmentCode(5, true, &st), 0);
  InterfaceLanguage = 1;  // a game loaded by an earlier test may have chosen another
  // These calls do not get st: its slot 0 now holds 145, yet the name is that of the default, 144.
  EXPECT_EQ(GetKeyAssignmentName(0, true), "Z");
  EXPECT_EQ(GetKeyAssignmentName(1, false), "Button 2");
}

TEST(AnyKey, SkipsReservedKeysAndHonoursTheFlags) {
  InputState s;
  int last = 0;
  // Just one key is down at a time, so a 0 means that this very key was skipped.
  for (int k : {14, 28, 42, 54, 57, 58, 112, 147, 200}) {
    s.keys.fill(0);
    s.keys[static_cast<size_t>(k)] = 1;
    EXPECT_EQ(GetPressedKeyCode(s, false, false, last, 0), 0) << k;
  }
  s.keys.fill(0);
  s.keys[30] = 1;
  EXPECT_EQ(GetPressedKeyCode(s, false, false, last, 0), 130);
  EXPECT_EQ(GetPressedKeyCode(s, false, false, last, 128), 0);  // Enter asked by code
  s.prevKeys[30] = 1;
  EXPECT_EQ(GetPressedKeyCode(s, false, true, last, 0), 0);  // held before: not new
  s.prevKeys[30] = 0;
  // With the second argument true the key is also remembered in last, by its index 30 and not by
  // its code 130.
  EXPECT_EQ(GetPressedKeyCode(s, true, true, last, 0), 130);
  EXPECT_EQ(last, 30);

  // Button n sits at bit n + 3 and is reported as 300 + n.
  s.padBits = 0x10 << 2;  // button 3
  last = 0;
  EXPECT_EQ(GetPressedPadButton(s, true, false, last, 0), 303);
  EXPECT_EQ(GetPressedPadButton(s, true, false, last, 0), 0);  // already reported
  EXPECT_EQ(GetPressedPadButton(s, false, false, last, 303), 303);
  EXPECT_EQ(GetPressedPadButton(s, false, false, last, 304), 0);
}

TEST(KeyNames, NamedDigitsAndUnknown) {
  InterfaceLanguage = 1;  // the names in English
  EXPECT_EQ(GetKeyName(2), "1");
  EXPECT_EQ(GetKeyName(10), "9");
  EXPECT_EQ(GetKeyName(13), "???");
  EXPECT_EQ(GetKeyName(156), "Num Enter");
  EXPECT_EQ(GetKeyName(29), "Left Ctrl");
  EXPECT_EQ(GetKeyName(-5), "???");
}

TEST(FrameSkip, ModeIsClamped) {
  SetFrameSkipMode(5);
  EXPECT_EQ(FrameSkip, 2);
  EXPECT_FLOAT_EQ(g_ScreenState.drawFrameRatio, 0.25f);
  // The last call also leaves full drawing, mode 0, for the tests that follow.
  SetFrameSkipMode(-1);
  EXPECT_EQ(FrameSkip, 0);
  EXPECT_FLOAT_EQ(g_ScreenState.drawFrameRatio, 1.0f);
}

TEST(PlayerInput, MouseIsScaledOnceAndKeptWhileInactive) {
  Driver d;
  WindowScale = 2;
  ScreenWidth = 640;
  ScreenHeight = 480;
  d.live.mouseX = 100;
  d.live.mouseY = 900;  // below the screen: clamped
  d.Frame({});
  EXPECT_EQ(d.state.mouseX, 50);
  // 900 / 2 = 450 lies beyond 480 / 2 = 240, the last position allowed.
  EXPECT_EQ(d.state.mouseY, 240);
  d.live.active = false;
  d.Frame({});
  // Scaling the kept position again would give 25.
  EXPECT_EQ(d.state.mouseX, 50);
  EXPECT_EQ(d.state.mouseDX, 0);
  WindowScale = 1;
}

// The wheel the library summed while the window was away (its first read after the focus comes
// back) is not the game's; the turns after it are.
TEST(PlayerInput, WheelTurnedWhileTheWindowWasAwayIsDropped) {
  Driver d;
  d.Frame({});
  d.live.active = false;
  d.Frame({});
  d.live.active = true;
  // This sum arrives with the first active frame after the pause, so it is dropped; the -1 of the
  // next frame counts.
  d.live.wheel = 3;
  d.Frame({});
  EXPECT_EQ(d.state.wheel, 0);
  d.live.wheel = -1;
  d.Frame({});
  EXPECT_EQ(d.state.wheel, -1);
}
