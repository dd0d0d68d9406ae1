// The optional features of the main window: menu bar and its item list, toolbar buttons,
// window region, pause image and file drop (the layered window is in window_layered.cpp).
// This program switches none of them on: the operations here are the ones the window end and
// the procedure reach, and what each does once its fields are set.
#include <algorithm>
#include <cstring>
#include <vector>

#include "library/core/char_code.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/winapi_table.h"
#include "library/window/window.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/image_load.h"
#include "library/image/pixel_convert.h"
#include "library/image/windows_bitmap.h"

namespace ZeRad {

namespace {

// The drawing, the flip's question and the release below share this one record. A graph of 0 means
// none has been made, and an image without pixels means there is no pause image at all.
WINDOW_PAUSE_IMAGE g_pauseImage{};

}  // namespace

// Works out whether the bar should be up now, without touching the window. A hidden request wins
// over everything else. Otherwise the always-shown setting, a window-like mode or the hover flag
// is enough on its own, so in exclusive full screen without the setting the bar depends on the
// hover.
int Menu_IsShown() {
  const WINDOW_STATE& window = GetWindowState();
  const WINDOW_SETTINGS& s = GetWindowSettings();
  if (window.mainWindow == nullptr || !s.useMenu || s.menuHidden) return 0;
  return (s.menuAlwaysShown == 1 || Window_IsWindowLike() || window.menuHover != 0) ? 1 : 0;
}

// Stores the request first, then brings the real menu bar into line with what Menu_IsShown
// answers. The request stays stored when there is no window yet. It does nothing while menu use is
// off, so Menu_SetUse has to call it with useMenu still or already set.
int Menu_SetDisplayRequest(int flag) {
  WINDOW_SETTINGS& s = GetWindowSettings();
  WINDOW_STATE& window = GetWindowState();
  if (!s.useMenu) return 0;
  s.menuHidden = flag == 0 ? 1 : 0;
  if (window.mainWindow == nullptr) return 0;
  WinApi_EnsureLoaded();
  const int shown = Menu_IsShown();
  // menuAppliedState is what the last call put on the window. When the answer has not changed, the
  // frame is not rebuilt, which saves a flicker and a needless size change.
  if (shown == window.menuAppliedState) return 0;
  if (shown && !window.menuAttached) {
    WinApiTable.SetMenu(window.mainWindow, s.menu);
    window.menuAttached = 1;
  } else if (!shown && window.menuAttached) {
    WinApiTable.SetMenu(window.mainWindow, nullptr);
    window.menuAttached = 0;
  }
  // Attaching or removing the bar changes the room left for the client, so the frame and size are
  // worked out again. The 0 leaves the window where it is instead of centring it.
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
      // The menu is taken off the window before it is destroyed, so the window never holds a dead
      // handle. This call must come before useMenu is cleared, because it returns at once when
      // that is 0.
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
    // useMenu is set and the applied state put to 0 before the request, so that
    // Menu_SetDisplayRequest runs and sees a difference if the bar should now be shown.
    s.useMenu = 1;
    window.menuAppliedState = 0;
    Menu_SetDisplayRequest(1);
  }
  // Both switching on and switching off empty the selection and the item list. Menu_BuildItemList
  // only appends, so this is where its numbering starts again from 0.
  window.selectionCount = 0;
  window.menuItemCount = 0;
  return 0;
}

namespace {

// Every read of an item's text fills this one buffer.
char16_t g_itemText[128];

}  // namespace

