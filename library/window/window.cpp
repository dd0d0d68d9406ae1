// The main window: its start and end, the window procedure, activation with its deferral
// while the pump runs, painting, the cursor and the display information.
#include "library/window/window.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "library/core/async_load.h"
#include "library/core/clock.h"
#include "library/core/input.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/test_moments.h"
#include "library/core/message_pump.h"
#include "library/core/pad.h"
#include "library/core/random.h"
#include "library/core/socket.h"
#include "library/movie/movie.h"
#include "library/d3d11/d3d11_window_target.h"
#include "library/font/input_char.h"
#include "library/font/key_input.h"
#include "library/graphics/graph_reload.h"
#include "library/files/file_handle.h"
#include "library/core/winapi_table.h"
#include "library/core/winapi_wrappers.h"
#include "library/core/window_char_filter.h"
#include "library/core/window_layout.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/window_layered.h"
#include "library/sound/sound.h"
#include "platform/win32/user32_class_claim.h"
#include "platform/win32/user32_inject.h"

namespace ZeRad {

namespace {

// The record stands below, where every area reads it; the window code works on it throughout.
WINDOW_STATE& g_windowRecord = GetWindowState();
WINDOW_SETTINGS& g_windowSettings = GetWindowSettings();

constexpr char16_t kDefaultClassName[] = u"J551290C";
constexpr char16_t kDefaultTitle[] = u"ZeRad";

void CopyWide(char16_t* out, int units, const char16_t* text) {
  int i = 0;
  for (; text != nullptr && text[i] != 0 && i < units - 1; ++i) out[i] = text[i];
  out[i] = 0;
}

int OsVersion() { return GetOsVersionCode(); }

// The physical memory in the log: the extended figures, looked up by name so that a system
// without them still starts, else the plain ones, whose free figure also goes to the debug output.
void LogMemoryFigures() {
  if (OsVersion() <= 261) return;
  constexpr double kMegabyte = 1048576.0;
  using StatusExFn = BOOL (*)(LPMEMORYSTATUSEX);
  if (HMODULE kernel = LoadLibraryW(u"Kernel32.dll"); kernel != nullptr) {
    const auto statusEx = reinterpret_cast<StatusExFn>(GetProcAddress(kernel, "GlobalMemoryStatusEx"));
    MEMORYSTATUSEX ex{};
    ex.dwLength = sizeof ex;
    const bool filled = statusEx != nullptr && statusEx(&ex) != FALSE;
    FreeLibrary(kernel);
    if (filled) {
      AppendLogFormatUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", static_cast<double>(ex.ullTotalPhys) / kMegabyte,
                           static_cast<double>(ex.ullAvailPhys) / kMegabyte);
      return;
    }
  }
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  WinApiTable.GlobalMemoryStatus(&status);
  const double available = static_cast<double>(status.dwAvailPhys) / kMegabyte;
  AppendLogFormatUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", static_cast<double>(status.dwTotalPhys) / kMegabyte,
                       available);
  char narrow[64];
  std::snprintf(narrow, sizeof narrow, "%.2fMB\n", available);
  const std::u16string wide(narrow, narrow + std::strlen(narrow));
  WinApi_OutputDebugString(wide.c_str());
}

LRESULT DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return WinApiTable.DefWindowProcW(window, message, wParam, lParam);
}

// Set while a move, size or menu loop of the user deactivates the window: the window stays
// in view then, so no pause image is drawn over it.
bool g_loopDeactivation = false;

void DeactivateForLoop() {
  g_loopDeactivation = true;
  Window_ProcessActivate(0);
  g_loopDeactivation = false;
}

bool CursorInsideClient() {
  POINT p{};
  WinApiTable.GetCursorPos(&p);
  const RECT& c = g_windowRecord.clientRect;
  // The toolbar's strip at the top of the client area is not the game's picture.
  return p.x >= c.left && p.x < c.right && p.y >= c.top + MeasureToolbarHeight() && p.y < c.bottom;
}

void ShowCursorUntil(bool visible) {
  // Repeat until the display count is on the wanted side, with a bound against a stand-in
  // that never moves it.
  for (int i = 0; i < 64; ++i) {
    const int count = WinApiTable.ShowCursor(visible ? TRUE : FALSE);
    if (visible ? count >= 0 : count < 0) return;
  }
}

// One WM_TOUCH: the contacts still down become the current touch record, in draw-screen
// coordinates. A record holds 16 points; contacts beyond them are left out.
void TouchHandling(WPARAM wParam, LPARAM lParam) {
  if (WinApiTable.GetTouchInputInfo == nullptr) return;
  const UINT count = LOWORD(wParam);
  TOUCHINPUT local[16];
  std::vector<TOUCHINPUT> allocated;
  TOUCHINPUT* inputs = local;
  if (count > 16) {
    try {
      allocated.resize(count);
    } catch (...) {
      return;
    }
    inputs = allocated.data();
  }
  const auto handle = reinterpret_cast<HTOUCHINPUT>(lParam);
  if (count > 0 && WinApiTable.GetTouchInputInfo(handle, count, inputs, static_cast<int>(sizeof(TOUCHINPUT)))) {
    TOUCH_RECORD record{};
    record.time = static_cast<std::uint64_t>(inputs[0].dwTime) * 1000u;
    for (UINT i = 0; i < count && record.pointCount < 16; ++i) {
      if ((inputs[i].dwFlags & TOUCHEVENTF_UP) != 0) continue;
      TOUCH_POINT& point = record.points[record.pointCount++];
      point.device = 0;
      point.id = static_cast<int>(inputs[i].dwID);
      ClientToDrawPosition(inputs[i].x / 100, inputs[i].y / 100, &point.x, &point.y);
    }
    Touch_AddRecord(&record);
  }
  if (WinApiTable.CloseTouchInputHandle != nullptr) WinApiTable.CloseTouchInputHandle(handle);
}

