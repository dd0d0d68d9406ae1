// Records of gdi32's font functions in their narrow (A) and wide (W) layouts: text metrics,
// logical fonts, character placement results and glyph metrics, with the font enumeration
// callback. Layouts are those of 64-bit Windows.
#pragma once

#include "platform/win32/windows_types.h"

// Describes fonts, text metrics, glyphs and placement results as plain records that callers and
// the font functions fill and read in place. Two field lists are macros taking the character type,
// so the narrow and wide records keep the same fields in the same order and differ only in
// character width. Each macro is undefined after its two uses. Field order and width are the
// contract: a moved or resized field shifts those behind it.
#define PLAVO_WIN32_TEXTMETRIC_FIELDS(CharType) \
  LONG tmHeight;                                \
  LONG tmAscent;                                \
  LONG tmDescent;                               \
  LONG tmInternalLeading;                       \
  LONG tmExternalLeading;                       \
  LONG tmAveCharWidth;                          \
  LONG tmMaxCharWidth;                          \
  LONG tmWeight;                                \
  LONG tmOverhang;                              \
  LONG tmDigitizedAspectX;                      \
  LONG tmDigitizedAspectY;                      \
  CharType tmFirstChar;                         \
  CharType tmLastChar;                          \
  CharType tmDefaultChar;                       \
  CharType tmBreakChar;                         \
  BYTE tmItalic;                                \
  BYTE tmUnderlined;                            \
  BYTE tmStruckOut;                             \
  BYTE tmPitchAndFamily;                        \
  BYTE tmCharSet;
// With byte characters the fields take 53 bytes, padded to 56; the wide record takes 57, padded to
// 60.
struct TEXTMETRICA {
  PLAVO_WIN32_TEXTMETRIC_FIELDS(BYTE)
};
struct TEXTMETRICW {
  PLAVO_WIN32_TEXTMETRIC_FIELDS(WCHAR)
};
#undef PLAVO_WIN32_TEXTMETRIC_FIELDS
using LPTEXTMETRICA = TEXTMETRICA*;
using LPTEXTMETRICW = TEXTMETRICW*;

// Counts characters, terminator included, so a terminated face name has at most 31.
inline constexpr int LF_FACESIZE = 32;
#define PLAVO_WIN32_LOGFONT_FIELDS(CharType) \
  LONG lfHeight;                             \
  LONG lfWidth;                              \
  LONG lfEscapement;                         \
  LONG lfOrientation;                        \
  LONG lfWeight;                             \
  BYTE lfItalic;                             \
  BYTE lfUnderline;                          \
  BYTE lfStrikeOut;                          \
  BYTE lfCharSet;                            \
  BYTE lfOutPrecision;                       \
  BYTE lfClipPrecision;                      \
  BYTE lfQuality;                            \
  BYTE lfPitchAndFamily;                     \
  CharType lfFaceName[LF_FACESIZE];
// 60 bytes here against 92 in the wide form, the 32-character name making the whole difference.
struct LOGFONTA {
  PLAVO_WIN32_LOGFONT_FIELDS(CHAR)
};
struct LOGFONTW {
  PLAVO_WIN32_LOGFONT_FIELDS(WCHAR)
};
#undef PLAVO_WIN32_LOGFONT_FIELDS
using LPLOGFONTA = LOGFONTA*;
using LPLOGFONTW = LOGFONTW*;

using FONTENUMPROCW = int(CALLBACK*)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM data);

// The pointers refer to arrays the caller owns; nGlyphs carries their capacity in and the number
// of glyphs out.
struct GCP_RESULTSW {
  DWORD lStructSize;
  LPWSTR lpOutString;
  UINT* lpOrder;
  int* lpDx;
  int* lpCaretPos;
  LPSTR lpClass;
  LPWSTR lpGlyphs;
  UINT nGlyphs;
  int nMaxFit;
};
using LPGCP_RESULTSW = GCP_RESULTSW*;

// The number is value + fract / 65536, so 1.5 is value 1 with fract 0x8000, and -1.5 is value -2
// with fract 0x8000.
struct FIXED {
  WORD fract;
  SHORT value;
};
// The identity has eM11 and eM22 at value 1 and the remaining parts at zero.
struct MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
};
struct GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;
  SHORT gmCellIncX;
  SHORT gmCellIncY;
};
using LPGLYPHMETRICS = GLYPHMETRICS*;