// Asks twice: first for the type alone, so that a separator is told apart before any text is
// wanted, then for state, id, submenu and text. The text lands in the shared buffer, so a caller
// must copy or use it before the next read.
int Menu_ReadItemInfo(HMENU menu, int position, MENUITEMINFOW* info) {
  WinApi_EnsureLoaded();
  if (WinApiTable.GetMenuItemInfoW == nullptr || info == nullptr) return -1;
  std::memset(info, 0, sizeof *info);
  info->cbSize = sizeof *info;
  info->fMask = MIIM_TYPE;
  if (!WinApiTable.GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, info)) return -1;
  if (info->fType & MFT_SEPARATOR) return 1;
  // The first query filled fields of the record, so it is cleared and its size set again before
  // the second one.
  std::memset(info, 0, sizeof *info);
  info->cbSize = sizeof *info;
  info->fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;
  info->fType = 0;
  info->dwTypeData = g_itemText;
  // The capacity counts the ending zero, so a text longer than 127 units arrives cut.
  info->cch = 128;
  // An item that has no text would otherwise seem to carry the text of the item read before it.
  g_itemText[0] = 0;
  return WinApiTable.GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, info) ? 0 : -1;
}

// Appends to the list in window state and does not clear it first, so nested calls go on counting
// where the outer one stands. A separator takes no entry, yet it still counts in the stored
// position, which is the real index that Menu_ReadItemInfo needs later.
int Menu_BuildItemList(HMENU menu) {
  WinApi_EnsureLoaded();
  if (WinApiTable.GetMenuItemCount == nullptr) return -1;
  WINDOW_STATE& window = GetWindowState();
  const int count = WinApiTable.GetMenuItemCount(menu);
  if (count == -1) return -1;
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info;
    const int read = Menu_ReadItemInfo(menu, i, &info);
    if (read < 0) return -1;
    if (read == 1) continue;
    // The list holds 128 items; items past them are not listed, so their ids find no text.
    if (window.menuItemCount < 128) {
      MENU_ITEM_ENTRY& entry = window.menuItems[window.menuItemCount++];
      entry.menu = menu;
      entry.position = static_cast<std::int16_t>(i);
      // WM_COMMAND carries a menu id in 16 bits, so only those are kept. An item with id 0x12345
      // is listed as 0x2345, the value a command for it would bring.
      entry.id = static_cast<std::uint16_t>(info.wID & 0xFFFFu);
      std::memcpy(entry.name, g_itemText, sizeof entry.name);
      entry.name[127] = 0;
    }
    // The nested call overwrites the shared text buffer, so it comes after the copy above. Its
    // result is not used: a submenu that cannot be read ends its own listing, and the items after
    // it in this menu are still listed.
    if (info.hSubMenu != nullptr) Menu_BuildItemList(info.hSubMenu);
  }
  return 0;
}

// The list only serves to find the menu and position. The text is read again from the live menu,
// so a caption changed since the list was built is returned as it is now. The first match decides,
// and a failed read there gives -1 without looking further.
int Menu_GetItemText(int id, char* out) {
  const WINDOW_SETTINGS& s = GetWindowSettings();
  const WINDOW_STATE& window = GetWindowState();
  if (!s.useMenu || out == nullptr) return -1;
  const std::uint16_t wanted = static_cast<std::uint16_t>(id & 0xFFFF);
  for (int i = 0; i < window.menuItemCount; ++i) {
    const MENU_ITEM_ENTRY& entry = window.menuItems[i];
    if (entry.id != wanted) continue;
    MENUITEMINFOW info;
    if (Menu_ReadItemInfo(entry.menu, entry.position, &info) != 0) return -1;
    int units = 0;
    while (units < 127 && g_itemText[units] != 0) ++units;
    CharCode_ConvertString(g_itemText, units, GetWideCharCode(), out, 4 * 127 + 4, GetNarrowCharCode());
    return 0;
  }
  return -1;
}

