// The software present on a real X display: the test starts its own Xvfb server (on a display
// number the server picks itself, so parallel runs never meet), runs `plavo-tool draw` in its
// window mode on a script of four coloured quarters, and reads the screen back. The picture must show in the window (from 32-bit and 16-bit screens), and after the
// window is sized to another shape the window must take the picture's aspect again with the
// picture filling it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/xvfb_display.h"

// Named: the files of one test program are compiled together, and this file's fakes and sizes
// must not meet theirs.
namespace window_picture_test {
namespace {

namespace fs = std::filesystem;

constexpr int kRootWidth = 1280, kRootHeight = 1024;

using plavo_test::OnPath;

struct Rgb {
  int r, g, b;
};

// The whole root window as RGB bytes.
class Screenshot {
 public:
  bool Grab(const plavo_test::XvfbDisplay& display) {
    bytes_ = display.Grab();
    return !bytes_.empty();
  }
  Rgb At(int x, int y) const {
    if (x < 0 || y < 0 || x >= kRootWidth || y >= kRootHeight) return {-1, -1, -1};
    const size_t i = (static_cast<size_t>(y) * kRootWidth + x) * 3;
    return {static_cast<unsigned char>(bytes_[i]), static_cast<unsigned char>(bytes_[i + 1]),
            static_cast<unsigned char>(bytes_[i + 2])};
  }
  // The bounding box of the pixels that are not black inside a rectangle.
  bool PictureBox(int x, int y, int w, int h, int* bx, int* by, int* bw, int* bh) const {
    int left = x + w, top = y + h, right = x - 1, bottom = y - 1;
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) {
        const Rgb c = At(i, j);
        if (c.r + c.g + c.b <= 30) continue;
        left = std::min(left, i);
        right = std::max(right, i);
        top = std::min(top, j);
        bottom = std::max(bottom, j);
      }
    if (right < left) return false;
    *bx = left;
    *by = top;
    *bw = right - left + 1;
    *bh = bottom - top + 1;
    return true;
  }

