// Flat-colour shapes: the pixels that rectangles, lines, circles and ovals visit, how often,
// and what the shapes refuse.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "library/soft/soft_draw.h"
#include "soft_test_support.h"

namespace ZeRad {
namespace {

using softtest::GuardedImage;
using Visits = std::map<std::pair<int, int>, int>;

constexpr int kSize = 32;

// Draws with adds of 1 in blue and returns each visited pixel with its visit count, in
// coordinates relative to (ox, oy).
template <class DrawFn>
Visits Visit(DrawFn draw, int ox = 0, int oy = 0, MemImgRect area = {0, 0, kSize, kSize}) {
  // The reset has to come first, because it also sets the draw area and the blend mode that the
  // next two lines replace.
  softtest::ResetState();
  MemImg_SetDrawArea(&area);
  // Mode 2 adds, and at parameter 255 a colour of 1 adds exactly 1 to blue. Since the image starts
  // at zero, the blue byte counts the visits, up to 255.
  MemImg_SetBlendMode(2, 255);
  GuardedImage dst(kSize, kSize, kMemImgKind32);
  draw(dst.img());
  EXPECT_TRUE(dst.GuardsIntact());
  Visits v;
  // Unvisited pixels get no entry, so comparing two maps also proves that nothing else was drawn.
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (const int n = int(dst.Get(x, y) & 0xFF)) v[{x - ox, y - oy}] = n;
  return v;
}

// Both ends are included, unlike the right edge of a rectangle, and n is the visit count given to
// each pixel.
Visits Row(int y, int x0, int x1, int n = 1) {
  Visits v;
  for (int x = x0; x <= x1; ++x) v[{x, y}] = n;
  return v;
}
// Counts of overlapping parts add up, so a pixel listed twice is expected to be visited twice.
Visits Join(std::initializer_list<Visits> parts) {
  Visits out;
  for (const Visits& p : parts)
    for (const auto& [k, n] : p) out[k] += n;
  return out;
}

// Corners may come in either order, and the right and bottom edges are excluded: (10, 10) to (5,
// 5) fills 5 to 9 on both axes. Equal left and right edges draw nothing.
TEST(FilledRect, OrdersCornersAndClips) {
  EXPECT_EQ(Visit([](MEMIMG* d) { const MemImgRect r{10, 10, 5, 5}; MemImg_DrawFilledRect(d, &r, 1); }),
            Join({Row(5, 5, 9), Row(6, 5, 9), Row(7, 5, 9), Row(8, 5, 9), Row(9, 5, 9)}));
  EXPECT_TRUE(Visit([](MEMIMG* d) { const MemImgRect r{5, 5, 5, 9}; MemImg_DrawFilledRect(d, &r, 1); }).empty());
  // A null rectangle means the whole image. The area starts at (30, 31) and reaches beyond the 32
  // by 32 image, so only two pixels of the last row remain.
  const Visits whole = Visit([](MEMIMG* d) { MemImg_DrawFilledRect(d, nullptr, 1); }, 0, 0, {30, 31, 100, 100});
  EXPECT_EQ(whole, Join({Row(31, 30, 31)}));
}

// The start pixel is drawn and the end pixel is left out, in either direction, so a line whose
// ends coincide draws nothing.
TEST(Line, VisitsFromStartToBeforeTheEnd) {
  struct Case { int x1, y1, x2, y2; MemImgRect area; Visits want; };
  const MemImgRect all{0, 0, kSize, kSize};
  // In the line from (0, 0) to (10, 2) the row is x / 5 rounded to nearest: x = 2 gives 0.4 and
  // stays in row 0, x = 3 gives 0.6 and moves to row 1. Cutting the same line by the area must
  // keep the remaining pixels where they were, so clipping may not restart the slope.
  const Case cases[] = {
      {0, 0, 4, 0, all, Row(0, 0, 3)},
      {5, 5, 5, 5, all, {}},
      {3, 0, 0, 0, all, Row(0, 1, 3)},
      {0, 0, 10, 2, all, Join({Row(0, 0, 2), Row(1, 3, 7), Row(2, 8, 9)})},
      {0, 0, 10, 2, {0, 0, kSize, 2}, Join({Row(0, 0, 2), Row(1, 3, 7)})},
      {-10, 5, 20, 5, {0, 0, 10, 10}, Row(5, 0, 9)},
      {0, -20, 30, -5, all, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2);
    EXPECT_EQ(Visit([&](MEMIMG* d) { MemImg_DrawLine(d, c.x1, c.y1, c.x2, c.y2, 1); }, 0, 0, c.area), c.want);
  }
}

TEST(Line, ListSharesCornersOnce) {
  // Each side covers 4 pixels because its end is left out and the next side starts there. That
  // gives 4 * 4 = 16 pixels with each corner drawn once, which matters for blend modes where a
  // second visit changes the result.
  const MemImgLine square[4] = {{2, 2, 6, 2, 1, 0}, {6, 2, 6, 6, 1, 0}, {6, 6, 2, 6, 1, 0}, {2, 6, 2, 2, 1, 0}};
  const Visits v = Visit([&](MEMIMG* d) { MemImg_DrawLines(d, square, 4); });
  EXPECT_EQ(v.size(), 16u);
  for (const auto& [k, n] : v) EXPECT_EQ(n, 1);
}

TEST(Circle, SmallRadii) {
  // The centre is (10, 10), and the same point is passed to Visit as the origin, so the expected
  // rows are offsets from the centre.
  auto circle = [](int r, int fill, int ix = 0, int iy = 0) {
    return Visit([=](MEMIMG* d) { MemImg_DrawCircle(d, 10, 10, r, 1, fill, ix, iy); }, 10, 10);
  };
  EXPECT_EQ(circle(0, 1), Row(0, 0, 0));
  // An outline of radius 0 hits its one pixel four times, while the filled form above hits it
  // once.
  EXPECT_EQ(circle(0, 0), Row(0, 0, 0, 4));
  EXPECT_EQ(circle(1, 1), Join({Row(0, -1, 1), Row(-1, 0, 0), Row(1, 0, 0)}));
  EXPECT_EQ(circle(1, 0), Join({Row(0, -1, -1), Row(0, 1, 1), Row(-1, 0, 0), Row(1, 0, 0)}));
  EXPECT_EQ(circle(2, 1), Join({Row(-2, -1, 1), Row(-1, -2, 2), Row(0, -2, 2), Row(1, -2, 2), Row(2, -1, 1)}));
  const Visits outline = circle(2, 0);
  // The filled shape has rows of 3, 5, 5, 5 and 3 pixels. Its outline keeps the two rows of 3 and
  // the two ends of the other three rows, so 3 + 2 + 2 + 2 + 3 = 12. Visit counts are not checked
  // here.
  EXPECT_EQ(outline.size(), 12u);
  for (auto p : {std::pair{-2, 0}, {2, 0}, {0, -2}, {0, 2}, {-2, 1}, {2, -1}, {1, 2}, {-1, -2}})
    EXPECT_TRUE(outline.count(p)) << p.first << "," << p.second;
  // Setting the last two arguments to 1 shrinks the shape by one column and one row, so it spans
  // -2 to 1 on both axes, an even diameter of 4.
  EXPECT_EQ(circle(2, 1, 1, 1), Join({Row(-2, -1, 0), Row(-1, -2, 1), Row(0, -2, 1), Row(1, -1, 0)}));
}

TEST(Circle, FilledCircleCutByTheAreaDrawsItsLastRowAndColumn) {
  // The area ends before 11, so row 10 and column 10, which run through the centre, are the last
  // ones allowed. Both must be drawn, and no pixel twice.
  const Visits v = Visit([](MEMIMG* d) { MemImg_DrawCircle(d, 10, 10, 5, 1, 1, 0, 0); }, 0, 0, {0, 0, 11, 11});
  EXPECT_TRUE(v.count({10, 10}));
  EXPECT_TRUE(v.count({10, 5}));
  for (const auto& [k, n] : v) EXPECT_EQ(n, 1);
}

TEST(Oval, FilledRowsOfTenByFive) {
  const Visits v = Visit([](MEMIMG* d) { MemImg_DrawOval(d, 15, 15, 10, 5, 1, 1, 0, 0); }, 15, 15);
  // The half-widths follow 10 * sqrt(1 - (y / 5)^2): row 4 gives 6, row 3 gives 8, and row 2 gives
  // 9.17, drawn as 9. The end rows are the exception, with 2 where the formula gives 0.
  const Visits want = Join({Row(-5, -2, 2), Row(5, -2, 2), Row(-4, -6, 6), Row(4, -6, 6), Row(-3, -8, 8),
                            Row(3, -8, 8), Row(-2, -9, 9), Row(2, -9, 9), Row(-1, -10, 10), Row(0, -10, 10),
                            Row(1, -10, 10)});
  EXPECT_EQ(v, want);
  // Negative radii draw as their magnitudes.
  EXPECT_EQ(Visit([](MEMIMG* d) { MemImg_DrawOval(d, 15, 15, -10, 5, 1, 1, 0, 0); }, 15, 15), want);
}

TEST(Oval, FilledRowsOfFiveByTen) {
  const Visits v = Visit([](MEMIMG* d) { MemImg_DrawOval(d, 15, 15, 5, 10, 1, 1, 0, 0); }, 15, 15);
  Visits want;
  // The table runs from y = -10 to 10 and is the shape of the previous test with its axes swapped.
  // There, x = 10 is reached by rows -1 to 1, so here row 10 has a half-width of 1.
  const int half[21] = {1, 2, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 5, 4, 4, 4, 4, 3, 3, 2, 1};
  for (int y = -10; y <= 10; ++y) want = Join({want, Row(y, -half[y + 10], half[y + 10])});
  EXPECT_EQ(v, want);
}

TEST(Oval, SmallOvalsAndZeroRadii) {
  auto oval = [](int rx, int ry, int fill) {
    return Visit([=](MEMIMG* d) { MemImg_DrawOval(d, 10, 10, rx, ry, 1, fill, 0, 0); }, 10, 10);
  };
  auto circle = [](int r, int fill) {
    return Visit([=](MEMIMG* d) { MemImg_DrawCircle(d, 10, 10, r, 1, fill, 0, 0); }, 10, 10);
  };
  // A zero radius on either axis draws nothing, unlike a circle of radius 0, which still draws its
  // centre.
  EXPECT_TRUE(oval(0, 5, 1).empty());
  EXPECT_TRUE(oval(5, 0, 0).empty());
  EXPECT_EQ(oval(2, 2, 1), circle(2, 1));
  Visits o22 = oval(2, 2, 0), c2 = circle(2, 0);
  // The two outlines must cover the same pixels but may visit some of them a different number of
  // times, so the counts are flattened to 1 before comparing.
  for (auto& [k, n] : o22) n = 1;
  for (auto& [k, n] : c2) n = 1;
  EXPECT_EQ(o22, c2);
  EXPECT_EQ(oval(1, 1, 0), Join({Row(0, -1, -1), Row(0, 1, 1), Row(-1, 0, 0), Row(1, 0, 0)}));
  // In so flat an outline the upper and lower halves meet on row 0, so the pixels between the tips
  // and the centre columns are visited twice.
  EXPECT_EQ(oval(3, 1, 0), Join({Row(0, -3, -3), Row(0, 3, 3), Row(0, -2, -1, 2), Row(0, 1, 2, 2),
                                 Row(-1, 0, 0), Row(1, 0, 0)}));
  EXPECT_EQ(oval(3, 1, 1), Join({Row(0, -3, 3), Row(-1, 0, 0), Row(1, 0, 0)}));
}

TEST(Shapes, RefusePaletteAndAlphaDestinations) {
  softtest::ResetState();
  GuardedImage pal(16, 16, kMemImgKind32, true), alpha(16, 16, kMemImgKind32, false, true);
  for (GuardedImage* img : {&pal, &alpha}) {
    const MemImgRect r{0, 0, 8, 8};
    // The colour has every bit set and the images start at zero, so any write at all would show up
    // in the pixel check below.
    MemImg_DrawFilledRect(img->img(), &r, 0xFFFFFFFF);
    MemImg_DrawLine(img->img(), 0, 0, 8, 8, 0xFFFFFFFF);
    MemImg_DrawCircle(img->img(), 8, 8, 3, 0xFFFFFFFF, 1, 0, 0);
    MemImg_DrawOval(img->img(), 8, 8, 3, 2, 0xFFFFFFFF, 0, 0, 0);
    for (uint32_t v : img->Pixels()) EXPECT_EQ(v, 0u);
    EXPECT_TRUE(img->GuardsIntact());
  }
}

// The flat-colour values that the blend modes give one pixel of a filled rectangle: rounding at
// the parameter's ends, multiply's loss at full source, the inverted source, the weighted
// multiply, and the fourth byte of a 32-bit pixel kept.
TEST(Shapes, FlatColourValuesOfEachBlendMode) {
  // The top byte is 0x77 in the destination and in the expected value, so a kernel that cleared or
  // blended it would fail.
  auto p32 = [](uint32_t c) { return 0x77000000u | c * 0x010101u; };
  auto p16 = [](uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; };
  struct Case { const char* name; bool is32; int mode, param; uint32_t colour, dest, expect; };
  // Most values follow from the rounding. At parameter 254, 32-bit alpha moves by a floored 255 *
  // 254 / 256: 253 going up, but 254 going down because flooring a negative number goes further
  // from zero. The 16-bit form divides by 255 and truncates, so 31 at parameter 1 does not move at
  // all. For the inverted 155 over 50, the source becomes 100 and the result is 50 + 50 * 255 /
  // 256, which is 99.
  const Case cases[] = {
      {"alpha 254 up", true, 1, 254, p32(255), p32(0), p32(253)},
      {"alpha 254 down", true, 1, 254, p32(0), p32(255), p32(1)},
      {"alpha 1 up", true, 1, 1, p32(255), p32(0), p32(0)},
      {"alpha 1 down", true, 1, 1, p32(0), p32(255), p32(254)},
      {"16 alpha 1 up", false, 1, 1, p16(31, 0, 0), 0, 0},
      {"16 alpha 1 down", false, 1, 1, 0, p16(31, 0, 0), p16(31, 0, 0)},
      {"16 alpha 254 up", false, 1, 254, p16(31, 0, 0), 0, p16(30, 0, 0)},
      {"16 alpha 254 down", false, 1, 254, 0, p16(31, 0, 0), p16(1, 0, 0)},
      {"16 add saturates red", false, 2, 255, p16(16, 0, 0), p16(16, 0, 0), p16(31, 0, 0)},
      {"multiply white", true, 4, 0, p32(255), p32(255), p32(254)},
      {"multiply 100 by 200", true, 4, 128, p32(100), p32(200), p32(78)},
      {"16 multiply white", false, 4, 0, 0xFFFF, 0xFFFF, p16(30, 62, 30)},
      {"16 multiply mid-grey", false, 4, 0, 0xFFFF, p16(16, 32, 16), p16(15, 31, 15)},
      {"inverted 0 over 0", true, 10, 255, p32(0), p32(0), p32(254)},
      {"inverted 255 over 255", true, 10, 255, p32(255), p32(255), p32(0)},
      {"inverted 155 over 50", true, 10, 255, p32(155), p32(50), p32(99)},
      {"16 inverted black", false, 10, 255, 0, p16(3, 5, 7), 0xFFFF},
      {"16 inverted white", false, 10, 255, 0xFFFF, p16(3, 5, 7), 0},
      {"weighted multiply white", true, 11, 255, p32(255), p32(255), p32(254)},
      {"weighted multiply 128 over 200", true, 11, 255, p32(128), p32(200), p32(100)},
      {"weighted multiply black at 128", true, 11, 128, p32(0), p32(255), p32(127)},
      {"weighted multiply black at 1", true, 11, 1, p32(0), p32(255), p32(254)},
      {"weighted multiply black over 1 at 1", true, 11, 1, p32(0), p32(1), p32(0)},
      {"16 weighted multiply black at 1", false, 11, 1, 0, p16(31, 0, 0), p16(31, 0, 0)},
      {"16 weighted multiply white", false, 11, 255, 0xFFFF, 0xFFFF, p16(30, 62, 30)},
      {"16 weighted multiply black at 128", false, 11, 128, 0, 0xFFFF, 0x8410},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    softtest::ResetState();
    GuardedImage dst(4, 4, c.is32 ? kMemImgKind32 : kMemImgKind16);
    dst.Fill(c.dest);
    MemImg_SetBlendMode(c.mode, c.param);
    const MemImgRect one{1, 1, 2, 2};
    MemImg_DrawFilledRect(dst.img(), &one, c.colour);
    EXPECT_EQ(dst.Get(1, 1), c.expect);
    // The rectangle covers the single pixel (1, 1), so its right neighbour must still hold the
    // destination value.
    EXPECT_EQ(dst.Get(2, 1), c.dest);
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

TEST(Shapes, FoldTheBrightColourByAShift) {
  softtest::ResetState();
  GuardedImage d32(4, 4, kMemImgKind32);
  // The products are divided by 256, so full brightness still costs 1: 255 * 255 / 256 is 254. The
  // top byte of the colour passes through unscaled.
  MemImg_SetDrawBright(0x80FF00);
  MemImg_DrawFilledRect(d32.img(), nullptr, 0x77C8FFFF);
  EXPECT_EQ(d32.Get(0, 0), 0x7764FE00u);  // red 200 -> 100, green 255 -> 254, blue -> 0
}

}  // namespace
}  // namespace ZeRad
