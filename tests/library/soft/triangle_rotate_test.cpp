// Triangle scan conversion and texture mapping, and the rotated image draw: which pixels are
// covered, which texels they take, and what is refused.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>

#include "library/soft/soft_draw.h"
#include "soft_test_support.h"

namespace ZeRad {
namespace {

using softtest::GuardedImage;
using Pixels = std::set<std::pair<int, int>>;

// Pixels that a flat triangle (or pair of them) writes, with how often each is visited.
std::vector<int> Coverage(std::initializer_list<std::array<TriangleVertex, 3>> tris, int w = 10, int h = 10) {
  // The draw state is global and outlives each test. The reset comes before the blend mode is set
  // because it returns the state to copy mode; in the other order the add mode would be lost.
  softtest::ResetState();
  GuardedImage dst(w, h, kMemImgKind32);
  // Add mode at full strength with colour 1 turns the image into a visit counter: a pixel drawn
  // once holds 1, one drawn twice holds 2. Copy mode would leave 1 in both cases and hide a pixel
  // that is visited twice.
  MemImg_SetBlendMode(2, 255);
  for (const auto& t : tris) MemImg_DrawTriangle(dst.img(), nullptr, t.data(), 0, nullptr, 1);
  EXPECT_TRUE(dst.GuardsIntact());
  std::vector<int> out;
  // The low byte is the visit count, which stays exact up to 255 visits. This relies on a new
  // GuardedImage starting at 0.
  for (uint32_t v : dst.Pixels()) out.push_back(int(v & 0xFF));
  return out;
}

TEST(Triangle, FourteenPixelsInAnyVertexOrder) {
  // Row y covers x from 0 to 4 - y with both ends included, but the bottom row y = 4 is left out.
  // The rows therefore hold 5 + 4 + 3 + 2 = 14 pixels, and the vertex (0, 4) itself is not drawn.
  const TriangleVertex a{0, 0, 0, 0}, b{4, 0, 0, 0}, c{0, 4, 0, 0};
  // Two of these orders wind one way round and two the other, so neither the winding nor the
  // starting vertex may change the coverage.
  const std::array<TriangleVertex, 3> orders[] = {{a, b, c}, {c, b, a}, {b, a, c}, {b, c, a}};
  for (const auto& o : orders) {
    const std::vector<int> cov = Coverage({o});
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) EXPECT_EQ(cov[size_t(y * 10 + x)], (y < 4 && x <= 4 - y) ? 1 : 0) << x << "," << y;
  }
}

TEST(Triangle, QuadrangleDrawsItsDiagonalTwice) {
  const std::vector<int> cov = Coverage({{{{0, 0, 0, 0}, {4, 0, 0, 0}, {0, 4, 0, 0}}},
                                         {{{4, 4, 0, 0}, {0, 4, 0, 0}, {4, 0, 0, 0}}}});
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      // Both triangles include their end pixels in each row, so the shared edge from (4, 0) to (0,
      // 4) is visited by both. The first gives 14 visits and the second 1 + 2 + 3 + 4 = 10, which
      // is 24 visits on 20 pixels. The pixels counted twice are (4, 0), (3, 1), (2, 2) and (1, 3).
      const int want = (y < 4 && x <= 4) ? (x + y == 4 ? 2 : 1) : 0;
      EXPECT_EQ(cov[size_t(y * 10 + x)], want) << x << "," << y;
    }
}

TEST(Triangle, DegenerateAndWrappingTrianglesDrawNothing) {
  // The first three triangles have no area: points on one slanted line, two equal vertices, and
  // three vertices on one row. The last two do overlap the image, yet must be dropped whole
  // instead of clipped. One is 100000 pixels wide; in the other the height from the smallest int
  // up to 0 does not fit in an int.
  const int big = 100000;
  const std::vector<int> cov = Coverage({{{{0, 0, 0, 0}, {2, 2, 0, 0}, {5, 5, 0, 0}}},
                                         {{{1, 1, 0, 0}, {1, 1, 0, 0}, {5, 2, 0, 0}}},
                                         {{{0, 3, 0, 0}, {4, 3, 0, 0}, {9, 3, 0, 0}}},
                                         {{{0, 0, 0, 0}, {big, 0, 0, 0}, {0, 4, 0, 0}}},
                                         {{{0, 0, 0, 0}, {4, 0, 0, 0}, {0, std::numeric_limits<int>::min(), 0, 0}}}});
  for (int v : cov) EXPECT_EQ(v, 0);
}

