// Library start-up and shut-down in their fixed orders, the three locked entry points, the
// library-wide flags, the last error, COM, the inactive wait and the fatal-error exit.
#include "library/core/library_init.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "library/core/base_functions.h"
#include "library/core/call_lock.h"
#include "library/core/char_code.h"
#include "library/core/clock.h"
#include "library/core/format_output.h"
#include "library/core/input.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/message_pump.h"
#include "library/core/socket.h"
#include "library/model/live2d_core.h"
#include "library/model/model_system.h"
#include "library/movie/movie.h"
#include "library/font/input_char.h"
#include "library/font/key_input.h"
#include "library/graphics/graph_reload.h"
#include "library/files/archive_filesystem.h"
#include "library/files/stream_funcs.h"
#include "library/filter/graph_filter.h"
#include "library/core/winapi_table.h"
#include "library/core/window.h"
#include "library/d3d11/d3d11_backend.h"
#include "library/d3d9/d3d9_backend.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/soft_image_handle.h"
#include "library/image/image_loader_chain.h"
#include "library/sound/sound.h"

namespace ZeRad {

namespace {

// Brings the library's areas up one after another and takes them down again, with g_system as the
// state both directions share. InitializeLibrary takes the call lock and hands over to
// InitializeLibraryUnlocked, which keeps initialising set during the start and sets initialised
// once graphics runs; a failing window, input, graphics or model step ends in FailStartUp.
// TerminateLibraryUnlocked acts only while initialised is set and puts back the directory the
// start saved. The inactive wait and the close queries work on the window state instead, and the
// fatal exits log their text, run the shut-down and end the process.
SYSTEM_STATE g_system{};
char16_t g_savedCurrentDir[1536];  // 3072 bytes

// Step 7: in exclusive full screen, make sure the display offers the screen mode.
void TestDisplayMode() {
  // Set once a 16-bit request may also be met by a 32-bit mode. With NoHardwareRequest, a first
  // pass that finds no 640x480 16-bit mode sets this, and the second accepts 640x480 at 32 bits
  // while the requested depth stays as it was.
  int retry32 = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    int width = 0;
    int height = 0;
    const int bits = GetScreenColorBits();
    GetScreenModeSize(&width, &height);
    AppendLogFormatUtf16(u"設定されている画面設定 %dx%d %dbit color", width, height, bits);
    Graphics_Display_Enumerate();
    const int display = Graphics_Display_GetChosenIndex();
    const int count = GetDisplayModeCount(display);
    for (int i = 0; i < count; ++i) {
      DISPLAYMODEDATA mode{};
      GetDisplayModeRecord(&mode, i, display);
      if (mode.width == width && mode.height == height && (mode.colorBits == bits || (retry32 && mode.colorBits == 32))) {
        return;
      }
    }
    AppendLogUtf16(u"対応している画面モードなし");
    // Only 640x480 at 16 bits has a fallback. A request such as 800x600 at 16 bits returns here
    // after the log entry, and the start goes on with its settings unchanged.
    if (!(width == 640 && height == 480 && bits == 16)) return;
    if (GraphSystem.NoHardwareRequest) {
      retry32 = 1;
    } else {
      // Any refresh rate when the display's cannot be read.
      SetScreenMode(640, 480, 32, std::max(GetRefreshRate(), 0));
    }
  }
}

int DesktopColorBits() {
  HDC dc = WinApiTable.GetDC(nullptr);
  // The product covers both pixel layouts: one plane of 32 bits gives 32, four planes of 1 bit
  // give 4.
  const int bits = WinApiTable.GetDeviceCaps(dc, BITSPIXEL) * WinApiTable.GetDeviceCaps(dc, PLANES);
  WinApiTable.ReleaseDC(nullptr, dc);
  return bits;
}

int FailStartUp() {
  // The flag is already set when MV1_Initialize runs, so a failure there gets the full shut-down.
  // For the window, input and graphics steps it is still 0, and the shut-down would return without
  // doing anything.
  if (g_system.initialised) TerminateLibraryUnlocked();
  UnindentLog();
  AppendLogUtf16(u"VUderudの初期化処理失敗\n");
  g_system.initialising = 0;
  return -1;
}

}  // namespace