void MouseHandling(UINT message, LPARAM lParam) {
  int x = static_cast<SHORT>(LOWORD(lParam));
  int y = static_cast<SHORT>(HIWORD(lParam));
  if (!Window_IsExclusiveFullScreen()) {
    x += g_windowRecord.clientRect.left;
    y += g_windowRecord.clientRect.top;
  }
  int drawX = 0;
  int drawY = 0;
  ClientToDrawPosition(x, y, &drawX, &drawY);
  int button = 0;
  bool down = false;
  switch (message) {
    case WM_LBUTTONDOWN: button = 1; down = true; break;
    case WM_LBUTTONUP: button = 1; break;
    case WM_RBUTTONDOWN: button = 2; down = true; break;
    case WM_RBUTTONUP: button = 2; break;
    case WM_MBUTTONDOWN: button = 4; down = true; break;
    case WM_MBUTTONUP: button = 4; break;
    default: break;
  }
  if (button != 0) {
    if (down) {
      ClickLog_AddPress(button, drawX, drawY);
      ClickLog_AddPairedEvent(button, drawX, drawY, 0, 0);
    } else {
      ClickLog_AddPairedEvent(button, drawX, drawY, 1, 0);
    }
  }
  if (g_windowRecord.cursorShown == 1 || Menu_IsShown()) {
    ShowCursorUntil(true);
  } else if (g_windowSettings.windowMode && !CursorInsideClient()) {
    ShowCursorUntil(true);
  } else {
    WinApiTable.SetCursor(nullptr);
    ShowCursorUntil(false);
  }
}

void KeyCharHandling(WPARAM virtualKey) {
  if (InputChar_IsRingFull()) return;
  if (OsVersion() >= 268 && IME_IsComposing()) return;
  const int ch = Window_KeyControlChar(static_cast<int>(virtualKey));
  if (ch == 0) return;
  const int now = GetTimeMilliseconds();
  if (OsVersion() >= 268 && Window_IsDoubledChar(ch, now, g_windowRecord.lastKeyChar, g_windowRecord.lastKeyCharTime, true)) return;
  g_windowRecord.lastKeyCharTime = now;
  g_windowRecord.lastKeyChar = ch;
  PushInputChar(static_cast<char16_t>(ch));
}

void CharHandling(WPARAM wParam) {
  const int ch = static_cast<int>(wParam & 0xFFFF);
  const int now = GetTimeMilliseconds();
  if (OsVersion() >= 268) {
    if (ch >= 0x20 && IME_IsInputActive()) return;
    if (IME_IsComposing()) return;
    if (Window_IsDoubledChar(ch, now, g_windowRecord.lastKeyChar, g_windowRecord.lastKeyCharTime, false)) return;
  }
  g_windowRecord.lastKeyCharTime = now;
  g_windowRecord.lastKeyChar = ch;
  const int pushed = Window_FilterChar(ch);
  if (pushed >= 0) PushInputChar(static_cast<char16_t>(pushed));
}

void PaintHandling(HDC dc, const RECT& rect) {
  if (!IsLibraryInitialized() && g_windowSettings.region == nullptr) {
    Window_FillWithBackground(dc, &rect, 1);
    return;
  }
  if (GetDrawTarget() != -2) return;
  const int vsync = GetWaitForVSync();
  SetWaitForVSync(0);
  const RECT& c = g_windowRecord.clientRect;
  const int now = GetTimeMilliseconds();
  if (rect.left == 0 && rect.top == 0 && rect.right == c.right - c.left && rect.bottom == c.bottom - c.top) {
    Graphics_Screen_FlipWithSubBackBuffer();
  } else if (g_windowRecord.paintPending && now - g_windowRecord.lastRedrawTime > 64) {
    Graphics_Screen_FlipWithSubBackBuffer();
    g_windowRecord.lastRedrawTime = now;
  } else {
    g_windowRecord.paintPending = 1;
    g_windowRecord.lastRedrawTime = now;
  }
  SetWaitForVSync(vsync);
}

// The scale set here counts as set, as any other: a later start of the library in the same
// process keeps it instead of multiplying it by the DPI's factor again.
void ApplyScaleFromDpi(int dpiX, int dpiY) {
  if (g_windowSettings.scaleSetByCaller || (dpiX == 96 && dpiY == 96)) return;
  double sx = 1.0;
  double sy = 1.0;
  GetWindowScale(&sx, &sy);
  SetWindowScale(dpiX * sx / 96.0, dpiY * sy / 96.0);
}