TEST(Triangle, RowsAboveTheTopAreWalkedOnce) {
  // A flat-top triangle above row 0 covers rows -2..1; with the area at row 0 it draws rows
  // 0 and 1 only, each once. One whose left side has two edges draws its middle row once.
  std::vector<int> cov = Coverage({{{{0, -2, 0, 0}, {4, -2, 0, 0}, {0, 2, 0, 0}}}});
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(cov[size_t(y * 10 + x)], (y < 2 && x <= 2 - y) ? 1 : 0) << x << "," << y;
  // Here the left side runs from (2, -2) to (0, 2) and on to (4, 6). Row 2 is where the first edge
  // ends and the second begins, so it would be visited twice if both edges claimed it.
  cov = Coverage({{{{2, -2, 0, 0}, {0, 2, 0, 0}, {4, 6, 0, 0}}}});
  for (int v : cov) EXPECT_LE(v, 1);
  // The upper bound of 1 alone would also pass if the middle row were skipped, so the corner pixel
  // (0, 2) must really be there.
  EXPECT_EQ(cov[size_t(2 * 10 + 0)], 1);
}

TEST(Triangle, MapsTexelsAndLeavesTheRightColumnOut) {
  softtest::ResetState();
  GuardedImage src(4, 4, kMemImgKind32), dst(8, 8, kMemImgKind32);
  // Each texel holds its own position, y in the second byte and x in the lowest, so a wrong pixel
  // tells which texel it took. The bit in the top byte keeps texel (0, 0) apart from an undrawn
  // pixel.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.Set(x, y, 0x01000000u | uint32_t(y) << 8 | uint32_t(x));
  const TriangleVertex t1[3] = {{0, 0, 0, 0}, {4, 0, 4, 0}, {0, 4, 0, 4}};
  const TriangleVertex t2[3] = {{4, 0, 4, 0}, {0, 4, 0, 4}, {4, 4, 4, 4}};
  MemImg_DrawTriangle(dst.img(), src.img(), t1, 0, nullptr, 0);
  MemImg_DrawTriangle(dst.img(), src.img(), t2, 0, nullptr, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The texture coordinates equal the pixel positions, so pixel (x, y) must take texel (x, y).
      // Column 4, which a flat fill of the same shape covers, stays empty here: its coordinate 4
      // lies outside the four texels of a row. The shared diagonal does not show, because copy
      // mode writes the same value twice.
      const uint32_t want = (x < 4 && y < 4) ? (0x01000000u | uint32_t(y) << 8 | uint32_t(x)) : 0;
      EXPECT_EQ(dst.Get(x, y), want) << x << "," << y;
    }
}

TEST(Triangle, FlatColourFoldsTheBrightColour) {
  softtest::ResetState();
  GuardedImage d16(4, 4, kMemImgKind16), d32(4, 4, kMemImgKind32);
  // A known top byte in the destination shows where the result's top byte comes from: 0x12 from
  // the colour, not 0x55 from the old pixel.
  d32.Fill(0x55000000);
  MemImg_SetDrawBright(0x808080);
  const TriangleVertex t[3] = {{0, 0, 0, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}};
  MemImg_DrawTriangle(d16.img(), nullptr, t, 1, nullptr, 0xFFFF);
  MemImg_DrawTriangle(d32.img(), nullptr, t, 1, nullptr, 0x12FFFFFF);
  // Half bright is applied to each channel at its own depth and rounded down: 31 becomes 15 for
  // red and blue, and 63 becomes 31 for green.
  EXPECT_EQ(d16.Get(0, 0), uint32_t(15 << 11 | 31 << 5 | 15));
  EXPECT_EQ(d32.Get(0, 0), 0x12808080u);
  // Colour bits above 16 do not reach a 16-bit destination.
  MemImg_SetDrawBright(0xFFFFFF);
  MemImg_DrawTriangle(d16.img(), nullptr, t, 0, nullptr, 0xFFFF0001);
  EXPECT_EQ(d16.Get(1, 1), 1u);
}

