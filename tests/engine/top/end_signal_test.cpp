// SIGTERM while a frame runs on: an event that loops without a wait and does slow commands each
// time round (a save, a file read into a string) keeps one frame running for as long as the
// per-frame command limit takes. The player, started headless on such a game, ends within 5 s of
// the signal as it ends between frames: exit status 0, Game.ini written with Start=0, and the
// save whole, with no temporary file of a write left beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "fixtures/xvfb_display.h"
#include "tools/test_game_writer.h"

namespace end_signal {

namespace fs = std::filesystem;
using plavo::tools::TestCommand;
using plavo::tools::TestCommonEvent;
using plavo::tools::TestGame;

TestCommand Command(std::vector<int32_t> arguments, int indent, std::vector<std::string> strings = {}) {
  TestCommand c;
  c.arguments = std::move(arguments);
  c.indent = static_cast<uint8_t>(indent);
  c.strings = std::move(strings);
  return c;
}

// The small test game with one common event that starts at once (`trigger` 1 on the main
// runner, 3 in parallel) and loops for ever: a save to slot 1, then a file read into string
// variable 0.
TestGame SlowLoopGame(uint8_t trigger) {
  TestGame game = plavo::tools::MakeSmallTestGame();
  // Room for the variables the loop names: normal and string variables.
  while (game.system.types.size() < 24) game.system.types.push_back({"t", "", -2, 0, {{"v", 1000, 0}}, {}, {}, {}});
  for (const size_t type : {size_t{14}, size_t{15}}) {
    game.system.types[type].entryNames.assign(100, "");
    game.system.types[type].ints.assign(100, {0});
    game.system.types[type].strings.assign(100, {});
  }
  TestCommonEvent loop;
  loop.name = "slow loop";
  loop.condition = static_cast<uint8_t>(0x10 | trigger);  // while variable 0 >= 0: always
  loop.conditionVariable = 2000000;
  loop.conditionValue = 0;
  loop.commands = {
      Command({170}, 0),
      Command({220, 0, 1}, 1),
      Command({122, 3000000, 0x500, 0, 0}, 1, {"Data/BasicData/Game.dat"}),
      Command({498}, 1),
      Command({0}, 0),
  };
  game.commonEvents = {loop};
  return game;
}

TEST(EndSignal, SigtermDuringAFrameOfSlowCommandsEndsThePlayerWithinFiveSeconds) {
  const char* player = std::getenv("PLAVO_PLAYER");
  if (player == nullptr) GTEST_SKIP() << "PLAVO_PLAYER not set";
  const struct {
    const char* name;
    uint8_t trigger;
  } cases[] = {{"the main runner", 1}, {"a parallel common event", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string game = folder.path() + "/game";
    std::string error;
    ASSERT_TRUE(plavo::tools::WriteTestGame(SlowLoopGame(c.trigger), game, false, &error)) << error;
    fs::copy_file(player, game + "/Plavo");
    const std::string errors = folder.path() + "/errors.txt";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(game.c_str()) != 0 || freopen("/dev/null", "w", stdout) == nullptr ||
          freopen(errors.c_str(), "w", stderr) == nullptr)
        _exit(125);
      for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("LANG", "C", 1);
      setenv("LC_ALL", "C", 1);
      execl("./Plavo", "./Plavo", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The first save is written once the loop runs, inside the first frame of play; the loop is
    // then well inside that frame.
    const std::string save = game + "/Save/SaveData01.sav";
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 6000 && !fs::exists(save) && !(ended = waitpid(pid, &status, WNOHANG) == pid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended || !fs::exists(save)) {
      if (!ended) plavo_test::KillChild(pid);
      FAIL() << "the loop did not save; the player " << (ended ? plavo_test::HowItEnded(status) : "ran on") << "\n"
             << ReadWholeFile(errors);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the player ended by itself: " << plavo_test::HowItEnded(status);
    const auto saveSize = fs::file_size(save);
    kill(pid, SIGTERM);
    if (!plavo_test::EndsWithin(pid, 500, 10, &status)) {
      plavo_test::KillChild(pid);
      ADD_FAILURE() << "still running 5 s after SIGTERM";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << plavo_test::HowItEnded(status);
    EXPECT_EQ(ReadWholeFile(game + "/Game.ini").rfind("Start=0\r\n", 0), 0u) << ReadWholeFile(game + "/Game.ini");
    // Every save of the loop has the same length; a write the signal cut off would leave its
    // temporary file beside the save.
    std::vector<std::string> saves;
    for (const auto& entry : fs::directory_iterator(game + "/Save")) saves.push_back(entry.path().filename());
    EXPECT_EQ(saves, std::vector<std::string>{"SaveData01.sav"});
    EXPECT_EQ(fs::file_size(save), saveSize);
  }
}

}  // namespace end_signal
