// The debug window on a real X display: the demo started in test play with "Use_Debug_Window"
// shows a second, small window beside its game window with the log field, the hint and the save
// button; a click on the button writes "DebugLog.txt" and the saved message appears in the
// field; F3 in the game window closes the debug window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "fixtures/xvfb_player.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRootWidth = 1280, kRootHeight = 800;
// The dialog's client area: 132 x 295 dialog units of the 8-point dialog font.
constexpr int kDialogWidth = 198, kDialogHeight = 479;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class DebugWindowTest : public plavo_test::XvfbPlayerTest {
 protected:
  DebugWindowTest() : XvfbPlayerTest(kRootWidth, kRootHeight, {"Xvfb", "xdotool"}, Game::kDemo) {}
  void TearDown() override {
    if (HasFailure() && !game_.empty()) {
      std::ifstream output(folder_.path() + "/player-output.txt");
      std::cerr << "The player's output:\n" << output.rdbuf() << "\n";
      std::ifstream log(game_ + "/Log.txt");
      std::cerr << "The player's log:\n" << log.rdbuf() << "\n";
    }
    int status = 0;
    plavo_test::StopChild(pid_, 500, &status);
  }

  void StartPlayer() {
    plavo_test::PlayerStart start;
    start.arguments = {"Test_Of_Main", "Use_Debug_Window"};
    start.environment = {
        // The window and its keys are under test, not a device: the software renderer from the
        // start, without the hardware stand-ins' look at the display's renderer first.
        {"PLAVO_GRAPHICS", "software"},
        // The saved log would be opened with the desktop's program: none here.
        {"PATH", "/nonexistent"},
    };
    start.output = start.errors = folder_.path() + "/player-output.txt";
    pid_ = XvfbPlayerTest::StartPlayer(start);
    ASSERT_GT(pid_, 0);
  }

  // Whether the player has ended, and then how; it is then no longer ended in TearDown.
  bool PlayerEnded(std::string* how) {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    *how = plavo_test::HowItEnded(status);
    return true;
  }

  // A key held until its effect shows (at most 30 seconds): the game reads the keyboard once a
  // frame, and a frame on a loaded machine can outlast any fixed hold. Holding on does not
  // repeat a press: the game acts on a key going down.
  bool HoldUntil(const std::string& key, const std::function<bool()>& done) {
    X("xdotool keydown " + key);
    bool seen = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(seen = done()) && std::chrono::steady_clock::now() < end) Sleep(50);
    X("xdotool keyup " + key);
    return seen;
  }

  // The player's visible window of a size; an empty id when none shows.
  std::string WindowOfSize(int width, int height, plavo_test::XvfbDisplay::WindowBox* box) {
    return server_->VisibleWindow(
        pid_, [&](const auto& b) { return b.width == width && b.height == height; }, box);
  }

  // The pixels of a kind inside a rectangle of the root window; -1 when the screen cannot be read.
  int Pixels(int x1, int y1, int x2, int y2, bool (*kind)(const unsigned char* rgb)) {
    const std::vector<unsigned char> root = server_->GrabKeeping(Shot());
    if (root.empty()) return -1;
    int n = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) n += kind(&root[(static_cast<size_t>(y) * kRootWidth + x) * 3]) ? 1 : 0;
    return n;
  }
  // Dark pixels (text).
  int DarkPixels(int x1, int y1, int x2, int y2) {
    return Pixels(x1, y1, x2, y2, [](const unsigned char* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; });
  }
  // The dark green of the message box's band across the game window (rows 192 to 288).
  int MessageBoxPixels(const plavo_test::XvfbDisplay::WindowBox& game) {
    return Pixels(game.x, game.y + 200, game.x + 640, game.y + 280, [](const unsigned char* p) {
      return p[0] < 30 && p[1] >= 35 && p[1] <= 75 && p[2] < 30;
    });
  }
  // With PLAVO_DEMO_SHOTS naming a folder, the screen is kept there for a person to look at.
  std::string Shot() {
    const char* folder = std::getenv("PLAVO_DEMO_SHOTS");
    return folder != nullptr ? std::string(folder) + "/debug_window.png" : std::string();
  }

  pid_t pid_ = -1;
};

TEST_F(DebugWindowTest, ShowsBesideTheGameSavesTheLogAndClosesOnF3) {
  StartPlayer();
  plavo_test::XvfbDisplay::WindowBox game, dialog;
  std::string gameId, dialogId;
  // The windows show, or the player ends without them: waiting on would only hide how.
  std::string ended;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((gameId.empty() || dialogId.empty()) && std::chrono::steady_clock::now() < end && !PlayerEnded(&ended)) {
    gameId = WindowOfSize(640, 480, &game);
    dialogId = WindowOfSize(kDialogWidth, kDialogHeight, &dialog);
    if (gameId.empty() || dialogId.empty()) Sleep(200);
  }
  const std::string player = ended.empty() ? "the player still runs" : "the player " + ended;
  ASSERT_FALSE(gameId.empty()) << "the game window did not show; " << player;
  ASSERT_FALSE(dialogId.empty()) << "the debug window did not show; " << player;
  EXPECT_GE(dialog.x, game.x + 640) << "the debug window lies beside the game window";

  // The empty log field is white (once the window has had its first paint); the hint and the
  // button carry text. The first paint comes with the game's first pump of its messages, which
  // on a busy machine follows the window's showing by as long as the start-up takes: the same
  // minute as the windows.
  const int x = dialog.x, y = dialog.y;
  int dark = -1;
  const auto painted = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dark != 0 && std::chrono::steady_clock::now() < painted) {
    dark = DarkPixels(x + 10, y + 10, x + 180, y + 400);
    if (dark != 0) Sleep(200);
  }
  EXPECT_EQ(dark, 0);
  EXPECT_GT(DarkPixels(x + 2, y + 445, x + 135, y + 470), 20) << "the hint";
  EXPECT_GT(DarkPixels(x + 145, y + 448, x + 195, y + 472), 10) << "the save button";

  // The save button writes the log and shows the saved message, which joins the log field.
  X("xdotool mousemove " + std::to_string(x + 168) + " " + std::to_string(y + 459) + " click 1");
  bool saved = false, shown = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(saved && shown) && std::chrono::steady_clock::now() < until) {
    saved = fs::exists(game_ + "/DebugLog.txt");
    shown = DarkPixels(x + 2, y + 2, x + 180, y + 60) > 20;
    Sleep(200);
  }
  EXPECT_TRUE(saved) << "no DebugLog.txt";
  EXPECT_TRUE(shown) << "the saved message is not in the log field";

  // The saved message also waits in the game window for the decision key (z); once it has
  // gone, F3 in the game window closes the debug window.
  EXPECT_GT(MessageBoxPixels(game), 20000) << "the message box";
  X("xdotool windowfocus " + gameId);
  EXPECT_TRUE(HoldUntil("z", [&] {
    const int left = MessageBoxPixels(game);
    return left >= 0 && left < 1000;
  })) << "z did not close the message box";
  EXPECT_TRUE(HoldUntil("F3", [&] { return WindowOfSize(kDialogWidth, kDialogHeight, nullptr).empty(); }))
      << "F3 did not close the debug window";
}

}  // namespace
