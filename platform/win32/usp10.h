// The two Uniscribe calls of the usp10 stand-in: itemizing a text as one item and shaping it
// into glyph indices of the font selected into a device context, a character followed by a
// variation selector giving that variant's glyph (over FreeType's variation-selector lookup).
#pragma once

#include "platform/win32/windows_types.h"

struct SCRIPT_STATE {
  WORD bits;
};
struct SCRIPT_ANALYSIS {
  WORD bits;
  SCRIPT_STATE s;
};
struct SCRIPT_ITEM {
  int iCharPos;
  SCRIPT_ANALYSIS a;
};
struct SCRIPT_VISATTR {
  WORD bits;
};
struct SCRIPT_CONTROL {
  DWORD bits;
};
using SCRIPT_CACHE = void*;

inline constexpr HRESULT E_OUTOFMEMORY_USP = static_cast<HRESULT>(0x8007000E);

// One item for the whole text plus the closing entry: at least 2 items are needed.
HRESULT ScriptItemize(const WCHAR* text, int count, int maxItems, const SCRIPT_CONTROL* control,
                      const SCRIPT_STATE* state, SCRIPT_ITEM* items, int* itemCount);
HRESULT ScriptShape(HDC dc, SCRIPT_CACHE* cache, const WCHAR* text, int count, int maxGlyphs,
                    SCRIPT_ANALYSIS* analysis, WORD* glyphs, WORD* clusters, SCRIPT_VISATTR* attributes,
                    int* glyphCount);