// Runs in a fixed order: the raw callback, the callback with text and id, then the selection list.
// The list is filled even when no callback is set.
int Menu_OnCommand(WPARAM wParam) {
  const WINDOW_SETTINGS& s = GetWindowSettings();
  WINDOW_STATE& window = GetWindowState();
  // The high word tells a menu choice from an accelerator key and is dropped here. A wParam of
  // 0x10065 gives id 0x65, that is 101, just as a plain menu choice of that item does.
  const int id = static_cast<int>(wParam & 0xFFFF);
  if (s.menuCommandCallback != nullptr) s.menuCommandCallback(static_cast<std::uint32_t>(wParam));
  if (s.menuItemCallback != nullptr) {
    // Room for the whole text whatever the narrow code; an unlisted id gives an empty text.
    char text[4 * 127 + 4] = {};
    if (Menu_GetItemText(id, text) != 0) text[0] = 0;
    s.menuItemCallback(text, id);
  }
  // The selection holds up to 64 different ids. A repeated id is not added again, and once the
  // list is full further ids are dropped, though the callbacks above have already run for them.
  if (window.selectionCount < 64) {
    for (int i = 0; i < window.selectionCount; ++i) {
      if (window.selection[i] == id) return 0;
    }
    window.selection[window.selectionCount++] = id;
  }
  return 0;
}

// Sends the toolbar one message for each counted button and then sets the count to 0, so a second
// call sends nothing. It needs the toolbar window alive, so the removal in Toolbar_SetupWide calls
// it before closing that window.
int Toolbar_DeleteAllButtons() {
  WINDOW_STATE& window = GetWindowState();
  if (!window.toolbarExists) return -1;
  WinApi_EnsureLoaded();
  for (int i = 0; i < window.toolbarButtonCount; ++i) WinApiTable.SendMessageW(window.toolbarWindow, 0x416, 0, 0);
  window.toolbarButtonCount = 0;
  return 0;
}

int Toolbar_FindButton(int id) {
  const WINDOW_STATE& window = GetWindowState();
  if (!window.toolbarExists) return -1;
  for (int i = 0; i < window.toolbarButtonCount && i < 64; ++i) {
    if (window.toolbarButtons[i].kind != 3 && window.toolbarButtons[i].id == id) return i;
  }
  return -1;
}

// Toolbar commands start at 0x500, which keeps them apart from lower menu ids: a low word of 0x503
// looks for button id 3, while 0x4FF returns 0 and stays free for the menu.
int Toolbar_OnCommand(WPARAM wParam) {
  const int low = static_cast<int>(wParam & 0xFFFF);
  if (low < 0x500) return 0;
  const int index = Toolbar_FindButton(low - 0x500);
  if (index < 0) return 0;
  TOOLBAR_BUTTON& button = GetWindowState().toolbarButtons[index];
  // Buttons of other kinds are still reported as taken, but leave no click mark.
  if (button.kind == 0) button.clicked = 1;
  return 1;
}

std::ptrdiff_t Toolbar_PackedDibBitsOffset(const void* packed, std::size_t size) {
  constexpr std::size_t kHeader = 40;
  if (packed == nullptr || size < kHeader) return -1;
  BMP_INFO header{};
  // Only the 40 bytes known to be there are copied, because the record may be larger than that.
  // The copy also frees the reading of its fields from the alignment of the packed data.
  std::memcpy(&header, packed, kHeader);
  std::size_t offset = kHeader;
  if (header.Compression == 3) offset += 12;  // BI_BITFIELDS: red, green and blue masks
  if (header.BitCount <= 8) {
    // A stored colour count of 0 means a full table. An 8-bit image then has 256 entries and its
    // pixels start at 40 + 256 x 4 = 1064. A 4-bit image with 16 entries starts at 104, and a
    // 24-bit one without masks at 40.
    const std::size_t entries = header.ClrUsed != 0 ? header.ClrUsed : std::size_t{1} << header.BitCount;
    // A colour table longer than a full one cannot be right.
    if (entries > 256) return -1;
    offset += entries * 4;
  }
  // An offset equal to the size is refused as well, since no pixel byte would be left.
  return offset < size ? static_cast<std::ptrdiff_t>(offset) : -1;
}

