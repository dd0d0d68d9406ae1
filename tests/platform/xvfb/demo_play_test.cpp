// The demo game played on a real X display: the test builds the demo, starts the player in its
// window on a private Xvfb server, and drives it with xdotool key presses, reading the screen
// back after each move. The title's picture shows with its choices; the decision key starts a
// new game, the greeting closes on the decision key, the arrow keys walk the player (its blue
// coat moves up the screen), and the decision key in front of the townsperson opens their
// message with a choice (its dark blue box) over the map.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/temp_folder.h"
#include "engine/top/save_file.h"
#include "fixtures/x11_frozen_window_manager.h"
#include "fixtures/x11_root_children_storm.h"
#include "fixtures/x11_window_destroyer.h"
#include "fixtures/xvfb_player.h"
#include "tools/test_game_writer.h"

// Named: the files of one test program are compiled together, and this file's fakes and sizes
// must not meet theirs.
namespace demo_play_test {
namespace {

namespace fs = std::filesystem;

constexpr int kRootWidth = 800, kRootHeight = 600;
// The seconds a start may take to show its window and draw the title: beside the other suites on
// a busy machine, a hardware back end's start under Mesa's CPU rasterizer took more than the
// minute these waits once allowed. They end as soon as the window or the title shows.
constexpr int kStartSeconds = 300;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// What the game window shows: counts of pixels by colour test, and where the player's coat is.
struct Frame {
  std::vector<unsigned char> root;
  int x = 0, y = 0;  // the window's corner on the root window
  const unsigned char* At(int wx, int wy) const {
    return &root[(static_cast<size_t>(wy + y) * kRootWidth + static_cast<size_t>(wx + x)) * 3];
  }
  int Count(int x1, int y1, int x2, int y2, const std::function<bool(const unsigned char*)>& test) const {
    int n = 0;
    for (int j = y1; j < y2; ++j)
      for (int i = x1; i < x2; ++i) n += test(At(i, j)) ? 1 : 0;
    return n;
  }
  // The mean row of the blue coat in the middle band of the window (the camera keeps the player
  // near the middle; the pond, the other blue, lies to the left), -1 when none shows.
  double CoatRow() const {
    double sum = 0;
    int n = 0;
    for (int j = 0; j < 480; ++j)
      for (int i = 250; i < 450; ++i) {
        const unsigned char* p = At(i, j);
        if (p[2] > 150 && p[0] < 130 && p[1] < 140 && p[2] - p[0] > 70) sum += j, ++n;
      }
    return n > 20 ? sum / n : -1;
  }
  // The title picture's night sky around the choice box.
  bool ShowsTitle() const {
    return Count(0, 0, 640, 120, [](const unsigned char* p) { return p[0] == 16 && p[1] == 20 && p[2] == 60; }) > 20000 &&
           Count(0, 0, 640, 480, [](const unsigned char* p) { return p[0] == 24 && p[1] == 32 && p[2] == 90; }) > 2000;
  }
  // The top row of the choice box's cursor (its light frame, dimmed as it blinks, spans most of
  // the box's width, which no line of text does), in window pixels; -1 when no box or cursor shows.
  int ChoiceCursorTop() const {
    int x1 = 640, x2 = -1, y1 = 480, y2 = -1;
    for (int j = 0; j < 480; ++j)
      for (int i = 0; i < 640; ++i) {
        const unsigned char* p = At(i, j);
        if (p[0] == 24 && p[1] == 32 && p[2] == 90) x1 = std::min(x1, i), x2 = std::max(x2, i), y1 = std::min(y1, j), y2 = std::max(y2, j);
      }
    if (x2 < 0) return -1;
    for (int j = y1; j <= y2; ++j)
      if (Count(x1, j, x2 + 1, j + 1, [](const unsigned char* p) { return p[0] > 100 && p[1] > 100 && p[2] > 130; }) > (x2 - x1) / 2)
        return j;
    return -1;
  }
  // The middle of the choice box, in window pixels; {-1, -1} when no box shows.
  std::pair<int, int> ChoiceBoxMiddle() const {
    int x1 = 640, x2 = -1, y1 = 480, y2 = -1;
    for (int j = 0; j < 480; ++j)
      for (int i = 0; i < 640; ++i) {
        const unsigned char* p = At(i, j);
        if (p[0] == 24 && p[1] == 32 && p[2] == 90) x1 = std::min(x1, i), x2 = std::max(x2, i), y1 = std::min(y1, j), y2 = std::max(y2, j);
      }
    return x2 < 0 ? std::make_pair(-1, -1) : std::make_pair((x1 + x2) / 2, (y1 + y2) / 2);
  }
  // White message text in the message band.
  bool ShowsMessage() const {
    return Count(0, 280, 640, 400, [](const unsigned char* p) { return p[0] > 230 && p[1] > 230 && p[2] > 230; }) > 200;
  }
  // The centre of the player's blue coat among columns x1 .. x2 - 1 (kept clear of the ponds),
  // in window pixels; {-1, -1} when it does not show. Loose enough for the evening tint and the
  // mist.
  std::pair<double, double> CoatCentre(int x1, int x2) const {
    double sx = 0, sy = 0;
    int n = 0;
    for (int j = 0; j < 480; ++j)
      for (int i = x1; i < x2; ++i) {
        const unsigned char* p = At(i, j);
        if (p[2] > 110 && p[2] - p[0] > 30 && p[2] - p[1] > 40) sx += i, sy += j, ++n;
      }
    return n > 20 ? std::make_pair(sx / n, sy / n) : std::make_pair(-1.0, -1.0);
  }
  // The centre of the townsperson's red shirt among columns x1 .. x2 - 1 and rows y1 .. y2 - 1
  // (kept clear of the roofs and the flower beds), in window pixels; {-1, -1} when it does not
  // show there.
  std::pair<double, double> ShirtCentre(int x1, int x2, int y1, int y2) const {
    double sx = 0, sy = 0;
    int n = 0;
    for (int j = std::max(y1, 0); j < std::min(y2, 480); ++j)
      for (int i = std::max(x1, 0); i < std::min(x2, 640); ++i) {
        const unsigned char* p = At(i, j);
        if (p[0] > 150 && p[0] > p[1] + 50 && p[0] > p[2] + 50) sx += i, sy += j, ++n;
      }
    return n > 20 ? std::make_pair(sx / n, sy / n) : std::make_pair(-1.0, -1.0);
  }
  // The meadow in the evening: the tint turns its grass yellow-green (the town's is green).
  bool ShowsMeadow() const {
    return Count(0, 0, 640, 480, [](const unsigned char* p) { return p[0] > p[2] + 20 && p[1] > p[2] + 30; }) > 100000;
  }
  double Mean() const {
    double sum = 0;
    for (int j = 0; j < 480; j += 4)
      for (int i = 0; i < 640; i += 4) sum += At(i, j)[0] + At(i, j)[1] + At(i, j)[2];
    return sum / (160.0 * 120.0 * 3.0);
  }
  bool ShowsChoice() const {
    // The choice box's dark blue middle and the message's white text below it.
    return Count(0, 0, 640, 480, [](const unsigned char* p) { return p[0] == 24 && p[1] == 32 && p[2] == 90; }) > 2000 &&
           Count(0, 280, 640, 400, [](const unsigned char* p) { return p[0] > 230 && p[1] > 230 && p[2] > 230; }) > 200;
  }
};

class DemoPlayTest : public plavo_test::XvfbPlayerTest {
 protected:
  DemoPlayTest() : XvfbPlayerTest(kRootWidth, kRootHeight, {"Xvfb", "xdotool"}, Game::kDemo) {}
  void TearDown() override { StopPlayer(); }