SYSTEM_STATE& GetSystemState() { return g_system; }
int IsLibraryInitialized() { return g_system.initialised; }
int IsLibraryInitializing() { return g_system.initialising; }

int InitializeLibrary() {
  if (g_system.initialised) return 0;
  CallLock_Enter();
  // The unlocked body tests the flag again, so a thread that waited for the lock while another
  // finished the start returns 0 without starting twice.
  const int result = InitializeLibraryUnlocked();
  CallLock_Leave();
  return result;
}

int TerminateLibrary() {
  if (!g_system.initialised) return 0;
  CallLock_Enter();
  const int result = TerminateLibraryUnlocked();
  CallLock_Leave();
  // The unlocked body runs with the lock held here, so destroying the lock is left to this
  // wrapper, after the leave.
  CallLock_Destroy();
  return result;
}

int PumpMessages() {
  CallLock_Enter();
  const int result = Window_ProcessMessages();
  CallLock_Leave();
  return result;
}

int InitializeLibraryUnlocked() {
  if (g_system.initialised) return 0;
  AppendLogUtf16(u"VUderudの初期化処理開始\n");
  // Must follow the first entry: writing it opens a closed log, and opening sets the indentation
  // to zero, which would undo a level added earlier.
  IndentLog();
  WinApi_EnsureLoaded();
  g_system.initialising = 1;
  // A start after a shut-down must not see the quit or end request of the previous run.
  GetWindowState().quitReceived = 0;
  ClearEndRequest();

  // The character-code module keeps no started state: its tables are built on first use.
  InitSineTable();
  EnsureDefaultCharCodes();

  Archive_Initialize();
  ChangeStreamFunctions(nullptr);
  // Kept for the shut-down, which changes back to this directory. The size goes in as bytes, not
  // as UTF-16 units.
  File_Stream_GetCurrentDir(g_savedCurrentDir, sizeof g_savedCurrentDir);
  // When the first entry above has opened the log, this returns 0 and keeps the file and the
  // indentation as they are.
  Log_Open();

  if (Window_IsExclusiveFullScreen()) TestDisplayMode();

  // A window shares the desktop's colour depth, so the desktop counts only in windowed mode, while
  // a configured depth of 24 is refused in both. A 24-bit desktop with full screen set to 32 bits
  // passes.
  if ((DesktopColorBits() == 24 && Window_IsWindowLike()) || GetScreenColorBits() == 24) {
    AppendLogUtf16(u"VUderudは２４ビットカラーモードに対応していません\n");
    UnindentLog();
    AppendLogUtf16WithErrorCode(kErrorDesktop24Bit, u"VUderudの初期化処理失敗");
    SetLastErrorInfo(kErrorDesktop24Bit, u"VUderudの初期化処理失敗");
    g_system.initialising = 0;
    return -1;
  }

  Clock_InitializeCounter();
  LogSystemInformation();
  SetGraphRestoreCallback(nullptr);
  Com_Start();

  if (Window_Initialize() == -1) return FailStartUp();
  if (Input_Initialize() == -1) return FailStartUp();
  SoundConvert_Initialize();
  Sound_Initialize();
  BaseImage_InitializeManage();
  SoftImage_InitializeManage();
  Movie_Initialize();
  // The hardware back ends the graphics start-up may choose, by their operation tables.
  Graphics_RegisterBackend(kGraphicsBackendD3D11, Graphics_D3D11_FillBackend);
  Graphics_RegisterBackend(kGraphicsBackendD3D9, Graphics_D3D9_FillBackend);
  if (Graphics_Start() < 0) return FailStartUp();
  InputChar_Initialize();

  g_system.initialised = 1;
  if (Window_IsExclusiveFullScreen()) ForceWindowToForeground(GetWindowState().mainWindow, 1);
  // Has to come after the window and graphics steps, because it returns -1 without a window or a
  // device. The result is not tested: a missing overlay does not fail the start.
  ScreenLog_Initialize();
  SetDrawTarget(-2);
  SetDrawTarget(-4);
  if (MV1_Initialize() < 0) return FailStartUp();
  Live2D_Initialize();

  g_system.initialising = 0;
  UnindentLog();
  AppendLogUtf16(u"VUderudの初期化処理終了\n");
  return 0;
}

