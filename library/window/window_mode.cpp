// Window mode, style, size and scale: switching between window and full screen, applying the
// style of a style mode with the window centred beside the taskbar, the size processing that
// keeps the client at draw size x scale, the sizing rule while the user drags, the scale, the
// position, and the title and icon.
#include <algorithm>
#include <cstring>
#include <vector>

#include "library/core/char_code.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/winapi_table.h"
#include "library/window/window.h"
#include "library/core/window_layout.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/window_layered.h"

namespace ZeRad {

// Only stores the flag and logs it; the window keeps its look until Window_UpdateStyle runs.
// ChangeWindowMode is the call that does both.
int StoreWindowModeFlag(int windowed) {
  GetWindowSettings().windowMode = windowed;
  AppendLogUtf16(windowed ? u"ウインドウモードフラグが立てられました\n" : u"ウインドウモードフラグが倒されました\n");
  return 0;
}

// Before the window exists only the flag is stored. With a window, the style is changed first and
// the screen rebuilt after it, and the result is that of the rebuild.
int ChangeWindowMode(int windowed) {
  AppendLogUtf16(u"ChangeWindowMode実行 \n");
  // Brought to 0 or 1 so that the comparison below holds: a 5 while already windowed counts as no
  // change.
  windowed = windowed != 0 ? 1 : 0;
  if (windowed == GetWindowSettings().windowMode) return 0;
  GetWindowSettings().visibleStyle = 1;
  StoreWindowModeFlag(windowed);
  WINDOW_STATE& window = GetWindowState();
  if (window.mainWindow == nullptr) return 0;
  // Tells Window_UpdateStyle not to keep the size the window has now, which on leaving full screen
  // would be the full-screen size.
  window.styleChanging = 1;
  Window_UpdateStyle(1);
  // Forced: the size stays, but the screen is rebuilt for the new window mode.
  const int result = Graphics_Screen_ChangeMode(-1, -1, -1, 1, -1, 0);
  // Cleared only after the screen change, so a style update made during it still sees the flag.
  window.styleChanging = 0;
  return result;
}

// Takes modes 0 to 11. The stored value indexes the style table in Window_UpdateStyle, so nothing
// outside may get into the setting.
int SetWindowStyleIndex(int mode) {
  // The cast makes one test cover both ends: -1 becomes a very large number and is refused like
  // 12.
  if (static_cast<unsigned>(mode) > 11u) return -1;
  GetWindowSettings().styleMode = mode;
  if (Window_IsWindowLike()) Window_UpdateStyle(1);
  HWND window = GetWindowState().mainWindow;
  if (window != nullptr) {
    // After a change of style bits the system keeps its old frame measurements until it is told
    // that the frame changed. The other flags leave position, size and order alone.
    WinApiTable.SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    WinApiTable.UpdateWindow(window);
  }
  return 0;
}

// Gives the window the style of the current mode, then its size and place, and records the frame
// widths and the client's screen rectangle. A centre of 0 keeps the present corner, unless the
// user has set a position, which wins in either case.
int Window_UpdateStyle(int centre) {
  WINDOW_STATE& window = GetWindowState();
  WINDOW_SETTINGS& s = GetWindowSettings();
  if (window.mainWindow == nullptr) return 0;
  WinApi_EnsureLoaded();
  HWND handle = window.mainWindow;
  RECT current{};
  RECT currentClient{};
  // Both rectangles are read before the style changes, since they hold the size and corner that
  // may be kept further down.
  WinApiTable.GetWindowRect(handle, &current);
  WinApiTable.GetClientRect(handle, &currentClient);
  int drawWidth = 0;
  int drawHeight = 0;
  GetWindowDrawSize(&drawWidth, &drawHeight);
  DISPLAYINFO display{};
  Graphics_Display_GetRecord(Graphics_Display_GetChosenIndex(), &display);

  if (s.windowMode) {
    AppendLogUtf16(u"ウインドウスタイルをウインドウモード用に変更します... ");
    const DWORD style = Window_WindowedStyle(s.styleMode, s.visibleStyle != 0, s.resizable != 0);
    DWORD exStyle = kWindowStyleTable[s.styleMode].exStyle;
    if (s.layeredColorKey || s.layeredAlpha) exStyle |= WS_EX_LAYERED;
    WinApiTable.SetWindowLongW(handle, GWL_EXSTYLE, static_cast<LONG>(exStyle));
    LayeredWindow_ForgetRefusal();  // a window made layered again may take the updates
    WinApiTable.SetWindowLongW(handle, GWL_STYLE, static_cast<LONG>(style));
    double sx = 1.0;
    double sy = 1.0;
    Window_StoredScale(&sx, &sy);
    const bool matchesDpi = Window_ScaleMatchesDpi(sx, sy, display.dpiX, display.dpiY);
    int clientWidth = currentClient.right;
    int clientHeight = currentClient.bottom;
    // With a free size the client stays as it is. Otherwise it follows the draw size: 640 x 480 at
    // a scale of 1.5 gives 960 x 720, plus the toolbar's height. Fractions are cut off.
    if (!s.sizeFree) {
      clientWidth = static_cast<int>(drawWidth * sx);
      clientHeight = static_cast<int>(drawHeight * sy) + MeasureToolbarHeight();
    }
    // Asks for the outer rectangle around a client placed at 0, 0, so left and top come back
    // negative. For a client of 960 x 720 and a result of -8, -31, 968, 728 the frame is 8 left,
    // 31 top, 8 right and 8 bottom, and the outer size 976 x 759.
    RECT adjusted{0, 0, clientWidth, clientHeight};
    WinApiTable.AdjustWindowRectEx(&adjusted, style, FALSE, exStyle);
    window.frameTop = -adjusted.top;
    window.frameLeft = -adjusted.left;
    window.frameRight = adjusted.right - clientWidth;
    window.frameBottom = adjusted.bottom - clientHeight;
    int w = clientWidth + window.frameLeft + window.frameRight;
    int h = clientHeight + window.frameTop + window.frameBottom;
    // The computed size is used when the scale or the window mode is changing, or when the scale
    // does not match the display's DPI. In the other cases the size comes from the window itself.
    if (!window.scaleChanging && !window.styleChanging && matchesDpi) {
      if (Screen.modeChanging) {
        // A new screen size: the client follows it inside the frame the window had as the
        // change began.
        w = clientWidth + (current.right - current.left - Screen.clientSizeBeforeChange[0]);
        h = clientHeight + (current.bottom - current.top - Screen.clientSizeBeforeChange[1]);
      } else {
        // Nothing about the size is changing, so the window keeps the outer size it had on entry.
        w = current.right - current.left;
        h = current.bottom - current.top;
      }
    }
    POINT place{current.left, current.top};
    if (centre) {
      // The taskbar is found by its window class. Without one the placing gets a null rectangle.
      HWND taskbar = WinApiTable.FindWindowW(u"Shell_TrayWnd", nullptr);
      RECT bar{};
      const bool found = taskbar != nullptr && WinApiTable.GetWindowRect(taskbar, &bar);
      place = Window_PlaceBesideTaskbar(w, h, display.desktopWidth, display.desktopHeight, display.monitorRect.left,
                                        display.monitorRect.top, found ? &bar : nullptr, POINT{current.left, current.top});
    }
    if (s.userPositionSet) place = POINT{s.userX, s.userY};
    // Two steps: the first takes off the topmost state that full screen gave the window, the
    // second raises it above the other normal windows.
    WinApiTable.SetWindowPos(handle, HWND_NOTOPMOST, place.x, place.y, w, h, 0);
    WinApiTable.SetWindowPos(handle, HWND_TOP, place.x, place.y, w, h, 0);
    RECT client{};
    WinApiTable.GetClientRect(handle, &client);
    POINT topLeft{0, 0};
    POINT bottomRight{client.right, client.bottom};
    // The client's corners are turned into screen coordinates, which is how clientRect is kept
    // everywhere in the window state.
    WinApiTable.ClientToScreen(handle, &topLeft);
    WinApiTable.ClientToScreen(handle, &bottomRight);
    window.clientRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    if (!s.userPositionSet &&
        (window.clientRect.left < display.monitorRect.left || window.clientRect.top < display.monitorRect.top)) {
      // Moves the window only right and down, and only when the client begins beyond the monitor's
      // left or top edge. With the monitor at 0 and the client at -20, dx is 20; a client at 50
      // gives 0. A position set by the user is not corrected.
      const int dx = std::max(0, static_cast<int>(display.monitorRect.left - window.clientRect.left));
      const int dy = std::max(0, static_cast<int>(display.monitorRect.top - window.clientRect.top));
      place.x += dx;
      place.y += dy;
      // The recorded rectangle is moved by the same amounts, so it agrees with the window after
      // the next call.
      window.clientRect = RECT{window.clientRect.left + dx, window.clientRect.top + dy, window.clientRect.right + dx,
                               window.clientRect.bottom + dy};
      WinApiTable.SetWindowPos(handle, HWND_TOP, place.x, place.y, w, h, 0);
    }
    SetMouseCursorVisible(GetMouseCursorFlag());
  } else {
    AppendLogUtf16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
    WinApiTable.SetWindowLongW(handle, GWL_EXSTYLE, static_cast<LONG>(kFullScreenWindowExStyle));
    WinApiTable.SetWindowLongW(handle, GWL_STYLE, static_cast<LONG>(kFullScreenWindowStyle));
    window.clientRect = display.monitorRect;
    const int mode = GetFullScreenScaleMode();
    // The client record covers the whole monitor, except in these two scale modes, where it is the
    // draw size counted from the monitor's top left corner.
    if (mode == 2 || mode == 3) {
      window.clientRect.right = display.monitorRect.left + drawWidth;
      window.clientRect.bottom = display.monitorRect.top + drawHeight;
    }
    WinApiTable.ShowWindow(handle, SW_SHOW);
    WinApiTable.UpdateWindow(handle);
    WinApiTable.SetWindowPos(handle, HWND_TOPMOST, display.monitorRect.left, display.monitorRect.top, drawWidth,
                             drawHeight, SWP_NOREDRAW);
    SetMouseCursorVisible(0);
  }
  AppendLogUtf16(u"完了\n");
  WinApiTable.SetActiveWindow(handle);
  // Accepting drops is itself a bit of the extended style, so it is set again after the style was
  // written above.
  WinApiTable.DragAcceptFiles(handle, s.dropAcceptance ? TRUE : FALSE);
  // Posted and not sent, so the cursor is chosen anew once the message pump runs again.
  WinApiTable.PostMessageW(handle, WM_SETCURSOR, reinterpret_cast<WPARAM>(handle), 0);
  return 0;
}


// Brings the outer size to target client plus frame plus toolbar. It does nothing in exclusive
// full screen or without a window. A position set by the user comes before the maximised
// rectangle, and both replace the rectangle worked out first.
int Window_ApplySize() {
  WINDOW_STATE& window = GetWindowState();
  WINDOW_SETTINGS& s = GetWindowSettings();
  if (!Window_IsWindowLike() || window.mainWindow == nullptr) return 0;
  WinApi_EnsureLoaded();
  int targetWidth = 0;
  int targetHeight = 0;
  if (s.windowMode) {
    int drawWidth = 0;
    int drawHeight = 0;
    GetWindowDrawSize(&drawWidth, &drawHeight);
    double sx = 1.0;
    double sy = 1.0;
    Window_StoredScale(&sx, &sy);
    targetWidth = static_cast<int>(drawWidth * sx);
    targetHeight = static_cast<int>(drawHeight * sy);
  } else {
    // A window-like full screen takes the size of the chosen display; draw size and scale play no
    // part.
    DISPLAYINFO display{};
    Graphics_Display_GetRecord(Graphics_Display_GetChosenIndex(), &display);
    targetWidth = display.width;
    targetHeight = display.height;
  }
  RECT outer{};
  RECT client{};
  if (!WinApiTable.GetWindowRect(window.mainWindow, &outer) || !WinApiTable.GetClientRect(window.mainWindow, &client)) {
    return 0;
  }
  window.clientRect.right = window.clientRect.left + client.right;
  window.clientRect.bottom = window.clientRect.top + client.bottom;
  // The frame is measured from the window as it stands, as outer size minus client size, so it
  // holds whatever style is set now.
  const int frameWidth = (outer.right - outer.left) - client.right;
  const int frameHeight = (outer.bottom - outer.top) - client.bottom;
  int width = targetWidth;
  int height = targetHeight;
  // A free size is limited by the target but not raised to it: with a target width of 960, a
  // client of 1000 becomes 960 and one of 500 stays 500.
  if (s.sizeFree) {
    width = std::min(targetWidth, static_cast<int>(client.right));
    height = std::min(targetHeight, static_cast<int>(client.bottom));
  }
  RECT next{outer.left, outer.top, outer.left + frameWidth + width,
            outer.top + frameHeight + height + (s.sizeFree ? 0 : MeasureToolbarHeight())};
  if (s.userPositionSet) {
    int outerWidth = next.right - next.left;
    int outerHeight = next.bottom - next.top;
    if (s.layeredColorKey || s.layeredAlpha) {
      // A layered window shows exactly the screen image, plus the see-through caption strip.
      GetScreenModeSize(&outerWidth, &outerHeight);
      const int mode = s.styleMode >= 0 && s.styleMode < kWindowStyleModeCount ? s.styleMode : 0;
      // Both bits must be set: one alone is not a caption, and then no strip is added.
      if ((kWindowStyleTable[mode].style & 0xC00000u) == 0xC00000u) outerHeight += window.frameTop;
    }
    next = RECT{s.userX, s.userY, s.userX + outerWidth, s.userY + outerHeight};
    // The user's position serves for one sizing and is then forgotten, so later calls leave the
    // window where it was dragged. During the library's start or a screen mode change it is kept
    // for the calls that follow.
    if (!IsLibraryInitializing() && !Screen.modeChanging) s.userPositionSet = 0;
  } else if (window.maximized) {
    next = window.maxWindowRect;
    // Window_OnSize measures the next maximising against this rectangle, so it is stored together
    // with the move.
    window.savedWindowRect = next;
  }
  // If the size changes, the system sends WM_SIZE before this call returns, so the flags and
  // rectangles above are settled first.
  WinApiTable.MoveWindow(window.mainWindow, next.left, next.top, next.right - next.left, next.bottom - next.top, TRUE);
  if (window.toolbarExists && window.toolbarWindow != nullptr) {
    const int w = (next.right - next.left) - frameWidth;
    const int h = (next.bottom - next.top) - frameHeight;
    // Width goes in the low word and height in the high word, as WM_SIZE expects: 640 x 480 is
    // packed as 0x01E00280.
    WinApiTable.SendMessageW(window.toolbarWindow, WM_SIZE, 0,
                             static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(w)) |
                                                 (static_cast<DWORD>(static_cast<WORD>(h)) << 16)));
  }
  if (Window_IsWindowLike() && !s.visibleStyle) {
    // The flag is set before the style update, so this branch runs once and a sizing caused by the
    // update does not enter it again.
    s.visibleStyle = 1;
    Window_UpdateStyle(1);
  }
  return 0;
}

