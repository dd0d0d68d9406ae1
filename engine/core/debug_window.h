// The debug window and the debug log. The log is the text that error boxes, the debug-text
// command and the variable and picture watches append to (in the game data's code page, CR LF
// line ends, internal backslash blocks kept). The window shows the log's last 2000 bytes in a
// read-only field, with a hint line and a button that writes the whole log to "DebugLog.txt"
// and opens that file. It is opened at start-up by "Use_Debug_Window" (window mode only) and
// toggled by F3 in test play.
//
// The window is a small dialog of its own beside the game window (a second SDL window; headless,
// a window record without one). The engine also keeps what it handed to the dialog: the field
// text (converted from the game's code page to UTF-8), the dialog's place and whether it is open.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/win32/windows_types.h"

extern std::string DebugLogText;
extern bool DebugLogChanged;

// The call IDs and picture numbers the debug-text command asked to watch: their changes are
// written to the log.
extern std::map<int32_t, int> g_VariableWatchList;
extern std::map<int32_t, int> g_PictureWatchList;

struct DebugWindow {
  bool open = false;
  bool created = false;  // kept after the dialog is destroyed, as its handle is
  HWND dialog = nullptr;
  int x = 0, y = 0;
  std::string title;      // "デバッグウィンドウ"
  std::string hint;       // " F3:デバッグウィンドウ切換"
  std::string saveButton; // "ログ保存"
  std::string fieldText;  // UTF-8, what the log field shows
};
extern DebugWindow g_DebugWindow;

// The dialog's resource id and its control ids.
inline constexpr int kDebugWindowDialog = 103;
inline constexpr int kDebugWindowLogField = 1001;
inline constexpr int kDebugWindowHint = 1003;
inline constexpr int kDebugWindowSaveButton = 1005;
// The most of the log the field shows.
inline constexpr size_t kDebugWindowShownBytes = 2000;

bool IsDebugWindowOpen();
void OpenDebugWindow();
void RefreshDebugWindow();
void CloseDebugWindow();
// The dialog's messages: WM_CLOSE closes it, WM_COMMAND from the save button saves the log.
// Always 0.
long DebugWindowProc(unsigned message, unsigned long wParam, long lParam);
// Writes the whole log to "DebugLog.txt" in the game folder, opens it and says so in a box.
void SaveDebugLog();

// Opens a document with the desktop's program for it; false when it could not be started.
// Tests replace it.
extern bool (*g_OpenDocument)(const std::string& path);
