// The waits that run outside the game's frame: the screenshot message, the variable overlay's
// page and the picture overlay. While a replay plays they play no frame of it, the player's own
// keys answer them and the picture overlay pages with the player's own directions and wheel; a
// replay recorded across one plays back in step without it, and the key that closed it does
// not press a button in the game. A window closed while a box or a wait is up ends the program
// even when the same turn would go back to the title. The mouse input the frames take from the
// library: a wheel turn waits out a frame whose wheel a command simulates, and what the player
// did with the mouse while the game had it off is not the game's later. A program of its own:
// the waits read injected keys, so the whole library is started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/database_access.h"
#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/runner_game.h"
#include "engine/picture/game_picture_list.h"
#include "engine/top/debug_keys.h"
#include "engine/top/debug_overlays.h"
#include "engine/top/map_scene.h"
#include "engine/top/save_file.h"
#include "library/core/clock.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/screen_flip.h"
#include "library/image/color_pack.h"
#include "library/system/library_init.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_inject.h"
#include "tests/engine/top/steady_frame_clock.h"
#include "tests/engine/core/replay_frames.h"

namespace {

// DirectInput codes.
constexpr int kWaitSpace = 57, kWaitEscape = 1, kWaitRight = 205, kWaitDown = 208, kWaitF7 = 65, kWaitF12 = 88;
// The game's common events: 0 stores whether the mouse's left button is held (20) or not (0)
// in V1, with the key-input command; 1 calls a common event the game does not have, which
// raises a box in test play.
constexpr int kMouseReader = 0, kBoxRaiser = 1;
constexpr int32_t kMouseLeftHeld = 20;
// 2 stores the frame's wheel in V2 with the key-input command; 3 simulates a wheel of 5 for the
// next frame with the key-press command; 4 and 5 turn the mouse off and on with the key-enable
// command.
constexpr int kWheelReader = 2, kWheelSimulator = 3, kMouseOff = 4, kMouseOn = 5;
// 6 stores the first touch contact's x in V3 with the key-input command (-1 for none).
constexpr int kTouchReader = 6;
constexpr int32_t kSimulatedWheel = 5;

struct Wait {
  const char* what;
  std::function<void()> open;
};
// Each wait closes on a new press of the player's confirm key (the picture overlay on its last
// page, which an empty list is).
const std::vector<Wait>& Waits() {
  static const std::vector<Wait> waits = {
      {"screenshot message", [] { TakeScreenshot(); }},
      {"variable overlay page", [] { ShowVariableOverlay(true); }},
      {"picture overlay", [] { ShowPictureInfoOverlay(); }},
  };
  return waits;
}

class WaitInput : public interpreter_test::RunnerGame {
 protected:
  void SetUp() override {
    savedIni_ = g_GameIni;
    ASSERT_EQ(ZeRad::InitializeLibrary(), 0);
    ZeRad::SetDrawTarget(-2);
    g_InputState = InputState();
    interpreter_test::TestGame game = interpreter_test::MakeInterpreterGame();
    game.commonEvents = {interpreter_test::Common("mouse", {interpreter_test::Cmd({123, interpreter_test::V(1), 0x310})}),
                         interpreter_test::Common("box", {interpreter_test::Cmd({210, 500099, 0})}),
                         interpreter_test::Common("wheel", {interpreter_test::Cmd({123, interpreter_test::V(2), 0x303})}),
                         interpreter_test::Common("simulated wheel", {interpreter_test::Cmd({125, (2 << 28) | 0x10, kSimulatedWheel})}),
                         interpreter_test::Common("mouse off", {interpreter_test::Cmd({126, (1 << 28) | 0x100 | 0x1})}),
                         interpreter_test::Common("mouse on", {interpreter_test::Cmd({126, (1 << 28) | 0x1})}),
                         interpreter_test::Common("touch", {interpreter_test::Cmd({123, interpreter_test::V(3), 0x601, 0})})};
    Boot(game);
    // One page of the variable overlay: no rows.
    for (int type : {4, 5, 6, 14, 15, 16, 17}) SetDatabaseEntryCount(g_SystemDatabase, type, 0);
    g_PictureList.pictures.clear();
    TestPlayFlag = 1;
    g_ErrorBoxWaitsHeadless = true;
    g_OverlayWaitsHeadless = true;
    g_ScreenshotWaitsHeadless = true;
    g_ReplayRecorder = ReplayRecorder();
    Poll();
  }
  void TearDown() override {
    Win32Inject_ReleaseAll();
    ReplayPlaying = 0;
    ReplayEnded = 0;
    ZeRad::PumpMessages();
    UpdateInputState(g_InputState);
    g_ReplayRecorder = ReplayRecorder();
    g_InputState = InputState();
    g_ErrorBoxWaitsHeadless = false;
    g_OverlayWaitsHeadless = false;
    g_ScreenshotWaitsHeadless = false;
    TestPlayFlag = 0;
    g_PictureList.pictures.clear();
    g_GameIni = savedIni_;
    ZeRad::TerminateLibrary();
    RunnerGame::TearDown();
  }

