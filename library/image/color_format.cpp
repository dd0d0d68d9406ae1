// The general pixel-format constructor and the fixed formats the library builds by name.
#include "library/image/color_format.h"

#include <cstring>

namespace ZeRad {
namespace {

// Shift and width of the lowest run of one bits of a mask (0, 0 for an empty mask).
void MaskRun(uint32_t mask, uint8_t* shift, uint8_t* width) {
  *shift = 0;
  *width = 0;
  // A channel that is absent keeps 0, 0; the scan for a set bit would otherwise shift past bit 31.
  if (mask == 0) return;
  // For 0x7E0 the scan stops at shift 5 and counts a width of 6. The limit of 32 below ends the
  // count for masks that reach the top bit, such as 0xFF000000.
  int s = 0;
  while (((mask >> s) & 1u) == 0) ++s;
  int w = 0;
  while (s + w < 32 && ((mask >> (s + w)) & 1u) != 0) ++w;
  *shift = static_cast<uint8_t>(s);
  *width = static_cast<uint8_t>(w);
}

// Writes the header fields every fixed setter writes; palette and none run are left alone.
void SetFixed(COLORFORMAT* f, int bits, uint32_t r, uint8_t rs, uint8_t rw, uint32_t g, uint8_t gs,
              uint8_t gw, uint32_t b, uint8_t bs, uint8_t bw, uint32_t a, uint8_t as, uint8_t aw,
              uint32_t none, int maxPalette) {
  f->Format = 0;
  f->ChannelCount = 0;
  f->ChannelBits = 0;
  f->FloatFlag = 0;
  f->ColorBits = static_cast<uint8_t>(bits);
  f->BytesPerPixel = static_cast<uint8_t>(bits / 8);
  f->RedMask = r;
  f->RedShift = rs;
  f->RedWidth = rw;
  f->GreenMask = g;
  f->GreenShift = gs;
  f->GreenWidth = gw;
  f->BlueMask = b;
  f->BlueShift = bs;
  f->BlueWidth = bw;
  f->AlphaMask = a;
  f->AlphaShift = as;
  f->AlphaWidth = aw;
  f->NoneMask = none;
  f->MaxPaletteIndex = maxPalette;
}

}  // namespace

// Builds one of two exclusive kinds of format. Non-zero channelCount and channelBits select a
// channel format, whose masks and ColorBits stay 0; otherwise the masks describe the pixel and the
// channel fields stay 0.
int SetupColorFormat(COLORFORMAT* f, int colorBits, uint32_t redMask, uint32_t greenMask,
                     uint32_t blueMask, uint32_t alphaMask, int channelCount, int channelBits,
                     int floatFlag) {
  std::memset(f, 0, sizeof(*f));
  if (channelCount != 0 && channelBits != 0) {
    f->ChannelCount = static_cast<uint8_t>(channelCount);
    f->ChannelBits = static_cast<uint8_t>(channelBits);
    f->FloatFlag = static_cast<uint8_t>(floatFlag);
    // Four channels of 32 bits give 16 bytes.
    f->BytesPerPixel = static_cast<uint8_t>(channelCount * channelBits / 8);
    return 0;
  }
  f->ColorBits = static_cast<uint8_t>(colorBits);
  f->BytesPerPixel = static_cast<uint8_t>(colorBits / 8);
  f->RedMask = redMask;
  f->GreenMask = greenMask;
  f->BlueMask = blueMask;
  f->AlphaMask = alphaMask;
  // Shifting a 32-bit 1 by 32 is undefined, so the full mask is written out for that depth.
  const uint32_t all = colorBits >= 32 ? 0xFFFFFFFFu : ((1u << colorBits) - 1u);
  // Bits that no channel claims: at 16 bits the masks 0x7C00, 0x3E0 and 0x1F leave 0x8000, which
  // gets shift 15 and width 1 below.
  f->NoneMask = all & ~(redMask | greenMask | blueMask | alphaMask);
  MaskRun(redMask, &f->RedShift, &f->RedWidth);
  MaskRun(greenMask, &f->GreenShift, &f->GreenWidth);
  MaskRun(blueMask, &f->BlueShift, &f->BlueWidth);
  MaskRun(alphaMask, &f->AlphaShift, &f->AlphaWidth);
  MaskRun(f->NoneMask, &f->NoneShift, &f->NoneWidth);
  return 0;
}

// Renews NoneMask alone; NoneShift and NoneWidth keep their values.
int RecalcColorFormatNoneMask(COLORFORMAT* f) {
  f->NoneMask = 0;
  // When the channel widths add up to the depth, no bit is unused. Fields of 5, 5 and 5 in 16 bits
  // add up to 15, so the mask is worked out and gives 0x8000.
  if (f->RedWidth + f->GreenWidth + f->BlueWidth + f->AlphaWidth == f->ColorBits) return 0;
  const uint32_t all = f->ColorBits == 0    ? 0u
                       : f->ColorBits >= 32 ? 0xFFFFFFFFu
                                            : ((1u << f->ColorBits) - 1u);
  f->NoneMask = all & ~(f->RedMask | f->GreenMask | f->BlueMask | f->AlphaMask);
  return 0;
}

// In memory, low byte first, a pixel is blue, green, red, alpha: the order in which
// DecodeColorBlock writes its texels.
int SetupARGB8ColorFormat(COLORFORMAT* f) {
  SetFixed(f, 32, 0xFF0000, 16, 8, 0xFF00, 8, 8, 0xFF, 0, 8, 0xFF000000u, 24, 8, 0, 0);
  f->NoneShift = 0;
  f->NoneWidth = 0;
  return 0;
}

// Same colour layout as A8R8G8B8, but the top byte counts as unused, so AlphaWidth is 0.
int SetupXRGB8ColorFormat(COLORFORMAT* f) {
  SetFixed(f, 32, 0xFF0000, 16, 8, 0xFF00, 8, 8, 0xFF, 0, 8, 0, 0, 0, 0xFF000000u, 0);
  f->NoneShift = 24;
  f->NoneWidth = 8;
  return 0;
}

int SetupABGR8ColorFormat(COLORFORMAT* f) {
  SetFixed(f, 32, 0xFF, 0, 8, 0xFF00, 8, 8, 0xFF0000, 16, 8, 0xFF000000u, 24, 8, 0, 0);
  f->NoneShift = 0;
  f->NoneWidth = 0;
  return 0;
}

// NoneShift and NoneWidth keep whatever f held, so clear f first if they will be read.
int SetupFullColorFormat(COLORFORMAT* f) {
  SetFixed(f, 24, 0xFF0000, 16, 8, 0xFF00, 8, 8, 0xFF, 0, 8, 0, 0, 0, 0, 0);
  return 0;
}

// Red sits in the lowest byte, the reverse of SetupFullColorFormat.
int SetupBGR8ColorFormat(COLORFORMAT* f) {
  SetFixed(f, 24, 0xFF, 0, 8, 0xFF00, 8, 8, 0xFF0000, 16, 8, 0, 0, 0, 0, 0);
  f->NoneShift = 0;
  f->NoneWidth = 0;
  return 0;
}

int SetupR5G6B5ColorFormat(COLORFORMAT* f) {
  SetFixed(f, 16, 0xF800, 11, 5, 0x07E0, 5, 6, 0x001F, 0, 5, 0, 0, 0, 0, 0);
  return 0;
}

int SetupX1R5G5B5ColorFormat(COLORFORMAT* f) {
  SetFixed(f, 16, 0x7C00, 10, 5, 0x03E0, 5, 5, 0x001F, 0, 5, 0, 0, 0, 0x8000, 0);
  return 0;
}

int SetupPAL8ColorFormat(COLORFORMAT* f, int alphaFlag) {
  if (alphaFlag) {
    // The masks describe the four-byte palette entries, not the one-byte pixels, which are plain
    // indices; this is why they reach past the 8 bits of the depth.
    SetFixed(f, 8, 0xFF0000, 16, 8, 0xFF00, 8, 8, 0xFF, 0, 8, 0xFF000000u, 24, 8, 0, 255);
  } else {
    SetFixed(f, 8, 0xFF0000, 16, 8, 0xFF00, 8, 8, 0xFF, 0, 8, 0, 0, 0, 0xFF000000u, 255);
  }
  for (int i = 0; i < 256; ++i) {
    f->Palette[i][0] = static_cast<uint8_t>(((i >> 5) & 3) * 85);
    f->Palette[i][1] = static_cast<uint8_t>(((i >> 3) & 7) * 255 / 7);
    f->Palette[i][2] = static_cast<uint8_t>((i & 7) * 255 / 7);
    f->Palette[i][3] = static_cast<uint8_t>(alphaFlag ? 255 : 0);
  }
  return 0;
}

int SetupGrayColorFormat(COLORFORMAT* f) {
  SetFixed(f, 8, 0xFF0000, 16, 8, 0xFF00, 8, 8, 0xFF, 0, 8, 0, 0, 0, 0xFF000000u, 255);
  for (int i = 0; i < 256; ++i) {
    // Entry i is the grey of brightness i, so pixel bytes can be used directly as grey levels.
    f->Palette[i][0] = f->Palette[i][1] = f->Palette[i][2] = static_cast<uint8_t>(i);
    f->Palette[i][3] = 0;
  }
  return 0;
}

// The palette is left as it was and is the caller's to fill, as SetPaletteFormat in the BMP reader
// does.
int SetupPaletteColorFormat(COLORFORMAT* f) {
  SetFixed(f, 8, 0xFF0000, 16, 8, 0xFF00, 8, 8, 0xFF, 0, 8, 0, 0, 0, 0xFF000000u, 255);
  return 0;
}

// The colour masks stay 0, so code that picks a layout by its masks must check ChannelCount first.
int SetupARGBF32ColorFormat(COLORFORMAT* f) {
  std::memset(f, 0, sizeof(*f));
  f->ChannelCount = 4;
  f->ChannelBits = 32;
  f->FloatFlag = 1;
  f->BytesPerPixel = 16;
  return 0;
}

// Tests the masks but not the shifts and widths, which must agree with them. An X8R8G8B8 format
// fails, since its top byte is in NoneMask.
bool IsARGB8ColorFormat(const COLORFORMAT& f) {
  return f.Format == 0 && f.ChannelCount == 0 && f.ColorBits == 32 && f.BytesPerPixel == 4 &&
         f.FloatFlag == 0 && f.NoneMask == 0 && f.AlphaMask == 0xFF000000u &&
         f.RedMask == 0xFF0000 && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF;
}

}  // namespace ZeRad
