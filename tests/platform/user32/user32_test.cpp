// The user32 stand-in headless: windows and their notifications, the message queues, input
// injection into messages and the keyboard state, the clipboard, message boxes, regions, the
// termination signals and the joystick functions over an SDL virtual controller.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/win32/gdi32.h"
#include "platform/win32/global_memory.h"
#include "platform/win32/imm32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_inject.h"
#include "platform/win32/winmm_joystick.h"

namespace {

std::vector<MSG> g_seen;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back(MSG{window, message, wParam, lParam, 0, {}});
  return DefWindowProcW(window, message, wParam, lParam);
}

class User32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = RecordingProc;
    cls.lpszClassName = u"User32TestClass";
    ASSERT_NE(RegisterClassExW(&cls), 0);
  }
  void TearDown() override {
    if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    Win32Inject_ReleaseAll();
    EXPECT_TRUE(UnregisterClassW(u"User32TestClass", nullptr));
  }
  HWND Create(DWORD style = 0x80CA0000 | WS_VISIBLE) {
    window_ = CreateWindowExW(0x100, u"User32TestClass", u"Title", style, 100, 50, 646, 509, nullptr, nullptr,
                              nullptr, nullptr);
    return window_;
  }
  // Dispatches everything waiting and returns the messages the procedure saw.
  std::vector<UINT> Drain() {
    g_seen.clear();
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) break;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    std::vector<UINT> kinds;
    for (const MSG& seen : g_seen) kinds.push_back(seen.message);
    return kinds;
  }
  const MSG* Seen(UINT message) {
    for (const MSG& m : g_seen) {
      if (m.message == message) return &m;
    }
    return nullptr;
  }
  HWND window_ = nullptr;
};

TEST(User32Frame, AdjustWindowRectExGivesTheFixedFrames) {
  struct Case {
    DWORD style, exStyle;
    RECT expected;
  } cases[] = {
      {0x80CA0000, 0x100, {-3, -26, 643, 483}},   // caption, window edge
      {0x80CA0000 | WS_THICKFRAME, 0x100, {-7, -30, 647, 487}},
      {0x80080000, 0x100, {0, 0, 640, 480}},      // popup without border
      {0x80C00000, 0, {-1, -24, 641, 481}},       // caption without edge
  };
  for (const Case& c : cases) {
    RECT r{0, 0, 640, 480};
    ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, FALSE, c.exStyle));
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

TEST_F(User32Test, CreationNotifiesAndShowingActivates) {
  ASSERT_TRUE(Win32Platform_IsHeadless());
  HWND w = Create();
  ASSERT_NE(w, nullptr);
  std::vector<UINT> kinds;
  for (const MSG& m : g_seen) kinds.push_back(m.message);
  const std::vector<UINT> expected{WM_CREATE, WM_SIZE, WM_MOVE, WM_ACTIVATEAPP, WM_ACTIVATE};
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(LOWORD(Seen(WM_SIZE)->lParam), 640);
  EXPECT_EQ(HIWORD(Seen(WM_SIZE)->lParam), 480);
  EXPECT_EQ(LOWORD(Seen(WM_MOVE)->lParam), 103);
  EXPECT_EQ(HIWORD(Seen(WM_MOVE)->lParam), 76);
  EXPECT_EQ(GetForegroundWindow(), w);
  RECT client;
  ASSERT_TRUE(GetClientRect(w, &client));
  EXPECT_EQ(client.right, 640);
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  EXPECT_EQ(origin.x, 103);
  EXPECT_EQ(FindWindowW(u"user32testclass", nullptr), w);  // class names ignore case
  EXPECT_EQ(FindWindowW(u"Other", nullptr), nullptr);
  // A paint is pending after showing; BeginPaint validates it.
  EXPECT_EQ(Drain(), std::vector<UINT>{WM_PAINT});
  EXPECT_TRUE(Drain().empty());
  // Moving to the same place sends nothing; a new size sends WM_SIZE only.
  g_seen.clear();
  RECT r;
  GetWindowRect(w, &r);
  MoveWindow(w, r.left, r.top, 100, 100, TRUE);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message, WM_SIZE);
}