void ClientRectFromWindow() {
  RECT client{};
  WinApiTable.GetClientRect(g_windowRecord.mainWindow, &client);
  POINT topLeft{client.left, client.top};
  POINT bottomRight{client.right, client.bottom};
  WinApiTable.ClientToScreen(g_windowRecord.mainWindow, &topLeft);
  WinApiTable.ClientToScreen(g_windowRecord.mainWindow, &bottomRight);
  g_windowRecord.clientRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// The class the window start registers: the one set, else the title when one is set, else the
// library's own name.
const char16_t* StartClassName() {
  if (g_windowSettings.className[0] != 0) return g_windowSettings.className;
  return g_windowSettings.titleSet ? g_windowSettings.title : kDefaultClassName;
}

// The class this process's start claimed (IsDoubleStart), held from the double-start check until
// the start's window holds the class itself.
struct StartClaim {
  std::u16string className;
  bool held = false;
};
StartClaim g_startClaim;

// The folder every start of the program claims beside its class (SetDoubleStartFolder), and the
// claim this process holds on it: from the double-start check to the window end, or to the
// process's end where the start fails, so that no other start takes the folder while this one
// still writes into it.
std::string g_startFolder;
struct FolderClaim {
  std::string folder;
  int claim = -1;
  bool held = false;
};
FolderClaim g_folderClaim;

void ReleaseFolderClaim() {
  if (!g_folderClaim.held) return;
  Win32Folder_ReleaseClaim(g_folderClaim.claim);
  g_folderClaim = FolderClaim{};
}

// True when this process holds the start folder now (or none is set); false while another does.
bool ClaimStartFolder() {
  if (g_startFolder.empty()) return true;
  if (g_folderClaim.held && g_folderClaim.folder == g_startFolder) return true;
  ReleaseFolderClaim();  // of a folder the start no longer uses
  int claim = -1;
  if (Win32Folder_Claim(g_startFolder.c_str(), &claim) == 0) return false;
  g_folderClaim = FolderClaim{g_startFolder, claim, true};
  return true;
}

int FailWindowStart(int code, const char16_t* text) {
  Window_ReleaseStartClaim();
  g_windowRecord.quitReceived = 1;
  MarkEndRequested();
  AppendLogUtf16WithErrorCode(code, text);
  SetLastErrorInfo(code, text);
  return -1;
}

}  // namespace



int IsDoubleStart() {
  WinApi_EnsureLoaded();
  const char16_t* className = StartClassName();
  if (WinApiTable.FindWindowW(className, nullptr) != nullptr) return 1;
  // A class is seen on one display only: a start of the same game without a display, or on
  // another one, would share its folder with this one.
  const bool folderWasHeld = g_folderClaim.held;
  if (!ClaimStartFolder()) return 1;
  // Finding no window is not enough: another start may have found none either and not yet made
  // its window, and both would run the game in one folder. The claim is the test and the taking
  // in one.
  if (g_startClaim.held && g_startClaim.className == className) return 0;
  if (Win32WindowClass_Claim(className) == 0) {
    if (!folderWasHeld) ReleaseFolderClaim();
    return 1;
  }
  Window_ReleaseStartClaim();  // of a name the start no longer uses
  g_startClaim = StartClaim{className, true};
  return 0;
}

int SetDoubleStartFolder(const char* folder) {
  g_startFolder = folder != nullptr ? folder : "";
  return 0;
}

void Window_ReleaseStartClaim() {
  if (!g_startClaim.held) return;
  Win32WindowClass_ReleaseClaim(g_startClaim.className.c_str());
  g_startClaim = StartClaim{};
}