  // Ends the player as a window manager's close would (SIGTERM), waiting for it (a minute at
  // most: its end writes its files and lets go of its device, slow on a busy machine); true when
  // it ended by itself.
  bool StopPlayer() {
    int status = 0;
    const bool ended = plavo_test::StopChild(pid_, 6000, &status);
    pid_ = -1;
    return ended;
  }

  // graphics: the device PLAVO_GRAPHICS forces (the hardware ones over Mesa), empty for the
  // player's own choice.
  // stopAt: the start-up moments at which the player stops itself (PLAVO_STOP_AT), none when empty.
  void StartPlayer(const std::string& graphics = "", const std::string& stopAt = "") {
    plavo_test::PlayerStart start;
    if (!stopAt.empty()) start.environment.push_back({"PLAVO_STOP_AT", stopAt});
    if (!graphics.empty()) {
      start.environment.push_back({"PLAVO_GRAPHICS", graphics});
      start.environment.push_back({"LIBGL_ALWAYS_SOFTWARE", "1"});
    }
    start.output = start.errors = folder_.path() + "/player-output.txt";
    pid_ = XvfbPlayerTest::StartPlayer(start);
    ASSERT_GT(pid_, 0);
  }

  // What the player wrote to its standard output and error (for failure messages).
  std::string PlayerOutput() const {
    std::ifstream in(folder_.path() + "/player-output.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The player's 640 x 480 window, focused for the key presses; false until it shows.
  bool FindWindow() {
    plavo_test::XvfbDisplay::WindowBox box;
    const std::string id = server_->VisibleWindow(
        pid_,
        [](const auto& b) {
          return b.width == 640 && b.height == 480 && b.x >= 0 && b.y >= 0 && b.x + b.width <= kRootWidth &&
                 b.y + b.height <= kRootHeight;
        },
        &box);
    if (id.empty()) return false;
    window_ = id;
    frame_.x = box.x;
    frame_.y = box.y;
    X("xdotool windowfocus " + id);
    return true;
  }

  // The player has ended as a close of its window ends it: with status 0 (`status`), having
  // written "Game.ini".
  void ExpectEndedAsAClose(int status) {
    ASSERT_EQ(pid_, -1) << "the player did not end\n" << PlayerOutput();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << PlayerOutput();
    std::ifstream ini(game_ + "/Game.ini");
    std::string first;
    std::getline(ini, first);
    EXPECT_EQ(first, "Start=0\r") << "no Game.ini written at the end";
  }

  // With PLAVO_DEMO_SHOTS naming a folder, the screen at each step of the play as NAME.png there,
  // for a person to look at.
  void Keep(const std::string& name) {
    const char* folder = std::getenv("PLAVO_DEMO_SHOTS");
    if (folder != nullptr) server_->GrabKeeping(std::string(folder) + "/" + name + ".png");
  }

  // Grabs the screen until the test holds or the time is up; false then (and the screen is kept
  // as a PNG for a person to look at). The machine may be loaded: states are waited for.
  bool WaitFor(const std::function<bool(const Frame&)>& test, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (!Grab().root.empty() && test(frame_)) return true;
      Sleep(200);
    }
    Grab(true);
    return false;
  }

  // A key held for a few frames: the game reads the keyboard once a frame, and a step once
  // started runs to the next cell on its own.
  void Press(const std::string& key, int holdMs = 60) {
    X("xdotool keydown " + key);
    Sleep(holdMs);
    X("xdotool keyup " + key);
  }

  // Moves the choice box's cursor `rows` entries down from where it stands and waits until it
  // shows there. A loaded machine runs the game in bursts, and a key held through a burst is read
  // on many frames: the cursor can run on past the entry, so it is brought back.
  bool MoveCursorDown(int rows) {
    constexpr int kRowPitch = 28;
    const int start = Grab().ChoiceCursorTop();
    if (start < 0) return Grab(true), false;
    const int want = start + rows * kRowPitch;
    for (int presses = 0; presses < 8; ++presses) {
      const int now = Grab().ChoiceCursorTop();
      if (std::abs(now - want) <= 2) return true;
      if (now < 0) break;
      Press(now < want ? "Down" : "Up", 60);
      WaitFor([now](const Frame& f) { const int top = f.ChoiceCursorTop(); return top >= 0 && std::abs(top - now) > 2; }, 10);
      // A cursor that slides is read again once it has stopped.
      for (int last = -1, settle = 0; settle < 25; ++settle) {
        const int top = Grab().ChoiceCursorTop();
        if (top == last) break;
        last = top;
        Sleep(200);
      }
    }
    const bool there = std::abs(Grab().ChoiceCursorTop() - want) <= 2;
    if (!there) Grab(true);
    return there;
  }

  // The player's coat (CoatCentre over the middle columns, clear of the pond) once it has
  // stopped moving: two looks a fifth of a second apart that agree.
  std::pair<double, double> SettledCoat() {
    auto last = Grab().CoatCentre(250, 450);
    for (int look = 0; look < 50; ++look) {
      Sleep(200);
      const auto now = Grab().CoatCentre(250, 450);
      if (std::abs(now.first - last.first) < 1 && std::abs(now.second - last.second) < 1) return now;
      last = now;
    }
    return last;
  }

  // Where the townsperson's left resting place lies from the player's column, in steps (0: in
  // the player's column, 1: one to the right), from their pacing between their two resting places
  // two rows above the start row (startY, the coat's row there), watched until both ends showed;
  // the camera follows the player sideways, so only the two's distance tells the column. None
  // when the townsperson did not show at both ends.
  std::optional<int> RestingPlaceOffset(double coatX, double startY) {
    int lo = 1000, hi = -1000;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      const auto shirt = Grab().ShirtCentre(static_cast<int>(coatX) - 112, static_cast<int>(coatX) + 112,
                                            static_cast<int>(startY) - 96, static_cast<int>(startY) - 32);
      if (shirt.first >= 0) {
        const int steps = static_cast<int>(std::lround((shirt.first - coatX) / 32));
        lo = std::min(lo, steps);
        hi = std::max(hi, steps);
        if (hi > lo) return lo;
      }
      Sleep(100);
    }
    Grab(true);
    return std::nullopt;
  }