namespace {

constexpr char16_t kToolbarBitmapFailed[] = u"ツールバーのボタン用のビットマップファイルの読み込みに失敗しました\n";

// The toolbar's bitmap from a bitmap resource of the resource module (null: the program's
// own). The resource's header, masks and colour table are copied into a whole header record
// first, so that nothing past the resource is read.
HBITMAP ToolbarBitmapFromResource(int resourceId) {
  HMODULE module = GetWindowSettings().toolbarResourceModule;
  if (module == nullptr && WinApiTable.GetModuleHandleW != nullptr) module = WinApiTable.GetModuleHandleW(nullptr);
  if (WinApiTable.FindResourceW == nullptr || WinApiTable.LoadResource == nullptr ||
      WinApiTable.LockResource == nullptr || WinApiTable.SizeofResource == nullptr)
    return nullptr;
  HRSRC found = WinApiTable.FindResourceW(module, MAKEINTRESOURCEW(resourceId & 0xFFFF), RT_BITMAP);
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = WinApiTable.LoadResource(module, found);
  const void* packed = loaded != nullptr ? WinApiTable.LockResource(loaded) : nullptr;
  // The size is what bounds the reading below. A resource that could not be loaded or locked
  // leaves packed null, which the offset function answers with -1, so no separate test is needed.
  const std::size_t size = WinApiTable.SizeofResource(module, found);
  const std::ptrdiff_t offset = Toolbar_PackedDibBitsOffset(packed, size);
  if (offset < 0) return nullptr;
  BMP_INFO header{};
  // Copies no more than the smaller of the two lengths. Where the colour table is short, the rest
  // of the record stays zero from its initialisation.
  std::memcpy(&header, packed, std::min(static_cast<std::size_t>(offset), sizeof header));
  return CreateDIBGraph(&header, static_cast<const std::uint8_t*>(packed) + offset, 0, nullptr);
}

}  // namespace

// With a null path and a negative resource id it removes the toolbar. Otherwise it puts a new
// bitmap into the existing toolbar or creates one. In exclusive full screen it changes nothing and
// returns 0.
int Toolbar_SetupWide(const char16_t* path, int count, int resourceId) {
  WinApi_EnsureLoaded();
  if (WinApiTable.Module_winmm == nullptr) return -1;
  WINDOW_STATE& window = GetWindowState();
  if (path == nullptr && resourceId < 0 && !window.toolbarExists) return 0;
  if (Window_IsExclusiveFullScreen()) return 0;
  // The buttons go in every case that gets this far, also when the new bitmap then fails to load,
  // so a caller has to add its buttons again after this call.
  Toolbar_DeleteAllButtons();
  if (path == nullptr && resourceId < 0) {
    // The toolbar window is closed before the bitmap it draws from is deleted.
    if (window.toolbarWindow != nullptr) WinApiTable.SendMessageW(window.toolbarWindow, WM_CLOSE, 0, 0);
    window.toolbarWindow = nullptr;
    if (window.toolbarBitmap != nullptr) WinApiTable.DeleteObject(window.toolbarBitmap);
    window.toolbarBitmap = nullptr;
    window.toolbarExists = 0;
    Window_ApplySize();
    return 0;
  }
  // The bitmap's width is divided by the count: none would divide by zero.
  if (count < 1) return -1;
  // The path comes first. The resource is tried when no path was given, and also when the file
  // could not be loaded and the id is not -1.
  HBITMAP bitmap = path != nullptr ? CreateDIBFromImageFile(path, 0, nullptr) : nullptr;
  if (bitmap == nullptr && resourceId != -1) bitmap = ToolbarBitmapFromResource(resourceId);
  if (bitmap == nullptr) {
    AppendLogUtf16(kToolbarBitmapFailed);
    return -1;
  }
  BITMAP info{};
  // The bitmap's size is needed for the button size further down. It is read before the toolbar is
  // touched, so a failure here leaves the old bitmap in use and only the new one to delete.
  if (WinApiTable.GetObjectW(bitmap, sizeof info, &info) == 0) {
    WinApiTable.DeleteObject(bitmap);
    AppendLogUtf16(kToolbarBitmapFailed);
    return -1;
  }
  if (window.toolbarExists) {
    // The null instances tell the control that the numbers beside them are bitmap handles and not
    // resource ids. The old bitmap may be deleted only after this message, when the toolbar no
    // longer draws from it.
    TBREPLACEBITMAP replace{nullptr, reinterpret_cast<UINT_PTR>(window.toolbarBitmap), nullptr,
                            reinterpret_cast<UINT_PTR>(bitmap), count};
    WinApiTable.SendMessageW(window.toolbarWindow, TB_REPLACEBITMAP, 0, reinterpret_cast<LPARAM>(&replace));
    if (window.toolbarBitmap != nullptr) WinApiTable.DeleteObject(window.toolbarBitmap);
  } else {
    // This registers the toolbar window class, without which the creation below fails.
    if (WinApiTable.InitCommonControls != nullptr) WinApiTable.InitCommonControls();
    // Created with no size: Window_ApplySize at the end sends it WM_SIZE, and it takes its place
    // from that.
    window.toolbarWindow = WinApiTable.CreateWindowExW(0, u"ToolbarWindow32", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0,
                                                       0, window.mainWindow, nullptr, window.instance, nullptr);
    if (window.toolbarWindow == nullptr) {
      WinApiTable.DeleteObject(bitmap);
      AppendLogUtf16(u"ツールバーウインドウの作成に失敗しました\n");
      return -1;
    }
    // The control learns the version of its button record from this size, so the message must
    // precede any adding of buttons.
    WinApiTable.SendMessageW(window.toolbarWindow, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    window.toolbarExists = 1;
    TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(bitmap)};
    WinApiTable.SendMessageW(window.toolbarWindow, TB_ADDBITMAP, static_cast<WPARAM>(count),
                             reinterpret_cast<LPARAM>(&add));
    window.toolbarButtonCount = 0;
  }
  // The button pictures lie side by side in one row. A bitmap of 128 x 16 with a count of 8 gives
  // buttons of 16 x 16.
  WinApiTable.SendMessageW(window.toolbarWindow, TB_SETBITMAPSIZE, 0, MAKELONG(info.bmWidth / count, info.bmHeight));
  window.toolbarBitmap = bitmap;
  const int mode = GetWindowSettings().styleMode;
  // Style modes 6 to 10 are kept as they are; any other is changed to 6 when a toolbar is set up.
  if (mode < 6 || mode > 10) SetWindowStyleIndex(6);
  Window_ApplySize();
  return 0;
}

