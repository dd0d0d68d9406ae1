// Packing colours into pixel formats and reading and writing single pixels.
#include "library/image/color_pack.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "library/image/block_compression.h"

namespace ZeRad {
namespace {

// Converts between 8-bit colour channels and stored pixel values by way of the masks, shifts and
// widths of a COLORFORMAT. Screen packing and unpacking share one static state, set by
// ColorPack_SetScreenState, so a packed colour should be unpacked under the state it was packed
// in. The image functions first decode block data in place, then check bounds, then find the
// pixel's address; from there float pixels go through the half and float conversions, palette
// pixels through the table, and the rest through PackColorForFormat and UnpackColorForFormat.
struct ScreenState {
  int hardwareActive = 0;
  COLORFORMAT softFormat{};
  bool ready = false;
};

// Builds the default format on first use. ColorPack_SetScreenState also enters through here, so
// the default is already in place when it writes and cannot overwrite its choice later.
ScreenState& ScreenColors() {
  static ScreenState state;
  if (!state.ready) {
    SetupXRGB8ColorFormat(&state.softFormat);
    state.ready = true;
  }
  return state;
}

// Scales a field to 0..255 so that a full field gives 255: in 5 bits, 31 becomes 255 and 16
// becomes 16 * 255 / 31 = 131. The 64-bit arithmetic keeps wide fields from overflowing the
// product or the shift.
uint32_t FieldTo8(uint32_t value, uint32_t mask, int shift, int width) {
  if (width == 0) return 0;
  const uint32_t v = (value & mask) >> shift;
  if (width == 8) return v;
  return static_cast<uint32_t>(static_cast<uint64_t>(v) * 255u / ((1ull << width) - 1u));
}

// Keeps the top bits of the 8-bit value when the field is narrower: 200 in 5 bits is 200 >> 3 =
// 25. A 10-bit field takes 255 as 255 << 2 = 1020.
uint32_t PackField(int value, int width, int shift) {
  if (width == 0) return 0;
  const uint32_t v = static_cast<uint32_t>(value) & 0xFFu;
  // Fields wider than 8 bits take the 8-bit value at their top.
  const uint32_t scaled = width <= 8 ? v >> (8 - width) : v << (width - 8);
  return scaled << shift;
}

// Widens to 64 bits before multiplying, so a large row offset does not overflow int. It checks
// nothing, so the caller answers for the coordinates and for Pixels.
uint8_t* PixelAddress(const BASEIMAGE* image, int x, int y) {
  return static_cast<uint8_t*>(image->Pixels) + static_cast<int64_t>(y) * image->Pitch +
         static_cast<int64_t>(x) * image->ColorFormat.BytesPerPixel;
}

uint32_t ReadValue(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return static_cast<uint32_t>(p[0] | p[1] << 8);
    case 3: return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    // The fourth byte is made unsigned before the shift, since a value of 128 or more would
    // otherwise reach the sign bit of an int.
    case 4: return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
    default: return 0;
  }
}

// Stores the lowest byte first, the order ReadValue reassembles. The limit of 4 keeps the shift
// below the 32 bits of v.
void WriteValue(uint8_t* p, int bytes, uint32_t v) {
  for (int i = 0; i < bytes && i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void ColorPack_SetScreenState(int hardwareActive, int screenColorBits) {
  ScreenState& s = ScreenColors();
  s.hardwareActive = hardwareActive;
  if (screenColorBits == 16) {
    SetupR5G6B5ColorFormat(&s.softFormat);
  } else {
    SetupXRGB8ColorFormat(&s.softFormat);
  }
}

uint32_t PackScreenColor(int red, int green, int blue) {
  const ScreenState& s = ScreenColors();
  if (s.hardwareActive) {
    // Nothing is masked on this path, so each channel must lie in 0..255 or it spills into its
    // neighbour. The top byte is set to 255.
    return 0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
           static_cast<uint32_t>(blue);
  }
  const COLORFORMAT& f = s.softFormat;
  return PackField(blue, f.BlueWidth, f.BlueShift) + PackField(green, f.GreenWidth, f.GreenShift) +
         PackField(red, f.RedWidth, f.RedShift) + f.NoneMask;
}

// Reverses PackScreenColor as far as the depth allows: on a 16-bit screen red 200 is stored as 25
// and comes back as 25 * 255 / 31 = 205.
int UnpackScreenColor(uint32_t color, int* red, int* green, int* blue) {
  const ScreenState& s = ScreenColors();
  if (s.hardwareActive) {
    *red = static_cast<int>((color >> 16) & 0xFF);
    *green = static_cast<int>((color >> 8) & 0xFF);
    *blue = static_cast<int>(color & 0xFF);
    return 0;
  }
  const COLORFORMAT& f = s.softFormat;
  *red = static_cast<int>(FieldTo8(color, f.RedMask, f.RedShift, f.RedWidth));
  *green = static_cast<int>(FieldTo8(color, f.GreenMask, f.GreenShift, f.GreenWidth));
  *blue = static_cast<int>(FieldTo8(color, f.BlueMask, f.BlueShift, f.BlueWidth));
  return 0;
}

// Tries three layouts in order: 8-bit channels with red in the lowest byte, then a palette index,
// then masked fields. In R5G6B5, (255, 128, 0) gives 31 << 11 plus 32 << 5, which is 0xFC00.
uint32_t PackColorForFormat(const COLORFORMAT* f, int red, int green, int blue, int alpha) {
  if (f->ChannelBits == 8) {
    const uint32_t r = static_cast<uint32_t>(red), g = static_cast<uint32_t>(green),
                   b = static_cast<uint32_t>(blue), a = static_cast<uint32_t>(alpha);
    switch (f->ChannelCount) {
      case 1: return r;
      case 2: return r | g << 8;
      case 3: return r | g << 8 | b << 16;
      case 4: return r | g << 8 | b << 16 | a << 24;
      default: break;
    }
  }
  if (f->BytesPerPixel == 1) {
    int best = 0;
    // Starts above the largest possible distance between two 8-bit colours, 3 * 255 * 255 =
    // 195075, so entry 0 is accepted first. The strict comparison below keeps the lowest index on
    // a tie, and alpha plays no part.
    int bestDistance = 0xFFFFFF;
    for (int i = 0; i < 256; ++i) {
      const int dr = f->Palette[i][2] - red;
      const int dg = f->Palette[i][1] - green;
      const int db = f->Palette[i][0] - blue;
      const int d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    return static_cast<uint32_t>(best);
  }
  uint32_t v = PackField(red, f->RedWidth, f->RedShift) + PackField(green, f->GreenWidth, f->GreenShift) +
               PackField(blue, f->BlueWidth, f->BlueShift);
  if (f->AlphaWidth != 0) v += PackField(alpha, f->AlphaWidth, f->AlphaShift);
  return v + f->NoneMask;
}

// Output pointers may be null and are then skipped. A format without alpha bits reports alpha 0,
// because FieldTo8 returns 0 for a zero width.
int UnpackColorForFormat(const COLORFORMAT* f, uint32_t value, int* red, int* green, int* blue,
                         int* alpha) {
  const auto out = [](int* p, uint32_t v) {
    if (p != nullptr) *p = static_cast<int>(v);
  };
  out(red, FieldTo8(value, f->RedMask, f->RedShift, f->RedWidth));
  out(green, FieldTo8(value, f->GreenMask, f->GreenShift, f->GreenWidth));
  out(blue, FieldTo8(value, f->BlueMask, f->BlueShift, f->BlueWidth));
  out(alpha, FieldTo8(value, f->AlphaMask, f->AlphaShift, f->AlphaWidth));
  return 0;
}

int GetBaseImagePixel(BASEIMAGE* image, int x, int y, int* red, int* green, int* blue,
                      int* alpha) {
  // Decoding comes first because it changes the record's format and pixels, which the address and
  // layout below depend on. This is why a read takes a non-const image.
  if (image->ColorFormat.Format != 0 && DecompressBaseImage(image, 1) != 0) return -1;
  // The unsigned casts let one comparison reject both ends: -1 becomes 0xFFFFFFFF, which is beyond
  // the width.
  if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(image->Width) ||
      static_cast<uint32_t>(y) >= static_cast<uint32_t>(image->Height) || image->Pixels == nullptr) {
    return -1;
  }
  const COLORFORMAT& f = image->ColorFormat;
  const uint8_t* p = PixelAddress(image, x, y);
  if (f.FloatFlag != 0 && f.ChannelCount != 0) {
    if (f.ChannelBits != 16 && f.ChannelBits != 32) return -1;
    int* outs[4] = {red, green, blue, alpha};
    // Outputs for channels the format does not have are left as the caller set them.
    for (int i = 0; i < 4 && i < f.ChannelCount; ++i) {
      float v;
      if (f.ChannelBits == 16) {
        uint16_t h;
        std::memcpy(&h, p + i * 2, 2);
        v = ConvertHalfToFloat(h);
      } else {
        std::memcpy(&v, p + i * 4, 4);
      }
      // The result is cut toward zero and not clamped: 0.5 gives 127, and 2.0 gives 510.
      if (outs[i] != nullptr) *outs[i] = static_cast<int>(v * 255.0f);
    }
    return 0;
  }
  switch (f.BytesPerPixel) {
    case 1: {
      const uint8_t* e = f.Palette[p[0]];
      if (red) *red = e[2];
      if (green) *green = e[1];
      if (blue) *blue = e[0];
      if (alpha) *alpha = e[3];
      return 0;
    }
    case 2:
    case 3:
    case 4:
      return UnpackColorForFormat(&f, ReadValue(p, f.BytesPerPixel), red, green, blue, alpha);
    default:
      return -1;
  }
}

// Gives the pixel as alpha, red, green, blue from the top byte down, whatever the source masks
// are. Formats outside 2 to 4 bytes per pixel give 0, as do missing pixels.
uint32_t GetBaseImagePixelCode(const BASEIMAGE* image, int x, int y) {
  if (image->Pixels == nullptr) return 0;
  const COLORFORMAT& f = image->ColorFormat;
  if (f.BytesPerPixel < 2 || f.BytesPerPixel > 4) return 0;
  const uint32_t v = ReadValue(PixelAddress(image, x, y), f.BytesPerPixel);
  const auto field = [v](uint32_t mask, int shift, int width, int top) -> uint32_t {
    if (width == 0) return 0;
    // Aligns the field's top bit with bit top - 1 and leaves the bits below it zero instead of
    // rescaling. A full R5G6B5 green is 63 << (16 - 6) = 0xFC00, so white reads as 0xF8FCF8; a
    // 10-bit blue is shifted right by 2.
    const int up = top - width;
    const uint32_t raw = (v & mask) >> shift;
    return up >= 0 ? raw << up : raw >> -up;
  };
  uint32_t code = field(f.BlueMask, f.BlueShift, f.BlueWidth, 8) |
                  field(f.GreenMask, f.GreenShift, f.GreenWidth, 16) |
                  field(f.RedMask, f.RedShift, f.RedWidth, 24);
  if (f.AlphaWidth != 0) code |= field(f.AlphaMask, f.AlphaShift, f.AlphaWidth, 32);
  return code;
}

// Follows the same order as GetBaseImagePixel, so writing to a block-compressed image turns the
// whole image into plain pixels first.
int SetBaseImagePixel(BASEIMAGE* image, int x, int y, int red, int green, int blue, int alpha) {
  if (image->ColorFormat.Format != 0 && DecompressBaseImage(image, 1) != 0) return -1;
  if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(image->Width) ||
      static_cast<uint32_t>(y) >= static_cast<uint32_t>(image->Height) || image->Pixels == nullptr) {
    return -1;
  }
  const COLORFORMAT& f = image->ColorFormat;
  uint8_t* p = PixelAddress(image, x, y);
  if (f.FloatFlag != 0 && f.ChannelCount != 0) {
    if (f.ChannelBits != 16 && f.ChannelBits != 32) return -1;
    const int values[4] = {red, green, blue, alpha};
    for (int i = 0; i < 4 && i < f.ChannelCount; ++i) {
      // Maps 0..255 onto 0.0..1.0, the inverse of the scaling in GetBaseImagePixel.
      const float v = static_cast<float>(values[i]) / 255.0f;
      if (f.ChannelBits == 16) {
        const uint16_t h = ConvertFloatToHalf(v);
        std::memcpy(p + i * 2, &h, 2);
      } else {
        std::memcpy(p + i * 4, &v, 4);
      }
    }
    return 0;
  }
  if (f.BytesPerPixel >= 1 && f.BytesPerPixel <= 4) {
    WriteValue(p, f.BytesPerPixel, PackColorForFormat(&f, red, green, blue, alpha));
  }
  return 0;
}

float ConvertHalfToFloat(uint16_t h) {
  // Zero needs its own case, since the exponent shift below would turn it into 2^-15.
  if (h == 0) return 0.0f;
  // Moves the exponent from bias 15 to bias 127 by adding 112: 0x3C00 has exponent 15, which
  // becomes 127, so the result is 1.0.
  const uint32_t bits = (static_cast<uint32_t>(h & 0x8000u) << 16) |
                        ((((h >> 10) & 0x1Fu) + 112u) << 23) | (static_cast<uint32_t>(h & 0x3FFu) << 13);
  return std::bit_cast<float>(bits);
}

uint16_t ConvertFloatToHalf(float value) {
  const uint32_t b = std::bit_cast<uint32_t>(value);
  if (b == 0) return 0;
  int e = static_cast<int>((b >> 23) & 0xFF) - 112;
  // Magnitudes below 2^-15 have no exponent left after the bias change and become plain zero,
  // without their sign.
  if (e < 0) return 0;
  if (e > 31) e = 31;
  // The low 13 mantissa bits are dropped without rounding. For 1.0 the exponent is 127 - 112 = 15,
  // giving 0x3C00.
  return static_cast<uint16_t>(((b >> 16) & 0x8000u) | static_cast<uint32_t>(e) << 10 |
                               ((b & 0x7FE000u) >> 13));
}

FLOAT4COLOR* MakeFloatColor(FLOAT4COLOR* color, float red, float green, float blue, float alpha) {
  color->r = red;
  color->g = green;
  color->b = blue;
  color->a = alpha;
  return color;
}

void Color_ToMaxBrightnessRGB(int r, int g, int b, uint8_t* first, uint8_t* second,
                              uint8_t* third) {
  if (r + g + b == 0) {
    *first = *second = *third = 255;
    return;
  }
  int v[3] = {std::min(r, 255), std::min(g, 255), std::min(b, 255)};
  int hi = 0;
  for (int i = 1; i < 3; ++i)
    if (v[i] > v[hi]) hi = i;
  // Starts lo on an index other than hi so the two always differ, even on ties; that makes 3 - hi
  // - lo the remaining index.
  int lo = hi == 0 ? 1 : 0;
  for (int i = 0; i < 3; ++i)
    if (i != hi && v[i] < v[lo]) lo = i;
  const int mid = 3 - hi - lo;
  const int M = v[hi], m = v[lo], c = v[mid];
  int out[3];
  // Greys become white here, which also keeps M - m from being a zero divisor below.
  if (M == m) {
    out[0] = out[1] = out[2] = 255;
  } else {
    // S is the saturation in 0..255, and the middle channel is placed in proportion between the
    // other two. For (200, 100, 50), S = 150 * 255 / 200 = 191, the lowest becomes 64 and the
    // middle 255 - 191 * 170 / 255 = 128, giving (255, 128, 64).
    const int S = ((M - m) * 255) / M;
    out[hi] = 255;
    out[lo] = 255 - S;
    out[mid] = 255 - (S * (255 + ((m - c) * 255) / (M - m))) / 255;
  }
  *first = static_cast<uint8_t>(out[0]);
  *second = static_cast<uint8_t>(out[1]);
  *third = static_cast<uint8_t>(out[2]);
}

}  // namespace ZeRad
