// Triangle scan conversion and texture mapping, and the rotated image draw: which pixels are
// covered, which texels they take, and what is refused.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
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
  softtest::ResetState();
  GuardedImage dst(w, h, kMemImgKind32);
  MemImg_SetBlendMode(2, 255);
  for (const auto& t : tris) MemImg_DrawTriangle(dst.img(), nullptr, t.data(), 0, nullptr, 1);
  EXPECT_TRUE(dst.GuardsIntact());
  std::vector<int> out;
  for (uint32_t v : dst.Pixels()) out.push_back(int(v & 0xFF));
  return out;
}

TEST(Triangle, FourteenPixelsInAnyVertexOrder) {
  const TriangleVertex a{0, 0, 0, 0}, b{4, 0, 0, 0}, c{0, 4, 0, 0};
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
      const int want = (y < 4 && x <= 4) ? (x + y == 4 ? 2 : 1) : 0;
      EXPECT_EQ(cov[size_t(y * 10 + x)], want) << x << "," << y;
    }
}

TEST(Triangle, DegenerateAndWrappingTrianglesDrawNothing) {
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
  cov = Coverage({{{{2, -2, 0, 0}, {0, 2, 0, 0}, {4, 6, 0, 0}}}});
  for (int v : cov) EXPECT_LE(v, 1);
  EXPECT_EQ(cov[size_t(2 * 10 + 0)], 1);
}

