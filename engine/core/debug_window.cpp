// The debug window (its dialog and the record kept of it) and the debug log: open, refresh,
// close, the dialog's messages and the log's save.
#include "engine/core/debug_window.h"

#include <algorithm>

#include "engine/core/desktop_open.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/path_utils.h"
#include "engine/core/text_encoding.h"
#include "engine/core/error_box.h"
#include "engine/core/text_codes.h"
#include "library/system/library_init.h"
#include "library/window/window.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_dialog.h"

std::string DebugLogText;
bool DebugLogChanged = false;
DebugWindow g_DebugWindow;
std::map<int32_t, int> g_VariableWatchList;
std::map<int32_t, int> g_PictureWatchList;

namespace {

constexpr int kDialogMargin = 2;
constexpr int kRightEdgeReserve = 200;

// The dialog as the program's resources hold it (dialog units, texts as they stand).
const DIALOG_TEMPLATE& DebugDialogTemplate() {
  static const DIALOG_TEMPLATE kTemplate{
      "デバッグウィンドウ",
      0,
      0,
      132,
      295,
      WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME,
      "MS Shell Dlg",
      8,
      {
          {kDebugWindowLogField, DIALOG_CONTROL_KIND::Edit, "", 0, 0, 132, 270,
           ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL, WS_EX_STATICEDGE},
          {kDebugWindowHint, DIALOG_CONTROL_KIND::Static, " F3:デバッグウィンドウ切換", 0, 273, 94, 17, SS_SUNKEN, 0},
          {kDebugWindowSaveButton, DIALOG_CONTROL_KIND::Button, "ログ保存", 94, 274, 37, 18, BS_PUSHBUTTON | WS_TABSTOP,
           0},
      }};
  return kTemplate;
}

INT_PTR CALLBACK DebugDialogProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  return DebugWindowProc(message, static_cast<unsigned long>(wParam), static_cast<long>(lParam));
}

bool DialogAlive() { return g_DebugWindow.dialog != nullptr && IsWindow(g_DebugWindow.dialog); }

}  // namespace

bool (*g_OpenDocument)(const std::string& path) = OpenWithDesktop;

bool IsDebugWindowOpen() { return g_DebugWindow.open; }

void OpenDebugWindow() {
  DebugWindow& w = g_DebugWindow;
  if (DialogAlive()) CloseDebugWindow();
  HWND main = ZeRad::GetWindowHandle();
  const DIALOG_TEMPLATE& dialogTemplate = DebugDialogTemplate();
  Win32Resource_SetDialog(kDebugWindowDialog, dialogTemplate);
  w.dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kDebugWindowDialog), main, DebugDialogProc, 0);
  w.created = true;
  w.title = dialogTemplate.title;
  w.hint = dialogTemplate.items[1].text;
  w.saveButton = dialogTemplate.items[2].text;
  // The library's message pump passes the dialog's messages through the dialog manager.
  ZeRad::SetDialogWindow(w.dialog);
  // Beside the game window, but never past 200 pixels before the monitor's right edge.
  RECT game{};
  if (main != nullptr) GetWindowRect(main, &game);
  w.x = game.right + kDialogMargin;
  if (StartupMonitorRect.right > StartupMonitorRect.left) {
    w.x = std::min(w.x, static_cast<int>(StartupMonitorRect.right) - kRightEdgeReserve);
  }
  w.y = game.top;
  if (w.dialog != nullptr) {
    SetWindowPos(w.dialog, nullptr, w.x, w.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(w.dialog, SW_SHOW);
    if (main != nullptr) SetFocus(main);
  }
  DebugLogText.clear();
  // Errors that cannot be kept in the error log: the log the window shows begins by saying so,
  // wherever the run found out.
  if (!ErrorLogFailure().empty()) {
    DebugLogText = ConvertUtf8ToCodePage(CurrentDataLocaleName(), ErrorLogFailure() + "\r\n");
  }
  DebugLogChanged = true;
  w.open = true;
}

void RefreshDebugWindow() {
  DebugWindow& w = g_DebugWindow;
  if (w.created && w.open) {
    const size_t from = DebugLogText.size() > kDebugWindowShownBytes ? DebugLogText.size() - kDebugWindowShownBytes : 0;
    const std::string tail = DecodeBackslashBlocks(DebugLogText.substr(from));
    w.fieldText = ConvertCodePageToUtf8(tail, CurrentDataLocaleName());
    if (DialogAlive()) {
      // Keeps roughly the horizontal position and shows the end of the log.
      const int h = GetScrollPos(GetDlgItem(w.dialog, kDebugWindowLogField), SB_HORZ);
      SendDlgItemMessageW(w.dialog, kDebugWindowLogField, WM_SETREDRAW, FALSE, 0);
      const std::u16string wide = ConvertUtf8ToWide(w.fieldText);
      SendDlgItemMessageW(w.dialog, kDebugWindowLogField, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
      SendDlgItemMessageW(w.dialog, kDebugWindowLogField, EM_LINESCROLL, static_cast<WPARAM>(h / 6), 65535);
      SendDlgItemMessageW(w.dialog, kDebugWindowLogField, WM_SETREDRAW, TRUE, 0);
    }
  }
  DebugLogChanged = false;
}

void CloseDebugWindow() {
  DebugWindow& w = g_DebugWindow;
  w.open = false;
  w.fieldText.clear();
  if (DialogAlive()) {
    ZeRad::SetDialogWindow(nullptr);
    DestroyWindow(w.dialog);
  }
}

long DebugWindowProc(unsigned message, unsigned long wParam, long) {
  if (message == WM_CLOSE) {
    CloseDebugWindow();
  } else if (message == WM_COMMAND && (wParam & 0xFFFF) == kDebugWindowSaveButton) {
    ZeRad::SetRunWhileInactive(1);
    SaveDebugLog();
    ZeRad::SetRunWhileInactive(g_GameSettings.settingBytes.size() > kSettingRunInactive
                                   ? g_GameSettings.Byte(kSettingRunInactive) : 1);
    if (DialogAlive()) SetFocus(g_DebugWindow.dialog);
    if (HWND main = ZeRad::GetWindowHandle(); main != nullptr) SetFocus(main);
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
