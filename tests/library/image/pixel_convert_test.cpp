// The conversion blit: dedicated loops, the reference conversion with dither, colour keys,
// palettes, channel formats, and the clipped front ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/pixel_convert.h"

using namespace ZeRad;

namespace {

// Owns one BASEIMAGE for a test: the constructor allocates it in the given format and the
// destructor frees its pixels, so the helpers take it by reference. Tests write raw bytes through
// row(), run a conversion between two of these, and read the result back with u32() or u16(). Rows
// are found by Pitch, so padding at the end of a row does no harm, and the memcpy reads work at
// whatever address a pixel falls on.
struct Image {
  BASEIMAGE img{};
  Image(int w, int h, const COLORFORMAT& f) { EXPECT_EQ(CreateBaseImageWithFormat(w, h, &f, &img), 0); }
  ~Image() { FreeBaseImage(&img); }
  uint8_t* row(int y) { return static_cast<uint8_t*>(img.Pixels) + y * img.Pitch; }
  uint32_t u32(int x, int y) {
    uint32_t v;
    std::memcpy(&v, row(y) + 4 * x, 4);
    return v;
  }
  uint16_t u16(int x, int y) {
    uint16_t v;
    std::memcpy(&v, row(y) + 2 * x, 2);
    return v;
  }
};

// Builds a format from its bit masks alone and returns it by value, so a test can name a layout
// inside a declaration.
COLORFORMAT Fmt(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  COLORFORMAT f;
  SetupColorFormat(&f, bits, r, g, b, a);
  return f;
}

// Converts the top left w x h pixels at equal positions in both images, each described by its own
// ColorFormat. With key, dither and remap left at 0 the blit may pick a dedicated loop; dither = 1
// sends it through the reference conversion. The blit's result is passed on as it is, which
// matters for palette copies, where success need not be 0.
int Convert(Image& dst, Image& src, int w, int h, int key = 0, uint32_t keyColor = 0, int dither = 0,
            int remap = 0) {
  const BLIT_RECT rc{0, 0, w, h};
  return ConvertPixelsBlit(dst.img.Pixels, dst.img.Pitch, &dst.img.ColorFormat, src.img.Pixels,
                           src.img.Pitch, &src.img.ColorFormat, nullptr, 0, nullptr, 0, 0, &rc, 0,
                           key, keyColor, dither, 0, 0, 0, remap);
}

}  // namespace

TEST(ConvertPixelsBlit, X1R5G5B5ToArgbWithAndWithoutDither) {
  COLORFORMAT x1, argb;
  SetupX1R5G5B5ColorFormat(&x1);
  SetupARGB8ColorFormat(&argb);
  Image src(1, 1, x1), dst(1, 1, argb);
  // Red 31, green 1, blue 0: one field at its maximum and one at its smallest step, where the two
  // ways of widening five bits can be told apart.
  const uint16_t pixel = static_cast<uint16_t>(31 << 10 | 1 << 5 | 0);
  std::memcpy(src.row(0), &pixel, 2);
  ASSERT_EQ(Convert(dst, src, 1, 1), 0);
  // 31 << 3 is 248 (0xF8) and 1 << 3 is 8. The source has no alpha field, so alpha comes out full.
  EXPECT_EQ(dst.u32(0, 0), 0xFFF80800u);  // dedicated loop: plain left shift
  ASSERT_EQ(Convert(dst, src, 1, 1, 0, 0, 1), 0);
  EXPECT_EQ(dst.u32(0, 0), 0xFFFF0800u);  // reference: 31 -> 255, 1 -> 8
}

TEST(ConvertPixelsBlit, R5G6B5Pairs) {
  COLORFORMAT r565, rgb, a1;
  SetupR5G6B5ColorFormat(&r565);
  SetupFullColorFormat(&rgb);
  a1 = Fmt(16, 0x7C00, 0x3E0, 0x1F, 0x8000);
  Image src(2, 1, r565), dst24(2, 1, rgb), dstA1(2, 1, a1);
  // Pure red, then pure blue, each with its field full.
  const uint16_t px[2] = {0xF800, 0x001F};
  std::memcpy(src.row(0), px, 4);
  ASSERT_EQ(Convert(dst24, src, 2, 1), 0);
  EXPECT_EQ(dst24.row(0)[0], 0);
  EXPECT_EQ(dst24.row(0)[1], 0);
  // The 24-bit pixel lies in memory as blue, green, red, so red is byte 2: 31 << 3 = 248, not 255.
  EXPECT_EQ(dst24.row(0)[2], 248);
  ASSERT_EQ(Convert(dstA1, src, 2, 1), 0);
  // The source has no alpha, so the single alpha bit must be set for both pixels. The mask leaves
  // the colour bits out of this check.
  EXPECT_EQ(dstA1.u16(0, 0) & 0x8000, 0x8000);
  EXPECT_EQ(dstA1.u16(1, 0) & 0x8000, 0x8000);
}