int Window_Initialize() {
  WinApi_EnsureLoaded();
  std::memset(&g_windowRecord, 0, sizeof g_windowRecord);
  Window_GetPauseImage() = WINDOW_PAUSE_IMAGE{};

  g_windowRecord.instance = WinApiTable.GetModuleHandleW(nullptr);
  g_windowRecord.mainThreadId = WinApiTable.GetCurrentThreadId();
  AsyncLoad_Initialize(g_windowRecord.mainThreadId);
  File_Initialize();
  if (g_windowSettings.className[0] == 0) CopyWide(g_windowSettings.className, 256, StartClassName());

  LogMemoryFigures();

  int drawWidth = 0;
  int drawHeight = 0;
  GetWindowDrawSize(&drawWidth, &drawHeight);
  Clock_TestPrecision();
  RandomMT_Seed(static_cast<uint32_t>(GetTimeMilliseconds()));

  WinApiTable.SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDWININICHANGE);

  AppendLogUtf16(u"ソフトの二重起動検査... ");
  if (IsDoubleStart()) return FailWindowStart(kErrorDoubleStart, u"二重起動されています、ソフトを終了します\n");
  AppendLogUtf16(u"二重起動はされていませんでした\n");
  StopAtTestMoment("double-start-checked");
  // A display named and not opened leaves no place for the window: a run that goes on without it
  // plays unseen, and the user starts it again.
  const auto unopened = Win32Platform_UnopenedDisplays();
  if (!unopened.empty()) {
    Log_AppendNarrow((Win32Platform_DescribeDisplays(unopened) + " : ").c_str());
    return FailWindowStart(kErrorDisplayUnavailable, u"ディスプレイを開けませんでした\n");
  }
  if (g_windowSettings.useMenu) {
    g_windowRecord.menuItemCount = 0;
    Menu_BuildItemList(g_windowSettings.menu);
  }

  g_windowRecord.creating = 1;
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.style = CS_HREDRAW | CS_VREDRAW;
  cls.lpfnWndProc = Window_WndProc;
  cls.hInstance = g_windowRecord.instance;
  cls.hIcon = WinApiTable.LoadIconW(g_windowRecord.instance, g_windowSettings.iconId != 0 ? MAKEINTRESOURCEW(g_windowSettings.iconId) : IDI_APPLICATION);
  cls.hCursor = WinApiTable.LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = static_cast<HBRUSH>(WinApiTable.GetStockObject(NULL_BRUSH));
  cls.lpszClassName = g_windowSettings.className;
  AppendLogUtf16(u"ウインドウクラスを登録します... ");
  if (WinApiTable.RegisterClassExW(&cls) != 0) {
    AppendLogUtf16(u"登録に成功しました\n");
  } else {
    g_windowRecord.quitReceived = 1;
    MarkEndRequested();
  }

  if (!g_windowSettings.titleSet) CopyWide(g_windowSettings.title, 256, kDefaultTitle);

  HWND created = nullptr;
  int dpiX = 96;
  int dpiY = 96;
  int desktopWidth = 0;
  int desktopHeight = 0;
  int monitorLeft = 0;
  int monitorTop = 0;
  GetDisplayInfo(&desktopWidth, &desktopHeight, nullptr, nullptr, &monitorLeft, &monitorTop, nullptr, nullptr, &dpiX, &dpiY);
  const int styleMode = g_windowSettings.styleMode;
  if (g_windowSettings.windowMode) {
    AppendLogUtf16(u"ウインドウモード起動用のウインドウを作成します\n");
    const DWORD style = Window_WindowedStyle(styleMode, g_windowSettings.visibleStyle != 0, g_windowSettings.resizable != 0);
    DWORD exStyle = kWindowStyleTable[styleMode].exStyle;
    if (g_windowSettings.layeredColorKey || g_windowSettings.layeredAlpha) exStyle |= WS_EX_LAYERED;
    g_windowRecord.cursorRequest = 1;
    ApplyScaleFromDpi(dpiX, dpiY);
    double sx = 1.0;
    double sy = 1.0;
    GetWindowScale(&sx, &sy);
    const int clientWidth = static_cast<int>(drawWidth * sx);
    const int clientHeight = static_cast<int>(drawHeight * sy);
    RECT rect{0, 0, clientWidth, clientHeight};
    WinApiTable.AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    g_windowRecord.frameTop = -rect.top;
    g_windowRecord.frameLeft = -rect.left;
    g_windowRecord.frameRight = rect.right - clientWidth;
    g_windowRecord.frameBottom = rect.bottom - clientHeight;
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    const int dx = monitorLeft + (desktopWidth - w) / 2;
    const int dy = monitorTop + (desktopHeight - h) / 2;
    rect = RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
    AppendLogFormatUtf16(u"ウインドウ矩形 ( %d, %d )-( %d, %d )", rect.left, rect.top, rect.right, rect.bottom);
    int x = rect.left;
    int y = rect.top;
    if (g_windowSettings.userPositionSet) {
      x = g_windowSettings.userX;
      y = g_windowSettings.userY;
    }
    created = WinApiTable.CreateWindowExW(exStyle, g_windowSettings.className, g_windowSettings.title, style, x, y, w, h, nullptr,
                                          g_windowSettings.useMenu ? g_windowSettings.menu : nullptr, g_windowRecord.instance, nullptr);
  } else {
    AppendLogUtf16(u"フルスクリーンモード用のウインドウを作成します\n");
    Graphics_Display_Enumerate();
    g_windowRecord.cursorRequest = 0;
    ApplyScaleFromDpi(dpiX, dpiY);
    created = WinApiTable.CreateWindowExW(kFullScreenWindowExStyle, g_windowSettings.className, g_windowSettings.title,
                                          kFullScreenWindowStyle, monitorLeft, monitorTop, drawWidth, drawHeight,
                                          nullptr, nullptr, g_windowRecord.instance, nullptr);
    DISPLAYINFO record{};
    if (Graphics_Display_GetRecord(Graphics_Display_GetChosenIndex(), &record) == 0) {
      g_windowRecord.clientRect = record.monitorRect;
      const int mode = GetFullScreenScaleMode();
      if (mode == 2 || mode == 3) {
        g_windowRecord.clientRect.right = record.monitorRect.left + drawWidth;
        g_windowRecord.clientRect.bottom = record.monitorRect.top + drawHeight;
      }
    }
  }
  // The window holds the class now, or there is none: a failed start leaves it free.
  Window_ReleaseStartClaim();
  if (created == nullptr) {
    g_windowRecord.creating = 0;
    return FailWindowStart(kErrorWindowCreation, u"ウインドウの作成に失敗しました\n");
  }
  g_windowRecord.mainWindow = created;
  StopAtTestMoment("window");
  AppendLogUtf16(u"ウインドウの作成に成功しました\n");
  AppendLogUtf16(u"ウインドウを表示します\n");
  WinApiTable.ShowWindow(created, g_windowSettings.windowMode ? kWindowStyleTable[styleMode].showCommand : SW_SHOW);
  WinApiTable.UpdateWindow(created);
  if (WinApiTable.RegisterTouchWindow != nullptr) {
    WinApiTable.RegisterTouchWindow(created, 0);
  }

  g_windowRecord.closePosted = 0;
  g_windowRecord.destroyed = 0;
  g_windowRecord.active = 1;
  if (Window_IsExclusiveFullScreen()) {
    AppendLogUtf16(u"カーソルを不可視にしました\n");
    WinApiTable.SetCursor(nullptr);
  }
  AppendLogUtf16(u"ＩＭＥを無効にしました\n");
  if (WinApiTable.WINNLSEnableIME != nullptr) WinApiTable.WINNLSEnableIME(created, IME_IsInUse() ? TRUE : FALSE);

  if (Window_IsWindowLike()) ClientRectFromWindow();

  SetMouseCursorVisible(g_windowRecord.cursorRequest);
  g_windowRecord.closeState = 0;
  WinApiTable.BringWindowToTop(created);
  Window_ApplySize();
  g_windowRecord.creating = 0;
  g_windowSettings.userPositionSet = 0;
  WinApiTable.DragAcceptFiles(created, g_windowSettings.dropAcceptance ? TRUE : FALSE);

  if (AsyncLoad_StartThreads(GetLogicalProcessorCount()) != 0) {
    return FailWindowStart(kErrorAsyncThreads, u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
  }
  return 0;
}

