// The optional features of the main window: menu bar, toolbar, window region, pause image,
// file drop and layered window. This program switches none of them on, so the operations here
// are the ones the window end and the procedure reach: removing a menu, a region and a
// toolbar, the region built from a mask, the drop list and the pause image's absence.
#include <cstring>
#include <vector>

#include "library/core/char_code.h"
#include "library/core/library_init.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/stubs_startup.h"
#include "library/core/winapi_table.h"
#include "library/core/window.h"

namespace ZeRad {

int Menu_IsShown() {
  const WINDOW_STATE& window = GetWindowState();
  const WINDOW_SETTINGS& s = GetWindowSettings();
  if (window.mainWindow == nullptr || !s.useMenu || s.menuHidden) return 0;
  return (s.menuAlwaysShown == 1 || Window_IsWindowLike() || window.menuHover != 0) ? 1 : 0;
}

int Menu_SetDisplayRequest(int flag) {
  WINDOW_SETTINGS& s = GetWindowSettings();
  WINDOW_STATE& window = GetWindowState();
  if (!s.useMenu) return 0;
  s.menuHidden = flag == 0 ? 1 : 0;
  if (window.mainWindow == nullptr) return 0;
  WinApi_EnsureLoaded();
  const int shown = Menu_IsShown();
  if (shown == window.menuAppliedState) return 0;
  if (shown && !window.menuAttached) {
    WinApiTable.SetMenu(window.mainWindow, s.menu);
    window.menuAttached = 1;
  } else if (!shown && window.menuAttached) {
    WinApiTable.SetMenu(window.mainWindow, nullptr);
    window.menuAttached = 0;
  }
  if (Window_IsWindowLike()) Window_UpdateStyle(0);
  WinApiTable.UpdateWindow(window.mainWindow);
  window.menuAppliedState = shown;
  return 0;
}

int Menu_SetUse(int flag) {
  WinApi_EnsureLoaded();
  WINDOW_SETTINGS& s = GetWindowSettings();
  WINDOW_STATE& window = GetWindowState();
  if ((flag != 0) == (s.useMenu != 0)) return 0;
  if (!flag) {
    if (s.menu != nullptr) {
      Menu_SetDisplayRequest(0);
      WinApiTable.DestroyMenu(s.menu);
      s.menu = nullptr;
    }
    s.useMenu = 0;
  } else {
    if (s.menu == nullptr) {
      s.menu = WinApiTable.CreateMenu();
      if (s.menu == nullptr) return -1;
    }
    s.useMenu = 1;
    window.menuAppliedState = 0;
    Menu_SetDisplayRequest(1);
  }
  window.selectionCount = 0;
  return 0;
}

int Toolbar_SetupWide(const char16_t* path, int, int resourceId) {
  WinApi_EnsureLoaded();
  if (WinApiTable.Module_winmm == nullptr) return -1;
  // No toolbar is ever made in this program: removing one that does not exist does nothing,
  // and asking for one finds no bitmap to build it from.
  if (path == nullptr && resourceId < 0) return 0;
  if (Window_IsExclusiveFullScreen()) return 0;
  AppendLogUtf16(u"ツールバーのボタン用のビットマップファイルの読み込みに失敗しました\n");
  return -1;
}

namespace {

// The narrow path in the wide char code; false when the buffer cannot be had.
bool Widen(const char* path, std::vector<char16_t>* out) {
  int length = 0;
  while (path[length] != 0) ++length;
  try {
    out->assign(static_cast<std::size_t>(length) + 16, 0);
  } catch (...) {
    return false;
  }
  CharCode_ConvertString(path, length, GetNarrowCharCode(), out->data(), static_cast<int>(out->size() * 2),
                         GetWideCharCode());
  return true;
}

}  // namespace

int Toolbar_Setup(const char* path, int count, int resourceId) {
  if (path == nullptr) return Toolbar_SetupWide(nullptr, count, resourceId);
  std::vector<char16_t> wide;
  if (!Widen(path, &wide)) return -1;
  return Toolbar_SetupWide(wide.data(), count, resourceId);
}

HRGN Window_BuildRegionFromMask(int width, int height, const void* pixels, int pitch, int bytes) {
  WinApi_EnsureLoaded();
  HRGN result = WinApiTable.CreateRectRgn(0, 0, 0, 0);
  const auto* row = static_cast<const std::uint8_t*>(pixels);
  auto outside = [bytes](const std::uint8_t* p) {
    switch (bytes) {
      case 1: return p[0] == 0;
      case 2: return p[0] == 0 && p[1] == 0;
      case 3: return p[0] == 0 && p[1] == 0 && p[2] == 0;
      case 4: return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
      default: return false;
    }
  };
  const int step = (bytes >= 1 && bytes <= 4) ? bytes : 1;
  for (int y = 0; y < height; ++y, row += pitch) {
    int start = -1;
    for (int x = 0; x <= width; ++x) {
      const bool inside = x < width && (bytes < 1 || bytes > 4 || !outside(row + x * step));
      if (inside && start < 0) start = x;
      if (!inside && start >= 0) {
        HRGN piece = WinApiTable.CreateRectRgn(start, y, x, y + 1);
        WinApiTable.CombineRgn(result, result, piece, RGN_OR);
        WinApiTable.DeleteObject(piece);
        start = -1;
      }
    }
  }
  return result;
}

int Window_SetRegionFromImageFileWide(const char16_t* path) {
  WinApi_EnsureLoaded();
  WINDOW_SETTINGS& s = GetWindowSettings();
  if (path == nullptr) {
    // The window owns a region it was given; only one no window took is released here.
    if (s.region != nullptr && GetWindowState().mainWindow == nullptr) WinApiTable.DeleteObject(s.region);
    else if (s.region != nullptr) WinApiTable.SetWindowRgn(GetWindowState().mainWindow, nullptr, TRUE);
    s.region = nullptr;
    return 0;
  }
  HBITMAP bitmap = CreateDIBFromImageFile(path, 0, nullptr);
  if (bitmap == nullptr) return -1;
  WinApiTable.DeleteObject(bitmap);
  return -1;
}

int Window_SetRegionFromImageFile(const char* path) {
  if (path == nullptr) return Window_SetRegionFromImageFileWide(nullptr);
  std::vector<char16_t> wide;
  if (!Widen(path, &wide)) return -1;
  return Window_SetRegionFromImageFileWide(wide.data());
}

int Window_DrawPauseImage() {
  if (GetWindowState().closeState == 1) return 0;
  return -1;  // no pause image is ever set in this program
}

int Window_OnDropFiles(HDROP drop) {
  WinApi_EnsureLoaded();
  WINDOW_STATE& window = GetWindowState();
  const UINT count = WinApiTable.DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count && window.droppedCount < 1000; ++i) {
    const UINT length = WinApiTable.DragQueryFileW(drop, i, nullptr, 0);
    auto* name = static_cast<char16_t*>(ZERAD_ALLOC((length + 1) * 2));
    if (name == nullptr) break;
    WinApiTable.DragQueryFileW(drop, i, name, length + 1);
    window.dropped[window.droppedCount++] = name;
  }
  WinApiTable.DragFinish(drop);
  return 0;
}

int GetDroppedFileCount() { return GetWindowState().droppedCount; }

int ClearDroppedFiles() {
  WINDOW_STATE& window = GetWindowState();
  for (int i = 0; i < window.droppedCount; ++i) {
    MemFree(window.dropped[i]);
    window.dropped[i] = nullptr;
  }
  window.droppedCount = 0;
  return 0;
}

}  // namespace ZeRad
