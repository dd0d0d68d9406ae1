// Software images: store layout, views, release, clearing, and the draw-state tables.
#include "library/soft/memimg.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ZeRad {
namespace {

// Passing -1 as the pitch makes Create derive it, and the expected values fit row bytes rounded up
// to a multiple of 16: 7 becomes 16, 60 becomes 64, and 400 stays. A shift is expected when the
// pitch is a power of two (512 is 1 << 9) and -1 otherwise, except that the gray row expects -1
// although its pitch is 16.
TEST(MemImg, PitchAndPitchShift) {
  struct Row { int width, kind, palette, alpha, pitch, shift, bpp; };
  const Row rows[] = {
      {100, kMemImgKind32, 0, 0, 400, -1, 4},
      {128, kMemImgKind32, 0, 0, 512, 9, 4},
      {30, kMemImgKind16, 0, 0, 64, 6, 2},
      {30, kMemImgKind16, 0, 1, 128, 7, 4},  // 16-bit with alpha: 4 bytes per pixel
      {30, kMemImgKind32, 1, 1, 32, 5, 1},    // palette: one byte, never alpha
      {7, kMemImgKindGray8, 1, 1, 16, -1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.width);
    MEMIMG img{};
    // This is an assertion and not an expectation because the lines below dereference the store.
    ASSERT_EQ(MemImg_Create(&img, r.width, 3, -1, 0, r.kind, r.palette, r.alpha, 0, nullptr), 0);
    EXPECT_EQ(img.store->pitch, r.pitch);
    EXPECT_EQ(img.store->pitchShift, r.shift);
    EXPECT_EQ(img.store->bytesPerPixel, r.bpp);
    // Palette images and the gray kinds drop a requested alpha, so the flag survives only for
    // direct 16-bit and 32-bit stores.
    EXPECT_EQ(img.store->alphaFlag, r.palette || r.kind >= 2 ? 0u : uint32_t(r.alpha));
    // Gray kinds ignore the palette request, as the last row shows by asking for one.
    EXPECT_EQ(img.store->palette != nullptr, r.palette && r.kind < 2);
    EXPECT_EQ(img.store->colorKeyFlag, 1);
    MemImg_Release(&img);
    EXPECT_EQ(img.store, nullptr);
    EXPECT_EQ(img.setUpMark, 0u);
  }
}

// A refused Create must leave a descriptor that is already set up exactly as it was, because
// overwriting its store pointer would lose the first store. Releasing twice must also be harmless.
TEST(MemImg, CreateRefusesSetUpDescriptorAndBadSizes) {
  MEMIMG img{};
  ASSERT_EQ(MemImg_CreateDefault(&img, 4, 4, 1), 0);
  MEMIMG_STORE* store = img.store;
  EXPECT_EQ(MemImg_Create(&img, 8, 8, -1, 0, 1, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(img.store, store);
  EXPECT_EQ(img.width, 4);
  MemImg_Release(&img);
  MemImg_Release(&img);  // not set up: nothing happens
  MEMIMG bad{};
  EXPECT_EQ(MemImg_Create(&bad, -1, 4, -1, 0, 1, 0, 0, 0, nullptr), -1);
  // Four 32-bit pixels need 16 bytes, so a pitch of 8 would make the rows overlap.
  EXPECT_EQ(MemImg_Create(&bad, 4, 4, 8, 0, 1, 0, 0, 0, nullptr), -1);  // pitch below the row
  MemImg_Free(bad.store);
}

TEST(MemImg, ViewsShareTheStore) {
  MEMIMG src{};
  ASSERT_EQ(MemImg_CreateDefault(&src, 10, 6, 1), 0);
  MEMIMG view{};
  // The view ends exactly on the source's edges, 3 + 7 = 10 and 2 + 4 = 6, which is the largest
  // size accepted at this position.
  MemImg_MakeView(&view, &src, 3, 2, 7, 4);
  ASSERT_TRUE(MemImg_IsValid(&view));
  EXPECT_EQ(view.pixels, src.pixels + 3 * 4 + 2 * src.store->pitch);
  EXPECT_EQ(src.store->userCount, 2);

  MEMIMG untouched{};
  // Here 4 + 7 = 11 exceeds the width of 10. A refused view leaves its descriptor not set up,
  // which is what IsValid reports.
  MemImg_MakeView(&untouched, &src, 4, 0, 7, 1);  // one past the width
  EXPECT_FALSE(MemImg_IsValid(&untouched));
  MemImg_MakeView(&untouched, &src, -1, 0, 1, 1);
  EXPECT_FALSE(MemImg_IsValid(&untouched));

  MEMIMG inner{};
  // Coordinates are relative to the view passed in, so (1, 1) inside a view at (3, 2) lands on (4,
  // 3) of the source. The new view attaches to the shared store and raises its user count, not to
  // the intermediate view.
  MemImg_MakeView(&inner, &view, 1, 1, 2, 2);
  EXPECT_EQ(inner.store, src.store);
  EXPECT_EQ(inner.pixels, src.pixels + 4 * 4 + 3 * src.store->pitch);

  // Releasing the source keeps the pixels alive for the views.
  MemImg_Release(&src);
  // The write goes through a pointer taken from the source, which is already released. The
  // remaining count of 2 stands for view and inner.
  std::memset(view.pixels, 0x11, 4);
  EXPECT_EQ(view.store->userCount, 2);
  MemImg_Release(&view);
  MemImg_Release(&inner);
}

TEST(MemImg, ClearRectNormalisesAndClips) {
  MEMIMG img{};
  ASSERT_EQ(MemImg_CreateDefault(&img, 6, 5, 0), 0);
  // A null rectangle clears the whole image, which gives the pixels outside the second clear a
  // known value of 0.
  MemImg_ClearRect(&img, nullptr, 0);
  // The fields are left, top, right, bottom. Ordering them gives x from 1 to 4 and y from -2 to 3,
  // and clipping raises the top to 0, so nine pixels are set, with the right and bottom edges
  // excluded.
  const MemImgRect reversed{4, 3, 1, -2};
  MemImg_ClearRect(&img, &reversed, 0xABCD);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      uint16_t v;
      std::memcpy(&v, img.pixels + y * img.store->pitch + x * 2, 2);
      EXPECT_EQ(v, (x >= 1 && x < 4 && y < 3) ? 0xABCD : 0) << x << "," << y;
    }
  MemImg_Release(&img);
}

TEST(MemImg, TablesAndBorderWeights) {
  MemImg_InitTables();
  // These entries fix the divisor at 255 and not 256: 128 * 255 / 255 is 128, where 256 would give
  // 127. The third one shows truncation, as 128 * 31 / 255 is 15.56.
  EXPECT_EQ(MemImg_ProductTable[128][255], 128);
  EXPECT_EQ(MemImg_ProductTable[255][77], 77);
  EXPECT_EQ(MemImg_ProductTable[128][31], 15);
  // Each row is indexed by a signed difference, so the pointer is moved to the row's centre first
  // and negative indexes then stay inside the row.
  const int32_t* centre = MemImg_SignedMulTable[128] + kMemImgSignedCentre;
  EXPECT_EQ(centre[0], 0);
  EXPECT_EQ(centre[-31], -15);  // truncated toward zero
  EXPECT_EQ(centre[255], 128);
  EXPECT_EQ(centre[-255], -128);
  // The first index is the weight: 63 selects the second index in full, and 0 selects the third.
  EXPECT_EQ(MemImg_MixTable6[63][10][50], 10);
  EXPECT_EQ(MemImg_MixTable6[0][10][50], 50);

  MemImg_SetBorderParam(0, 100);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(MemImg_BlendImageWeight[i], 255);
  MemImg_SetBorderParam(128, 255);  // s = 256, k = 0: the identity
  for (int i = 0; i < 256; ++i) EXPECT_EQ(MemImg_BlendImageWeight[i], i);
  // For i = 255 the sum is 65536 - 65535 = 1. For i = 254 it is -255, which clamps to 0, so this
  // setting leaves a single non-zero weight.
  MemImg_SetBorderParam(255, 0);  // n = 1: i * 256 + 256 - 65792 * 255 / 256, clamped
  EXPECT_EQ(MemImg_BlendImageWeight[0], 0);
  EXPECT_EQ(MemImg_BlendImageWeight[255], 1);
  EXPECT_EQ(MemImg_BlendImageWeight[254], 0);
}

TEST(MemImg, BlendModeClampsItsParameter) {
  MemImg_SetBlendMode(1, 300);
  EXPECT_EQ(MemImg_BlendParam, 255);
  MemImg_SetBlendMode(1, -4);
  EXPECT_EQ(MemImg_BlendParam, 0);
}

}  // namespace
}  // namespace ZeRad