  static void Poll() { replay_test::PollFrame(); }
  static void Play(std::vector<uint8_t> codes, std::vector<int32_t> values) {
    replay_test::PlayStream(std::move(codes), std::move(values));
  }
  // Opens `wait` with the key pressed since the last frame, and lets it go after.
  static void OpenWithKey(const Wait& wait, int key) {
    Win32Inject_Key(key, true);
    ZeRad::WaitMilliseconds(2);
    wait.open();
    Win32Inject_Key(key, false);
  }

  // The left button as the game's event reads it in a frame: the frame's input, then the event.
  int32_t FrameAndMouseAsTheGameReadsIt() {
    Poll();
    RunCommon(kMouseReader);
    return Get(interpreter_test::V(1));
  }
  // The wheel as the game's event reads it in a frame.
  int32_t FrameAndWheelAsTheGameReadsIt() {
    Poll();
    RunCommon(kWheelReader);
    return Get(interpreter_test::V(2));
  }
  // The waits the player can close with a click: the box of an event, and the player's own.
  static std::vector<Wait> ClickableWaits() {
    std::vector<Wait> waits = {{"box of an event", [] {
                                  g_GameRuntime.reservedCommonEvent = kBoxRaiser;
                                  RunInterpreterFrame();
                                }}};
    for (const Wait& wait : Waits()) waits.push_back(wait);
    return waits;
  }
  // Opens `wait` with the left button pressed since the last frame, and lets it go after.
  static void OpenWithClick(const Wait& wait) {
    Win32Inject_MouseMove(20, 20);
    Win32Inject_MouseButton(1, true);
    ZeRad::WaitMilliseconds(2);
    wait.open();
    Win32Inject_MouseButton(1, false);
  }

  GameIniSettings savedIni_;
};

// While a replay plays, a wait plays no frame of it (the stream's frames ahead hold nothing
// that would close it for a long while), the player's own confirm key closes it, and the next
// frame takes the stream where it was.
TEST_F(WaitInput, AWaitDuringPlaybackPlaysNoFrame) {
  for (const Wait& wait : Waits()) {
    SCOPED_TRACE(wait.what);
    Play({kReplaySeedRecord, 30, 5}, {7, kReplayRight, kReplayDecision});
    Poll();
    Poll();
    OpenWithKey(wait, kWaitSpace);
    EXPECT_EQ(g_ReplayRecorder.playedFrames, 2);
    EXPECT_EQ(ReplayEnded, 0);
    Poll();
    EXPECT_EQ(g_ReplayRecorder.playedFrames, 3);
    EXPECT_EQ(g_InputState.right, 1);
    EXPECT_EQ(g_InputState.buttonHeld[0], 0);
    ReplayPlaying = 0;
    Poll();
  }
}

// A stream that would run out during a wait that played it: the player's key still closes the
// wait, which does not hang on a stream that no longer gives frames. Run in a child process
// that a watchdog ends.
TEST_F(WaitInput, AWaitDoesNotHangWhereTheStreamWouldEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Wait& wait : Waits()) {
    SCOPED_TRACE(wait.what);
    auto openAtTheEnd = [&wait] {
      alarm(8);
      Play({kReplaySeedRecord, 2}, {7, kReplayRight});
      Poll();
      OpenWithKey(wait, kWaitSpace);
      std::_Exit(ReplayEnded == 0 && g_ReplayRecorder.playedFrames == 1 ? 0 : 1);
    };
    EXPECT_EXIT(openAtTheEnd(), ::testing::ExitedWithCode(0), "");
  }
}

