// Boxes that wait for the player while a replay is recorded or played: the end of a played
// stream and a seed that differs each show one box, which the player's own key or click closes
// while the stream stays where it is; a replay recorded across a box plays back in step; and a
// box raised by a box's own steps is logged once instead of opening boxes without end. The
// boxes wait headless for injected input, so the library is started; a watchdog ends a box that
// would never see the player.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/error_box.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/core/player_input.h"
#include "engine/core/random_source.h"
#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "library/core/clock.h"
#include "library/system/library_init.h"
#include "platform/win32/user32_inject.h"
#include "tests/engine/core/replay_frames.h"

namespace {

// DirectInput codes.
constexpr int kReplayBoxSpace = 57, kReplayBoxRight = 205, kReplayBoxF12 = 88;
// More boxes open inside one another than any sound wait would show.
constexpr int kRunawayBoxes = 20;
int g_replayBoxesEntered = 0;

// Counts the boxes that get past their silence checks (each hides the mask first) and stops a
// run of boxes opening inside boxes by throwing out of the innermost.
void CountBoxAndStopARunaway() {
  if (++g_replayBoxesEntered > kRunawayBoxes) throw std::runtime_error("boxes open inside boxes without end");
}

// A step of a box that reports a fault of its own through a box.
int g_innerBoxes = 0;
void RaiseInnerBox() {
  CountBoxAndStopARunaway();
  ++g_innerBoxes;
  ErrorBox(true, "inner", "", "");
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class ReplayBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    ASSERT_EQ(ZeRad::InitializeLibrary(), 0);
    // A box that never sees the player ends the program instead of hanging the suite.
    alarm(60);
    hooks_ = g_ErrorBoxHooks;
    g_ErrorBoxHooks.hideScreenMask = &CountBoxAndStopARunaway;
    g_replayBoxesEntered = 0;
    g_ErrorBoxWaitsHeadless = true;
    savedLanguage_ = InterfaceLanguage;
    InterfaceLanguage = 0;
    AssignGameRuntime(g_GameRuntime, Game_Runtime());
    g_GameRuntime.sceneNumber = 1;
    savedWidth_ = ScreenWidth;
    savedHeight_ = ScreenHeight;
    ScreenWidth = 640;
    ScreenHeight = 480;
    g_InputState = InputState();
    Poll();
  }
  void TearDown() override {
    Win32Inject_ReleaseAll();
    ReplayPlaying = 0;
    ReplayEnded = 0;
    Poll();
    g_ReplayRecorder = ReplayRecorder();
    g_InputState = InputState();
    g_ErrorBoxHooks = hooks_;
    g_ErrorBoxWaitsHeadless = false;
    InterfaceLanguage = savedLanguage_;
    g_GameRuntime.sceneNumber = 0;
    ScreenWidth = savedWidth_;
    ScreenHeight = savedHeight_;
    alarm(0);
    ZeRad::TerminateLibrary();
    ASSERT_EQ(chdir(previous_), 0);
  }

  static void Poll() { replay_test::PollFrame(); }
  static void Play(std::vector<uint8_t> codes, std::vector<int32_t> values) {
    replay_test::PlayStream(std::move(codes), std::move(values));
  }
  std::string Log() const { return ReadWholeFile(folder_.path() + "/Game_ErrorLog.txt"); }

  TempFolder folder_;
  char previous_[4096] = {};
  ErrorBoxHooks hooks_;
  int savedWidth_ = 0, savedHeight_ = 0;
  int savedLanguage_ = 0;
};

// The two ways the player answers a box: the decision key and a click.
struct Answer {
  const char* what;
  std::function<void(bool)> press;
};
const std::vector<Answer>& Answers() {
  static const std::vector<Answer> answers = {
      {"decision key", [](bool down) { Win32Inject_Key(kReplayBoxSpace, down); }},
      {"click",
       [](bool down) {
         Win32Inject_MouseMove(20, 20);
         Win32Inject_MouseButton(1, down);
       }},
  };
  return answers;
}

// The end of a played stream shows its box once; the player's own decision key or click closes
// it (the stream's last frames held the decision, which must not count), and the replay is over.
TEST_F(ReplayBoxTest, TheEndShowsOneBoxThatThePlayersKeyOrClickCloses) {
  for (const Answer& answer : Answers()) {
    SCOPED_TRACE(answer.what);
    const std::string before = Log();
    const long boxes = g_ErrorBoxCount;
    Play({kReplaySeedRecord, 2}, {7, kReplayDecision});
    Poll();
    Poll();
    EXPECT_EQ(g_InputState.buttonHeld[0], 1) << "the stream's decision";
    answer.press(true);
    EXPECT_NO_THROW(Poll());
    EXPECT_EQ(g_ErrorBoxCount - boxes, 1);
    EXPECT_EQ(ReplayEnded, 1);
    EXPECT_EQ(g_ReplayRecorder.playedFrames, 3);
    EXPECT_EQ(Occurrences(Log().substr(before.size()), "リプレイデータが終了しました"), 1u);
    answer.press(false);
    EXPECT_NO_THROW(Poll());
    EXPECT_EQ(g_ErrorBoxCount - boxes, 1) << "an ended replay shows no further box";
    ReplayPlaying = 0;
    ReplayEnded = 0;
    Poll();
  }
}

