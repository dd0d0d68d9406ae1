// The player's presses in play and the saves the game reads: each press the map scene's frame
// takes begins a new ask of the player's, in which the first save that may not be read is said
// so in a box. A program of its own: the frame reads injected keys, so the whole library is
// started.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/error_box.h"
#include "engine/core/globals.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/runner_game.h"
#include "engine/top/map_scene.h"
#include "engine/top/save_file.h"
#include "library/core/clock.h"
#include "library/system/library_init.h"
#include "platform/win32/user32_inject.h"
#include "tests/engine/top/steady_frame_clock.h"

namespace {

constexpr int kSaveAskKeyA = 30;  // DirectInput code

// A frame clock that holds the key of a letter down through the first and the fifth turn and up
// through the others. The loop pumps at least once before each turn's input update, and the
// pacing may pump many more times in between (a fast measured frame rate busy-waits on the
// clock), so the key follows the scene's turn count, not the number of pumps.
class TwoPressesClock : public top_test::SteadyFrameClock {
 public:
  explicit TwoPressesClock(const long& turns) : turns_(turns) {}
  bool Pump() override {
    const bool down = turns_ == 0 || turns_ == 4;
    if (down != down_) {
      Win32Inject_Key(kSaveAskKeyA, down);
      down_ = down;
      // The library reads the keys at most once a millisecond.
      ZeRad::WaitMilliseconds(2);
    }
    ZeRad::PumpMessages();
    return false;
  }

 private:
  const long& turns_;
  bool down_ = false;
};

class SaveAsk : public interpreter_test::RunnerGame {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZeRad::InitializeLibrary(), 0);
    ZeRad::SetDrawTarget(-2);
    g_InputState = InputState();
    interpreter_test::TestGame game = interpreter_test::MakeInterpreterGame();
    // Variable 0 := variable 0 of save 1, every frame.
    game.commonEvents = {interpreter_test::Common(
        "reader", {interpreter_test::Cmd({221, interpreter_test::V(0), 1, interpreter_test::V(0)})})};
    game.commonEvents[0].condition = 0x23;  // parallel, always
    Boot(game);
    // No sprite to build and no tileset image to load.
    g_MapState.events.clear();
    g_MapState.tilesetImageName.clear();
    g_MapState.autotileImageNames.fill("");
    g_ErrorBoxWaitsHeadless = false;
  }
  void TearDown() override {
    Win32Inject_ReleaseAll();
    ZeRad::PumpMessages();
    g_InputState = InputState();
    AssignSaveCache(SaveCache());
    ZeRad::TerminateLibrary();
    RunnerGame::TearDown();
  }
};

// The game reads save 1 every frame from a Save folder the player's user may not read: each key
// the player presses in play lets the next read say so, in one box, and the frames between the
// presses read it again without a word. Root reads every file, so a run as root plays as the
// user nobody.
TEST_F(SaveAsk, EachPressInPlayLetsTheNextUnreadableSaveSaySoOnce) {
  const bool root = geteuid() == 0;
  const passwd* nobody = root ? getpwnam("nobody") : nullptr;
  if (root && nobody == nullptr) GTEST_SKIP() << "no user nobody to play as";
  namespace fs = std::filesystem;
  // The game, which its temporary folder keeps to its owner, is the player's to read and to
  // write its error log into.
  fs::permissions(GameFolder, fs::perms::all, fs::perm_options::add);
  const std::string save = GameFolder + "Save";
  fs::create_directories(save);
  std::ofstream(save + "/SaveData01.sav") << "a save";
  fs::permissions(save, fs::perms::none);
  const long boxesBefore = g_ErrorBoxCount;
  MapScene scene;
  TwoPressesClock clock(scene.turns);
  scene.turnLimit = 8;
  // Root stays the saved user, to come back to.
  if (root) {
    ASSERT_EQ(setresuid(nobody->pw_uid, nobody->pw_uid, static_cast<uid_t>(-1)), 0);
  }
  scene.RunMapFrameLoop(clock);
  if (root) {
    ASSERT_EQ(setresuid(0, 0, static_cast<uid_t>(-1)), 0);
  }
  fs::permissions(save, fs::perms::owner_all);
  ASSERT_EQ(scene.turns, 8);
  // The game raises no other box.
  EXPECT_EQ(g_ErrorBoxCount - boxesBefore, 2);
  EXPECT_NE(g_GameRuntime.lastErrorText.find("エラー：セーブデータが読み込めませんでした、フォルダのアクセス権限を確認してください\nSave\n"),
            std::string::npos)
      << g_GameRuntime.lastErrorText;
}

}  // namespace
