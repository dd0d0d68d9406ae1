// A second start in the folder of a game that runs on the same display: the running game's
// error log keeps every line it wrote, and the second start's "may already be running" box is
// added after them; the running game's Game.ini stays as that game wrote it. So it is when the
// second start comes while the first is still starting.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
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

  // The player on the display; its standard error goes to `errors`. By default the desktop's
  // box answers at once, so a start that is refused ends by itself; with "off" the box shows in
  // a window of the player's own and waits for its button.
  pid_t StartPlayer(const std::string& errors, const char* systemBox = "default") {
    plavo_test::PlayerStart start;
    start.environment = {
        {"PLAVO_GRAPHICS", "software"}, {"PLAVO_SYSTEM_MESSAGE_BOX", systemBox}, {"LANG", "C"}, {"LC_ALL", "C"}};
    start.errors = errors;
    return XvfbPlayerTest::StartPlayer(start);
  }

  // Starts the first game and waits until it runs: the test game's first error box waits for a
  // key, and its lines are in the error log by then. The log as it is then.
  std::string StartTheRunningGame() {
    first_ = StartPlayer(folder_.path() + "/first-errors.txt");
    EXPECT_GT(first_, 0);
    std::string running;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (running.find("--------------------") == std::string::npos && std::chrono::steady_clock::now() < end) {
      WaitMs(100);
      running = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
    }
    return running;
  }

  pid_t first_ = -1, second_ = -1;
};

TEST_F(DoubleStartTest, TheRunningGamesErrorLogStaysAndTheRefusalFollowsIt) {
  const std::string log = game_ + "/Game_ErrorLog.txt";
  // An earlier run's log: the first start takes the folder and drops it.
  WriteWholeFile(log, "an earlier run\r\n");
  const std::string running = StartTheRunningGame();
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

// A start that the double-start check refuses writes nothing into the running game's Game.ini:
// not while its box waits (a crash guard armed there made the next start report a failed start
// and forced its window mode, and stayed armed when the refused start was killed at its box), and
// not when its box is closed (the guard of a game still starting was disarmed, and its settings
// were written over with the refused start's). A third start is refused the same way.
TEST_F(DoubleStartTest, ARefusedStartLeavesTheRunningGamesGameIniAlone) {
  namespace fs = std::filesystem;
  ASSERT_NE(StartTheRunningGame().find("--------------------"), std::string::npos) << "the running game logged no box";
  const std::string ini = game_ + "/Game.ini";
  const std::string left = ReadWholeFile(ini);
  ASSERT_EQ(left.rfind("Start=0\r\n", 0), 0u) << left;
  const fs::file_time_type written = fs::last_write_time(ini);

  second_ = StartPlayer(folder_.path() + "/second-errors.txt", "off");
  ASSERT_GT(second_, 0);
  plavo_test::XvfbDisplay::WindowBox box;
  std::string id;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (id.empty() && std::chrono::steady_clock::now() < end) {
    WaitMs(100);
    id = server_->VisibleWindow(second_, [](const auto& b) { return b.width > 0 && b.height > 0; }, &box);
  }
  ASSERT_FALSE(id.empty()) << "the refused start showed no box";
  EXPECT_EQ(ReadWholeFile(ini), left) << "while the refused start's box waits";
  // OK stands at the bottom right of the box. A box shown on a busy machine may take its first
  // click before its button is there to take it: while it still shows, it is clicked again.
  int status = 0;
  bool ended = false;
  const auto clicking = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!ended && std::chrono::steady_clock::now() < clicking) {
    if (!server_->VisibleWindow(second_, [](const auto& b) { return b.width > 0 && b.height > 0; }).empty())
      X("xdotool mousemove " + std::to_string(box.x + box.width - 50) + " " +
        std::to_string(box.y + box.height - 22) + " click 1");
    ended = plavo_test::EndsWithin(second_, 100, 100, &status);
  }
  ASSERT_TRUE(ended) << "the click on OK did not end the box";
  second_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << plavo_test::HowItEnded(status);
  EXPECT_EQ(ReadWholeFile(ini), left) << "after the refused start ended";
  EXPECT_EQ(fs::last_write_time(ini), written) << "the refused start wrote Game.ini";

  second_ = StartPlayer(folder_.path() + "/third-errors.txt");
  ASSERT_GT(second_, 0);
  ASSERT_TRUE(plavo_test::EndsWithin(second_, 900, 100, &status)) << "the third start did not end";
  second_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << plavo_test::HowItEnded(status);
  const std::string log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
  const size_t refusal = log.find("Plavo.exe");
  EXPECT_NE(log.find("Plavo.exe", refusal + 1), std::string::npos) << "the third start was not refused\n" << log;
  EXPECT_EQ(ReadWholeFile(ini), left) << "after the third start";
  EXPECT_EQ(fs::last_write_time(ini), written) << "the third start wrote Game.ini";
  EXPECT_EQ(waitpid(first_, &status, WNOHANG), 0) << "the running game ended";
}

