// The debug window record and the debug log: open, refresh, close, the dialog's messages and
// the log's save.
#include "engine/services/debug_window.h"

#include <algorithm>

#include "engine/core/desktop_open.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/path_utils.h"
#include "engine/core/text_encoding.h"
#include "engine/services/error_box.h"
#include "engine/text/text_codes.h"
#include "library/core/library_init.h"
#include "library/core/window.h"
#include "platform/win32/user32.h"

std::string DebugLogText;
bool DebugLogChanged = false;
DebugWindow g_DebugWindow;

namespace {

constexpr int kDialogMargin = 2;
constexpr int kRightEdgeReserve = 200;

}  // namespace

bool (*g_OpenDocument)(const std::string& path) = OpenWithDesktop;

bool IsDebugWindowOpen() { return g_DebugWindow.open; }

void OpenDebugWindow() {
  DebugWindow& w = g_DebugWindow;
  w.created = true;
  // The dialog's own texts, as its resource holds them (they are not looked up).
  w.title = "デバッグウィンドウ";
  w.hint = " F3:デバッグウィンドウ切換";
  w.saveButton = "ログ保存";
  // Beside the game window, but never past 200 pixels before the monitor's right edge.
  RECT game{};
  if (HWND main = ZeRad::GetWindowHandle(); main != nullptr) GetWindowRect(main, &game);
  w.x = game.right + kDialogMargin;
  if (StartupMonitorRect.right > StartupMonitorRect.left) {
    w.x = std::min(w.x, static_cast<int>(StartupMonitorRect.right) - kRightEdgeReserve);
  }
  w.y = game.top;
  DebugLogText.clear();
  DebugLogChanged = true;
  w.open = true;
}

void RefreshDebugWindow() {
  if (g_DebugWindow.created && g_DebugWindow.open) {
    const size_t from = DebugLogText.size() > kDebugWindowShownBytes ? DebugLogText.size() - kDebugWindowShownBytes : 0;
    const std::string tail = DecodeBackslashBlocks(DebugLogText.substr(from));
    g_DebugWindow.fieldText = ConvertCodePageToUtf8(tail, CurrentDataLocaleName());
  }
  DebugLogChanged = false;
}

void CloseDebugWindow() {
  g_DebugWindow.open = false;
  g_DebugWindow.fieldText.clear();
}

long DebugWindowProc(unsigned message, unsigned long wParam, long) {
  if (message == WM_CLOSE) {
    CloseDebugWindow();
  } else if (message == WM_COMMAND && (wParam & 0xFFFF) == kDebugWindowSaveButton) {
    ZeRad::SetRunWhileInactive(1);
    SaveDebugLog();
    ZeRad::SetRunWhileInactive(g_GameSettings.settingBytes.size() > kSettingRunInactive
                                   ? g_GameSettings.Byte(kSettingRunInactive) : 1);
  }
  return 0;
}

void SaveDebugLog() {
  const std::string text = DecodeBackslashBlocks(ReplaceAllText(DebugLogText, "\r\n", "\n"));
  const std::string path = GameFolder + "DebugLog.txt";
  // A log that could not be written has had its message; no success is claimed for it.
  if (!WriteTextFile(text, path)) return;
  g_OpenDocument(path);
  ErrorBox(true, LocalizeUtf8("デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "", "");
}
