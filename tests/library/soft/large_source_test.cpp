// Sources at the edge of each draw's arithmetic: the unscaled copy takes any height, the
// stretched copy sources of up to 65535 pixels a side into rectangles below 32768, the rotated
// draw and the triangles sources of up to 8192. A source beyond a limit leaves the destination
// unchanged and the log says why, once while the same image keeps being refused. The images
// are a few pixels wide to keep them small.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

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

TEST(LargeSource, StretchedCopyRefusesAndLogsBeyondItsRange) {
  softtest::ResetState();
  GuardedImage tall(4, 65536, kMemImgKind32), wide(65536, 1, kMemImgKind32), dst(4, 8, kMemImgKind32),
      one(1, 2, kMemImgKind32);
  tall.Fill(0xFFFFFFFF);
  one.Fill(0xFFFFFFFF);
  // Each line checked follows a refusal of another size, which a line is written for whatever
  // was logged before.
  const MemImgRect small{0, 0, 4, 8}, high{0, -32760, 1, 8}, higher{0, -32761, 1, 8};  // 32768, 32769 rows
  const std::string first = Logged([&] {
    MemImg_DrawImageStretched(dst.img(), wide.img(), &small, 0, nullptr);
    MemImg_DrawImageStretched(dst.img(), tall.img(), &small, 0, nullptr);
  });
  EXPECT_NE(first.find("65535"), std::string::npos) << first;
  EXPECT_NE(first.find("4 x 65536"), std::string::npos) << first;
  // The same image refused again, frame after frame, is not logged again.
  EXPECT_EQ(Logged([&] { MemImg_DrawImageStretched(dst.img(), tall.img(), &small, 0, nullptr); }), "");
  const std::string rect = Logged([&] {
    MemImg_DrawImageStretched(dst.img(), one.img(), &higher, 0, nullptr);
    MemImg_DrawImageStretched(dst.img(), one.img(), &high, 0, nullptr);
  });
  EXPECT_NE(rect.find("32767"), std::string::npos) << rect;
  EXPECT_NE(rect.find("1 x 32768"), std::string::npos) << rect;
  EXPECT_TRUE(Untouched(dst));
  // A rectangle of the source's own size is the unscaled copy's, which takes any size.
  const MemImgRect own{0, -65528, 4, 8};
  MemImg_DrawImageStretched(dst.img(), tall.img(), &own, 0, nullptr);
  for (uint32_t v : dst.Pixels()) EXPECT_EQ(v, 0xFFFFFFFFu);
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