TEST_F(User32Test, QueueFiltersAndQuitComesLast) {
  HWND w = Create();
  Drain();
  PostQuitMessage(3);
  PostMessageW(w, WM_USER + 1, 7, 8);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 2, 0, 0);
  MSG m;
  // Thread messages only.
  ASSERT_TRUE(PeekMessageW(&m, HWND_THREAD_MESSAGES, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2u);
  EXPECT_EQ(m.hwnd, nullptr);
  // Not removed: seen twice.
  ASSERT_TRUE(PeekMessageW(&m, w, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessageW(&m, w, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&m, w, WM_USER, WM_USER + 5, PM_REMOVE));
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(PeekMessageW(&m, HWND_THREAD_MESSAGES, 0, 0, PM_REMOVE));
}

std::vector<UINT_PTR> g_timerCalls;
void CALLBACK RecordTimer(HWND, UINT message, UINT_PTR id, DWORD) {
  if (message == WM_TIMER) g_timerCalls.push_back(id);
}

// A timer fires only after its period, through its callback (the window procedure never sees
// it), again after every period, and never after KillTimer or the window's end.
TEST_F(User32Test, TimersFireAfterTheirPeriodUntilKilled) {
  HWND w = Create();
  Drain();
  g_timerCalls.clear();
  EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(0x7777), 5, 10, RecordTimer), 0u);
  ASSERT_NE(SetTimer(w, 0x7FFF, 30, RecordTimer), 0u);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));  // not due yet
  auto pumpFor = [&](int ms) {
    const DWORD end = GetTickCount() + ms;
    while (static_cast<int32_t>(GetTickCount() - end) < 0) {
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      Sleep(1);
    }
  };
  // Two runs of the 30 ms timer; a loaded machine may take far longer, so pump until they came.
  const DWORD deadline = GetTickCount() + 10000;
  while (g_timerCalls.size() < 2 && static_cast<int32_t>(GetTickCount() - deadline) < 0) pumpFor(10);
  EXPECT_GE(g_timerCalls.size(), 2u);
  for (UINT_PTR id : g_timerCalls) EXPECT_EQ(id, 0x7FFFu);
  EXPECT_EQ(Seen(WM_TIMER), nullptr);
  EXPECT_TRUE(KillTimer(w, 0x7FFF));
  EXPECT_FALSE(KillTimer(w, 0x7FFF));
  g_timerCalls.clear();
  pumpFor(50);
  EXPECT_TRUE(g_timerCalls.empty());
  ASSERT_NE(SetTimer(w, 1, 10, RecordTimer), 0u);
  DestroyWindow(w);
  pumpFor(30);
  EXPECT_TRUE(g_timerCalls.empty());
}

TEST_F(User32Test, SendFromAnotherThreadWaitsForTheOwner) {
  HWND w = Create();
  Drain();
  LRESULT answer = 0;
  std::thread sender([&] { answer = SendMessageW(w, WM_USER + 9, 1, 2); });
  while (Seen(WM_USER + 9) == nullptr) {
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    std::this_thread::yield();
  }
  sender.join();
  EXPECT_EQ(answer, 0);
}

TEST_F(User32Test, InjectedKeysBecomeMessagesAndKeyState) {
  HWND w = Create();
  Drain();
  Win32Inject_Key(0x1E, true);  // A
  Win32Inject_Text("a");
  Win32Inject_Key(0xCB, true);  // left arrow, an extended key
  Win32Inject_Key(0x1C, true);  // Enter: TranslateMessage gives CR
  constexpr int kKeyA = 'A';  // a letter's key code is its capital
  BYTE keys[256];
  GetKeyboardState(keys);
  EXPECT_NE(keys[kKeyA] & 0x80, 0);
  EXPECT_NE(keys[VK_LEFT] & 0x80, 0);
  const std::vector<UINT> expected{WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_KEYDOWN, WM_CHAR};
  EXPECT_EQ(Drain(), expected);
  EXPECT_EQ(g_seen[0].wParam, static_cast<WPARAM>('A'));
  EXPECT_EQ((g_seen[0].lParam >> 16) & 0xFF, 0x1E);
  EXPECT_EQ(g_seen[1].wParam, static_cast<WPARAM>('a'));
  EXPECT_EQ(g_seen[2].wParam, static_cast<WPARAM>(VK_LEFT));
  EXPECT_EQ((g_seen[2].lParam >> 16) & 0x1FF, 0x14B);  // scan 0x4B with the extended bit
  EXPECT_EQ(g_seen[4].wParam, 0x0Du);
  Win32Inject_Key(0x1E, false);
  GetKeyboardState(keys);
  EXPECT_EQ(keys[kKeyA] & 0x80, 0);
  Win32Inject_Key(0x36, true);  // right shift also sets the generic shift
  GetKeyboardState(keys);
  EXPECT_NE(keys[VK_RSHIFT] & 0x80, 0);
  EXPECT_NE(keys[VK_SHIFT] & 0x80, 0);
  EXPECT_EQ(w, GetForegroundWindow());
}

