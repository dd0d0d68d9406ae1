// What the screen shows while the window changes: full screen and back (graphics starts again),
// a maximise and restore the program asks for, and a maximise and full screen, a move and a
// resize the window manager makes on its own (a user's title bar, keys or drag), on every back
// end, on this process's private Xvfb with a small window manager.
// The program draws numbered frames of one picture (four coloured quarters above a strip whose
// grey tells the frame) and the screen is read each time it changes for the window: after each
// frame or still picture reaches it, after each change of its size or place by the program or
// the window manager. Each picture read must be the picture whole (at any size and place), or
// black: never cut, never two copies of it, never an older frame than one shown before; and no
// two frames in a row black, as when graphics starting again showed its cleared screen frame
// after frame for as long as the start took. After each change the window manager makes, the
// picture shows at the window's new place and size within two frames: frames made for the new
// size went nowhere for a second where the window's record stayed at the old place. Each change
// starts from a window that has settled.
// Beside them: the X server is held for the frames of a window that changes only, never for
// those of one that holds still.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/hardware_library.h"
#include "fixtures/x11_small_window_manager.h"
#include "library/core/window_state.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/screen_flip.h"
#include "library/system/library_init.h"
#include "library/window/window.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_internal.h"
#include "platform/win32/window_present.h"
#include "platform/win32/x11_gone_windows.h"
#include "platform/win32/x11_resize_fill.h"

// Named: the files of one test program are compiled together, and this file's names must not
// meet theirs.
namespace frame_transitions_test {
namespace {

using namespace ZeRad;

constexpr int kScreenWidth = 320, kScreenHeight = 240, kStripTop = 200;

struct Rgb {
  int r, g, b;
};
constexpr Rgb kQuarters[4] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {200, 200, 30}};

// The strip's grey for frame `n`: 16 steps apart enough to tell them after smoothing.
int StripGrey(int n) { return 60 + (n % 12) * 15; }

bool Near(const unsigned char* p, const Rgb& c, int tolerance) {
  return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance;
}

// What one reading of the screen showed.
struct Reading {
  std::string change;  // "frame", "still", "size", "place", "manager"
  int drawn = 0;  // the frames drawn by then
  bool black = false;
  bool whole = false;
  int frame = -1;  // the frame a whole picture shows
  int left = 0, top = 0, width = 0, height = 0;  // the box its lit pixels span
  std::string why;  // why a picture that is not black is not whole
  std::vector<unsigned char> rgb;
};

// Reads the screen as the picture of one frame: black, or the picture whole in the box the lit
// pixels span, with the frame its strip tells.
Reading Read(std::vector<unsigned char> rgb, int width, int height, int lastFrame) {
  Reading r;
  r.rgb = std::move(rgb);
  const std::vector<unsigned char>& shot = r.rgb;
  int left = width, top = height, right = -1, bottom = -1;
  if (shot.size() != size_t(width) * height * 3) {
    r.why = "the screen could not be read";
    return r;
  }
  const auto at = [&](int x, int y) { return &shot[(size_t(y) * width + x) * 3]; };
  const auto lit = [](const unsigned char* p) { return std::max({p[0], p[1], p[2]}) > 16; };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (lit(at(x, y))) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  if (right < 0) {
    r.black = true;
    return r;
  }
  const int bw = right - left + 1, bh = bottom - top + 1;
  r.left = left, r.top = top, r.width = bw, r.height = bh;
  char box[96];
  std::snprintf(box, sizeof box, "lit box (%d, %d) %d x %d", left, top, bw, bh);
  if (std::abs(bw * kScreenHeight - bh * kScreenWidth) > 3 * kScreenHeight) {
    r.why = std::string(box) + ": not the picture's shape";
    return r;
  }
  // Each part at its place, and every pixel of the box one of the picture's colours (a smoothed
  // edge aside).
  const auto place = [&](int sx, int sy) { return at(left + sx * bw / kScreenWidth, top + sy * bh / kScreenHeight); };
  for (int q = 0; q < 4; ++q) {
    if (!Near(place(80 + (q % 2) * 160, 50 + (q / 2) * 100), kQuarters[q], 40)) {
      r.why = std::string(box) + ": a quarter is not where the picture has it";
      return r;
    }
  }
  const unsigned char* strip = place(160, 220);
  int frame = -1;
  for (int n = std::max(0, lastFrame - 11); n <= lastFrame; ++n)
    if (Near(strip, {StripGrey(n), StripGrey(n), StripGrey(n)}, 6)) frame = n;
  int off = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const unsigned char* p = at(x, y);
      bool known = frame >= 0 && Near(p, {StripGrey(frame), StripGrey(frame), StripGrey(frame)}, 40);
      for (const Rgb& c : kQuarters) known = known || Near(p, c, 60);
      off += known ? 0 : 1;
    }
  if (off * 20 > bw * bh) {
    r.why = std::string(box) + ": " + std::to_string(off) + " pixels of it are none of the picture's colours";
    return r;
  }
  if (frame < 0) {
    r.why = std::string(box) + ": its strip shows no frame drawn lately";
    return r;
  }
  r.whole = true;
  r.frame = frame;
  return r;
}

