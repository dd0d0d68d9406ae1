// A window re-made for OpenGL on a real X display keeps its activation: the SDL window it had
// is destroyed while it holds the keyboard focus, and the focus loss SDL reports for it comes
// in after the new one has taken the window's place. It is the old window's, not the window's:
// the window stays active, as a window on Windows does when nothing took its focus. The same
// holds for the loss of a destroyed window (a box closed over the game's window), which comes
// in after the program has made its window active again.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "fixtures/xvfb_display.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_gl_window.h"
#include "platform/win32/user32_internal.h"

// Named: the files of one test program are compiled together.
namespace remade_window_focus_test {
namespace {

constexpr char16_t kClassName[] = u"PlavoRemadeFocusTest";

// The activation messages the window heard: WM_ACTIVATE's and WM_ACTIVATEAPP's wParam.
std::vector<std::pair<UINT, WPARAM>> g_heard;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ACTIVATE || message == WM_ACTIVATEAPP) g_heard.emplace_back(message, wParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

// Dispatches the window's messages until `done` holds, ten seconds at most; whether it did.
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool HeardDeactivation() {
  for (const auto& [message, wParam] : g_heard) {
    if ((message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) || (message == WM_ACTIVATEAPP && wParam == FALSE))
      return true;
  }
  return false;
}

class RemadeWindowFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (const std::string gone = plavo_test::SharedXvfbDisplayGone(); !gone.empty()) FAIL() << gone;
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = RecordingProc;
    cls.lpszClassName = kClassName;
    ASSERT_NE(RegisterClassExW(&cls), 0);
    window_ = CreateWindowExW(0, kClassName, u"focus", WS_POPUP | WS_VISIBLE, 40, 30, 160, 120, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
    UnregisterClassW(kClassName, nullptr);
  }
  HWND window_ = nullptr;
};

TEST_F(RemadeWindowFocusTest, TheOldSdlWindowsFocusLossLeavesTheWindowActive) {
  ASSERT_EQ(ZeRad::Win32Window_HasVideo(), 1);
  ASSERT_EQ(GetForegroundWindow(), window_) << "shown, the window is active";
  // Without a window manager, a shown window is given the X focus; SDL reports it once its
  // delay for focus changes has passed.
  ASSERT_TRUE(PumpUntil([] { return SDL_GetKeyboardFocus() != nullptr; })) << "the window never had the X focus";
  SDL_Window* const old = SDL_GetKeyboardFocus();
  g_heard.clear();

  SDL_Window* const made = ZeRad::Win32Window_GetOpenGLWindow(window_);
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made, old) << "the window was re-made";
  // The old window's loss is queued as it is destroyed; the new one takes the X focus when
  // shown, and SDL reports that later.
  ASSERT_TRUE(PumpUntil([made] { return SDL_GetKeyboardFocus() == made; })) << "the new window never had the focus";
  EXPECT_EQ(GetForegroundWindow(), window_);
  EXPECT_FALSE(HeardDeactivation()) << "the old window's focus loss deactivated the window";
}

TEST_F(RemadeWindowFocusTest, ADestroyedWindowsFocusLossLeavesTheActiveWindowActive) {
  ASSERT_EQ(ZeRad::Win32Window_HasVideo(), 1);
  ASSERT_TRUE(PumpUntil([] { return SDL_GetKeyboardFocus() != nullptr; })) << "the window never had the X focus";
  SDL_Window* const first = SDL_GetKeyboardFocus();
  HWND box = CreateWindowExW(0, kClassName, u"box", WS_POPUP | WS_VISIBLE, 60, 50, 80, 60, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(PumpUntil([first] { return SDL_GetKeyboardFocus() != nullptr && SDL_GetKeyboardFocus() != first; }))
      << "the box never had the X focus";
  // The box's loss is queued as it is destroyed, before the program activates its window.
  ASSERT_TRUE(DestroyWindow(box));
  ASSERT_TRUE(SetForegroundWindow(window_));
  g_heard.clear();
  ASSERT_TRUE(PumpUntil([] { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) == 0; }));
  EXPECT_EQ(GetForegroundWindow(), window_);
  EXPECT_FALSE(HeardDeactivation()) << "the destroyed box's focus loss deactivated the window";
}

// The destroyed windows are remembered only until their last events have been read: a game
// that opens and closes boxes all day keeps no record of each.
TEST_F(RemadeWindowFocusTest, DestroyedWindowsAreForgottenOnceTheirEventsAreRead) {
  ASSERT_EQ(ZeRad::Win32Window_HasVideo(), 1);
  const auto remembered = [] {
    user32_detail::State& state = user32_detail::GetState();
    std::lock_guard lock(state.mutex);
    return state.formerSdlWindows.size();
  };
  for (int i = 0; i < 20; ++i) {
    HWND box = CreateWindowExW(0, kClassName, u"box", WS_POPUP | WS_VISIBLE, 60, 50, 80, 60, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(PumpUntil([] { return true; }));
    ASSERT_TRUE(DestroyWindow(box));
  }
  EXPECT_GE(remembered(), 1u) << "the last box's late events are still to come";
  ASSERT_TRUE(PumpUntil([] { return true; }));
  EXPECT_EQ(remembered(), 0u);
}

}  // namespace
}  // namespace remade_window_focus_test