// A8R8G8B8 to X8R8G8B8 is a straight copy: the alpha byte stays in the unused byte.
TEST(ConvertPixelsBlit, ArgbToXrgbCopiesTheFourBytes) {
  COLORFORMAT argb, xrgb;
  SetupARGB8ColorFormat(&argb);
  SetupXRGB8ColorFormat(&xrgb);
  Image src(2, 1, argb), dst(2, 1, xrgb);
  const uint32_t pixels[2] = {0x40123456u, 0x00ABCDEFu};
  std::memcpy(src.row(0), pixels, sizeof pixels);
  ASSERT_EQ(Convert(dst, src, 2, 1), 0);
  EXPECT_EQ(dst.u32(0, 0), 0x40123456u);
  EXPECT_EQ(dst.u32(1, 0), 0x00ABCDEFu);
}

TEST(ConvertPixelsBlit, DitherRaisesByThreshold) {
  COLORFORMAT argb, r565;
  SetupARGB8ColorFormat(&argb);
  SetupR5G6B5ColorFormat(&r565);
  Image src(3, 1, argb), dst(3, 1, r565);
  // Red 7 is one short of the first 5-bit step, as 7 >> 3 is 0 and 8 >> 3 is 1. Red 255 already
  // sits on the top step.
  const uint32_t px[3] = {0xFF070000u, 0xFF070000u, 0xFFFF0000u};
  std::memcpy(src.row(0), px, 12);
  ASSERT_EQ(Convert(dst, src, 3, 1, 0, 0, 1), 0);
  EXPECT_EQ(dst.u16(0, 0) >> 11, 1);
  EXPECT_EQ(dst.u16(1, 0) >> 11, 1);
  // Raising a full field must stop at 31; a carry past it would spill out of the red bits.
  EXPECT_EQ(dst.u16(2, 0) >> 11, 31);
  ASSERT_EQ(Convert(dst, src, 3, 1), 0);
  // Without dither the same 7 is simply cut down to 0.
  EXPECT_EQ(dst.u16(0, 0) >> 11, 0);
}

TEST(ConvertPixelsBlit, ColourKey) {
  COLORFORMAT xrgb, argb;
  SetupXRGB8ColorFormat(&xrgb);
  SetupARGB8ColorFormat(&argb);
  Image src(2, 1, xrgb), dst(2, 1, argb);
  const uint32_t px[2] = {0xFF000000u, 0xFF102030u};
  std::memcpy(src.row(0), px, 8);
  // The key is compared with the colour fields alone: 0xFF000000 matches key 0x000000 although its
  // unused top byte is set. The matching pixel gets alpha 0, the other one alpha 255.
  ASSERT_EQ(Convert(dst, src, 2, 1, 1, 0x000000), 0);
  EXPECT_EQ(dst.u32(0, 0) >> 24, 0u);
  EXPECT_EQ(dst.u32(1, 0), 0xFF102030u);

  // A source with alpha keeps its own alpha: the key is off.
  Image asrc(1, 1, argb), adst(1, 1, Fmt(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u));
  // Half-transparent black has the key's colour, so alpha 0x80 coming through unchanged shows that
  // no keying took place. The two formats differ in channel order, which black does not reveal.
  const uint32_t p = 0x80000000u;
  std::memcpy(asrc.row(0), &p, 4);
  ASSERT_EQ(Convert(adst, asrc, 1, 1, 1, 0x000000), 0);
  EXPECT_EQ(adst.u32(0, 0), 0x80000000u);

  // Reference path (dither on) with a 24-bit source.
  COLORFORMAT rgb;
  SetupFullColorFormat(&rgb);
  Image s24(2, 1, rgb), d(2, 1, argb);
  // Stored as blue 1, green 2, red 3, the first pixel reads as 0x030201, which is the key. It
  // keeps its colour and loses only its alpha; the black pixel beside it becomes opaque.
  const uint8_t bytes[6] = {1, 2, 3, 0, 0, 0};
  std::memcpy(s24.row(0), bytes, 6);
  ASSERT_EQ(Convert(d, s24, 2, 1, 1, 0x030201, 1), 0);
  EXPECT_EQ(d.u32(0, 0), 0x00030201u);
  EXPECT_EQ(d.u32(1, 0), 0xFF000000u);
}