// The X window the game's window shows in now (a hardware back end made it anew for OpenGL).
uint32_t GameXWindow() {
  using namespace user32_detail;
  std::lock_guard lock(GetState().mutex);
  Window* w = FindWindowLocked(GetWindowHandle());
  return w != nullptr ? static_cast<uint32_t>(X11WindowOf(w->sdl)) : 0;
}
int ClientWidth() {
  RECT c{};
  GetClientRect(GetWindowHandle(), &c);
  return c.right - c.left;
}
// The client area in screen coordinates, as the window's record has it.
RECT ClientBox() {
  RECT c{};
  GetClientRect(GetWindowHandle(), &c);
  POINT corner{0, 0};
  ClientToScreen(GetWindowHandle(), &corner);
  return RECT{corner.x, corner.y, corner.x + c.right, corner.y + c.bottom};
}

// The library started as the player sets its window up (resizable, the client always showing the
// whole screen), on this process's Xvfb with the small window manager.
class ManagedWindowTest : public plavo_test::HardwareLibraryTest {
 protected:
  using HardwareLibraryTest::HardwareLibraryTest;

  // Starts the library on `graphics`, in full screen or in its window; `changed` hears of each
  // change the window manager makes.
  void Start(const char* graphics, int waitForVSync, bool fullScreen, std::function<void(uint32_t)> changed = nullptr) {
    settings_ = GetWindowSettings();
    manager_ = std::make_unique<plavo_test::SmallWindowManager>(Display().display(), std::move(changed));
    ASSERT_TRUE(manager_->started()) << "another window manager holds the display";
    setenv("PLAVO_GRAPHICS", graphics, 1);
    SetWaitForVSync(waitForVSync);
    ASSERT_EQ(SetScreenMode(kScreenWidth, kScreenHeight, 32, 60), 0);
    SetWindowResizeMode(1, 1);
    SetWindowStyleIndex(7);
    if (fullScreen) ChangeWindowMode(0);
    ASSERT_EQ(InitializeLibrary(), 0);
  }

  void TearDown() override {
    Win32Present_SetScreenWatch(nullptr);
    HardwareLibraryTest::TearDown();
    manager_.reset();
    // The settings outlive the library: the next test starts with the defaults.
    SetWaitForVSync(0);
    ChangeWindowMode(1);
    SetWindowStyleIndex(0);
    SetWindowResizeMode(0, 1);
    // And what the window's user changed: a drag of its frame sets the window's scale.
    GetWindowSettings() = settings_;
  }

  // One frame as a game draws it, flipped, and the window's messages.
  virtual void Frame() = 0;

  // Frames until the window has settled after its last change, 5 s at most.
  void FramesUntilSettled() {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         Win32Present_Unsettled() && std::chrono::steady_clock::now() < end;)
      Frame();
    ASSERT_FALSE(Win32Present_Unsettled()) << "the window did not settle in 5 s";
  }

  // Frames until `done` holds (a change the window manager carries out on its own thread); a
  // hundred at most.
  void FramesUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 100 && !done(); ++i) Frame();
    for (int i = 0; i < 3; ++i) Frame();
  }

  std::unique_ptr<plavo_test::SmallWindowManager> manager_;
  WINDOW_SETTINGS settings_;  // as they were before the start
};

