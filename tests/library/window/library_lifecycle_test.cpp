// The library's start-up, pump and shut-down headless: the start-up log in its order, the
// close request ending the pump with -1, a second start-up after an end, keys reaching the key
// table and the keyboard-to-pad mapping (also in a loop run from a message that a key read's
// own pump handed out, and an activation after such a loop still waiting for the outer pump's
// end), characters reaching the text input, the wheel, the clipboard, scale
// settings, inactive pausing, and a virtual game controller as pad 1.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "library/font/input_char.h"
#include "library/font/key_input.h"
#include "library/core/clock.h"
#include "library/core/input.h"
#include "library/core/threads.h"
#include "library/system/library_init.h"
#include "library/core/log.h"
#include "library/core/message_pump.h"
#include "library/core/pad.h"
#include "library/core/socket.h"
#include "library/window/window.h"
#include "library/core/winapi_table.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/screen_mode.h"
#include "library/sound/sound_output.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/screen_flip.h"
#include "library/image/base_image.h"
#include "tests/library/sound/sound_fixture.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/module_loader.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_inject.h"
#include "fixtures/library_log.h"

using namespace ZeRad;

namespace {

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per process: the log fixes its folder at its first write, so every test of
    // this process must run in the same place whatever order they run in.
    dir_ = std::filesystem::temp_directory_path() / ("plavo-window-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    Log_SetOutputEnabled(1);
    SetWindowTitle("LifecycleGame");
  }
  void TearDown() override {
    TerminateLibrary();
    Win32Inject_ReleaseAll();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  // The file the log writes to (its folder is the working folder of its first write).
  static std::string Log() { return plavo_test::ReadLibraryLog(); }
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

TEST_F(LibraryTest, StartsPumpsClosesAndEndsInOrder) {
  EXPECT_EQ(TerminateLibrary(), 0);  // before any start-up
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(InitializeLibrary(), 0);
  HWND window = GetWindowHandle();
  ASSERT_NE(window, nullptr);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  char16_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_EQ(std::u16string(title), u"LifecycleGame");
  EXPECT_EQ(IsWindowActive(), 1);
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_EQ(PumpMessages(), 0);

  Win32Inject_Close();
  EXPECT_EQ(PumpMessages(), -1);
  EXPECT_EQ(PumpMessages(), -1);
  EXPECT_EQ(GetWindowCloseRequest(0), 1);
  EXPECT_EQ(IsEndRequested(), 1);
  EXPECT_EQ(TerminateLibrary(), 0);

  const std::string log = Log();
  const std::size_t start = log.find("VUderudの初期化処理開始");
  const std::size_t doubleCheck = log.find("二重起動はされていませんでした");
  const std::size_t created = log.find("ウインドウの作成に成功しました");
  const std::size_t done = log.find("VUderudの初期化処理終了");
  const std::size_t closing = log.find("ウインドウを閉じようとしています");
  const std::size_t destroyed = log.find("ソフトを終了する準備が整いました");
  ASSERT_NE(start, std::string::npos) << log;
  ASSERT_NE(done, std::string::npos) << log;
  // The COM line's outcome is written as UTF-16 like its start: a narrow literal here would be
  // read through the narrow code page and land garbled.
  const bool comOutcome = log.find("ＣＯＭの初期化... 成功") != std::string::npos ||
                          log.find("ＣＯＭの初期化... 失敗") != std::string::npos;
  EXPECT_TRUE(comOutcome) << log;
  EXPECT_LT(start, doubleCheck);
  EXPECT_LT(doubleCheck, created);
  EXPECT_LT(created, done);
  EXPECT_LT(done, closing);
  EXPECT_LT(closing, destroyed);
  // The start-up's first and last lines end their lines: what is logged next starts a line of
  // its own.
  for (const std::string line : {"VUderudの初期化処理開始", "VUderudの初期化処理終了"}) {
    const std::size_t end = log.find(line) + line.size();
    EXPECT_TRUE(log.compare(end, 1, "\n") == 0 || log.compare(end, 2, "\r\n") == 0) << log.substr(end - line.size(), 80);
  }

  // A second start-up after the end works and opens a new window.
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_NE(GetWindowHandle(), nullptr);
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_EQ(GetWindowCloseRequest(0), 0);
}

TEST_F(LibraryTest, SoundThreadRunsAtTimeCriticalPriority) {
  ASSERT_EQ(InitializeLibrary(), 0);
  if (GetLogicalProcessorCount() <= 1) GTEST_SKIP() << "one processor: the pump runs the sound tasks";
  ASSERT_TRUE(SysThread_IsValid(&g_soundOutput.thread));
  EXPECT_EQ(GetThreadPriority(g_soundOutput.thread.ThreadHandle), THREAD_PRIORITY_TIME_CRITICAL);
}

TEST_F(LibraryTest, KeysReachTheKeyTableAndThePadMapping) {
  EXPECT_EQ(IsKeyDown(0x1E), 0);  // before the start-up: starts input, answers 0
  ASSERT_EQ(InitializeLibrary(), 0);
  Win32Inject_Key(0x1E, true);   // A
  Win32Inject_Key(0xCB, true);   // left arrow
  Win32Inject_Key(0x9C, true);   // numpad Enter: Enter and numpad Enter share a virtual key
  EXPECT_EQ(PumpMessages(), 0);
  Settle();
  EXPECT_EQ(IsKeyDown(0x1E), 1);
  EXPECT_EQ(IsKeyDown(0xCB), 1);
  EXPECT_EQ(IsKeyDown(0x1C), 1);
  EXPECT_EQ(IsKeyDown(0x9C), 1);
  EXPECT_EQ(IsKeyDown(0x30), 0);
  EXPECT_EQ(IsKeyDown(256), 0);
  EXPECT_EQ(IsKeyDown(-1), 0);
  std::uint8_t keys[256];
  EXPECT_EQ(GetAllKeyStates(keys), 0);
  EXPECT_EQ(keys[0x1E], 1);
  EXPECT_EQ(keys[0x30], 0);
  // No pad: the keyboard flag still reads table 0 (left arrow, A).
  EXPECT_EQ(GetPadInputBits(0x1001), 0x2 | 0x80);
  EXPECT_EQ(GetPadInputBits(1), 0);
  Win32Inject_Key(0x1E, false);
  Win32Inject_Key(0xCB, false);
  PumpMessages();
  Settle();
  EXPECT_EQ(IsKeyDown(0x1E), 0);
  // Right shift follows its own virtual key.
  Win32Inject_Key(0x36, true);
  PumpMessages();
  Settle();
  EXPECT_EQ(IsKeyDown(0x36), 1);
  EXPECT_EQ(IsKeyDown(0x2A), 0);
}

// A key pressed and let go between two reads (a long frame) reads down once for each key reader:
// the whole table, the one key and the keyboard's pad mapping, also after an input restart. A
// key held reads down while held, and its repeats add nothing once it is let go.
TEST_F(LibraryTest, AKeyTappedBetweenTwoReadsReadsDownOnceForEachReader) {
  ASSERT_EQ(InitializeLibrary(), 0);
  std::uint8_t keys[256];
  auto readsDown = [&keys](int key, int padBit) {
    Settle();
    EXPECT_EQ(GetAllKeyStates(keys), 0);
    const int all = keys[key];
    return std::array<int, 3>{all, IsKeyDown(key), (GetPadInputBits(0x1001) & padBit) != 0 ? 1 : 0};
  };
  const std::array<int, 3> down{1, 1, 1}, up{0, 0, 0};
  const struct {
    const char* what;
    void (*between)();
  } cases[] = {
      {"two reads", [] {}},
      {"an input restart",
       [] {
         Input_Terminate();
         Input_Initialize();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Win32Inject_Key(0x2C, true);  // Z: bit 0x10 of the keyboard's pad table 0
    Win32Inject_Key(0x2C, false);
    Win32Inject_Key(0x36, true);  // right Shift: the message names Shift, the key code is its own
    Win32Inject_Key(0x36, false);
    PumpMessages();
    c.between();
    EXPECT_EQ(readsDown(0x2C, 0x10), down);
    EXPECT_EQ(keys[0x36], 1);
    EXPECT_EQ(keys[0x2A], 0) << "left Shift";
    EXPECT_EQ(readsDown(0x2C, 0x10), up);
  }
  // Held: down at each read; the repeats made while it was held are not presses after it.
  Win32Inject_Key(0x1C, true);  // Enter: feeds key codes 0x1C and 0x9C
  PumpMessages();
  EXPECT_EQ(readsDown(0x9C, 0), (std::array<int, 3>{1, 1, 0}));
  Win32Inject_Key(0x1C, true);
  Win32Inject_Key(0x1C, true);
  PumpMessages();
  EXPECT_EQ(readsDown(0x1C, 0), (std::array<int, 3>{1, 1, 0}));
  Win32Inject_Key(0x1C, true);
  Win32Inject_Key(0x1C, false);
  PumpMessages();
  EXPECT_EQ(readsDown(0x1C, 0), up);
}

// A window message whose handler waits in a loop of its own, as a message box does, and reads
// the keys and the mouse there: A and the left button go down while it waits.
constexpr UINT kWaitingMessage = WM_USER + 0x77;
int g_keyInLoop = -1, g_buttonsInLoop = -1;
LRESULT WaitInLoop(HWND, UINT message, WPARAM, LPARAM) {
  if (message != kWaitingMessage) return 0;
  Win32Inject_Key(0x1E, true);
  Win32Inject_MouseButton(SDL_BUTTON_LEFT, true);
  PumpMessages();
  Settle();
  g_keyInLoop = IsKeyDown(0x1E);
  g_buttonsInLoop = GetMouseButtons();
  SetWindowMessageHandled(1);
  return 0;
}

TEST_F(LibraryTest, ALoopRunFromAMessageTheKeyReadPumpedStillReadsKeys) {
  ASSERT_EQ(InitializeLibrary(), 0);
  SetWindowMessageHook(WaitInLoop);
  g_keyInLoop = g_buttonsInLoop = -1;
  PostMessageW(GetWindowHandle(), kWaitingMessage, 0, 0);
  Settle();
  std::uint8_t keys[256];
  EXPECT_EQ(GetAllKeyStates(keys), 0);  // its pump runs the handler
  SetWindowMessageHook(nullptr);
  EXPECT_EQ(g_keyInLoop, 1);
  EXPECT_EQ(g_buttonsInLoop & 0x1, 1);
  EXPECT_EQ(keys[0x1E], 1);
}

// A window message whose handler runs a loop of its own (a nested pump, as a message box does)
// and, once that loop is over but still inside the outer pump's dispatch, loses the focus.
constexpr UINT kLoopThenDeactivateMessage = WM_USER + 0x78;
int g_activeAfterLoop = -1, g_queuedAfterLoop = -1;
LRESULT LoopThenDeactivate(HWND window, UINT message, WPARAM, LPARAM) {
  if (message != kLoopThenDeactivateMessage) return 0;
  PumpMessages();
  SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
  g_activeAfterLoop = IsWindowActive();
  g_queuedAfterLoop = GetWindowState().activations.count;
  SetWindowMessageHandled(1);
  return 0;
}

TEST_F(LibraryTest, AnActivationAfterANestedLoopWaitsForTheOuterPumpsEnd) {
  ASSERT_EQ(InitializeLibrary(), 0);
  SetRunWhileInactive(1);  // the outer pump must not wait for the focus once it lets the window go
  ASSERT_EQ(IsWindowActive(), 1);
  SetWindowMessageHook(LoopThenDeactivate);
  g_activeAfterLoop = g_queuedAfterLoop = -1;
  PostMessageW(GetWindowHandle(), kLoopThenDeactivateMessage, 0, 0);
  EXPECT_EQ(PumpMessages(), 0);
  SetWindowMessageHook(nullptr);
  SetRunWhileInactive(0);
  // Queued while the outer dispatch ran, then run at the outer pump's end.
  EXPECT_EQ(g_activeAfterLoop, 1);
  EXPECT_EQ(g_queuedAfterLoop, 1);
  EXPECT_EQ(GetWindowState().activations.count, 0);
  EXPECT_EQ(IsWindowActive(), 0);
  EXPECT_EQ(GetWindowState().inPump, 0);
}

// The next unit of the input-character buffer, -1 when it is empty.
int PopUnit() {
  char16_t unit[2] = {};
  return GetInputCharW(unit, 1) == 0 ? -1 : unit[0];
}

TEST_F(LibraryTest, CharactersAndEditingKeysReachTheTextInput) {
  ASSERT_EQ(InitializeLibrary(), 0);
  while (PopUnit() >= 0) {
  }
  HWND window = GetWindowHandle();
  SendMessageW(window, WM_KEYDOWN, VK_LEFT, 0);
  SendMessageW(window, WM_CHAR, 'x', 0);
  SendMessageW(window, WM_CHAR, 0x0A, 0);
  SendMessageW(window, WM_CHAR, 0x07, 0);  // not pushed
  EXPECT_EQ(PopUnit(), 0x1D);
  EXPECT_EQ(PopUnit(), 'x');
  EXPECT_EQ(PopUnit(), 0x0D);
  EXPECT_EQ(PopUnit(), -1);
  // The same character again at once is a doubled delivery and is dropped.
  SendMessageW(window, WM_CHAR, 'y', 0);
  SendMessageW(window, WM_CHAR, 'y', 0);
  EXPECT_EQ(PopUnit(), 'y');
  EXPECT_EQ(PopUnit(), -1);
  // Alt with a letter is swallowed; the screen saver is refused.
  EXPECT_EQ(SendMessageW(window, WM_SYSCHAR, 'f', 0), 0);
  EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
}

// A text box opens empty: what was typed before it opened, in the buffer or still held by the
// window system (typed just before, not handed out yet), does not land in it; what is typed
// after does, also across a change of the focus: the characters typed into the box before the
// loss are the box's.
TEST_F(LibraryTest, ATextBoxTakesWhatIsTypedAfterItOpensOnly) {
  ASSERT_EQ(InitializeLibrary(), 0);
  SetRunWhileInactive(1);
  Win32Inject_Text("a");
  PumpMessages();  // in the buffer
  Win32Inject_Text("b");
  Win32Inject_Key(0xCB, true);  // left arrow: an editing key's control code
  Win32Inject_Key(0xCB, false);
  const int box = MakeKeyInputHandle(20, 1, 0, 0, 0, 0);
  ASSERT_GE(box, 0);
  ASSERT_EQ(SetActiveKeyInputHandle(box), 0);
  PumpMessages();
  char text[32] = {};
  GetKeyInputText(text, sizeof text, box);
  EXPECT_EQ(std::string(text), "");
  char16_t unit[2] = {};
  EXPECT_EQ(GetInputCharW(unit, 0), 0);

  Win32Inject_Text("c");
  PumpMessages();
  Win32Inject_Text("d");  // typed into the box just before the loss, handed out with it
  Win32Inject_Focus(false);
  PumpMessages();
  ASSERT_EQ(IsWindowActive(), 0);
  Win32Inject_Focus(true);
  PumpMessages();
  Win32Inject_Text("e");
  PumpMessages();
  GetKeyInputText(text, sizeof text, box);
  EXPECT_EQ(std::string(text), "cde");
  DeleteKeyInputHandle(box);
  SetRunWhileInactive(0);
}

TEST_F(LibraryTest, WheelAccumulatesAndResetsOnReversal) {
  ASSERT_EQ(InitializeLibrary(), 0);
  HWND window = GetWindowHandle();
  auto wheel = [&](int delta) { SendMessageW(window, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(delta)) << 16, 0); };
  GetMouseWheel(1);
  wheel(240);
  wheel(60);
  EXPECT_EQ(GetMouseWheel(0), 2);
  EXPECT_EQ(GetMouseWheel(0), 2);
  EXPECT_EQ(GetMouseWheel(1), 2);
  EXPECT_EQ(GetMouseWheel(0), 0);
  wheel(-120);  // opposite sign: replaces the 60 left over
  EXPECT_EQ(GetMouseWheel(1), -1);
}

// What the player gave before a device change or an input restart (a hardware back end's device
// rebuild) is what the next reads find after it: a key still held, the keyboard's pad mapping, a
// click let go before any read (once), a wheel turn not read yet and a finger held on the screen.
TEST_F(LibraryTest, InputGivenBeforeADeviceChangeOrAnInputRestartIsReadAfterIt) {
  ASSERT_EQ(InitializeLibrary(), 0);
  const struct {
    const char* path;
    void (*run)();
  } paths[] = {
      {"device change",
       [] {
         ASSERT_TRUE(PostMessageW(GetWindowHandle(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0));
         PumpMessages();
       }},
      {"input restart",
       [] {
         Input_Terminate();
         Input_Initialize();
       }},
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.path);
    GetMouseButtons();
    GetMouseWheel(1);
    Win32Inject_Key(0x1E, true);  // A
    Win32Inject_Key(0xCB, true);  // left arrow: bit 0x2 of the keyboard's pad table 0
    Win32Inject_MouseMove(10, 10);
    Win32Inject_MouseButton(SDL_BUTTON_LEFT, true);
    Win32Inject_MouseButton(SDL_BUTTON_LEFT, false);
    Win32Inject_Wheel(0, 1);
    Win32Inject_Touch(0, 1, 30, 40);  // a finger put down and held
    PumpMessages();
    path.run();
    Settle();
    EXPECT_EQ(IsKeyDown(0x1E), 1);
    EXPECT_EQ(GetPadInputBits(0x1001) & 0x2, 0x2);
    EXPECT_EQ(GetMouseButtons() & 0x1, 0x1) << "the click let go before the read";
    EXPECT_EQ(GetMouseButtons() & 0x1, 0);
    EXPECT_EQ(GetMouseWheel(1), 1);
    EXPECT_EQ(GetTouchPointCount(), 1) << "the finger still down";
    Win32Inject_Touch(0, -1, 30, 40);
    Win32Inject_Key(0x1E, false);
    Win32Inject_Key(0xCB, false);
    PumpMessages();
    Settle();
    EXPECT_EQ(IsKeyDown(0x1E), 0);
    EXPECT_EQ(GetTouchPointCount(), 0);
  }
}

TEST_F(LibraryTest, MouseClicksAndPositionsMapToTheDrawScreen) {
  ASSERT_EQ(InitializeLibrary(), 0);
  Win32Inject_MouseMove(100, 50);
  Win32Inject_MouseButton(SDL_BUTTON_LEFT, true);
  PumpMessages();
  Settle();
  int x = 0;
  int y = 0;
  GetMousePosition(&x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(GetMouseButtons() & 0x1, 0x1);
  const INPUT_SYSTEM& input = GetInputSystem();
  ASSERT_GE(input.pressCount, 1);
  EXPECT_EQ(input.presses[input.pressCount - 1].x, 100);
  EXPECT_EQ(input.presses[input.pressCount - 1].y, 50);
  SetMousePosition(10, 20);
  GetMousePosition(&x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  SetMousePosition(700, 20);  // clamped to the draw screen's right edge
  GetMousePosition(&x, &y);
  EXPECT_EQ(x, 640);
}

TEST_F(LibraryTest, TouchContactsBecomeTouchPoints) {
  ASSERT_EQ(InitializeLibrary(), 0);
  Win32Inject_Touch(1, 1, 100, 50);
  Win32Inject_Touch(2, 1, 300, 200);
  PumpMessages();
  ASSERT_EQ(GetTouchPointCount(), 2);
  int x = 0, y = 0, id = 0, device = -1, extra = -1;
  ASSERT_EQ(GetTouchPoint(0, &x, &y, &id, &device, &extra), 0);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(device, 0);
  EXPECT_EQ(extra, 0);
  const int first = id;
  ASSERT_EQ(GetTouchPoint(1, &x, &y, &id, nullptr, nullptr), 0);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 200);
  EXPECT_NE(id, first);
  EXPECT_EQ(GetTouchPoint(2, &x, nullptr, nullptr, nullptr, nullptr), -1);

  // The lifted contact is missing from the record its message makes.
  Win32Inject_Touch(1, -1, 100, 50);
  PumpMessages();
  ASSERT_EQ(GetTouchPointCount(), 1);
  GetTouchPoint(0, &x, &y, &id, nullptr, nullptr);
  EXPECT_EQ(x, 300);
  EXPECT_NE(id, first);
  EXPECT_EQ(GetInputSystem().contactsUp.count, 1);

  // More than 16 contacts at once: the record keeps 16.
  for (int finger = 10; finger < 27; ++finger) Win32Inject_Touch(finger, 1, finger, finger);
  PumpMessages();
  EXPECT_EQ(GetTouchPointCount(), 16);
  Win32Inject_Touch(2, -1, 300, 200);
  for (int finger = 10; finger < 27; ++finger) Win32Inject_Touch(finger, -1, finger, finger);
  PumpMessages();
  EXPECT_EQ(GetTouchPointCount(), 0);
}

TEST_F(LibraryTest, InactiveWindowPausesUnlessRunWhileInactive) {
  ASSERT_EQ(InitializeLibrary(), 0);
  Win32Inject_Focus(false);
  SetRunWhileInactive(1);
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_EQ(IsWindowActive(), 0);
  EXPECT_EQ(CheckMustWaitWhileInactive(), 0);
  SetRunWhileInactive(0);
  EXPECT_EQ(CheckMustWaitWhileInactive(), 1);
  // A pump while paused returns once the window is active again. The clock starts before the
  // thread, so however late the pump begins, it cannot seem to return before the focus came.
  const auto before = std::chrono::steady_clock::now();
  std::thread restore([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Win32Inject_Focus(true);
  });
  EXPECT_EQ(PumpMessages(), 0);
  restore.join();
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(25));
  EXPECT_EQ(IsWindowActive(), 1);
}

// A click or a key pressed and let go while the window is away, or before the focus went and not
// read then, is not a press when it comes back, whether the program ran on while inactive or
// waited; a click after the return is.
TEST_F(LibraryTest, PressesMadeWhileTheWindowWasAwayAreNotReadAfterItsReturn) {
  ASSERT_EQ(InitializeLibrary(), 0);
  std::uint8_t keys[256];
  auto press = [] {
    Win32Inject_MouseMove(10, 10);
    Win32Inject_MouseButton(SDL_BUTTON_LEFT, true);
    Win32Inject_MouseButton(SDL_BUTTON_LEFT, false);
    Win32Inject_Key(0x2C, true);
    Win32Inject_Key(0x2C, false);
  };
  for (const int runWhileInactive : {1, 0}) {
    SCOPED_TRACE(runWhileInactive != 0 ? "running while inactive" : "waiting while inactive");
    SetRunWhileInactive(runWhileInactive);
    GetMouseButtons();
    GetAllKeyStates(keys);
    press();  // before the loss, not read
    PumpMessages();
    Win32Inject_Focus(false);
    press();  // while away
    std::thread back([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      Win32Inject_Focus(true);
    });
    // A pump that waits returns once the window is back; one that runs on returns at once.
    PumpMessages();
    if (runWhileInactive != 0) {
      EXPECT_EQ(IsWindowActive(), 0);
    }
    while (IsWindowActive() == 0) PumpMessages();
    back.join();
    Settle();
    EXPECT_EQ(GetMouseButtons() & 0x1, 0);
    EXPECT_EQ(GetAllKeyStates(keys), 0);
    EXPECT_EQ(keys[0x2C], 0);
    press();
    PumpMessages();
    Settle();
    EXPECT_EQ(GetMouseButtons() & 0x1, 0x1) << "a click after the return";
    EXPECT_EQ(GetAllKeyStates(keys), 0);
    EXPECT_EQ(keys[0x2C], 1) << "a key after the return";
  }
}

// The touch contacts are the fingers on the window as it last heard them, through a change of the
// focus too: a finger held across the loss and the return still reads down, one put down while
// the window was away reads down after it, and each lifted reads lifted.
TEST_F(LibraryTest, TouchContactsAreTheFingersDownThroughAChangeOfTheFocus) {
  ASSERT_EQ(InitializeLibrary(), 0);
  SetRunWhileInactive(1);
  Win32Inject_Touch(0, 1, 30, 40);
  PumpMessages();
  Win32Inject_Focus(false);
  PumpMessages();
  ASSERT_EQ(IsWindowActive(), 0);
  Win32Inject_Touch(1, 1, 50, 60);
  Win32Inject_Focus(true);
  PumpMessages();
  ASSERT_EQ(IsWindowActive(), 1);
  ASSERT_EQ(GetTouchPointCount(), 2);
  int x = 0, y = 0;
  EXPECT_EQ(GetTouchPoint(0, &x, &y, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  Win32Inject_Touch(0, -1, 30, 40);
  PumpMessages();
  ASSERT_EQ(GetTouchPointCount(), 1);
  EXPECT_EQ(GetTouchPoint(0, &x, &y, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(x, 50);
  Win32Inject_Touch(1, -1, 50, 60);
  PumpMessages();
  EXPECT_EQ(GetTouchPointCount(), 0);
  SetRunWhileInactive(0);
}

TEST_F(LibraryTest, DrawSettersPauseWhileInactiveUnlessNothingChanges) {
  ASSERT_EQ(InitializeLibrary(), 0);
  SetBlendMode(1, 128);
  Win32Inject_Focus(false);  // sent outside a pump: handled at once
  ASSERT_EQ(IsWindowActive(), 0);
  // An unchanged setting returns at once: no pump runs, so the window stays inactive.
  EXPECT_EQ(SetBlendMode(1, 128), 0);
  EXPECT_EQ(IsWindowActive(), 0);
  // A change pumps until the window is active again, then applies.
  std::thread restore([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Win32Inject_Focus(true);
  });
  EXPECT_EQ(SetBlendMode(2, 64), 0);
  restore.join();
  EXPECT_EQ(IsWindowActive(), 1);
  int mode = 0, param = 0;
  GetBlendMode(&mode, &param);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(param, 64);
}

TEST_F(LibraryTest, ClipboardTextIsBoundedByTheCallersBuffer) {
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(SetClipboardTextWide(u"hello"), 0);
  EXPECT_GE(GetClipboardTextWide(nullptr, 0), 13);
  char16_t small[4] = {u'z', u'z', u'z', u'z'};
  EXPECT_EQ(GetClipboardTextWide(small, 4), 0);
  EXPECT_EQ(std::u16string(small), u"hel");
  char16_t whole[16];
  EXPECT_EQ(GetClipboardTextWide(whole, 16), 0);
  EXPECT_EQ(std::u16string(whole), u"hello");
  EXPECT_EQ(SetClipboardTextWide(nullptr), -1);
}

TEST_F(LibraryTest, ScaleSettingsAndStyleModes) {
  ASSERT_EQ(InitializeLibrary(), 0);
  double sx = 0;
  double sy = 0;
  SetWindowScale(2.0, 0);
  GetWindowScale(&sx, &sy);
  EXPECT_DOUBLE_EQ(sx, 2.0);
  EXPECT_DOUBLE_EQ(sy, 2.0);
  RECT client{};
  GetClientRect(GetWindowHandle(), &client);
  EXPECT_EQ(client.right, 1280);
  EXPECT_EQ(client.bottom, 960);
  SetWindowScale(-1, -1);
  GetWindowScale(&sx, &sy);
  EXPECT_DOUBLE_EQ(sx, 1.0);
  EXPECT_DOUBLE_EQ(sy, 1.0);
  EXPECT_EQ(SetWindowStyleIndex(12), -1);
  EXPECT_EQ(SetWindowStyleIndex(-1), -1);
  EXPECT_EQ(SetWindowStyleIndex(8), 0);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(GetWindowHandle(), GWL_STYLE)) & 0x00CB0000u, 0x00CB0000u);
  SetWindowStyleIndex(0);
  EXPECT_EQ(ChangeWindowMode(1), 0);  // unchanged: nothing happens
  EXPECT_EQ(Network_OnSocketMessage(GetWindowHandle(), 0x505, 1, 1), 0);
}

// A display at 144 DPI and a scale the game never set: the window start scales the window by
// 1.5, and a second start of the library in the same process keeps that scale instead of
// applying the factor again.
TEST_F(LibraryTest, TheDpiScaleIsAppliedOnceAcrossStarts) {
  struct Restore {
    ~Restore() {
      TerminateLibrary();
      SetWindowScale(1.0, 1.0);
    }
  } restore;
  DISPLAYINFO display{};
  display.primary = 1;
  display.monitorRect = RECT{0, 0, 1920, 1080};
  display.width = display.desktopWidth = 1920;
  display.height = display.desktopHeight = 1080;
  display.colorBits = 32;
  display.refreshRate = 60;
  display.dpiX = display.dpiY = 144;
  SetWindowScale(1.0, 1.0);
  GetWindowSettings().scaleSetByCaller = 0;
  for (int start = 0; start < 2; ++start) {
    Graphics_Display_SetForTesting(&display, 1);
    ASSERT_EQ(InitializeLibrary(), 0);
    RECT client{};
    GetClientRect(GetWindowHandle(), &client);
    EXPECT_EQ(client.right, 960) << start;
    EXPECT_EQ(client.bottom, 720) << start;
    TerminateLibrary();
  }
}

// A new screen size at run time: the client takes it and the window keeps the frame it had.
TEST_F(LibraryTest, AScreenSizeChangeKeepsTheWindowsFrame) {
  struct Restore {
    ~Restore() {
      TerminateLibrary();
      SetScreenMode(640, 480, 16, 0);
    }
  } restore;
  ASSERT_EQ(InitializeLibrary(), 0);
  HWND window = GetWindowHandle();
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  const int frameW = (outer.right - outer.left) - client.right, frameH = (outer.bottom - outer.top) - client.bottom;
  ASSERT_EQ(SetScreenMode(800, 600, 32, 0), 0);
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 800);
  EXPECT_EQ(client.bottom, 600);
  EXPECT_EQ(outer.right - outer.left, 800 + frameW);
  EXPECT_EQ(outer.bottom - outer.top, 600 + frameH);
}

// The memory figures of the start-up log come from the extended status, looked up by name.
TEST_F(LibraryTest, TheLogTakesTheExtendedMemoryFigures) {
  static const auto fake = [](LPMEMORYSTATUSEX status) -> BOOL {
    if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) return FALSE;
    status->ullTotalPhys = 3ull << 30;
    status->ullAvailPhys = 1536ull << 20;
    return TRUE;
  };
  using StatusExFn = BOOL (*)(LPMEMORYSTATUSEX);
  const StatusExFn function = fake;
  Win32Loader_OverrideExport("kernel32.dll", "GlobalMemoryStatusEx", reinterpret_cast<FARPROC>(function));
  struct Restore {
    ~Restore() { Win32Loader_ResetTestSettings(); }
  } restore;
  ASSERT_EQ(InitializeLibrary(), 0);
  TerminateLibrary();
  const std::string log = Log();
  EXPECT_NE(log.find("メモリ総量:3072.00MB  空きメモリ領域:1536.00MB"), std::string::npos) << log;
}

// Without DirectInput and XInput the controller is a multimedia joystick.
TEST_F(LibraryTest, VirtualControllerIsPadOne) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
  SetUseDirectInput(0);
  Win32Loader_SetModuleHidden("xinput1_4.dll", true);
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  const int device = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_Joystick* stick = SDL_JoystickOpen(device);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GetInputSystem().padCount, 1);
  EXPECT_EQ(IsXInputPad(1), 0);
  EXPECT_EQ(IsXInputPad(2), -1);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
  Settle();
  EXPECT_EQ(GetPadInputBits(1), 0x12);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 0);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 0);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  Settle();
  EXPECT_EQ(GetPadInputBits(1), 0x8 | 0x2);
  PAD_DINPUT_STATE state{};
  EXPECT_EQ(GetPadDirectInputState(1, &state), 0);
  EXPECT_EQ(state.pov[0], 31500);
  EXPECT_EQ(GetPadDirectInputState(5, &state), -1);
  EXPECT_EQ(state.pov[0], -1);
  PAD_XINPUT_STATE xstate{};
  EXPECT_EQ(GetPadXInputState(1, &xstate), -1);
  EXPECT_EQ(SetPadDeadZone(1, 1.7), 0);
  EXPECT_EQ(GetInputSystem().pads[0].deadZone, 65536);
  Settle();
  EXPECT_EQ(GetPadInputBits(1) & 0xF, 0x8 | 0x2);  // the POV ignores the dead zone
  SetPadDeadZone(1, -0.2);
  EXPECT_EQ(GetInputSystem().pads[0].deadZone, 0);
  // A device change keeps the joystick registered.
  SendMessageW(GetWindowHandle(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  EXPECT_EQ(GetInputSystem().padCount, 1);
  TerminateLibrary();
  SetUseDirectInput(1);
  Win32Loader_ResetTestSettings();
  SDL_JoystickClose(stick);
  SDL_JoystickDetachVirtual(device);
}

}  // namespace