TEST(ConvertPixelsBlit, PalettesCopyOrRemap) {
  COLORFORMAT pal;
  SetupPAL8ColorFormat(&pal, 0);
  Image a(3, 1, pal), b(3, 1, pal);
  a.row(0)[0] = 5;
  a.row(0)[1] = 200;
  a.row(0)[2] = 7;
  // With equal palettes the indices are copied, and the result is the largest index seen: 200 out
  // of 5, 200 and 7, so here a positive value means success.
  EXPECT_EQ(Convert(b, a, 3, 1, 0, 0, 0, 1), 200);
  EXPECT_EQ(b.row(0)[1], 200);

  // A destination palette in reverse order: each pixel becomes the nearest entry.
  for (int i = 0; i < 256; ++i) std::memcpy(b.img.ColorFormat.Palette[255 - i], pal.Palette[i], 4);
  // Entries 0..127 repeat as 128..255, so the nearest entry of index 5's colour is the first
  // reversed copy of it.
  EXPECT_EQ(Convert(b, a, 3, 1, 0, 0, 0, 1), 0);
  // Colours are compared instead of indices, because a repeated colour has more than one right
  // answer: entry 5 equals entry 133, and after the reversal these sit at 250 and 122.
  EXPECT_EQ(std::memcmp(b.img.ColorFormat.Palette[b.row(0)[0]], pal.Palette[5], 3), 0);
  EXPECT_EQ(std::memcmp(b.img.ColorFormat.Palette[b.row(0)[2]], pal.Palette[7], 3), 0);
}

TEST(ConvertPixelsBlit, EightBitChannels) {
  COLORFORMAT one, two;
  // Formats without masks: one and two channels of 8 bits each.
  SetupColorFormat(&one, 0, 0, 0, 0, 0, 1, 8, 0);
  SetupColorFormat(&two, 0, 0, 0, 0, 0, 2, 8, 0);
  // Nine pixels are no multiple of 2, 4 or 8, so a loop that works in groups also has to handle a
  // remainder.
  Image src(9, 1, one), dst(9, 1, two);
  for (int x = 0; x < 9; ++x) src.row(0)[x] = static_cast<uint8_t>(10 + x);
  ASSERT_EQ(Convert(dst, src, 9, 1), 0);
  for (int x = 0; x < 9; ++x) {
    // The single source channel is repeated into both destination channels, so pixel 0 becomes 10,
    // 10 and pixel 1 becomes 11, 11.
    EXPECT_EQ(dst.row(0)[2 * x], 10 + x);
    EXPECT_EQ(dst.row(0)[2 * x + 1], 10 + x);
  }
}