enum class Change {
  FullScreenAndBack,
  WindowToFullScreen,
  MaximiseAndRestore,
  TheWindowManagersMaximiseAndFullScreen,
  TheWindowManagersMoveAndResize
};

struct TransitionCase {
  const char* graphics;
  Change change;
};

std::string CaseName(const TransitionCase& c) {
  static const char* const kChanges[] = {"FullScreenAndBack", "WindowToFullScreen", "MaximiseAndRestore",
                                         "TheWindowManagersMaximiseAndFullScreen", "TheWindowManagersMoveAndResize"};
  return std::string(c.graphics) + "_" + kChanges[static_cast<int>(c.change)];
}
void PrintTo(const TransitionCase& c, std::ostream* out) { *out << CaseName(c); }

class FrameTransitionsTest : public ManagedWindowTest, public ::testing::WithParamInterface<TransitionCase> {
 protected:
  // A folder of the case's own: a failing case's pictures stay beside those of the cases after.
  FrameTransitionsTest() : ManagedWindowTest("frame-transitions-" + CaseName(GetParam())) {}

  static FrameTransitionsTest*& Current() {
    static FrameTransitionsTest* current = nullptr;
    return current;
  }

  // Every reading of the screen goes through here: from the stand-ins' watch on the main
  // thread, from the window manager's thread.
  void Note(const std::string& change) {
    std::lock_guard lock(mutex_);
    Reading r = Read(Display().Grab(), Display().width(), Display().height(), drawn_);
    r.change = change;
    r.drawn = drawn_;
    readings_.push_back(std::move(r));
  }
  static void Watch(HWND, const char* change) {
    if (Current() != nullptr) Current()->Note(change);
  }

  void SetUp() override {
    HardwareLibraryTest::SetUp();
    if (!Ready() || HasFatalFailure()) return;
    Start(GetParam().graphics, 0, GetParam().change == Change::FullScreenAndBack, [](uint32_t) {
      if (Current() != nullptr) Current()->Note("manager");
    });
  }

  void TearDown() override {
    Current() = nullptr;
    ManagedWindowTest::TearDown();
  }

  // The picture with the frame's strip.
  void Frame() override {
    SetDrawTarget(kDrawTargetBackScreen);
    ClearDrawTarget();
    {
      std::lock_guard lock(mutex_);
      ++drawn_;
    }
    for (int q = 0; q < 4; ++q) {
      const int x = (q % 2) * 160, y = (q / 2) * 100;
      FillRectangle(x, y, x + 160, y + 100, PackScreenColor(kQuarters[q].r, kQuarters[q].g, kQuarters[q].b));
    }
    const int grey = StripGrey(drawn_);
    FillRectangle(0, kStripTop, kScreenWidth, kScreenHeight, PackScreenColor(grey, grey, grey));
    FlipScreen();
    PumpMessages();
  }

  // A change the window manager makes on its own (`ask`), which leaves the window's client area
  // at `box`; frames until the window's record has it there.
  void ManagersChange(const std::string& what, const std::function<void()>& ask, const RECT& box) {
    {
      std::lock_guard lock(mutex_);
      managersChanges_.push_back({what, readings_.size(), box});
    }
    ask();
    FramesUntil([&] {
      const RECT now = ClientBox();
      return now.left == box.left && now.top == box.top && now.right == box.right && now.bottom == box.bottom;
    });
  }

