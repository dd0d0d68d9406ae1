// A second start in the folder of a game that runs on the same display: the running game's
// error log keeps every line it wrote, and the second start's "may already be running" box is
// added after them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/core/whole_file.h"
#include "fixtures/xvfb_player.h"

namespace double_start {

void WaitMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class DoubleStartTest : public plavo_test::XvfbPlayerTest {
 protected:
  DoubleStartTest() : XvfbPlayerTest(1024, 768, {"Xvfb", "xdotool"}, Game::kTestGame) {}
  void TearDown() override {
    for (pid_t pid : {first_, second_}) plavo_test::KillChild(pid);
  }

  // The player on the display; its standard error goes to `errors`. The desktop's box answers
  // at once, so a start that is refused ends by itself.
  pid_t StartPlayer(const std::string& errors) {
    plavo_test::PlayerStart start;
    start.environment = {
        {"PLAVO_GRAPHICS", "software"}, {"PLAVO_SYSTEM_MESSAGE_BOX", "default"}, {"LANG", "C"}, {"LC_ALL", "C"}};
    start.errors = errors;
    return XvfbPlayerTest::StartPlayer(start);
  }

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
  ASSERT_TRUE(plavo_test::EndsWithin(second_, 900, 100, &status)) << "the second start did not end";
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
