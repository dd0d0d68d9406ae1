// The error box: when it stays silent, what it logs (game folder stripped, CR LF lines, the
// closing dashes), the last error text and the debug log, and its wait for the player, answered
// by scripted input, or ended by closing the window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/core/error_box.h"
#include "library/core/clock.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/system/library_init.h"
#include "platform/win32/user32_inject.h"
#include "engine/core/debug_window.h"

namespace {

class ErrorBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    savedFolder_ = GameFolder;
    GameFolder = "/games/demo/";
    InterfaceLanguage = 0;
    AssignGameRuntime(g_GameRuntime, Game_Runtime());
    g_GameRuntime.sceneNumber = 1;
    DebugLogText.clear();
    g_RunningEventId = 4;
    g_RunningCommonEventId = -1;
    g_RunningLine = 9;
  }
  void TearDown() override {
    GameFolder = savedFolder_;
    g_GameRuntime.sceneNumber = 0;
    g_ErrorBoxWaitsHeadless = false;
    ASSERT_EQ(chdir(previous_), 0);
  }
  std::string Log() const { return ReadWholeFile(folder_.path() + "/Game_ErrorLog.txt"); }

  TempFolder folder_;
  char previous_[4096] = {};
  std::string savedFolder_;
};

TEST_F(ErrorBoxTest, SilentWhileTheTitleRestartsOrTheStateIsReplaced) {
  const long boxes = g_ErrorBoxCount;
  g_GameRuntime.sceneNumber = 0;
  ErrorBox(true, "a", "b", "c");
  g_GameRuntime.sceneNumber = 1;
  g_GameRuntime.stateReplaced = 1;
  ErrorBox(true, "a", "b", "c");
  EXPECT_EQ(g_ErrorBoxCount, boxes);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(g_GameRuntime.lastErrorText, "");
}

TEST_F(ErrorBoxTest, LogsTheLinesWithTheGameFolderStripped) {
  ErrorBox(true, "word /games/demo/Picture/a.png missing", "word /games/demo/Picture/a.png missing",
           "/games/demo/x.txt");
  ErrorBox(false, "one\ntwo", "", "three");
  EXPECT_EQ(Log(),
            "Picture/a.png missing\r\nword /games/demo/Picture/a.png missing\r\nx.txt\r\n--------------------\r\n"
            "one\r\ntwo\r\n\r\nthree\r\n--------------------\r\n");
  EXPECT_EQ(g_GameRuntime.lastErrorText, "one\ntwo\n\nthree");
  const std::string tail = ConvertUtf8ToCodePage(CurrentDataLocaleName(), "one\ntwo\r\n\r\nthree -->[MapEv4/9行]\r\n");
  ASSERT_GE(DebugLogText.size(), tail.size());
  EXPECT_EQ(DebugLogText.substr(DebugLogText.size() - tail.size()), tail);
}

// An error log that cannot be opened for appending (here a link into a folder that is not
// there) is deleted and made anew, and the box's lines go into the new one.
TEST_F(ErrorBoxTest, ALogThatCannotBeOpenedIsMadeAnew) {
  const std::string log = folder_.path() + "/Game_ErrorLog.txt";
  ASSERT_EQ(symlink("missing/folder/log.txt", log.c_str()), 0);
  testing::internal::CaptureStderr();
  ErrorBox(false, "first", "", "");
  testing::internal::GetCapturedStderr();
  struct stat info {};
  ASSERT_EQ(lstat(log.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode)) << "the log was not made anew";
  EXPECT_EQ(Log(), "first\r\n\r\n\r\n--------------------\r\n");
}

TEST_F(ErrorBoxTest, WaitsForTheConfirmKeyOrEndsWithTheWindow) {
  ASSERT_EQ(ZeRad::InitializeLibrary(), 0);
  g_ErrorBoxWaitsHeadless = true;
  // The confirm key, pressed before the box polls: the box closes in its first pass.
  Win32Inject_Key(0x2C, true);
  ErrorBox(true, "waiting", "", "");
  Win32Inject_Key(0x2C, false);
  EXPECT_EQ(g_GameRuntime.sceneNumber, 1);
  // Closing the window while the box waits ends the game in order.
  Win32Inject_Close();
  ErrorBox(true, "closing", "", "");
  EXPECT_EQ(g_GameRuntime.sceneNumber, -1);
  EXPECT_EQ(g_GameRuntime.commandCounter, kCommandLimitPerFrame);
  EXPECT_NE(Log().find("closing\r\n"), std::string::npos);
  ZeRad::TerminateLibrary();
}

