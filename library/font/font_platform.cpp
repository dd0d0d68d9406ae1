// The Windows font back end: makes the GDI font of a font record with the height fit, reads
// its metrics, Unicode ranges and kerning pairs, fetches glyph bitmaps for the glyph cache in
// batches over one device context, and lists installed faces.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "library/core/char_code.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/winapi_table.h"
#include "library/core/winapi_wrappers.h"
#include "library/core/window_state.h"
#include "library/font/font_record.h"

namespace ZeRad {

namespace {

// Builds a font in two steps, then serves its glyphs. Creation leaves a GDI font, scaled-down
// metrics and the noOutline flag in the record; cache set-up reads that flag and makes an 8-bit
// DIB just for fonts without outlines. Glyph fetches run between a begin and an end call that
// share one file-wide device context, so only one batch can be open at a time. Each fetched bitmap
// goes straight to Font_Glyph_AddToCache. Face listing is separate: two callbacks filter and
// collect names into a state the caller owns.
constexpr const char* kFontPlatformSource = "font_platform.cpp";
// GetGlyphOutline requires a transform. Each entry is a fixed-point pair of fraction and whole
// part, so {0, 1} is 1.0 and glyphs come back unscaled.
constexpr MAT2 kIdentityGlyphMatrix = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// The one context of a batch of glyph fetches.
struct GlyphContext {
  HDC dc = nullptr;
  HGDIOBJ oldFont = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  TEXTMETRICW metrics{};
};
// Filled by Font_Platform_BeginGlyphs, read by Font_Platform_GetGlyph and emptied by
// Font_Platform_EndGlyphs. A null dc means that no batch is open.
GlyphContext g_glyphs;

// Undoes a partly finished creation or cache set-up. Each pointer is cleared once its object is
// gone, so a later release finds nothing to free twice. dibBits is only cleared, because its
// memory belongs to the DIB section.
void ReleaseAll(FONT_HANDLE_DATA* font) {
  FONT_PLATFORM_DATA& p = *font->platform;
  if (p.glyphBuffer != nullptr) MemFree(p.glyphBuffer);
  p.glyphBuffer = nullptr;
  p.glyphBufferSize = 0;
  if (p.font != nullptr) WinApiTable.DeleteObject(p.font);
  p.font = nullptr;
  if (p.dib != nullptr) WinApiTable.DeleteObject(p.dib);
  p.dib = nullptr;
  p.dibBits = nullptr;
  if (p.ranges != nullptr) MemFree(p.ranges);
  p.ranges = nullptr;
  // The pair array is freed only for a font made through GDI; with fontDataFlag set, the pointer
  // is dropped and the memory left alone.
  if (font->kerning != nullptr && font->fontDataFlag == 0) MemFree(font->kerning);
  font->kerning = nullptr;
  font->metrics.kerningCount = 0;
}

bool IsFaceListed(const char16_t* face, int charSetIndex) {
  // The enumeration callbacks skip names that start with '@' (the vertical variants), so such a
  // request is looked up by its plain name.
  const char16_t* wanted = face[0] == u'@' ? face + 1 : face;
  std::vector<char16_t> names(16 * 64, 0);
  int count = Font_EnumFontNamesWide(names.data(), 16, nullptr, charSetIndex);
  if (count >= 16) {
    count = Font_EnumFontNamesWide(nullptr, 0, nullptr, charSetIndex);
    names.assign(static_cast<size_t>(count + 1) * 64, 0);
    count = Font_EnumFontNamesWide(names.data(), count, nullptr, charSetIndex);
  }
  for (int i = 0; i < count; ++i) {
    const char16_t* name = &names[static_cast<size_t>(i) * 64];
    size_t k = 0;
    while (wanted[k] != 0 && wanted[k] == name[k]) ++k;
    // Both strings must end at the same place: a listed name that merely starts with the wanted
    // one does not match. The comparison is exact, case included.
    if (wanted[k] == 0 && name[k] == 0) return true;
  }
  return false;
}

// Width 0 lets GDI choose the width that suits the height. Thickness counts in hundreds of GDI
// weight, so 4 asks for 400, the normal weight. A positive height asks for a cell height with
// internal leading included, which is why Font_Platform_Create needs its second pass.
HFONT MakeFont(int height, const FONT_HANDLE_DATA* font, int charSet, const char16_t* face, int italic) {
  return WinApi_CreateFont(height, 0, 0, 0, font->metrics.thickness * 100, static_cast<DWORD>(italic), 0, 0,
                           static_cast<DWORD>(charSet), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           NONANTIALIASED_QUALITY, FIXED_PITCH, face);
}

bool SameText(const char16_t* a, const char16_t* b) {
  size_t i = 0;
  for (; a[i] != 0 && a[i] == b[i]; ++i) {
  }
  // The loop stops at the first difference or at the end of a, so equality here means that both
  // strings have reached their terminator.
  return a[i] == b[i];
}

// Collects distinct face names; returning 1 continues the enumeration and 0 ends it. With no name
// table it only records in foundFlag that something matched.
int EnumCheckProc(const LOGFONTW* log, const TEXTMETRICW*, DWORD, LPARAM data) {
  auto* state = reinterpret_cast<FONT_ENUM_STATE*>(data);
  const auto* record = reinterpret_cast<const ENUMLOGFONTEXW*>(log);
  const char16_t* name = record->elfLogFont.lfFaceName;
  if (name[0] == u'@') return 1;
  if (state->names == nullptr) {
    state->foundFlag = 1;
    return 1;
  }
  // GDI can report one face several times, for instance once per character set, so names already
  // in the table are passed over.
  for (int i = 0; i < state->found; ++i)
    if (SameText(&state->names[i * 64], name)) return 1;
  // The 64-unit entry is zeroed first and at most 63 units are copied, which leaves every stored
  // name terminated.
  std::memset(&state->names[state->found * 64], 0, 128);
  for (int k = 0; k < 63 && name[k] != 0; ++k) state->names[state->found * 64 + k] = name[k];
  ++state->found;
  state->foundFlag = 1;
  return state->maximum != 0 && state->found >= state->maximum ? 0 : 1;
}

// Filters before handing the face to EnumCheckProc. In japaneseOnly mode a face must be TrueType
// and carry one of two script names; the comparison is with displayed text, not with a
// character-set number.
int EnumListProc(const LOGFONTW* log, const TEXTMETRICW*, DWORD fontType, LPARAM data) {
  auto* state = reinterpret_cast<FONT_ENUM_STATE*>(data);
  const auto* record = reinterpret_cast<const ENUMLOGFONTEXW*>(log);
  const char16_t* name = record->elfLogFont.lfFaceName;
  if (state->japaneseOnly) {
    if ((fontType & TRUETYPE_FONTTYPE) == 0 || name[0] == u'@') return 1;
    if (!SameText(record->elfScript, u"日本語") && !SameText(record->elfScript, u"日文")) return 1;
  } else if (name[0] == u'@') {
    return 1;
  }
  return EnumCheckProc(log, nullptr, fontType, data);
}

}  // namespace

// Returns 0 when the font is ready, or at once for a font-data font, which needs no GDI object.
// Every failure after the first font request goes through ReleaseAll before returning -1, so no
// half-made font stays in the record.
int Font_Platform_Create(const FONT_CREATE_SETTINGS*, FONT_HANDLE_DATA* font, int checkCharSet) {
  if (font->fontDataFlag) return 0;
  if (GetWindowState().closeState != 0) return -1;
  WinApi_EnsureLoaded();
  FONT_PLATFORM_DATA& p = *font->platform;
  const int factor = Font_TypeFactor(font->type);
  // Supersampled types ask GDI for a font larger by the factor; the metrics stored below are
  // divided by it again.
  const int height = font->metrics.size * factor;
  int adjust = 0;
  int firstHeight = 0;
  HDC dc = nullptr;
  HGDIOBJ oldFont = nullptr;
  TEXTMETRICW tm{};
  // Pass 0 makes the font at the asked height and measures its leading; pass 1 remakes it at the
  // corrected height. A font without leading, or one that cannot be fitted, leaves the loop after
  // pass 0.
  for (int pass = 0; pass < 2; ++pass) {
    if (p.font != nullptr) WinApiTable.DeleteObject(p.font);
    p.font = nullptr;
    const int request = pass == 0 ? height : adjust;
    if (font->faceNameWide[0] == 0) {
      p.font = MakeFont(request, font, Font_CharSetToGdi(font->metrics.charSetIndex), u"ＭＳ ゴシック", font->metrics.italic);
    } else {
      // Checked on pass 0 only. The index is changed in the record itself, so pass 1 asks for the
      // same character set.
      if (checkCharSet && pass == 0 && !IsFaceListed(font->faceNameWide, font->metrics.charSetIndex))
        font->metrics.charSetIndex = 0;
      p.font = MakeFont(request, font, Font_CharSetToGdi(font->metrics.charSetIndex), font->faceNameWide,
                        font->metrics.italic);
      // A named face gets two more tries with other character sets, and then creation fails. The
      // substitute faces further down are reached only by a font without a name.
      if (p.font == nullptr) p.font = MakeFont(request, font, DEFAULT_CHARSET, font->faceNameWide, font->metrics.italic);
      if (p.font == nullptr) p.font = MakeFont(request, font, SHIFTJIS_CHARSET, font->faceNameWide, font->metrics.italic);
      if (p.font == nullptr) {
        AppendLogUtf16(u"指定のフォントの作成に失敗しました\n");
        ReleaseAll(font);
        return -1;
      }
    }
    if (p.font == nullptr) {
      p.font = MakeFont(request, font, DEFAULT_CHARSET, u"ＭＳ ゴシック", 0);
      if (p.font == nullptr) p.font = MakeFont(request, font, DEFAULT_CHARSET, nullptr, 0);
      font->faceNameWide[0] = 0;
      if (p.font == nullptr) {
        AppendLogUtf16(u"フォントの作成に失敗しました\n");
        ReleaseAll(font);
        return -1;
      }
    }
    LOGFONTW log{};
    // Stores the face name GDI holds for the font. A font asked for without a name thereby gains
    // one, and pass 1 then takes the named branch above.
    if (WinApiTable.GetObjectW(p.font, sizeof log, &log) != 0) {
      size_t n = 0;
      for (; n < LF_FACESIZE && log.lfFaceName[n] != 0; ++n) font->faceNameWide[n] = log.lfFaceName[n];
      font->faceNameWide[n] = 0;
    }
    dc = WinApiTable.CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
      AppendLogUtf16(u"デバイスコンテキストの取得に失敗しました\n");
      ReleaseAll(font);
      return -1;
    }
    oldFont = WinApiTable.SelectObject(dc, p.font);
    WinApi_GetTextMetrics(dc, &tm);
    const int leading = tm.tmInternalLeading + tm.tmExternalLeading;
    if (pass == 0 && leading >= 1) {
      firstHeight = tm.tmHeight;
      // The fit enlarges the font so that its height without leading comes near the asked
      // height. A leading that reaches the height would divide by zero or shrink the font
      // to nothing: such a font keeps its first size.
      const float share = static_cast<float>(leading) / static_cast<float>(tm.tmHeight);
      if (tm.tmHeight > 0 && share < 1.0f && share - 1.0f != 0.0f) {
        // With an asked and measured height of 24 and a leading of 6, the share is 0.25 and the
        // new request is 24 / 0.75 = 32.
        adjust = static_cast<int>(static_cast<float>(height) / (1.0f - share));
        // The font must be out of the context before the next pass deletes it, since GDI does not
        // delete a font that is still selected.
        WinApiTable.SelectObject(dc, oldFont);
        WinApiTable.DeleteDC(dc);
        dc = nullptr;
        continue;
      }
    }
    // How much the fit raised the font height, in unscaled pixels: heights of 24 and then 32 at
    // factor 1 give 8. It is 0 when one pass was enough.
    font->metrics.topAdjust = static_cast<int16_t>(pass == 1 ? (tm.tmHeight - firstHeight) / factor : 0);
    break;
  }
  // Cell size and height are held inside their 16-bit fields (a damaged font can report anything).
  const int italicCell = (tm.tmMaxCharWidth * 135 / factor + 540) / 100;
  font->metrics.cellSize = static_cast<uint16_t>(
      std::clamp(font->metrics.italic ? italicCell : tm.tmMaxCharWidth / factor + 4, 1, 0xFFF0));
  font->metrics.height = static_cast<uint16_t>(std::clamp(static_cast<int>(tm.tmHeight / factor + 1), 1, 0xFFF0));
  // The remainder is rounded up from half the factor on: an ascent of 30 at factor 4 is 7 with
  // remainder 2, stored as 8. At factor 1 the test is 0 >= 0, so 30 is stored as 31.
  font->metrics.ascent =
      static_cast<int16_t>(tm.tmAscent / factor + (tm.tmAscent % factor >= factor / 2 ? 1 : 0));
  GLYPHMETRICS gm{};
  // Asking for the outline of a space is a probe: GDI_ERROR marks a font that has no outlines,
  // whose glyphs must be drawn with TextOut into the DIB instead.
  p.noOutline = WinApi_GetGlyphOutline(dc, ' ', GGO_BITMAP, &gm, 0, nullptr, &kIdentityGlyphMatrix) == GDI_ERROR ? 1 : 0;
  if (WinApiTable.GetFontUnicodeRanges != nullptr) {
    // The first call only returns the byte count. When it is 0, or the function is absent, no
    // table is read here.
    const DWORD bytes = WinApiTable.GetFontUnicodeRanges(dc, nullptr);
    if (bytes != 0) {
      p.ranges = static_cast<GLYPHSET*>(MemAlloc(bytes, kFontPlatformSource, __LINE__));
      if (p.ranges == nullptr) {
        AppendLogUtf16(u"フォントが持つ文字の情報を格納するメモリの確保に失敗しました");
        WinApiTable.SelectObject(dc, oldFont);
        WinApiTable.DeleteDC(dc);
        ReleaseAll(font);
        return -1;
      }
      WinApiTable.GetFontUnicodeRanges(dc, p.ranges);
    }
  }
  const DWORD pairs = WinApiTable.GetKerningPairsW != nullptr ? WinApiTable.GetKerningPairsW(dc, 0, nullptr) : 0;
  if (pairs > 0) {
    std::vector<KERNINGPAIR> read(pairs);
    const DWORD got = WinApiTable.GetKerningPairsW(dc, pairs, read.data());
    font->kerning = static_cast<FONT_KERNING_PAIR*>(MemAllocZeroed(got * sizeof(FONT_KERNING_PAIR), kFontPlatformSource, __LINE__));
    if (font->kerning == nullptr) {
      AppendLogUtf16(u"カーニングペア情報を格納するメモリの確保に失敗しました in CFont");
      WinApiTable.SelectObject(dc, oldFont);
      WinApiTable.DeleteDC(dc);
      ReleaseAll(font);
      return -1;
    }
    // Sorted by (first << 16 | second); a pair goes before the first that is not smaller.
    uint32_t count = 0;
    for (DWORD i = 0; i < got; ++i) {
      // Amounts are scaled down like the metrics, with a quarter of the factor added first. At
      // factor 4, 7 becomes (7 + 1) / 4 = 2, and -7 becomes -6 / 4 = -1, as the division cuts
      // towards zero.
      FONT_KERNING_PAIR pair{read[i].wFirst, read[i].wSecond, (read[i].iKernAmount + factor / 4) / factor, 0};
      const uint32_t key = pair.first << 16 | pair.second;
      uint32_t at = 0;
      while (at < count && (font->kerning[at].first << 16 | font->kerning[at].second) < key) ++at;
      // The array holds got entries and count is still below got here, so moving the tail up by
      // one stays inside it.
      std::memmove(&font->kerning[at + 1], &font->kerning[at], (count - at) * sizeof(FONT_KERNING_PAIR));
      font->kerning[at] = pair;
      ++count;
    }
    font->metrics.kerningCount = count;
  }
  WinApiTable.SelectObject(dc, oldFont);
  WinApiTable.DeleteDC(dc);
  return 0;
}

