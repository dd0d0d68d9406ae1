// Which destination pixels the unscaled and stretched copies write, and from which source
// pixels; the refusals of both copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "library/soft/soft_draw.h"
#include "soft_test_support.h"

namespace ZeRad {
namespace {

using softtest::GuardedImage;

// A 32-bit source whose pixel (x, y) holds 0x01000000 | y << 8 | x.
void FillIdentity(GuardedImage& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.Set(x, y, 0x01000000u | uint32_t(y) << 8 | uint32_t(x));
}
uint32_t Id(int x, int y) { return 0x01000000u | uint32_t(y) << 8 | uint32_t(x); }

TEST(UnscaledCopy, ClipsToTheDrawAreaAndTheDestination) {
  softtest::ResetState();
  GuardedImage src(6, 4, kMemImgKind32), dst(10, 8, kMemImgKind32);
  FillIdentity(src);
  const MemImgRect area{2, 1, 50, 50};  // reaches past the destination
  MemImg_SetDrawArea(&area);
  MemImg_DrawImage(dst.img(), src.img(), -1, 0, 0, nullptr);
  MemImg_DrawImage(dst.img(), src.img(), 7, 6, 0, nullptr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      uint32_t want = 0;
      if (x >= 2 && x < 5 && y >= 1 && y < 4) want = Id(x + 1, y);
      if (x >= 7 && y >= 6) want = Id(x - 7, y - 6);
      EXPECT_EQ(dst.Get(x, y), want) << x << "," << y;
    }
  EXPECT_TRUE(dst.GuardsIntact());
}

TEST(UnscaledCopy, ReadsTheBlendImageAtSourceCoordinates) {
  softtest::ResetState();
  GuardedImage src(6, 1, kMemImgKind32), dst(4, 1, kMemImgKind32), blend(6, 1, kMemImgKindGray8);
  src.Fill(0x00FFFFFF);
  for (int x = 0; x < 6; ++x) blend.Set(x, 0, uint32_t(x * 40));
  MemImg_SetBorderParam(128, 255);  // the weight is the byte
  MemImg_DrawImage(dst.img(), src.img(), -3, 0, 0, blend.img());
  EXPECT_EQ(dst.Get(0, 0) & 0xFF, uint32_t(255 * 120 / 256));  // column 3 of the blend image
}

TEST(UnscaledCopy, RefusesWhatItCannotDraw) {
  softtest::ResetState();
  GuardedImage src(4, 4, kMemImgKind32), small(3, 4, kMemImgKindGray8);
  src.Fill(0xFFFFFFFF);
  GuardedImage dst16(8, 8, kMemImgKind16), dstPal(8, 8, kMemImgKind32, true),
      dstAlpha(8, 8, kMemImgKind32, false, true), dst(8, 8, kMemImgKind32);
  MemImg_DrawImage(dst16.img(), src.img(), 0, 0, 0, nullptr);
  MemImg_DrawImage(dstPal.img(), src.img(), 0, 0, 0, nullptr);
  MemImg_DrawImage(dstAlpha.img(), src.img(), 0, 0, 0, nullptr);
  MemImg_DrawImage(dst.img(), src.img(), 0, 0, 0, small.img());  // blend image too small
  for (GuardedImage* img : {&dst16, &dstPal, &dstAlpha, &dst})
    for (uint32_t v : img->Pixels()) EXPECT_EQ(v, 0u);
}

TEST(StretchedCopy, StepsThroughTheSource) {
  softtest::ResetState();
  GuardedImage src(3, 2, kMemImgKind32);
  FillIdentity(src);
  struct Row { MemImgRect rect; int areaLeft; int x, y; uint32_t want; };
  const Row rows[] = {
      {{0, 0, 6, 4}, 0, 1, 1, Id(0, 0)},  // every source pixel fills a 2x2 block
      {{0, 0, 6, 4}, 0, 5, 3, Id(2, 1)},
      {{0, 0, 2, 2}, 0, 1, 0, Id(1, 0)},  // three columns into two: column 2 never shown
      {{3, 0, 0, 2}, 0, 0, 0, Id(2, 0)},  // mirrored left to right, not the unscaled copy
      {{3, 0, 0, 2}, 0, 2, 1, Id(0, 1)},
      {{0, 2, 3, 0}, 0, 0, 0, Id(0, 1)},  // mirrored top to bottom
      {{0, 0, 6, 2}, 5, 5, 0, Id(2, 0)},  // clipping does not move the samples
      {{0, 0, 7, 5}, 0, 2, 2, Id(0, 0)},  // 3 and 2 columns per source pixel; 3 rows then 2
      {{0, 0, 7, 5}, 0, 3, 3, Id(1, 1)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.rect.left << "," << r.rect.top << "," << r.rect.right << "," << r.rect.bottom);
    GuardedImage dst(8, 6, kMemImgKind32);
    const MemImgRect area{r.areaLeft, 0, 8, 6};
    MemImg_SetDrawArea(&area);
    MemImg_DrawImageStretched(dst.img(), src.img(), &r.rect, 0, nullptr);
    EXPECT_EQ(dst.Get(r.x, r.y), r.want);
    if (r.areaLeft > 0) {
      EXPECT_EQ(dst.Get(r.areaLeft - 1, 0), 0u);
    }
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

// Every destination pixel of a stretch, mirrored or not, clipped or not, shows source column
// floor((X - left) * 65536 / scaleX) with scaleX = floor(width * 65536 / source width), read
// from the right when mirrored, and the row likewise: the stepping loops against the closed form.
TEST(StretchedCopy, EveryPixelFollowsTheClosedForm) {
  softtest::ResetState();
  const int sources[][2] = {{16, 16}, {3, 2}, {5, 7}, {17, 3}};
  const int sizes[] = {1, 2, 7, 8, 15, 16, 17, 24, 31, 32, 33, 40};
  constexpr int kSide = 48, kAt = 3;
  int draws = 0;
  for (const auto& sz : sources) {
    GuardedImage src(sz[0], sz[1], kMemImgKind32);
    FillIdentity(src);
    for (int w : sizes)
      for (int h : sizes)
        for (int mirror = 0; mirror < 4; ++mirror)
          for (int clip : {0, 6}) {
            const bool mx = mirror & 1, my = mirror & 2;
            const MemImgRect rect{mx ? kAt + w : kAt, my ? kAt + h : kAt, mx ? kAt : kAt + w, my ? kAt : kAt + h};
            const MemImgRect area{clip, clip, kSide, kSide};
            MemImg_SetDrawArea(&area);
            GuardedImage dst(kSide, kSide, kMemImgKind32);
            MemImg_DrawImageStretched(dst.img(), src.img(), &rect, 0, nullptr);
            ++draws;
            const int64_t scaleX = int64_t{w} * 65536 / sz[0], scaleY = int64_t{h} * 65536 / sz[1];
            int wrong = 0;
            for (int y = 0; y < kSide; ++y)
              for (int x = 0; x < kSide; ++x) {
                uint32_t want = 0;
                if (x >= std::max(kAt, clip) && x < kAt + w && y >= std::max(kAt, clip) && y < kAt + h) {
                  const bool same = w == sz[0] && h == sz[1];
                  int u = same ? x - kAt : int((x - kAt) * int64_t{65536} / scaleX);
                  int v = same ? y - kAt : int((y - kAt) * int64_t{65536} / scaleY);
                  if (mx) u = sz[0] - 1 - u;
                  if (my) v = sz[1] - 1 - v;
                  want = Id(u, v);
                }
                wrong += dst.Get(x, y) != want;
              }
            EXPECT_EQ(wrong, 0) << sz[0] << "x" << sz[1] << " onto " << w << "x" << h << " mirror " << mirror
                                << " clip " << clip;
            ASSERT_TRUE(dst.GuardsIntact());
          }
  }
  EXPECT_EQ(draws, 4 * 12 * 12 * 4 * 2);
}

TEST(StretchedCopy, ThreeByTwoPaletteSourceCoversRuns) {
  softtest::ResetState();
  GuardedImage src(3, 2, kMemImgKind16, true), dst(8, 6, kMemImgKind16);
  for (int i = 0; i < 6; ++i) src.SetPalette16(i, uint16_t(0x1000 + i));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) src.Set(x, y, uint32_t(y * 3 + x));
  const MemImgRect rect{0, 0, 7, 5};
  MemImg_DrawImageStretched(dst.img(), src.img(), &rect, 0, nullptr);
  const int colOf[7] = {0, 0, 0, 1, 1, 2, 2};
  const int rowOf[5] = {0, 0, 0, 1, 1};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(dst.Get(x, y), uint32_t(0x1000 + rowOf[y] * 3 + colOf[x])) << x << "," << y;
  EXPECT_EQ(dst.Get(7, 0), 0u);
}

TEST(StretchedCopy, RefusesMismatchedDestinationsAndEmptyRects) {
  softtest::ResetState();
  GuardedImage src(4, 4, kMemImgKind16);
  src.Fill(0xFFFF);
  GuardedImage dst32(8, 8, kMemImgKind32), dstAlpha(8, 8, kMemImgKind16, false, true), dst(8, 8, kMemImgKind16);
  const MemImgRect big{0, 0, 8, 8}, empty{10, 10, 10, 50};
  MemImg_DrawImageStretched(dst32.img(), src.img(), &big, 0, nullptr);
  MemImg_DrawImageStretched(dstAlpha.img(), src.img(), &big, 0, nullptr);
  MemImg_DrawImageStretched(dst.img(), src.img(), &empty, 0, nullptr);
  for (GuardedImage* img : {&dst32, &dstAlpha, &dst}) {
    for (uint32_t v : img->Pixels()) EXPECT_EQ(v, 0u);
    EXPECT_TRUE(img->GuardsIntact());
  }
}

// A 32-bit destination with the alpha flag has pixels of the same four bytes: the stretched
// copy draws into it like any other (mode 0 stores whole pixels, mode 1 keeps byte 3), while a
// request of the source's own size goes to the unscaled copy, which refuses it.
TEST(StretchedCopy, DrawsIntoA32BitDestinationWithAlpha) {
  GuardedImage src(2, 1, kMemImgKind32);
  src.Fill(0x11FF0000);
  struct Row { int mode, param; MemImgRect rect; uint32_t want; };
  const Row rows[] = {
      {0, 255, {0, 0, 4, 2}, 0x11FF0000},
      {1, 128, {0, 0, 4, 2}, 0x807F0000},
      {0, 255, {0, 0, 2, 1}, 0x80000000},  // the unscaled copy's refusal
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << " right " << r.rect.right);
    softtest::ResetState();
    GuardedImage dst(4, 2, kMemImgKind32, false, true);
    dst.Fill(0x80000000);
    MemImg_SetBlendMode(r.mode, r.param);
    MemImg_DrawImageStretched(dst.img(), src.img(), &r.rect, 0, nullptr);
    EXPECT_EQ(dst.Get(1, 0), r.want);
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

TEST(StretchedCopy, SameSizeGoesToTheUnscaledCopy) {
  softtest::ResetState();
  GuardedImage src(2, 1, kMemImgKind32, false, true);
  src.Set(0, 0, 0x80FF0000);
  src.Set(1, 0, 0x80FF0000);
  const MemImgRect same{0, 0, 2, 1}, wide{0, 0, 4, 1};
  GuardedImage a(4, 1, kMemImgKind32), b(4, 1, kMemImgKind32);
  MemImg_DrawImageStretched(a.img(), src.img(), &same, 0, nullptr);
  MemImg_DrawImageStretched(b.img(), src.img(), &wide, 0, nullptr);
  EXPECT_EQ(a.Get(0, 0), 0x80FF0000u);  // stored whole, alpha ignored
  EXPECT_EQ(b.Get(0, 0), 0x007F0000u);  // the alpha applies, byte 3 kept
}

}  // namespace
}  // namespace ZeRad

namespace ZeRad {
namespace {

// A 4x2 32-bit source with alpha and a run table: row 0 leaves one pixel out, draws two
// without their alpha and one with it; row 1 draws four with their alpha.
struct RunSource {
  RunSource() {
    MemImg_Create(&img, 4, 2, -1, 0, kMemImgKind32, 0, 1, 1, nullptr);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        const uint32_t v = 0x40FF0000u + uint32_t(x + 4 * y);
        std::memcpy(img.pixels + y * img.store->pitch + 4 * x, &v, 4);
      }
    const uint8_t runs[] = {0x00, 0x40 | 1, 0x80 | 0, 192, 0x80 | 3, 192};
    std::memcpy(img.store->runTable, runs, sizeof(runs));
    img.store->runTableValid = 1;
  }
  ~RunSource() { MemImg_Release(&img); }
  uint32_t Pixel(int x, int y) const {
    uint32_t v;
    std::memcpy(&v, img.pixels + y * img.store->pitch + 4 * x, 4);
    return v;
  }
  MEMIMG img{};
};

TEST(UnscaledCopy, RunTableDecidesAloneWhenItFits) {
  softtest::ResetState();
  MemImg_SetBlendMode(1, 128);
  RunSource src;
  GuardedImage dst(4, 2, kMemImgKind32);
  dst.Fill(0x000000FF);
  MemImg_DrawImage(dst.img(), &src.img, 0, 0, 1, nullptr);
  using softtest::RefKernel;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      uint32_t want = 0xFF;
      const uint32_t s = src.Pixel(x, y);
      if (y == 0 && (x == 1 || x == 2)) want = RefKernel(true, 1, 128, 0xFFFFFF, s, false, 0, false, 0, 0xFF);
      if (y == 1 || x == 3) want = RefKernel(true, 1, 128, 0xFFFFFF, s, false, 0, true, 0x40, 0xFF);
      EXPECT_EQ(dst.Get(x, y), want) << x << "," << y;
    }
}

// In multiply a fully transparent pixel is left out only by the run table: once the sprite is
// clipped, its pixels are chosen one by one and alpha 0 blackens the destination.
TEST(UnscaledCopy, MultiplyLeavesOutAlphaZeroOnlyThroughTheRunTable) {
  MEMIMG src{};
  MemImg_Create(&src, 2, 1, -1, 0, kMemImgKind32, 0, 1, 1, nullptr);
  const uint32_t px[2] = {0x00FFFFFFu, 0xFF808080u};
  std::memcpy(src.pixels, px, sizeof(px));
  const uint8_t runs[] = {0x00, 0x40 | 0, 192};
  std::memcpy(src.store->runTable, runs, sizeof(runs));
  src.store->runTableValid = 1;
  for (const bool clip : {false, true}) {
    SCOPED_TRACE(clip ? "clipped" : "whole");
    softtest::ResetState();
    MemImg_SetBlendMode(4, 0);
    if (clip) {
      const MemImgRect area{0, 0, 1, 1};
      MemImg_SetDrawArea(&area);
    }
    GuardedImage dst(2, 1, kMemImgKind32);
    dst.Fill(0x11C0C0C0);
    MemImg_DrawImage(dst.img(), &src, 0, 0, 1, nullptr);
    EXPECT_EQ(dst.Get(0, 0), clip ? 0x11000000u : 0x11C0C0C0u);
    EXPECT_EQ(dst.Get(1, 0), clip ? 0x11C0C0C0u : 0x11606060u);
    EXPECT_TRUE(dst.GuardsIntact());
  }
  MemImg_Release(&src);
}

TEST(UnscaledCopy, RunTableIsIgnoredWhenClippedOrBroken) {
  softtest::ResetState();
  MemImg_SetBlendMode(1, 128);
  RunSource src;
  GuardedImage clipped(4, 2, kMemImgKind32), broken(4, 2, kMemImgKind32);
  const MemImgRect area{0, 0, 4, 1};
  MemImg_SetDrawArea(&area);
  MemImg_DrawImage(clipped.img(), &src.img, 0, 0, 1, nullptr);
  EXPECT_NE(clipped.Get(0, 0), 0u);  // selected by its alpha, not left out by the table
  softtest::ResetState();
  MemImg_SetBlendMode(1, 128);
  src.img.store->runTable[2] = 0x80 | 5;  // row 0 now covers more than the width
  MemImg_DrawImage(broken.img(), &src.img, 0, 0, 1, nullptr);
  EXPECT_NE(broken.Get(0, 0), 0u);
  EXPECT_TRUE(broken.GuardsIntact());
}

}  // namespace
}  // namespace ZeRad

namespace ZeRad {
namespace {

TEST(UnscaledCopy, ImageOntoItselfFollowsTheDrawingOrder) {
  softtest::ResetState();
  GuardedImage img(12, 1, kMemImgKind32);
  for (int x = 0; x < 12; ++x) img.Set(x, 0, uint32_t(x + 1));
  MemImg_DrawImage(img.img(), img.img(), 1, 0, 0, nullptr);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(img.Get(x, 0), 1u) << x;
  EXPECT_TRUE(img.GuardsIntact());
}

}  // namespace
}  // namespace ZeRad