int Window_Terminate() {
  if (g_windowRecord.mainWindow == nullptr) {
    ReleaseFolderClaim();
    return 0;
  }
  WinApi_EnsureLoaded();
  AppendLogUtf16(u"ウィンドウ関連の終了処理... ");
  WinApiTable.SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDWININICHANGE);
  if (WinApiTable.WINNLSEnableIME != nullptr) WinApiTable.WINNLSEnableIME(g_windowRecord.mainWindow, TRUE);
  SetMouseCursorVisible(1);
  Window_SetRegionFromImageFile(nullptr);
  Menu_SetUse(0);
  Toolbar_Setup(nullptr, 0, -1);
  if (!g_windowRecord.closePosted) {
    g_windowRecord.closePosted = 1;
    WinApiTable.PostMessageW(g_windowRecord.mainWindow, WM_CLOSE, 0, 0);
  }
  for (int pass = 0; pass < 1000 && !g_windowRecord.destroyed; ++pass) {
    if (Window_ProcessMessages() != 0) break;
  }
  // After a quit the pump hands out nothing, the close among it: the window goes here then, so
  // that its class can go with it and a later start registers the class again.
  if (!g_windowRecord.destroyed && WinApiTable.IsWindow(g_windowRecord.mainWindow)) {
    WinApiTable.DestroyWindow(g_windowRecord.mainWindow);
  }
  WinApiTable.UnregisterClassW(g_windowSettings.className, g_windowRecord.instance);
  Window_ReleasePauseImage();
  ClearDroppedFiles();
  LayeredWindow_Release();
  KeyInput_DeleteAll();
  AsyncLoad_StopThreads();
  File_Terminate();
  AsyncLoad_Terminate();
  TIMECAPS caps{};
  if (WinApiTable.timeGetDevCaps(&caps, sizeof caps) == 0) WinApiTable.timeEndPeriod(caps.wPeriodMin);
  // The program has written what it writes into the folder: another start may have it now.
  ReleaseFolderClaim();
  AppendLogUtf16(u"完了\n");
  return 0;
}