  // The screen now; with keep, also as a PNG a person can look at.
  const Frame& Grab(bool keep = false) {
    frame_.root = keep ? server_->GrabKeeping(shot_) : server_->Grab();
    return frame_;
  }

  std::string window_;
  std::string shot_ = (fs::temp_directory_path() / ("plavo-demo-play-" + std::to_string(getpid()) + ".png")).string();
  pid_t pid_ = -1;
  Frame frame_;
};

TEST_F(DemoPlayTest, WalksAndTalksToTheTownsperson) {
  StartPlayer();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
  while (!FindWindow() && std::chrono::steady_clock::now() < end) Sleep(200);
  ASSERT_FALSE(window_.empty()) << "the player's window did not show\n" << PlayerOutput();
  // The title, then a new game: the greeting shows; wait for its text, then close it.
  ASSERT_TRUE(WaitFor([](const Frame& f) { return f.ShowsTitle(); }, kStartSeconds)) << "no title (the screen: " << shot_ << ")";
  Keep("title");
  Press("z", 120);
  ASSERT_TRUE(WaitFor([](const Frame& f) { return f.ShowsMessage() && !f.ShowsTitle(); })) << "no greeting message (the screen: " << shot_ << ")";
  Keep("greeting");
  // The decision key shows the rest of the greeting's text at once while it is still coming out
  // and closes it after: pressed until it is gone.
  bool closed = false;
  for (int press = 0; press < 8 && !closed; ++press) {
    Press("z", 120);
    closed = WaitFor([](const Frame& f) { return !f.ShowsMessage(); }, 5);
  }
  ASSERT_TRUE(closed) << "the greeting did not close (the screen: " << shot_ << ")";

  // From the start (12, 12) one step right and one up, to below the townsperson's resting places
  // (13, 10) and (14, 10), facing up. A loaded machine runs the game in bursts, and a key held
  // through one is read on many frames (two steps for one press), so each step is looked at and
  // put right: the column by the townsperson's place beside the player, the row on the screen
  // (the map's lower edge holds the camera: the coat moves a tile up the screen per step up).
  const auto start = SettledCoat();
  ASSERT_GT(start.second, 0) << "the player's coat is not on the screen";
  Press("Right");
  for (int look = 0;; ++look) {
    ASSERT_LT(look, 6) << "the player did not reach the townsperson's column (the screen: " << shot_ << ")";
    const auto coat = SettledCoat();
    const std::optional<int> offset = RestingPlaceOffset(coat.first, start.second);
    ASSERT_TRUE(offset.has_value()) << "the townsperson was not seen pacing (the screen: " << shot_ << ")";
    if (*offset == 0 || *offset == -1) break;  // below one of the two resting places
    Press(*offset > 0 ? "Right" : "Left");
  }
  // Up only when the townsperson rests above: a second step is then blocked, and the key in
  // front of them turns the player to face them. The decision key talks; the choice shows once
  // the message's text is out.
  bool talked = false;
  int rowsUp = 0;
  for (int attempt = 0; attempt < 12 && !talked; ++attempt) {
    const auto coat = SettledCoat();
    rowsUp = static_cast<int>(std::lround((start.second - coat.second) / 32));
    if (rowsUp >= 2) {  // walked past, beside the townsperson
      Press("Down");
      continue;
    }
    const bool above = WaitFor(
        [&](const Frame& f) {
          const auto shirt = f.ShirtCentre(static_cast<int>(coat.first) - 112, static_cast<int>(coat.first) + 112,
                                           static_cast<int>(start.second) - 96, static_cast<int>(start.second) - 32);
          return shirt.first >= 0 && std::abs(shirt.first - coat.first) < 8;
        },
        20);
    if (!above) continue;
    Press("Up");
    if (rowsUp == 0) continue;
    Press("z");
    talked = WaitFor([](const Frame& f) { return f.ShowsChoice(); }, 10);
  }
  Keep("talk");
  EXPECT_EQ(rowsUp, 1) << "the player did not walk up a tile (the screen: " << shot_ << ")";
  EXPECT_TRUE(talked) << "no message with a choice after the decision key (the screen: " << shot_ << ")";
}

// The mouse as the game reads it follows the pointer moved through the server's test extension,
// as remote desktops and automation move it: with the mouse on for the choices (system value 73),
// the title's cursor goes to the choice under the pointer at each move, and back.
TEST_F(DemoPlayTest, TheTitlesChoiceFollowsThePointerMovedThroughTheTestExtension) {
  plavo::tools::TestGame game = plavo::tools::MakeDemoGame();
  plavo::tools::TestCommand mouseOn;
  mouseOn.arguments = {121, 9000073, 1, 0, 0x4 | 0x8};
  std::vector<plavo::tools::TestCommand>& title = game.commonEvents[1].commands;
  title.insert(title.begin(), mouseOn);
  std::string error;
  ASSERT_TRUE(plavo::tools::WriteTestGame(game, game_, false, &error)) << error;
  StartPlayer();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
  while (!FindWindow() && std::chrono::steady_clock::now() < end) Sleep(200);
  ASSERT_FALSE(window_.empty()) << "the player's window did not show\n" << PlayerOutput();
  ASSERT_TRUE(WaitFor([](const Frame& f) { return f.ShowsTitle() && f.ChoiceCursorTop() >= 0; }, kStartSeconds))
      << "no title (the screen: " << shot_ << ")";
  // The pointer to the middle of the box, over the middle choice; then a row down, two up, back.
  constexpr int kRowPitch = 28;
  const std::pair<int, int> box = Grab().ChoiceBoxMiddle();
  ASSERT_GE(box.first, 0);
  auto movePointer = [&](int y) {
    X("xdotool mousemove " + std::to_string(frame_.x + box.first) + " " + std::to_string(frame_.y + y));
  };
  movePointer(box.second);
  int middle = -1;
  for (int look = 0; look < 50; ++look, Sleep(200)) {  // settled: two looks agree
    const int top = Grab().ChoiceCursorTop();
    if (top >= 0 && top == middle) break;
    middle = top;
  }
  ASSERT_GE(middle, 0) << "no choice cursor (the screen: " << shot_ << ")";
  for (const int row : {1, -1, 0, 1}) {
    movePointer(middle + row * kRowPitch + 10);
    const int want = middle + row * kRowPitch;
    EXPECT_TRUE(WaitFor([want](const Frame& f) { return std::abs(f.ChoiceCursorTop() - want) <= 2; }, 10))
        << "the cursor did not go to the choice " << row << " rows from the middle, under the pointer (the screen: "
        << shot_ << ")";
  }
}

// The whole play with a key script: from the title a new game, out of the town to the meadow,
// a herb from the menu's shop, the menu's save, a few steps more, the player ended; started again, the title's continue
// loads the save, and the game goes on where it was saved (the meadow, the player where they
// stood), which the save file's own record of the place confirms.
TEST_F(DemoPlayTest, SavesQuitsAndContinuesWhereItWas) {
  StartPlayer();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
  while (!FindWindow() && std::chrono::steady_clock::now() < end) Sleep(200);
  ASSERT_FALSE(window_.empty()) << "the player's window did not show\n" << PlayerOutput();
  ASSERT_TRUE(WaitFor([](const Frame& f) { return f.ShowsTitle(); }, kStartSeconds)) << "no title (the screen: " << shot_ << ")";
  Press("z", 120);
  ASSERT_TRUE(WaitFor([](const Frame& f) { return f.ShowsMessage() && !f.ShowsTitle(); })) << "no greeting (the screen: " << shot_ << ")";
  Sleep(1000);
  Press("z", 120);
  Sleep(800);
  Keep("town");
  // The characters, the flower beds and the trees stand on the ground: the images' transparent
  // parts show what lies under them, no black boxes.
  const int black = Grab().Count(0, 0, 640, 480, [](const unsigned char* p) { return p[0] + p[1] + p[2] == 0; });
  EXPECT_LT(black, 200) << "black pixels on the town map (the screen: " << shot_ << ")";

  // Down the road out of the town: the key is held until the screen fades or the meadow shows.
  const double town = Grab().Mean();
  X("xdotool keydown Down");
  const bool left = WaitFor([&](const Frame& f) { return f.Mean() < town * 0.6 || f.ShowsMeadow(); }, 30);
  X("xdotool keyup Down");
  ASSERT_TRUE(left) << "the player did not leave the town (the screen: " << shot_ << ")";
  ASSERT_TRUE(WaitFor([](const Frame& f) { return f.ShowsMeadow(); })) << "no meadow (the screen: " << shot_ << ")";
  Sleep(1500);  // the last step ends
  Keep("meadow");
  const auto saved = Grab().CoatCentre(290, 370);
  ASSERT_GT(saved.first, 0) << "the player is not on the path (the screen: " << shot_ << ")";

  // The menu (cancel key), its first entry: the shop, whose first ware (a herb for 10 gold) is
  // bought.
  const auto choiceBox = [](const Frame& f) {
    return f.Count(0, 0, 640, 480, [](const unsigned char* p) { return p[0] == 24 && p[1] == 32 && p[2] == 90; }) > 2000;
  };
  Press("Escape", 120);
  ASSERT_TRUE(WaitFor(choiceBox)) << "no menu (the screen: " << shot_ << ")";
  Keep("menu");
  // The cancel key closes it again (and no other reader of the same press opens it at once).
  Press("Escape", 120);
  ASSERT_TRUE(WaitFor([&](const Frame& f) { return !choiceBox(f); })) << "the cancel key did not close the menu (the screen: " << shot_ << ")";
  Sleep(800);
  const bool reopened = choiceBox(Grab());
  if (reopened) Grab(true);
  ASSERT_FALSE(reopened) << "the menu opened again (the screen: " << shot_ << ")";
  Press("Escape", 120);
  ASSERT_TRUE(WaitFor(choiceBox)) << "no menu (the screen: " << shot_ << ")";
  Press("z", 120);
  ASSERT_TRUE(WaitFor([&](const Frame& f) { return choiceBox(f) && f.ShowsMessage(); })) << "no shop (the screen: " << shot_ << ")";
  Sleep(500);
  Keep("shop");
  Press("z", 120);
  ASSERT_TRUE(WaitFor([&](const Frame& f) { return !choiceBox(f) && f.ShowsMessage(); })) << "nothing bought (the screen: " << shot_ << ")";
  Keep("bought");
  Sleep(800);
  Press("z", 120);
  Sleep(800);

  // The menu again, its second entry: save. The message says so.
  Press("Escape", 120);
  ASSERT_TRUE(WaitFor(choiceBox)) << "no menu (the screen: " << shot_ << ")";
  ASSERT_TRUE(MoveCursorDown(1)) << "the menu's cursor did not reach the save entry (the screen: " << shot_ << ")";
  Press("z", 120);
  ASSERT_TRUE(WaitFor([](const Frame& f) { return f.ShowsMessage(); })) << "no saved message (the screen: " << shot_ << ")";
  Keep("saved");
  const std::string save = game_ + "/Save/SaveData01.sav";
  ASSERT_TRUE(fs::exists(save)) << "no save file";
  const auto written = fs::last_write_time(save);
  Sleep(800);
  Press("z", 120);
  Sleep(800);

  // A few steps on, then the player is ended.
  Press("Right", 120);
  Sleep(700);
  Press("Right", 120);
  Sleep(1200);
  Keep("moved");
  const auto moved = Grab().CoatCentre(290, 440);
  EXPECT_GT(moved.first, saved.first + 20) << "the player did not walk on";  // one step at least (the pond may stop the second)
  ASSERT_TRUE(StopPlayer()) << "the player did not end on SIGTERM";
  EXPECT_EQ(fs::last_write_time(save), written) << "the save was written again after the menu's save";

  // Started again: continue.
  window_.clear();
  StartPlayer();
  end = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
  while (!FindWindow() && std::chrono::steady_clock::now() < end) Sleep(200);
  ASSERT_FALSE(window_.empty()) << "the player's window did not show again\n" << PlayerOutput();
  ASSERT_TRUE(WaitFor([](const Frame& f) { return f.ShowsTitle(); }, kStartSeconds)) << "no title (the screen: " << shot_ << ")";
  ASSERT_TRUE(MoveCursorDown(1)) << "the title's cursor did not reach the continue entry (the screen: " << shot_ << ")";
  Press("z", 120);
  ASSERT_TRUE(WaitFor([](const Frame& f) { return f.ShowsMeadow(); }))
      << "the save did not bring the meadow back (the screen: " << shot_ << ")\n" << PlayerOutput();
  Sleep(1500);
  Keep("continued");
  const auto continued = Grab().CoatCentre(290, 370);
  EXPECT_NEAR(continued.first, saved.first, 4) << "the player is not where the game was saved (the screen: " << shot_ << ")";
  EXPECT_NEAR(continued.second, saved.second, 4) << "the player is not where the game was saved (the screen: " << shot_ << ")";
  if (std::abs(continued.first - saved.first) > 4) Grab(true);

  // The save file's own record of the place: just before saving, the menu put the map and the
  // player's cell into variables 7, 8 and 9. Read from a copy (a refused file would be moved).
  TempFolder copy;
  fs::create_directories(copy.path() + "/Save");
  fs::copy_file(save, copy.path() + "/Save/SaveData01.sav");
  GameFolder = copy.path() + "/";
  g_GameSettings.strings[kStringTitle] = "Plavo Demo";
  const fs::path here = fs::current_path();
  fs::current_path(game_);  // the reader takes the database layout from the game's data
  const int32_t map = ReadSlotInt(1, 2000007, "Save/SaveData"), x = ReadSlotInt(1, 2000008, "Save/SaveData"),
                y = ReadSlotInt(1, 2000009, "Save/SaveData");
  // The shop's trade: gold (variable 2) and the herbs in the bag (changeable database type 1).
  const int32_t gold = ReadSlotInt(1, 2000002, "Save/SaveData"), herbs = ReadSlotInt(1, 1101000000, "Save/SaveData");
  fs::current_path(here);
  EXPECT_EQ(gold, 90);
  EXPECT_EQ(herbs, 1);
  EXPECT_EQ(map, 1) << "not saved on the meadow";
  EXPECT_EQ(x, 10) << "not saved on the meadow's path";
  EXPECT_EQ(y, static_cast<int>(continued.second) / 32) << "the continued game does not show the player on the saved row";
}

// F11 in window mode maximises the window; with no window manager (or one that refuses) the
// window keeps its size, and every renderer must still show the whole screen in it, not the
// part a maximised window's size would hold. Then F11 again restores it.
TEST_F(DemoPlayTest, PictureStaysWholeWhenTheMaximiseIsNotCarriedOut) {
  // Pixels differing by more than 24 in a channel from the title before F11: the twinkling
  // stars and the blinking cursor differ, a picture drawn at another scale differs nearly
  // everywhere.
  const auto changed = [](const Frame& a, const Frame& b) {
    int n = 0;
    for (int j = 0; j < 480; ++j)
      for (int i = 0; i < 640; ++i) {
        const unsigned char* p = a.At(i, j);
        const unsigned char* q = b.At(i, j);
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(p[c] - q[c]));
        n += d > 24 ? 1 : 0;
      }
    return n;
  };
  for (const std::string graphics : {"software", "d3d11", "d3d9"}) {
    SCOPED_TRACE(graphics);
    window_.clear();
    StartPlayer(graphics);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (!FindWindow() && std::chrono::steady_clock::now() < end) Sleep(200);
    ASSERT_FALSE(window_.empty()) << "the player's window did not show\n" << PlayerOutput();
    ASSERT_TRUE(WaitFor([](const Frame& f) { return f.ShowsTitle(); }, kStartSeconds)) << "no title (the screen: " << shot_ << ")";
    Sleep(1000);
    const Frame title = Grab();
    for (const char* step : {"maximised", "restored"}) {
      Press("F11", 120);
      Sleep(2000);
      window_.clear();
      end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!FindWindow() && std::chrono::steady_clock::now() < end) Sleep(200);
      ASSERT_FALSE(window_.empty()) << step << ": the window is not 640 x 480 on the screen";
      int last = -1;
      const bool whole = WaitFor([&](const Frame& f) { return (last = changed(title, f)) < 640 * 480 / 20; }, 20);
      Keep(graphics + "-" + step);
      EXPECT_TRUE(whole) << step << ": " << last << " pixels differ from the title (the screen: " << shot_ << ")";
    }
    ASSERT_TRUE(StopPlayer()) << "the player did not end on SIGTERM";
  }
}

