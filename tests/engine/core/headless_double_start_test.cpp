// Two starts of one game folder without a display: as with a window, only the first runs. A
// second start would write the same Game.ini and saves and begin the running game's error log
// anew. The claim is the game folder's, so games in other folders run beside it, and a start that
// is killed leaves the folder free.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "fixtures/test_game_build.h"
#include "fixtures/xvfb_display.h"

namespace fs = std::filesystem;

namespace headless_double_start {

class HeadlessDoubleStart : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tool = std::getenv("PLAVO_TOOL");
    player_ = std::getenv("PLAVO_PLAYER") != nullptr ? std::getenv("PLAVO_PLAYER") : "";
    if (tool == nullptr || player_.empty()) GTEST_SKIP() << "PLAVO_TOOL / PLAVO_PLAYER not set";
    tool_ = tool;
    game_ = MakeGame("game");
  }
  void TearDown() override {
    for (pid_t pid : running_) plavo_test::KillChild(pid);
  }

  std::string MakeGame(const std::string& name) {
    const std::string game = folder_.path() + "/" + name;
    EXPECT_TRUE(plavo_test::CopyTestGame(tool_, player_, game)) << "data make-test-game failed";
    return game;
  }

  // The player of `game` without a display; it plays `frames` frames (0: until it is ended). Its
  // standard error goes to `errors`.
  pid_t Start(const std::string& game, int frames, const std::string& errors,
              std::vector<std::pair<std::string, std::string>> environment = {}) {
    const pid_t pid = fork();
    if (pid != 0) {
      if (pid > 0) running_.push_back(pid);
      return pid;
    }
    if (chdir(game.c_str()) != 0) _exit(126);
    if (freopen("/dev/null", "w", stdout) == nullptr || freopen(errors.c_str(), "w", stderr) == nullptr) _exit(125);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("LANG", "C", 1);
    setenv("LC_ALL", "C", 1);
    if (frames > 0) {
      setenv("PLAVO_EXIT_AFTER_FRAMES", std::to_string(frames).c_str(), 1);
    } else {
      unsetenv("PLAVO_EXIT_AFTER_FRAMES");
    }
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    execl("./Plavo", "./Plavo", static_cast<char*>(nullptr));
    _exit(127);
  }

  // Starts `game` for `frames` frames and waits for its end; its exit status, -1 when it did not
  // end by itself within two minutes.
  int Run(const std::string& game, int frames, const std::string& errors) {
    const pid_t pid = Start(game, frames, errors);
    int status = 0;
    if (pid <= 0 || !plavo_test::EndsWithin(pid, 1200, 100, &status)) return -1;
    std::erase(running_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Starts the game that runs on through the test; returns its error log once its first error
  // box is in it (the test game reports one at its start and plays on).
  std::string StartTheRunningGame() {
    first_ = Start(game_, 0, folder_.path() + "/first-errors.txt");
    EXPECT_GT(first_, 0);
    std::string log;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (log.find("--------------------") == std::string::npos && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
    }
    return log;
  }

  bool StillRuns(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
  }

  TempFolder folder_;
  std::string tool_, player_, game_;
  pid_t first_ = -1;
  std::vector<pid_t> running_;
};

TEST_F(HeadlessDoubleStart, ASecondStartOfTheFolderIsRefusedAndAnotherFoldersGameRuns) {
  const std::string running = StartTheRunningGame();
  ASSERT_NE(running.find("--------------------"), std::string::npos) << "the running game logged no box";
  const std::string ini = game_ + "/Game.ini";
  const std::string settings = ReadWholeFile(ini);
  ASSERT_EQ(settings.rfind("Start=0\r\n", 0), 0u) << settings;
  fs::create_directory_symlink(game_, folder_.path() + "/link");

  // The same folder, also when reached through another name, is refused: exit status 1, and its
  // refusal (it names the program) after the running game's lines.
  std::string log = running;
  for (const std::string& spelling : {game_, folder_.path() + "/link"}) {
    SCOPED_TRACE(spelling);
    const std::string errors = folder_.path() + "/second-errors.txt";
    EXPECT_EQ(Run(spelling, 20, errors), 1) << ReadWholeFile(errors);
    EXPECT_NE(ReadWholeFile(errors).find("Plavo.exe"), std::string::npos) << ReadWholeFile(errors);
    const std::string after = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
    EXPECT_EQ(after.compare(0, log.size(), log), 0) << after;
    EXPECT_NE(after.find("Plavo.exe", log.size()), std::string::npos) << after;
    EXPECT_EQ(ReadWholeFile(ini), settings) << "the refused start wrote Game.ini";
    log = after;
  }

  // A game in a folder of its own plays beside the running one.
  const std::string other = MakeGame("other");
  const std::string errors = folder_.path() + "/other-errors.txt";
  EXPECT_EQ(Run(other, 20, errors), 0) << ReadWholeFile(errors);
  EXPECT_EQ(ReadWholeFile(other + "/Game_ErrorLog.txt").find("Plavo.exe"), std::string::npos);
  EXPECT_TRUE(StillRuns(first_)) << "the running game ended";
}

// A start that holds the folder and has not yet begun its game refuses a second just the same;
// killed there, it leaves nothing held, and the next start plays.
TEST_F(HeadlessDoubleStart, AKilledStartLeavesTheFolderFree) {
  first_ = Start(game_, 0, folder_.path() + "/first-errors.txt", {{"PLAVO_STOP_AT", "double-start-checked"}});
  ASSERT_GT(first_, 0);
  int status = 0;
  bool stopped = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!stopped && std::chrono::steady_clock::now() < end) {
    const pid_t got = waitpid(first_, &status, WNOHANG | WUNTRACED);
    ASSERT_TRUE(got == 0 || WIFSTOPPED(status)) << "the first start " << plavo_test::HowItEnded(status);
    stopped = got == first_;
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(stopped) << "the first start did not stop after its double-start check";

  const std::string errors = folder_.path() + "/second-errors.txt";
  EXPECT_EQ(Run(game_, 20, errors), 1) << ReadWholeFile(errors);
  EXPECT_NE(ReadWholeFile(game_ + "/Game_ErrorLog.txt").find("Plavo.exe"), std::string::npos);

  plavo_test::KillChild(first_);
  std::erase(running_, first_);
  EXPECT_EQ(Run(game_, 20, errors), 0) << ReadWholeFile(errors);
}

}  // namespace headless_double_start