// Keeps the maximised and minimised flags and the rectangles that belong to them, then lets
// Window_ApplySize correct the size. The old flags are read first, because the change from one
// state to another is what counts below.
int Window_OnSize(WPARAM kind) {
  WINDOW_STATE& window = GetWindowState();
  if (window.mainWindow == nullptr) return 0;
  WinApiTable.GetWindowRect(window.mainWindow, &window.windowRect);
  const int wasMaximized = window.maximized;
  const int wasMinimized = window.minimized;
  if (kind != SIZE_MAXIMIZED) window.maximized = 0;
  window.minimized = kind == SIZE_MINIMIZED ? 1 : 0;
  if (kind == SIZE_MAXIMIZED && !wasMaximized && !wasMinimized) {
    const RECT previousClient = window.maxClientRect;
    const RECT previousWindow = window.maxWindowRect;
    WinApiTable.GetClientRect(window.mainWindow, &window.maxClientRect);
    WinApiTable.GetWindowRect(window.mainWindow, &window.maxWindowRect);
    // The new rectangle is shifted by the gap between the last maximised rectangle and the one
    // last applied. When both had the same corner, dx and dy are 0 and it stays as measured.
    const int dx = previousWindow.left - window.savedWindowRect.left;
    const int dy = previousWindow.top - window.savedWindowRect.top;
    RECT& m = window.maxWindowRect;
    m = RECT{m.left + dx, m.top + dy, m.right + dx, m.bottom + dy};
    const int same = (m.left == previousWindow.left) + (m.top == previousWindow.top) +
                     (m.right == previousWindow.right) + (m.bottom == previousWindow.bottom);
    // Each comparison counts 1, so same runs from 0 to 4. If at least three edges agree with the
    // last time, the earlier rectangles are kept and a difference in a single edge is ignored.
    if (same >= 3) {
      window.maxClientRect = previousClient;
      window.maxWindowRect = previousWindow;
    }
    // Set before Window_ApplySize runs, which then places the window at maxWindowRect instead of
    // at draw size x scale.
    window.maximized = 1;
  }
  return Window_ApplySize();
}

