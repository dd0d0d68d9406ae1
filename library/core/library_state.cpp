// The library-wide flags, the last error, COM, the inactive wait and the fatal-error exit.
#include "library/core/library_state.h"

#include <cstdarg>
#include <cstdlib>

#include "library/core/call_lock.h"
#include "library/core/char_code.h"
#include "library/core/format_output.h"
#include "library/core/log.h"
#include "library/core/message_pump.h"
#include "library/core/winapi_table.h"
#include "library/core/window_state.h"
#include "platform/win32/user32_inject.h"

namespace ZeRad {

// Keeps one g_system record and hands it out by reference, so that start-up code can write the
// flags the getters here report. The close and inactivity functions read the window's state and
// settings instead, and Graphics_InPresent holds the wait off. Com_Start and Com_End pair up
// through comStarted. The three fatal exits meet in FatalErrorExit, which reaches the shut-down
// through the pointer given to SetLibraryShutDown, so it must be registered before a fatal error
// can end the areas in order.
int Graphics_InPresent = 0;

namespace {
SYSTEM_STATE g_system{};
int (*g_shutDown)() = nullptr;
}  // namespace

SYSTEM_STATE& GetSystemState() { return g_system; }
int IsLibraryInitialized() { return g_system.initialised; }
int IsLibraryInitializing() { return g_system.initialising; }

void SetLibraryShutDown(int (*shutDown)()) { g_shutDown = shutDown; }

int MarkEndRequested() {
  g_system.endRequested = 1;
  return 0;
}

// Both halves are needed: once initialising is back to 0, a termination signal leaves this false,
// so normal running is not taken for a start cut short.
bool IsStartEndedBySignal() { return g_system.initialising != 0 && Win32Platform_TerminationRequested(); }

int IsEndRequested() { return g_system.endRequested; }
int ClearEndRequest() {
  g_system.endRequested = 0;
  return 0;
}

int IsWindowClosePending() { return GetWindowState().closePosted; }

int GetWindowCloseRequest(int reset) {
  WINDOW_STATE& window = GetWindowState();
  const int result = window.closeState == 4 ? 1 : 0;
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
  return (!window.active || window.minimized) ? 1 : 0;
}

int WaitWhileInactive() {
  if (!CheckMustWaitWhileInactive()) return 0;
  WINDOW_STATE& window = GetWindowState();
  // The result 1 means the pause applies but cannot be waited out, 0 that the program may go on,
  // and -1 that message processing asked to stop.
  if (window.quitReceived || window.mainWindow == nullptr) return 1;
  for (;;) {
    if (Window_ProcessMessages() != 0) return -1;
    // Only the window's own state ends the wait; runWhileInactive is read just once, before the
    // loop.
    if (window.active && !window.minimized) return 0;
  }
}

int SetLastErrorInfo(int code, const char16_t* text) {
  g_system.lastErrorCode = code;
  int i = 0;
  constexpr int kUnits = static_cast<int>(sizeof g_system.lastErrorText / sizeof(char16_t));
  // The limit is counted in UTF-16 units, 8192 / 2 = 4096, so a text of 5000 units is cut to 4095
  // plus the terminator.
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
  if (result < 0) {
    AppendLogUtf16(u"失敗\n");
    return 0;
  }
  AppendLogUtf16(u"成功\n");
  // Set only on success. Both failure paths also return 0, so this flag, not the result, tells
  // whether COM runs.
  g_system.comStarted = 1;
  return 0;
}

int Com_End() {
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
  // Null until a shut-down is registered; a fatal error before that skips straight to the exit.
  if (g_shutDown != nullptr) g_shutDown();
  // The shut-down may have released the API table, so it is made ready again before the last
  // steps.
  WinApi_EnsureLoaded();
  if (CallLock_IsCreated()) CallLock_Destroy();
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