TEST_F(User32Test, MouseWheelFocusAndClose) {
  HWND w = Create();
  Drain();
  Win32Inject_MouseMove(10, 20);
  Win32Inject_MouseButton(SDL_BUTTON_LEFT, true);
  Win32Inject_Wheel(0, -2);
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 113);
  EXPECT_EQ(p.y, 96);
  const std::vector<UINT> mouse{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MOUSEWHEEL};
  EXPECT_EQ(Drain(), mouse);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(g_seen[2].wParam)), -240);
  // Focus changes are sent: they reach the window procedure at once and never wait in the queue.
  g_seen.clear();
  Win32Inject_Focus(false);
  Win32Inject_Focus(true);
  std::vector<UINT> focus;
  for (const MSG& m : g_seen) focus.push_back(m.message);
  EXPECT_EQ(focus, (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_ACTIVATEAPP, WM_ACTIVATE}));
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[0].wParam, 0u);
  EXPECT_EQ(g_seen[3].wParam, 1u);
  EXPECT_TRUE(Drain().empty());
  g_seen.clear();
  Win32Inject_Minimize(true);
  const MSG* activate = Seen(WM_ACTIVATE);
  ASSERT_NE(activate, nullptr);
  EXPECT_EQ(activate->wParam, static_cast<WPARAM>(MAKELONG(WA_INACTIVE, 1)));
  Drain();
  Win32Inject_Close();
  const std::vector<UINT> close{WM_CLOSE, WM_DESTROY, WM_NCDESTROY};
  EXPECT_EQ(Drain(), close);
  EXPECT_FALSE(IsWindow(w));
}

// A window maximised or restored with its frame hears the system command before its new size,
// as from the window manager; one the program maximised itself hears no second command.
TEST_F(User32Test, FrameMaximiseAndRestoreSendTheSystemCommand) {
  HWND w = Create();
  Drain();
  auto commandsSeen = [&] {
    std::vector<WPARAM> commands;
    for (const MSG& m : g_seen) {
      if (m.message == WM_SYSCOMMAND) commands.push_back(m.wParam);
    }
    return commands;
  };
  auto maximised = [&] { return (static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & WS_MAXIMIZE) != 0; };
  Win32Inject_Maximize(true);
  std::vector<UINT> kinds = Drain();
  ASSERT_EQ(commandsSeen(), std::vector<WPARAM>{SC_MAXIMIZE});
  const auto command = std::find(kinds.begin(), kinds.end(), static_cast<UINT>(WM_SYSCOMMAND));
  const auto size = std::find(kinds.begin(), kinds.end(), static_cast<UINT>(WM_SIZE));
  EXPECT_LT(command, size);
  ASSERT_NE(Seen(WM_SIZE), nullptr);
  EXPECT_EQ(Seen(WM_SIZE)->wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));
  Win32Inject_Maximize(false);
  Drain();
  EXPECT_EQ(commandsSeen(), std::vector<WPARAM>{SC_RESTORE});
  ASSERT_NE(Seen(WM_SIZE), nullptr);
  EXPECT_EQ(Seen(WM_SIZE)->wParam, static_cast<WPARAM>(SIZE_RESTORED));
  // The program's own command maximises the window (the low four bits are the platform's:
  // a title-bar double-click sets them); the window manager's answer brings no second command.
  SendMessageW(w, WM_SYSCOMMAND, SC_MAXIMIZE | 2, 0);
  EXPECT_TRUE(maximised());
  Win32Inject_Maximize(true);
  Drain();
  EXPECT_TRUE(commandsSeen().empty());
  SendMessageW(w, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(maximised());
  Win32Inject_Maximize(false);
  Drain();
  EXPECT_TRUE(commandsSeen().empty());
  // Coming back from the task bar is no restore from maximised.
  Win32Inject_Minimize(true);
  Win32Inject_Minimize(false);
  Drain();
  EXPECT_TRUE(commandsSeen().empty());
}

