// A second start in the folder of a game that runs on the same display: the running game's
// error log keeps every line it wrote, and the second start's "may already be running" box is
// added after them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "fixtures/xvfb_display.h"

namespace double_start {

namespace fs = std::filesystem;

void WaitMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class DoubleStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tool = std::getenv("PLAVO_TOOL");
    const char* player = std::getenv("PLAVO_PLAYER");
    if (tool == nullptr || player == nullptr) GTEST_SKIP() << "run through ctest";
    for (const char* program : {"Xvfb", "xdotool"})
      if (!plavo_test::OnPath(program)) GTEST_SKIP() << program << " is not installed";
    server_ = std::make_unique<plavo_test::XvfbDisplay>(1024, 768);
    if (server_->display().empty()) GTEST_SKIP() << "Xvfb did not start";
    game_ = folder_.path() + "/game";
    ASSERT_EQ(std::system((std::string(tool) + " data make-test-game " + game_ + " > /dev/null").c_str()), 0);
    fs::copy_file(player, game_ + "/Plavo");
  }
  void TearDown() override {
    for (pid_t pid : {first_, second_}) {
      if (pid <= 0) continue;
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }

  // The player on the display; its standard error goes to `errors`. The desktop's box answers
  // at once, so a start that is refused ends by itself.
  pid_t StartPlayer(const std::string& errors) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(game_.c_str()) != 0) _exit(126);
      if (freopen("/dev/null", "w", stdout) == nullptr || freopen(errors.c_str(), "w", stderr) == nullptr) _exit(125);
      setenv("DISPLAY", server_->display().c_str(), 1);
      setenv("SDL_VIDEODRIVER", "x11", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("PLAVO_GRAPHICS", "software", 1);
      setenv("PLAVO_SYSTEM_MESSAGE_BOX", "default", 1);
      setenv("LANG", "C", 1);
      setenv("LC_ALL", "C", 1);
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("PLAVO_EXIT_AFTER_FRAMES");
      execl("./Plavo", "./Plavo", static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  TempFolder folder_;
  std::unique_ptr<plavo_test::XvfbDisplay> server_;
  std::string game_;
  pid_t first_ = -1, second_ = -1;
};

TEST_F(DoubleStartTest, TheRunningGamesErrorLogStaysAndTheRefusalFollowsIt) {
  const std::string log = game_ + "/Game_ErrorLog.txt";
  // An earlier run's log: the first start takes the folder and drops it.
  WriteWholeFile(log, "an earlier run\r\n");
  first_ = StartPlayer(folder_.path() + "/first-errors.txt");
  ASSERT_GT(first_, 0);
  // The test game's first error box waits for a key: its lines are in the log by then.
  std::string running;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (running.find("--------------------") == std::string::npos && std::chrono::steady_clock::now() < end) {
    WaitMs(100);
    running = ReadWholeFile(log);
  }
  ASSERT_NE(running.find("--------------------"), std::string::npos) << "the running game logged no box";
  EXPECT_EQ(running.find("an earlier run"), std::string::npos) << running;
  int status = 0;
  ASSERT_EQ(waitpid(first_, &status, WNOHANG), 0) << "the first start ended";

  second_ = StartPlayer(folder_.path() + "/second-errors.txt");
  ASSERT_GT(second_, 0);
  bool ended = false;
  for (int i = 0; i < 900 && !ended; ++i) {
    ended = waitpid(second_, &status, WNOHANG) == second_;
    if (!ended) WaitMs(100);
  }
  ASSERT_TRUE(ended) << "the second start did not end";
  second_ = -1;

  const std::string after = ReadWholeFile(log);
  EXPECT_EQ(after.compare(0, running.size(), running), 0) << after;
  // The refusal names the program in either language.
  const size_t refusal = after.find("Plavo.exe");
  EXPECT_NE(refusal, std::string::npos) << after;
  EXPECT_GE(refusal, running.size()) << after;
  EXPECT_EQ(waitpid(first_, &status, WNOHANG), 0) << "the running game ended";
}

}  // namespace double_start