LRESULT CALLBACK Window_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WinApi_EnsureLoaded();
  if (g_windowSettings.hook != nullptr) {
    g_windowSettings.hookHandled = 0;
    const LRESULT result = g_windowSettings.hook(window, message, wParam, lParam);
    if (g_windowSettings.hookHandled) return result;
  }
  if (g_windowRecord.mainWindow == nullptr && g_windowRecord.creating) g_windowRecord.mainWindow = window;
  switch (message) {
    case WM_CREATE:
      if (g_windowSettings.region != nullptr) WinApiTable.SetWindowRgn(window, g_windowSettings.region, FALSE);
      break;
    case WM_DESTROY:
      AppendLogUtf16(u"ウインドウが破棄されようとしています\n");
      g_windowRecord.destroyed = 1;
      WinApiTable.PostQuitMessage(0);
      g_windowRecord.quitReceived = 1;
      MarkEndRequested();
      AppendLogUtf16(u"ソフトを終了する準備が整いました\n");
      break;
    case WM_MOVE:
      WinApiTable.GetWindowRect(window, &g_windowRecord.windowRect);
      if (Window_IsWindowLike() && !g_windowRecord.styleChanging) Window_OnMove(lParam);
      break;
    case WM_SIZE:
      Window_OnSize(wParam);
      if (g_windowRecord.toolbarExists && g_windowRecord.toolbarWindow != nullptr) {
        WinApiTable.SendMessageW(g_windowRecord.toolbarWindow, WM_SIZE, wParam, lParam);
      }
      break;
    case WM_ACTIVATE:
      Window_QueueActivate(static_cast<std::uint32_t>(wParam));
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = WinApiTable.BeginPaint(window, &paint);
      g_windowRecord.repaintRequest = 1;
      if (!g_windowRecord.active && !g_windowSettings.runWhileInactive && Window_GetPauseImage().image.Pixels != nullptr) {
        // The pause image stands in for the game screen while the window waits.
        if (!g_windowRecord.minimized) Window_DrawPauseImage();
      } else if (Window_IsWindowLike()) {
        g_windowRecord.inPaint = 1;
        PaintHandling(dc, paint.rcPaint);
        g_windowRecord.inPaint = 0;
      }
      WinApiTable.EndPaint(window, &paint);
      break;
    }
    case WM_CLOSE:
      AppendLogUtf16(u"ウインドウを閉じようとしています\n");
      WinApiTable.DestroyWindow(g_windowRecord.mainWindow != nullptr ? g_windowRecord.mainWindow : window);
      if (g_windowRecord.closeState == 0) g_windowRecord.closeState = 4;
      return 0;
    case WM_ACTIVATEAPP:
      if (wParam == 0) Window_QueueActivate(0);
      break;
    case WM_SETCURSOR:
      if (g_windowRecord.deactivationPending) {
        g_windowRecord.deactivationPending = 0;
        Window_QueueActivate(1);
      }
      if (g_windowSettings.useMenu && GraphSystem.HardwareActive && Window_IsExclusiveFullScreen()) {
        // Over a device's full screen the menu bar is drawn by GDI in dialog-box mode, a few
        // times while the cursor rests on the bar or the caption.
        const int hit = LOWORD(lParam);
        if (hit == HTMENU || hit == HTCAPTION) {
          if (g_windowRecord.menuHover < 5) {
            Graphics_Platform_SetDialogBoxMode(1);
            WinApiTable.DrawMenuBar(g_windowRecord.mainWindow);
            g_windowRecord.menuHover += 1;
            SetMouseCursorVisible(-1);
          }
        } else if (hit != HTNOWHERE && g_windowRecord.menuHover > 0) {
          Graphics_Platform_SetDialogBoxMode(0);
          g_windowRecord.menuHover = 0;
        }
      }
      MouseHandling(message, lParam);
      break;
    case WM_DISPLAYCHANGE:
      if (Window_IsWindowLike() && !g_windowRecord.styleChanging && static_cast<int>(wParam) != GetScreenColorBits()) {
        if (!HasGraphRestoreCallback() || wParam == 24 || wParam == 8) {
          AppendLogUtf16(u"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
          if (!g_windowRecord.closePosted) {
            g_windowRecord.closePosted = 1;
            WinApiTable.PostMessageW(g_windowRecord.mainWindow, WM_CLOSE, 0, 0);
          }
        } else {
          Movie_ResumeAll();
        }
      }
      break;
    case WM_NCHITTEST:
      if (GraphSystem.HardwareActive && Window_IsExclusiveFullScreen() && HIWORD(lParam) < 8) return HTMENU;
      break;
    case WM_NCRBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
      if (Window_IsWindowLike() && !g_windowRecord.deactivationPending) {
        g_windowRecord.deactivationPending = 1;
        DeactivateForLoop();
      }
      break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
      if (g_windowRecord.deactivationPending) {
        g_windowRecord.deactivationPending = 0;
        Window_QueueActivate(1);
      }
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // A key held down repeats its message: only its first press is one.
      if ((lParam & (LPARAM{1} << 30)) == 0) Keyboard_AddPress(wParam, lParam);
      if (message == WM_KEYDOWN) KeyCharHandling(wParam);
      break;
    case WM_CHAR:
      CharHandling(wParam);
      break;
    case WM_SYSCHAR:
      g_windowRecord.lastSysChar = static_cast<std::uint16_t>(wParam);
      if (g_windowSettings.useMenu) break;  // Alt with a letter goes on to the menu
      return 0;
    case WM_COMMAND:
      if (Toolbar_OnCommand(wParam)) break;
      if (g_windowSettings.useMenu) Menu_OnCommand(wParam);
      break;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST:
      return IME_HandleWindowMessage(window, message, wParam, lParam);
    case WM_SYSCOMMAND: {
      const WPARAM command = wParam & 0xFFF0;
      if (command == SC_MOVE && !g_windowRecord.deactivationPending) {
        g_windowRecord.deactivationPending = 1;
        DeactivateForLoop();
      }
      if (command == SC_MONITORPOWER || command == SC_SCREENSAVE) return 1;
      break;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      MouseHandling(message, lParam);
      break;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      const int delta = static_cast<SHORT>(HIWORD(wParam));
      int& accumulator = message == WM_MOUSEWHEEL ? g_windowRecord.wheel : g_windowRecord.hwheel;
      if ((delta < 0 && accumulator > 0) || (delta > 0 && accumulator < 0)) accumulator = delta;
      else accumulator += delta;
      break;
    }
    case WM_SIZING:
      Window_OnSizing(wParam, reinterpret_cast<RECT*>(lParam));
      break;
    case WM_MOVING:
      WinApiTable.GetWindowRect(window, &g_windowRecord.windowRect);
      if (Window_IsExclusiveFullScreen() && lParam != 0) *reinterpret_cast<RECT*>(lParam) = g_windowRecord.windowRect;
      break;
    case WM_DEVICECHANGE:
      if (wParam == DBT_DEVNODES_CHANGED) Pad_EnumerateAllLogged();
      break;
    case WM_DROPFILES:
      Window_OnDropFiles(reinterpret_cast<HDROP>(wParam));
      break;
    case WM_TOUCH:
      TouchHandling(wParam, lParam);
      break;
    case MM_MCINOTIFY:
      Midi_OnNotify(window, wParam, lParam);
      break;
    case 0x46F:
    case 0x470:
      Input_SetWindowFlag(message == 0x46F ? 0 : 1, wParam == 1 ? 1 : 0);
      break;
    case 0x505:
      return Network_OnSocketMessage(window, message, wParam, lParam);
    default:
      break;
  }
  return DefaultProc(window, message, wParam, lParam);
}

