// The comctl32 subset of the Win32 stand-in: the toolbar control. InitCommonControls registers
// its window class, "ToolbarWindow32"; a toolbar is a child window that keeps itself along the
// top of its parent's client area, the width of that area and the height its buttons need. Its
// buttons show images cut side by side from one bitmap; a click on an enabled button sends the
// parent WM_COMMAND with the button's command id in the low word (the high word 0) and the
// toolbar's handle in lParam. It draws its strip itself, and the present lays the strip over the
// parent's frame.
#pragma once

#include "platform/win32/windows_types.h"

void InitCommonControls();

inline constexpr UINT TB_ADDBITMAP = 0x413;
inline constexpr UINT TB_ADDBUTTONSW = 0x444;
inline constexpr UINT TB_DELETEBUTTON = 0x416;
inline constexpr UINT TB_BUTTONCOUNT = 0x418;
inline constexpr UINT TB_GETITEMRECT = 0x41D;
inline constexpr UINT TB_BUTTONSTRUCTSIZE = 0x41E;
inline constexpr UINT TB_SETBITMAPSIZE = 0x420;
inline constexpr UINT TB_REPLACEBITMAP = 0x42E;

inline constexpr BYTE TBSTATE_ENABLED = 0x04;
inline constexpr BYTE BTNS_BUTTON = 0x00;
inline constexpr BYTE BTNS_SEP = 0x01;

// One button as TB_ADDBUTTONS takes it (the 64-bit layout: TB_BUTTONSTRUCTSIZE must give its
// size). A separator's iBitmap is not an image.
struct TBBUTTON {
  int iBitmap;
  int idCommand;
  BYTE fsState;
  BYTE fsStyle;
  BYTE bReserved[6];
  DWORD_PTR dwData;
  INT_PTR iString;
};

// TB_ADDBITMAP's images: with a null hInst, nID is the bitmap (HBITMAP), which the caller
// keeps owning.
struct TBADDBITMAP {
  HINSTANCE hInst;
  UINT_PTR nID;
};

struct TBREPLACEBITMAP {
  HINSTANCE hInstOld;
  UINT_PTR nIDOld;
  HINSTANCE hInstNew;
  UINT_PTR nIDNew;
  int nButtons;
};