// Started in full screen ("WindowModeFlag=0"), on a display whose size no mode change can
// alter: the window covers the screen and the title fills it, scaled, with every renderer. The
// screen's size is not the game's, so no buffer made for the game's size may cut the picture.
TEST_F(DemoPlayTest, FullScreenStartFillsTheScreen) {
  // The other settings keep their defaults.
  std::ofstream(game_ + "/Game.ini") << "WindowModeFlag=0\r\n";
  // The black of the screen that the picture does not reach (the title has no pure black).
  const auto uncovered = [](const Frame& f) {
    int n = 0;
    for (size_t i = 0; i + 2 < f.root.size(); i += 3) n += f.root[i] + f.root[i + 1] + f.root[i + 2] == 0 ? 1 : 0;
    return n;
  };
  for (const std::string graphics : {"software", "d3d11", "d3d9"}) {
    SCOPED_TRACE(graphics);
    StartPlayer(graphics);
    // The title (its sky and choice box show in the screen's top left part, scaled), then the
    // whole screen covered.
    frame_.x = frame_.y = 0;
    ASSERT_TRUE(WaitFor([](const Frame& f) { return f.ShowsTitle(); }, kStartSeconds)) << "no title (the screen: " << shot_ << ")";
    int last = -1;
    const bool filled = WaitFor([&](const Frame& f) { return (last = uncovered(f)) < kRootWidth * kRootHeight / 100; }, 60);
    Keep("full-screen-" + graphics);
    EXPECT_TRUE(filled) << last << " black pixels on the screen (the screen: " << shot_ << ")\n" << PlayerOutput();
    ASSERT_TRUE(StopPlayer()) << "the player did not end on SIGTERM";
  }
}

