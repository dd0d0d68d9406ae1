// Writes font-data images ("FNTF"): pre-rendered glyphs with the font's metrics and kerning
// pairs, the header packed with the archive LZ format and each glyph's pixels packed or plain.
// The library reads them as fonts that need no platform font; the tests and the fuzz seeds
// make their fixtures with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plavo::tools {

struct FontDataGlyph {
  uint32_t code = 0;
  int16_t x = 0, y = 0, advance = 0;  // offsets from the pen and the line top, pen movement
  uint16_t width = 0, height = 0;
  uint32_t pitch = 0;            // 0: the tightest pitch for the width
  std::vector<uint8_t> pixels;   // rows of the pitch, in the image's pixel format
  bool compressed = false;
  int64_t offset = -1;           // where the record says its pixels lie; -1: where they are written
};

struct FontDataKerning {
  uint32_t first = 0, second = 0;
  int32_t amount = 0;
};

struct FontData {
  int version = 1;  // 0 lacks the 44 bytes after the ascent (kerning count and reserve)
  std::u16string face;
  uint16_t thickness = 6, size = 16, height = 16;
  int16_t topAdjust = 0;
  uint8_t italic = 0;
  uint16_t cellSize = 16, charSetIndex = 0, charCode = 0xFFFF;
  int16_t ascent = 14;
  int pixelFormat = 0;  // 0: 1 bit, 1: 4 bits, 2: 8 bits per pixel
  std::vector<FontDataGlyph> glyphs;
  std::vector<FontDataKerning> kerning;  // sorted by first, then second, when written
};

// The tightest row size of width pixels in a pixel format.
uint32_t FontDataRowBytes(int pixelFormat, uint32_t width);

std::vector<uint8_t> WriteFontData(const FontData& font);

// A glyph drawn from rows of text ('#' set, anything else clear) in a pixel format: set pixels
// get the format's top level.
FontDataGlyph FontDataGlyphFromArt(uint32_t code, int pixelFormat, const std::vector<std::string>& rows,
                                   int16_t x, int16_t y, int16_t advance, bool compressed);

}  // namespace plavo::tools