// Drops the GDI font alone; the DIB, ranges and glyph buffer stay. Clearing the pointer keeps
// Font_Platform_Release from deleting it again.
int Font_Platform_DeleteFontObject(FONT_HANDLE_DATA* font) {
  if (font->platform->font != nullptr) WinApiTable.DeleteObject(font->platform->font);
  font->platform->font = nullptr;
  return 0;
}

// Frees what the platform part owns. Unlike ReleaseAll, it leaves the record's kerning array and
// count untouched.
int Font_Platform_Release(FONT_HANDLE_DATA* font) {
  FONT_PLATFORM_DATA& p = *font->platform;
  if (p.glyphBuffer != nullptr) MemFree(p.glyphBuffer);
  p.glyphBuffer = nullptr;
  p.glyphBufferSize = 0;
  if (p.font != nullptr) WinApiTable.DeleteObject(p.font);
  p.font = nullptr;
  if (p.dib != nullptr) WinApiTable.DeleteObject(p.dib);
  p.dib = nullptr;
  p.dibBits = nullptr;
  if (p.ranges != nullptr) MemFree(p.ranges);
  p.ranges = nullptr;
  return 0;
}

// Runs after Font_Platform_Create, whose noOutline, cellSize and font it uses. Outline fonts need
// nothing here, as GetGlyphOutline writes into the glyph buffer.
int Font_Platform_SetupCache(const FONT_CREATE_SETTINGS*, FONT_HANDLE_DATA* font, int) {
  FONT_PLATFORM_DATA& p = *font->platform;
  p.dib = nullptr;
  p.dibBits = nullptr;
  p.dibPitch = 0;
  if (font->fontDataFlag || !p.noOutline) return 0;
  HDC dc = WinApiTable.CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    AppendLogUtf16(u"デバイスコンテキストの取得に失敗しました\n");
    ReleaseAll(font);
    return -1;
  }
  HGDIOBJ old = WinApiTable.SelectObject(dc, p.font);
  // Text drawn into the DIB has no grey levels or supersampling, so the type falls back to the
  // plain one; bit 0 carries the edge over.
  if (Font_TypeIsAntialiased(font->type)) font->type = (font->type & 1) != 0 ? DX_FONTTYPE_EDGE : DX_FONTTYPE_NORMAL;
  const int cell = font->metrics.cellSize;
  // BITMAPINFO declares a single palette entry, so the block is sized by hand for the header and
  // 256 colours.
  std::vector<uint8_t> infoBytes(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  auto* info = reinterpret_cast<BITMAPINFO*>(infoBytes.data());
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = cell;
  // A negative height makes the DIB top-down: the first byte of dibBits is the top left pixel.
  info->bmiHeader.biHeight = -cell;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 8;
  info->bmiHeader.biCompression = BI_RGB;
  info->bmiHeader.biSizeImage = static_cast<DWORD>(cell * cell);
  // A grey ramp makes each pixel's index equal its brightness, so white text on black reads back
  // as 255 and 0.
  for (int i = 0; i < 256; ++i) {
    RGBQUAD& q = reinterpret_cast<RGBQUAD*>(infoBytes.data() + sizeof(BITMAPINFOHEADER))[i];
    q.rgbBlue = q.rgbGreen = q.rgbRed = static_cast<BYTE>(i);
  }
  void* bits = nullptr;
  p.dib = WinApiTable.CreateDIBSection(dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
  WinApiTable.SelectObject(dc, old);
  WinApiTable.DeleteDC(dc);
  if (p.dib == nullptr) {
    AppendLogUtf16(u"フォントキャッシュ用の DIB の作成に失敗しました in CFont");
    ReleaseAll(font);
    return -1;
  }
  p.dibBits = static_cast<uint8_t*>(bits);
  BITMAP bitmap{};
  WinApiTable.GetObjectA(p.dib, sizeof bitmap, &bitmap);
  // DIB rows are padded to four bytes, so the pitch can exceed the cell: a cell of 21 has rows of
  // 24 bytes.
  p.dibPitch = bitmap.bmWidthBytes;
  return 0;
}

// Opens a batch for one font. On failure the shared context is left empty and -1 returned, so a
// following end call does nothing.
int Font_Platform_BeginGlyphs(FONT_HANDLE_DATA* font) {
  FONT_PLATFORM_DATA& p = *font->platform;
  g_glyphs = GlyphContext{};
  g_glyphs.dc = WinApiTable.CreateCompatibleDC(nullptr);
  if (g_glyphs.dc != nullptr) g_glyphs.oldFont = WinApiTable.SelectObject(g_glyphs.dc, p.font);
  if (g_glyphs.dc == nullptr || g_glyphs.oldFont == nullptr) {
    if (g_glyphs.dc != nullptr) WinApiTable.DeleteDC(g_glyphs.dc);
    g_glyphs = GlyphContext{};
    AppendLogUtf16(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
    return -1;
  }
  WinApi_GetTextMetrics(g_glyphs.dc, &g_glyphs.metrics);
  // White on opaque black matches the DIB's grey ramp, so the drawn pixels can be handed on as
  // coverage.
  if (p.noOutline && p.dib != nullptr) {
    g_glyphs.oldBitmap = WinApiTable.SelectObject(g_glyphs.dc, p.dib);
    WinApiTable.SetTextColor(g_glyphs.dc, RGB(255, 255, 255));
    WinApiTable.SetBkColor(g_glyphs.dc, 0);
    WinApiTable.SetBkMode(g_glyphs.dc, OPAQUE);
  }
  return 0;
}

int Font_Platform_EndGlyphs(FONT_HANDLE_DATA*) {
  if (g_glyphs.dc == nullptr) return 0;
  // The old objects go back before the context is deleted; otherwise the font and the DIB would
  // still be selected and could not be deleted later.
  WinApiTable.SelectObject(g_glyphs.dc, g_glyphs.oldFont);
  if (g_glyphs.oldBitmap != nullptr) WinApiTable.SelectObject(g_glyphs.dc, g_glyphs.oldBitmap);
  WinApiTable.DeleteDC(g_glyphs.dc);
  g_glyphs = GlyphContext{};
  return 0;
}

// Needs an open batch for the same font. Returns -1 when the glyph cannot be had, otherwise the
// result of Font_Glyph_AddToCache.
int Font_Platform_GetGlyph(FONT_HANDLE_DATA* font, FONT_GLYPH* glyph, uint32_t code, uint32_t selector, int) {
  FONT_PLATFORM_DATA& p = *font->platform;
  const bool space = code == 0x20 || code == Font_IdeographicSpace();
  // Only a font with substitutes checks its ranges: a character it lacks is then refused instead
  // of being cached as the font's missing-glyph shape. A range ends before wcLow + cGlyphs, so
  // 0x3041 with 3 glyphs covers 0x3041 to 0x3043.
  if (!space && font->substituteCount > 0 && p.ranges != nullptr) {
    bool inside = false;
    for (DWORD i = 0; i < p.ranges->cRanges && !inside; ++i)
      inside = code >= p.ranges->ranges[i].wcLow && code < static_cast<uint32_t>(p.ranges->ranges[i].wcLow) +
                                                             p.ranges->ranges[i].cGlyphs;
    if (!inside) return -1;
  }
  char16_t text[16] = {};
  // The result is in bytes and halved to UTF-16 units; a code above U+FFFF takes 4 bytes, thus 2
  // units. A selector is appended straight after it.
  int units = CharCode_PutChar(code, CHARCODE_UTF16LE, text, 12) / 2;
  if (selector != 0) units += CharCode_PutChar(selector, CHARCODE_UTF16LE, text + units, 12) / 2;
  if (p.noOutline) {
    if (p.dib == nullptr) return -1;
    SIZE size{};
    WinApi_GetTextExtentPoint32(g_glyphs.dc, text, units, &size);
    const int cell = font->metrics.cellSize;
    // One DIB serves every glyph of the font, so whatever the previous one left must be wiped
    // before drawing.
    std::memset(p.dibBits, 0, static_cast<size_t>(p.dibPitch) * cell);
    WinApi_TextOut(g_glyphs.dc, 0, 0, text, units);
    // The DIB holds one cell: a wider or taller text is handed over cut to it.
    return Font_Glyph_AddToCache(font, glyph, code, selector, space ? 1 : 0, 5, p.dibBits, std::min<int>(size.cx, cell),
                                 std::min<int>(size.cy, cell), p.dibPitch, 0, 0, size.cx, 1);
  }
  // format tells the cache how to read the pixels. Supersampled types fetch one-bit glyphs at the
  // enlarged size; grey types fetch one byte per pixel, with the finer GRAY8 levels only for a
  // texture cache that is not 16-bit.
  int format = 0;
  UINT ggo = GGO_BITMAP;
  switch (font->type) {
    case DX_FONTTYPE_ANTIALIASING_4X4:
    case DX_FONTTYPE_ANTIALIASING_EDGE_4X4: format = 1; break;
    case DX_FONTTYPE_ANTIALIASING_8X8:
    case DX_FONTTYPE_ANTIALIASING_EDGE_8X8: format = 2; break;
    case DX_FONTTYPE_ANTIALIASING_16X16:
    case DX_FONTTYPE_ANTIALIASING_EDGE_16X16: format = 3; break;
    case DX_FONTTYPE_ANTIALIASING:
    case DX_FONTTYPE_ANTIALIASING_EDGE:
      if (font->textureCache && font->cacheColorBits != 16) {
        format = 7;
        ggo = GGO_GRAY8_BITMAP;
      } else {
        format = 6;
        ggo = GGO_GRAY4_BITMAP;
      }
      break;
    default: format = 0; break;
  }
  UINT character = code;
  // GetGlyphOutline takes a single 16-bit character, so surrogate pairs and selector sequences are
  // first turned into a glyph index.
  if (code > 0xFFFF || selector != 0) {
    WORD index = 0;
    if (selector != 0) {
      if (WinApiTable.ScriptItemize == nullptr || WinApiTable.ScriptShape == nullptr) {
        AppendLogUtf16(u"Win32API ScriptShape 又は Win32 ScriptItemize が使用できませんでした\n");
        return -1;
      }
      // ScriptItemize is told 2 items but given room for 3, because it adds a closing item after
      // the last real one.
      SCRIPT_ITEM items[3] = {};
      int itemCount = 0;
      if (WinApiTable.ScriptItemize(text, units, 2, nullptr, nullptr, items, &itemCount) != 0) return -1;
      SCRIPT_CACHE cache = nullptr;
      WORD glyphs[22] = {}, clusters[16] = {};
      SCRIPT_VISATTR attributes[22] = {};
      int glyphCount = 0;
      if (WinApiTable.ScriptShape(g_glyphs.dc, &cache, text, units, 22, &items[0].a, glyphs, clusters, attributes,
                                  &glyphCount) != 0 ||
          glyphCount <= 0) {
        AppendLogUtf16(u"Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました\n");
        return -1;
      }
      // Only the first item is shaped and only its first glyph kept: the base character and its
      // selector are expected to merge into one variant glyph.
      index = glyphs[0];
    } else {
      WCHAR glyphs[4] = {};
      GCP_RESULTSW results{};
      results.lStructSize = sizeof results;
      results.lpGlyphs = glyphs;
      results.nGlyphs = 4;
      if (WinApi_GetCharacterPlacement(g_glyphs.dc, text, units, 0, &results, GCP_GLYPHSHAPE) == 0) {
        AppendLogUtf16(u"Win32API GetCharacterPlacement が失敗しました\n");
        return -1;
      }
      index = glyphs[0];
    }
    character = index;
    // Without this flag GDI would read the index as a character code.
    ggo |= GGO_GLYPH_INDEX;
  }
  GLYPHMETRICS gm{};
  // With no buffer this returns the bitmap's byte count and fills gm, whose advance is all that
  // spaces and blank glyphs need.
  const DWORD size = WinApi_GetGlyphOutline(g_glyphs.dc, character, ggo, &gm, 0, nullptr, &kIdentityGlyphMatrix);
  if (size == GDI_ERROR) {
    AppendLogUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  if (space) {
    return Font_Glyph_AddToCache(font, glyph, code, selector, 1, format, nullptr, 0, 0, 0, 0, 0, gm.gmCellIncX, 1);
  }
  if (size == 0) {
    return Font_Glyph_AddToCache(font, glyph, code, selector, 0, 0, nullptr, 0, 0, 0, 0, 0, gm.gmCellIncX, 1);
  }
  const bool grey = format >= 6;
  // GDI pads glyph rows to four bytes. A width of 13 needs 2 bytes at one bit per pixel, padded to
  // 4, or 13 bytes in grey, padded to 16.
  const uint32_t pitch = ((grey ? gm.gmBlackBoxX : (gm.gmBlackBoxX + 7) / 8) + 3) & ~3u;
  const uint32_t rows = size / pitch;
  // Room for the bitmap and rows + 2 spare rows. For 320 bytes at pitch 16, rows is 20 and need is
  // 320 + 22 * 16 = 672.
  const uint64_t need = static_cast<uint64_t>(size) + static_cast<uint64_t>(rows + 2) * pitch;
  if (need > 0x7FFFFFFF) return -1;
  // The buffer only grows and stays with the font, so later glyphs of the same or smaller size
  // need no allocation.
  if (p.glyphBufferSize < need) {
    if (p.glyphBuffer != nullptr) MemFree(p.glyphBuffer);
    p.glyphBuffer = static_cast<uint8_t*>(MemAlloc(static_cast<uint32_t>(need), kFontPlatformSource, __LINE__));
    p.glyphBufferSize = p.glyphBuffer != nullptr ? static_cast<uint32_t>(need) : 0;
    if (p.glyphBuffer == nullptr) {
      AppendLogUtf16(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
      return -1;
    }
  }
  std::memset(p.glyphBuffer, 0, need);
  // The bitmap starts after rows + 1 zeroed rows, leaving one zeroed row behind it. In the example
  // above it fills bytes 336 to 655 of 672.
  uint8_t* pixels = p.glyphBuffer + static_cast<size_t>(rows + 1) * pitch;
  if (WinApi_GetGlyphOutline(g_glyphs.dc, character, ggo, &gm, size, pixels, &kIdentityGlyphMatrix) == GDI_ERROR) {
    AppendLogUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  // The origin's y counts upwards from the baseline, so the ascent minus it is the drop from the
  // top of the cell: 30 and 24 give 6. Positions and advance are passed at the enlarged scale, not
  // divided by the factor.
  return Font_Glyph_AddToCache(font, glyph, code, selector, 0, format, pixels, static_cast<int>(gm.gmBlackBoxX),
                               static_cast<int>(rows), static_cast<int>(pitch), gm.gmptGlyphOrigin.x,
                               g_glyphs.metrics.tmAscent - gm.gmptGlyphOrigin.y, gm.gmCellIncX, 1);
}

// The return value is 0 whatever was found; results are read from state. A null face leaves the
// name empty, which makes GDI list all faces.
int Font_Platform_EnumFonts(FONT_ENUM_STATE* state, int byCharSet, int charSetIndex) {
  WinApi_EnsureLoaded();
  LOGFONTW log{};
  log.lfCharSet = static_cast<BYTE>(byCharSet && charSetIndex >= 0 ? Font_CharSetToGdi(charSetIndex) : DEFAULT_CHARSET);
  if (state->face != nullptr)
    for (int i = 0; i < 31 && state->face[i] != 0; ++i) log.lfFaceName[i] = state->face[i];
  HDC screen = WinApiTable.GetDC(nullptr);
  // A search by character set goes directly to EnumCheckProc, so japaneseOnly takes effect only in
  // the general listing.
  WinApi_EnumFontFamiliesEx(screen, &log, byCharSet ? EnumCheckProc : EnumListProc, reinterpret_cast<LPARAM>(state), 0);
  WinApiTable.ReleaseDC(nullptr, screen);
  return 0;
}

}  // namespace ZeRad