 private:
  std::vector<unsigned char> bytes_;
};

bool Near(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The four quarters the script draws, by position: top left, top right, bottom left, bottom right.
const Rgb kQuarters[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};

// The quarters' centres inside a picture box hold their colours.
bool ShowsQuarters(const Screenshot& shot, const Geometry& box) {
  for (int q = 0; q < 4; ++q) {
    const int x = box.x + box.width * (q % 2 == 0 ? 1 : 3) / 4;
    const int y = box.y + box.height * (q < 2 ? 1 : 3) / 4;
    if (!Near(shot.At(x, y), kQuarters[q])) return false;
  }
  return true;
}

class WindowPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = std::getenv("PLAVO_TOOL") != nullptr ? std::getenv("PLAVO_TOOL") : "";
    if (tool_.empty()) GTEST_SKIP() << "PLAVO_TOOL is not set (run through ctest)";
    for (const char* program : {"Xvfb", "xdotool"})
      if (!OnPath(program)) GTEST_SKIP() << program << " is not installed";
    // One server serves the suite's tests one after the other.
    if (server_ == nullptr) server_ = std::make_unique<plavo_test::XvfbDisplay>(kRootWidth, kRootHeight);
    if (const std::string gone = server_->Gone(); !gone.empty()) FAIL() << gone;
    dir_ = fs::temp_directory_path() / ("plavo-xvfb-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    WriteScript(32);
  }
  void WriteScript(int bits) {
    std::ofstream script(dir_ / "quarters.txt");
    script << "screen 320 240 " << bits << "\n"
              "box 0 0 160 120 255 0 0 1\n"
              "box 160 0 320 120 0 255 0 1\n"
              "box 0 120 160 240 0 0 255 1\n"
              "box 160 120 320 240 255 255 0 1\n";
  }
  void TearDown() override {
    int status = 0;
    plavo_test::StopChild(tool_pid_, 500, &status);
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // Starts the draw tool in its window on the test's display, in the test's folder.
  void StartTool(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {tool_, "draw", (dir_ / "quarters.txt").string(),
                                     (dir_ / "out.png").string(), "--window", "100000"};
    args.insert(args.end(), extra.begin(), extra.end());
    tool_pid_ = fork();
    if (tool_pid_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      const int log = open("tool-output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(log, 1);
      dup2(log, 2);
      setenv("DISPLAY", server_->display().c_str(), 1);
      setenv("SDL_VIDEODRIVER", "x11", 1);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    ASSERT_GT(tool_pid_, 0);
  }

  std::string X(const std::string& command) { return server_->Run(command); }

  // The tool's mapped window with a geometry, looked up afresh each time (the start-up may make
  // and drop windows before its own is there).
  std::string WindowId() {
    std::string found;
    std::istringstream ids(X("xdotool search --onlyvisible --pid " + std::to_string(tool_pid_)));
    for (std::string id; std::getline(ids, id);)
      if (!id.empty() && WindowGeometry(id).width > 0) found = id;
    return found;
  }

  // The picture inside the tool's window as the screen shows it now, once the window has the
  // wanted size (a screen grab costs far more than a look at the window's size). The picture is
  // searched for in the window, or in a larger area from the window's corner.
  bool Look(Screenshot* shot, Geometry* window, Geometry* box, int wantWidth, int wantHeight,
            int searchWidth = 0, int searchHeight = 0) {
    *box = Geometry{};
    const std::string id = WindowId();
    *window = id.empty() ? Geometry{} : WindowGeometry(id);
    if (window->width != wantWidth || window->height != wantHeight) return false;
    return shot->Grab(*server_) &&
           shot->PictureBox(window->x, window->y, searchWidth > 0 ? searchWidth : window->width,
                            searchHeight > 0 ? searchHeight : window->height, &box->x, &box->y, &box->width,
                            &box->height);
  }

  Geometry WindowGeometry(const std::string& id) {
    const auto box = server_->WindowGeometry(id);
    return Geometry{box.x, box.y, box.width, box.height};
  }

  // Retries until the condition holds or the tool has ended; a minute at most (slow sanitizer
  // builds), a passing run returns at the first or second try.
  bool Poll(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if (condition()) return true;
      if (ToolEnded()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
  }

  // Whether the tool has ended, noting how; it is then not stopped again.
  bool ToolEnded() {
    int status = 0;
    if (tool_pid_ <= 0 || waitpid(tool_pid_, &status, WNOHANG) != tool_pid_) return !ended_.empty();
    tool_pid_ = -1;
    ended_ = "the tool " + plavo_test::HowItEnded(status);
    return true;
  }
  std::string ToolState() { return ToolEnded() ? ended_ : "the tool still runs"; }

  std::string ToolOutput() {
    std::ifstream in(dir_ / "tool-output.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static void TearDownTestSuite() { server_.reset(); }

  std::string tool_;
  static inline std::unique_ptr<plavo_test::XvfbDisplay> server_;
  fs::path dir_;
  pid_t tool_pid_ = -1;
  std::string ended_;
};

TEST_F(WindowPictureTest, DrawLoopShowsAndKeepsItsAspectWhenResized) {
  StartTool({"--resizable"});
  // The picture fills the 320 x 240 window, quarter by quarter.
  Screenshot shot;
  Geometry window, box;
  const bool shown = Poll([&] {
    return Look(&shot, &window, &box, 320, 240) && box.width == 320 && box.height == 240 &&
           ShowsQuarters(shot, box);
  });
  ASSERT_TRUE(shown) << "window " << window.width << "x" << window.height << " at " << window.x << ","
                     << window.y << "; picture " << box.width << "x" << box.height << "; " << ToolState() << "\n"
                     << ToolOutput();
  EXPECT_EQ(box.x, window.x);
  EXPECT_EQ(box.y, window.y);

  // Sized to a wide shape, the window takes the picture's aspect again and the picture, scaled,
  // fills it: 800 wide makes 800 x 600.
  X("xdotool windowsize " + WindowId() + " 800 300");
  const bool resized = Poll([&] {
    return Look(&shot, &window, &box, 800, 600) && box.width == 800 && box.height == 600 &&
           ShowsQuarters(shot, box);
  });
  EXPECT_TRUE(resized) << "window " << window.width << "x" << window.height << "; picture " << box.width
                       << "x" << box.height << " at " << box.x - window.x << "," << box.y - window.y;
  EXPECT_EQ(box.width * 3, box.height * 4) << "the picture lost its 4:3 aspect";

  // Closing the window ends the loop in order: the tool saves its picture and exits with 0.
  int status = -1;
  plavo_test::StopChild(tool_pid_, 500, &status);
  tool_pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ToolOutput();
  EXPECT_TRUE(fs::exists(dir_ / "out.png"));
}

// A window that may not be sized returns to its own size when something else sizes it, and the
// picture never stretches out of shape.
TEST_F(WindowPictureTest, FixedWindowReturnsToItsSize) {
  StartTool({});
  Screenshot shot;
  Geometry window, box;
  ASSERT_TRUE(Poll([&] { return Look(&shot, &window, &box, 320, 240) && box.width == 320; }))
      << ToolState() << "\n" << ToolOutput();
  X("xdotool windowsize " + WindowId() + " 800 300");
  const bool back = Poll([&] {
    return Look(&shot, &window, &box, 320, 240, 800, 300) && box.width == 320 && box.height == 240 &&
           ShowsQuarters(shot, box);
  });
  EXPECT_TRUE(back) << "window " << window.width << "x" << window.height << "; picture " << box.width << "x"
                    << box.height;
}

// A 16-bit screen reaches the window with the same colours.
TEST_F(WindowPictureTest, SixteenBitScreenShows) {
  WriteScript(16);
  StartTool({});
  Screenshot shot;
  Geometry window, box;
  EXPECT_TRUE(Poll([&] {
    return Look(&shot, &window, &box, 320, 240) && box.width == 320 && box.height == 240 &&
           ShowsQuarters(shot, box);
  })) << "window " << window.width << "x" << window.height << "; picture " << box.width << "x" << box.height
      << "; " << ToolState() << "\n" << ToolOutput();
}

}  // namespace
}  // namespace window_picture_test
