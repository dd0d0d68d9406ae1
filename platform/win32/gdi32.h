// The gdi32 subset of the Win32 stand-in that the window code reaches: device contexts that
// answer the desktop's capabilities (32 bits per pixel unless a test says otherwise), stock
// and solid brushes, regions kept as lists of rectangles, and memory-backed DIB sections that
// bitmap bits can be copied into. Nothing reaches the screen: presenting goes through the
// graphics back ends, not through GDI.
#pragma once

#include <cstdint>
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
// For tests: the refresh rate every display reports (0 restores each display's own).
void Win32Gdi_SetRefreshRateForTesting(int rate);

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

// ---- device-independent bitmaps ----
// A DIB section keeps its bits in memory owned by the stand-in; DeleteObject frees them. A
// memory device context holds one selected bitmap, into which SetDIBitsToDevice and
// StretchDIBits copy pixels. The copy reads 8-bit palette, 16-bit (5-5-5 or bit fields), 24-bit
// and 32-bit uncompressed sources and writes 8-bit sections (index for index from an 8-bit
// source), 24-bit and 32-bit sections and bit-field sections; source offsets count from the
// image's top-left pixel and every stretch is 1:1, optionally mirrored left-right (a negative
// source width). Other sources draw nothing and return 0.
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: rows stored top row first
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
// The header followed by the palette (or the red, green and blue masks of a bit-field bitmap).
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;  // row size, padded to an even byte count
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Selects a bitmap into a memory context; returns the one it held before (or a stock
// placeholder), null for an unknown context or object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// 1, 4, 8, 16, 24 or 32 bits, BI_RGB or (16 and 32 bits) BI_BITFIELDS; null otherwise.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// For a bitmap: fills a BITMAP record (size at least sizeof(BITMAP)) and returns its size; 0 on
// failure. Other objects: 0.
int GetObjectA(HANDLE object, int size, LPVOID out);
// For the stand-in's own windows (controls, the layered window's present): the pixels of a
// bitmap, or of the bitmap selected into a memory context, as top-down rows of 0xAARRGGBB
// (the alpha byte as a 32-bit section holds it, 0xFF for other depths). False for an unknown
// object or one with no bitmap.
bool Win32Gdi_ReadBitmapPixels(HGDIOBJ bitmapOrDc, std::vector<std::uint32_t>* pixels, int* width, int* height);
int GetObjectW(HANDLE object, int size, LPVOID out);
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info,
                      UINT usage);
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop);