// The root window read over one connection kept open, every third pixel of every third row:
// quick enough to read the screen every few milliseconds. Empty when it cannot be read as the
// 32-bit pixels of a 24-bit screen.
class QuickScreen {
 public:
  explicit QuickScreen(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_) == 0) root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~QuickScreen() { xcb_disconnect(connection_); }
  QuickScreen(const QuickScreen&) = delete;
  QuickScreen& operator=(const QuickScreen&) = delete;

  // RGB bytes; the whole screen's in *whole as well when asked for.
  std::vector<unsigned char> Read(std::vector<unsigned char>* whole = nullptr) {
    std::vector<unsigned char> rgb;
    if (root_ == 0) return rgb;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, kRootWidth, kRootHeight, ~0u), nullptr);
    if (image == nullptr) return rgb;
    const uint8_t* data = xcb_get_image_data(image);
    if (image->depth == 24 && xcb_get_image_data_length(image) == kRootWidth * kRootHeight * 4) {
      for (int y = 0; y < kRootHeight; y += kStep)
        for (int x = 0; x < kRootWidth; x += kStep) {
          const uint8_t* p = data + (size_t(y) * kRootWidth + x) * 4;
          rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
      if (whole != nullptr) {
        whole->clear();
        for (int i = 0; i < kRootWidth * kRootHeight; ++i) whole->insert(whole->end(), {data[i * 4 + 2], data[i * 4 + 1], data[i * 4]});
      }
    }
    std::free(image);
    return rgb;
  }

  static constexpr int kStep = 3;

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
};

