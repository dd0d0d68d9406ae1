// Records of user32 that the library's narrow/wide wrappers convert between their narrow (A)
// and wide (W) layouts: display modes, display devices, menu items, and the narrow layouts of
// window classes and monitor information (their wide layouts are in user32.h). Layouts and
// sizes are those of 64-bit Windows.
#pragma once

#include "platform/win32/user32.h"
#include "platform/win32/windows_types.h"

struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};

struct MONITORINFOEXA {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
  CHAR szDevice[32];
};
static_assert(sizeof(MONITORINFOEXA) == 72 && sizeof(MONITORINFOEXW) == 104);

struct POINTL {
  LONG x;
  LONG y;
};

// The part of a display mode that is the same in both layouts, from dmSpecVersion to dmFields
// and from the position union to dmCollate, then from dmLogPixels to the end.
#define PLAVO_WIN32_DEVMODE_FIELDS(CharType)   \
  CharType dmDeviceName[32];                   \
  WORD dmSpecVersion;                          \
  WORD dmDriverVersion;                        \
  WORD dmSize;                                 \
  WORD dmDriverExtra;                          \
  DWORD dmFields;                              \
  union {                                      \
    struct {                                   \
      SHORT dmOrientation;                     \
      SHORT dmPaperSize;                       \
      SHORT dmPaperLength;                     \
      SHORT dmPaperWidth;                      \
      SHORT dmScale;                           \
      SHORT dmCopies;                          \
      SHORT dmDefaultSource;                   \
      SHORT dmPrintQuality;                    \
    } printer;                                 \
    struct {                                   \
      POINTL dmPosition;                       \
      DWORD dmDisplayOrientation;              \
      DWORD dmDisplayFixedOutput;              \
    } display;                                 \
  } u;                                         \
  SHORT dmColor;                               \
  SHORT dmDuplex;                              \
  SHORT dmYResolution;                         \
  SHORT dmTTOption;                            \
  SHORT dmCollate;                             \
  CharType dmFormName[32];                     \
  WORD dmLogPixels;                            \
  DWORD dmBitsPerPel;                          \
  DWORD dmPelsWidth;                           \
  DWORD dmPelsHeight;                          \
  DWORD dmDisplayFlags;                        \
  DWORD dmDisplayFrequency;                    \
  DWORD dmICMMethod;                           \
  DWORD dmICMIntent;                           \
  DWORD dmMediaType;                           \
  DWORD dmDitherType;                          \
  DWORD dmReserved1;                           \
  DWORD dmReserved2;                           \
  DWORD dmPanningWidth;                        \
  DWORD dmPanningHeight;

struct DEVMODEA {
  PLAVO_WIN32_DEVMODE_FIELDS(BYTE)
};
struct DEVMODEW {
  PLAVO_WIN32_DEVMODE_FIELDS(WCHAR)
};
#undef PLAVO_WIN32_DEVMODE_FIELDS
using LPDEVMODEA = DEVMODEA*;
using LPDEVMODEW = DEVMODEW*;
static_assert(sizeof(DEVMODEA) == 156 && sizeof(DEVMODEW) == 220);

inline constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;
inline constexpr DWORD ENUM_REGISTRY_SETTINGS = 0xFFFFFFFEu;

#define PLAVO_WIN32_DISPLAY_DEVICE_FIELDS(CharType) \
  DWORD cb;                                         \
  CharType DeviceName[32];                          \
  CharType DeviceString[128];                       \
  DWORD StateFlags;                                 \
  CharType DeviceID[128];                           \
  CharType DeviceKey[128];
struct DISPLAY_DEVICEA {
  PLAVO_WIN32_DISPLAY_DEVICE_FIELDS(CHAR)
};
struct DISPLAY_DEVICEW {
  PLAVO_WIN32_DISPLAY_DEVICE_FIELDS(WCHAR)
};
#undef PLAVO_WIN32_DISPLAY_DEVICE_FIELDS
using PDISPLAY_DEVICEA = DISPLAY_DEVICEA*;
using PDISPLAY_DEVICEW = DISPLAY_DEVICEW*;
static_assert(sizeof(DISPLAY_DEVICEA) == 424 && sizeof(DISPLAY_DEVICEW) == 840);

inline constexpr UINT MIIM_STATE = 0x01;
inline constexpr UINT MIIM_ID = 0x02;
inline constexpr UINT MIIM_SUBMENU = 0x04;
inline constexpr UINT MIIM_TYPE = 0x10;
inline constexpr UINT MIIM_STRING = 0x40;
inline constexpr UINT MIIM_FTYPE = 0x100;
inline constexpr UINT MFT_STRING = 0x0;
inline constexpr UINT MFT_SEPARATOR = 0x800;

#define PLAVO_WIN32_MENUITEMINFO_FIELDS(CharType) \
  UINT cbSize;                                    \
  UINT fMask;                                     \
  UINT fType;                                     \
  UINT fState;                                    \
  UINT wID;                                       \
  HMENU hSubMenu;                                 \
  HBITMAP hbmpChecked;                            \
  HBITMAP hbmpUnchecked;                          \
  ULONG_PTR dwItemData;                           \
  CharType* dwTypeData;                           \
  UINT cch;                                       \
  HBITMAP hbmpItem;
struct MENUITEMINFOA {
  PLAVO_WIN32_MENUITEMINFO_FIELDS(CHAR)
};
struct MENUITEMINFOW {
  PLAVO_WIN32_MENUITEMINFO_FIELDS(WCHAR)
};
#undef PLAVO_WIN32_MENUITEMINFO_FIELDS
using LPMENUITEMINFOA = MENUITEMINFOA*;
using LPMENUITEMINFOW = MENUITEMINFOW*;
// The stand-in keeps items with their type, state, id, submenu and text; a menu owns its
// submenus and destroys them with itself. A text is copied back bounded by cch (terminator
// included).
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
