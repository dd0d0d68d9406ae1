// The main window's record, which every area reads: WINDOW_STATE (cleared at every window
// start) and WINDOW_SETTINGS (kept across starts), the plain queries on them, and the few
// operations of the window code that the areas below it call. The window code itself (start,
// procedure, mode, style, menu and the other features) stands above the areas it reaches
// (library/window/window.h).
#pragma once

#include <cstdint>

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
  // 1 from a deactivation to the next activation: a game running while inactive then waits
  // for each vertical blank in its flips, as its window may be hidden and present at once.
  int inactiveVBlankWait;
};

WINDOW_STATE& GetWindowState();
WINDOW_SETTINGS& GetWindowSettings();

HWND GetWindowHandle();
HWND GetOutputWindowHandle();
int IsWindowActive();
// 1 while the window mode flag is set (windowed), 0 for full screen.
int IsWindowMode();
// Registers the main window for dropped files again, with the stored flag.
int Window_RefreshDragDrop();
int SetDesktopCompositionEnabled(int flag);

// ---- clipboard ----
// With a null buffer, the bytes a caller needs; otherwise copies at most bufferUnits - 1 units
// and the terminator. -1 without text or when the clipboard cannot be opened.
int GetClipboardTextWide(char16_t* buffer, int bufferUnits);
// 0, or -1 when the text could not be placed on the clipboard.
int SetClipboardTextWide(const char16_t* text);

// ---- the window code's operations that the areas below it call ----
// The window code reaches the graphics, sound, movie and input areas, so they cannot call it
// by name: the start-up fills this table before it makes the main window. An empty entry does
// nothing and answers 0 (there is no window to restyle, move or pause without the window code).
struct WINDOW_OPERATIONS {
  int (*updateStyle)(int centre);              // the style and size for the window mode
  int (*moveTo)(int x, int y);                 // the window's top-left corner, on screen
  int (*pauseImageShown)();                    // 1 while the pause image covers the window
  int (*isWindowLike)();                       // windowed, or full screen on the desktop
  int (*fullScreenCursorStep)();               // the pump's cursor check in full screen
  int (*processActivate)(std::uint32_t word);  // an activation the pump held back
};

void Window_SetOperations(const WINDOW_OPERATIONS& operations);

int Window_CallUpdateStyle(int centre);
int Window_CallMoveTo(int x, int y);
int Window_CallPauseImageShown();
int Window_CallIsWindowLike();
int Window_CallFullScreenCursorStep();
int Window_CallProcessActivate(std::uint32_t word);

}  // namespace ZeRad