// A replay recorded with a wait in the middle plays back in step where the player does not open
// it again. The confirm key that closed the wait, still held in the next frames, is not a button
// of the game until it is released; pressed again, it is.
TEST_F(WaitInput, AReplayRecordedAcrossAWaitPlaysBackInStep) {
  constexpr int kFrames = 10, kWaitFrame = 4;
  // Space in frames 1-2, from the wait through frame 5, and in 8-9; right in 3-7.
  auto keysOf = [](int frame) {
    Win32Inject_Key(kWaitSpace, (frame >= 1 && frame <= 2) || frame == 5 || frame >= 8);
    Win32Inject_Key(kWaitRight, frame >= 3 && frame <= 7);
  };
  for (const Wait& wait : Waits()) {
    SCOPED_TRACE(wait.what);
    std::vector<std::string> recorded, played;
    ReplayPlaying = 0;
    g_ReplayRecorder = ReplayRecorder();
    for (int frame = 0; frame < kFrames; ++frame) {
      keysOf(frame);
      Poll();
      recorded.push_back(replay_test::Seen(g_InputState));
      if (frame == kWaitFrame) {
        Win32Inject_Key(kWaitSpace, true);
        ZeRad::WaitMilliseconds(2);
        wait.open();
      }
    }
    Win32Inject_ReleaseAll();
    g_ReplayRecorder.CloseReplayRun();
    ASSERT_EQ(recorded.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(recorded[kWaitFrame + 1], "dirs 0001 held 0000 new 0000 codes 6/6/0 hold 0")
        << "the key that closed the wait";
    EXPECT_EQ(recorded[8], "dirs 0000 held 1000 new 1000 codes 0/0/0 hold 1");

    Play(g_ReplayRecorder.codes, g_ReplayRecorder.values);
    for (int frame = 0; frame < kFrames; ++frame) {
      Poll();
      played.push_back(replay_test::Seen(g_InputState));
    }
    EXPECT_EQ(played, recorded);
    EXPECT_EQ(g_ReplayRecorder.playedFrames, kFrames);
    ReplayPlaying = 0;
    Poll();
  }
}

// While a replay plays no frame reads the mouse: the click that closed a box or a wait, released
// at once, must not stay with the game as a button held and newly clicked in every frame after.
TEST_F(WaitInput, AClickThatClosesAWaitDuringPlaybackDoesNotStayWithTheGame) {
  for (const Wait& wait : ClickableWaits()) {
    SCOPED_TRACE(wait.what);
    Play({kReplaySeedRecord, 30}, {7, 0});
    EXPECT_EQ(FrameAndMouseAsTheGameReadsIt(), 0);
    const long boxes = g_ErrorBoxCount;
    OpenWithClick(wait);
    EXPECT_EQ(g_ErrorBoxCount - boxes, wait.what == std::string("box of an event") ? 1 : 0);
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      EXPECT_EQ(FrameAndMouseAsTheGameReadsIt(), 0);
      EXPECT_EQ(g_InputState.mouseLeft, 0);
      EXPECT_EQ(g_InputState.mouseLeftNew, 0);
    }
    EXPECT_EQ(g_ReplayRecorder.playedFrames, 4);
    ReplayPlaying = 0;
    Poll();
  }
}

