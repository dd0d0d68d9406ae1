// The pixel-format record COLORFORMAT: which bits of a pixel hold which colour, or how many
// channels of which width a pixel has, or which block compression it uses; plus the fixed
// formats the library builds by name and the general constructor.
#pragma once

#include <cstdint>

namespace ZeRad {

// Block-compressed kinds of COLORFORMAT::Format.
enum : uint8_t {
  COLORFORMAT_PLAIN = 0,
  COLORFORMAT_DXT1 = 1,
  COLORFORMAT_DXT2 = 2,
  COLORFORMAT_DXT3 = 3,
  COLORFORMAT_DXT4 = 4,
  COLORFORMAT_DXT5 = 5,
  COLORFORMAT_BC7 = 6,
  COLORFORMAT_BC7_SRGB = 7,
};

struct COLORFORMAT {
  uint8_t Format;
  uint8_t ChannelCount;
  uint8_t ChannelBits;
  uint8_t FloatFlag;
  uint8_t BytesPerPixel;
  uint8_t ColorBits;
  uint8_t NoneShift;
  uint8_t NoneWidth;
  uint8_t RedWidth, GreenWidth, BlueWidth, AlphaWidth;
  uint8_t RedShift, GreenShift, BlueShift, AlphaShift;
  uint32_t RedMask, GreenMask, BlueMask, AlphaMask;
  uint32_t NoneMask;
  int32_t MaxPaletteIndex;
  uint8_t Palette[256][4];  // each entry {blue, green, red, alpha}
};

int SetupColorFormat(COLORFORMAT* format, int colorBits, uint32_t redMask, uint32_t greenMask,
                     uint32_t blueMask, uint32_t alphaMask, int channelCount = 0,
                     int channelBits = 0, int floatFlag = 0);
int RecalcColorFormatNoneMask(COLORFORMAT* format);

int SetupARGB8ColorFormat(COLORFORMAT* format);
int SetupXRGB8ColorFormat(COLORFORMAT* format);
int SetupABGR8ColorFormat(COLORFORMAT* format);
int SetupFullColorFormat(COLORFORMAT* format);
int SetupBGR8ColorFormat(COLORFORMAT* format);
int SetupR5G6B5ColorFormat(COLORFORMAT* format);
int SetupX1R5G5B5ColorFormat(COLORFORMAT* format);
int SetupPAL8ColorFormat(COLORFORMAT* format, int alphaFlag);
int SetupGrayColorFormat(COLORFORMAT* format);
int SetupPaletteColorFormat(COLORFORMAT* format);
// The four-channel 32-bit float format.
int SetupARGBF32ColorFormat(COLORFORMAT* format);

// True for the exact A8R8G8B8 layout (32 bits, integer, no none bits, the four byte masks).
bool IsARGB8ColorFormat(const COLORFORMAT& format);
// True when the pixels are 4x4 blocks (Format 1..7).
inline bool IsBlockColorFormat(const COLORFORMAT& format) { return format.Format != 0; }
// True for the multi-channel form.
inline bool IsChannelColorFormat(const COLORFORMAT& format) {
  return format.ChannelCount != 0 && format.ChannelBits != 0;
}

}  // namespace ZeRad