// F11 in full screen turns the game back into its window, which starts graphics again; the
// screen, read over and over meanwhile with busy loops beside the player, shows the title as it
// was in full screen, black, or the title in the window as it shows once settled: never a cut
// part of the full-screen picture in the smaller window.
TEST_F(DemoPlayTest, LeavingFullScreenShowsTheTitleAsItWasOrAsItWillBeOrBlack) {
  // More than a thirtieth of the pixels differing by more than 24 in a channel: the twinkling
  // stars and the blinking cursor differ less, another picture nearly everywhere.
  const auto near = [](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size()) return false;
    size_t n = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3)
      n += std::max({std::abs(a[i] - b[i]), std::abs(a[i + 1] - b[i + 1]), std::abs(a[i + 2] - b[i + 2])}) > 24 ? 1 : 0;
    return n * 30 < a.size() / 3;
  };
  const auto black = [](const std::vector<unsigned char>& a) {
    return std::all_of(a.begin(), a.end(), [](unsigned char v) { return v < 16; });
  };
  for (const std::string graphics : {"software", "d3d11", "d3d9"}) {
    SCOPED_TRACE(graphics);
    std::ofstream(game_ + "/Game.ini") << "WindowModeFlag=0\r\n";
    StartPlayer(graphics);
    frame_.x = frame_.y = 0;
    ASSERT_TRUE(WaitFor([](const Frame& f) { return f.ShowsTitle(); }, kStartSeconds)) << "no title (the screen: " << shot_ << ")";
    Sleep(1000);
    QuickScreen screen(server_->display());
    const std::vector<unsigned char> before = screen.Read();
    ASSERT_FALSE(before.empty());
    // What the screen showed that was neither the full-screen title nor black, each once, whole.
    std::vector<std::vector<unsigned char>> seen, seenWhole;
    {
      std::atomic<bool> stop{false};
      std::vector<std::thread> busy;
      for (int i = 0; i < 6; ++i)
        busy.emplace_back([&stop] {
          while (!stop) {
          }
        });
      Press("F11", 120);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      // Read on for three seconds after the last new picture, a minute at most.
      auto quiet = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < std::min(end, quiet)) {
        std::vector<unsigned char> whole;
        std::vector<unsigned char> shot = screen.Read(&whole);
        if (shot.empty() || near(shot, before) || black(shot) || (!seen.empty() && near(shot, seen.back()))) continue;
        quiet = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        if (seen.size() == 20) continue;
        seen.push_back(std::move(shot));
        // The whole picture only for the first ones: the rest are mostly the settled title.
        seenWhole.push_back(seen.size() <= 5 ? std::move(whole) : std::vector<unsigned char>());
      }
      stop = true;
      for (std::thread& t : busy) t.join();
    }
    window_.clear();
    ASSERT_TRUE(FindWindow()) << "the window did not come back\n" << PlayerOutput();
    const std::vector<unsigned char> after = screen.Read();
    for (size_t i = 0; i < seen.size(); ++i) {
      if (near(seen[i], after)) continue;
      const std::string shot = (fs::temp_directory_path() / ("plavo-leaving-full-screen-" + graphics + ".png")).string();
      if (!seenWhole[i].empty()) server_->KeepPng(seenWhole[i], shot);
      ADD_FAILURE() << "the screen showed a picture that is neither the title in full screen, nor in the window, nor "
                       "black (kept in " << shot << ")";
      break;
    }
    ASSERT_TRUE(StopPlayer()) << "the player did not end on SIGTERM";
  }
}