// In normal play the click that closed a box or a wait, still held, is not the game's until it
// is released; clicked again, it is.
TEST_F(WaitInput, AClickThatClosesAWaitIsNotTheGamesUntilReleased) {
  for (const Wait& wait : ClickableWaits()) {
    SCOPED_TRACE(wait.what);
    Win32Inject_MouseMove(20, 20);
    Win32Inject_MouseButton(1, true);
    ZeRad::WaitMilliseconds(2);
    wait.open();
    EXPECT_EQ(FrameAndMouseAsTheGameReadsIt(), 0) << "still held after the wait";
    EXPECT_EQ(g_InputState.mouseLeftNew, 0);
    Win32Inject_MouseButton(1, false);
    EXPECT_EQ(FrameAndMouseAsTheGameReadsIt(), 0);
    Win32Inject_MouseButton(1, true);
    EXPECT_EQ(FrameAndMouseAsTheGameReadsIt(), kMouseLeftHeld) << "clicked again";
    EXPECT_EQ(g_InputState.mouseLeftNew, 1);
    Win32Inject_MouseButton(1, false);
    Poll();
  }
}

// A frame clock that lets the player act as the loop pumps the messages: once before the first
// turn (pump 0), then at the start of each turn (pump n before turn n).
class ScriptedFrameClock : public top_test::SteadyFrameClock {
 public:
  std::function<void(int)> atPump;
  bool Pump() override {
    if (atPump) atPump(pumps_);
    ++pumps_;
    return false;
  }

 private:
  int pumps_ = 0;
};

// Escape pressed while the picture overlay is up: a timer of the thread, which the waits' message
// pumps run, presses it once the overlay has drawn its page.
int g_overlayPagesBefore = 0;
bool g_escapePressed = false;
void CALLBACK PressEscapeInTheOverlay(HWND, UINT, UINT_PTR, DWORD) {
  if (g_escapePressed || g_PictureOverlayPages == g_overlayPagesBefore) return;
  g_escapePressed = true;
  Win32Inject_Key(kWaitEscape, true);
}

// During playback F7 opens the picture overlay from the map scene's debug-key pass, and Escape
// leaves it, held for a few frames more: the cancel button ends a replay, but not the press
// that left a wait, neither in the turn of the wait nor while it is still held.
TEST_F(WaitInput, EscapeThatLeavesTheOverlayDuringPlaybackDoesNotEndTheReplay) {
  // No sprite to build and no tileset image to load: the only wait is the overlay.
  g_MapState.events.clear();
  g_MapState.tilesetImageName.clear();
  g_MapState.autotileImageNames.fill("");
  constexpr int kTurns = 12, kEscapeReleasedAt = 6;
  Play({kReplaySeedRecord, 30}, {7, 0});
  g_overlayPagesBefore = g_PictureOverlayPages;
  g_escapePressed = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 1, PressEscapeInTheOverlay);
  ASSERT_NE(timer, 0u);
  const long boxes = g_ErrorBoxCount;
  ScriptedFrameClock clock;
  clock.atPump = [](int pump) {
    if (pump == 0) Win32Inject_Key(kWaitF7, true);
    if (pump == 2) Win32Inject_Key(kWaitF7, false);
    if (pump == kEscapeReleasedAt) Win32Inject_Key(kWaitEscape, false);
    ZeRad::WaitMilliseconds(2);
    ZeRad::PumpMessages();
  };
  // A box would wait for nobody.
  const auto previousPollHook = g_ErrorBoxPollHook;
  g_ErrorBoxPollHook = [](int, int) { throw std::runtime_error("a box waits"); };
  MapScene scene;
  scene.turnLimit = kTurns;
  EXPECT_NO_THROW(scene.RunMapFrameLoop(clock));
  g_ErrorBoxPollHook = previousPollHook;
  KillTimer(nullptr, timer);
  EXPECT_EQ(g_PictureOverlayPages - g_overlayPagesBefore, 1) << "the overlay opened once";
  EXPECT_TRUE(g_escapePressed);
  EXPECT_EQ(g_ErrorBoxCount - boxes, 0) << g_GameRuntime.lastErrorText;
  EXPECT_EQ(ReplayPlaying, 1);
  EXPECT_EQ(ReplayEnded, 0);
  EXPECT_EQ(g_ReplayRecorder.playedFrames, kTurns);
}