namespace {

TEST_F(LibraryTest, MaximisedWindowScalesToFitAndCentresTheMouse) {
  ASSERT_EQ(InitializeLibrary(), 0);
  SetWindowResizeMode(1, 1);
  HWND window = GetWindowHandle();
  ShowWindow(window, SW_MAXIMIZE);
  PumpMessages();
  RECT client{};
  GetClientRect(window, &client);
  double sx = 0;
  double sy = 0;
  GetWindowScale(&sx, &sy);
  const double expected = std::min((client.right - 1) / 640.0, (client.bottom - 1) / 480.0);
  EXPECT_DOUBLE_EQ(sx, expected);
  EXPECT_DOUBLE_EQ(sy, expected);
  Win32Inject_MouseMove(client.right / 2, client.bottom / 2);
  PumpMessages();
  int x = 0;
  int y = 0;
  GetMousePosition(&x, &y);
  EXPECT_NEAR(x, 320, 1);
  EXPECT_NEAR(y, 240, 1);
}

// A maximised window whose size is free shows the draw screen from the client's corner, not
// centred: moving the cursor must land where the position read maps back from.
TEST_F(LibraryTest, MaximisedSizeFreeWindowPlacesTheMouseWithoutCentring) {
  ASSERT_EQ(InitializeLibrary(), 0);
  SetWindowResizeMode(1, 0);
  ShowWindow(GetWindowHandle(), SW_MAXIMIZE);
  PumpMessages();
  SetMousePosition(10, 20);
  int x = 0;
  int y = 0;
  GetMousePosition(&x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  SetWindowResizeMode(0, 1);  // the resize mode outlives the window: give the next test the default
}

TEST_F(LibraryTest, FullScreenAndBackRestyleTheWindow) {
  ASSERT_EQ(InitializeLibrary(), 0);
  HWND window = GetWindowHandle();
  EXPECT_EQ(ChangeWindowMode(0), 0);
  EXPECT_EQ(IsWindowMode(), 0);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & ~static_cast<DWORD>(WS_VISIBLE), 0x80000000u);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)), 0x8u);
  EXPECT_EQ(ChangeWindowMode(1), 0);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & 0x80CA0000u, 0x80CA0000u);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
}

