// The library's main window: its record (WINDOW_STATE, with the settings that survive each
// window start), the window start and end, the window procedure, activation and its deferral
// while the pump runs, the cursor, the window mode, style, size and scale, the title and icon,
// and the optional menu, toolbar, region, pause-image, file-drop and layered-window features
// (all off in this program).
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/image/base_image.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_records.h"

namespace ZeRad {

using WINDOW_MESSAGE_HOOK = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using MENU_COMMAND_CALLBACK = void (*)(std::uint32_t wParam);
using MENU_ITEM_CALLBACK = void (*)(const char* text, int id);

// One item of the menu bar or its submenus, as the window start lists them.
struct MENU_ITEM_ENTRY {
  HMENU menu;              // the menu that holds the item
  std::int16_t position;   // its position in that menu
  std::uint16_t id;
  char16_t name[128];
};

// A toolbar button: kind 0 is a push button whose clicks are recorded, 3 a separator that
// lookups skip.
struct TOOLBAR_BUTTON {
  int id;
  int second;
  int kind;
  int fourth;
  int clicked;
};

// Kept across window starts.
struct WINDOW_SETTINGS {
  int windowMode = 1;  // 1 windowed, 0 full screen
  int styleMode = 0;
  double scaleX = 1.0;
  double scaleY = 1.0;
  int scaleSetByCaller = 0;
  int resizable = 0;
  int sizeFree = 0;
  int userX = 0;
  int userY = 0;
  int userPositionSet = 0;
  int visibleStyle = 0;
  char16_t title[256] = {};
  int titleSet = 0;
  char16_t className[256] = {};
  int iconId = 0;
  int runWhileInactive = 0;
  WINDOW_MESSAGE_HOOK hook = nullptr;
  int hookHandled = 0;
  int compositionDisabled = 0;
  // Optional features, off in this program.
  HMENU menu = nullptr;
  int useMenu = 0;
  int menuHidden = 0;
  int menuAlwaysShown = 0;
  MENU_COMMAND_CALLBACK menuCommandCallback = nullptr;
  MENU_ITEM_CALLBACK menuItemCallback = nullptr;
  HRGN region = nullptr;
  // The module whose bitmap resources the toolbar takes; null: the program's own.
  HMODULE toolbarResourceModule = nullptr;
  int dropAcceptance = 0;
  int layeredColorKey = 0;
  int layeredAlpha = 0;
};

struct ACTIVATION_QUEUE {
  std::uint32_t words[512];
  int read;
  int write;
  int count;
};

// Cleared at every window start.
struct WINDOW_STATE {
  HINSTANCE instance;
  HWND mainWindow;
  DWORD mainThreadId;
  int active;
  int minimized;
  int quitReceived;
  int destroyed;
  int closePosted;
  int closeState;  // 0 running, 1 the library is ending, 4 the user closed the window
  int inPump;
  ACTIVATION_QUEUE activations;
  int charInputGuard;
  HWND dialogWindow;
  int paintPending;
  int repaintRequest;  // set by every paint message; the Direct3D 9 present takes it
  int lastRedrawTime;
  int inPaint;
  int inActivation;
  RECT windowRect;
  RECT clientRect;  // screen coordinates
  int frameTop, frameLeft, frameRight, frameBottom;
  int creating;
  int cursorRequest;
  int cursorShown;
  int deactivationPending;
  int lastKeyCharTime;
  int lastKeyChar;
  int wheel;
  int hwheel;
  std::uint16_t lastSysChar;
  int styleChanging;
  int scaleChanging;
  int maximized;
  RECT maxClientRect;
  RECT maxWindowRect;
  RECT savedWindowRect;
  int menuAttached;
  int menuAppliedState;
  int menuHover;
  int selectionCount;
  int selection[64];
  int menuItemCount;
  MENU_ITEM_ENTRY menuItems[128];
  int toolbarExists;
  HWND toolbarWindow;
  HBITMAP toolbarBitmap;
  int toolbarButtonCount;
  TOOLBAR_BUTTON toolbarButtons[64];
  int droppedCount;
  char16_t* dropped[1000];
  // The image shown in place of the game while the window is inactive (set when it has
  // pixels; no call sets one yet), its graph, made at its first drawing, and 1 while it is
  // drawn: the hardware flips present nothing else while it is up.
  BASEIMAGE pauseImage;
  int pauseGraph;
  int inPauseDrawing;
  // 1 from a deactivation to the next activation: a game running while inactive then waits
  // for each vertical blank in its flips, as its window may be hidden and present at once.
  int inactiveVBlankWait;
};

WINDOW_STATE& GetWindowState();
WINDOW_SETTINGS& GetWindowSettings();

// ---- start, end, procedure, activation ----
int Window_Initialize();
int Window_Terminate();
LRESULT CALLBACK Window_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int Window_QueueActivate(std::uint32_t word);
int Window_ProcessActivate(std::uint32_t word);
int Window_FullScreenCursorStep();
int SetMouseCursorVisible(int flag);
int GetMouseCursorFlag();
void ForceWindowToForeground(HWND window, int topmost);
int SetWindowMessageHook(WINDOW_MESSAGE_HOOK hook);
int SetWindowMessageHandled(int flag);
int SetDialogWindow(HWND window);
HWND GetWindowHandle();
HWND GetOutputWindowHandle();
// Fills the rectangles with the background colour when one is set, else black.
int Window_FillWithBackground(HDC dc, const RECT* rects, int count);
int IsWindowActive();
int GetDisplayInfo(int* desktopWidth, int* desktopHeight, int* colorBits, int* refreshRate, int* monitorLeft,
                   int* monitorTop, int* fullWidth, int* fullHeight, int* dpiX, int* dpiY);
int GetMainMonitorDpi(int* dpiX, int* dpiY, int displayIndex);
// 1 while the presentation is window-like (windowed, or full screen on the desktop).
int Window_IsWindowLike();
int Window_IsExclusiveFullScreen();

// ---- mode, style, size, scale ----
int ChangeWindowMode(int windowed);
int StoreWindowModeFlag(int windowed);
int IsWindowMode();
int SetWindowStyleIndex(int mode);
int Window_UpdateStyle(int centre);
// Registers the main window for dropped files again, with the stored flag.
int Window_RefreshDragDrop();
int Window_ApplySize();
int Window_OnSize(WPARAM kind);
int Window_OnSizing(WPARAM edge, RECT* proposed);
int Window_OnMove(LPARAM lParam);
int SetWindowScale(double scaleX, double scaleY);
double GetWindowScale(double* scaleX, double* scaleY);
int SetWindowResizeMode(int resizable, int fit);
int MoveWindowTo(int x, int y);
int GetWindowTopLeft(int* x, int* y);
int GetWindowDrawSize(int* width, int* height);
void ClientToDrawPosition(int x, int y, int* outX, int* outY);
int SetWindowTitle(const char* text);
int SetWindowIconResourceId(int id);
int SetDesktopCompositionEnabled(int flag);
int MeasureToolbarHeight();

// ---- optional features ----
int Menu_SetUse(int flag);
int Menu_SetDisplayRequest(int flag);
int Menu_IsShown();
// Lists the items of a menu and, depth first, of its submenus (up to 128 in all).
int Menu_BuildItemList(HMENU menu);
// 1 separator, 0 read (the text is in the shared item-text buffer), -1 failure.
int Menu_ReadItemInfo(HMENU menu, int position, MENUITEMINFOW* info);
// The text of the first listed item with the id, in the narrow char code. The text is at most
// 127 wide units, so out needs 4 x 127 + 4 bytes at most.
int Menu_GetItemText(int id, char* out);
// WM_COMMAND of a menu item: callbacks and the selection list.
int Menu_OnCommand(WPARAM wParam);
int Toolbar_Setup(const char* path, int count, int resourceId);
int Toolbar_SetupWide(const char16_t* path, int count, int resourceId);
int Toolbar_DeleteAllButtons();
// Where the pixels of a packed bitmap (a bitmap resource: the 40-byte header, the three masks
// of a bit-field image, the colour table of an image of 8 bits or fewer, then the pixels)
// start, in bytes from its header; -1 when the header does not fit in size bytes or the
// pixels would start past them.
std::ptrdiff_t Toolbar_PackedDibBitsOffset(const void* packed, std::size_t size);
// Index of the first listed button (separators skipped) with the id, or -1.
int Toolbar_FindButton(int id);
// WM_COMMAND: 1 when a toolbar button took it (a push button is marked clicked).
int Toolbar_OnCommand(WPARAM wParam);
int Window_SetRegionFromImageFile(const char* path);
int Window_SetRegionFromImageFileWide(const char16_t* path);
HRGN Window_BuildRegionFromMask(int width, int height, const void* pixels, int pitch, int bytesPerPixel);
int Window_DrawPauseImage();
// 1 when the window is inactive and shows the pause image, so a flip must not cover it.
int Window_PauseImageShown();
// Frees the pause image and its graph (the window end).
void Window_ReleasePauseImage();
int ClearDroppedFiles();
int Window_OnDropFiles(HDROP drop);
int GetDroppedFileCount();

// ---- clipboard ----
// With a null buffer, the bytes a caller needs; otherwise copies at most bufferUnits - 1 units
// and the terminator. -1 without text or when the clipboard cannot be opened.
int GetClipboardTextWide(char16_t* buffer, int bufferUnits);
// 0, or -1 when the text could not be placed on the clipboard.
int SetClipboardTextWide(const char16_t* text);

}  // namespace ZeRad