// The flat fill's worked values, one pixel each, per destination size and blend mode.
TEST(Triangle, FlatKernelsGiveTheWorkedValues) {
  // The expected words use the destination's own layout. Half alpha gives 0x7BEF, which is red 15,
  // green 31 and blue 15. In the blue add, 16 + 16 = 32 does not fit in five bits, so blue is held
  // at 31 and the carry sets the lowest green bit, giving 0x003F. Subtracting black from black is
  // not neutral: it leaves the lowest red bit in 16 bits, and the lowest red and green bits in 32.
  const struct Case {
    const char* name;
    bool is32;
    int mode, param;
    uint32_t colour, dst, expect;
  } cases[] = {
      {"16 alpha half, white on black", false, 1, 128, 0xFFFF, 0x0000, 0x7BEF},
      {"16 alpha 0 draws nothing", false, 1, 0, 0xFFFF, 0x1234, 0x1234},
      {"16 add, blue carries into green", false, 2, 255, 0x0010, 0x0010, 0x003F},
      {"16 add white saturates", false, 2, 255, 0xFFFF, 0x1234, 0xFFFF},
      {"16 add 0 draws nothing", false, 2, 0, 0xFFFF, 0x1234, 0x1234},
      {"16 subtract black from black", false, 3, 255, 0x0000, 0x0000, 0x0800},
      {"16 subtract white from white", false, 3, 255, 0xFFFF, 0xFFFF, 0x0800},
      {"16 subtract small from white", false, 3, 255, 0x0841, 0xFFFF, 0xFF9E},
      {"16 subtract 0 draws nothing", false, 3, 0, 0xFFFF, 0x1234, 0x1234},
      {"16 multiply white on white", false, 4, 17, 0xFFFF, 0xFFFF, 0xF7DE},
      {"16 inverted black on black", false, 10, 255, 0x0000, 0x0000, 0xFFFF},
      {"16 inverted at 0 writes back", false, 10, 0, 0x0000, 0x1234, 0x1234},
      {"16 weighted multiply white on white", false, 11, 255, 0xFFFF, 0xFFFF, 0xF7DE},
      {"32 copy writes byte 3", true, 0, 0, 0x12345678, 0xFF000000, 0x12345678},
      {"32 alpha half keeps byte 3", true, 1, 128, 0x00FFFFFF, 0x12000000, 0x127F7F7F},
      {"32 add carries into byte 3", true, 2, 255, 0x00808080, 0x00808080, 0x01FFFFFF},
      {"32 subtract black from black", true, 3, 255, 0x00000000, 0x00000000, 0x00010100},
      {"32 subtract ones from byte 3 only", true, 3, 255, 0x00010101, 0xFF000000, 0x00010000},
      {"32 multiply keeps byte 3", true, 4, 0, 0x00FFFFFF, 0x34FFFFFF, 0x34FEFEFE},
      {"32 inverted black on black", true, 10, 255, 0x00000000, 0x56000000, 0x56FEFEFE},
      {"32 weighted multiply white on white", true, 11, 255, 0x00FFFFFF, 0x00FFFFFF, 0x00FEFEFE},
  };
  // Pixel (0, 0) is visited once, so the expected value is that of a single blend. The vertices at
  // 2 lie just outside the 2 by 2 image, so the guard check also covers the clipping at the right
  // edge.
  const TriangleVertex t[3] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool withBlendAndTrans : {false, true}) {
      // Both the state and the destination are made anew for each pass; a second blend over the
      // first result would not give the listed value.
      softtest::ResetState();
      GuardedImage dst(2, 2, c.is32 ? kMemImgKind32 : kMemImgKind16);
      GuardedImage blend(2, 2, kMemImgKindGray8);
      dst.Fill(c.dst);
      MemImg_SetBlendMode(c.mode, c.param);
      // The flat fill reads neither a blend image nor the trans flag.
      MemImg_DrawTriangle(dst.img(), nullptr, t, withBlendAndTrans ? 1 : 0, withBlendAndTrans ? blend.img() : nullptr,
                          c.colour);
      EXPECT_EQ(dst.Get(0, 0), c.expect);
      EXPECT_TRUE(dst.GuardsIntact());
    }
  }
}