// A start in exclusive full screen: the display offers 640 x 480 only at 32 bits, so the
// start-up moves the screen to 32 bits, changes the display to 640 x 480 and sizes the window
// to it; going windowed keeps the screen.
TEST_F(LibraryTest, StartsInExclusiveFullScreenAtAModeTheDisplayOffers) {
  struct Windowed {
    ~Windowed() {
      TerminateLibrary();
      StoreWindowModeFlag(1);
      SetFullScreenScaleMode(0);
      SetScreenMode(640, 480, 16, 0);
    }
  } windowedAfterwards;
  StoreWindowModeFlag(0);
  SetFullScreenScaleMode(2);
  ASSERT_EQ(SetScreenMode(640, 480, 16, 0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(GetScreenColorBits(), 32);
  EXPECT_EQ(Window_IsExclusiveFullScreen(), 1);
  int w = 0, h = 0;
  GetWindowDrawSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(GetWindowState().clientRect.right, 640);
  EXPECT_EQ(Screen.chosenMode.width, 640);
  EXPECT_EQ(Screen.chosenMode.colorBits, 32);
  EXPECT_EQ(ChangeWindowMode(1), 0);
  GetScreenModeSize(&w, &h);
  EXPECT_EQ(w, 640);
  RECT client{};
  GetClientRect(GetWindowHandle(), &client);
  EXPECT_EQ(client.right, 640);
}

// A menu in exclusive full screen: the software renderer attaches it while the cursor is in the
// top 60 pixels and takes it away below them, each pump pass; over a device the menu stays
// attached and resting on the bar or the caption redraws it in dialog-box mode up to five times.
TEST_F(LibraryTest, FullScreenMenuFollowsTheCursorAndTheBarRedrawsWhileHovered) {
  struct Windowed {
    ~Windowed() {
      Menu_SetUse(0);
      TerminateLibrary();
      StoreWindowModeFlag(1);
      SetFullScreenScaleMode(0);
      SetScreenMode(640, 480, 16, 0);
    }
  } windowedAfterwards;
  StoreWindowModeFlag(0);
  SetFullScreenScaleMode(2);
  ASSERT_EQ(SetScreenMode(640, 480, 16, 0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(Window_IsExclusiveFullScreen(), 1);
  ASSERT_EQ(GraphSystem.HardwareActive, 0);
  ASSERT_EQ(Menu_SetUse(1), 0);
  const WINDOW_STATE& window = GetWindowState();
  EXPECT_EQ(window.menuAttached, 0);

  SetCursorPos(100, 20);
  Window_ProcessMessages();
  EXPECT_EQ(window.menuHover, 1);
  EXPECT_EQ(window.menuAttached, 1);
  EXPECT_EQ(Menu_IsShown(), 1);
  SetCursorPos(100, 300);
  Window_ProcessMessages();
  EXPECT_EQ(window.menuHover, 0);
  EXPECT_EQ(window.menuAttached, 0);

  struct Hardware {
    Hardware() { GraphSystem.HardwareActive = 1; }
    ~Hardware() { GraphSystem.HardwareActive = 0; }
  } hardware;
  Window_ProcessMessages();
  EXPECT_EQ(window.menuAttached, 1);  // attached below the top strip too
  for (int i = 0; i < 7; ++i) SendMessageW(GetWindowHandle(), WM_SETCURSOR, 0, HTMENU);
  EXPECT_EQ(window.menuHover, 5);
  EXPECT_EQ(Menu_IsShown(), 1);
  SendMessageW(GetWindowHandle(), WM_SETCURSOR, 0, HTNOWHERE);
  EXPECT_EQ(window.menuHover, 5);
  SendMessageW(GetWindowHandle(), WM_SETCURSOR, 0, HTCLIENT);
  EXPECT_EQ(window.menuHover, 0);
}

// Frames presented while the window is inactive that show the game screen (black here) rather
// than the pause image (magenta).
int g_gameScreenPresentsWhileInactive = 0;
int CountGameScreenPresents(const GRAPHICS_PRESENT_FRAME* frame) {
  if (IsWindowActive()) return 0;
  const int colourBytes = frame->format->BytesPerPixel == 4 ? 3 : frame->format->BytesPerPixel;
  bool black = true;
  for (int i = 0; i < colourBytes; ++i) black = black && frame->pixels[i] == 0;
  if (black) ++g_gameScreenPresentsWhileInactive;
  return 0;
}

// A pause image stands in for the game screen while the window is inactive (not while a move or
// size loop holds it): a repaint draws it (making its graph again when that is gone), and the
// paused pump does not put the game screen back over it, though it still takes the pending
// redraw as done.
TEST_F(LibraryTest, APauseImageStandsInForTheGameScreenWhileInactive) {
  ASSERT_EQ(InitializeLibrary(), 0);
  WINDOW_PAUSE_IMAGE& pause = Window_GetPauseImage();
  ASSERT_EQ(CreateXRGB8BaseImage(64, 48, &pause.image), 0);
  auto* pixels = static_cast<std::uint32_t*>(pause.image.Pixels);
  for (int i = 0; i < pause.image.Pitch / 4 * 48; ++i) pixels[i] = 0xFF00FF;
  // A move or size loop of the user pauses the game but leaves the window in view: no pause
  // image is drawn over it.
  SendMessageW(GetWindowHandle(), WM_ENTERSIZEMOVE, 0, 0);
  EXPECT_EQ(Graphics_Image_GetGraphInfo(pause.graph), nullptr);
  SendMessageW(GetWindowHandle(), WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ(PumpMessages(), 0);
  ASSERT_EQ(IsWindowActive(), 1);

  struct Sink {
    Sink() { Graphics_SetPresentSink(CountGameScreenPresents); }
    ~Sink() { Graphics_SetPresentSink(nullptr); }
  } sink;
  SetRunWhileInactive(1);
  Win32Inject_Focus(false);
  EXPECT_EQ(PumpMessages(), 0);
  ASSERT_EQ(IsWindowActive(), 0);
  SetRunWhileInactive(0);

  ReleaseHandle(pause.graph);
  ASSERT_EQ(Graphics_Image_GetGraphInfo(pause.graph), nullptr);
  SendMessageW(GetWindowHandle(), WM_PAINT, 0, 0);
  EXPECT_NE(Graphics_Image_GetGraphInfo(pause.graph), nullptr);

  WINDOW_STATE& window = GetWindowState();
  window.paintPending = 1;
  window.lastRedrawTime = GetTimeMilliseconds() - 1000;
  g_gameScreenPresentsWhileInactive = 0;
  std::thread restore([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Win32Inject_Focus(true);
  });
  EXPECT_EQ(PumpMessages(), 0);
  restore.join();
  EXPECT_EQ(g_gameScreenPresentsWhileInactive, 0);
  EXPECT_EQ(window.paintPending, 0);
}

// In exclusive full screen the software renderer presents through DirectDraw: losing the focus
// loses its full screen, and everything waits for the focus to come back, sound included, even
// in a game that runs while inactive.
TEST_F(LibraryTest, ExclusiveFullScreenThroughDirectDrawPausesWhateverRunsWhileInactive) {
  struct Windowed {
    ~Windowed() {
      TerminateLibrary();
      SetRunWhileInactive(0);
      StoreWindowModeFlag(1);
      SetFullScreenScaleMode(0);
      SetScreenMode(640, 480, 16, 0);
    }
  } windowedAfterwards;
  StoreWindowModeFlag(0);
  SetFullScreenScaleMode(2);
  ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(Window_IsExclusiveFullScreen(), 1);
  ASSERT_EQ(GraphSystem.HardwareActive, 0);
  ASSERT_NE(Graphics_Platform_GetDirectDraw7(), nullptr);
  SetRunWhileInactive(1);
  WaveLayout wave;
  wave.data = Samples16(Ramp(44100, 1));
  const std::vector<std::uint8_t> image = BuildWave(wave);
  const int sound = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  ASSERT_NE(sound, -1);
  ASSERT_EQ(PlaySoundHandle(sound, DX_PLAYTYPE_LOOP, 1), 0);
  // A paused sound still counts as playing for the program; its buffer is what stops.
  auto bufferPlays = [sound] { return Sound_Buffer_IsPlaying(&Sound_GetRecord(sound)->buffers[0]); };
  ASSERT_EQ(bufferPlays(), 1);
  Win32Inject_Focus(false);  // sent outside a pump: handled at once
  EXPECT_EQ(IsWindowActive(), 0);
  EXPECT_EQ(bufferPlays(), 0) << "paused although the game runs while inactive";
  Win32Inject_Focus(true);
  EXPECT_EQ(IsWindowActive(), 1);
  EXPECT_EQ(bufferPlays(), 1);
}

// Dragging the window's title bar pauses the sound until the drag ends; so does the system
// move command, whose end the next cursor message tells. A game that runs while inactive plays on.
TEST_F(LibraryTest, AMoveOrSizeLoopOfTheUserPausesUntilItEnds) {
  ASSERT_EQ(InitializeLibrary(), 0);
  WaveLayout wave;
  wave.data = Samples16(Ramp(44100, 1));
  const std::vector<std::uint8_t> image = BuildWave(wave);
  const int sound = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  ASSERT_NE(sound, -1);
  ASSERT_EQ(PlaySoundHandle(sound, DX_PLAYTYPE_LOOP, 1), 0);
  auto bufferPlays = [sound] { return Sound_Buffer_IsPlaying(&Sound_GetRecord(sound)->buffers[0]); };
  HWND window = GetWindowHandle();
  struct Step {
    UINT start;
    WPARAM startParam;
    UINT end;
    int runWhileInactive;
    int pausedPlays;
  };
  for (const Step& step : {Step{WM_ENTERSIZEMOVE, 0, WM_EXITSIZEMOVE, 0, 0}, Step{WM_SYSCOMMAND, SC_MOVE, WM_SETCURSOR, 0, 0},
                           Step{WM_ENTERSIZEMOVE, 0, WM_EXITSIZEMOVE, 1, 1}}) {
    SCOPED_TRACE(step.start);
    SetRunWhileInactive(step.runWhileInactive);
    SendMessageW(window, step.start, step.startParam, 0);
    EXPECT_EQ(IsWindowActive(), 0);
    EXPECT_EQ(bufferPlays(), step.pausedPlays);
    SendMessageW(window, step.end, step.end == WM_SETCURSOR ? reinterpret_cast<WPARAM>(window) : 0, 0);
    EXPECT_EQ(IsWindowActive(), 1);
    EXPECT_EQ(bufferPlays(), 1);
  }
  SetRunWhileInactive(0);
}

TEST_F(LibraryTest, ActivationsBeyondTheQueueRunAtOnce) {
  ASSERT_EQ(InitializeLibrary(), 0);
  WINDOW_STATE& window = GetWindowState();
  window.inPump = 1;
  for (int i = 0; i < 600; ++i) Window_QueueActivate(i % 2 == 0 ? 0u : 1u);
  EXPECT_EQ(window.activations.count, 512);
  // Words 512..599 ran at once; the last of them (599, active) is the state now.
  EXPECT_EQ(window.active, 1);
  window.inPump = 0;
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_EQ(window.activations.count, 0);
}

TEST(WindowRegion, MaskBecomesRowRuns) {
  WinApi_EnsureLoaded();
  const std::uint8_t empty[4 * 3] = {};
  EXPECT_TRUE(Win32Region_GetRects(Window_BuildRegionFromMask(4, 3, empty, 4, 1)).empty());
  // A one-pixel-wide column at x = 2 of an 8-bit mask.
  std::uint8_t column[4 * 3] = {};
  for (int y = 0; y < 3; ++y) column[y * 4 + 2] = 7;
  const std::vector<RECT> rects = Win32Region_GetRects(Window_BuildRegionFromMask(4, 3, column, 4, 1));
  ASSERT_EQ(rects.size(), 3u);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(rects[y].left, 2);
    EXPECT_EQ(rects[y].right, 3);
    EXPECT_EQ(rects[y].top, y);
    EXPECT_EQ(rects[y].bottom, y + 1);
  }
  // 24-bit pixels: pure blue (0xFF, 0, 0) is inside, only all-zero pixels are outside.
  const std::uint8_t rgb[2 * 3 + 2] = {0xFF, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<RECT> blue = Win32Region_GetRects(Window_BuildRegionFromMask(2, 1, rgb, 8, 3));
  ASSERT_EQ(blue.size(), 1u);
  EXPECT_EQ(blue[0].right, 1);
}

TEST(FatalError, ExitsEvenWithoutTheLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FatalErrorExitFormatUtf16(u"fatal %d", 7), ::testing::ExitedWithCode(255), "");
}

}  // namespace

// However the loop before it ended, the end leaves no window, no class and no quit behind: the
// next start registers its class, and its pump runs on until its own end.
TEST_F(LibraryTest, AStartAfterAnEndRunsWhateverEndedTheLoopBefore) {
  struct Case {
    const char* name;
    void (*endLoop)();
  };
  const Case cases[] = {
      {"ended without a quit", [] {}},
      {"a quit pumped", [] {
         PostQuitMessage(0);
         EXPECT_EQ(PumpMessages(), -1);
       }},
      {"a quit not pumped", [] { PostQuitMessage(0); }},
      {"the user's close", [] {
         Win32Inject_Close();
         EXPECT_EQ(PumpMessages(), -1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(IsEndRequested(), 0);
    HWND before = GetWindowHandle();
    c.endLoop();
    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_FALSE(IsWindow(before));
    EXPECT_EQ(FindWindowW(u"LifecycleGame", nullptr), nullptr);
    MSG quit{};
    EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "a quit left in the queue";

    ASSERT_EQ(InitializeLibrary(), 0);
    const std::string log = Log();
    const std::string registering = "ウインドウクラスを登録します... ";
    const std::size_t at = log.rfind(registering);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.compare(at + registering.size(), std::string("登録に成功しました").size(), "登録に成功しました"), 0)
        << "the class was registered still: " << log.substr(at, 120);
    EXPECT_EQ(IsEndRequested(), 0);
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(IsEndRequested(), 0);
    EXPECT_EQ(TerminateLibrary(), 0);
  }
}
