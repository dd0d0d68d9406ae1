// Modeless dialogs of the user32 stand-in. A dialog is made from a template of the program's
// resources (registered by id, in dialog units) and is a top-level window: an SDL window with a
// display, a headless record without one. Its controls (multi-line edit fields, static texts
// and push buttons) are not windows of their own: their handles answer only to the dialog calls
// below (GetDlgItem, SendDlgItemMessageW, Set/GetDlgItemTextW, GetScrollPos). The dialog draws
// itself and its controls with the stand-in's fonts into a bitmap of its client area, which goes
// to the SDL window when there is one (and is kept for tests when there is not).
//
// The dialog procedure gets WM_INITDIALOG after creation and every message of the dialog
// window; WM_CLOSE destroys nothing unless the procedure does. IsDialogMessageW turns a left
// click released over a push button into WM_COMMAND (the button id, BN_CLICKED) for the
// procedure and scrolls an edit field under the wheel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/user32.h"

using DLGPROC = INT_PTR(CALLBACK*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT EM_LINESCROLL = 0x00B6;
inline constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
inline constexpr WORD BN_CLICKED = 0;
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;

inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_AUTOVSCROLL = 0x0040;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD SS_SUNKEN = 0x1000;
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;

// The control kinds a template can hold.
enum class DIALOG_CONTROL_KIND { Edit, Static, Button };

// One control of a template: position and size in dialog units, texts in UTF-8.
struct DIALOG_ITEM_TEMPLATE {
  int id;
  DIALOG_CONTROL_KIND kind;
  const char* text;
  int x, y, cx, cy;
  DWORD style;
  DWORD exStyle;
};

struct DIALOG_TEMPLATE {
  const char* title;
  int x, y, cx, cy;
  DWORD style;
  const char* fontName;
  int fontPoints;
  std::vector<DIALOG_ITEM_TEMPLATE> items;
};

// Adds a dialog template to the program's resources under an id (a later one replaces it).
void Win32Resource_SetDialog(int id, const DIALOG_TEMPLATE& dialogTemplate);

// name: MAKEINTRESOURCEW(id) of a registered template. Null when there is none.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure, LPARAM parameter);
HWND GetDlgItem(HWND dialog, int id);
// WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH and WM_SETREDRAW to any control; EM_LINESCROLL
// (wParam characters to the right, lParam lines down) and EM_GETFIRSTVISIBLELINE to an edit
// field.
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);
// An edit field's scroll position: SB_HORZ in pixels, SB_VERT in lines.
int GetScrollPos(HWND control, int bar);
HWND SetFocus(HWND window);
HWND GetFocus();

// A message box in a dialog window of our own, for where the system's box cannot open: the
// caption as its title, the text in lines (wrapped where a line is too wide), and push buttons
// (ids and labels in UTF-8, at most three) along the bottom. Runs its own message loop until a
// button is clicked, Enter (the default button) or Escape (the escape button) is pressed, or
// the window is closed (the escape button). Returns the button's id; 0 when the window cannot
// be made. A WM_QUIT taken meanwhile ends the box with 0 and is posted again.
int Win32Dialog_RunMessageBox(const std::u16string& text, const std::u16string& caption, const int* ids,
                              const char* const* labels, int count, int defaultIndex, int escapeIndex);

// For tests: the dialog's client bitmap as it was last drawn (rows of 0x00RRGGBB pixels, top
// row first); false for a window that is not a dialog.
bool Win32Dialog_GetPixels(HWND dialog, std::vector<uint32_t>* pixels, int* width, int* height);
// For tests: a control's rectangle in the dialog's client area, in pixels.
bool Win32Dialog_GetItemRect(HWND dialog, int id, RECT* rect);