TEST(Rotate, UnturnedImageLandsAroundItsCentre) {
  softtest::ResetState();
  GuardedImage src(64, 32, kMemImgKind32), dst(200, 200, kMemImgKind32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) src.Set(x, y, 0x01000000u | uint32_t(y) << 8 | uint32_t(x));
  MemImg_DrawImageRotated(dst.img(), src.img(), 100, 100, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  for (int y = 80; y < 120; ++y)
    for (int x = 60; x < 140; ++x) {
      // For an even size the centre falls on the first pixel of the right or lower half: columns
      // 100 - 32 = 68 to 131, rows 100 - 16 = 84 to 115.
      const bool in = x >= 68 && x <= 131 && y >= 84 && y <= 115;
      EXPECT_EQ(dst.Get(x, y), in ? (0x01000000u | uint32_t(y - 84) << 8 | uint32_t(x - 68)) : 0u) << x << "," << y;
    }
  // An odd width puts the middle column on the centre.
  GuardedImage odd(5, 1, kMemImgKind32), line(20, 4, kMemImgKind32);
  for (int x = 0; x < 5; ++x) odd.Set(x, 0, uint32_t(x + 1));
  MemImg_DrawImageRotated(line.img(), odd.img(), 10, 1, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  // Five columns around 10 are 8 to 12, and column 10 holds 10 - 7 = 3, the value of the middle
  // texel. The texel values start at 1 so that the first one differs from an empty pixel.
  for (int x = 0; x < 20; ++x) EXPECT_EQ(line.Get(x, 1), (x >= 8 && x <= 12) ? uint32_t(x - 7) : 0u) << x;
}

TEST(Rotate, MirrorsAndHalfTurns) {
  softtest::ResetState();
  GuardedImage src(4, 2, kMemImgKind32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) src.Set(x, y, uint32_t(0x100 * (y + 1) + x + 1));
  // A mirrored image covers the pixels of the unmirrored one (columns 4 to 7, rows 5 and 6),
  // each with the mirrored texel.
  for (const auto& [rx, ry] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
    SCOPED_TRACE(testing::Message() << "reverse " << rx << ry);
    GuardedImage mirrored(12, 12, kMemImgKind32);
    MemImg_DrawImageRotated(mirrored.img(), src.img(), 6, 6, 0.0f, 1, 1, 0, rx, ry, nullptr);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        const bool in = x >= 4 && x <= 7 && y >= 5 && y <= 6;
        // In a mirrored draw column 4 takes texel 3 and column 7 takes texel 0. Outside the
        // covered box u and v may be out of range, but they are then not used, since the source is
        // read only when the pixel is inside.
        const int u = rx ? 7 - x : x - 4, v = ry ? 6 - y : y - 5;
        EXPECT_EQ(mirrored.Get(x, y), in ? src.Get(u, v) : 0u) << x << "," << y;
      }
    EXPECT_TRUE(mirrored.GuardsIntact());
  }
  GuardedImage turned(12, 12, kMemImgKind32);
  MemImg_DrawImageRotated(turned.img(), src.img(), 6, 6, float(M_PI), 1, 1, 0, 0, 0, nullptr);
  // A half turn shows the same texels as mirroring both ways, but one pixel further right and
  // down: texel (3, 1) is at (5, 6) and texel (0, 0) at (8, 7), so the box is columns 5 to 8 and
  // rows 6 to 7.
  EXPECT_EQ(turned.Get(5, 6), src.Get(3, 1));
  EXPECT_EQ(turned.Get(8, 7), src.Get(0, 0));
  // No source texel is zero, so the count of non-zero pixels is the covered area; it must stay 4 *
  // 2 = 8.
  int nonZero = 0;
  for (uint32_t v : turned.Pixels()) nonZero += v != 0;
  EXPECT_EQ(nonZero, 8);
}

// Every pixel of a mirrored draw, turned or not, is blended once: half of a grey of 200 over
// black is 100, never the 150 of a pixel blended twice.
TEST(Rotate, MirroredDrawsBlendEachPixelOnce) {
  softtest::ResetState();
  GuardedImage src(16, 16, kMemImgKind32);
  src.Fill(0x00C8C8C8u);
  MemImg_SetBlendMode(1, 128);
  for (const float angle : {0.0f, 0.5f, 2.0f})
    for (const auto& [rx, ry] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
      SCOPED_TRACE(testing::Message() << "angle " << angle << " reverse " << rx << ry);
      GuardedImage dst(40, 40, kMemImgKind32);
      MemImg_DrawImageRotated(dst.img(), src.img(), 20, 20, angle, 1.25f, 1.25f, 0, rx, ry, nullptr);
      int drawn = 0;
      for (const uint32_t v : dst.Pixels()) {
        if (v == 0) continue;
        ++drawn;
        EXPECT_EQ(v, 0x00646464u);
      }
      // The scaled image is 20 by 20, about 400 pixels. The lower limit of 300 leaves room for
      // edge pixels lost when turned, and keeps a draw that writes nothing from passing the loop
      // above.
      EXPECT_GT(drawn, 300);
    }
}

TEST(Rotate, RefusesBadArgumentsAndDestinations) {
  softtest::ResetState();
  GuardedImage src(4, 4, kMemImgKind32), dst(16, 16, kMemImgKind32), dst16(16, 16, kMemImgKind16),
      pal(16, 16, kMemImgKind32, true);
  // With every source bit set, a single pixel that gets through shows up as non-zero in the check
  // at the end.
  src.Fill(0xFFFFFFFF);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // The refusals are an angle that is not a number, an infinite angle, a zero scale, a scale that
  // is not a number, a 16-bit destination for a 32-bit source, and a palette destination. Some
  // calls also ask for mirroring, so the checks must hold for mirrored draws too.
  MemImg_DrawImageRotated(dst.img(), src.img(), 8, 8, nan, 1, 1, 0, 0, 0, nullptr);
  MemImg_DrawImageRotated(dst.img(), src.img(), 8, 8, inf, 1, 1, 0, 0, 0, nullptr);
  MemImg_DrawImageRotated(dst.img(), src.img(), 8, 8, 0.5f, 0, 1, 0, 0, 0, nullptr);
  MemImg_DrawImageRotated(dst.img(), src.img(), 8, 8, 0.5f, 1, nan, 0, 1, 0, nullptr);
  MemImg_DrawImageRotated(dst16.img(), src.img(), 8, 8, 0.5f, 1, 1, 0, 1, 1, nullptr);
  MemImg_DrawImageRotated(pal.img(), src.img(), 8, 8, 0.5f, 1, 1, 0, 0, 0, nullptr);
  for (GuardedImage* img : {&dst, &dst16, &pal})
    for (uint32_t v : img->Pixels()) EXPECT_EQ(v, 0u);
}

// Rotated draws whose output was recorded: how the box is walked and which path samples a
// row must not change a pixel. Each case fills its images from a fixed seed and compares a
// hash of the whole destination. The images are larger than the blocks the box is drawn in;
// the cases cover the vector sampler, the per-pixel kernels of every source form, clipping,
// negative and large scales, rows whose positions cross zero or wrap around, and a draw from
// a view of the destination's own store.
struct RecordedRotation {
  int kind, form;  // form: 0 palette, 1 direct, 2 direct with alpha
  int srcW, srcH, dstW, dstH;
  int cx, cy;
  float angle, sx, sy;
  int mode, param;
  uint32_t bright;
  // With self set, the source is a view into the destination, and the separate source image is
  // made but not drawn.
  bool trans, blend, clip, self;
  uint64_t hash;
};

uint64_t DrawRecorded(const RecordedRotation& c) {
  // The seed comes from the case's own numbers, so a case does not depend on those run before it.
  // The order and number of random calls below are part of the recording: adding, removing or
  // moving one changes the images and with them the hashes.
  std::mt19937 rng(uint32_t(c.srcW * 7919 + c.dstW * 31 + c.mode));
  softtest::ResetState();
  const bool is32 = c.kind == kMemImgKind32;
  GuardedImage dst(c.dstW, c.dstH, c.kind);
  dst.FillRandom(rng);
  GuardedImage own(c.srcW, c.srcH, c.kind, c.form == 0, c.form == 2);
  MEMIMG view{};
  MEMIMG* src = own.img();
  if (c.self) {
    MemImg_MakeView(&view, dst.img(), 7, 5, c.srcW, c.srcH);
    src = &view;
  } else if (c.form == 0) {
    for (int i = 0; i < 256; ++i) is32 ? own.SetPalette32(i, uint32_t(rng())) : own.SetPalette16(i, uint16_t(rng()));
    // Only indices 0 to 5 are used, so the key index 3 set below turns up in about one texel in
    // six.
    for (int y = 0; y < c.srcH; ++y)
      for (int x = 0; x < c.srcW; ++x) own.Set(x, y, rng() % 6);
  } else {
    own.FillRandom(rng);
    // The alpha sits directly above the colour bits: at bit 24 for 32-bit images, and at bit 16,
    // above a 16-bit colour word, for the others.
    const int shift = is32 ? 24 : 16;
    for (int y = 0; y < c.srcH; ++y)
      for (int x = 0; x < c.srcW; ++x) {
        const uint32_t alphas[] = {0, 255, 40, 200};
        if (c.form == 2) own.Set(x, y, (own.Get(x, y) & ((1u << shift) - 1)) | alphas[rng() % 4] << shift);
        // Texel (0, 0) is visited first, so its alpha is already final when later texels copy it.
        // That makes the copies equal to the key, which is read back from the same texel below.
        if (rng() % 5 == 0) own.Set(x, y, own.Get(0, 0));  // the colour key, now and then
      }
  }
  src->store->colorKeyFlag = 1;
  // Pixel (7, 5) of the destination is the view's own pixel (0, 0), so the key is again a value
  // that occurs in the source.
  src->store->colorKey = c.form == 0 ? 3 : (c.self ? dst.Get(7, 5) : own.Get(0, 0));
  GuardedImage weights(c.srcW, c.srcH, kMemImgKindGray8);
  weights.FillRandom(rng);
  MemImg_SetBorderParam(100, 60);
  if (c.clip) {
    const MemImgRect area{13, 9, c.dstW - 21, c.dstH - 17};
    MemImg_SetDrawArea(&area);
  }
  MemImg_SetBlendMode(c.mode, c.param);
  MemImg_SetDrawBright(c.bright);
  MemImg_DrawImageRotated(dst.img(), src, c.cx, c.cy, c.angle, c.sx, c.sy, c.trans, 0, 0,
                          c.blend ? weights.img() : nullptr);
  EXPECT_TRUE(dst.GuardsIntact());
  // The view is a plain struct that nothing releases on its own. It is let go here, while the
  // destination it was made from is still alive.
  if (c.self) MemImg_Release(&view);
  uint64_t h = 14695981039346656037u;
  // The product wraps modulo 2^64. Since each step mixes in the result of the one before, the hash
  // depends on the order of the pixels as well as on their values.
  for (uint32_t v : dst.Pixels()) h = (h ^ v) * 1099511628211u;
  return h;
}

TEST(Rotate, DrawsTheRecordedPixels) {
  constexpr int k16 = kMemImgKind16, k32 = kMemImgKind32;
  constexpr uint32_t white = 0xFFFFFF, dim = 0x80C0A0;
  const RecordedRotation cases[] = {
      // kind, form, source, destination, centre, angle, scales, mode, param, bright,
      // trans, blend, clip, self, hash
      {k32, 1, 320, 180, 320, 180, 160, 90, 0.5235988f, 1, 1, 0, 255, white, false, false, false, false, 7430913362468744447u},
      {k32, 1, 200, 150, 260, 190, 130, 95, -2.0f, 1.7f, 0.6f, 1, 128, white, true, true, false, false, 13433163119280857755u},
      {k32, 2, 150, 120, 240, 200, 120, 100, 1.0f, 1.3f, 1.3f, 1, 90, dim, true, false, true, false, 8658466806964577227u},
      {k32, 2, 130, 170, 220, 210, 100, 120, 0.1f, 0.4f, 2.2f, 10, 200, white, false, true, false, false, 2223740852187118534u},
      {k32, 0, 180, 140, 250, 200, -40, 60, 5.5f, 1.5f, 1.5f, 11, 70, white, true, false, false, false, 982374090908663483u},
      {k32, 1, 90, 80, 240, 180, 9000, -2000, 0.7853982f, 300, 250, 3, 200, dim, false, false, false, false, 18246288064933344278u},
      {k16, 0, 170, 130, 240, 200, 110, 100, 3.9f, -1.3f, 0.8f, 2, 160, white, true, true, false, false, 14052664793167561327u},
      {k16, 1, 200, 160, 230, 190, 115, 95, -0.6f, 1.0f, -1.0f, 4, 255, dim, true, false, true, false, 6276360718299617940u},
      {k16, 2, 120, 100, 260, 220, 130, 110, 2.6f, 2.5f, 2.5f, 1, 180, white, true, true, false, false, 12227307353056222229u},
      {k32, 1, 8192, 3, 240, 120, 120, 60, 0.3f, 0.02f, 20, 0, 255, white, false, false, false, false, 16001342316816205630u},
      {k16, 0, 8192, 4, 260, 150, 130, 75, -0.05f, 0.02f, 15, 1, 100, dim, true, true, false, false, 5487394678461222482u},
      {k32, 1, 100, 70, 260, 200, 120, 100, 0.5235988f, 1.2f, 1.2f, 0, 255, white, false, false, false, true, 10361451651283878891u},
      {k16, 1, 100, 70, 260, 200, 110, 90, -1.1f, 1, 1, 2, 140, white, true, false, false, true, 3635699481566455941u},
  };
  // The loop variable must stay a reference: the case number printed on a failure is the distance
  // of its address from the start of the array.
  for (const RecordedRotation& c : cases) EXPECT_EQ(DrawRecorded(c), c.hash) << "case " << (&c - cases);
}

}  // namespace
}  // namespace ZeRad
