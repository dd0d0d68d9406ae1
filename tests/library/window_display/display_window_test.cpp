// The library on a real display: each run starts its own Xvfb server, skips where Xvfb is not
// installed and fails, naming the cause, when the server does not come up or has gone.
// A start-up opens a window with the game's title and size, keys sent by xdotool reach the key
// table under their DirectInput codes, a second instance of the same game refuses to start,
// and SIGTERM closes the window like its close box so the library ends in order. A layered
// window shows the screen with its transparent colour see-through, and still shows each new frame
// on a hardware back end, whose window cannot be layered. A region cuts the window to its shape.
#include <SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/xvfb_display.h"
#include "library/core/char_code.h"
#include "library/core/input.h"
#include "library/system/library_init.h"
#include "library/core/log.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/window_layered.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/png_libpng.h"
#include "library/window/window.h"
#include "platform/win32/user32_inject.h"
#include "platform/win32/user32_internal.h"

extern char** environ;

using namespace ZeRad;

namespace {

constexpr char kTitle[] = "窓テスト";
constexpr int kRootWidth = 1280, kRootHeight = 1024;
constexpr char kRootSize[] = "1280x1024x24";

pid_t g_xvfb = -1;
bool g_displayReady = false;
std::string g_display;         // ":N" once the server serves
std::string g_displayProblem;  // why it does not, when it does not

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Xvfb ends with this process and never holds the test runner's output open.
pid_t StartServer(const std::string& display) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  // -noreset: a server that resets when its last client leaves drops the connections that come
  // in meanwhile (a helper process's, or this one's after a test's short commands).
  execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", kRootSize, "-nolisten", "tcp", "-noreset",
         static_cast<char*>(nullptr));
  _exit(127);
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("PLAVO_WINDOW_HELPER") != nullptr) {
      g_displayReady = true;  // the helper inherits its parent's display
      return;
    }
    if (!plavo_test::OnPath("Xvfb")) return;
    g_displayProblem = "no free display number for Xvfb among 20 tried";
    for (int attempt = 0; attempt < 20 && !g_displayReady; ++attempt) {
      const int number = 100 + (getpid() + attempt * 7) % 800;
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
          std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
        continue;
      }
      const std::string display = ":" + std::to_string(number);
      g_xvfb = StartServer(display);
      if (g_xvfb < 0) {
        g_displayProblem = "Xvfb could not be started: fork failed";
        return;
      }
      for (int wait = 0; wait < 100; ++wait) {
        if (plavo_test::XServerAnswers(std::to_string(number))) {
          setenv("DISPLAY", display.c_str(), 1);
          setenv("SDL_VIDEODRIVER", "x11", 1);
          g_display = display;
          g_displayReady = true;
          g_displayProblem.clear();
          return;
        }
        int status = 0;
        if (waitpid(g_xvfb, &status, WNOHANG) == g_xvfb) {  // it gave up (display taken?)
          g_displayProblem = "Xvfb did not serve " + display + ": it " + plavo_test::HowItEnded(status);
          g_xvfb = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (g_xvfb < 0) continue;
      g_displayProblem = "Xvfb did not serve " + display + " within 5 s";
      kill(g_xvfb, SIGKILL);
      waitpid(g_xvfb, nullptr, 0);
      g_xvfb = -1;
    }
  }
  void TearDown() override {
    if (g_xvfb > 0) {
      kill(g_xvfb, SIGTERM);
      waitpid(g_xvfb, nullptr, 0);
    }
  }
};

const auto* g_environment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Empty while the run's server serves its display (a helper's is its parent's); else why not,
// for a test to fail on at its start instead of waiting for windows on a display that is gone.
std::string DisplayGone() {
  if (std::getenv("PLAVO_WINDOW_HELPER") != nullptr) return std::string();
  if (!g_displayReady) return g_displayProblem;
  int status = 0;
  if (g_xvfb > 0 && waitpid(g_xvfb, &status, WNOHANG) == g_xvfb) {
    g_xvfb = -1;
    g_displayReady = false;
    g_displayProblem = "the Xvfb server of display " + g_display + " has gone: it " + plavo_test::HowItEnded(status);
    return g_displayProblem;
  }
  return std::string();
}