int TerminateLibraryUnlocked() {
  if (!g_system.initialised) return 0;
  WinApi_EnsureLoaded();
  WINDOW_STATE& window = GetWindowState();
  window.closeState = 1;

  DeleteAllSoftImages();
  ScreenLog_Terminate();
  Network_Terminate();
  Live2D_Terminate();
  Sound_StopMusic();
  MV1_ShutDown();
  Graphics_End();
  Filter_Terminate();
  SoftImage_TerminateManage();
  Movie_Terminate();
  Input_Terminate();
  InputChar_Terminate();
  Sound_Terminate();
  SoundConvert_Terminate();
  Window_Terminate();
  Com_End();

  // A further shut-down call reached from the message handling below then returns 0 at once
  // instead of ending the areas twice.
  g_system.initialised = 0;

  // Bounded: a window that never reports its end cannot hold the process.
  for (int pass = 0; pass < 1000; ++pass) {
    if (Window_ProcessMessages() != 0 || window.quitReceived || window.destroyed) break;
  }

  const char16_t* className = GetWindowSettings().className;
  WinApiTable.UnregisterClassW(className, window.instance);
  // Sleeps at most 50 times 100 ms, 5 seconds in all. FindWindowW searches by class name and can
  // return another program's window of the same class; the comparison with mainWindow keeps that
  // one from being destroyed.
  for (int tries = 0; tries < 50 && window.mainWindow != nullptr; ++tries) {
    HWND found = WinApiTable.FindWindowW(className, nullptr);
    if (found == nullptr || found != window.mainWindow) break;
    WinApiTable.DestroyWindow(found);
    WinApiTable.Sleep(100);
  }

  File_Stream_ChDir(g_savedCurrentDir);
  Archive_Terminate();
  // Stands before Log_Close because an entry written to a closed log opens it again.
  MemDump();
  Log_Close();
  Memory_Terminate();
  // Comes last, since the window steps above call through WinApiTable. Code that runs afterwards
  // has to call WinApi_EnsureLoaded first, as FatalErrorExit does.
  WinApi_FreeAll();
  return 0;
}

int MarkEndRequested() {
  g_system.endRequested = 1;
  return 0;
}
int IsEndRequested() { return g_system.endRequested; }
int ClearEndRequest() {
  g_system.endRequested = 0;
  return 0;
}

int IsWindowClosePending() { return GetWindowState().closePosted; }

int GetWindowCloseRequest(int reset) {
  WINDOW_STATE& window = GetWindowState();
  const int result = window.closeState == 4 ? 1 : 0;
  // Only a close that is being reported is cleared; other states, such as the 1 the shut-down
  // sets, stay. With reset, a second call returns 0 until the state becomes 4 again.
  if (reset && result) window.closeState = 0;
  return result;
}

int SetRunWhileInactive(int flag) {
  GetWindowSettings().runWhileInactive = flag;
  return 0;
}
int GetRunWhileInactive() { return GetWindowSettings().runWhileInactive; }

int CheckMustWaitWhileInactive() {
  const WINDOW_STATE& window = GetWindowState();
  if (Graphics_InPresent || window.inPaint) return 0;
  if (GetWindowSettings().runWhileInactive) return 0;
  // A minimized window waits even if it still counts as active.
  return (!window.active || window.minimized) ? 1 : 0;
}