int Window_QueueActivate(std::uint32_t word) {
  ACTIVATION_QUEUE& queue = g_windowRecord.activations;
  if (g_windowRecord.inPump && !g_windowRecord.creating && queue.count < 512) {
    queue.words[queue.write] = word;
    queue.write = (queue.write + 1) % 512;
    ++queue.count;
    return 0;
  }
  Window_ProcessActivate(word);
  return 0;
}

int Window_ProcessActivate(std::uint32_t word) {
  if (g_windowRecord.creating) {
    g_windowRecord.active = LOWORD(word) != 0;
    return 0;
  }
  const int becomeActive = (LOWORD(word) != 0 && HIWORD(word) == 0) ? 1 : 0;
  if (becomeActive == g_windowRecord.active) return 0;
  g_windowRecord.active = becomeActive;
  g_windowRecord.inactiveVBlankWait = becomeActive ? 0 : 1;
  g_windowRecord.inActivation = 1;
  // The presses kept for the next read are not the program's after a change of the focus: those
  // from before the loss are read by nothing while the window is away (the engine reads no input
  // then), and those made while it was away, the click that brought it back among them, were
  // given to another window.
  Input_DropUnreadPresses();
  const bool desktopFullScreen = !g_windowSettings.windowMode && GetFullScreenScaleMode() == 0;
  const UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW | SWP_NOACTIVATE;
  if (becomeActive) {
    if (IME_IsInUse()) IME_RequestReopen();
    if (Window_IsWindowLike()) Graphics_Platform_CheckDeviceOnActivate();
    if (Window_IsExclusiveFullScreen() && IsLibraryInitialized()) {
      if (Graphics_BackendSelector == kGraphicsBackendD3D11) Graphics_D3D11_SetFullscreenState(1);
      else Graphics_Screen_RestoreSystem();
      Movie_ResumeAll();
      Sound_PauseAllSounds(0);
      Sound_PauseSoftSoundPlayers(0);
    } else {
      if (!g_windowSettings.runWhileInactive) {
        Movie_ResumeAll();
        Sound_PauseAllSounds(0);
        Sound_PauseSoftSoundPlayers(0);
      }
      if (desktopFullScreen) WinApiTable.SetWindowPos(g_windowRecord.mainWindow, HWND_TOPMOST, 0, 0, 0, 0, flags);
    }
    Input_ReacquireDevices();
  } else {
    bool presentsThroughDirectDraw = false;
    if (Window_IsExclusiveFullScreen()) {
      if (Graphics_BackendSelector == kGraphicsBackendD3D11) Graphics_D3D11_SetFullscreenState(0);
      else Graphics_Platform_ReleaseDeviceObjects();
      // The desktop gets its own display mode back while the game is away.
      if (WinApiTable.ChangeDisplaySettingsA != nullptr) WinApiTable.ChangeDisplaySettingsA(nullptr, 0);
      WinApiTable.ShowWindow(g_windowRecord.mainWindow, SW_MINIMIZE);
      presentsThroughDirectDraw = !GraphSystem.HardwareActive && Graphics_Platform_GetDirectDraw7() != nullptr;
    }
    if (presentsThroughDirectDraw) {
      // The software renderer's full screen is gone with the focus: without a way to bring the
      // graphs back the program ends; with one, everything waits, whatever the program asked.
      SetDesktopCompositionEnabled(1);
      if (!HasGraphRestoreCallback()) {
        AppendLogUtf16(u"復元関数が登録されていないため終了します\n");
        if (!g_windowRecord.closePosted) {
          g_windowRecord.closePosted = 1;
          WinApiTable.PostMessageW(g_windowRecord.mainWindow, WM_CLOSE, 0, 0);
        }
        g_windowRecord.inActivation = 0;
        return -1;
      }
      Movie_PauseAll();
      Sound_PauseAllSounds(1);
      Sound_PauseSoftSoundPlayers(1);
    } else {
      if (!g_windowSettings.runWhileInactive) {
        Movie_PauseAll();
        Sound_PauseAllSounds(1);
        Sound_PauseSoftSoundPlayers(1);
      }
      Input_ReacquireDevices();
    }
    if (!g_loopDeactivation) Window_DrawPauseImage();
    if (desktopFullScreen) WinApiTable.SetWindowPos(g_windowRecord.mainWindow, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
  }
  Pad_ApplyVibration();
  g_windowRecord.inActivation = 0;
  return 0;
}

int SetMouseCursorVisible(int flag) {
  WinApi_EnsureLoaded();
  if (flag != -1) g_windowRecord.cursorRequest = flag;
  const int visible = (g_windowRecord.cursorRequest == 1 || Menu_IsShown()) ? 1 : 0;
  if (flag != -1 && visible == g_windowRecord.cursorShown) return 0;
  if (!visible) {
    ShowCursorUntil(!(Window_IsExclusiveFullScreen() || CursorInsideClient()));
  } else {
    ShowCursorUntil(true);
  }
  if (g_windowRecord.mainWindow != nullptr) {
    WinApiTable.PostMessageW(g_windowRecord.mainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(g_windowRecord.mainWindow), 0);
  }
  g_windowRecord.cursorShown = visible;
  return 0;
}

int GetMouseCursorFlag() { return g_windowRecord.cursorRequest; }

int Window_FullScreenCursorStep() {
  if (Window_IsWindowLike()) return 0;
  if (g_windowSettings.menuAlwaysShown) return 0;
  int x = 0;
  int y = 0;
  GetMousePosition(&x, &y);
  if (GraphSystem.HardwareActive) {
    // A menu stays attached over a device's full screen; WM_SETCURSOR redraws it when the
    // cursor rests on it.
    if (g_windowSettings.useMenu && g_windowSettings.menu != nullptr && !g_windowRecord.menuAttached) {
      WinApiTable.SetMenu(g_windowRecord.mainWindow, g_windowSettings.menu);
      g_windowRecord.menuAttached = 1;
    }
    if (y > 60) SetMouseCursorVisible(g_windowRecord.cursorRequest);
  } else {
    // The software renderer shows the menu while the cursor is in the top 60 pixels.
    if (g_windowSettings.useMenu) g_windowRecord.menuHover = y < 60 ? 1 : 0;
    SetMouseCursorVisible(g_windowRecord.cursorRequest);
    if (g_windowSettings.useMenu) Menu_SetDisplayRequest(g_windowSettings.menuHidden ? 0 : 1);
  }
  return 0;
}

void ForceWindowToForeground(HWND window, int topmost) {
  WinApi_EnsureLoaded();
  const DWORD own = WinApiTable.GetWindowThreadProcessId(window, nullptr);
  const DWORD foreground = WinApiTable.GetWindowThreadProcessId(WinApiTable.GetForegroundWindow(), nullptr);
  WinApiTable.AttachThreadInput(own, foreground, TRUE);
  DWORD timeout = 0;
  WinApiTable.SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
  WinApiTable.SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
  WinApiTable.SetForegroundWindow(window);
  WinApiTable.SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                                    reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(timeout)), 0);
  WinApiTable.AttachThreadInput(own, foreground, FALSE);
  if (topmost) {
    WinApiTable.SetWindowPos(g_windowRecord.mainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  }
}