// Pumps until the condition holds or twenty seconds pass (sanitizer builds on a busy machine
// are slow; a passing run returns at once).
template <class Condition>
bool PumpUntil(Condition condition) {
  for (int i = 0; i < 4000; ++i) {
    if (condition()) return true;
    if (PumpMessages() != 0) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::string& name) {
    dir_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~ScopedDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// The root window's pixels as 0xRRGGBB, read with ImageMagick's import; empty when it fails.
std::vector<std::uint32_t> Screenshot(const std::filesystem::path& file) {
  if (std::system(("import -window root -depth 8 rgb:" + file.string() + " 2>/dev/null").c_str()) != 0) return {};
  const std::string bytes = ReadFile(file);
  if (bytes.size() != static_cast<std::size_t>(kRootWidth) * kRootHeight * 3) return {};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kRootWidth) * kRootHeight);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i * 3])) << 16 |
                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i * 3 + 1])) << 8 |
                static_cast<unsigned char>(bytes[i * 3 + 2]);
  }
  return pixels;
}

// Run only as the second instance spawned by the test below.
TEST(DisplayHelper, SecondInstanceRefuses) {
  if (std::getenv("PLAVO_WINDOW_HELPER") == nullptr) GTEST_SKIP() << "runs only as the spawned second instance";
  Log_SetOutputEnabled(1);
  SetNarrowCharCode(CHARCODE_UTF8);  // as the engine does before it names its window
  SetWindowTitle(kTitle);
  EXPECT_EQ(InitializeLibrary(), -1);
  EXPECT_EQ(GetLastErrorCode(), kErrorDoubleStart);
  EXPECT_EQ(PumpMessages(), -1);
  TerminateLibrary();
}

// Run only as the first instance spawned by the test of two starts at one moment.
TEST(DisplayHelper, FirstInstanceStarts) {
  if (std::getenv("PLAVO_WINDOW_HELPER") == nullptr) GTEST_SKIP() << "runs only as the spawned first instance";
  Log_SetOutputEnabled(1);
  SetNarrowCharCode(CHARCODE_UTF8);
  SetWindowTitle(kTitle);
  EXPECT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(TerminateLibrary(), 0);
}