namespace ZeRad {
namespace {

TEST(MemImgFormats, OneRecordPerCombination) {
  // The arguments are kind, alpha, palette, while MemImg_Create takes the palette before the
  // alpha. Comparing pointers checks that a repeated request returns the same record and not an
  // equal copy.
  const COLORFORMAT* f16 = MemImg_GetColorFormat(0, 0, 0);
  EXPECT_EQ(f16, MemImg_GetColorFormat(0, 0, 0));
  EXPECT_EQ(f16->ColorBits, 16);
  EXPECT_EQ(f16->RedMask, 0xF800u);
  const COLORFORMAT* f16a = MemImg_GetColorFormat(0, 1, 0);
  // Alpha turns a 16-bit pixel into a 32-bit one: the colour stays in the low 16 bits and the
  // alpha sits in bits 16 to 23.
  EXPECT_EQ(f16a->ColorBits, 32);
  EXPECT_EQ(f16a->AlphaMask, 0xFF0000u);
  // With both flags set the palette wins, so the pixel is an 8-bit index.
  EXPECT_EQ(MemImg_GetColorFormat(1, 1, 1)->ColorBits, 8);
  EXPECT_EQ(MemImg_GetColorFormat(1, 1, 0)->AlphaMask, 0xFF000000u);
  const COLORFORMAT* g8 = MemImg_GetColorFormat(2, 1, 1);
  EXPECT_EQ(g8->BytesPerPixel, 1);
  EXPECT_EQ(g8->RedMask, 0xFFu);
  EXPECT_EQ(g8->AlphaWidth, 8);
  EXPECT_EQ(MemImg_GetColorFormat(3, 0, 0)->GreenMask, 0xFFFFu);
  EXPECT_EQ(MemImg_GetColorFormat(4, 0, 0), nullptr);
}

TEST(MemImgBlit, BaseImageIntoStoresOfEachKind) {
  BASEIMAGE img{};
  ASSERT_EQ(CreateXRGB8BaseImage(3, 2, &img), 0);
  auto* px = static_cast<uint32_t*>(img.Pixels);
  // The low byte carries the column, 0x40 to 0x42, so a later check can tell which source column
  // arrived. Pitch is in bytes, hence the division by 4.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) px[y * (img.Pitch / 4) + x] = 0x00FF8040u + uint32_t(x);

  MEMIMG m32{}, m16{}, g8{};
  ASSERT_EQ(MemImg_CreateDefault(&m32, 4, 4, 1), 0);
  ASSERT_EQ(MemImg_CreateDefault(&m16, 4, 4, 0), 0);
  ASSERT_EQ(MemImg_CreateDefault(&g8, 4, 4, 2), 0);
  MemImg_ClearRect(&m32, nullptr, 0);
  // Clipped on the left and right: only the part inside both images is copied.
  EXPECT_GE(MemImg_BlitBaseImage(&img, nullptr, &m32, 0, 0, 3, 2, -1, 1, 1, 0x123456), 0);
  uint32_t v;
  // The destination x of -1 cuts off source column 0, so the first pixel of row 1 holds column 1,
  // which is 0xFF8041.
  std::memcpy(&v, m32.pixels + m32.store->pitch, 4);
  EXPECT_EQ(v & 0xFFFFFF, 0xFF8041u);
  EXPECT_EQ(m32.store->colorKeyFlag, 1);
  EXPECT_GE(MemImg_BlitBaseImage(&img, nullptr, &m16, 0, 0, 3, 2, 0, 0, 0, 0), 0);
  uint16_t w;
  std::memcpy(&w, m16.pixels, 2);
  EXPECT_EQ(w, uint16_t((0xFF >> 3) << 11 | (0x80 >> 2) << 5 | 0x40 >> 3));
  EXPECT_EQ(m16.store->colorKeyFlag, 0);
  EXPECT_GE(MemImg_BlitBaseImage(&img, nullptr, &g8, 0, 0, 3, 2, 0, 0, 0, 0), 0);
  EXPECT_EQ(g8.pixels[0], 0xFF);  // the red field
  // Nothing to copy counts as success and returns 0, not an error.
  EXPECT_EQ(MemImg_BlitBaseImage(&img, nullptr, &g8, 0, 0, 3, 2, 9, 9, 0, 0), 0);  // wholly outside

  // Between two images: the 32-bit image converted into the 16-bit one.
  MEMIMG m16b{};
  ASSERT_EQ(MemImg_CreateDefault(&m16b, 2, 2, 0), 0);
  MemImg_ClearRect(&m16b, nullptr, 0);
  const MemImgRect r{1, 1, 3, 3};
  // The rectangle selects from the source. Pixel (1, 1) of m32 holds column 2, 0xFF8042, and its
  // blue 0x42 >> 3 is 8, the same as the 0x41 >> 3 written below.
  MemImg_Blit(&m16b, &m32, &r, 0, 0);
  std::memcpy(&w, m16b.pixels, 2);
  EXPECT_EQ(w, uint16_t((0xFF >> 3) << 11 | (0x80 >> 2) << 5 | 0x41 >> 3));
  for (MEMIMG* m : {&m32, &m16, &g8, &m16b}) MemImg_Release(m);
  FreeBaseImage(&img);
}

TEST(MemImgBlit, PaletteStoreTakesTheImagePalette) {
  BASEIMAGE img{};
  ASSERT_EQ(CreatePAL8BaseImage(2, 1, &img, 0), 0);
  static_cast<uint8_t*>(img.Pixels)[0] = 3;
  static_cast<uint8_t*>(img.Pixels)[1] = 9;
  img.ColorFormat.Palette[9][0] = 0x10;
  img.ColorFormat.Palette[9][1] = 0x20;
  img.ColorFormat.Palette[9][2] = 0x30;
  MEMIMG pal{};
  ASSERT_EQ(MemImg_Create(&pal, 2, 1, -1, 0, 1, 1, 0, 0, nullptr), 0);
  EXPECT_GE(MemImg_BlitBaseImage(&img, nullptr, &pal, 0, 0, 2, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(pal.pixels[1], 9);
  // The count is one past index 9, the highest index in the pixels and the entry filled above.
  EXPECT_EQ(pal.store->paletteCount, 10);
  uint32_t e;
  // Entry 9 of a table of 4-byte entries starts at byte 36.
  std::memcpy(&e, static_cast<uint8_t*>(pal.store->palette) + 36, 4);
  EXPECT_EQ(e, 0x302010u);
  // Both tables span 256 entries of 4 bytes and must stay equal after the blit.
  EXPECT_EQ(std::memcmp(pal.store->palette, pal.store->paletteCopy, 1024), 0);
  MemImg_Release(&pal);
  FreeBaseImage(&img);
}

}  // namespace
}  // namespace ZeRad