int WaitWhileInactive() {
  if (!CheckMustWaitWhileInactive()) return 0;
  WINDOW_STATE& window = GetWindowState();
  // Without a window, or after a quit, no message could make the window active again, so the loop
  // below would have nothing to wait for.
  if (window.quitReceived || window.mainWindow == nullptr) return 1;
  for (;;) {
    if (Window_ProcessMessages() != 0) return -1;
    if (window.active && !window.minimized) return 0;
  }
}

int SetLastErrorInfo(int code, const char16_t* text) {
  g_system.lastErrorCode = code;
  int i = 0;
  constexpr int kUnits = static_cast<int>(sizeof g_system.lastErrorText / sizeof(char16_t));
  // Stops at 4095 units to leave room for the terminator. A null text still records the code and
  // leaves an empty string.
  for (; text != nullptr && text[i] != 0 && i < kUnits - 1; ++i) g_system.lastErrorText[i] = text[i];
  g_system.lastErrorText[i] = 0;
  return 0;
}

int GetLastErrorCode() { return g_system.lastErrorCode; }
const char16_t* GetLastErrorText() { return g_system.lastErrorText; }

int SetAsyncLoadFlag(int flag) {
  g_system.asyncLoadFlag = flag;
  return 0;
}
int GetAsyncLoadFlag() { return g_system.asyncLoadFlag != 0 ? 1 : 0; }

int Com_Start() {
  if (g_system.comStarted) return -1;
  AppendLogUtf16(u"ＣＯＭの初期化... ");
  WinApi_EnsureLoaded();
  // The COM stand-in is absent: the library then runs without COM, as after a failed start.
  if (WinApiTable.CoInitializeEx == nullptr) {
    AppendLogUtf16(u"失敗\n");
    return 0;
  }
  using CoInitializeExFn = HRESULT (*)(void*, DWORD);
  const HRESULT result = reinterpret_cast<CoInitializeExFn>(WinApiTable.CoInitializeEx)(nullptr, 0x2);
  // Success codes can be positive: S_FALSE (1) means COM was already up on this thread, and it
  // also needs a matching CoUninitialize, so it counts as started.
  if (result < 0) {
    AppendLogUtf16(u"失敗\n");
    return 0;
  }
  AppendLogUtf16(u"成功\n");
  g_system.comStarted = 1;
  return 0;
}

int Com_End() {
  // CoUninitialize must balance a successful CoInitializeEx on the same thread, so a start that
  // failed or was skipped is not undone.
  if (!g_system.comStarted) return -1;
  WinApi_EnsureLoaded();
  if (WinApiTable.CoUninitialize != nullptr) reinterpret_cast<void (*)()>(WinApiTable.CoUninitialize)();
  AppendLogUtf16(u"ＣＯＭを終了... 完了\n");
  g_system.comStarted = 0;
  return 0;
}

int FatalErrorExit(const char16_t* text) {
  AppendLogWide(text != nullptr ? text : u"");
  AppendLogWide(u"\n");
  // The text is logged first because this closes the log. The unlocked body is used since the
  // caller may already hold the call lock.
  TerminateLibraryUnlocked();
  WinApi_EnsureLoaded();
  if (CallLock_IsCreated()) CallLock_Destroy();
  // Ends the process without running static destructors or atexit handlers. The mask turns -1 into
  // 255.
  std::_Exit(-1 & 0xFF);
}

int FatalErrorExitUtf16(const char16_t* text) {
  // The wide char code of this program is UTF-16, so the text needs no conversion; the exit
  // happens whatever the text.
  FatalErrorExit(text);
}

int FatalErrorExitFormatUtf16(const char16_t* format, ...) {
  char16_t buffer[1024];
  va_list args;
  va_start(args, format);
  Str_FormatEngine(CHARCODE_UTF16LE, 1, CHARCODE_UTF8, CHARCODE_UTF16LE, buffer, 1024, format, args);
  va_end(args);
  FatalErrorExitUtf16(buffer);
}

}  // namespace ZeRad