// A window destroyed by another program (a window manager that crashed, `xdotool windowclose`)
// ends the game as a close of the window does: "Game.ini" is written and the player exits with
// status 0, whatever draws into the window.
TEST_F(DemoPlayTest, WindowDestroyedByAnotherProgramEndsAsAClose) {
  for (const std::string graphics : {"software", "d3d11", "d3d9"}) {
    SCOPED_TRACE(graphics);
    fs::remove(game_ + "/Game.ini");
    window_.clear();
    StartPlayer(graphics);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (!FindWindow() && std::chrono::steady_clock::now() < end) Sleep(200);
    ASSERT_FALSE(window_.empty()) << "the player's window did not show\n" << PlayerOutput();
    ASSERT_TRUE(WaitFor([](const Frame& f) { return f.ShowsTitle(); }, kStartSeconds)) << "no title (the screen: " << shot_ << ")";
    // The hardware back ends make the window anew for OpenGL as they start: the window is the
    // one the title shows in.
    window_.clear();
    ASSERT_TRUE(FindWindow()) << "no window with the title";
    // The start-up's own write of the file is gone: only the exit writes it again.
    fs::remove(game_ + "/Game.ini");
    X("xdotool windowclose " + window_);
    int status = -1;
    if (plavo_test::EndsWithin(pid_, 3000, 10, &status)) pid_ = -1;
    ASSERT_NO_FATAL_FAILURE(ExpectEndedAsAClose(status));
  }
}

// A window destroyed while a hardware back end starts (the window made but not yet shown, its
// device made, its swap chain made, its first frame shown) ends the game as a close too: the
// back ends make the window anew for OpenGL, and a window that went before that must not live on
// as the new one, nor fail the start with a box that waits, nor hold the start for ever in the
// close of a window that was never shown. The player stops itself at the moment (PLAVO_STOP_AT), the
// window is destroyed while it stands, and it goes on.
TEST_F(DemoPlayTest, WindowDestroyedWhileAHardwareBackEndStartsEndsAsAClose) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"d3d11", "window"}, {"d3d11", "device"}, {"d3d11", "swap-chain"}, {"d3d11", "presented"},
      {"d3d9", "window"},  {"d3d9", "device"},  {"d3d9", "presented"}};
  for (const auto& [graphics, moment] : cases) {
    SCOPED_TRACE(graphics + " at " + moment);
    fs::remove(game_ + "/Game.ini");
    StartPlayer(graphics, moment);
    int status = 0;
    bool stopped = false;
    for (int i = 0; i < 12000 && !stopped; ++i) {
      const pid_t got = waitpid(pid_, &status, WNOHANG | WUNTRACED);
      if (got == pid_ && WIFSTOPPED(status)) stopped = true;
      else if (got == pid_) break;
      else Sleep(10);
    }
    if (!stopped) {
      if (!WIFSTOPPED(status) && (WIFEXITED(status) || WIFSIGNALED(status))) pid_ = -1;
      FAIL() << "the player did not stop at the moment\n" << PlayerOutput();
    }
    // The window the game shows in (not the hidden one OpenGL's context is made on); it may not
    // be mapped yet.
    std::string closed;
    std::istringstream ids(X("xdotool search --pid " + std::to_string(pid_)));
    for (std::string id; std::getline(ids, id);) {
      const auto box = server_->WindowGeometry(id);
      if (!id.empty() && box.width == 640 && box.height == 480) {
        X("xdotool windowclose " + id);
        closed = id;
      }
    }
    kill(pid_, SIGCONT);
    ASSERT_FALSE(closed.empty()) << "no game window at the moment";
    if (plavo_test::EndsWithin(pid_, 6000, 10, &status)) pid_ = -1;
    ASSERT_NO_FATAL_FAILURE(ExpectEndedAsAClose(status));
  }
}