// A palette destination takes only 16-, 24- and 32-bit mask sources (nearest entry) and 8-bit
// indices; channel and float sources have no colour depth to look up and leave it as it was.
// An 8-bit channel source goes into a 32-bit image only where red, green and blue are the
// byte fields of one of the two usual orders.
TEST(ConvertPixelsBlit, SourcesAPaletteOrFourByteImageDoesNotTake) {
  COLORFORMAT pal, f32, one, noBlue;
  SetupPAL8ColorFormat(&pal, 0);
  SetupARGBF32ColorFormat(&f32);
  SetupColorFormat(&one, 0, 0, 0, 0, 0, 1, 8, 0);
  // Blue has no mask here, so the low byte belongs to no field. That keeps this format out of the
  // two byte orders the dedicated path accepts.
  SetupColorFormat(&noBlue, 32, 0xFF0000, 0xFF00, 0, 0xFF000000u);
  {
    Image src(2, 1, f32), dst(2, 1, pal);
    const float px[8] = {0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::memcpy(src.row(0), px, sizeof(px));
    // The 77s are a marker: a blit that wrote anything, even index 0, would change them.
    std::memset(dst.row(0), 77, 2);
    // The call still returns 0, so a caller cannot tell from the result that no pixel was written.
    EXPECT_EQ(BlitBaseImageAt(0, 0, &src.img, &dst.img), 0);
    EXPECT_EQ(dst.row(0)[0], 77);
    EXPECT_EQ(dst.row(0)[1], 77);
  }
  {
    Image src(2, 1, one), dst(2, 1, pal);
    src.row(0)[0] = 3;
    src.row(0)[1] = 200;
    std::memset(dst.row(0), 77, 2);
    EXPECT_EQ(BlitBaseImageAt(0, 0, &src.img, &dst.img), 0);
    EXPECT_EQ(dst.row(0)[0], 77);
    EXPECT_EQ(dst.row(0)[1], 77);
  }
  {
    // Not a byte-field layout: the reference conversion, which finds no fields in the source,
    // writes full alpha and the none bits only.
    Image src(1, 1, one), dst(1, 1, noBlue);
    src.row(0)[0] = 0x40;
    ASSERT_EQ(Convert(dst, src, 1, 1), 0);
    // Alpha is 0xFF, red and green are 0, and the unclaimed low byte is filled with ones. The
    // source's 0x40 shows up nowhere.
    EXPECT_EQ(dst.u32(0, 0), 0xFF0000FFu);
  }
}

TEST(ConvertPixelsBlit, FloatAndSixteenBitChannels) {
  COLORFORMAT f32, argb, c16;
  SetupARGBF32ColorFormat(&f32);
  SetupARGB8ColorFormat(&argb);
  // Four channels of 16 bits, eight bytes per pixel.
  SetupColorFormat(&c16, 0, 0, 0, 0, 0, 4, 16, 0);
  Image src(1, 1, f32), dst(1, 1, argb), wide(1, 1, c16);
  // Red lies above the range and blue below it, so both ends of the clamp are used.
  const float px[4] = {1.5f, 0.5f, -1.0f, 1.0f};
  std::memcpy(src.row(0), px, 16);
  ASSERT_EQ(Convert(dst, src, 1, 1), 0);
  // 1.5 is clamped to 255 and -1.0 to 0. Green is 0.5 * 255 = 127.5, cut down to 127 (0x7F).
  EXPECT_EQ(dst.u32(0, 0), 0xFFFF7F00u);
  ASSERT_EQ(Convert(wide, dst, 1, 1), 0);
  uint16_t c[4];
  std::memcpy(c, wide.row(0), 8);
  EXPECT_EQ(c[0], 0xFFFF);
  // Widening repeats the byte, 0x7F to 0x7F7F, so that 0xFF reaches exactly 0xFFFF. The channels
  // lie in the order red, green, blue, alpha.
  EXPECT_EQ(c[1], 0x7F7F);
  EXPECT_EQ(c[2], 0);
  EXPECT_EQ(c[3], 0xFFFF);
  // Going back to 8 bits must undo the widening exactly: 0x7F7F returns to 0x7F.
  ASSERT_EQ(Convert(dst, wide, 1, 1), 0);
  EXPECT_EQ(dst.u32(0, 0), 0xFFFF7F00u);
}

TEST(ConvertPixelsBlit, EntryRules) {
  COLORFORMAT argb;
  SetupARGB8ColorFormat(&argb);
  Image a(2, 2, argb), b(2, 2, argb);
  // Left and right are both 1, so the rectangle has height but no width. The blit refuses it with
  // -1 instead of treating it as a finished copy of nothing.
  const BLIT_RECT empty{1, 0, 1, 2};
  EXPECT_EQ(ConvertPixelsBlit(b.img.Pixels, b.img.Pitch, &argb, a.img.Pixels, a.img.Pitch, &argb,
                              nullptr, 0, nullptr, 0, 0, &empty, 0, 0, 0, 0, 0, 0, 0, 0),
            -1);
}

TEST(BlitBaseImage, ClipsAtBothSides) {
  COLORFORMAT pal;
  SetupPAL8ColorFormat(&pal, 0);
  Image src(10, 1, pal), dst(10, 1, pal);
  for (int x = 0; x < 10; ++x) src.row(0)[x] = static_cast<uint8_t>(x + 1);
  std::memset(dst.row(0), 0, 10);
  // The source area starts three columns left of the image. Cutting them off moves the destination
  // start by the same three, so source pixel 0 lands at x = 3, and the last three source pixels do
  // not fit.
  EXPECT_EQ(BlitBaseImageRect(-3, 0, 10, 1, 0, 0, &src.img, &dst.img), 0);
  const uint8_t expected[10] = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(std::memcmp(dst.row(0), expected, 10), 0);

  // Nonzero filler makes the clearing visible.
  std::memset(dst.row(0), 9, 10);
  EXPECT_EQ(ZeroBaseImageRect(&dst.img, -2, 0, 100, 1), 0);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(dst.row(0)[x], 0);
  // x = 10 is the first column outside the image. Nothing is left after clipping, which is
  // reported as -1, while a partly covered area succeeds.
  EXPECT_EQ(ZeroBaseImageRect(&dst.img, 10, 0, 1, 1), -1);
}

// Every pair of the common formats, through whichever path the blit takes (dedicated loop or
// reference): each colour field must come out as the source's field, cut to the narrower width.
TEST(ConvertPixelsBlit, CommonPairsKeepTheTopBitsOfEveryField) {
  struct Named {
    const char* name;
    COLORFORMAT f;
  };
  std::vector<Named> formats;
  const auto add = [&formats](const char* name, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    COLORFORMAT f;
    SetupColorFormat(&f, bits, r, g, b, a);
    formats.push_back({name, f});
  };
  add("R5G6B5", 16, 0xF800, 0x7E0, 0x1F, 0);
  add("X1R5G5B5", 16, 0x7C00, 0x3E0, 0x1F, 0);
  add("A1R5G5B5", 16, 0x7C00, 0x3E0, 0x1F, 0x8000);
  add("A4R4G4B4", 16, 0xF00, 0xF0, 0xF, 0xF000);
  add("R5G5B5X1", 16, 0xF800, 0x7C0, 0x3E, 0);
  add("R5G5B5A1", 16, 0xF800, 0x7C0, 0x3E, 1);
  add("R8G8B8", 24, 0xFF0000, 0xFF00, 0xFF, 0);
  add("B8G8R8", 24, 0xFF, 0xFF00, 0xFF0000, 0);
  add("A8R8G8B8", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
  add("X8R8G8B8", 32, 0xFF0000, 0xFF00, 0xFF, 0);
  add("A8B8G8R8", 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u);
  add("X8B8G8R8", 32, 0xFF, 0xFF00, 0xFF0000, 0);
  COLORFORMAT pal;
  SetupPAL8ColorFormat(&pal, 1);
  formats.push_back({"PAL8A", pal});

  const int kPixels = 7;
  // Black, white, single full channels and two uneven colours, with alphas on both sides of 128 so
  // that a 1-bit alpha takes both values.
  const int colours[kPixels][4] = {{0, 0, 0, 0},     {255, 255, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 0},
                                   {0, 0, 255, 128}, {37, 145, 218, 200},  {8, 4, 132, 16}};
  for (const Named& s : formats) {
    for (const Named& d : formats) {
      if (d.f.ColorBits == 8) continue;  // palettes as destinations go by nearest colour
      SCOPED_TRACE(std::string(s.name) + " -> " + d.name);
      Image src(kPixels, 1, s.f), dst(kPixels, 1, d.f);
      for (int i = 0; i < kPixels; ++i) {
        SetBaseImagePixel(&src.img, i, 0, colours[i][0], colours[i][1], colours[i][2], colours[i][3]);
      }
      ASSERT_EQ(Convert(dst, src, kPixels, 1), 0);
      for (int i = 0; i < kPixels; ++i) {
        int sr, sg, sb, sa, dr, dg, db, da;
        // The expected values are read back from the source image, not taken from the table,
        // because storing a colour in a narrow format has already changed it.
        GetBaseImagePixel(&src.img, i, 0, &sr, &sg, &sb, &sa);
        GetBaseImagePixel(&dst.img, i, 0, &dr, &dg, &db, &da);
        const COLORFORMAT& sf = s.f.ColorBits == 8 ? formats[8].f : s.f;  // palette entries are 8-bit
        const int widths[3][2] = {{sf.RedWidth, d.f.RedWidth}, {sf.GreenWidth, d.f.GreenWidth},
                                  {sf.BlueWidth, d.f.BlueWidth}};
        const int got[3] = {dr, dg, db};
        const int want[3] = {sr, sg, sb};
        for (int c = 0; c < 3; ++c) {
          // Bits below the narrower field depend on the path taken: a 5-bit 31 may widen to 248 or
          // to 255. Shifting by 8 - 5 = 3 gives 31 for both, so either path passes.
          const int narrow = std::min(widths[c][0], widths[c][1]);
          EXPECT_EQ(got[c] >> (8 - narrow), want[c] >> (8 - narrow)) << "pixel " << i << " channel " << c;
        }
        if (d.f.AlphaWidth != 0) {
          const int srcAlphaWidth = s.f.ColorBits == 8 ? 8 : s.f.AlphaWidth;
          if (srcAlphaWidth == 0) {
            // A source without alpha counts as opaque, even when the destination has a single
            // alpha bit, which reads back as 255.
            EXPECT_EQ(da, 255) << "pixel " << i;
          } else {
            const int narrow = std::min(srcAlphaWidth, static_cast<int>(d.f.AlphaWidth));
            // From 8 bits to 1 the shift is 7, so alpha 128 must arrive as a set bit and alpha 16
            // as a clear one.
            EXPECT_EQ(da >> (8 - narrow), sa >> (8 - narrow)) << "pixel " << i;
          }
        }
      }
    }
  }
}