// While a replay plays, the picture overlay pages with the player's own down key or wheel, not
// with the stream's directions: the next opening shows the second page, whose bar lies in the
// middle of the page bar beside the list.
TEST_F(WaitInput, ThePictureOverlayPagesWithThePlayersOwnDirections) {
  struct Turn {
    const char* what;
    std::function<void(bool)> press;
  };
  const Turn turns[] = {
      {"down key", [](bool down) { Win32Inject_Key(kWaitDown, down); }},
      {"wheel towards the player", [](bool down) { if (down) Win32Inject_Wheel(0, -1); }},
  };
  g_PictureList.pictures.resize(30);
  for (size_t k = 0; k < g_PictureList.pictures.size(); ++k) g_PictureList.pictures[k].number = static_cast<int32_t>(k + 1);
  auto barAtMiddle = [] {
    int r = 0, g = 0, b = 0;
    ZeRad::UnpackScreenColor(static_cast<uint32_t>(ZeRad::ReadDrawTargetPixel(628, 265)), &r, &g, &b);
    return b > r + 60;
  };
  for (const Turn& turn : turns) {
    SCOPED_TRACE(turn.what);
    // The stream's next frames hold no direction and then the cancel button.
    Play({kReplaySeedRecord, 2, 3, 20}, {7, 0, 0, kReplayCancel});
    Poll();
    Poll();
    ZeRad::ClearDrawTarget();
    // Turned and left in the same pass: the page moves on and is kept for the next opening.
    turn.press(true);
    OpenWithKey({"picture overlay", [] { ShowPictureInfoOverlay(); }}, kWaitEscape);
    turn.press(false);
    ZeRad::ClearDrawTarget();
    OpenWithKey({"picture overlay", [] { ShowPictureInfoOverlay(); }}, kWaitEscape);
    EXPECT_TRUE(barAtMiddle()) << "the second opening shows the second page";
    EXPECT_EQ(g_ReplayRecorder.playedFrames, 2);
    // Back to the first page for the next turn: up, then leave.
    Win32Inject_Key(200, true);
    OpenWithKey({"picture overlay", [] { ShowPictureInfoOverlay(); }}, kWaitEscape);
    Win32Inject_Key(200, false);
    ReplayPlaying = 0;
    Poll();
  }
}

// The window closed while the box of a played replay's end is up: the turn that ends the replay
// would go back to the title, but the program ends.
TEST_F(WaitInput, AWindowClosedAtTheReplaysEndBoxEndsTheProgram) {
  g_MapState.events.clear();  // no sprite to build, so the end's box is the only one
  Play({kReplaySeedRecord}, {1});
  const long boxes = g_ErrorBoxCount;
  Win32Inject_Close();
  MapScene scene;
  top_test::SteadyFrameClock clock;
  scene.RunMapFrameLoop(clock);
  EXPECT_EQ(g_ErrorBoxCount - boxes, 1);
  EXPECT_EQ(ReplayPlaying, 0);
  EXPECT_EQ(g_GameRuntime.sceneNumber, -1);
}

// The window closed while an overlay waits, with F12 pressed in the same frame: the reset does
// not take the program back to the title.
TEST_F(WaitInput, AWindowClosedInAnOverlayIsNotUndoneByAReset) {
  g_GameSettings.settingBytes[kSettingAllowF12] = 1;
  g_GameIni.f12Reset = 1;
  Win32Inject_Key(kWaitF7, true);
  Win32Inject_Key(kWaitF12, true);
  Poll();
  ASSERT_EQ(g_InputState.f7New, 1);
  Win32Inject_Close();
  HandleDebugKeys();
  EXPECT_EQ(g_GameRuntime.sceneNumber, -1);
}

