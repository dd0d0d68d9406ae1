// Sources at the edge of each draw's arithmetic: the unscaled copy takes any height, the
// stretched copy sources of up to 65535 pixels a side into rectangles of any size in which a
// source pixel covers less than 32768 destination pixels, the rotated draw and the triangles
// sources of up to 8192. A source beyond a limit leaves the destination unchanged and the log
// says why, once for each image refused. The images are a few pixels wide to keep them small.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/library_log.h"
#include "library/soft/soft_draw.h"
#include "soft_test_support.h"

namespace ZeRad {
namespace {

using softtest::GuardedImage;

// A value per source pixel that differs between any two pixels of the images here.
uint32_t Tag(int x, int y) { return 0x80000000u | uint32_t(y) << 3 | uint32_t(x); }

void FillTags(GuardedImage& img) {
  const uint32_t mask = img.bpp() == 4 ? 0xFFFFFFFFu : 0xFFFFu;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.Set(x, y, Tag(x, y) & mask);
}

// The log's growth while f runs.
template <class F>
std::string Logged(F f) {
  const size_t before = plavo_test::ReadLibraryLog().size();
  f();
  const std::string after = plavo_test::ReadLibraryLog();
  return after.size() > before ? after.substr(before) : std::string();
}

bool Untouched(const GuardedImage& img) {
  for (uint32_t v : img.Pixels())
    if (v != 0) return false;
  return img.GuardsIntact();
}

TEST(LargeSource, UnscaledCopyDrawsAnyHeight) {
  for (int kind : {kMemImgKind32, kMemImgKind16}) {
    softtest::ResetState();
    GuardedImage src(3, 70000, kind), dst(5, 8, kind);
    FillTags(src);
    // The image's last rows at the top of the destination: a roll scrolled nearly to its end.
    const int y = 3 - 70000;
    MemImg_DrawImage(dst.img(), src.img(), 1, y, 0, nullptr);
    for (int dy = 0; dy < 8; ++dy)
      for (int dx = 0; dx < 5; ++dx) {
        const bool inside = dx >= 1 && dx < 4 && dy < 3;
        EXPECT_EQ(dst.Get(dx, dy), inside ? src.Get(dx - 1, dy - y) : 0u) << kind << ": " << dx << "," << dy;
      }
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

// Destination pixel (X, Y) of a stretched draw of a w x h source into (x0, y0)-(x0 + W, y0 + H),
// mirrored as asked: column floor(X * 65536 / scaleX), row floor(Y * 65536 / scaleY).
uint32_t StretchedPixel(const GuardedImage& src, int64_t W, int64_t H, bool mirrorX, bool mirrorY,
                        int X, int Y) {
  const int64_t scaleX = W * 65536 / src.width(), scaleY = H * 65536 / src.height();
  int64_t u = X * int64_t{65536} / scaleX, v = Y * int64_t{65536} / scaleY;
  if (mirrorX) u = src.width() - 1 - u;
  if (mirrorY) v = src.height() - 1 - v;
  return src.Get(int(u), int(v));
}

TEST(LargeSource, StretchedCopyTakesSidesUpTo65535) {
  struct Case {
    int kind, srcW, srcH;
    MemImgRect rect;
    int areaTop;
  };
  const Case cases[] = {
      {kMemImgKind32, 4, 65535, {0, 0, 4, 240}, 0},      // a tall roll shrunk to a screen
      {kMemImgKind16, 4, 65535, {0, 0, 4, 240}, 0},
      {kMemImgKind32, 4, 65535, {0, 240, 4, 0}, 0},      // mirrored top to bottom
      {kMemImgKind32, 4, 65535, {0, 0, 4, 1}, 0},        // scale 1: one row shows row 0
      {kMemImgKind32, 4, 65535, {0, 0, 8, 32767}, 30000},  // enlarged to the widest rectangle, clipped
      {kMemImgKind32, 65535, 2, {300, 0, 0, 3}, 0},      // a wide strip, mirrored left to right
      {kMemImgKind32, 4, 10000, {0, 0, 4, 240}, 0},
  };
  for (const Case& c : cases) {
    softtest::ResetState();
    GuardedImage src(c.srcW, c.srcH, c.kind);
    FillTags(src);
    const bool mirrorX = c.rect.right < c.rect.left, mirrorY = c.rect.bottom < c.rect.top;
    const int x0 = std::min(c.rect.left, c.rect.right), y0 = std::min(c.rect.top, c.rect.bottom);
    const int W = std::max(c.rect.left, c.rect.right) - x0, H = std::max(c.rect.top, c.rect.bottom) - y0;
    GuardedImage dst(W, H, c.kind);
    const MemImgRect area{0, c.areaTop, W, H};
    MemImg_SetDrawArea(&area);
    MemImg_DrawImageStretched(dst.img(), src.img(), &c.rect, 0, nullptr);
    int wrong = 0;
    for (int y = 0; y < H && wrong < 5; ++y)
      for (int x = 0; x < W && wrong < 5; ++x) {
        const uint32_t want = y < c.areaTop ? 0 : StretchedPixel(src, W, H, mirrorX, mirrorY, x, y);
        if (dst.Get(x, y) != want) {
          ++wrong;
          ADD_FAILURE() << "case " << (&c - cases) << " at " << x << "," << y << ": " << std::hex
                        << dst.Get(x, y) << " instead of " << want;
        }
      }
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

// A picture zoomed past 32767 pixels (320 x 20000 at twice its size, here 4 pixels wide) shows
// its part in the draw area, each pixel at the source pixel the whole rectangle puts there,
// scrolled and mirrored alike.
TEST(LargeSource, StretchedCopyDrawsTheVisiblePartOfAHugeRectangle) {
  struct Case {
    int srcW, srcH;
    MemImgRect rect;
  };
  const Case cases[] = {
      {4, 20000, {0, -30000, 8, 10000}},   // twice the size, rows 15000 on in view
      {4, 20000, {8, 10000, 0, -30000}},   // the same mirrored both ways
      {4, 20000, {0, -39990, 8, 10}},      // the last rows at the top
      {3, 2, {-40000, -5, 8, 60000}},      // 2 rows to 60005: one source pixel over 30000 rows
      {4, 2, {0, 0, 8, 32767 * 2}},        // each row over 32767 rows: just within the steps
  };
  for (const Case& c : cases) {
    softtest::ResetState();
    GuardedImage src(c.srcW, c.srcH, kMemImgKind32), dst(8, 16, kMemImgKind32);
    FillTags(src);
    const bool mirrorX = c.rect.right < c.rect.left, mirrorY = c.rect.bottom < c.rect.top;
    const int x0 = std::min(c.rect.left, c.rect.right), y0 = std::min(c.rect.top, c.rect.bottom);
    const int64_t W = int64_t{std::max(c.rect.left, c.rect.right)} - x0;
    const int64_t H = int64_t{std::max(c.rect.top, c.rect.bottom)} - y0;
    const std::string logged = Logged([&] { MemImg_DrawImageStretched(dst.img(), src.img(), &c.rect, 0, nullptr); });
    EXPECT_EQ(logged, "") << "case " << (&c - cases);
    int wrong = 0;
    for (int y = 0; y < 16 && wrong < 5; ++y)
      for (int x = 0; x < 8 && wrong < 5; ++x) {
        const bool inside = x >= x0 && x < x0 + W && y >= y0 && y < y0 + H;
        const uint32_t want = inside ? StretchedPixel(src, W, H, mirrorX, mirrorY, x - x0, y - y0) : 0;
        if (dst.Get(x, y) != want) {
          ++wrong;
          ADD_FAILURE() << "case " << (&c - cases) << " at " << x << "," << y << ": " << std::hex
                        << dst.Get(x, y) << " instead of " << want;
        }
      }
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

TEST(LargeSource, StretchedCopyRefusesAndLogsBeyondItsRange) {
  softtest::ResetState();
  GuardedImage tall(4, 65536, kMemImgKind32), wide(65536, 1, kMemImgKind32), dst(4, 8, kMemImgKind32),
      one(1, 2, kMemImgKind32);
  tall.Fill(0xFFFFFFFF);
  one.Fill(0xFFFFFFFF);
  const MemImgRect small{0, 0, 4, 8};
  const std::string first = Logged([&] {
    MemImg_DrawImageStretched(dst.img(), wide.img(), &small, 0, nullptr);
    MemImg_DrawImageStretched(dst.img(), tall.img(), &small, 0, nullptr);
  });
  EXPECT_NE(first.find("65535"), std::string::npos) << first;
  EXPECT_NE(first.find("4 x 65536"), std::string::npos) << first;
  // A source pixel may cover up to 32767 destination pixels: 2 rows enlarged to 65535 are
  // drawn, to 65536 not.
  const MemImgRect within{0, -65527, 1, 8}, beyond{0, -65528, 1, 8};
  const std::string rect = Logged([&] {
    MemImg_DrawImageStretched(dst.img(), one.img(), &beyond, 0, nullptr);
  });
  EXPECT_NE(rect.find("32767"), std::string::npos) << rect;
  EXPECT_NE(rect.find("1 x 65536"), std::string::npos) << rect;
  EXPECT_TRUE(Untouched(dst));
  EXPECT_EQ(Logged([&] { MemImg_DrawImageStretched(dst.img(), one.img(), &within, 0, nullptr); }), "");
  for (int y = 0; y < 8; ++y) EXPECT_EQ(dst.Get(0, y), 0xFFFFFFFFu) << y;
  // A rectangle of the source's own size is the unscaled copy's, which takes any size.
  const MemImgRect own{0, -65528, 4, 8};
  MemImg_DrawImageStretched(dst.img(), tall.img(), &own, 0, nullptr);
  for (uint32_t v : dst.Pixels()) EXPECT_EQ(v, 0xFFFFFFFFu);
}

// The log's lines (the log ends each with CR LF), for tests that count them.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// A game that shows two images too tall for the turned draw on every frame: each is logged once
// for the whole run, in one line, and an image made after another was released (whose record
// the new one may take over) is a new image.
TEST(LargeSource, EachRefusedImageIsLoggedOnceInOneLine) {
  softtest::ResetState();
  auto tall = std::make_unique<GuardedImage>(2, 8193, kMemImgKind32);
  GuardedImage wide(8194, 1, kMemImgKind32), dst(2, 8, kMemImgKind32);
  const std::vector<std::string> lines = LinesOf(Logged([&] {
    for (int frame = 0; frame < 30; ++frame) {
      MemImg_DrawImageRotated(dst.img(), tall->img(), 1, 4, 0.0f, 0.001f, 0.001f, 0, 0, 0, nullptr);
      MemImg_DrawImageRotated(dst.img(), wide.img(), 1, 4, 0.0f, 0.001f, 0.001f, 0, 0, 0, nullptr);
    }
  }));
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("( 2 x 8193 )"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("( 8194 x 1 )"), std::string::npos) << lines[1];

  tall.reset();
  GuardedImage again(2, 8193, kMemImgKind32);
  const std::vector<std::string> later = LinesOf(Logged([&] {
    for (int frame = 0; frame < 3; ++frame) {
      MemImg_DrawImageRotated(dst.img(), again.img(), 1, 4, 0.0f, 0.001f, 0.001f, 0, 0, 0, nullptr);
      MemImg_DrawImageRotated(dst.img(), wide.img(), 1, 4, 0.0f, 0.001f, 0.001f, 0, 0, 0, nullptr);
    }
  }));
  ASSERT_EQ(later.size(), 1u) << ::testing::PrintToString(later);
  EXPECT_NE(later[0].find("( 2 x 8193 )"), std::string::npos) << later[0];
  EXPECT_TRUE(Untouched(dst));
}

// Two views of one image (derived graphs of one large picture), each too tall for the turned
// draw, are two refusals of their own: each is logged once, with its own size, however often
// both are drawn.
TEST(LargeSource, EachRefusedViewOfAnImageIsLoggedWithItsSize) {
  softtest::ResetState();
  GuardedImage whole(2, 9000, kMemImgKind32), dst(2, 8, kMemImgKind32);
  MEMIMG upper{}, lower{};
  MemImg_MakeView(&upper, whole.img(), 0, 0, 2, 8500);
  MemImg_MakeView(&lower, whole.img(), 0, 100, 2, 8300);
  const std::vector<std::string> lines = LinesOf(Logged([&] {
    for (int frame = 0; frame < 10; ++frame) {
      MemImg_DrawImageRotated(dst.img(), &upper, 1, 4, 0.0f, 0.001f, 0.001f, 0, 0, 0, nullptr);
      MemImg_DrawImageRotated(dst.img(), &lower, 1, 4, 0.0f, 0.001f, 0.001f, 0, 0, 0, nullptr);
    }
  }));
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("( 2 x 8500 )"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("( 2 x 8300 )"), std::string::npos) << lines[1];
  EXPECT_TRUE(Untouched(dst));
}

// Rotated and mirrored draws at angle 0 and scale 1 put source row v on destination row
// v - h div 2 + cy; triangles address the same 14.18 range.
TEST(LargeSource, RotatedDrawsAndTrianglesTakeUpTo8192) {
  softtest::ResetState();
  GuardedImage src(2, 8192, kMemImgKind32), dst(2, 8, kMemImgKind32);
  FillTags(src);
  const int cy = 8 - 8192 + 4096;  // the last 8 rows on the destination
  MemImg_DrawImageRotated(dst.img(), src.img(), 1, cy, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(dst.Get(x, y), src.Get(x, 8184 + y)) << x << "," << y;

  GuardedImage over(2, 8193, kMemImgKind32), wide(8193, 1, kMemImgKind32), clean(2, 8, kMemImgKind32);
  over.Fill(0xFFFFFFFF);
  wide.Fill(0xFFFFFFFF);
  const std::string rotated = Logged([&] {
    MemImg_DrawImageRotated(clean.img(), over.img(), 1, 4, 0.0f, 0.001f, 0.001f, 0, 0, 0, nullptr);
    MemImg_DrawImageRotated(clean.img(), wide.img(), 1, 4, 0.0f, 0.001f, 0.001f, 0, 0, 0, nullptr);
    MemImg_DrawImageRotated(clean.img(), over.img(), 1, 4, 0.0f, 0.001f, 0.001f, 0, 1, 0, nullptr);  // mirrored
  });
  EXPECT_NE(rotated.find("回転描画では一辺が 8192 ピクセルを超える画像 ( 8193 x 1 )"), std::string::npos) << rotated;
  EXPECT_NE(rotated.find("回転描画では一辺が 8192 ピクセルを超える画像 ( 2 x 8193 )"), std::string::npos) << rotated;
  const TriangleVertex tri[3] = {{0, 0, 0, 0}, {2, 0, 2, 0}, {0, 8, 0, 8}};
  const MemImgPoint corners[4] = {{0, 0}, {2, 0}, {0, 8}, {2, 8}};
  const std::string triangles = Logged([&] {
    MemImg_DrawTriangle(clean.img(), wide.img(), tri, 0, nullptr, 0);
    MemImg_DrawImageQuad(clean.img(), over.img(), corners, 0, nullptr);
  });
  EXPECT_NE(triangles.find("変形描画では一辺が 8192 ピクセルを超える画像 ( 2 x 8193 )"), std::string::npos) << triangles;
  EXPECT_TRUE(Untouched(clean));
}

}  // namespace
}  // namespace ZeRad
