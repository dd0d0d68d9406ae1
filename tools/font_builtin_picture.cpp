// plavo-tool font builtin-data: writes library/font/builtin_font_data.inc, the built-in bitmap
// font that stands in when no platform font can be made: a font-data image without glyphs and
// the picture of its 128 character cells (16 columns and 8 rows of 8 x 16 pixels, magenta where
// transparent) as an uncompressed BMP, packed with the archive LZ format and written as base64
// text with a six-character length prefix. The glyphs are drawn below, one text line each.
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "tools/archive_codec.h"
#include "tools/font_data_writer.h"
#include "tools/tool_registry.h"

namespace plavo::tools {

namespace {

// Codes 32 to 126: rows from the cap line down ('|' between rows, '#' set), 5 pixels wide.
// Row 0 lies 3 pixels below the cell's top; rows 0 to 8 hold capitals and digits, rows 3 to 8
// the x-height, rows 9 to 11 descenders. Missing rows are clear.
constexpr const char* kGlyphs[95] = {
    "",                                                          // space
    "..#..|..#..|..#..|..#..|..#..|..#..|.....|..#..|..#..",     // !
    ".#.#.|.#.#.|.#.#.",                                         // "
    ".....|.#.#.|.#.#.|#####|.#.#.|#####|.#.#.|.#.#.",           // #
    "..#..|.####|#.#..|#.#..|.###.|..#.#|..#.#|####.|..#..",     // $
    "##...|##..#|...#.|...#.|..#..|.#...|.#...|#..##|...##",     // %
    ".##..|#..#.|#..#.|.##..|.#...|#.#.#|#..#.|#..#.|.##.#",     // &
    "..#..|..#..|..#..",                                         // '
    "...#.|..#..|.#...|.#...|.#...|.#...|.#...|..#..|...#.",     // (
    ".#...|..#..|...#.|...#.|...#.|...#.|...#.|..#..|.#...",     // )
    ".....|..#..|#.#.#|.###.|#.#.#|..#..",                       // *
    ".....|.....|..#..|..#..|#####|..#..|..#..",                 // +
    ".....|.....|.....|.....|.....|.....|.....|..##.|..##.|..#..|.#...",  // ,
    ".....|.....|.....|.....|#####",                             // -
    ".....|.....|.....|.....|.....|.....|.....|..##.|..##.",     // .
    "....#|....#|...#.|...#.|..#..|.#...|.#...|#....|#....",     // /
    ".###.|#...#|#..##|#.#.#|#.#.#|#.#.#|##..#|#...#|.###.",     // 0
    "..#..|.##..|#.#..|..#..|..#..|..#..|..#..|..#..|#####",     // 1
    ".###.|#...#|....#|....#|...#.|..#..|.#...|#....|#####",     // 2
    ".###.|#...#|....#|....#|..##.|....#|....#|#...#|.###.",     // 3
    "...#.|..##.|.#.#.|#..#.|#..#.|#####|...#.|...#.|...#.",     // 4
    "#####|#....|#....|####.|....#|....#|....#|#...#|.###.",     // 5
    "..##.|.#...|#....|####.|#...#|#...#|#...#|#...#|.###.",     // 6
    "#####|....#|....#|...#.|...#.|..#..|..#..|..#..|..#..",     // 7
    ".###.|#...#|#...#|#...#|.###.|#...#|#...#|#...#|.###.",     // 8
    ".###.|#...#|#...#|#...#|#...#|.####|....#|...#.|.##..",     // 9
    ".....|.....|..##.|..##.|.....|.....|.....|..##.|..##.",     // :
    ".....|.....|..##.|..##.|.....|.....|.....|..##.|..##.|..#..|.#...",  // ;
    "....#|...#.|..#..|.#...|#....|.#...|..#..|...#.|....#",     // <
    ".....|.....|.....|#####|.....|#####",                       // =
    "#....|.#...|..#..|...#.|....#|...#.|..#..|.#...|#....",     // >
    ".###.|#...#|....#|...#.|..#..|..#..|.....|..#..|..#..",     // ?
    ".###.|#...#|#.###|#.#.#|#.#.#|#.##.|#....|#...#|.###.",     // @
    "..#..|.#.#.|#...#|#...#|#...#|#####|#...#|#...#|#...#",     // A
    "####.|#...#|#...#|#...#|####.|#...#|#...#|#...#|####.",     // B
    ".###.|#...#|#....|#....|#....|#....|#....|#...#|.###.",     // C
    "###..|#..#.|#...#|#...#|#...#|#...#|#...#|#..#.|###..",     // D
    "#####|#....|#....|#....|####.|#....|#....|#....|#####",     // E
    "#####|#....|#....|#....|####.|#....|#....|#....|#....",     // F
    ".###.|#...#|#....|#....|#.###|#...#|#...#|#...#|.####",     // G
    "#...#|#...#|#...#|#...#|#####|#...#|#...#|#...#|#...#",     // H
    ".###.|..#..|..#..|..#..|..#..|..#..|..#..|..#..|.###.",     // I
    "..###|...#.|...#.|...#.|...#.|...#.|#..#.|#..#.|.##..",     // J
    "#...#|#..#.|#.#..|##...|##...|#.#..|#..#.|#...#|#...#",     // K
    "#....|#....|#....|#....|#....|#....|#....|#....|#####",     // L
    "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#|#...#|#...#",     // M
    "#...#|##..#|##..#|#.#.#|#.#.#|#..##|#..##|#...#|#...#",     // N
    ".###.|#...#|#...#|#...#|#...#|#...#|#...#|#...#|.###.",     // O
    "####.|#...#|#...#|#...#|####.|#....|#....|#....|#....",     // P
    ".###.|#...#|#...#|#...#|#...#|#...#|#.#.#|#..#.|.##.#",     // Q
    "####.|#...#|#...#|#...#|####.|#.#..|#..#.|#...#|#...#",     // R
    ".###.|#...#|#....|#....|.###.|....#|....#|#...#|.###.",     // S
    "#####|..#..|..#..|..#..|..#..|..#..|..#..|..#..|..#..",     // T
    "#...#|#...#|#...#|#...#|#...#|#...#|#...#|#...#|.###.",     // U
    "#...#|#...#|#...#|#...#|.#.#.|.#.#.|.#.#.|..#..|..#..",     // V
    "#...#|#...#|#...#|#...#|#.#.#|#.#.#|#.#.#|##.##|#...#",     // W
    "#...#|#...#|.#.#.|.#.#.|..#..|.#.#.|.#.#.|#...#|#...#",     // X
    "#...#|#...#|.#.#.|.#.#.|..#..|..#..|..#..|..#..|..#..",     // Y
    "#####|....#|...#.|...#.|..#..|.#...|.#...|#....|#####",     // Z
    ".###.|.#...|.#...|.#...|.#...|.#...|.#...|.#...|.###.",     // [
    "#....|#....|.#...|.#...|..#..|...#.|...#.|....#|....#",     // backslash
    ".###.|...#.|...#.|...#.|...#.|...#.|...#.|...#.|.###.",     // ]
    "..#..|.#.#.|#...#",                                         // ^
    ".....|.....|.....|.....|.....|.....|.....|.....|.....|.....|#####",  // _
    ".#...|..#..|...#.",                                         // `
    ".....|.....|.....|.###.|....#|.####|#...#|#...#|.####",     // a
    "#....|#....|#....|####.|#...#|#...#|#...#|#...#|####.",     // b
    ".....|.....|.....|.###.|#...#|#....|#....|#...#|.###.",     // c
    "....#|....#|....#|.####|#...#|#...#|#...#|#...#|.####",     // d
    ".....|.....|.....|.###.|#...#|#####|#....|#...#|.###.",     // e
    "..##.|.#..#|.#...|####.|.#...|.#...|.#...|.#...|.#...",     // f
    ".....|.....|.....|.####|#...#|#...#|#...#|#...#|.####|....#|#...#|.###.",  // g
    "#....|#....|#....|####.|#...#|#...#|#...#|#...#|#...#",     // h
    ".....|..#..|.....|.##..|..#..|..#..|..#..|..#..|.###.",     // i
    ".....|...#.|.....|..##.|...#.|...#.|...#.|...#.|...#.|...#.|#..#.|.##..",  // j
    "#....|#....|#....|#..#.|#.#..|##...|#.#..|#..#.|#...#",     // k
    ".##..|..#..|..#..|..#..|..#..|..#..|..#..|..#..|.###.",     // l
    ".....|.....|.....|##.#.|#.#.#|#.#.#|#.#.#|#.#.#|#.#.#",     // m
    ".....|.....|.....|####.|#...#|#...#|#...#|#...#|#...#",     // n
    ".....|.....|.....|.###.|#...#|#...#|#...#|#...#|.###.",     // o
    ".....|.....|.....|####.|#...#|#...#|#...#|#...#|####.|#....|#....|#....",  // p
    ".....|.....|.....|.####|#...#|#...#|#...#|#...#|.####|....#|....#|....#",  // q
    ".....|.....|.....|#.##.|##..#|#....|#....|#....|#....",     // r
    ".....|.....|.....|.####|#....|.###.|....#|....#|####.",     // s
    ".....|.#...|.#...|####.|.#...|.#...|.#...|.#..#|..##.",     // t
    ".....|.....|.....|#...#|#...#|#...#|#...#|#..##|.##.#",     // u
    ".....|.....|.....|#...#|#...#|#...#|.#.#.|.#.#.|..#..",     // v
    ".....|.....|.....|#...#|#...#|#.#.#|#.#.#|#.#.#|.#.#.",     // w
    ".....|.....|.....|#...#|.#.#.|..#..|..#..|.#.#.|#...#",     // x
    ".....|.....|.....|#...#|#...#|#...#|#...#|#...#|.####|....#|#...#|.###.",  // y
    ".....|.....|.....|#####|...#.|..#..|.#...|#....|#####",     // z
    "...##|..#..|..#..|..#..|##...|..#..|..#..|..#..|...##",     // {
    "..#..|..#..|..#..|..#..|..#..|..#..|..#..|..#..|..#..|..#..|..#..",  // |
    "##...|..#..|..#..|..#..|...##|..#..|..#..|..#..|##...",     // }
    ".....|.....|.....|.##.#|#..#.",                             // ~
};

constexpr int kCell = 8, kCellHeight = 16, kColumns = 16, kRows = 8;
constexpr int kArtLeft = 1, kArtTop = 3;

// The 128 x 128 picture as a 24-bit BMP: magenta, with the set pixels of each glyph white.
std::vector<uint8_t> PictureBmp() {
  constexpr int width = kCell * kColumns, height = kCellHeight * kRows;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 255, pixels[i + 1] = 0, pixels[i + 2] = 255;
  for (int code = 32; code < 127; ++code) {
    const int left = (code % kColumns) * kCell + kArtLeft, top = (code / kColumns) * kCellHeight + kArtTop;
    int row = 0, column = 0;
    for (const char* p = kGlyphs[code - 32]; *p != 0; ++p) {
      if (*p == '|') {
        ++row, column = 0;
        continue;
      }
      if (*p == '#') {
        const int y = height - 1 - (top + row);  // BMP rows run from the bottom
        uint8_t* at = pixels.data() + (static_cast<size_t>(y) * width + left + column) * 3;
        at[0] = at[1] = at[2] = 255;
      }
      ++column;
    }
  }
  std::vector<uint8_t> bmp(54, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(54 + pixels.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  bmp[26] = 1;
  bmp[28] = 24;
  put32(34, static_cast<uint32_t>(pixels.size()));
  bmp.insert(bmp.end(), pixels.begin(), pixels.end());
  return bmp;
}

// Base64 with a six-character length prefix (the length's low three bytes as one group, its
// top byte in two more characters) and no padding, as the library decodes it.
std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  auto group = [&](uint32_t v, int chars) {
    for (int i = 0; i < chars; ++i) out += alphabet[(v >> (18 - 6 * i)) & 63];
  };
  const auto n = static_cast<uint32_t>(bytes.size());
  group((n & 0xFF) << 16 | (n >> 8 & 0xFF) << 8 | (n >> 16 & 0xFF), 4);
  const uint32_t top = n >> 24;
  group(top << 16, 2);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) group(static_cast<uint32_t>(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2], 4);
  if (bytes.size() - i == 1) group(static_cast<uint32_t>(bytes[i]) << 16, 2);
  if (bytes.size() - i == 2) group(static_cast<uint32_t>(bytes[i]) << 16 | bytes[i + 1] << 8, 3);
  return out;
}

std::string BuiltinFontSource() {
  FontData font;
  font.face = u"";
  font.size = 16;
  font.height = 16;
  font.cellSize = 8;
  font.ascent = 12;
  const std::vector<uint8_t> image = WriteFontData(font);
  const std::vector<uint8_t> bmp = PictureBmp();
  const std::string text = Base64(ArchiveLzEncode(std::span<const uint8_t>(bmp)));
  std::string out =
      "// Written by `plavo-tool font builtin-data`; edit the glyphs in tools/font_builtin_picture.cpp.\n"
      "// The built-in font's font-data image (no glyphs of its own) and its 128-cell picture.\n"
      "inline constexpr unsigned char kBuiltinFontImage[] = {";
  for (size_t i = 0; i < image.size(); ++i) {
    if (i % 16 == 0) out += "\n   ";
    char hex[8];
    std::snprintf(hex, sizeof hex, " 0x%02x,", image[i]);
    out += hex;
  }
  out += "\n};\ninline constexpr char kBuiltinFontPicture[] =";
  for (size_t i = 0; i < text.size(); i += 96) out += "\n    \"" + text.substr(i, 96) + "\"";
  out += ";\n";
  return out;
}

int RunBuiltinData(const std::vector<std::string_view>& args) {
  if (args.size() != 1) return 2;
  std::ofstream out{std::string(args[0]), std::ios::binary};
  out << BuiltinFontSource();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", std::string(args[0]).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

PLAVO_TOOL_COMMAND("font", "builtin-data", "OUT.inc  (writes the built-in bitmap font's source)", RunBuiltinData);

}  // namespace plavo::tools