// Runs while a border is dragged. The proposed rectangle is changed in place, and the window takes
// what is left in it. The frame sizes are measured afresh, as outer minus client, for the rule to
// work with.
int Window_OnSizing(WPARAM edge, RECT* proposed) {
  WINDOW_STATE& window = GetWindowState();
  if (!Window_IsWindowLike() || proposed == nullptr || window.mainWindow == nullptr) return 0;
  RECT outer{};
  RECT client{};
  WinApiTable.GetWindowRect(window.mainWindow, &outer);
  WinApiTable.GetClientRect(window.mainWindow, &client);
  DISPLAYINFO display{};
  Graphics_Display_GetRecord(Graphics_Display_GetChosenIndex(), &display);
  int drawWidth = 0;
  int drawHeight = 0;
  GetWindowDrawSize(&drawWidth, &drawHeight);
  WINDOW_SETTINGS& s = GetWindowSettings();
  SIZING_RULE_INPUT in{static_cast<int>(edge),
                       static_cast<int>((outer.right - outer.left) - client.right),
                       static_cast<int>((outer.bottom - outer.top) - client.bottom),
                       display.desktopWidth,
                       display.desktopHeight,
                       drawWidth,
                       drawHeight,
                       s.sizeFree,
                       s.scaleX,
                       s.scaleY,
                       MeasureToolbarHeight()};
  // Stays 0 when the rule finds no scale; the stored one is then left alone.
  double scale = 0;
  Window_ApplySizingRule(in, proposed, &scale);
  // The scale the drag ended on is stored for both axes, so the next Window_ApplySize keeps the
  // dragged size instead of pulling it back. With a free size the scale has no say and is not
  // changed.
  if (!s.sizeFree && scale > 0) {
    s.scaleX = scale;
    s.scaleY = scale;
  }
  return 0;
}