namespace {

// The narrow path in the wide char code; false when the buffer cannot be had.
bool Widen(const char* path, std::vector<char16_t>* out) {
  int length = 0;
  while (path[length] != 0) ++length;
  try {
    // The buffer starts as zeros and has 16 units to spare, so the text is ended whatever the
    // conversion writes behind it.
    out->assign(static_cast<std::size_t>(length) + 16, 0);
  } catch (...) {
    return false;
  }
  // The buffer size is passed in bytes, two for each wide unit.
  CharCode_ConvertString(path, length, GetNarrowCharCode(), out->data(), static_cast<int>(out->size() * 2),
                         GetWideCharCode());
  return true;
}

}  // namespace

// A null path is handed on as null and not as an empty text, because null is what selects the
// resource or the removal.
int Toolbar_Setup(const char* path, int count, int resourceId) {
  if (path == nullptr) return Toolbar_SetupWide(nullptr, count, resourceId);
  std::vector<char16_t> wide;
  if (!Widen(path, &wide)) return -1;
  return Toolbar_SetupWide(wide.data(), count, resourceId);
}

// Turns each row into runs of inside pixels and joins one rectangle, one pixel high, for each run.
// A row of 0 7 7 0 9 at one byte per pixel gives the rectangles from 1 to 3 and from 4 to 5, right
// edges excluded. The caller owns the returned region.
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
    // x goes one past the last pixel on purpose: that step counts as outside and closes a run that
    // reaches the right edge.
    for (int x = 0; x <= width; ++x) {
      // The width is tested first, so no pixel beyond the row is read. With a pixel size other
      // than 1 to 4 bytes nothing is read and the whole rectangle is inside.
      const bool inside = x < width && (bytes < 1 || bytes > 4 || !outside(row + x * step));
      if (inside && start < 0) start = x;
      if (!inside && start >= 0) {
        HRGN piece = WinApiTable.CreateRectRgn(start, y, x, y + 1);
        WinApiTable.CombineRgn(result, result, piece, RGN_OR);
        // Combining copies the shape into the result, so each piece is deleted here; a detailed
        // mask would otherwise use up the process's GDI handles.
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
  // A handle left from a window that has gone takes no region.
  HWND mainWindow = GetWindowState().mainWindow;
  if (mainWindow != nullptr && !WinApiTable.IsWindow(mainWindow)) mainWindow = nullptr;
  if (path == nullptr) {
    // The kept region is forgotten and the window keeps the shape it has. The window owns a
    // region it was given; only one no window took is released here.
    if (s.region != nullptr && mainWindow == nullptr) WinApiTable.DeleteObject(s.region);
    s.region = nullptr;
    return 0;
  }
  // The mask is read as the bitmap would hold it: palette images by their index bytes (index 0
  // lies outside), every other image as 24-bit colour (black lies outside).
  BASEIMAGE image{};
  if (BaseImage_LoadWithCurrentParams(path, nullptr, 0, 0, 0, 0, 0, &image, nullptr, nullptr) < 0) return -1;
  // Frees an image on whichever return is taken. Each guard is declared only after its image was
  // made, so a failed load or creation leaves nothing to free twice.
  struct Release {
    BASEIMAGE* image;
    ~Release() { FreeBaseImage(image); }
  } releaseImage{&image};
  HRGN region = nullptr;
  const COLORFORMAT& f = image.ColorFormat;
  if (f.Format == COLORFORMAT_PLAIN && f.ColorBits == 8 && f.BytesPerPixel == 1 && f.MaxPaletteIndex >= 0) {
    region = Window_BuildRegionFromMask(image.Width, image.Height, image.Pixels, image.Pitch, 1);
  } else {
    BASEIMAGE mask{};
    if (CreateRGB8BaseImage(image.Width, image.Height, &mask) < 0) return -1;
    Release releaseMask{&mask};
    if (BlitBaseImageAt(0, 0, &image, &mask) < 0) return -1;
    region = Window_BuildRegionFromMask(mask.Width, mask.Height, mask.Pixels, mask.Pitch, 3);
  }
  if (region == nullptr) return -1;
  // A region no window took is released; a window's own region goes when it is replaced.
  if (s.region != nullptr && mainWindow == nullptr) WinApiTable.DeleteObject(s.region);
  s.region = region;
  // From here the system owns the region, and s.region is only a record of it that must not be
  // deleted while the window lives. Without a window the region just waits in the settings.
  if (mainWindow != nullptr) WinApiTable.SetWindowRgn(mainWindow, region, TRUE);
  return 0;
}

int Window_SetRegionFromImageFile(const char* path) {
  if (path == nullptr) return Window_SetRegionFromImageFileWide(nullptr);
  std::vector<char16_t> wide;
  if (!Widen(path, &wide)) return -1;
  return Window_SetRegionFromImageFileWide(wide.data());
}

WINDOW_PAUSE_IMAGE& Window_GetPauseImage() { return g_pauseImage; }

// Draws the pause image on the back screen, flips it to the front, then draws the game's picture
// back. Returns 0 without drawing while closeState is 1, and -1 when there is no image or its
// graph cannot be made.
int Window_DrawPauseImage() {
  WINDOW_PAUSE_IMAGE& pause = g_pauseImage;
  if (GetWindowState().closeState == 1) return 0;
  if (pause.image.Pixels == nullptr) return -1;
  // The drawing below must not wait for the inactive window it draws on.
  WINDOW_SETTINGS& settings = GetWindowSettings();
  const int runWhileInactive = settings.runWhileInactive;
  settings.runWhileInactive = 1;
  // Covers the first drawing and also a graph that has been deleted since: a handle that no longer
  // names a graph is replaced from the kept pixels.
  if (Graphics_Image_GetGraphInfo(pause.graph) == nullptr) {
    pause.graph = CreateGraphFromBaseImage(&pause.image, nullptr, 1);
    if (pause.graph < 0) {
      pause.graph = 0;
      settings.runWhileInactive = runWhileInactive;
      return -1;
    }
  }
  // Must be set before the flip below. While it is 1, Window_PauseImageShown answers 0, so this
  // function's own flip is not held back as the game's flips are.
  pause.inDrawing = 1;
  DRAWSTATE_SNAPSHOT state{};
  // Taken before the target and the filter are changed, so that the game goes on with its own
  // drawing settings after the restore.
  Graphics_DrawSetting_SaveState(&state);
  SetDrawTarget(kDrawTargetBackScreen);
  SetDrawFilterMode(1);
  SetWaitForVSync(0);
  int w = 0, h = 0;
  GetScreenModeSize(&w, &h);
  // The game's picture is kept aside and put back, so the front screen holds it again after.
  GRAPHCREATE_PARAM plain{};
  Graphics_Image_InitPlainCreateParam(&plain, 32, 0, 0);
  // Without a copy the pause image is still shown; only the putting back of the game's picture is
  // left out.
  const int copy = Graphics_Image_MakeGraphWithParam(&plain, w, h);
  if (copy >= 0) CopyDrawTargetToGraph(0, 0, w, h, copy);
  int pw = 0, ph = 0;
  GetGraphDimensions(pause.graph, &pw, &ph);
  // An image of the screen's size is drawn as it is. Any other is stretched over the whole screen
  // without keeping its proportions, so 640 x 480 fills 1280 x 720.
  if (pw == w && ph == h)
    DrawGraphAt(0, 0, pause.graph, 0);
  else
    DrawGraphStretched(0, 0, w, h, pause.graph, 0);
  Graphics_Screen_FlipWithSubBackBuffer();
  if (copy >= 0) {
    DrawGraphAt(0, 0, copy, 0);
    ReleaseHandle(copy);
  }
  Graphics_DrawSetting_RestoreState(&state);
  pause.inDrawing = 0;
  settings.runWhileInactive = runWhileInactive;
  return 0;
}

int Window_PauseImageShown() {
  const WINDOW_PAUSE_IMAGE& pause = g_pauseImage;
  return !GetWindowState().active && pause.image.Pixels != nullptr && !pause.inDrawing ? 1 : 0;
}

// May be called again without harm to the record: the image is emptied and the graph set to 0, so
// a second call finds nothing to free.
void Window_ReleasePauseImage() {
  WINDOW_PAUSE_IMAGE& pause = g_pauseImage;
  if (pause.image.Pixels != nullptr) FreeBaseImage(&pause.image);
  pause.image = BASEIMAGE{};
  if (pause.graph > 0) ReleaseHandle(pause.graph);
  pause.graph = 0;
}

int Window_OnDropFiles(HDROP drop) {
  WinApi_EnsureLoaded();
  WINDOW_STATE& window = GetWindowState();
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = WinApiTable.DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count && window.droppedCount < 1000; ++i) {
    const UINT length = WinApiTable.DragQueryFileW(drop, i, nullptr, 0);
    // The length leaves out the ending zero, hence the one more unit: a path of 10 units takes 22
    // bytes. The list owns the block until ClearDroppedFiles frees it.
    auto* name = static_cast<char16_t*>(ZERAD_ALLOC((length + 1) * 2));
    if (name == nullptr) break;
    WinApiTable.DragQueryFileW(drop, i, name, length + 1);
    window.dropped[window.droppedCount++] = name;
  }
  // Gives back the system's memory for the drop, after which the handle is dead. It is reached
  // also when the list is full at 1000 names or memory runs out.
  WinApiTable.DragFinish(drop);
  return 0;
}

int GetDroppedFileCount() { return GetWindowState().droppedCount; }

// Frees the names and resets the count, which makes room for the next drop. A name pointer taken
// from the list is dead after this.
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