// A child's end, waited for with a generous limit while the machine is busy; kills it when it
// does not come. stopped: its stop (SIGSTOP) is waited for instead. True when it came.
bool WaitForChild(pid_t pid, bool stopped, int* status) {
  for (int i = 0; i < 9000; ++i) {
    const pid_t got = waitpid(pid, status, WNOHANG | (stopped ? WUNTRACED : 0));
    if (got == pid) return stopped ? WIFSTOPPED(*status) : true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

// Two starts of the same game at one moment: the first has found no other start and stands
// (stopped) before it registers its window class and makes its window; a second start then is
// refused all the same, and the first goes on and runs.
TEST(DisplayWindow, TwoStartsAtOneMomentDoNotBothRun) {
  if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (const std::string gone = DisplayGone(); !gone.empty()) FAIL() << gone;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  ScopedDirectory firstDir("plavo-display-first");
  setenv("PLAVO_WINDOW_HELPER", "1", 1);
  setenv("PLAVO_STOP_AT", "double-start-checked", 1);
  const pid_t first = Spawn({self, "--gtest_filter=DisplayHelper.FirstInstanceStarts"});
  unsetenv("PLAVO_STOP_AT");
  ASSERT_GT(first, 0);
  int status = 0;
  if (!WaitForChild(first, true, &status)) {
    unsetenv("PLAVO_WINDOW_HELPER");
    FAIL() << "the first start did not stop after its double-start check\n" << ReadFile(firstDir.path() / "Log.txt");
  }
  const pid_t second = [&] {
    ScopedDirectory secondDir("plavo-display-second");
    const pid_t pid = Spawn({self, "--gtest_filter=DisplayHelper.SecondInstanceRefuses"});
    unsetenv("PLAVO_WINDOW_HELPER");
    if (pid > 0 && !WaitForChild(pid, false, &status)) status = -1;
    const std::string log = ReadFile(secondDir.path() / "Log.txt");
    EXPECT_NE(log.find("二重起動されています、ソフトを終了します"), std::string::npos) << log;
    return pid;
  }();
  kill(first, SIGCONT);
  EXPECT_GT(second, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second start was not refused";
  ASSERT_TRUE(WaitForChild(first, false, &status)) << "the first start did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first start did not run";
  const std::string log = ReadFile(firstDir.path() / "Log.txt");
  EXPECT_NE(log.find("VUderudの初期化処理終了"), std::string::npos) << log;
}

TEST(DisplayWindow, OpensTakesKeysRefusesASecondInstanceAndClosesOnSignal) {
  if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (const std::string gone = DisplayGone(); !gone.empty()) FAIL() << gone;
  ScopedDirectory dir("plavo-display");
  Log_SetOutputEnabled(1);
  SetNarrowCharCode(CHARCODE_UTF8);  // as the engine does before it names its window
  SetWindowTitle(kTitle);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_FALSE(Win32Platform_IsHeadless());
  for (int i = 0; i < 40; ++i) {  // let the server map the window
    PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // The window, by its title, with the draw size as its client size.
  const std::string ids = RunCommand("xdotool search --onlyvisible --pid " + std::to_string(getpid()));
  ASSERT_FALSE(ids.empty()) << "no window titled " << kTitle << "\n" << RunCommand("xwininfo -root -tree 2>&1 | head -20");
  const std::string id = ids.substr(0, ids.find('\n'));
  EXPECT_EQ(RunCommand("xdotool getwindowname " + id), std::string(kTitle) + "\n");
  const std::string geometry = RunCommand("xdotool getwindowgeometry " + id);
  EXPECT_NE(geometry.find("640x480"), std::string::npos) << geometry;

  // Keys typed into the window.
  RunCommand("xdotool windowfocus --sync " + id + " 2>/dev/null");
  RunCommand("xdotool keydown --window " + id + " a");
  EXPECT_TRUE(PumpUntil([] { return IsKeyDown(0x1E) == 1; })) << "A did not reach key code 0x1E";
  RunCommand("xdotool keydown --window " + id + " Left");
  EXPECT_TRUE(PumpUntil([] { return IsKeyDown(0xCB) == 1; })) << "Left did not reach key code 0xCB";
  EXPECT_TRUE(PumpUntil([] { return (GetPadInputBits(0x1001) & 0x82) == 0x82; }));
  RunCommand("xdotool keyup --window " + id + " a Left");
  EXPECT_TRUE(PumpUntil([] { return IsKeyDown(0x1E) == 0; }));

  // A second instance of the same game beside this one refuses to start.
  {
    ScopedDirectory helperDir("plavo-display-second");
    setenv("PLAVO_WINDOW_HELPER", "1", 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const pid_t helper = Spawn({self, "--gtest_filter=DisplayHelper.SecondInstanceRefuses"});
    unsetenv("PLAVO_WINDOW_HELPER");
    ASSERT_GT(helper, 0);
    int status = -1;
    bool ended = false;
    for (int i = 0; i < 6000 && !ended; ++i) {
      ended = waitpid(helper, &status, WNOHANG) == helper;
      if (!ended) {
        PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (!ended) {
      kill(helper, SIGKILL);
      waitpid(helper, &status, 0);
    }
    ASSERT_TRUE(ended) << "the second instance did not finish";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string helperLog = ReadFile(helperDir.path() / "Log.txt");
    EXPECT_NE(helperLog.find("二重起動されています、ソフトを終了します"), std::string::npos) << helperLog;
    EXPECT_NE(helperLog.find("VUderudの初期化処理失敗"), std::string::npos);
  }

  // SIGTERM closes the window like the close box; the pump reports the end.
  raise(SIGTERM);
  EXPECT_TRUE(PumpUntil([] { return PumpMessages() == -1; }));
  EXPECT_EQ(GetWindowCloseRequest(0), 1);
  EXPECT_EQ(TerminateLibrary(), 0);
  Win32Platform_ForgetTerminationForTesting();
  const std::string log = ReadFile(dir.path() / "Log.txt");
  const std::size_t start = log.find("VUderudの初期化処理開始");
  const std::size_t done = log.find("VUderudの初期化処理終了");
  const std::size_t closing = log.find("ウインドウを閉じようとしています");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(done, std::string::npos);
  ASSERT_NE(closing, std::string::npos);
  EXPECT_LT(start, done);
  EXPECT_LT(done, closing);
  EXPECT_TRUE(RunCommand("xdotool search --pid " + std::to_string(getpid())).empty());
}

// With both layered switches on, the software renderer's flips go to the layered window, which
// shows the screen where it is opaque and lets what lies below (here a red window) show through
// the pixels of the transparent colour.
TEST(DisplayWindow, LayeredWindowLetsTheTransparentColourThrough) {
  if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (const std::string gone = DisplayGone(); !gone.empty()) FAIL() << gone;
  if (std::system("command -v import >/dev/null 2>&1") != 0) GTEST_SKIP() << "import is not installed";
  ScopedDirectory dir("plavo-layered");
  setenv("PLAVO_GRAPHICS", "software", 1);
  WINDOW_SETTINGS& settings = GetWindowSettings();
  settings.layeredColorKey = 1;
  settings.layeredAlpha = 1;
  ASSERT_EQ(InitializeLibrary(), 0);

  // Below the game's window: a red one over the whole screen.
  SDL_Window* below = SDL_CreateWindow("below", 0, 0, kRootWidth, kRootHeight, SDL_WINDOW_BORDERLESS);
  ASSERT_NE(below, nullptr);
  SDL_Surface* surface = SDL_GetWindowSurface(below);
  ASSERT_NE(surface, nullptr);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 0, 0));
  SDL_UpdateWindowSurface(below);
  // The game's window, shaped at the start-up's first flip, goes back on top.
  SDL_Window* game = nullptr;
  {
    user32_detail::State& state = user32_detail::GetState();
    std::lock_guard lock(state.mutex);
    const user32_detail::Window* window = user32_detail::FindWindowLocked(GetWindowState().mainWindow);
    ASSERT_NE(window, nullptr);
    game = window->sdl;
  }
  ASSERT_NE(game, nullptr);
  SDL_RaiseWindow(game);

  SetTransparentColor(255, 0, 255);
  FillRectangle(0, 0, 320, 480, PackScreenColor(255, 0, 255));
  FillRectangle(320, 0, 640, 480, PackScreenColor(0, 255, 0));
  ASSERT_EQ(FlipScreen(), 0);
  EXPECT_EQ(Graphics_GetLastPresentRecord()->kind, 2);
  const RECT client = GetWindowState().clientRect;
  ASSERT_EQ(client.right - client.left, 640);

  auto at = [&](const std::vector<std::uint32_t>& shot, int x, int y) {
    return shot[static_cast<std::size_t>(client.top + y) * kRootWidth + static_cast<std::size_t>(client.left + x)];
  };
  std::vector<std::uint32_t> shot;
  bool shown = false;
  for (int i = 0; i < 20 && !shown; ++i) {
    PumpMessages();
    shot = Screenshot(dir.path() / "root.rgb");
    shown = !shot.empty() && at(shot, 480, 240) == 0x00FF00u && at(shot, 160, 240) == 0xFF0000u;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(shot.empty()) << "no screenshot";
  EXPECT_TRUE(shown) << std::hex << "opaque half 0x" << at(shot, 480, 240) << ", transparent half 0x"
                     << at(shot, 160, 240);
  // The layered picture covers the whole window from its outer corner, so the screen's edge
  // between the halves lies left of the client's middle by the frame's width.
  const int frame = client.left - GetWindowState().windowRect.left;
  EXPECT_EQ(at(shot, 319 - frame, 10), 0xFF0000u);
  EXPECT_EQ(at(shot, 320 - frame, 10), 0x00FF00u);

  SDL_DestroyWindow(below);
  settings.layeredColorKey = 0;
  settings.layeredAlpha = 0;
  EXPECT_EQ(TerminateLibrary(), 0);
  unsetenv("PLAVO_GRAPHICS");
}

// The game's SDL window as it is now (the stand-in re-makes it for OpenGL and for shapes).
SDL_Window* GameSdlWindow() {
  user32_detail::State& state = user32_detail::GetState();
  std::lock_guard lock(state.mutex);
  const user32_detail::Window* window = user32_detail::FindWindowLocked(GetWindowState().mainWindow);
  return window != nullptr ? window->sdl : nullptr;
}

// A red borderless window over the whole screen, to show what lies below the game's window.
SDL_Window* OpenRedWindowBelow() {
  SDL_Window* below = SDL_CreateWindow("below", 0, 0, kRootWidth, kRootHeight, SDL_WINDOW_BORDERLESS);
  if (below == nullptr) return nullptr;
  SDL_Surface* surface = SDL_GetWindowSurface(below);
  if (surface == nullptr) return below;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 0, 0));
  SDL_UpdateWindowSurface(below);
  return below;
}

// Screenshots until the check passes on one (the server may lag behind a flip), at most a few
// seconds; the last screenshot. With PLAVO_KEEP_PICTURES set it is also kept as NAME.png in the
// temporary folder, for a person to look at.
template <class Check>
std::vector<std::uint32_t> ScreenshotUntil(const std::filesystem::path& dir, const std::string& name, Check check) {
  std::vector<std::uint32_t> shot;
  for (int i = 0; i < 60; ++i) {
    PumpMessages();
    shot = Screenshot(dir / "root.rgb");
    if (!shot.empty() && check(shot)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (std::getenv("PLAVO_KEEP_PICTURES") != nullptr) {
    const std::filesystem::path png = std::filesystem::temp_directory_path() / (name + ".png");
    (void)std::system(("convert -size " + std::to_string(kRootWidth) + "x" + std::to_string(kRootHeight) +
                       " -depth 8 rgb:" + (dir / "root.rgb").string() + " " + png.string() + " 2>/dev/null")
                          .c_str());
  }
  return shot;
}

// A mask picture in window coordinates (frame and caption included): white (inside) where
// `inside` says so, black elsewhere.
template <class Inside>
void WriteRegionMask(const std::filesystem::path& path, int width, int height, Inside inside) {
  BASEIMAGE mask{};
  ASSERT_EQ(CreateRGB8BaseImage(width, height, &mask), 0);
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<std::uint8_t*>(mask.Pixels) + static_cast<std::ptrdiff_t>(y) * mask.Pitch;
    for (int x = 0; x < width; ++x) std::memset(row + x * 3, inside(x, y) ? 0xFF : 0, 3);
  }
  ASSERT_EQ(SaveBaseImageToPng(path.u16string().c_str(), &mask, 1), 0);
  FreeBaseImage(&mask);
}

// A region set before the window opens shapes it from the start, a new one reshapes it and
// taking it away leaves the window its shape: outside the region the red window below shows,
// inside it the game's picture. On the software renderer and on Direct3D 11, whose window is
// re-made for OpenGL after the region shaped it.
TEST(DisplayWindow, RegionShapesTheWindow) {
  if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (const std::string gone = DisplayGone(); !gone.empty()) FAIL() << gone;
  if (std::system("command -v import >/dev/null 2>&1") != 0) GTEST_SKIP() << "import is not installed";
  for (const char* graphics : {"software", "d3d11"}) {
    SCOPED_TRACE(graphics);
    ScopedDirectory dir(std::string("plavo-region-") + graphics);
    setenv("PLAVO_GRAPHICS", graphics, 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    SetWaitForVSync(0);
    // Before the start the frame is unknown: the masks are wider and taller than any window.
    constexpr int kMaskWidth = 700, kMaskHeight = 560;
    WriteRegionMask(dir.path() / "right.png", kMaskWidth, kMaskHeight, [](int x, int) { return x >= 340; });
    WriteRegionMask(dir.path() / "lower.png", kMaskWidth, kMaskHeight, [](int, int y) { return y >= 300; });
    ASSERT_EQ(Window_SetRegionFromImageFile("right.png"), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    const RECT client = GetWindowState().clientRect;
    const RECT outer = GetWindowState().windowRect;
    ASSERT_EQ(client.right - client.left, 640);
    // Window coordinates of the client's pixels.
    const int fx = client.left - outer.left, fy = client.top - outer.top;
    auto at = [&](const std::vector<std::uint32_t>& shot, int x, int y) {
      return shot[static_cast<std::size_t>(client.top + y) * kRootWidth + static_cast<std::size_t>(client.left + x)];
    };
    SDL_Window* below = OpenRedWindowBelow();
    ASSERT_NE(below, nullptr);
    SDL_RaiseWindow(GameSdlWindow());
    FillRectangle(0, 0, 640, 480, PackScreenColor(0, 255, 0));
    ASSERT_EQ(FlipScreen(), 0);

    const int edgeX = 340 - fx;  // the first client column inside the first region
    std::vector<std::uint32_t> shot = ScreenshotUntil(dir.path(), std::string("region-right-") + graphics,
                                                      [&](const auto& s) { return at(s, edgeX, 240) == 0x00FF00u; });
    ASSERT_FALSE(shot.empty()) << "no screenshot";
    EXPECT_EQ(at(shot, edgeX - 1, 240), 0xFF0000u) << std::hex << "left of the region 0x" << at(shot, edgeX - 1, 240);
    EXPECT_EQ(at(shot, 100, 400), 0xFF0000u);
    EXPECT_EQ(at(shot, edgeX, 240), 0x00FF00u);
    EXPECT_EQ(at(shot, 600, 10), 0x00FF00u);

    ASSERT_EQ(Window_SetRegionFromImageFile("lower.png"), 0);
    FillRectangle(0, 0, 640, 480, PackScreenColor(0, 0, 255));
    ASSERT_EQ(FlipScreen(), 0);
    SDL_UpdateWindowSurface(below);  // the server keeps no picture of what the shape uncovers
    const int edgeY = 300 - fy;
    shot = ScreenshotUntil(dir.path(), std::string("region-lower-") + graphics,
                           [&](const auto& s) { return at(s, 100, edgeY) == 0x0000FFu; });
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(at(shot, 100, edgeY - 1), 0xFF0000u) << std::hex << "above the region 0x" << at(shot, 100, edgeY - 1);
    EXPECT_EQ(at(shot, 600, 10), 0xFF0000u);
    EXPECT_EQ(at(shot, 100, edgeY), 0x0000FFu);
    EXPECT_EQ(at(shot, 600, 470), 0x0000FFu);

    // No region forgets the kept one; the window keeps the shape it has.
    ASSERT_EQ(Window_SetRegionFromImageFile(nullptr), 0);
    FillRectangle(0, 0, 640, 480, PackScreenColor(255, 255, 0));
    ASSERT_EQ(FlipScreen(), 0);
    SDL_UpdateWindowSurface(below);
    shot = ScreenshotUntil(dir.path(), std::string("region-none-") + graphics,
                           [&](const auto& s) { return at(s, 630, 470) == 0xFFFF00u; });
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(at(shot, 630, 470), 0xFFFF00u) << std::hex << "0x" << at(shot, 630, 470);
    EXPECT_EQ(at(shot, 10, 10), 0xFF0000u) << std::hex << "above the kept region 0x" << at(shot, 10, 10);

    SDL_DestroyWindow(below);
    EXPECT_EQ(TerminateLibrary(), 0);
    unsetenv("PLAVO_GRAPHICS");
  }
}

// On a hardware back end both layered switches turn the flips into layered updates, which its
// OpenGL window cannot take: each flip still shows its frame, presented as for a plain window.
TEST(DisplayWindow, HardwareBackEndWithLayeredSwitchesShowsEachFrame) {
  if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (const std::string gone = DisplayGone(); !gone.empty()) FAIL() << gone;
  if (std::system("command -v import >/dev/null 2>&1") != 0) GTEST_SKIP() << "import is not installed";
  struct BackEnd {
    const char* name;
    int selector;
  };
  for (const BackEnd& backEnd : {BackEnd{"d3d11", kGraphicsBackendD3D11}, BackEnd{"d3d9", kGraphicsBackendD3D9}}) {
    SCOPED_TRACE(backEnd.name);
    ScopedDirectory dir(std::string("plavo-layered-") + backEnd.name);
    setenv("PLAVO_GRAPHICS", backEnd.name, 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    SetWaitForVSync(0);
    WINDOW_SETTINGS& settings = GetWindowSettings();
    settings.layeredColorKey = 1;
    settings.layeredAlpha = 1;
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(Graphics_BackendSelector, backEnd.selector);
    const RECT client = GetWindowState().clientRect;
    auto at = [&](const std::vector<std::uint32_t>& shot, int x, int y) {
      return shot[static_cast<std::size_t>(client.top + y) * kRootWidth + static_cast<std::size_t>(client.left + x)];
    };
    struct Frame {
      int r, g, b;
      std::uint32_t shown;
    };
    for (const Frame& frame : {Frame{0, 0, 255, 0x0000FFu}, Frame{255, 255, 0, 0xFFFF00u}}) {
      // Each flip tries the layered update again, as after the window's style is set anew, and
      // the refused flip itself shows its frame; the refusal is kept for the flips after it.
      LayeredWindow_ForgetRefusal();
      ASSERT_TRUE(Graphics_Screen_LayeredWindowMode());
      FillRectangle(0, 0, 640, 480, PackScreenColor(frame.r, frame.g, frame.b));
      ASSERT_EQ(FlipScreen(), 0);
      EXPECT_FALSE(Graphics_Screen_LayeredWindowMode());
      const std::vector<std::uint32_t> shot = ScreenshotUntil(
          dir.path(), std::string("layered-") + backEnd.name, [&](const auto& s) { return at(s, 320, 240) == frame.shown; });
      ASSERT_FALSE(shot.empty()) << "no screenshot";
      EXPECT_EQ(at(shot, 320, 240), frame.shown) << std::hex << "shown 0x" << at(shot, 320, 240);
      EXPECT_EQ(at(shot, 5, 5), frame.shown);
    }
    settings.layeredColorKey = 0;
    settings.layeredAlpha = 0;
    EXPECT_EQ(TerminateLibrary(), 0);
    unsetenv("PLAVO_GRAPHICS");
  }
}

// The pointer moved by the server's test extension (as remote desktops and automation move it)
// is where the game reads it: the platform's cursor position and the library's mouse position in
// draw-screen coordinates follow each move, inside the window and out of it.
TEST(DisplayWindow, ThePointerMovedThroughTheTestExtensionIsReadWhereItIs) {
  if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (!plavo_test::OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  if (const std::string gone = DisplayGone(); !gone.empty()) FAIL() << gone;
  ScopedDirectory dir("plavo-display-pointer");
  SetWindowTitle(kTitle);
  ASSERT_EQ(InitializeLibrary(), 0);
  for (int i = 0; i < 40; ++i) {
    PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const RECT client = GetWindowState().clientRect;
  ASSERT_EQ(client.right - client.left, 640);
  struct Place {
    int x, y;  // on the screen
  };
  for (const Place place : {Place{client.left + 100, client.top + 50}, Place{client.left + 500, client.top + 400},
                            Place{client.right + 40, client.bottom + 30}, Place{client.left + 320, client.top + 240}}) {
    RunCommand("xdotool mousemove " + std::to_string(place.x) + " " + std::to_string(place.y));
    // xdotool returns once the server has moved the pointer: a read that follows it sees the
    // move at once; a few frames leave room for the window's own notices.
    POINT at{};
    bool followed = false;
    for (int frame = 0; frame < 100 && !followed; ++frame) {
      PumpMessages();
      GetCursorPos(&at);
      followed = at.x == place.x && at.y == place.y;
      if (!followed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(followed) << "moved to (" << place.x << ", " << place.y << "), read (" << at.x << ", " << at.y << ")";
    int x = 0, y = 0;
    GetMousePosition(&x, &y);
    EXPECT_EQ(x, place.x - client.left);
    EXPECT_EQ(y, place.y - client.top);
  }
  EXPECT_EQ(TerminateLibrary(), 0);
}

// As the player starts: it asks first (and so claims the class), then starts the library. Once
// that run ended, nothing of it holds the class: the game starts again beside this process. (Last:
// the log stays in the folder of the first start in the process, which the tests above read.)
TEST(DisplayWindow, ARunThatAskedFirstLeavesTheGameFreeToStartWhenItEnds) {
  if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (const std::string gone = DisplayGone(); !gone.empty()) FAIL() << gone;
  ScopedDirectory dir("plavo-display-asked");
  Log_SetOutputEnabled(1);
  SetNarrowCharCode(CHARCODE_UTF8);
  SetWindowTitle(kTitle);
  ASSERT_EQ(IsDoubleStart(), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(IsDoubleStart(), 1) << "its own window";
  EXPECT_EQ(TerminateLibrary(), 0);

  ScopedDirectory helperDir("plavo-display-again");
  setenv("PLAVO_WINDOW_HELPER", "1", 1);
  const pid_t again = Spawn({std::filesystem::read_symlink("/proc/self/exe"),
                             "--gtest_filter=DisplayHelper.FirstInstanceStarts"});
  unsetenv("PLAVO_WINDOW_HELPER");
  ASSERT_GT(again, 0);
  int status = 0;
  ASSERT_TRUE(WaitForChild(again, false, &status)) << "the start after the run did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(helperDir.path() / "Log.txt");
}

}  // namespace