// The window closed while the box of a load that cannot go on is up (a file a slot write
// started holds no game to load): the box ends at once and the program ends in order, as it
// does after that box in any case; nothing returns into the game.
TEST_F(WaitInput, AWindowClosedAtTheBoxOfALoadThatCannotGoOnEndsTheProgram) {
  const std::string stem = "Save/SlotOnly";
  g_ErrorBoxWaitsHeadless = false;
  WriteSlotInt(5, 9100007, 3, stem);
  ASSERT_TRUE(FlushDirtySaveFiles());
  g_ErrorBoxWaitsHeadless = true;
  g_GameRuntime.sceneNumber = 2;
  Win32Inject_Close();
  ZeRad::PumpMessages();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadSaveFile(5, true, false, stem), [](int status) { return WIFEXITED(status); }, "");
}

// A frame whose wheel an event command simulates reads the simulated wheel; the player's own turn
// made before it stays with the library for the next frame instead of being read and dropped.
TEST_F(WaitInput, AWheelTurnInAFrameWithASimulatedWheelIsTheNextFrames) {
  EXPECT_EQ(FrameAndWheelAsTheGameReadsIt(), 0);
  RunCommon(kWheelSimulator);
  Win32Inject_Wheel(0, 1);  // one notch away from the player
  EXPECT_EQ(FrameAndWheelAsTheGameReadsIt(), kSimulatedWheel);
  EXPECT_EQ(FrameAndWheelAsTheGameReadsIt(), 1);
  EXPECT_EQ(FrameAndWheelAsTheGameReadsIt(), 0);
}

// While the game has turned the mouse off, a click (pressed and let go between two frames) and a
// wheel turn are not the game's: when the game turns the mouse on again, its first frame sees
// neither, and a click and a turn made then are read as ever.
TEST_F(WaitInput, MouseInputMadeWhileTheGameTurnedTheMouseOffIsNotItsLater) {
  RunCommon(kMouseOff);
  Poll();
  Win32Inject_MouseMove(20, 20);
  Win32Inject_MouseButton(1, true);
  Win32Inject_MouseButton(1, false);
  Win32Inject_Wheel(0, 2);
  Poll();
  Poll();
  RunCommon(kMouseOn);
  EXPECT_EQ(FrameAndMouseAsTheGameReadsIt(), 0) << "a click made while the mouse was off";
  RunCommon(kWheelReader);
  EXPECT_EQ(Get(interpreter_test::V(2)), 0) << "a wheel turned while the mouse was off";
  Win32Inject_MouseButton(1, true);
  Win32Inject_MouseButton(1, false);
  Win32Inject_Wheel(0, -1);
  EXPECT_EQ(FrameAndMouseAsTheGameReadsIt(), kMouseLeftHeld);
  RunCommon(kWheelReader);
  EXPECT_EQ(Get(interpreter_test::V(2)), -1);
}

// The touch the game reads is the fingers on the window now, whatever the game did to the mouse
// and whatever box waited meanwhile: with the mouse turned off, after a box closed over a finger
// held, and once the finger is lifted.
TEST_F(WaitInput, TheTouchTheGameReadsIsTheFingersDownNow) {
  auto touchX = [this] {
    Poll();
    RunCommon(kTouchReader);
    return Get(interpreter_test::V(3));
  };
  Win32Inject_Touch(0, 1, 30, 40);
  ZeRad::PumpMessages();
  RunCommon(kMouseOff);
  EXPECT_EQ(touchX(), 30) << "the mouse off";
  RunCommon(kMouseOn);
  for (const Wait& wait : ClickableWaits()) {
    SCOPED_TRACE(wait.what);
    OpenWithKey(wait, kWaitSpace);
    Poll();
    EXPECT_EQ(touchX(), 30);
  }
  Win32Inject_Touch(0, -1, 30, 40);
  ZeRad::PumpMessages();
  EXPECT_EQ(touchX(), -1);
}

}  // namespace