TEST_F(User32Test, TouchContactsReachARegisteredWindow) {
  HWND w = Create();
  Drain();
  Win32Inject_Touch(9, 1, 10, 20);
  Win32Inject_Touch(9, -1, 10, 20);
  EXPECT_EQ(Seen(WM_TOUCH), nullptr);  // not registered: no touch messages
  Drain();
  EXPECT_EQ(Seen(WM_TOUCH), nullptr);
  ASSERT_TRUE(RegisterTouchWindow(w, 0));

  auto contacts = [&]() {
    std::vector<std::vector<TOUCHINPUT>> out;
    Drain();
    for (const MSG& m : g_seen) {
      if (m.message != WM_TOUCH) continue;
      std::vector<TOUCHINPUT> inputs(LOWORD(m.wParam));
      const auto handle = reinterpret_cast<HTOUCHINPUT>(m.lParam);
      EXPECT_TRUE(GetTouchInputInfo(handle, static_cast<UINT>(inputs.size()), inputs.data(), sizeof(TOUCHINPUT)));
      EXPECT_TRUE(CloseTouchInputHandle(handle));
      EXPECT_FALSE(GetTouchInputInfo(handle, 1, inputs.data(), sizeof(TOUCHINPUT)));
      out.push_back(inputs);
    }
    return out;
  };
  Win32Inject_Touch(1, 1, 10, 20);
  Win32Inject_Touch(2, 1, 30, 40);
  Win32Inject_Touch(1, -1, 12, 20);
  Win32Inject_Touch(2, 0, 31, 40);
  Win32Inject_Touch(7, -1, 0, 0);  // lifting a finger never seen down gives nothing
  const auto seen = contacts();
  ASSERT_EQ(seen.size(), 4u);
  ASSERT_EQ(seen[0].size(), 1u);
  EXPECT_EQ(seen[0][0].dwFlags, TOUCHEVENTF_DOWN);
  // Client (10, 20) of the window at (100, 50) with its frame: hundredths of screen pixels.
  EXPECT_EQ(seen[0][0].x, 11300);
  EXPECT_EQ(seen[0][0].y, 9600);
  ASSERT_EQ(seen[1].size(), 2u);
  EXPECT_EQ(seen[1][0].dwFlags, TOUCHEVENTF_MOVE);
  EXPECT_EQ(seen[1][1].dwFlags, TOUCHEVENTF_DOWN);
  EXPECT_NE(seen[1][0].dwID, seen[1][1].dwID);
  ASSERT_EQ(seen[2].size(), 2u);
  EXPECT_EQ(seen[2][0].dwFlags, TOUCHEVENTF_UP);
  EXPECT_EQ(seen[2][0].x, 11500);
  ASSERT_EQ(seen[3].size(), 1u);
  EXPECT_EQ(seen[3][0].dwID, seen[1][1].dwID);
  EXPECT_EQ(seen[3][0].x, 13400);
  TOUCHINPUT one{};
  EXPECT_FALSE(GetTouchInputInfo(reinterpret_cast<HTOUCHINPUT>(std::uintptr_t{0x5}), 1, &one, sizeof one));
  Win32Inject_Touch(2, -1, 31, 40);
  Drain();
}

TEST_F(User32Test, TerminationSignalClosesTheWindow) {
  HWND w = Create();
  Drain();
  std::raise(SIGTERM);
  Drain();
  EXPECT_NE(Seen(WM_CLOSE), nullptr);
  EXPECT_FALSE(IsWindow(w));
  // The signal holds for the rest of the process: a window made after it is closed as well, and
  // a box does not wait.
  HWND later = Create();
  Drain();
  EXPECT_FALSE(IsWindow(later));
  EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_OKCANCEL), IDCANCEL);
  Win32Platform_ForgetTerminationForTesting();
}

TEST(User32Clipboard, TextRoundTripAndOwnership) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  const char16_t text[] = u"日本語abc";
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
  std::memcpy(GlobalLock(block), text, sizeof text);
  GlobalUnlock(block);
  ASSERT_NE(SetClipboardData(CF_UNICODETEXT, block), nullptr);
  ASSERT_TRUE(CloseClipboard());
  // Another thread cannot open it while this one has it open.
  ASSERT_TRUE(OpenClipboard(nullptr));
  BOOL other = TRUE;
  std::thread([&] { other = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(other);
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GlobalSize(data), sizeof text);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(data))), text);
  CloseClipboard();
}

TEST(User32MessageBox, HeadlessTakesTheDefaultButton) {
  EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_OK | MB_DEFBUTTON3), IDOK);
}

