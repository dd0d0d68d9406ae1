// The texture format table and the index rule.
#include "library/graphics/texture_format.h"

namespace ZeRad {

namespace {

// Builds one constant table of pixel formats and maps a graph's format description to a slot in
// it. The constructor fills slots by number and Graphics_GetTextureColorFormatIndex returns the
// same numbers, so the two must change together. Graphics_GetTextureColorFormatFor turns four
// switches into a description, asks for its index and returns the entry at that index.
struct TextureFormatTable {
  COLORFORMAT entries[kTextureFormatCount]{};
  TextureFormatTable() {
    SetupColorFormat(&entries[6], 16, 0xF800, 0x07E0, 0x001F, 0);
    SetupColorFormat(&entries[7], 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SetupColorFormat(&entries[8], 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    SetupColorFormat(&entries[9], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    SetupColorFormat(&entries[10], 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    SetupColorFormat(&entries[11], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    // Block kinds 1 to 11 take slots 12 to 22, which is why the index rule adds 11 to baseFormat.
    for (int block = 1; block <= 11; ++block) {
      COLORFORMAT& f = entries[11 + block];
      SetupARGB8ColorFormat(&f);
      f.Format = static_cast<uint8_t>(block);
      f.ColorBits = block == 1 ? 4 : 8;
    }
    // Channel formats: count, bits, float.
    const int channels[11][3] = {{4, 16, 0}, {4, 16, 1}, {4, 32, 1}, {1, 8, 0},  {1, 16, 0},
                                 {1, 16, 1}, {1, 32, 1}, {2, 8, 0},  {2, 16, 0}, {2, 16, 1},
                                 {2, 32, 1}};
    // Each channel row fills two slots 14 apart, the second for drawable graphs: row 3, one 8-bit
    // channel, lands in 27 and 41. The index rule uses these as bases, so the rows must keep their
    // order.
    for (int i = 0; i < 11; ++i) {
      SetupColorFormat(&entries[24 + i], 0, 0, 0, 0, 0, channels[i][0], channels[i][1],
                       channels[i][2]);
      SetupColorFormat(&entries[38 + i], 0, 0, 0, 0, 0, channels[i][0], channels[i][1],
                       channels[i][2]);
    }
    SetupColorFormat(&entries[35], 16, 0xF800, 0x07E0, 0x001F, 0);
    SetupColorFormat(&entries[36], 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SetupColorFormat(&entries[37], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
  }
};

const TextureFormatTable& Table() {
  // Built at the first call and kept, so the entry pointers handed out stay valid afterwards.
  static const TextureFormatTable table;
  return table;
}

}  // namespace

const COLORFORMAT* Graphics_GetTextureColorFormat(int index) {
  if (index < 0 || index >= kTextureFormatCount) return nullptr;
  return &Table().entries[index];
}

int Graphics_GetTextureColorFormatIndex(const GRAPHFORMAT_DESC* d) {
  const int bits = d->channelBits, colorBits = d->colorBits;
  const bool drawable = d->drawable != 0, isFloat = d->floatChannels != 0;
  if (d->baseFormat >= 1 && d->baseFormat <= 11) return 11 + d->baseFormat;
  if (d->channelCount == 1) {
    const int base = drawable ? 41 : 27;
    // With channelBits 0 the whole colour depth decides. A drawable 32-bit float channel gives 41
    // + 2 + 1 = 44.
    if (isFloat) return base + 2 + ((bits != 0 ? bits : colorBits) < 32 ? 0 : 1);
    return base + ((bits != 0 ? bits : colorBits) < 16 ? 0 : 1);
  }
  if (d->channelCount == 2) {
    const int base = drawable ? 45 : 31;
    // colorBits covers both channels, so its limit is twice that of channelBits: 64 means two
    // 32-bit floats.
    if (isFloat) return base + 2 + ((bits != 0 ? bits < 32 : colorBits < 64) ? 0 : 1);
    return base + ((bits != 0 ? bits < 16 : colorBits < 32) ? 0 : 1);
  }
  // Depths 4 and 8 are settled before the drawable and float flags are looked at, so those flags
  // do not change the result here.
  if (colorBits == 4) return d->alphaChannel ? 2 : d->alphaTest ? 4 : 0;
  if (colorBits == 8) return d->alphaChannel ? 3 : d->alphaTest ? 5 : 1;
  const bool floatLow = bits != 0 ? bits < 32 : colorBits < 128;
  if (drawable) {
    if (isFloat) return floatLow ? 39 : 40;
    if (bits >= 9) return 38;
    if (d->alphaChannel || d->alphaTest) return 37;
    return colorBits == 16 ? 35 : 36;
  }
  if (isFloat) return floatLow ? 25 : 26;
  if (bits >= 9) return 24;
  if (d->alphaChannel) return colorBits == 16 ? 8 : 9;
  if (d->alphaTest) return colorBits == 16 ? 10 : 11;
  return colorBits == 16 ? 6 : 7;
}

const COLORFORMAT* Graphics_GetTextureColorFormatFor(int alpha, int alphaTest, int bits32,
                                                     int drawable) {
  // The zeroed fields leave no block kind, channel count or float flag, so the index rule reaches
  // its plain colour cases: alpha with bits32 gives 9, or 37 when drawable.
  GRAPHFORMAT_DESC d{};
  d.alphaChannel = static_cast<uint8_t>(alpha);
  d.alphaTest = static_cast<uint8_t>(alphaTest);
  d.colorBits = bits32 ? 32 : 16;
  d.drawable = static_cast<uint8_t>(drawable);
  return Graphics_GetTextureColorFormat(Graphics_GetTextureColorFormatIndex(&d));
}

}  // namespace ZeRad
