// Fuzz target: a font file registered as a private font and used through the gdi32 font
// stand-in: metrics at two sizes, Unicode ranges, kerning pairs, glyph indices with a
// selector, glyph bitmaps in the 1-bit and grey formats, and text into a DIB.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/gdi32.h"
#include "platform/win32/gdi32_font.h"
#include "tests/fixtures/temp_pattern.h"

namespace {

// Each FIXED is {fract, value}, so {0, 1} is 1.0 and the outlines come back unscaled and
// unrotated.
constexpr MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// Expects the font to be selected into `dc` already. Variable-sized results are fetched in two
// calls, one for the size and one to fill a buffer of exactly that size.
void Exercise(HDC dc) {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const DWORD rangeBytes = GetFontUnicodeRanges(dc, nullptr);
  if (rangeBytes != 0 && rangeBytes < (1u << 20)) {
    std::vector<uint8_t> block(rangeBytes);
    GetFontUnicodeRanges(dc, reinterpret_cast<GLYPHSET*>(block.data()));
  }
  const DWORD pairs = GetKerningPairsW(dc, 0, nullptr);
  std::vector<KERNINGPAIR> kerning(pairs);
  GetKerningPairsW(dc, pairs, kerning.data());
  WCHAR glyphs[8] = {};
  GCP_RESULTSW results{};
  results.lStructSize = sizeof results;
  results.lpGlyphs = glyphs;
  results.nGlyphs = 8;
  // The length counts UTF-16 units: one for A and a surrogate pair for each of the other two
  // characters, 1 + 2 + 2 = 5, within the 8 glyph slots.
  GetCharacterPlacementW(dc, u"A\U00020B9F\U000E0100", 5, 0, &results, GCP_GLYPHSHAPE);
  const UINT codes[] = {u'A', u'g', u' ', u'あ', u'漢', 0xFFFF, glyphs[1]};
  for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
    for (UINT format : {GGO_BITMAP, GGO_GRAY4_BITMAP, GGO_GRAY8_BITMAP}) {
      // Only the last entry, glyphs[1], is a glyph index rather than a character. `format` is the
      // loop's own copy, so the flag does not carry over.
      if (i + 1 == sizeof codes / sizeof codes[0]) format |= GGO_GLYPH_INDEX;
      GLYPHMETRICS gm{};
      const DWORD size = GetGlyphOutlineW(dc, codes[i], format, &gm, 0, nullptr, &kIdentity);
      // A glyph without pixels, such as a space, can report 0 bytes.
      if (size == GDI_ERROR || size == 0 || size > (16u << 20)) continue;
      std::vector<uint8_t> bits(size);
      GetGlyphOutlineW(dc, codes[i], format, &gm, size, bits.data(), &kIdentity);
    }
  }
  std::vector<uint8_t> infoBytes(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  auto* info = reinterpret_cast<BITMAPINFO*>(infoBytes.data());
  // The negative height makes the rows run top-down: 64 x 32 pixels at 8 bits, 2048 bytes.
  info->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 64, -32, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib == nullptr) return;
  HGDIOBJ old = SelectObject(dc, dib);
  SIZE extent{};
  GetTextExtentPoint32W(dc, u"Ag漢", 3, &extent);
  TextOutW(dc, 2, 2, u"Ag漢", 3);
  // A bitmap must be out of the DC before it is deleted.
  SelectObject(dc, old);
  DeleteObject(dib);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process ID keeps fuzzers running in parallel off each other's file.
  static const std::string path = plavo_test::TempPath("plavo-fuzz-font-" + std::to_string(getpid()) + ".ttf");
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  const std::u16string widePath(path.begin(), path.end());
  if (AddFontResourceExW(widePath.c_str(), FR_PRIVATE, nullptr) > 0) {
    const std::u16string family = Win32Font_PrivateFamily(widePath.c_str());
    // 16 asks for a cell height, upright at weight 400; -40 asks for a character height, italic at
    // weight 700.
    for (int height : {16, -40}) {
      HFONT font = family.empty() ? nullptr
                                  : CreateFontW(height, 0, 0, 0, height > 0 ? 400 : 700, height < 0, 0, 0,
                                                DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY, FIXED_PITCH,
                                                family.c_str());
      if (font == nullptr) continue;
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(dc, font);
      Exercise(dc);
      SelectObject(dc, old);
      DeleteDC(dc);
      DeleteObject(font);
    }
    // Takes the same path and flag as the registration, and runs before the file is deleted.
    RemoveFontResourceExW(widePath.c_str(), FR_PRIVATE, nullptr);
  }
  std::remove(path.c_str());
  return 0;
}
