// A start-up message box on a real X display whose system message box cannot open (turned off
// with PLAVO_SYSTEM_MESSAGE_BOX=off): a damaged Data.zelk still shows its message, in a window
// of our own that waits for its OK button, and the text also reaches standard error and the
// error log; the player then ends with a failure status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/core/whole_file.h"
#include "fixtures/xvfb_player.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBoxRootWidth = 1280, kBoxRootHeight = 800;

void WaitMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class OwnMessageBoxTest : public plavo_test::XvfbPlayerTest {
 protected:
  OwnMessageBoxTest() : XvfbPlayerTest(kBoxRootWidth, kBoxRootHeight, {"Xvfb", "xdotool"}, Game::kTestGame) {}
  void TearDown() override { plavo_test::KillChild(pid_); }

  // systemBox: the value of PLAVO_SYSTEM_MESSAGE_BOX, which stands in for the desktop's box.
  void StartPlayer(const char* systemBox = "off") {
    plavo_test::PlayerStart start;
    start.environment = {
        {"PLAVO_GRAPHICS", "software"}, {"PLAVO_SYSTEM_MESSAGE_BOX", systemBox}, {"LANG", "C"}, {"LC_ALL", "C"}};
    start.errors = folder_.path() + "/player-errors.txt";
    pid_ = XvfbPlayerTest::StartPlayer(start);
    ASSERT_GT(pid_, 0);
  }

  // The player's first visible window; an empty id while none shows.
  std::string PlayerWindow(plavo_test::XvfbDisplay::WindowBox* box) {
    return server_->VisibleWindow(pid_, [](const auto& b) { return b.width > 0 && b.height > 0; }, box);
  }

  // Dark (text) pixels inside a rectangle of the root window; -1 when the screen cannot be read.
  int DarkPixels(int x1, int y1, int x2, int y2) {
    const char* shots = std::getenv("PLAVO_DEMO_SHOTS");
    const std::vector<unsigned char> root = server_->GrabKeeping(
        shots != nullptr ? std::string(shots) + "/own_message_box.png" : std::string());
    if (root.empty()) return -1;
    int n = 0;
    for (int y = std::max(0, y1); y < std::min(kBoxRootHeight, y2); ++y)
      for (int x = std::max(0, x1); x < std::min(kBoxRootWidth, x2); ++x) {
        const unsigned char* p = &root[(static_cast<size_t>(y) * kBoxRootWidth + x) * 3];
        n += p[0] < 90 && p[1] < 90 && p[2] < 90 ? 1 : 0;
      }
    return n;
  }

  // An archive of a format version this player does not read, in place of the data folder.
  void DamageTheData() {
    fs::remove_all(game_ + "/Data");
    std::string header(64, '\0');
    header[0] = 'D';
    header[1] = 'X';
    header[2] = 7;
    WriteWholeFile(game_ + "/Data.zelk", header);
  }

  pid_t pid_ = -1;
};

TEST_F(OwnMessageBoxTest, DamagedArchiveShowsItsMessageAndEndsWithAFailure) {
  DamageTheData();
  StartPlayer();

  plavo_test::XvfbDisplay::WindowBox box;
  std::string id;
  int dark = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((id.empty() || dark < 200) && std::chrono::steady_clock::now() < end) {
    WaitMs(200);
    id = PlayerWindow(&box);
    if (!id.empty()) dark = DarkPixels(box.x, box.y, box.x + box.width, box.y + box.height);
  }
  ASSERT_FALSE(id.empty()) << "no message window showed";
  EXPECT_GE(dark, 200) << "the message window shows no text";
  EXPECT_NE(X("xdotool getwindowname " + id).find("Error!"), std::string::npos);
  // The box waits for its button.
  int status = 0;
  EXPECT_EQ(waitpid(pid_, &status, WNOHANG), 0);
  const std::string errors = ReadWholeFile(folder_.path() + "/player-errors.txt");
  EXPECT_NE(errors.find("[Error!]"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Data.zelk"), std::string::npos) << errors;

  // OK stands at the bottom right of the window.
  X("xdotool mousemove " + std::to_string(box.x + box.width - 50) + " " + std::to_string(box.y + box.height - 22) +
    " click 1");
  ASSERT_TRUE(plavo_test::EndsWithin(pid_, 300, 100, &status)) << "the click on OK did not end the box";
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
  EXPECT_EQ(Occurrences(log, "[Error!]\r\n"), 1) << log;
  EXPECT_NE(log.find("Data.zelk"), std::string::npos) << log;
}

// The desktop's own box opens (answered at once with OK): the box is in the error log all the
// same, once, its line breaks as the log's own; it is not on standard error, and no window of
// our own shows.
TEST_F(OwnMessageBoxTest, ABoxTheDesktopShowsIsInTheErrorLogToo) {
  DamageTheData();
  StartPlayer("default");
  int status = 0;
  ASSERT_TRUE(plavo_test::EndsWithin(pid_, 600, 100, &status)) << "the box was not answered";
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string errors = ReadWholeFile(folder_.path() + "/player-errors.txt");
  EXPECT_EQ(errors.find("[Error!]"), std::string::npos) << errors;
  const std::string log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
  EXPECT_EQ(Occurrences(log, "[Error!]\r\n"), 1) << log;
  EXPECT_NE(log.find("\r\n\r\n " + game_ + "/Data.zelk\r\n--------------------\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\r\r"), std::string::npos) << log;
}

}  // namespace