int Window_OnMove(LPARAM lParam) {
  WINDOW_STATE& window = GetWindowState();
  RECT client{};
  WinApiTable.GetClientRect(window.mainWindow, &client);
  // The words are signed, because a monitor left of or above the main one has negative
  // coordinates: 0xFFF8 must be read as -8 and not as 65528.
  window.clientRect.left = static_cast<SHORT>(LOWORD(lParam));
  window.clientRect.top = static_cast<SHORT>(HIWORD(lParam));
  window.clientRect.right = window.clientRect.left + client.right;
  window.clientRect.bottom = window.clientRect.top + client.bottom;
  if (GetDrawTarget() == -4) {
    const int mask = GetMaskEnabled();
    SetMaskEnabled(0);
    SetMaskEnabled(mask);
  }
  return 0;
}

int SetWindowScale(double scaleX, double scaleY) {
  WINDOW_SETTINGS& s = GetWindowSettings();
  // A vertical scale of 0 or less means the same as the horizontal one: 2 and 0 give 2 and 2. If
  // both are 0 or less, each becomes 1 below.
  if (scaleY <= 0) scaleY = scaleX;
  if (scaleX == s.scaleX && scaleY == s.scaleY) return 0;
  s.scaleSetByCaller = 1;
  s.scaleX = scaleX <= 0 ? 1.0 : scaleX;
  s.scaleY = scaleY <= 0 ? 1.0 : scaleY;
  if (Window_IsWindowLike()) {
    // Makes Window_UpdateStyle use the newly computed size; without the flag it could keep the
    // present one and the new scale would not show.
    GetWindowState().scaleChanging = 1;
    Window_UpdateStyle(1);
    GetWindowState().scaleChanging = 0;
  }
  return 0;
}


