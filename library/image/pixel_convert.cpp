// ConvertPixelsBlit: entry rules, the special cases, the per-pixel reference conversion and the
// dedicated loops for the common format pairs (chosen once per call, no per-pixel branch on the
// formats), and its clipped front ends.
#include "library/image/pixel_convert.h"

#include <cstring>

#include "library/image/block_compression.h"
#include "library/image/color_pack.h"

namespace ZeRad {
namespace {

// Thresholds for ditherMode 1, each of 0..15 once in a 4x4 tile, indexed by row and column inside
// the copied rectangle. The pattern therefore starts afresh at the rectangle's corner, wherever
// that lies in the destination.
constexpr uint8_t kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// A nonzero ChannelCount marks a format stored as separate channels rather than bit masks. The
// three tests split those formats by FloatFlag and ChannelBits, so a mask format fails all of
// them.
bool IsFloat(const COLORFORMAT& f) { return f.FloatFlag != 0 && f.ChannelCount != 0; }
bool IsCh16(const COLORFORMAT& f) {
  return f.FloatFlag == 0 && f.ChannelCount != 0 && f.ChannelBits == 16;
}
bool IsCh8(const COLORFORMAT& f) {
  return f.FloatFlag == 0 && f.ChannelCount != 0 && f.ChannelBits == 8;
}
// Equal layout means the bytes can be copied unchanged. ConvertPixelsBlit asks this before its raw
// row copies of 16-bit and float channels.
bool SameChannels(const COLORFORMAT& a, const COLORFORMAT& b) {
  return a.FloatFlag == b.FloatFlag && a.ChannelBits == b.ChannelBits &&
         a.ChannelCount == b.ChannelCount && a.BytesPerPixel == b.BytesPerPixel;
}
// Shifting a 32-bit value by 32 is undefined, hence the separate answer for full width. Width 5
// gives 31 and width 0 gives 0, which is why code that divides by Ones must rule out width 0
// first.
uint32_t Ones(int width) { return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u); }

// Assembles the pixel byte by byte, lowest byte first, so three-byte pixels and unaligned
// addresses work and nothing past the pixel is read. The unread upper bits stay 0.
uint32_t ReadLE(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
void WriteLE(uint8_t* p, int bytes, uint32_t v) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Palette entries hold blue, green, red, alpha in that byte order, so the result has the A8R8G8B8
// layout: bytes 10, 20, 30, FF (hex) become 0xFF302010. The index is not checked and must lie
// inside the palette.
uint32_t PaletteValue(const COLORFORMAT& f, int index) {
  const uint8_t* e = f.Palette[index];
  return static_cast<uint32_t>(e[3]) << 24 | static_cast<uint32_t>(e[2]) << 16 |
         static_cast<uint32_t>(e[1]) << 8 | e[0];
}

// Copies row by row because the two pitches may differ and the bytes beyond rowBytes must stay
// untouched. The offsets are computed in 64 bits so that row times pitch cannot overflow an int.
// The rows must not overlap, since memcpy does not allow it.
void CopyRows(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int64_t rowBytes,
              int rows) {
  for (int y = 0; y < rows; ++y) {
    std::memcpy(dst + static_cast<int64_t>(y) * dstPitch, src + static_cast<int64_t>(y) * srcPitch,
                static_cast<size_t>(rowBytes));
  }
}

// One field of a format: mask, shift and width.
struct Field {
  uint32_t mask;
  int shift;
  int width;
  // The mask is in pixel position, so it is applied before the shift. A field with mask 0 always
  // reads as 0.
  uint32_t Get(uint32_t v) const { return (v & mask) >> shift; }
};

struct Fields {
  // The order red, green, blue, alpha is relied on by the brace initialisers below and by the
  // four-element arrays of both conversion paths.
  Field r, g, b, a;
};

Fields FieldsOf(const COLORFORMAT& f) {
  return {{f.RedMask, f.RedShift, f.RedWidth},
          {f.GreenMask, f.GreenShift, f.GreenWidth},
          {f.BlueMask, f.BlueShift, f.BlueWidth},
          {f.AlphaMask, f.AlphaShift, f.AlphaWidth}};
}

// Stands in for the masks of float and 16-bit channel formats. ReferenceConvert first reduces such
// a source pixel to this 8-bit layout so that the alpha rules can treat it like a mask format.
Fields Argb8Fields() {
  return {{0xFF0000u, 16, 8}, {0xFF00u, 8, 8}, {0xFFu, 0, 8}, {0xFF000000u, 24, 8}};
}

// Widening or narrowing of a field value from s to d bits, as the reference conversion does it.
uint32_t Rescale(uint32_t v, int s, int d) {
  // A missing field gives 0. The test also keeps the widening below from dividing by Ones(0),
  // which is 0.
  if (s == 0 || d == 0) return 0;
  // Narrowing keeps the top bits: 200 from 8 to 5 bits is 200 >> 3 = 25. The dropped bits are what
  // the dithering in ReferenceConvert works with.
  if (d < s) return v >> (s - d);
  if (d > s) {
    const int k = d - s;
    // Fills the new low bits in proportion to the value, so that full stays full: from 5 to 8
    // bits, 31 gives 31 * 7 / 31 + 248 = 255, and 16 gives 3 + 128 = 131. The product is taken in
    // 64 bits so that wide fields do not overflow.
    return static_cast<uint32_t>(static_cast<uint64_t>(v) * Ones(k) / Ones(s)) + (v << k);
  }
  return v;
}

// Source channels of float and 16-bit channel formats, read as floats in 0..1 (or raw).
struct WideSample {
  float f[4];      // float sources: the values; 16-bit channel sources: value / 65535
  uint32_t u16[4]; // 16-bit channel sources
};

// -------- The reference conversion --------------------------------------------------------

struct ReferenceArgs {
  const COLORFORMAT* dst;
  const COLORFORMAT* src;
  const COLORFORMAT* alpha;  // null when no alpha image is used
  bool key;
  uint32_t keyColor;
  int dither;
  bool clear;
  bool alphaFromRed;
};

// Handles the pairs that no shortcut took. Each pixel is read into a value sv, its alpha is
// chosen, the four fields are rescaled and dithered, and then they are packed by masks or written
// as channels. Wide pixels also keep their full precision in ws, which wide destinations use
// instead of the 8-bit fields.
int ReferenceConvert(uint8_t* dstBase, int dstPitch, const uint8_t* srcBase, int srcPitch,
                     const uint8_t* alphaBase, int alphaPitch, int dstX, int dstY,
                     const BLIT_RECT& rc, const ReferenceArgs& a) {
  const COLORFORMAT& S = *a.src;
  const COLORFORMAT& D = *a.dst;
  const bool srcFloat = IsFloat(S), srcCh16 = IsCh16(S);
  const bool dstFloat = IsFloat(D), dstCh16 = IsCh16(D);
  const bool srcWide = srcFloat || srcCh16;
  const bool dstWide = dstFloat || dstCh16;
  const Fields sf = srcWide ? Argb8Fields() : FieldsOf(S);
  const Fields df = dstWide ? Argb8Fields() : FieldsOf(D);
  const int sBpp = S.BytesPerPixel, dBpp = D.BytesPerPixel;
  const int dBits = dstWide ? 32 : D.ColorBits;

  // A wide destination never sets this: its fields keep their source widths and are divided by
  // their maximum at the end. Dithering sits inside the rescale step, so ditherMode has no effect
  // while this is false.
  bool rescale = !dstWide && (df.r.width != sf.r.width || df.g.width != sf.g.width);
  Fields alphaFields{};
  if (a.alpha != nullptr) {
    alphaFields = FieldsOf(*a.alpha);
    // Alpha taken from an alpha image has the width of that image's red field, so it may need
    // rescaling even when the colour fields already match.
    if (!dstWide && alphaFields.r.width != df.a.width) rescale = true;
  }

  // The key colour in the source's own format.
  uint32_t keyValue = 0;
  const uint32_t srcRgbMask = sf.r.mask | sf.g.mask | sf.b.mask;
  if (a.key) {
    const int kr = static_cast<int>((a.keyColor >> 16) & 0xFF);
    const int kg = static_cast<int>((a.keyColor >> 8) & 0xFF);
    const int kb = static_cast<int>(a.keyColor & 0xFF);
    keyValue = PackColorForFormat(&S, kr, kg, kb, 255);
    // For a palette source the packed key is an index, so it is turned into that entry's colour.
    // Pixels are then compared by colour, and two indices with the same colour both match.
    if (sBpp == 1 && !srcWide) keyValue = PaletteValue(S, static_cast<int>(keyValue & 0xFF));
    // Keeps only colour bits, as the pixel test does, so alpha or unused bits cannot prevent a
    // match.
    keyValue &= srcRgbMask;
  }
  // The largest value of the destination's alpha field: 255 for 8 bits, 1 for 1 bit, 0 when there
  // is no alpha.
  const uint32_t fullAlpha = Ones(df.a.width) & (df.a.width ? 0xFFFFFFFFu : 0u);
  // Running remainders for ditherMode 2, one per field. They live outside the loops, so the
  // remainder at the end of a row goes on into the next row.
  uint32_t carry[4] = {0, 0, 0, 0};

  for (int row = 0; row < rc.bottom - rc.top; ++row) {
    const uint8_t* sp = srcBase + static_cast<int64_t>(rc.top + row) * srcPitch +
                        static_cast<int64_t>(rc.left) * sBpp;
    // The alpha image is read at the source rectangle's coordinates, not the destination's, so it
    // must cover the same rectangle as the source.
    const uint8_t* ap = alphaBase == nullptr ? nullptr
                        : alphaBase + static_cast<int64_t>(rc.top + row) * alphaPitch +
                              static_cast<int64_t>(rc.left) * a.alpha->BytesPerPixel;
    uint8_t* dp = dstBase + static_cast<int64_t>(dstY + row) * dstPitch +
                  static_cast<int64_t>(dstX) * dBpp;
    for (int col = 0; col < rc.right - rc.left; ++col, sp += sBpp, dp += dBpp) {
      // 1-2: the source value in its own layout (A8R8G8B8 layout for wide sources).
      uint32_t sv = 0;
      WideSample ws{};
      if (srcFloat) {
        for (int i = 0; i < 4; ++i) {
          // Channels that the source lacks count as 1.0, so a one-channel float pixel has full
          // green, blue and alpha.
          float c = 1.0f;
          if (i < S.ChannelCount) {
            if (S.ChannelBits == 16) {
              uint16_t h;
              std::memcpy(&h, sp + 2 * i, 2);
              c = ConvertHalfToFloat(h);
            } else {
              // memcpy lets the channel lie at any address; a cast to a float pointer would need
              // alignment.
              std::memcpy(&c, sp + 4 * i, 4);
            }
          }
          ws.f[i] = c;
        }
      } else if (srcCh16) {
        for (int i = 0; i < 4; ++i) {
          // As with floats, a missing channel counts as full, here 0xFFFF.
          uint16_t v = 0xFFFF;
          if (i < S.ChannelCount) std::memcpy(&v, sp + 2 * i, 2);
          ws.u16[i] = v;
          ws.f[i] = static_cast<float>(v) / 65535.0f;
        }
      } else if (sBpp == 1) {
        sv = PaletteValue(S, sp[0]);
      } else {
        sv = ReadLE(sp, sBpp);
      }
      if (srcWide) {
        uint32_t c8[4];
        for (int i = 0; i < 4; ++i) {
          if (srcFloat) {
            const float c = ws.f[i];
            // Clamps before the cast, because converting a negative or too large float to an
            // unsigned integer is undefined. NaN fails both comparisons and becomes 0. A value of
            // 0.5 becomes 127, as the cast truncates.
            c8[i] = c > 1.0f ? 255u : c > 0.0f ? static_cast<uint32_t>(c * 255.0f) : 0u;
          } else {
            c8[i] = ws.u16[i] / 256u;
          }
        }
        // Channel 0 is red and channel 3 alpha; this puts them where Argb8Fields expects them.
        sv = c8[3] << 24 | c8[0] << 16 | c8[1] << 8 | c8[2];
      }

      // 3: alpha.
      uint32_t alpha;
      // Alpha made up here, by the key or as full, is already in destination width. Starting with
      // equal widths makes the rescale step leave it unchanged.
      int alphaSrcWidth = df.a.width;
      // The order of the branches is the order of precedence: red as alpha, colour key, alpha
      // image, the source's own alpha, and full alpha when there is nothing else.
      if (a.alphaFromRed) {
        // Red goes in as a raw number: a 5-bit 31 stays 31 in an 8-bit alpha field and does not
        // become 255.
        alpha = sf.r.Get(sv);
        alphaSrcWidth = df.a.width;  // unscaled
      } else if (a.key) {
        // A matching pixel becomes transparent but keeps its colour; the others get full alpha.
        alpha = (sv & srcRgbMask) == keyValue ? 0u : fullAlpha;
      } else if (ap != nullptr) {
        const uint32_t av = a.alpha->BytesPerPixel == 1 ? PaletteValue(*a.alpha, ap[0])
                                                        : ReadLE(ap, a.alpha->BytesPerPixel);
        // The alpha image's red field supplies the alpha, whatever alpha field that image has
        // itself. The pointer then moves on by one pixel to stay in step with the source column.
        alpha = alphaFields.r.Get(av);
        alphaSrcWidth = alphaFields.r.width;
        ap += a.alpha->BytesPerPixel;
      } else if (sf.a.width != 0) {
        alpha = df.a.width != 0 ? sf.a.Get(sv) : 0u;
        alphaSrcWidth = sf.a.width;
      } else {
        alpha = fullAlpha;
      }

      // 4-7: colour fields, rescaled and dithered.
      uint32_t v[4] = {sf.r.Get(sv), sf.g.Get(sv), sf.b.Get(sv), alpha};
      const int sw[4] = {sf.r.width, sf.g.width, sf.b.width, alphaSrcWidth};
      const int dw[4] = {df.r.width, df.g.width, df.b.width, df.a.width};
      if (rescale) {
        for (int i = 0; i < 4; ++i) {
          const int d = dw[i] - sw[i];
          const uint32_t original = v[i];
          v[i] = Rescale(v[i], sw[i], dw[i]);
          if (d < 0 && a.dither != 0 && dw[i] != 0) {
            const int k = -d;
            // The bits that narrowing cuts off. From 8 to 5 bits k is 3 and low runs from 0 to 7.
            const uint32_t low = original & Ones(k);
            bool raise = false;
            if (a.dither == 1) {
              // With k = 3 a table value of 8 gives the threshold 8 * 8 / 16 = 4, so low values 5
              // to 7 round up at that position. A low of 0 never rounds up, so exact values stay
              // exact.
              const uint32_t threshold = (1u << k) * kBayer[(row & 3) * 4 + (col & 3)] / 16;
              raise = threshold < low;
            } else if (a.dither == 2) {
              // Adds the lost bits from pixel to pixel and rounds up when they exceed one step.
              // With k = 3 and a steady low of 5 the sums are 5, 10, 7, 12, 9: the second, fourth
              // and fifth pixels are raised and leave 2, 4 and 1 behind.
              carry[i] += low;
              if (carry[i] > Ones(k)) {
                raise = true;
                carry[i] &= Ones(k);
              }
            }
            // A field already at its maximum is not raised; the extra 1 would leave the field and
            // be masked off, turning full into 0.
            if (raise && v[i] < Ones(dw[i])) v[i] += 1;
          }
        }
      }
      // Alpha is kept, which gives the alpha-only output.
      if (a.clear) v[0] = v[1] = v[2] = 0;

      // 8-9: assemble and write.
      if (dstFloat || dstCh16) {
        float out[4];
        uint32_t out16[4];
        for (int i = 0; i < 4; ++i) {
          if (srcFloat) {
            // Float to float passes the value on unclamped, so values outside 0..1 survive. Only
            // the 16-bit integer result below is clamped.
            out[i] = ws.f[i];
            out16[i] = ws.f[i] > 1.0f ? 0xFFFFu
                       : ws.f[i] > 0.0f ? static_cast<uint32_t>(ws.f[i] * 65535.0f)
                                        : 0u;
          } else if (srcCh16) {
            // The whole 16-bit value, not its top byte widened again: going through the 8-bit
            // fields would turn 0x1234 into 0x1212 and drop the low byte of every channel that a
            // 16-bit image is kept for; float destinations keep it too.
            out[i] = ws.f[i];
            out16[i] = ws.u16[i];
          } else if (sw[i] == 0) {
            // A field of width 0 has no maximum to divide by and is taken as full.
            out[i] = 1.0f;
            out16[i] = 0xFFFFu;
          } else {
            // Divides by the largest value of the source field, so full maps to 1.0 or 0xFFFF
            // exactly. A 5-bit 16 becomes 16 * 65535 / 31 = 33824 in the 16-bit case, with the
            // product taken in 64 bits.
            out[i] = static_cast<float>(v[i]) / static_cast<float>(Ones(sw[i]));
            out16[i] = static_cast<uint32_t>(static_cast<uint64_t>(v[i]) * 0xFFFFu / Ones(sw[i]));
          }
        }
        // Repeats the clearing because wide sources fill out and out16 from ws and bypass the
        // fields cleared above.
        if (a.clear) out[0] = out[1] = out[2] = 0.0f, out16[0] = out16[1] = out16[2] = 0;
        // Writes just the channels the destination has, starting with red; a one-channel
        // destination keeps red alone.
        for (int i = 0; i < D.ChannelCount && i < 4; ++i) {
          if (dstCh16) {
            const uint16_t h = static_cast<uint16_t>(out16[i]);
            std::memcpy(dp + 2 * i, &h, 2);
          } else if (D.ChannelBits == 16) {
            const uint16_t h = ConvertFloatToHalf(out[i]);
            std::memcpy(dp + 2 * i, &h, 2);
          } else {
            std::memcpy(dp + 4 * i, &out[i], 4);
          }
        }
        continue;
      }
      // Masking after the shift keeps a value that is too wide for its field from spilling into
      // the neighbouring one.
      const uint32_t value = ((v[3] << df.a.shift) & df.a.mask) | ((v[2] << df.b.shift) & df.b.mask) |
                             ((v[1] << df.g.shift) & df.g.mask) | ((v[0] << df.r.shift) & df.r.mask);
      switch (dBits) {
        case 16:
          // The NoneMask bits are set in each 16-bit and 32-bit pixel written here. The 24-bit and
          // 8-bit cases do not add them.
          WriteLE(dp, 2, value | D.NoneMask);
          break;
        case 32:
          WriteLE(dp, 4, value | D.NoneMask);
          break;
        case 24:
          WriteLE(dp, 3, value);
          break;
        case 8:
          dp[0] = static_cast<uint8_t>(value);
          break;
        default:
          // Other depths write nothing, and the call still returns 0.
          break;
      }
    }
  }
  return 0;
}

// -------- Dedicated loops -------------------------------------------------------------------

enum class PixelKind {
  Other, Pal, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R5G5B5X1, R5G5B5A1,
  R8G8B8, B8G8R8, A8R8G8B8, X8R8G8B8, A8B8G8R8, X8B8G8R8,
};

// Recognises a format by its depth and exact masks, so an unusual layout becomes Other and goes to
// the reference conversion. Channel formats and those with a nonzero Format are excluded first.
PixelKind KindOf(const COLORFORMAT& f) {
  if (f.Format != 0 || f.ChannelCount != 0) return PixelKind::Other;
  const auto is = [&f](int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return f.ColorBits == bits && f.RedMask == r && f.GreenMask == g && f.BlueMask == b &&
           f.AlphaMask == a;
  };
  // One-byte formats count as palette formats without a look at their masks.
  if (f.ColorBits == 8 && f.BytesPerPixel == 1) return PixelKind::Pal;
  if (is(16, 0xF800, 0x7E0, 0x1F, 0)) return PixelKind::R5G6B5;
  if (is(16, 0x7C00, 0x3E0, 0x1F, 0)) return PixelKind::X1R5G5B5;
  if (is(16, 0x7C00, 0x3E0, 0x1F, 0x8000)) return PixelKind::A1R5G5B5;
  if (is(16, 0xF00, 0xF0, 0xF, 0xF000)) return PixelKind::A4R4G4B4;
  if (is(16, 0xF800, 0x7C0, 0x3E, 0)) return PixelKind::R5G5B5X1;
  if (is(16, 0xF800, 0x7C0, 0x3E, 0x1)) return PixelKind::R5G5B5A1;
  if (is(24, 0xFF0000, 0xFF00, 0xFF, 0)) return PixelKind::R8G8B8;
  if (is(24, 0xFF, 0xFF00, 0xFF0000, 0)) return PixelKind::B8G8R8;
  if (is(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u)) return PixelKind::A8R8G8B8;
  if (is(32, 0xFF0000, 0xFF00, 0xFF, 0)) return PixelKind::X8R8G8B8;
  if (is(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u)) return PixelKind::A8B8G8R8;
  if (is(32, 0xFF, 0xFF00, 0xFF0000, 0)) return PixelKind::X8B8G8R8;
  return PixelKind::Other;
}

// True for the four 32-bit kinds with 8-bit fields and green in the middle, whether red or blue is
// the higher one and with or without alpha.
bool Is32RedOuter(PixelKind k) {
  return k == PixelKind::A8R8G8B8 || k == PixelKind::X8R8G8B8 || k == PixelKind::A8B8G8R8 || k == PixelKind::X8B8G8R8;
}

// The format pairs with a dedicated loop, without and with the colour key.
bool HasDedicatedLoop(PixelKind s, PixelKind d, bool key) {
  using K = PixelKind;
  // The key works through alpha, so these pairs all go from a source without an alpha mask to a
  // destination with one. X8R8G8B8 to A8R8G8B8 is missing because ConvertPixelsBlit handles equal
  // colour masks earlier.
  if (key) {
    switch (s) {
      case K::Pal: case K::R8G8B8: case K::B8G8R8:
        return d == K::A1R5G5B5 || d == K::A8R8G8B8 || d == K::A8B8G8R8;
      case K::R5G6B5: case K::X1R5G5B5:
        return d == K::R5G5B5A1 || d == K::A1R5G5B5 || d == K::A8R8G8B8 || d == K::A8B8G8R8;
      case K::X8R8G8B8:
        return d == K::A8B8G8R8;
      default:
        return false;
    }
  }
  // Membership affects the result, not just the speed: the dedicated loops widen by a plain shift,
  // so a 5-bit 31 becomes 248 in 8 bits, while the reference conversion gives 255. Adding or
  // removing a pair changes the pixels it produces.
  switch (s) {
    case K::Pal:
      return d == K::R5G6B5 || d == K::X1R5G5B5 || d == K::A8R8G8B8 || d == K::A8B8G8R8 ||
             d == K::X8R8G8B8;
    case K::R8G8B8: case K::B8G8R8:
      return d == K::R5G6B5 || d == K::X1R5G5B5 || Is32RedOuter(d);
    case K::A8R8G8B8:
      return d == K::A8B8G8R8 || d == K::X8R8G8B8;
    case K::A1R5G5B5:
      return d == K::A8B8G8R8;
    case K::X1R5G5B5:
      return d == K::A1R5G5B5 || d == K::A4R4G4B4 || d == K::R5G6B5 || d == K::A8R8G8B8 ||
             d == K::A8B8G8R8;
    case K::R5G6B5:
      return d == K::R8G8B8 || d == K::A8B8G8R8 || d == K::X8R8G8B8 || d == K::A1R5G5B5 ||
             d == K::X1R5G5B5;
    case K::R5G5B5X1:
      return d == K::R5G6B5 || d == K::A1R5G5B5 || d == K::A4R4G4B4 || d == K::A8R8G8B8 ||
             d == K::A8B8G8R8;
    case K::X8B8G8R8:
      return d == K::A8R8G8B8 || d == K::X8R8G8B8 || d == K::R5G6B5 || d == K::X1R5G5B5;
    case K::X8R8G8B8:
      return d == K::R5G6B5 || d == K::X1R5G5B5 || d == K::A8B8G8R8;
    default:
      return false;
  }
}

// Per-call constants of a dedicated loop: each field moves from its source place to its
// destination place by a shift, widened by a plain left shift.
struct FastPlan {
  uint32_t srcMask[4];
  int srcShift[4];
  // Destination width minus source width: 3 from 5 to 8 bits, -3 from 8 to 5 bits.
  int up[4];     // left shift after extraction (negative: right shift)
  int dstShift[4];
  uint32_t dstAlphaFull;  // full alpha bits of the destination, in place
  uint32_t noneMask;
  bool srcAlpha;          // source alpha field present
  bool oneBitAlpha;       // source alpha of 1 bit becomes 0 or full
  bool greenRepeat;       // X1R5G5B5 -> R5G6B5: green x 2 + (green AND 1)
  bool key;
  // Colour bits of the source; keyValue is held in the same layout and masked alike, except that a
  // palette source takes it straight from keyColor.
  uint32_t keyMask;
  uint32_t keyValue;
};

// The pixel sizes are template parameters, so loading and storing are settled at compile time,
// while the plan carries what differs between formats. The palette argument is read only when
// SrcBytes is 1 and must then have 256 entries.
template <int SrcBytes, int DstBytes>
void FastLoop(uint8_t* dstBase, int dstPitch, const uint8_t* srcBase, int srcPitch, int dstX,
              int dstY, const BLIT_RECT& rc, const FastPlan& p, const uint32_t* palette) {
  const int width = rc.right - rc.left;
  for (int row = 0; row < rc.bottom - rc.top; ++row) {
    const uint8_t* sp = srcBase + static_cast<int64_t>(rc.top + row) * srcPitch +
                        static_cast<int64_t>(rc.left) * SrcBytes;
    uint8_t* dp = dstBase + static_cast<int64_t>(dstY + row) * dstPitch +
                  static_cast<int64_t>(dstX) * DstBytes;
    for (int x = 0; x < width; ++x, sp += SrcBytes, dp += DstBytes) {
      uint32_t sv;
      if constexpr (SrcBytes == 1) {
        sv = palette[sp[0]];
      } else if constexpr (SrcBytes == 2) {
        sv = static_cast<uint32_t>(sp[0] | sp[1] << 8);
      } else if constexpr (SrcBytes == 3) {
        sv = static_cast<uint32_t>(sp[0] | sp[1] << 8 | sp[2] << 16);
      } else {
        std::memcpy(&sv, sp, 4);
      }
      uint32_t out = p.noneMask;
      for (int i = 0; i < 3; ++i) {
        // Extract, change the width, then move into place. For red from R5G6B5 to A8R8G8B8 the
        // value 31 becomes 31 << 3 = 248 and is placed at bit 16.
        uint32_t v = (sv & p.srcMask[i]) >> p.srcShift[i];
        v = p.up[i] >= 0 ? v << p.up[i] : v >> -p.up[i];
        out |= v << p.dstShift[i];
      }
      // Bit 5 is green's lowest bit in both layouts, and the widening shift left it empty. Filling
      // it makes a green of 31 into 63 rather than 62.
      if (p.greenRepeat) out |= ((sv >> 5) & 1u) << 5;
      if (p.key) {
        if ((sv & p.keyMask) != p.keyValue) out |= p.dstAlphaFull;
      } else if (!p.srcAlpha || (p.oneBitAlpha && (sv & p.srcMask[3]) != 0)) {
        out |= p.dstAlphaFull;
      } else if (!p.oneBitAlpha) {
        uint32_t v = (sv & p.srcMask[3]) >> p.srcShift[3];
        v = p.up[3] >= 0 ? v << p.up[3] : v >> -p.up[3];
        out |= v << p.dstShift[3];
      }
      if constexpr (DstBytes == 2) {
        dp[0] = static_cast<uint8_t>(out);
        dp[1] = static_cast<uint8_t>(out >> 8);
      } else if constexpr (DstBytes == 3) {
        dp[0] = static_cast<uint8_t>(out);
        dp[1] = static_cast<uint8_t>(out >> 8);
        dp[2] = static_cast<uint8_t>(out >> 16);
      } else {
        std::memcpy(dp, &out, 4);
      }
    }
  }
}

using FastFn = void (*)(uint8_t*, int, const uint8_t*, int, int, int, const BLIT_RECT&,
                        const FastPlan&, const uint32_t*);

// Rows of the table stand for source sizes 1 to 4, columns for destination sizes 2 to 4. One-byte
// destinations have no loop, so the range check must come before the lookup.
FastFn PickFastLoop(int srcBytes, int dstBytes) {
  static constexpr FastFn table[4][3] = {
      {FastLoop<1, 2>, FastLoop<1, 3>, FastLoop<1, 4>},
      {FastLoop<2, 2>, FastLoop<2, 3>, FastLoop<2, 4>},
      {FastLoop<3, 2>, FastLoop<3, 3>, FastLoop<3, 4>},
      {FastLoop<4, 2>, FastLoop<4, 3>, FastLoop<4, 4>},
  };
  if (srcBytes < 1 || srcBytes > 4 || dstBytes < 2 || dstBytes > 4) return nullptr;
  return table[srcBytes - 1][dstBytes - 2];
}

// Returns false before writing anything when the pair has no loop, so the caller can go on to the
// reference conversion. Alpha images, dithering, colour clearing and alpha from red are unknown
// here; the caller must have ruled them out.
bool RunDedicatedLoop(uint8_t* dst, int dstPitch, const COLORFORMAT& D, const uint8_t* src,
                      int srcPitch, const COLORFORMAT& S, int dstX, int dstY, const BLIT_RECT& rc,
                      bool key, uint32_t keyColor) {
  const PixelKind sk = KindOf(S);
  const PixelKind dk = KindOf(D);
  if (!HasDedicatedLoop(sk, dk, key)) return false;
  if (sk == PixelKind::A8R8G8B8 && dk == PixelKind::X8R8G8B8) {
    // The same layout: the pixels are copied as they are, the alpha byte into the unused one.
    const size_t rowBytes = static_cast<size_t>(rc.right - rc.left) * 4;
    for (int row = 0; row < rc.bottom - rc.top; ++row)
      std::memmove(dst + static_cast<int64_t>(dstY + row) * dstPitch + static_cast<int64_t>(dstX) * 4,
                  src + static_cast<int64_t>(rc.top + row) * srcPitch + static_cast<int64_t>(rc.left) * 4, rowBytes);
    return true;
  }
  const FastFn fn = PickFastLoop(S.BytesPerPixel, D.BytesPerPixel);
  if (fn == nullptr) return false;
  FastPlan p{};
  const Fields sf = FieldsOf(S);
  const Fields df = FieldsOf(D);
  const Field* s[4] = {&sf.r, &sf.g, &sf.b, &sf.a};
  const Field* d[4] = {&df.r, &df.g, &df.b, &df.a};
  for (int i = 0; i < 4; ++i) {
    p.srcMask[i] = s[i]->mask;
    p.srcShift[i] = s[i]->shift;
    p.up[i] = d[i]->width - s[i]->width;
    p.dstShift[i] = d[i]->shift;
  }
  p.dstAlphaFull = df.a.mask;
  p.noneMask = D.NoneMask;
  p.srcAlpha = sf.a.width != 0;
  p.oneBitAlpha = sf.a.width == 1;
  p.greenRepeat = sk == PixelKind::X1R5G5B5 && dk == PixelKind::R5G6B5;
  p.key = key;
  // Filled just for palette sources, which are also the ones whose loop reads it. Building the 256
  // colours once saves assembling them for each pixel.
  uint32_t palette[256];
  if (sk == PixelKind::Pal) {
    for (int i = 0; i < 256; ++i) palette[i] = PaletteValue(S, i);
  }
  if (key) {
    p.keyMask = sf.r.mask | sf.g.mask | sf.b.mask;
    if (sk == PixelKind::Pal) {
      // Palette values and keyColor both carry red, green and blue in their low 24 bits, so they
      // compare directly without looking up an index.
      p.keyValue = keyColor & 0xFFFFFFu;
    } else {
      // The key is packed into the source format, so the comparison takes place at the source's
      // precision: colours that differ merely in bits the format cannot hold count as the same
      // key.
      p.keyValue = PackColorForFormat(&S, static_cast<int>((keyColor >> 16) & 0xFF),
                                      static_cast<int>((keyColor >> 8) & 0xFF),
                                      static_cast<int>(keyColor & 0xFF), 255) &
                   p.keyMask;
    }
  }
  fn(dst, dstPitch, src, srcPitch, dstX, dstY, rc, p, palette);
  return true;
}

}  // namespace

// Tries the special cases in the numbered order and the first that fits wins, so moving one
// changes results. What is left goes to a dedicated loop if the pair has one, otherwise to
// ReferenceConvert. A return above 0 is no error: it is the highest index of an index copy. The
// two unnamed parameters have no effect.
int ConvertPixelsBlit(void* dstPixels, int dstPitch, const COLORFORMAT* dstFormat,
                      const void* srcPixels, int srcPitch, const COLORFORMAT* srcFormat,
                      const void* alphaPixels, int alphaPitch, const COLORFORMAT* alphaFormat,
                      int dstX, int dstY, const BLIT_RECT* srcRect, int /*mirror*/, int keyFlag,
                      uint32_t keyColor, int ditherMode, int clearColor, int alphaFromRed,
                      int /*reserved*/, int paletteRemap) {
  const BLIT_RECT rc = *srcRect;
  // An empty or reversed rectangle is refused here, so the code below can rely on a width and
  // height of at least 1.
  if (rc.right <= rc.left || rc.bottom <= rc.top) return -1;
  const COLORFORMAT& D = *dstFormat;
  const COLORFORMAT& S = *srcFormat;
  auto* dst = static_cast<uint8_t*>(dstPixels);
  const auto* src = static_cast<const uint8_t*>(srcPixels);
  const int width = rc.right - rc.left;
  const int height = rc.bottom - rc.top;

  // An alpha image is ignored when the destination has no alpha field to receive it.
  const bool useAlphaImage = alphaPixels != nullptr && alphaFormat != nullptr && D.AlphaWidth != 0;
  bool key = keyFlag != 0;
  // The key acts by setting alpha to 0, so it is dropped when the destination has no alpha or when
  // alpha comes from elsewhere. The pixels are then converted as if no key had been given.
  if (D.AlphaWidth == 0 || useAlphaImage || S.AlphaWidth != 0 || alphaFromRed) key = false;
  if (IsFloat(S) || IsFloat(D) || IsCh16(S) || IsCh16(D)) key = false;
  const bool flags = clearColor != 0 || alphaFromRed != 0;
  // Dithering is not part of this test: copies between equal formats lose no bits, so there is
  // nothing to dither.
  const bool plain = !key && !useAlphaImage && !flags;

  // 1. 16-bit integer channels.
  if (IsCh16(S) || IsCh16(D)) {
    // If the layouts differ, control skips cases 2 to 8 and ends in the reference conversion.
    if (plain && SameChannels(S, D)) {
      CopyRows(dst + static_cast<int64_t>(dstY) * dstPitch + static_cast<int64_t>(dstX) * D.BytesPerPixel,
               dstPitch, src + static_cast<int64_t>(rc.top) * srcPitch + static_cast<int64_t>(rc.left) * S.BytesPerPixel,
               srcPitch, static_cast<int64_t>(width) * S.BytesPerPixel, height);
      return 0;
    }
  } else {
    // 2. Four-bit destination, two pixels per byte.
    if (D.ColorBits == 4 && !IsFloat(S)) {
      // Two pixels share a byte, so an odd dstX would begin in the middle of one. The source must
      // be 8-bit indices.
      if (S.ColorBits != 8 || (dstX & 1) != 0) return -1;
      for (int y = 0; y < height; ++y) {
        const uint8_t* sp = src + static_cast<int64_t>(rc.top + y) * srcPitch + rc.left;
        uint8_t* dp = dst + static_cast<int64_t>(dstY + y) * dstPitch + dstX / 2;
        int x = 0;
        // The left pixel goes into the low four bits: indices 3 and 10 give 0xA3. The indices must
        // be below 16, because the low one is not masked and larger values would run into its
        // neighbour.
        for (; x + 1 < width; x += 2) *dp++ = static_cast<uint8_t>(sp[x + 1] << 4 | sp[x]);
        // With an odd width the last byte is written whole, so its high half becomes 0.
        if (x < width) *dp = sp[x];
      }
      return 0;
    }
    // 3. Palette remap by colour.
    if (paletteRemap && S.ColorBits == 8 && D.ColorBits == 8 &&
        std::memcmp(S.Palette, D.Palette, sizeof(S.Palette)) != 0) {
      // Each source index is matched to the destination palette once, and the pixels then need
      // just a table lookup. Equal palettes skip this case and reach the index copy below.
      uint8_t map[256];
      for (int i = 0; i < 256; ++i) {
        // The entries are stored blue first, so elements 2, 1, 0 supply red, green, blue.
        map[i] = static_cast<uint8_t>(
            PackColorForFormat(&D, S.Palette[i][2], S.Palette[i][1], S.Palette[i][0], 0));
      }
      for (int y = 0; y < height; ++y) {
        const uint8_t* sp = src + static_cast<int64_t>(rc.top + y) * srcPitch + rc.left;
        uint8_t* dp = dst + static_cast<int64_t>(dstY + y) * dstPitch + dstX;
        for (int x = 0; x < width; ++x) dp[x] = map[sp[x]];
      }
      return 0;
    }
    // 4. Colour to palette by nearest entry.
    // A channel or float source has no colour depth and converts to nothing here.
    if (D.ColorBits == 8 && D.BytesPerPixel == 1 && !alphaFromRed && S.ColorBits != 8) {
      if (S.ColorBits != 16 && S.ColorBits != 24 && S.ColorBits != 32) return 0;
      const Fields sf = FieldsOf(S);
      for (int y = 0; y < height; ++y) {
        const uint8_t* sp = src + static_cast<int64_t>(rc.top + y) * srcPitch +
                            static_cast<int64_t>(rc.left) * S.BytesPerPixel;
        uint8_t* dp = dst + static_cast<int64_t>(dstY + y) * dstPitch + dstX;
        for (int x = 0; x < width; ++x, sp += S.BytesPerPixel) {
          const uint32_t v = ReadLE(sp, S.BytesPerPixel);
          // The fields are widened to 8 bits before matching, so a full 5-bit red is compared as
          // 255 and not as 31.
          dp[x] = static_cast<uint8_t>(PackColorForFormat(
              &D, static_cast<int>(Rescale(sf.r.Get(v), sf.r.width, 8)),
              static_cast<int>(Rescale(sf.g.Get(v), sf.g.width, 8)),
              static_cast<int>(Rescale(sf.b.Get(v), sf.b.width, 8)),
              static_cast<int>(Rescale(sf.a.Get(v), sf.a.width, 8))));
        }
      }
      return 0;
    }
    // 5. Index copy.
    if (S.ColorBits == 8 && D.ColorBits == 8 && !flags) {
      // Collects the largest index copied, which is the return value: indices 3, 17, 5 return 17.
      // The destination's palette is left as it is, so the indices keep their meaning only if the
      // palettes agree.
      int highest = 0;
      for (int y = 0; y < height; ++y) {
        const uint8_t* sp = src + static_cast<int64_t>(rc.top + y) * srcPitch + rc.left;
        uint8_t* dp = dst + static_cast<int64_t>(dstY + y) * dstPitch + dstX;
        std::memcpy(dp, sp, static_cast<size_t>(width));
        for (int x = 0; x < width; ++x) highest = sp[x] > highest ? sp[x] : highest;
      }
      return highest;
    }
    // 6. Same mask format: row copy.
    if (plain && S.ChannelCount == 0 && D.ChannelCount == 0 && S.ColorBits == D.ColorBits &&
        S.RedMask == D.RedMask && S.GreenMask == D.GreenMask && S.BlueMask == D.BlueMask &&
        S.AlphaMask == D.AlphaMask) {
      // Whole pixels are copied, including bits outside the masks, which keep their source values.
      CopyRows(dst + static_cast<int64_t>(dstY) * dstPitch + static_cast<int64_t>(dstX) * D.BytesPerPixel,
               dstPitch, src + static_cast<int64_t>(rc.top) * srcPitch + static_cast<int64_t>(rc.left) * S.BytesPerPixel,
               srcPitch, static_cast<int64_t>(width) * S.BytesPerPixel, height);
      return 0;
    }
    // 7. Colour key between formats with the same colour fields.
    if (key && !flags && S.ColorBits == D.ColorBits && S.RedMask == D.RedMask &&
        S.GreenMask == D.GreenMask && S.BlueMask == D.BlueMask && S.BytesPerPixel >= 2) {
      const uint32_t keyValue = PackColorForFormat(&D, static_cast<int>((keyColor >> 16) & 0xFF),
                                                   static_cast<int>((keyColor >> 8) & 0xFF),
                                                   static_cast<int>(keyColor & 0xFF), 255);
      // The bits outside the three colour fields, which hold no colour and must not decide the key
      // match.
      const uint32_t other = ~(S.RedMask | S.GreenMask | S.BlueMask);
      const int bpp = S.BytesPerPixel;
      for (int y = 0; y < height; ++y) {
        const uint8_t* sp = src + static_cast<int64_t>(rc.top + y) * srcPitch + static_cast<int64_t>(rc.left) * bpp;
        uint8_t* dp = dst + static_cast<int64_t>(dstY + y) * dstPitch + static_cast<int64_t>(dstX) * bpp;
        for (int x = 0; x < width; ++x, sp += bpp, dp += bpp) {
          uint32_t v = ReadLE(sp, bpp);
          // Sets those bits in a four-byte pixel before the test, since the key was packed with
          // alpha 255. Pixel 0x00FF00FF is compared as 0xFFFF00FF, whatever its unused byte held.
          if (bpp == 4) v |= other;
          // A match loses its alpha bits and keeps its colour; a pixel that differs gets all alpha
          // bits.
          v = v == keyValue ? (v & ~D.AlphaMask) : (v | D.AlphaMask);
          WriteLE(dp, bpp, v);
        }
      }
      return 0;
    }
    // 8. Eight-bit one- and two-channel sources.
    if (IsCh8(S) && S.ChannelCount <= 2 && !key && !useAlphaImage && ditherMode == 0 && !flags) {
      // Both red and blue orders are accepted because the loop below writes the same value to both
      // places.
      const bool dst32 = D.ChannelCount == 0 && D.ColorBits == 32 &&
                         ((D.RedMask == 0xFF0000 && D.BlueMask == 0xFF) ||
                          (D.RedMask == 0xFF && D.BlueMask == 0xFF0000)) &&
                         D.GreenMask == 0xFF00;
      const bool dstCh = IsCh8(D) && (D.ChannelCount == 1 || D.ChannelCount == 2);
      // Going from two channels to one is left to the code further down; equal counts are copied
      // and one channel is doubled into two.
      if (dstCh && !(S.ChannelCount == 2 && D.ChannelCount == 1)) {
        for (int y = 0; y < height; ++y) {
          const uint8_t* sp = src + static_cast<int64_t>(rc.top + y) * srcPitch + static_cast<int64_t>(rc.left) * S.ChannelCount;
          uint8_t* dp = dst + static_cast<int64_t>(dstY + y) * dstPitch + static_cast<int64_t>(dstX) * D.ChannelCount;
          for (int x = 0; x < width; ++x) {
            if (S.ChannelCount == D.ChannelCount) {
              std::memcpy(dp + x * D.ChannelCount, sp + x * S.ChannelCount, S.ChannelCount);
            } else {
              dp[2 * x] = dp[2 * x + 1] = sp[x];
            }
          }
        }
        return 0;
      }
      if (dst32) {
        for (int y = 0; y < height; ++y) {
          const uint8_t* sp = src + static_cast<int64_t>(rc.top + y) * srcPitch + static_cast<int64_t>(rc.left) * S.ChannelCount;
          uint8_t* dp = dst + static_cast<int64_t>(dstY + y) * dstPitch + static_cast<int64_t>(dstX) * 4;
          for (int x = 0; x < width; ++x, dp += 4) {
            // One channel fills all four bytes. Two channels alternate, so a pixel (10, 200) is
            // written as 10, 200, 10, 200: the first value in red and blue, the second in green
            // and the top byte.
            const uint8_t first = sp[x * S.ChannelCount];
            const uint8_t second = S.ChannelCount == 2 ? sp[x * 2 + 1] : first;
            dp[0] = first;
            dp[1] = second;
            dp[2] = first;
            dp[3] = second;
          }
        }
        return 0;
      }
      // Other destinations: the reference conversion below (it writes what the masks give).
    }
  }
  // 9. Float formats of the same layout.
  if ((IsFloat(S) || IsFloat(D)) && plain && SameChannels(S, D)) {
    // The raw bytes are copied, so values outside 0..1 and the exact bit patterns are preserved.
    CopyRows(dst + static_cast<int64_t>(dstY) * dstPitch + static_cast<int64_t>(dstX) * D.BytesPerPixel,
             dstPitch, src + static_cast<int64_t>(rc.top) * srcPitch + static_cast<int64_t>(rc.left) * S.BytesPerPixel,
             srcPitch, static_cast<int64_t>(width) * S.BytesPerPixel, height);
    return 0;
  }
  // Dedicated loops for the common pairs.
  if (!useAlphaImage && ditherMode == 0 && !flags &&
      RunDedicatedLoop(dst, dstPitch, D, src, srcPitch, S, dstX, dstY, rc, key, keyColor)) {
    return 0;
  }
  // The alpha format is passed only together with an alpha image in use; ReferenceConvert takes a
  // null format as the sign that there is none.
  const ReferenceArgs args{&D, &S, useAlphaImage ? alphaFormat : nullptr, key, keyColor,
                           ditherMode, clearColor != 0, alphaFromRed != 0};
  return ReferenceConvert(dst, dstPitch, src, srcPitch,
                          useAlphaImage ? static_cast<const uint8_t*>(alphaPixels) : nullptr,
                          alphaPitch, dstX, dstY, rc, args);
}

// Converts compressed images in place first, because the conversion works on plain pixels, then
// clips the rectangle against both images. A rectangle that is clipped away completely is not an
// error and returns 0; -1 means that decompression failed.
int BlitBaseImageRect(int sx, int sy, int w, int h, int dx, int dy, BASEIMAGE* source,
                      BASEIMAGE* destination) {
  if (source->ColorFormat.Format != 0 && DecompressBaseImage(source, 1) != 0) return -1;
  if (destination->ColorFormat.Format != 0 && DecompressBaseImage(destination, 1) != 0) return -1;
  // Cutting off the left edge must move the other image's origin by the same amount, or the
  // picture would shift: sx = -3, w = 10, dx = 0 becomes sx = 0, w = 7, dx = 3. The later dx step
  // can only raise sx, so both origins end up at 0 or more.
  if (sx < 0) { w += sx; dx -= sx; sx = 0; }
  if (sy < 0) { h += sy; dy -= sy; sy = 0; }
  if (dx < 0) { w += dx; sx -= dx; dx = 0; }
  if (dy < 0) { h += dy; sy -= dy; dy = 0; }
  if (w > destination->Width - dx) w = destination->Width - dx;
  if (h > destination->Height - dy) h = destination->Height - dy;
  if (w > source->Width - sx) w = source->Width - sx;
  if (h > source->Height - sy) h = source->Height - sy;
  // An origin beyond an image makes the size negative in the lines above, and this catches it
  // before the rectangle is built.
  if (w <= 0 || h <= 0) return 0;
  if (source->Pixels == nullptr || destination->Pixels == nullptr) return 0;
  const BLIT_RECT rc{sx, sy, sx + w, sy + h};
  // The last argument turns on palette remapping, so 8-bit images with different palettes keep
  // their colours rather than their indices. The result is not passed on, so callers do not see
  // the highest index of an index copy.
  ConvertPixelsBlit(destination->Pixels, destination->Pitch, &destination->ColorFormat,
                    source->Pixels, source->Pitch, &source->ColorFormat, nullptr, 0, nullptr, dx,
                    dy, &rc, 0, 0, 0, 0, 0, 0, 0, 1);
  return 0;
}

// Passes the whole source; the clipping in BlitBaseImageRect allows negative positions and sources
// that reach past the destination.
int BlitBaseImageAt(int dstX, int dstY, BASEIMAGE* source, BASEIMAGE* destination) {
  return BlitBaseImageRect(0, 0, source->Width, source->Height, dstX, dstY, source, destination);
}

// Returns -1 for a size of 0 or less or a start past the right or bottom edge, but 0 for a
// rectangle that lies wholly left of or above the image: x = -5 with w = 3 clips to w = -2 and
// clears nothing.
int ZeroBaseImageRect(BASEIMAGE* image, int x, int y, int w, int h) {
  if (x >= image->Width || w <= 0 || y >= image->Height || h <= 0) return -1;
  // The left edge is clipped before the width is limited, because the limit depends on the
  // corrected x.
  if (x < 0) { w += x; x = 0; }
  if (w > image->Width - x) w = image->Width - x;
  if (y < 0) { h += y; y = 0; }
  if (h > image->Height - y) h = image->Height - y;
  if (w <= 0 || h <= 0 || image->Pixels == nullptr) return 0;
  const int bpp = image->ColorFormat.BytesPerPixel;
  auto* base = static_cast<uint8_t*>(image->Pixels);
  for (int row = 0; row < h; ++row) {
    // Clears one row at a time so that pixels beside the rectangle and padding at the row end stay
    // as they are. All bytes become 0, alpha included; in an 8-bit palette image that means index
    // 0, not necessarily black.
    std::memset(base + static_cast<int64_t>(y + row) * image->Pitch + static_cast<int64_t>(x) * bpp,
                0, static_cast<size_t>(w) * bpp);
  }
  return 0;
}

}  // namespace ZeRad