TEST(Gdi32, RegionsAndDesktopDepth) {
  EXPECT_EQ(GetDeviceCaps(GetDC(nullptr), BITSPIXEL) * GetDeviceCaps(GetDC(nullptr), PLANES), 32);
  HRGN all = CreateRectRgn(0, 0, 0, 0);
  EXPECT_TRUE(Win32Region_GetRects(all).empty());
  HRGN piece = CreateRectRgn(1, 2, 3, 4);
  EXPECT_EQ(CombineRgn(all, all, piece, RGN_OR), SIMPLEREGION);
  EXPECT_EQ(CombineRgn(all, all, piece, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(Win32Region_GetRects(all).size(), 2u);
  EXPECT_TRUE(DeleteObject(piece));
  EXPECT_FALSE(Win32Gdi_IsLive(piece));
  DeleteObject(all);
}

TEST(WinmmJoystick, VirtualControllerReportsAxesButtonsAndPov) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  const int device = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_Joystick* stick = SDL_JoystickOpen(device);
  ASSERT_NE(stick, nullptr);
  JOYCAPSW caps{};
  ASSERT_EQ(joyGetDevCapsW(0, &caps, sizeof caps), JOYERR_NOERROR);
  EXPECT_EQ(caps.wNumButtons, 10u);
  EXPECT_NE(caps.wCaps & JOYCAPS_HASPOV, 0u);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  JOYINFOEX info{};
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNALL;
  ASSERT_EQ(joyGetPosEx(0, &info), JOYERR_NOERROR);
  EXPECT_EQ(info.dwXpos, 0u);
  EXPECT_EQ(info.dwYpos, 32768u);
  EXPECT_EQ(info.dwButtons, 1u);
  EXPECT_EQ(info.dwPOV, 31500u);
  EXPECT_EQ(joyGetPosEx(5, &info), JOYERR_UNPLUGGED);
  SDL_JoystickClose(stick);
  SDL_JoystickDetachVirtual(device);
}

// SDL's text editing reaches the window as an input method's messages: the open status and the
// start of a composition, its text, cursor and converted part through the input context, and
// the committed text as the result string, read once; detached, text is characters again.
TEST_F(User32Test, TextEditingBecomesTheInputMethodsComposition) {
  HWND w = Create();
  Drain();
  HIMC context = ImmGetContext(w);
  ASSERT_NE(context, nullptr);
  Win32Inject_TextEditing("か𠮟な", 2, 1);
  const std::vector<UINT> started{WM_IME_NOTIFY, WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION};
  EXPECT_EQ(Drain(), started);
  EXPECT_EQ(g_seen[0].wParam, IMN_SETOPENSTATUS);
  EXPECT_EQ(ImmGetOpenStatus(context), TRUE);
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0), 8);
  char16_t text[8] = {};
  ImmGetCompositionStringW(context, GCS_COMPSTR, text, sizeof text);
  EXPECT_EQ(std::u16string(text), u"か𠮟な");
  // The cursor counts units: two characters in, past the surrogate pair.
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0), 3);
  BYTE attributes[4] = {};
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPATTR, attributes, sizeof attributes), 4);
  EXPECT_EQ(attributes[3], ATTR_TARGET_CONVERTED);
  EXPECT_EQ(attributes[2], ATTR_INPUT);
  Win32Inject_TextEditing("かな", 2, 0);
  const std::vector<UINT> changed{WM_IME_COMPOSITION};
  EXPECT_EQ(Drain(), changed);
  Win32Inject_Text("仮名");
  Win32Inject_Text("x");
  const std::vector<UINT> committed{WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION, WM_IME_COMPOSITION};
  EXPECT_EQ(Drain(), committed);
  EXPECT_EQ(g_seen[0].lParam, static_cast<LPARAM>(GCS_RESULTSTR));
  char16_t result[8] = {};
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_RESULTSTR, result, sizeof result), 4);
  EXPECT_EQ(std::u16string(result, 2), u"仮名");
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_RESULTSTR, result, sizeof result), 2);
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_RESULTSTR, result, sizeof result), 0);
  // Detached, the input method composes nothing and typed text is characters.
  EXPECT_NE(ImmAssociateContext(w, nullptr), nullptr);
  EXPECT_EQ(ImmGetContext(w), nullptr);
  Win32Inject_TextEditing("か", 1, 0);
  Win32Inject_Text("y");
  const std::vector<UINT> plain{WM_CHAR};
  EXPECT_EQ(Drain(), plain);
  ImmAssociateContext(w, context);
  ImmSetOpenStatus(context, FALSE);
}