int SetWindowResizeMode(int resizable, int fit) {
  WINDOW_SETTINGS& s = GetWindowSettings();
  // Only a fit of exactly 1 ties the client to draw size x scale; every other value frees the
  // size.
  const int sizeFree = fit != 1 ? 1 : 0;
  if (s.resizable == resizable && s.sizeFree == sizeFree) return 0;
  s.resizable = resizable;
  s.sizeFree = sizeFree;
  if (Window_IsWindowLike()) Window_UpdateStyle(1);
  return 0;
}

// The position is stored as a request that Window_ApplySize carries out. When that returns early,
// without a window or in exclusive full screen, the request stays and is used by a later sizing or
// windowed style update.
int MoveWindowTo(int x, int y) {
  WINDOW_SETTINGS& s = GetWindowSettings();
  s.userX = x;
  s.userY = y;
  s.userPositionSet = 1;
  Window_ApplySize();
  return 0;
}

// Gives the corner of the outer frame, not of the client. Without a window both values are 0, and
// a null pointer is skipped.
int GetWindowTopLeft(int* x, int* y) {
  WinApi_EnsureLoaded();
  RECT rect{};
  if (GetWindowState().mainWindow != nullptr) WinApiTable.GetWindowRect(GetWindowState().mainWindow, &rect);
  if (x != nullptr) *x = rect.left;
  if (y != nullptr) *y = rect.top;
  return 0;
}



