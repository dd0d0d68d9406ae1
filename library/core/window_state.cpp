// The main window's record and the plain queries on it, and the table through which the areas
// below the window code reach it.
#include "library/core/window_state.h"

#include "library/core/winapi_table.h"

namespace ZeRad {

namespace {

// Keeps the window's record, its settings and the operation table as three file-private objects
// and hands out references to the first two, so a caller changes them in place. Two setters pass
// stored or given flags on to Windows through WinApiTable, after WinApi_EnsureLoaded. The
// Window_Call functions forward to g_operations, whose entries stay null, and so answer 0, until
// Window_SetOperations has run.
WINDOW_STATE g_window{};
WINDOW_SETTINGS g_settings{};
WINDOW_OPERATIONS g_operations{};

}  // namespace

WINDOW_STATE& GetWindowState() { return g_window; }
WINDOW_SETTINGS& GetWindowSettings() { return g_settings; }

HWND GetWindowHandle() { return g_window.mainWindow; }
HWND GetOutputWindowHandle() { return g_window.mainWindow; }
int IsWindowActive() { return g_window.active; }
int IsWindowMode() { return g_settings.windowMode; }

int Window_RefreshDragDrop() {
  HWND handle = g_window.mainWindow;
  if (handle == nullptr) return 0;
  WinApi_EnsureLoaded();
  WinApiTable.DragAcceptFiles(handle, g_settings.dropAcceptance ? TRUE : FALSE);
  return 0;
}

int SetDesktopCompositionEnabled(int flag) {
  // Returns early when the stored state already matches: flag 1 with compositionDisabled 0
  // compares true with true, while flag 0 goes on.
  if ((flag != 0) == (g_settings.compositionDisabled == 0)) return 0;
  WinApi_EnsureLoaded();
  if (WinApiTable.DwmEnableComposition != nullptr) {
    reinterpret_cast<HRESULT (*)(UINT)>(WinApiTable.DwmEnableComposition)(flag ? 1 : 0);
  }
  g_settings.compositionDisabled = flag ? 0 : 1;
  return 0;
}

// Copies the whole table, so an entry left null in the new one also clears the earlier one.
void Window_SetOperations(const WINDOW_OPERATIONS& operations) { g_operations = operations; }

int Window_CallUpdateStyle(int centre) {
  return g_operations.updateStyle != nullptr ? g_operations.updateStyle(centre) : 0;
}

int Window_CallMoveTo(int x, int y) { return g_operations.moveTo != nullptr ? g_operations.moveTo(x, y) : 0; }

int Window_CallPauseImageShown() {
  return g_operations.pauseImageShown != nullptr ? g_operations.pauseImageShown() : 0;
}

int Window_CallIsWindowLike() { return g_operations.isWindowLike != nullptr ? g_operations.isWindowLike() : 0; }

int Window_CallFullScreenCursorStep() {
  return g_operations.fullScreenCursorStep != nullptr ? g_operations.fullScreenCursorStep() : 0;
}

int Window_CallProcessActivate(std::uint32_t word) {
  return g_operations.processActivate != nullptr ? g_operations.processActivate(word) : 0;
}

}  // namespace ZeRad
