// Font-data images: the 24 plain header bytes, the packed rest of the header (face name,
// metric block, pixel format, glyph records, kerning pairs), then the glyph pixels.
#include "tools/font_data_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>

#include "tools/archive_codec.h"
#include "tools/tool_registry.h"

namespace plavo::tools {

namespace {

// Stores the low 16 bits, low byte first, over bytes that already exist: 0x12345 leaves 45 23.
// Nothing is appended, so out must already reach past at + 1.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  Put16(out, at, v & 0xFFFF);
  Put16(out, at + 2, v >> 16);
}

}  // namespace

// Rounds a row up to whole bytes: 9 pixels take 2 bytes in format 0, 5 in format 1 and 9 in any
// other format.
uint32_t FontDataRowBytes(int pixelFormat, uint32_t width) {
  return pixelFormat == 0 ? (width + 7) / 8 : pixelFormat == 1 ? (width + 1) / 2 : width;
}

// Pixels come first because the glyph records need their offsets. The header is then filled in at
// its unpacked positions, counted from the start of the image, packed without its first 24 bytes
// and joined to the plain header and the pixels.
std::vector<uint8_t> WriteFontData(const FontData& font) {
  // The pixel data, glyph by glyph.
  std::vector<uint8_t> pixels;
  std::vector<uint32_t> offsets;
  size_t buffer = 0;
  for (const FontDataGlyph& g : font.glyphs) {
    // Taken before the glyph's bytes are appended, so it counts from the start of the pixel block:
    // after a first glyph of 10 stored bytes, the second gets 10.
    offsets.push_back(static_cast<uint32_t>(pixels.size()));
    // Tracks the largest unpacked glyph, even when its pixels are stored packed; this goes into
    // the plain header at 12.
    buffer = std::max(buffer, g.pixels.size());
    if (g.compressed) {
      const std::vector<uint8_t> packed = ArchiveLzEncode(std::span<const uint8_t>(g.pixels));
      pixels.insert(pixels.end(), packed.begin(), packed.end());
    } else {
      pixels.insert(pixels.end(), g.pixels.begin(), g.pixels.end());
    }
  }
  // Sorted in a copy, since font is const. Duplicate pairs are both kept.
  std::vector<FontDataKerning> kerning = font.kerning;
  std::sort(kerning.begin(), kerning.end(), [](const FontDataKerning& a, const FontDataKerning& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  // The whole header as it reads once decoded (version 1 layout).
  std::vector<uint8_t> header(412 + 32 * font.glyphs.size() + 16 * kerning.size(), 0);
  // At most 127 units are copied, filling bytes 24 to 277, so the zeros at 278 and 279 still end
  // the name before the metrics begin at 280.
  for (size_t i = 0; i < font.face.size() && i < 127; ++i) Put16(header, 24 + 2 * i, font.face[i]);
  Put16(header, 280, font.thickness);
  Put16(header, 282, font.size);
  Put16(header, 284, font.height);
  Put16(header, 286, static_cast<uint16_t>(font.topAdjust));
  header[288] = font.italic;
  Put16(header, 290, font.cellSize);
  Put16(header, 292, font.charSetIndex);
  Put16(header, 294, font.charCode);
  Put16(header, 296, static_cast<uint16_t>(font.ascent));
  Put32(header, 300, static_cast<uint32_t>(kerning.size()));
  header[344] = static_cast<uint8_t>(font.pixelFormat);
  for (size_t i = 0; i < font.glyphs.size(); ++i) {
    const FontDataGlyph& g = font.glyphs[i];
    // Records are 32 bytes each from 412 on, so the third glyph starts at 476. Bytes not set below
    // stay zero.
    const size_t at = 412 + 32 * i;
    Put32(header, at, g.code);
    header[at + 4] = g.compressed ? 1 : 0;
    Put16(header, at + 6, static_cast<uint16_t>(g.x));
    Put16(header, at + 8, static_cast<uint16_t>(g.y));
    Put16(header, at + 10, static_cast<uint16_t>(g.advance));
    Put16(header, at + 12, g.width);
    Put16(header, at + 14, g.height);
    // An offset of 0 counts as given; a negative one selects the position measured above. The
    // override changes the record alone, not where the pixels are written.
    Put32(header, at + 16, g.offset >= 0 ? static_cast<uint32_t>(g.offset) : offsets[i]);
    // The pitch is recorded without rearranging g.pixels, whose rows must already be laid out to
    // it.
    Put32(header, at + 20, g.pitch != 0 ? g.pitch : FontDataRowBytes(font.pixelFormat, g.width));
  }
  for (size_t i = 0; i < kerning.size(); ++i) {
    // The pairs follow the last glyph record: with three glyphs they start at 412 + 96 = 508. The
    // last 4 of each pair's 16 bytes stay zero.
    const size_t at = 412 + 32 * font.glyphs.size() + 16 * i;
    Put32(header, at, kerning[i].first);
    Put32(header, at + 4, kerning[i].second);
    Put32(header, at + 8, static_cast<uint32_t>(kerning[i].amount));
  }
  // Must come after all the writes above, which use version 1 positions. Removing the 44 bytes
  // moves the first glyph record from 412 to 368.
  if (font.version == 0) header.erase(header.begin() + 300, header.begin() + 344);
  const std::vector<uint8_t> packed =
      ArchiveLzEncode(std::span<const uint8_t>(header.data() + 24, header.size() - 24));
  std::vector<uint8_t> out(24, 0);
  out[0] = 'F', out[1] = 'N', out[2] = 'T', out[3] = 'F';
  Put16(out, 4, static_cast<uint32_t>(font.version));
  // The plain header plus the packed part, which is also where the pixel block begins; the
  // measured glyph offsets are relative to this point.
  Put32(out, 8, static_cast<uint32_t>(24 + packed.size()));
  Put32(out, 12, static_cast<uint32_t>(buffer));
  Put32(out, 16, static_cast<uint32_t>(font.glyphs.size()));
  Put32(out, 20, static_cast<uint32_t>(std::count_if(font.glyphs.begin(), font.glyphs.end(),
                                                     [](const FontDataGlyph& g) { return g.code > 0xFFFF; })));
  out.insert(out.end(), packed.begin(), packed.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// The longest row sets the width, and shorter rows stay clear on their right. The pixels are kept
// unpacked even when compressed is true, because WriteFontData does the packing.
FontDataGlyph FontDataGlyphFromArt(uint32_t code, int pixelFormat, const std::vector<std::string>& rows, int16_t x,
                                   int16_t y, int16_t advance, bool compressed) {
  FontDataGlyph g;
  g.code = code;
  g.x = x, g.y = y, g.advance = advance;
  g.compressed = compressed;
  g.height = static_cast<uint16_t>(rows.size());
  for (const std::string& row : rows) g.width = std::max<uint16_t>(g.width, static_cast<uint16_t>(row.size()));
  g.pitch = FontDataRowBytes(pixelFormat, g.width);
  // Starts all clear because the two smaller formats OR their pixels into shared bytes.
  g.pixels.assign(static_cast<size_t>(g.pitch) * g.height, 0);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c] != '#') continue;
      uint8_t* row = g.pixels.data() + r * g.pitch;
      // The leftmost pixel takes the highest bit: column 10 sets 0x20 in byte 1. With 4 bits, even
      // columns take the high half of the byte.
      if (pixelFormat == 0) row[c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
      else if (pixelFormat == 1) row[c / 2] |= static_cast<uint8_t>(c % 2 == 0 ? 0xF0 : 0x0F);
      else row[c] = 255;
    }
  return g;
}

namespace {

// Small images of every pixel format, packed and plain, in both versions, with a kerning pair
// and a glyph above U+FFFF: seeds for the font-data fuzz target.
int RunSamples(const std::vector<std::string_view>& args) {
  if (args.size() != 1) return 2;
  const std::filesystem::path folder(args[0]);
  std::error_code error;
  // The error code keeps this call from throwing on a file system error; a folder that could not
  // be made shows up when the first file fails to open.
  std::filesystem::create_directories(folder, error);
  const std::vector<std::string> art = {".##.", "#..#", "####", "#..#", "#..#"};
  int written = 0;
  for (int format = 0; format < 3; ++format)
    for (int version = 0; version < 2; ++version) {
      FontData font;
      font.version = version;
      font.face = u"Sample";
      font.pixelFormat = format;
      // This glyph is packed in version 1 alone, while the next is plain and the last packed in
      // both, so each image mixes the two kinds of storage.
      font.glyphs.push_back(FontDataGlyphFromArt('A', format, art, 1, 4, 6, version == 1));
      font.glyphs.push_back(FontDataGlyphFromArt('V', format, {"#..#", "#..#", ".##."}, 1, 6, 6, false));
      font.glyphs.push_back(FontDataGlyphFromArt(0x20B9F, format, art, 0, 2, 8, true));
      font.kerning.push_back({'A', 'V', -1});
      const std::vector<uint8_t> bytes = WriteFontData(font);
      const std::filesystem::path path = folder / ("sample-" + std::to_string(format) + "-v" +
                                                   std::to_string(version) + ".fntf");
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
      ++written;
    }
  std::printf("%d font-data images written\n", written);
  return 0;
}

}  // namespace

PLAVO_TOOL_COMMAND("font", "data-samples", "OUTDIR  (writes small font-data images)", RunSamples);

}  // namespace plavo::tools
