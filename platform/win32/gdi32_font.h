// The font part of the gdi32 stand-in, over FreeType and fontconfig: logical fonts made by
// CreateFontW, selected into memory device contexts, their text metrics, glyph bitmaps
// (1-bit and grey levels), Unicode ranges, kerning pairs read from the font's 'kern' table,
// glyph indices (with variation selectors), text extents and TextOutW into a selected DIB, font
// family enumeration, and private font files that only this process sees.
//
// Face names resolve through fontconfig among the installed families and the private fonts;
// the Japanese system faces the game library asks for by name map to IPA Gothic (fixed pitch)
// and IPA P Gothic (proportional), the Korean ones to Nanum Gothic and the Chinese ones to
// WenQuanYi Micro Hei. An unknown name is substituted by the char set's face, as Windows does;
// name checks and enumeration only ever report installed families.
#pragma once

#include <string>

#include "platform/win32/gdi32_records.h"
#include "platform/win32/windows_types.h"

inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SHIFTJIS_CHARSET = 128;
inline constexpr BYTE HANGEUL_CHARSET = 129;
inline constexpr BYTE GB2312_CHARSET = 134;
inline constexpr BYTE CHINESEBIG5_CHARSET = 136;
inline constexpr DWORD OUT_DEFAULT_PRECIS = 0;
inline constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
inline constexpr DWORD NONANTIALIASED_QUALITY = 3;
inline constexpr DWORD FIXED_PITCH = 1;
inline constexpr int FW_NORMAL = 400;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
inline constexpr DWORD TRUETYPE_FONTTYPE = 4;
inline constexpr DWORD FR_PRIVATE = 0x10;

inline constexpr UINT GGO_METRICS = 0;
inline constexpr UINT GGO_BITMAP = 1;
inline constexpr UINT GGO_GRAY2_BITMAP = 4;
inline constexpr UINT GGO_GRAY4_BITMAP = 5;
inline constexpr UINT GGO_GRAY8_BITMAP = 6;
inline constexpr UINT GGO_GLYPH_INDEX = 0x80;
inline constexpr DWORD GDI_ERROR = 0xFFFFFFFF;
inline constexpr DWORD GCP_GLYPHSHAPE = 0x10;

struct ENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[64];
  WCHAR elfStyle[32];
  WCHAR elfScript[32];
};

struct WCRANGE {
  WCHAR wcLow;
  USHORT cGlyphs;
};
struct GLYPHSET {
  DWORD cbThis;
  DWORD flAccel;
  DWORD cGlyphsSupported;
  DWORD cRanges;
  WCRANGE ranges[1];
};

struct KERNINGPAIR {
  WORD wFirst;
  WORD wSecond;
  int iKernAmount;
};

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);
BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
// The size of the bitmap in bytes (rows padded to 4 bytes), GDI_ERROR on failure; with a null
// buffer or a size of 0 only the size and the metrics. Only the identity matrix is served.
DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics, DWORD bufferBytes,
                       LPVOID buffer, const MAT2* matrix);
// The font's code points of the Basic Multilingual Plane as ranges; returns the bytes needed.
DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* glyphSet);
// With pairs null: the number of pairs; else copies at most count pairs and returns how many.
DWORD GetKerningPairsW(HDC dc, DWORD count, KERNINGPAIR* pairs);
// GCP_GLYPHSHAPE: the glyph index of each character (a surrogate pair is one character; a
// variation selector after a character chooses that character's variant and gives no glyph).
DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int maxExtent, GCP_RESULTSW* results,
                             DWORD flags);
int EnumFontFamiliesExW(HDC dc, LPLOGFONTW font, FONTENUMPROCW callback, LPARAM data, DWORD flags);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
// Draws into the bitmap selected into the context (8 and 32 bits per pixel), 1-bit glyphs in
// the text colour over the background colour in opaque mode; clipped to the bitmap.
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
// Private font files: FR_PRIVATE only; returns the number of faces added (0 when FreeType
// refuses the file).
int AddFontResourceExW(LPCWSTR path, DWORD flags, PVOID reserved);
BOOL RemoveFontResourceExW(LPCWSTR path, DWORD flags, PVOID reserved);

// ---- between the gdi32 parts ----
bool Win32Font_IsFont(HGDIOBJ object);
bool Win32Font_Delete(HGDIOBJ object);
int Win32Font_GetObject(HGDIOBJ object, int size, LPVOID out, bool wide);
HGDIOBJ Win32Gdi_SelectedFont(HDC dc);
struct GDI_TEXT_TARGET {
  COLORREF textColor;
  COLORREF bkColor;
  int bkMode;
  BYTE* bits;  // null when no bitmap is selected
  int width;
  int height;
  int stride;
  int bitCount;
  bool topDown;
};
bool Win32Gdi_GetTextTarget(HDC dc, GDI_TEXT_TARGET* out);
// For tests: the font file a live font object draws with (empty for another object), and the
// first family name of a registered private font file (empty when none).
const char* Win32Font_FileOf(HFONT font);
std::u16string Win32Font_PrivateFamily(LPCWSTR path);