// A box raised while the frame draws into another image (the screen effects' screen) is drawn
// where the player sees it, on the back screen; the frame then goes on drawing where it drew,
// inside the area it had set, and its image holds no band.
TEST_F(ErrorBoxTest, DrawsOnTheBackScreenWhereverTheFrameDraws) {
  ASSERT_EQ(ZeRad::SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(ZeRad::InitializeLibrary(), 0);
  const int savedWidth = ScreenWidth;
  ScreenWidth = 640;
  g_ErrorBoxWaitsHeadless = true;
  // The band as the box shows it: the back screen read while the box waits.
  static uint32_t band = 0;
  band = 0xFFFFFFFF;
  g_ErrorBoxPollHook = [](int, int pass) {
    if (pass == 0) {
      const int target = ZeRad::GetDrawTarget();
      RECT area{};
      ZeRad::GetDrawClipArea(&area);
      ZeRad::SetDrawTarget(-2);
      band = static_cast<uint32_t>(ZeRad::ReadDrawTargetPixel(320, 280)) & 0xFFFFFF;
      ZeRad::SetDrawTarget(target);
      ZeRad::SetDrawClipArea(area.left, area.top, area.right, area.bottom);
    }
    Win32Inject_Key(57, pass >= 1);
    ZeRad::WaitMilliseconds(2);
  };
  ZeRad::SetDrawTarget(-2);
  ZeRad::ClearDrawTarget();
  const int frameImage = ZeRad::CreateDrawableGraph(640, 480, 0);
  ASSERT_GT(frameImage, 0);
  ASSERT_EQ(ZeRad::SetDrawTarget(frameImage), 0);
  ZeRad::ClearDrawTarget();
  ZeRad::SetDrawClipArea(0, 0, 100, 100);
  ErrorBox(false, "drawn where it is seen", "", "");
  g_ErrorBoxPollHook = nullptr;
  Win32Inject_Key(57, false);
  EXPECT_EQ(ZeRad::GetDrawTarget(), frameImage);
  RECT clip{};
  ZeRad::GetDrawClipArea(&clip);
  EXPECT_EQ(clip.right, 100);
  EXPECT_EQ(clip.bottom, 100);
  EXPECT_EQ(ZeRad::ReadDrawTargetPixel(320, 280) & 0xFFFFFF, 0) << "no band in the frame's image";
  // The band, dark green at 240 of 255 over the cleared screen.
  EXPECT_EQ(band >> 16, 0u) << std::hex << band;
  EXPECT_NEAR(static_cast<int>((band >> 8) & 0xFF), 47, 1) << std::hex << band;
  EXPECT_EQ(band & 0xFF, 0u) << std::hex << band;
  ScreenWidth = savedWidth;
  ZeRad::TerminateLibrary();
}

// A dismissed box leaves its band on the back screen until the next frame draws over it; a box
// that follows with no frame between is drawn over it.
TEST_F(ErrorBoxTest, TheBandStaysUntilTheNextFrameDrawsOverIt) {
  ASSERT_EQ(ZeRad::SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(ZeRad::InitializeLibrary(), 0);
  const int savedWidth = ScreenWidth;
  ScreenWidth = 640;
  g_ErrorBoxWaitsHeadless = true;
  // The first pass lets the confirm key go, the next presses it.
  g_ErrorBoxPollHook = [](int, int pass) {
    Win32Inject_Key(57, pass >= 1);
    ZeRad::WaitMilliseconds(2);
  };
  ZeRad::SetDrawTarget(-2);
  ZeRad::ClearDrawTarget();
  ErrorBox(false, "first", "", "");
  Win32Inject_Key(57, false);
  ZeRad::WaitMilliseconds(2);
  // Dark green at 240 of 255 over the cleared screen, and twice over it after a second box.
  const int once = ZeRad::ReadDrawTargetPixel(320, 280) & 0xFFFFFF;
  EXPECT_NEAR(once >> 8 & 0xFF, 47, 1) << std::hex << once;
  EXPECT_EQ(ZeRad::ReadDrawTargetPixel(320, 140) & 0xFFFFFF, 0) << "above the band";
  ErrorBox(false, "second", "", "");
  g_ErrorBoxPollHook = nullptr;
  Win32Inject_Key(57, false);
  const int twice = ZeRad::ReadDrawTargetPixel(320, 280) & 0xFFFFFF;
  EXPECT_NEAR(twice >> 8 & 0xFF, 47 + 47 * 15 / 255, 1) << std::hex << twice;
  ScreenWidth = savedWidth;
  ZeRad::TerminateLibrary();
}

// Every character of the lines shows in the band, the underscore too: it lies under the line,
// where the anti-aliased font's small sizes have a stroke thinner than a pixel.
TEST_F(ErrorBoxTest, ShowsEveryCharacterOfItsLines) {
  ASSERT_EQ(ZeRad::SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(ZeRad::InitializeLibrary(), 0);
  const int savedWidth = ScreenWidth;
  ScreenWidth = 640;
  g_ErrorBoxWaitsHeadless = true;
  // The light pixels of each line's rows, counted while the box waits.
  static int light[3];
  g_ErrorBoxPollHook = [](int, int pass) {
    if (pass == 0) {
      const int tops[3] = {200, 234, 260};
      for (int line = 0; line < 3; ++line) {
        light[line] = 0;
        for (int y = tops[line]; y < tops[line] + 16; ++y)
          for (int x = 0; x < 640; ++x) light[line] += (ZeRad::ReadDrawTargetPixel(x, y) & 0xFF) > 64 ? 1 : 0;
      }
    }
    Win32Inject_Key(57, pass >= 1);
    ZeRad::WaitMilliseconds(2);
  };
  ZeRad::SetDrawTarget(-2);
  ZeRad::ClearDrawTarget();
  ErrorBox(false, "________", "________", "________");
  g_ErrorBoxPollHook = nullptr;
  Win32Inject_Key(57, false);
  for (int line = 0; line < 3; ++line) EXPECT_GT(light[line], 20) << "line " << line + 1;
  ScreenWidth = savedWidth;
  ZeRad::TerminateLibrary();
}

// A script in place of the pauses between polls: it sees each poll of a box with the number of
// boxes waiting, lets the confirm key (Enter) go before the first poll and presses it before the
// third, in which the box closes; a box raised from within a waiting one is seen one deeper, and the outer box
// goes on waiting after it.
TEST_F(ErrorBoxTest, AScriptTakesThePausesBetweenPollsAndSeesNestedBoxes) {
  ASSERT_EQ(ZeRad::InitializeLibrary(), 0);
  g_ErrorBoxWaitsHeadless = true;
  static std::vector<std::pair<int, int>> polls;
  polls.clear();
  g_ErrorBoxPollHook = [](int depth, int pass) {
    polls.emplace_back(depth, pass);
    // The library reads the keyboard at most once a millisecond: each change is given time.
    if (pass == 0 || pass == 2) {
      Win32Inject_Key(28, pass == 2);
      ZeRad::WaitMilliseconds(2);
    }
    if (depth == 1 && pass == 1) ErrorBox(false, "inner", "", "");
  };
  const long boxes = g_ErrorBoxCount;
  ErrorBox(false, "outer", "", "");
  g_ErrorBoxPollHook = nullptr;
  Win32Inject_Key(28, false);
  EXPECT_EQ(g_ErrorBoxCount, boxes + 2);
  EXPECT_EQ(g_GameRuntime.sceneNumber, 1);
  const std::vector<std::pair<int, int>> start{{1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}, {1, 2}};
  ASSERT_GE(polls.size(), start.size());
  EXPECT_EQ((std::vector<std::pair<int, int>>(polls.begin(), polls.begin() + 6)), start);
  // The key stayed down from the inner box: the outer one closes on the hold, in its 11th poll.
  EXPECT_EQ(polls.back(), (std::make_pair(1, 11)));
  ZeRad::TerminateLibrary();
}

}  // namespace