// A tap (a touchpad's, or any click whose press and release reach the window in one pump)
// closes a box as a slow click does, though no poll of the box ever finds the button held: the
// box of an event as the end of a played stream's.
TEST_F(ReplayBoxTest, ATapClosesABox) {
  const auto previousPollHook = g_ErrorBoxPollHook;
  g_ErrorBoxPollHook = [](int, int pass) {
    if (pass == 2) {
      Win32Inject_MouseMove(20, 20);
      Win32Inject_MouseButton(1, true);
      Win32Inject_MouseButton(1, false);
    }
    ZeRad::WaitMilliseconds(2);
    if (pass > 100) throw std::runtime_error("the tap did not close the box");
  };
  const long boxes = g_ErrorBoxCount;
  EXPECT_NO_THROW(ErrorBox(true, "a box of an event", "", ""));
  Play({kReplaySeedRecord, 2}, {7, kReplayDecision});
  Poll();
  Poll();
  EXPECT_NO_THROW(Poll());
  EXPECT_EQ(ReplayEnded, 1);
  EXPECT_EQ(g_ErrorBoxCount - boxes, 2);
  g_ErrorBoxPollHook = previousPollHook;
}

// A seed check that differs shows its box once, the box's wait plays no frame, and the frame
// that met the check goes on with the run after it.
TEST_F(ReplayBoxTest, ASeedThatDiffersShowsOneBoxAndTheFrameGoesOn) {
  NextRandom(2, 12345);
  std::vector<uint8_t> codes = {kReplaySeedRecord};
  std::vector<int32_t> values = {12345};
  for (int i = 0; i < 9; ++i) {
    codes.push_back(1);
    values.push_back(kReplayRight);
  }
  codes.push_back(kReplaySeedCheck);
  values.push_back(99);
  codes.push_back(3);
  values.push_back(kReplayDecision);
  Play(codes, values);
  for (int frame = 0; frame < 9; ++frame) Poll();
  EXPECT_EQ(g_InputState.right, 1);
  const long boxes = g_ErrorBoxCount;
  Win32Inject_Key(kReplayBoxSpace, true);
  EXPECT_NO_THROW(Poll());
  EXPECT_EQ(g_ErrorBoxCount - boxes, 1);
  EXPECT_EQ(Occurrences(Log(), "乱数シードが違います 保存=99 現在=12345"), 1u);
  EXPECT_EQ(g_InputState.right, 0);
  EXPECT_EQ(g_InputState.buttonHeld[0], 1) << "the frame took the run after the check";
  EXPECT_EQ(g_InputState.buttonNew[0], 1);
  EXPECT_EQ(g_ReplayRecorder.playedFrames, 10);
  EXPECT_EQ(g_ReplayRecorder.codes[11], 2) << "the box's wait played no frame";
  EXPECT_EQ(ReplayEnded, 0);
}

// A replay recorded with a box in the middle, which waited several passes for a held click, plays
// back the frames the game saw, though the box is closed otherwise on playback.
TEST_F(ReplayBoxTest, AReplayRecordedAcrossABoxPlaysBackInStep) {
  constexpr int kFrames = 12, kBoxFrame = 4;
  // The keys of each frame: Space in frames 1-2 and 8-9, right in 3-7.
  auto keysOf = [](int frame) {
    Win32Inject_Key(kReplayBoxSpace, (frame >= 1 && frame <= 2) || (frame >= 8 && frame <= 9));
    Win32Inject_Key(kReplayBoxRight, frame >= 3 && frame <= 7);
  };
  std::vector<std::string> recorded, played;
  ReplayPlaying = 0;
  g_ReplayRecorder = ReplayRecorder();
  long boxes = g_ErrorBoxCount;
  for (int frame = 0; frame < kFrames; ++frame) {
    keysOf(frame);
    // The click goes down before the box's frame: the box sees it held, and closes after its
    // eleventh pass.
    Win32Inject_MouseMove(20, 20);
    Win32Inject_MouseButton(1, frame == kBoxFrame);
    Poll();
    recorded.push_back(replay_test::Seen(g_InputState));
    if (frame == kBoxFrame) {
      EXPECT_NO_THROW(ErrorBox(true, "in the middle", "", ""));
      recorded.push_back(replay_test::Seen(g_InputState));
    }
  }
  EXPECT_EQ(g_ErrorBoxCount - boxes, 1);
  Win32Inject_ReleaseAll();
  g_ReplayRecorder.CloseReplayRun();

  Play(g_ReplayRecorder.codes, g_ReplayRecorder.values);
  boxes = g_ErrorBoxCount;
  for (int frame = 0; frame < kFrames; ++frame) {
    EXPECT_NO_THROW(Poll());
    played.push_back(replay_test::Seen(g_InputState));
    if (frame == kBoxFrame) {
      // Closed at once by a new press of the player's decision key.
      Win32Inject_Key(kReplayBoxSpace, true);
      EXPECT_NO_THROW(ErrorBox(true, "in the middle", "", ""));
      Win32Inject_Key(kReplayBoxSpace, false);
      played.push_back(replay_test::Seen(g_InputState));
    }
  }
  EXPECT_EQ(g_ErrorBoxCount - boxes, 1);
  EXPECT_EQ(played, recorded);
  EXPECT_EQ(g_ReplayRecorder.playedFrames, kFrames);
  EXPECT_EQ(ReplayEnded, 0);
}

