// The library's main window: its start and end, the window procedure, activation and its
// deferral while the pump runs, the cursor, the window mode, style, size and scale, the title
// and icon, and the optional menu, toolbar, region, pause-image and file-drop features (all off
// in this program). It reaches the graphics, sound, movie and input areas, so it stands above
// them; its record is library/core/window_state.h, and how the window maps onto the screen is
// library/graphics/window_output.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/core/window_state.h"
#include "library/graphics/window_output.h"
#include "library/image/base_image.h"

namespace ZeRad {

// The image shown in place of the game while the window is inactive (set when it has pixels;
// no call sets one yet), its graph, made at its first drawing, and 1 while it is drawn: the
// hardware flips present nothing else while it is up. Cleared at every window start.
struct WINDOW_PAUSE_IMAGE {
  BASEIMAGE image;
  int graph;
  int inDrawing;
};

WINDOW_PAUSE_IMAGE& Window_GetPauseImage();

// ---- start, end, procedure, activation ----
// 1 when the window start would now refuse to start as a second instance: a window of the class
// it registers is there, or another start of the same game holds the class, else 0. A caller
// may ask before the start, to keep from touching what the running instance owns. A 0 also
// claims the class for this process's start, in one step with the asking, so that of two starts
// at one moment only one is told 0; the claim lasts until the start's window holds the class
// (the window start made it, or failed to), or until Window_ReleaseStartClaim.
int IsDoubleStart();
// The folder (a game's) that a start claims beside its window class, on every display and
// without one: while a start of one process holds it, every other start is a second instance.
// The claim is held from the double-start check to the window end. Empty or null: none.
int SetDoubleStartFolder(const char* folder);
// Gives back the claim of IsDoubleStart when the library's start fails before the window start.
void Window_ReleaseStartClaim();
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
int GetDisplayInfo(int* desktopWidth, int* desktopHeight, int* colorBits, int* refreshRate, int* monitorLeft,
                   int* monitorTop, int* fullWidth, int* fullHeight, int* dpiX, int* dpiY);
int GetMainMonitorDpi(int* dpiX, int* dpiY, int displayIndex);

// ---- mode, style, size, scale ----
int ChangeWindowMode(int windowed);
int StoreWindowModeFlag(int windowed);
int SetWindowStyleIndex(int mode);
int Window_UpdateStyle(int centre);
int Window_ApplySize();
int Window_OnSize(WPARAM kind);
int Window_OnSizing(WPARAM edge, RECT* proposed);
int Window_OnMove(LPARAM lParam);
int SetWindowScale(double scaleX, double scaleY);
int SetWindowResizeMode(int resizable, int fit);
int MoveWindowTo(int x, int y);
int GetWindowTopLeft(int* x, int* y);
int SetWindowTitle(const char* text);
int SetWindowIconResourceId(int id);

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

}  // namespace ZeRad