// Every window of the player destroyed as soon as it is made, the hidden ones its OpenGL contexts
// are made on too (another program destroying them in a loop), while a hardware back end starts:
// the game ends as a close, whichever window goes at whichever step. Neither a context made on a
// hidden window that went just before (the context's making read the gone window's attributes
// from nowhere), nor a window that went between the check before its show and the show (the show
// waited for ever for its map notice, deaf to SIGTERM) may end it otherwise. Several starts each:
// where a window goes differs from start to start.
TEST_F(DemoPlayTest, EveryWindowDestroyedAsItIsMadeEndsAsAClose) {
  for (const std::string graphics : {"d3d11", "d3d9"}) {
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(graphics + " start " + std::to_string(run));
      fs::remove(game_ + "/Game.ini");
      StartPlayer(graphics);
      int status = 0;
      int destroyed = 0;
      {
        plavo_test::X11WindowDestroyer destroyer(server_->display(), pid_);
        ASSERT_TRUE(destroyer.connected());
        if (plavo_test::EndsWithin(pid_, 12000, 10, &status)) pid_ = -1;
        destroyed = destroyer.destroyed();
      }
      EXPECT_GT(destroyed, 0);
      if (pid_ > 0) {
        const bool ended = StopPlayer();
        FAIL() << "the player did not end" << (ended ? "" : ", nor at SIGTERM") << "\n" << PlayerOutput();
      }
      ASSERT_NO_FATAL_FAILURE(ExpectEndedAsAClose(status));
    }
  }
}

// Every window on the screen destroyed, whoever made it, every 2 ms for 3 s from the moment the
// first is there (a tool gone wrong, a window manager tearing everything down as it crashes),
// while a start runs on each back end: the game ends as a close. The player's own hidden and
// input-only windows go as well, so no wait of the start may rest on a window: the show of a
// window that went waited for ever for a notice sent by way of such a window of the player's,
// deaf to SIGTERM too. A start slower than the storm makes its last windows after it and plays
// on; SIGTERM then ends it as a close. A few starts each: where the windows go differs from start
// to start.
TEST_F(DemoPlayTest, EveryWindowOnTheScreenDestroyedForThreeSecondsEndsEachBackEndsStartAsAClose) {
  for (const std::string graphics : {"software", "d3d11", "d3d9"}) {
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(graphics + " start " + std::to_string(run));
      fs::remove(game_ + "/Game.ini");
      StartPlayer(graphics);
      int status = 0;
      int destroyed = 0;
      {
        plavo_test::X11RootChildrenStorm storm(server_->display(), 2, 3000, kStartSeconds * 1000);
        ASSERT_TRUE(storm.connected());
        storm.Wait();
        destroyed = storm.destroyed();
      }
      EXPECT_GT(destroyed, 0);
      if (plavo_test::EndsWithin(pid_, 3000, 10, &status)) pid_ = -1;
      if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (plavo_test::EndsWithin(pid_, 3000, 10, &status)) pid_ = -1;
      }
      ASSERT_NO_FATAL_FAILURE(ExpectEndedAsAClose(status));
    }
  }
}

// A window manager that stopped answering leaves the show of the game's window waiting for its
// map. While it waits, a destroy of every window of the player (another program's), of every
// window on the screen, or SIGTERM, ends the game as a close. The show waited for ever: for the
// map notice of a window that was gone, and deaf to SIGTERM, which only the pump the show never
// returned to acts on; and, when every window on the screen went, for the notice that ends the
// wait, sent by way of a hidden window of the player's that had gone with the rest.
TEST_F(DemoPlayTest, AShowWaitingForAFrozenWindowManagerEndsAtADestroyOrAtSigterm) {
  enum class End { kPlayersWindowsDestroyed, kEveryWindowDestroyed, kSigterm };
  const std::pair<const char*, End> ends[] = {{"the player's windows destroyed", End::kPlayersWindowsDestroyed},
                                              {"every window on the screen destroyed", End::kEveryWindowDestroyed},
                                              {"SIGTERM", End::kSigterm}};
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    fs::remove(game_ + "/Game.ini");
    plavo_test::FrozenWindowManager manager(server_->display());
    ASSERT_TRUE(manager.started());
    StartPlayer("software");
    ASSERT_NE(manager.WaitForMapRequest(120), 0u) << "the player's window was never shown\n" << PlayerOutput();
    int status = 0;
    if (end == End::kPlayersWindowsDestroyed) {
      plavo_test::X11WindowDestroyer destroyer(server_->display(), pid_);
      if (plavo_test::EndsWithin(pid_, 6000, 10, &status)) pid_ = -1;
    } else if (end == End::kEveryWindowDestroyed) {
      {
        plavo_test::X11RootChildrenStorm storm(server_->display(), 2, 300, 1000);
        ASSERT_TRUE(storm.connected());
        storm.Wait();
      }
      if (plavo_test::EndsWithin(pid_, 6000, 10, &status)) pid_ = -1;
      if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const bool ended = plavo_test::EndsWithin(pid_, 6000, 10, &status);
        if (ended) pid_ = -1;
        FAIL() << "the show went on waiting" << (ended ? "" : ", deaf to SIGTERM too") << "\n" << PlayerOutput();
      }
    } else {
      kill(pid_, SIGTERM);
      if (plavo_test::EndsWithin(pid_, 6000, 10, &status)) pid_ = -1;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectEndedAsAClose(status));
  }
}

}  // namespace
}  // namespace demo_play_test