// The decision key that closes a box in normal play, still held at the next frame, is not a new
// press for the game; pressed again, it is.
TEST_F(ReplayBoxTest, TheKeyThatClosesABoxIsNotANewPressInTheGame) {
  Win32Inject_Key(kReplayBoxSpace, true);
  ErrorBox(true, "closed by the decision key", "", "");
  Poll();
  EXPECT_EQ(g_InputState.buttonHeld[0], 1);
  EXPECT_EQ(g_InputState.buttonNew[0], 0);
  Win32Inject_Key(kReplayBoxSpace, false);
  Poll();
  EXPECT_EQ(g_InputState.buttonHeld[0], 0);
  Win32Inject_Key(kReplayBoxSpace, true);
  Poll();
  EXPECT_EQ(g_InputState.buttonNew[0], 1);
}

// A box raised by one of a box's own steps (hiding the mask, writing the saves back, keeping the
// function keys, giving the font size back) is logged once; it neither runs those steps again
// nor waits.
TEST_F(ReplayBoxTest, ABoxRaisedByABoxsOwnStepIsLoggedOnce) {
  struct Step {
    const char* what;
    std::function<void()> install;
    int key;
  };
  const Step steps[] = {
      {"mask", [] { g_ErrorBoxHooks.hideScreenMask = &RaiseInnerBox; }, kReplayBoxSpace},
      {"save flush", [] { g_ErrorBoxHooks.flushSaveFiles = [] { return RaiseInnerBox(), true; }; }, kReplayBoxSpace},
      {"function keys", [] { g_ErrorBoxHooks.keepDebugKeys = &RaiseInnerBox; }, kReplayBoxF12},
      {"font size", [] { g_ErrorBoxHooks.baseFontSize = [] { return RaiseInnerBox(), 12; }; }, kReplayBoxSpace},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    g_ErrorBoxHooks = hooks_;
    g_ErrorBoxHooks.hideScreenMask = &CountBoxAndStopARunaway;
    step.install();
    g_replayBoxesEntered = 0;
    g_innerBoxes = 0;
    const std::string before = Log();
    Win32Inject_Key(step.key, true);
    EXPECT_NO_THROW(ErrorBox(true, "outer", "", ""));
    Win32Inject_Key(step.key, false);
    Poll();
    EXPECT_EQ(g_innerBoxes, 1);
    const std::string logged = Log().substr(before.size());
    EXPECT_EQ(Occurrences(logged, "outer\r\n"), 1u);
    EXPECT_EQ(Occurrences(logged, "inner\r\n"), 1u);
    EXPECT_EQ(g_GameRuntime.sceneNumber, 1);
  }
}

// The game may turn off every key, its buttons, the pad and the mouse; a box still closes on
// the player's own decision key or click, or nothing could ever close it.
TEST_F(ReplayBoxTest, ABoxClosesOnThePlayersKeyOrClickWhateverTheGameTurnedOff) {
  const auto previousPollHook = g_ErrorBoxPollHook;
  // A box that has not closed after this many polls never will.
  g_ErrorBoxPollHook = [](int, int pass) {
    ZeRad::WaitMilliseconds(2);
    if (pass > 100) throw std::runtime_error("the box does not see the player");
  };
  for (const Answer& answer : Answers()) {
    SCOPED_TRACE(answer.what);
    g_InputState.keyEnable.fill(0);
    g_InputState.enableDecision = g_InputState.enableCancel = g_InputState.enableSub = 0;
    g_InputState.enableMouse = g_InputState.enablePad = 0;
    Poll();
    answer.press(true);
    const long boxes = g_ErrorBoxCount;
    EXPECT_NO_THROW(ErrorBox(true, "the game turned its input off", "", ""));
    EXPECT_EQ(g_ErrorBoxCount - boxes, 1);
    answer.press(false);
    Poll();
    EXPECT_EQ(g_InputState.buttonHeld[0], 0) << "the game's own buttons stay off";
    EXPECT_EQ(g_InputState.mouseLeft, 0);
  }
  g_ErrorBoxPollHook = previousPollHook;
}

}  // namespace