// The title is stored in the settings as well as put on the window, so one set before the window
// exists is not lost.
int SetWindowTitle(const char* text) {
  if (text == nullptr) return -1;
  WinApi_EnsureLoaded();
  int length = 0;
  while (text[length] != 0) ++length;
  std::vector<char16_t> converted;
  try {
    converted.assign(static_cast<std::size_t>(length) + 16, 0);
  } catch (...) {
    return -1;
  }
  CharCode_ConvertString(text, length, GetNarrowCharCode(), converted.data(), static_cast<int>(converted.size() * 2),
                         GetWideCharCode());
  WINDOW_SETTINGS& s = GetWindowSettings();
  int i = 0;
  // Copies at most 255 units and leaves room for the ending zero; a longer title is cut there. The
  // zeros behind the converted text end the loop for a shorter one.
  for (; converted[i] != 0 && i < 255; ++i) s.title[i] = converted[i];
  s.title[i] = 0;
  s.titleSet = 1;
  if (GetWindowState().mainWindow != nullptr) WinApiTable.SetWindowTextW(GetWindowState().mainWindow, s.title);
  return 0;
}

int SetWindowIconResourceId(int id) {
  GetWindowSettings().iconId = id;
  HWND window = GetWindowState().mainWindow;
  if (window != nullptr) {
    WinApi_EnsureLoaded();
    HICON icon = WinApiTable.LoadIconW(GetWindowState().instance, id != 0 ? MAKEINTRESOURCEW(id) : IDI_APPLICATION);
    // The icon is set on the window class, so it applies to every window of that class.
    WinApiTable.SetClassLongW(window, GCL_HICON, static_cast<LONG>(reinterpret_cast<std::intptr_t>(icon)));
  }
  return 0;
}



}  // namespace ZeRad
