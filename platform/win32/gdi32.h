// The gdi32 subset of the Win32 stand-in that the window code reaches: device contexts that
// answer the desktop's capabilities (32 bits per pixel unless a test says otherwise), stock and solid brushes, and
// regions kept as lists of rectangles. Nothing is drawn: presenting goes through the graphics
// back ends, not through GDI.
#pragma once

#include <vector>

#include "platform/win32/windows_types.h"

inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int VREFRESH = 116;
int GetDeviceCaps(HDC dc, int index);
// For tests: the bits per pixel the desktop reports (0 restores the usual 32).
void Win32Gdi_SetDesktopBitsForTesting(int bits);

inline constexpr int WHITE_BRUSH = 0;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
HGDIOBJ GetStockObject(int index);
HBRUSH CreateSolidBrush(COLORREF color);
BOOL DeleteObject(HGDIOBJ object);

inline constexpr int RGN_ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_COPY = 5;
HRGN CreateRectRgn(int left, int top, int right, int bottom);
// RGN_OR and RGN_COPY; RGN_AND keeps the pieces of the first source that lie inside the
// second's bounding box. Returns the kind of the result, RGN_ERROR for other modes.
int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode);

// The rectangles of a region, in the order they were added (for tests and the window code).
std::vector<RECT> Win32Region_GetRects(HRGN region);
// Whether a GDI object made by this stand-in is still alive (for tests).
bool Win32Gdi_IsLive(HGDIOBJ object);