TEST(Triangle, MapsTexelsAndLeavesTheRightColumnOut) {
  softtest::ResetState();
  GuardedImage src(4, 4, kMemImgKind32), dst(8, 8, kMemImgKind32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.Set(x, y, 0x01000000u | uint32_t(y) << 8 | uint32_t(x));
  const TriangleVertex t1[3] = {{0, 0, 0, 0}, {4, 0, 4, 0}, {0, 4, 0, 4}};
  const TriangleVertex t2[3] = {{4, 0, 4, 0}, {0, 4, 0, 4}, {4, 4, 4, 4}};
  MemImg_DrawTriangle(dst.img(), src.img(), t1, 0, nullptr, 0);
  MemImg_DrawTriangle(dst.img(), src.img(), t2, 0, nullptr, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint32_t want = (x < 4 && y < 4) ? (0x01000000u | uint32_t(y) << 8 | uint32_t(x)) : 0;
      EXPECT_EQ(dst.Get(x, y), want) << x << "," << y;
    }
}

TEST(Triangle, FlatColourFoldsTheBrightColour) {
  softtest::ResetState();
  GuardedImage d16(4, 4, kMemImgKind16), d32(4, 4, kMemImgKind32);
  d32.Fill(0x55000000);
  MemImg_SetDrawBright(0x808080);
  const TriangleVertex t[3] = {{0, 0, 0, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}};
  MemImg_DrawTriangle(d16.img(), nullptr, t, 1, nullptr, 0xFFFF);
  MemImg_DrawTriangle(d32.img(), nullptr, t, 1, nullptr, 0x12FFFFFF);
  EXPECT_EQ(d16.Get(0, 0), uint32_t(15 << 11 | 31 << 5 | 15));
  EXPECT_EQ(d32.Get(0, 0), 0x12808080u);
  // Colour bits above 16 do not reach a 16-bit destination.
  MemImg_SetDrawBright(0xFFFFFF);
  MemImg_DrawTriangle(d16.img(), nullptr, t, 0, nullptr, 0xFFFF0001);
  EXPECT_EQ(d16.Get(1, 1), 1u);
}

TEST(Rotate, UnturnedImageLandsAroundItsCentre) {
  softtest::ResetState();
  GuardedImage src(64, 32, kMemImgKind32), dst(200, 200, kMemImgKind32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) src.Set(x, y, 0x01000000u | uint32_t(y) << 8 | uint32_t(x));
  MemImg_DrawImageRotated(dst.img(), src.img(), 100, 100, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  for (int y = 80; y < 120; ++y)
    for (int x = 60; x < 140; ++x) {
      const bool in = x >= 68 && x <= 131 && y >= 84 && y <= 115;
      EXPECT_EQ(dst.Get(x, y), in ? (0x01000000u | uint32_t(y - 84) << 8 | uint32_t(x - 68)) : 0u) << x << "," << y;
    }
  // An odd width puts the middle column on the centre.
  GuardedImage odd(5, 1, kMemImgKind32), line(20, 4, kMemImgKind32);
  for (int x = 0; x < 5; ++x) odd.Set(x, 0, uint32_t(x + 1));
  MemImg_DrawImageRotated(line.img(), odd.img(), 10, 1, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(line.Get(x, 1), (x >= 8 && x <= 12) ? uint32_t(x - 7) : 0u) << x;
}

TEST(Rotate, MirrorsAndHalfTurns) {
  softtest::ResetState();
  GuardedImage src(4, 2, kMemImgKind32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) src.Set(x, y, uint32_t(0x100 * (y + 1) + x + 1));
  GuardedImage mirrored(12, 12, kMemImgKind32), turned(12, 12, kMemImgKind32), both(12, 12, kMemImgKind32);
  MemImg_DrawImageRotated(mirrored.img(), src.img(), 6, 6, 0.0f, 1, 1, 0, 1, 0, nullptr);
  MemImg_DrawImageRotated(both.img(), src.img(), 6, 6, 0.0f, 1, 1, 0, 1, 1, nullptr);
  MemImg_DrawImageRotated(turned.img(), src.img(), 6, 6, float(M_PI), 1, 1, 0, 0, 0, nullptr);
  // The source's right column lands at the left of the box; the mirrored draw maps the
  // image onto the quadrangle, whose far edge takes no texel.
  EXPECT_EQ(mirrored.Get(5, 5), src.Get(3, 0));
  EXPECT_EQ(mirrored.Get(8, 6), src.Get(0, 1));
  EXPECT_EQ(both.Get(5, 6), src.Get(3, 1));
  EXPECT_EQ(both.Get(8, 6), src.Get(0, 1));
  EXPECT_EQ(turned.Get(5, 6), src.Get(3, 1));
  EXPECT_EQ(turned.Get(8, 7), src.Get(0, 0));
  int nonZero = 0;
  for (uint32_t v : turned.Pixels()) nonZero += v != 0;
  EXPECT_EQ(nonZero, 8);
}

TEST(Rotate, RefusesBadArgumentsAndDestinations) {
  softtest::ResetState();
  GuardedImage src(4, 4, kMemImgKind32), dst(16, 16, kMemImgKind32), dst16(16, 16, kMemImgKind16),
      pal(16, 16, kMemImgKind32, true);
  src.Fill(0xFFFFFFFF);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  MemImg_DrawImageRotated(dst.img(), src.img(), 8, 8, nan, 1, 1, 0, 0, 0, nullptr);
  MemImg_DrawImageRotated(dst.img(), src.img(), 8, 8, inf, 1, 1, 0, 0, 0, nullptr);
  MemImg_DrawImageRotated(dst.img(), src.img(), 8, 8, 0.5f, 0, 1, 0, 0, 0, nullptr);
  MemImg_DrawImageRotated(dst.img(), src.img(), 8, 8, 0.5f, 1, nan, 0, 1, 0, nullptr);
  MemImg_DrawImageRotated(dst16.img(), src.img(), 8, 8, 0.5f, 1, 1, 0, 1, 1, nullptr);
  MemImg_DrawImageRotated(pal.img(), src.img(), 8, 8, 0.5f, 1, 1, 0, 0, 0, nullptr);
  for (GuardedImage* img : {&dst, &dst16, &pal})
    for (uint32_t v : img->Pixels()) EXPECT_EQ(v, 0u);
}

}  // namespace
}  // namespace ZeRad