  // The case's change, frames drawn before, between and after. The window has settled before
  // it, as a game's has that ran for a while: its frames went in without the server held.
  void RunTheChange() {
    ASSERT_NO_FATAL_FAILURE(FramesUntilSettled());
    Current() = this;
    Win32Present_SetScreenWatch(&Watch);
    switch (GetParam().change) {
      case Change::FullScreenAndBack:
      case Change::WindowToFullScreen: {
        // As the player switches: the back screen set again, and the frame that had been drawn
        // before the switch flipped once more, now undrawn.
        const bool windowed = GetParam().change == Change::FullScreenAndBack;
        ASSERT_EQ(ChangeWindowMode(windowed ? 1 : 0), 0);
        SetDrawTarget(kDrawTargetBackScreen);
        FlipScreen();
        PumpMessages();
        for (int i = 0; i < 4; ++i) Frame();
        break;
      }
      case Change::MaximiseAndRestore: {
        // As the player maximises: a plain style, then the system command.
        const int before = ClientWidth();
        SetWindowStyleIndex(2);
        SendMessageW(GetWindowHandle(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        FramesUntil([&] { return ClientWidth() > before; });
        SendMessageW(GetWindowHandle(), WM_SYSCOMMAND, SC_RESTORE, 0);
        SetWindowStyleIndex(7);
        FramesUntil([&] { return ClientWidth() == before; });
        break;
      }
      case Change::TheWindowManagersMaximiseAndFullScreen: {
        const uint32_t window = GameXWindow();
        ASSERT_NE(window, 0u);
        const RECT before = ClientBox(), screen{0, 0, Display().width(), Display().height()};
        for (const bool fullScreen : {false, true}) {
          const auto ask = [&](bool on) {
            return [&, on] { fullScreen ? manager_->FullScreen(window, on) : manager_->Maximize(window, on); };
          };
          ManagersChange(fullScreen ? "full screen" : "maximise", ask(true), screen);
          ManagersChange(fullScreen ? "full screen's end" : "restore", ask(false), before);
        }
        break;
      }
      case Change::TheWindowManagersMoveAndResize: {
        // As a user drags the window's frame: to another place, then to another size of the
        // picture's shape.
        const uint32_t window = GameXWindow();
        ASSERT_NE(window, 0u);
        const RECT moved{20, 30, 20 + kScreenWidth, 30 + kScreenHeight}, sized{20, 30, 420, 330};
        ManagersChange("move", [&] { manager_->Place(window, 20, 30, kScreenWidth, kScreenHeight); }, moved);
        ManagersChange("resize", [&] { manager_->Place(window, 20, 30, 400, 300); }, sized);
        break;
      }
    }
    Win32Present_SetScreenWatch(nullptr);
    Current() = nullptr;
  }

  // Checks the readings in order; keeps the first wrong one as a PNG.
  void CheckTheReadings() {
    std::lock_guard lock(mutex_);
    ASSERT_FALSE(readings_.empty()) << "the screen never changed for the window";
    int lastShown = -1, blackFrames = 0, mostBlackFrames = 0;
    for (size_t i = 0; i < readings_.size(); ++i) {
      const Reading& r = readings_[i];
      const std::string where = "reading " + std::to_string(i) + " (after a " + r.change + ")";
      if (!r.black && !r.whole) {
        Display().KeepPng(r.rgb, (dir_ / (CaseName(GetParam()) + "_reading_" + std::to_string(i) + ".png")).string());
        ADD_FAILURE() << where << " shows the picture neither whole nor black: " << r.why << " (kept in " << dir_ << ")";
        return;
      }
      if (r.whole) {
        EXPECT_GE(r.frame, lastShown) << where << " shows frame " << r.frame << " after frame " << lastShown;
        lastShown = std::max(lastShown, r.frame);
      }
      if (r.change == "frame") {
        blackFrames = r.black ? blackFrames + 1 : 0;
        mostBlackFrames = std::max(mostBlackFrames, blackFrames);
      }
    }
    EXPECT_LE(mostBlackFrames, 1) << "frames in a row that showed black";
    EXPECT_EQ(readings_.back().black, false) << "the last reading is black";
    // The window manager's changes: the picture at the new place and size within two frames of
    // the change: centred in the new client area, as large as fits there, the picture's shape
    // kept (a twentieth smaller where the window's scale leaves room for a frame the window in
    // the manager's full screen does not have).
    for (const ManagersChangeSeen& c : managersChanges_) {
      size_t i = c.firstReading;
      while (i < readings_.size() && readings_[i].change != "manager") ++i;
      ASSERT_LT(i, readings_.size()) << "the window manager's " << c.what << " was not carried out";
      const int drawnThen = readings_[i].drawn;
      const int fits = std::min<int>(c.box.right - c.box.left, (c.box.bottom - c.box.top) * kScreenWidth / kScreenHeight);
      const auto there = [&](const Reading& r) {
        return r.change == "frame" && r.whole && std::abs(2 * r.left + r.width - (c.box.left + c.box.right)) <= 4 &&
               std::abs(2 * r.top + r.height - (c.box.top + c.box.bottom)) <= 4 && r.width <= fits + 2 &&
               r.width * 20 >= fits * 19;
      };
      while (i < readings_.size() && !there(readings_[i])) ++i;
      if (i == readings_.size()) {
        ADD_FAILURE() << "after the window manager's " << c.what << " (frame " << drawnThen
                      << " drawn) no frame showed at the client area (" << c.box.left << ", " << c.box.top << ") "
                      << c.box.right - c.box.left << " x " << c.box.bottom - c.box.top;
        continue;
      }
      EXPECT_LE(readings_[i].frame - drawnThen, 2)
          << "after the window manager's " << c.what << " (frame " << drawnThen << " drawn) the first frame at the window's "
          << "new place and size was frame " << readings_[i].frame;
    }
  }

  // A change the window manager made, the readings from `firstReading` on after it, and the
  // client area it gave the window.
  struct ManagersChangeSeen {
    std::string what;
    size_t firstReading;
    RECT box;
  };

  std::mutex mutex_;
  std::vector<Reading> readings_;
  std::vector<ManagersChangeSeen> managersChanges_;
  int drawn_ = 0;
};

TEST_P(FrameTransitionsTest, TheScreenShowsTheWholePictureOrBlackForOneFrame) {
  ASSERT_NO_FATAL_FAILURE(RunTheChange());
  ASSERT_NO_FATAL_FAILURE(CheckTheReadings());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FrameTransitionsTest,
    ::testing::ValuesIn([] {
      std::vector<TransitionCase> cases;
      for (const char* graphics : {"software", "d3d11", "d3d9"})
        for (const Change change : {Change::FullScreenAndBack, Change::WindowToFullScreen, Change::MaximiseAndRestore,
                                    Change::TheWindowManagersMaximiseAndFullScreen,
                                    Change::TheWindowManagersMoveAndResize})
          cases.push_back({graphics, change});
      return cases;
    }()),
    [](const ::testing::TestParamInfo<TransitionCase>& info) { return CaseName(info.param); });

// A window that holds still takes its frames without the X server held: a hold stops every other
// program's requests, the desktop's and its compositor's, for as long as the swap takes, up to a
// vertical blank where the game waits for one. While the window changes (the window manager
// maximises it, as a user does from its title bar) the server is held around the look at the
// window and the swap again, and a swap made so waits for no vertical blank.
class ServerHoldTest : public ManagedWindowTest, public ::testing::WithParamInterface<const char*> {
 protected:
  ServerHoldTest() : ManagedWindowTest(std::string("server-hold-") + GetParam()) {}

  static ServerHoldTest*& Current() {
    static ServerHoldTest* current = nullptr;
    return current;
  }

  void SetUp() override {
    HardwareLibraryTest::SetUp();
    if (!Ready() || HasFatalFailure()) return;
    Start(GetParam(), 1, false);
  }

  void TearDown() override {
    Current() = nullptr;
    ManagedWindowTest::TearDown();
  }

  // Each frame that reached the window: whether the server was held for it, and the swap
  // interval it went in with (the OpenGL presenters'; SDL cannot read it back on every
  // display, so the interval the presenter asked for).
  struct Shown {
    bool held;
    int interval;
  };
  static void Watch(HWND, const char* change) {
    ServerHoldTest* test = Current();
    if (test == nullptr || std::string(change) != "frame") return;
    const uint64_t holds = user32_detail::X11ServerHoldsTaken();
    test->shown_.push_back({holds != test->holds_, Win32Present_SwapIntervalAsked()});
    test->holds_ = holds;
  }

  void Frame() override {
    SetDrawTarget(kDrawTargetBackScreen);
    ClearDrawTarget();
    FillRectangle(0, 0, kScreenWidth, kScreenHeight, PackScreenColor(kQuarters[0].r, kQuarters[0].g, kQuarters[0].b));
    FlipScreen();
    PumpMessages();
  }
  // The holds of the server in `frames` frames.
  uint64_t HoldsIn(int frames) {
    const uint64_t before = user32_detail::X11ServerHoldsTaken();
    for (int i = 0; i < frames; ++i) Frame();
    return user32_detail::X11ServerHoldsTaken() - before;
  }

  std::vector<Shown> shown_;
  uint64_t holds_ = 0;
};

TEST_P(ServerHoldTest, AWindowThatHoldsStillTakesItsFramesWithoutHoldingTheServer) {
  ASSERT_NO_FATAL_FAILURE(FramesUntilSettled());
  EXPECT_EQ(HoldsIn(30), 0u) << "holds of the server in 30 frames of a window that has held still";
  const uint32_t window = GameXWindow();
  ASSERT_NE(window, 0u);
  const int before = ClientWidth();
  holds_ = user32_detail::X11ServerHoldsTaken();
  Current() = this;
  Win32Present_SetScreenWatch(&Watch);
  manager_->Maximize(window, true);
  for (int i = 0; i < 100 && ClientWidth() <= before; ++i) Frame();
  EXPECT_GT(ClientWidth(), before) << "the window manager's maximise never reached the window";
  ASSERT_NO_FATAL_FAILURE(FramesUntilSettled());
  EXPECT_EQ(HoldsIn(30), 0u) << "holds of the server in 30 frames of a window that has held still since a maximise";
  Win32Present_SetScreenWatch(nullptr);
  Current() = nullptr;
  ASSERT_FALSE(shown_.empty());
  EXPECT_TRUE(std::any_of(shown_.begin(), shown_.end(), [](const Shown& s) { return s.held; }))
      << "no frame went in with the server held while the window manager maximised the window";
  if (std::string(GetParam()) == "software") return;  // no swap interval: its present waits for nothing
  for (size_t i = 0; i < shown_.size(); ++i) {
    if (shown_[i].held) {
      EXPECT_EQ(shown_[i].interval, 0) << "frame " << i << " was swapped at a vertical blank with the server held";
    }
  }
  EXPECT_EQ(shown_.back().interval, 1) << "a window that holds still swaps at the vertical blank the game waits for";
}

INSTANTIATE_TEST_SUITE_P(Graphics, ServerHoldTest, ::testing::Values("software", "d3d11", "d3d9"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A maximise the window manager marks and gives no new place or size (as one does that finds
// the window filling the screen already): the window hears of it all the same, with the size it
// has, once the place it waited for has not come.
class MaximiseInPlaceTest : public ManagedWindowTest {
 protected:
  MaximiseInPlaceTest() : ManagedWindowTest("maximise-in-place") {}

  void SetUp() override {
    HardwareLibraryTest::SetUp();
    if (!Ready() || HasFatalFailure()) return;
    Start("software", 0, false);
  }

  void Frame() override {
    SetDrawTarget(kDrawTargetBackScreen);
    ClearDrawTarget();
    FlipScreen();
    PumpMessages();
  }
};

TEST_F(MaximiseInPlaceTest, TheWindowHearsOfAMaximiseThatLeavesItWhereItWas) {
  ASSERT_NO_FATAL_FAILURE(FramesUntilSettled());
  const uint32_t window = GameXWindow();
  ASSERT_NE(window, 0u);
  const RECT before = ClientBox();
  ASSERT_EQ(GetWindowState().maximized, 0);
  manager_->MarkMaximized(window);
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
       GetWindowState().maximized == 0 && std::chrono::steady_clock::now() < end;)
    Frame();
  EXPECT_EQ(GetWindowState().maximized, 1) << "the window never heard of the maximise";
  const RECT now = ClientBox();
  EXPECT_TRUE(now.left == before.left && now.top == before.top && now.right == before.right &&
              now.bottom == before.bottom);
}

}  // namespace
}  // namespace frame_transitions_test