// Two starts of a game at one moment: the first has decided to run (it wrote Game.ini) and stands
// (stopped) before its window is made; a second start then is refused all the same and writes
// nothing into Game.ini, and the first goes on and runs.
TEST_F(DoubleStartTest, OfTwoStartsAtOneMomentOnlyOneRuns) {
  namespace fs = std::filesystem;
  plavo_test::PlayerStart start;
  start.environment = {{"PLAVO_GRAPHICS", "software"},
                       {"PLAVO_STOP_AT", "double-start-checked"},
                       {"LANG", "C"},
                       {"LC_ALL", "C"}};
  first_ = XvfbPlayerTest::StartPlayer(start);
  ASSERT_GT(first_, 0);
  int status = 0;
  bool stopped = false;
  for (int i = 0; i < 9000 && !stopped; ++i) {
    const pid_t got = waitpid(first_, &status, WNOHANG | WUNTRACED);
    if (got == first_ && !WIFSTOPPED(status)) first_ = -1;
    ASSERT_NE(first_, -1) << "the first start " << plavo_test::HowItEnded(status);
    stopped = got == first_;
    if (!stopped) WaitMs(10);
  }
  ASSERT_TRUE(stopped) << "the first start did not stop after its double-start check";
  const std::string ini = game_ + "/Game.ini";
  const std::string written = ReadWholeFile(ini);
  ASSERT_EQ(written.rfind("Start=1\r\n", 0), 0u) << written;
  const fs::file_time_type when = fs::last_write_time(ini);

  second_ = StartPlayer(folder_.path() + "/second-errors.txt");
  ASSERT_GT(second_, 0);
  const bool ended = plavo_test::EndsWithin(second_, 900, 100, &status);
  if (ended) second_ = -1;
  EXPECT_EQ(ReadWholeFile(ini), written) << "the second start wrote Game.ini";
  EXPECT_EQ(fs::last_write_time(ini), when) << "the second start wrote Game.ini";
  kill(first_, SIGCONT);
  ASSERT_TRUE(ended) << "the second start was not refused";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << plavo_test::HowItEnded(status);

  // The refusal is logged; then the first runs: the test game's first error box follows.
  const std::string refused = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
  EXPECT_NE(refused.find("Plavo.exe"), std::string::npos) << refused;
  std::string log = refused;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (log.find("--------------------", refused.size()) == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    WaitMs(100);
    log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
  }
  EXPECT_NE(log.find("--------------------", refused.size()), std::string::npos) << "the first did not run\n" << log;
  EXPECT_EQ(log.compare(0, refused.size(), refused), 0) << log;
  EXPECT_EQ(waitpid(first_, &status, WNOHANG), 0) << "the first start ended";
}

}  // namespace double_start

namespace double_start {

// A start of the same folder without a display is refused just as one on the display: the window's
// class is seen on its display only, and the two would share the folder's Game.ini and saves.
TEST_F(DoubleStartTest, AStartWithoutADisplayOfTheRunningGamesFolderIsRefused) {
  const std::string running = StartTheRunningGame();
  ASSERT_NE(running.find("--------------------"), std::string::npos) << "the running game logged no box";
  const std::string ini = game_ + "/Game.ini";
  const std::string settings = ReadWholeFile(ini);
  plavo_test::PlayerStart start;
  start.environment = {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", "dummy"}, {"PLAVO_EXIT_AFTER_FRAMES", "20"},
                       {"LANG", "C"}, {"LC_ALL", "C"}};
  start.errors = folder_.path() + "/headless-errors.txt";
  second_ = XvfbPlayerTest::StartPlayer(start);
  ASSERT_GT(second_, 0);
  int status = 0;
  ASSERT_TRUE(plavo_test::EndsWithin(second_, 1200, 100, &status)) << "the start without a display did not end";
  second_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << plavo_test::HowItEnded(status);
  const std::string log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
  EXPECT_EQ(log.compare(0, running.size(), running), 0) << log;
  EXPECT_NE(log.find("Plavo.exe", running.size()), std::string::npos) << log;
  EXPECT_EQ(ReadWholeFile(ini), settings);
  EXPECT_EQ(waitpid(first_, &status, WNOHANG), 0) << "the running game ended";
}

}  // namespace double_start

namespace double_start {

// Another game on the display where one runs is refused however the display is named: ":N" and
// ":N.0" are one display. The names were compared as texts, and the two games played side by
// side.
TEST_F(DoubleStartTest, AnotherGameOnTheSameDisplayNamedAnotherWayIsRefused) {
  namespace fs = std::filesystem;
  ASSERT_NE(StartTheRunningGame().find("--------------------"), std::string::npos) << "the running game logged no box";
  const std::string running = game_;
  const std::string other = folder_.path() + "/other";
  fs::copy(running, other, fs::copy_options::recursive);
  for (const char* name : {"/Game_ErrorLog.txt", "/Game.ini"}) fs::remove(other + name);
  plavo_test::PlayerStart start;
  start.environment = {{"DISPLAY", server_->display() + ".0"}, {"PLAVO_GRAPHICS", "software"},
                       {"PLAVO_SYSTEM_MESSAGE_BOX", "default"}, {"LANG", "C"}, {"LC_ALL", "C"}};
  start.errors = folder_.path() + "/other-errors.txt";
  game_ = other;
  second_ = XvfbPlayerTest::StartPlayer(start);
  game_ = running;
  ASSERT_GT(second_, 0);
  int status = 0;
  ASSERT_TRUE(plavo_test::EndsWithin(second_, 900, 100, &status)) << "the other game was not refused";
  second_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << plavo_test::HowItEnded(status);
  EXPECT_NE(ReadWholeFile(other + "/Game_ErrorLog.txt").find("Plavo.exe"), std::string::npos);
  EXPECT_EQ(waitpid(first_, &status, WNOHANG), 0) << "the running game ended";
}

}  // namespace double_start