// A candidate list handed over for the composition reaches the window as an input method's
// notifications (opened, changed, closed) and reads back in the list layout, with the page the
// program sets; no list is taken without a composition, and committing the text drops it.
TEST_F(User32Test, CandidatesReachTheWindowAsTheInputMethodsList) {
  HWND w = Create();
  Drain();
  HIMC context = ImmGetContext(w);
  Win32Inject_Candidates({"仮名", "かな"}, 0);
  EXPECT_TRUE(Drain().empty());  // nothing is being composed
  EXPECT_EQ(ImmGetCandidateListW(context, 0, nullptr, 0), 0u);
  Win32Inject_TextEditing("かな", 2, 2);
  Drain();
  Win32Inject_Candidates({"仮名", "𠮟な", ""}, 1);
  Win32Inject_Candidates({"仮名", "𠮟な", ""}, 9);
  const std::vector<UINT> notified{WM_IME_NOTIFY, WM_IME_NOTIFY};
  EXPECT_EQ(Drain(), notified);
  EXPECT_EQ(g_seen[0].wParam, IMN_OPENCANDIDATE);
  EXPECT_EQ(g_seen[1].wParam, IMN_CHANGECANDIDATE);
  const DWORD size = ImmGetCandidateListW(context, 0, nullptr, 0);
  ASSERT_EQ(size, 24u + 3 * 4 + 3 * 2 + 4 * 2 + 1 * 2);
  EXPECT_EQ(ImmGetCandidateListW(context, 0, nullptr, 0), size);
  std::vector<DWORD> bytes(size / 4 + 1, 0xEEEEEEEE);
  auto* list = reinterpret_cast<CANDIDATELIST*>(bytes.data());
  EXPECT_EQ(ImmGetCandidateListW(context, 0, list, size - 1), 0u);
  ASSERT_EQ(ImmGetCandidateListW(context, 0, list, size), size);
  EXPECT_EQ(list->dwSize, size);
  EXPECT_EQ(list->dwCount, 3u);
  EXPECT_EQ(list->dwSelection, 2u);  // clamped into the list
  auto candidate = [&](int i) {
    return std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(list) + list->dwOffset[i]));
  };
  EXPECT_EQ(list->dwOffset[0], 36u);
  EXPECT_EQ(candidate(0), u"仮名");
  EXPECT_EQ(candidate(1), u"𠮟な");
  EXPECT_EQ(candidate(2), u"");
  EXPECT_TRUE(ImmNotifyIME(context, NI_SETCANDIDATE_PAGESIZE, 0, 2));
  EXPECT_TRUE(ImmNotifyIME(context, NI_SETCANDIDATE_PAGESTART, 0, 2));
  EXPECT_FALSE(ImmNotifyIME(context, NI_SETCANDIDATE_PAGESTART, 0, 3));
  ImmGetCandidateListW(context, 0, list, size);
  EXPECT_EQ(list->dwPageSize, 2u);
  EXPECT_EQ(list->dwPageStart, 2u);
  // An empty list closes it; so does the end of the composition and the committed text.
  Win32Inject_Candidates({}, 0);
  const std::vector<UINT> closed{WM_IME_NOTIFY};
  EXPECT_EQ(Drain(), closed);
  EXPECT_EQ(g_seen[0].wParam, IMN_CLOSECANDIDATE);
  EXPECT_EQ(ImmGetCandidateListW(context, 0, nullptr, 0), 0u);
  Win32Inject_Candidates({"仮名"}, 0);
  Win32Inject_TextEditing("", 0, 0);
  const std::vector<UINT> ended{WM_IME_NOTIFY, WM_IME_NOTIFY, WM_IME_ENDCOMPOSITION};
  EXPECT_EQ(Drain(), ended);
  EXPECT_EQ(g_seen[1].wParam, IMN_CLOSECANDIDATE);
  Win32Inject_TextEditing("かな", 2, 2);
  Win32Inject_Candidates({"仮名"}, 0);
  Win32Inject_Text("仮名");
  EXPECT_EQ(ImmGetCandidateListW(context, 0, nullptr, 0), 0u);
  Drain();
  ImmSetOpenStatus(context, FALSE);
}

}  // namespace