int SetWindowMessageHook(WINDOW_MESSAGE_HOOK hook) {
  g_windowSettings.hook = hook;
  return 0;
}

int SetWindowMessageHandled(int flag) {
  g_windowSettings.hookHandled = flag;
  return 0;
}

int SetDialogWindow(HWND window) {
  g_windowRecord.dialogWindow = window;
  return 0;
}


int GetDisplayInfo(int* desktopWidth, int* desktopHeight, int* colorBits, int* refreshRate, int* monitorLeft,
                   int* monitorTop, int* fullWidth, int* fullHeight, int* dpiX, int* dpiY) {
  WinApi_EnsureLoaded();
  DISPLAYINFO record{};
  if (Graphics_Display_Enumerate() != 0 ||
      Graphics_Display_GetRecord(Graphics_Display_GetChosenIndex(), &record) != 0) {
    HDC dc = WinApiTable.GetDC(nullptr);
    record.desktopWidth = record.width = WinApiTable.GetSystemMetrics(SM_CXSCREEN);
    record.desktopHeight = record.height = WinApiTable.GetSystemMetrics(SM_CYSCREEN);
    record.colorBits = WinApiTable.GetDeviceCaps(dc, BITSPIXEL) * WinApiTable.GetDeviceCaps(dc, PLANES);
    record.refreshRate = WinApiTable.GetDeviceCaps(dc, VREFRESH);
    record.dpiX = WinApiTable.GetDeviceCaps(dc, LOGPIXELSX);
    record.dpiY = WinApiTable.GetDeviceCaps(dc, LOGPIXELSY);
    record.monitorRect = RECT{0, 0, record.desktopWidth, record.desktopHeight};
    WinApiTable.ReleaseDC(nullptr, dc);
  }
  if (desktopWidth != nullptr) *desktopWidth = record.desktopWidth;
  if (desktopHeight != nullptr) *desktopHeight = record.desktopHeight;
  if (colorBits != nullptr) *colorBits = record.colorBits;
  if (refreshRate != nullptr) *refreshRate = record.refreshRate;
  if (monitorLeft != nullptr) *monitorLeft = record.monitorRect.left;
  if (monitorTop != nullptr) *monitorTop = record.monitorRect.top;
  if (fullWidth != nullptr) *fullWidth = record.width;
  if (fullHeight != nullptr) *fullHeight = record.height;
  if (dpiX != nullptr) *dpiX = record.dpiX;
  if (dpiY != nullptr) *dpiY = record.dpiY;
  return 0;
}

int GetMainMonitorDpi(int* dpiX, int* dpiY, int displayIndex) {
  const int index = displayIndex == -1 ? Graphics_Display_GetChosenIndex() : displayIndex;
  DISPLAYINFO record{};
  if (Graphics_Display_GetRecord(index, &record) != 0) return -1;
  if (dpiX != nullptr) *dpiX = record.dpiX;
  if (dpiY != nullptr) *dpiY = record.dpiY;
  return 0;
}


}  // namespace ZeRad
