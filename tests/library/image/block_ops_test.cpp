// Block decoding, image operations, the alpha file name, the module tables and YUV frames.
#include <gtest/gtest.h>

#include <tuple>

#include <cstring>
#include <string>
#include <vector>

#include "library/image/block_compression.h"
#include "library/image/color_pack.h"
#include "library/image/image_loader_chain.h"
#include "library/image/image_memory.h"
#include "library/image/image_ops.h"
#include "library/image/yuv.h"

using namespace ZeRad;

namespace {

// Builds a block-compressed image whose Pixels own a copy of data from ImageMem_Alloc, so the
// image must later be released or decompressed with the free flag set. Kind goes into
// ColorFormat.Format as it is. ColorBits is the cost per texel: kind 1 packs 16 texels into 8
// bytes, which is 4 bits, and the other kinds use 16 bytes, which is 8 bits. Exactly data.size()
// bytes are allocated, whatever w and h would need. Pitch stays 0 until decoding sets it.
BASEIMAGE BlockImage(int kind, int w, int h, const std::vector<uint8_t>& data, int faces = 1) {
  BASEIMAGE img{};
  SetupARGB8ColorFormat(&img.ColorFormat);
  img.ColorFormat.Format = static_cast<uint8_t>(kind);
  img.ColorFormat.ColorBits = kind == 1 ? 4 : 8;
  img.Width = w;
  img.Height = h;
  img.ImageCount = faces == 6 ? 6 : 0;
  img.Pixels = ImageMem_Alloc(data.size());
  std::memcpy(img.Pixels, data.data(), data.size());
  return img;
}

// Reads one 32-bit texel with alpha in the top byte. Pitch counts bytes, so the offset is built on
// a byte pointer. There is no range check, which lets a test look at the padding beyond Width and
// Height.
uint32_t Texel(const BASEIMAGE& img, int x, int y) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(img.Pixels) + y * img.Pitch + 4 * x, 4);
  return v;
}

}  // namespace

TEST(DecompressBaseImage, Dxt1PaletteValues) {
  // c0 = red, c1 = blue; indices 0, 1, 2, 3 along the first row.
  std::vector<uint8_t> block = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
  // c0 is 0xF800 and c1 is 0x001F, so c0 > c1 selects the four-colour palette. 0xE4 is binary 11
  // 10 01 00 and is read from the low bits up, giving indices 0, 1, 2, 3. Index 2 is (2 * c0 + c1)
  // / 3, so red is 510 / 3 = 170.
  BASEIMAGE img = BlockImage(1, 4, 4, block);
  ASSERT_EQ(DecompressBaseImage(&img, 1), 0);
  EXPECT_EQ(Texel(img, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Texel(img, 1, 0), 0xFF0000FFu);
  EXPECT_EQ(Texel(img, 2, 0), 0xFFAA0055u);  // p2: red 170, blue 85
  EXPECT_EQ(Texel(img, 3, 0), 0xFF5500AAu);  // p3: red 85, blue 170
  FreeBaseImage(&img);

  // c0 == c1: the three-colour case, index 3 is the colour at alpha 0.
  block = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  img = BlockImage(1, 5, 3, std::vector<uint8_t>(block.begin(), block.end()));
  // A 5 x 3 image spans two 4 x 4 blocks, 16 bytes, but BlockImage allocated only the 8 it was
  // given. The small buffer is released before the larger one takes its place.
  ImageMem_Free(img.Pixels);
  img.Pixels = ImageMem_Alloc(16);  // two blocks of data for 5 x 3
  std::memcpy(img.Pixels, block.data(), 8);
  std::memcpy(static_cast<uint8_t*>(img.Pixels) + 8, block.data(), 8);
  // Decoding points img.Pixels at new memory, so the old address has to be saved first or it could
  // not be freed afterwards.
  void* compressed = img.Pixels;  // kept by the caller when asked not to free it
  ASSERT_EQ(DecompressBaseImage(&img, 0), 0);
  ImageMem_Free(compressed);
  // The decoded buffer covers whole blocks: 5 texels round up to 8, and 8 * 4 bytes is 32. Width
  // and Height keep the visible size.
  EXPECT_EQ(img.Pitch, 32);
  EXPECT_EQ(img.Width, 5);
  EXPECT_EQ(img.Height, 3);
  // Texel (7, 3) lies outside the 5 x 3 picture but inside the padded 8 x 4 area, so this shows
  // that the second block was decoded in full.
  EXPECT_EQ(Texel(img, 7, 3), 0x00FFFFFFu);
  FreeBaseImage(&img);
}

TEST(DecompressBaseImage, AlphaKinds) {
  // DXT3: alpha nibbles F then 8.
  std::vector<uint8_t> dxt3(16, 0);
  // The low nibble belongs to the first texel. Each nibble is widened by 17: 15 becomes 255 and 8
  // becomes 136.
  dxt3[0] = 0x8F;
  BASEIMAGE img = BlockImage(3, 4, 4, dxt3);
  ASSERT_EQ(DecompressBaseImage(&img, 1), 0);
  EXPECT_EQ(Texel(img, 0, 0) >> 24, 255u);
  EXPECT_EQ(Texel(img, 1, 0) >> 24, 136u);
  FreeBaseImage(&img);

  // DXT5 interpolated alphas: indices 2 and 7 for the first two texels.
  std::vector<uint8_t> dxt5(16, 0);
  dxt5[0] = 255;
  dxt5[1] = 0;
  // Alpha indices are 3 bits each, packed from the low bits up. With a0 > a1 there are six steps
  // between the ends: index 2 is 6 * 255 / 7 = 218 and index 7 is 255 / 7 = 36, both truncated.
  dxt5[2] = 2 | 7 << 3;
  img = BlockImage(5, 4, 4, dxt5);
  ASSERT_EQ(DecompressBaseImage(&img, 1), 0);
  EXPECT_EQ(Texel(img, 0, 0) >> 24, 218u);
  EXPECT_EQ(Texel(img, 1, 0) >> 24, 36u);
  FreeBaseImage(&img);
  // With a0 <= a1 only four steps are interpolated, and indices 6 and 7 mean exactly 0 and 255.
  // Index 2 is then 255 / 5 = 51.
  dxt5[0] = 0;
  dxt5[1] = 255;
  // The third index straddles a byte boundary: its two low bits end this byte and its high bit
  // starts the next.
  dxt5[2] = 2 | 6 << 3 | (7 & 3) << 6;
  dxt5[3] = 7 >> 2;
  img = BlockImage(5, 4, 4, dxt5);
  ASSERT_EQ(DecompressBaseImage(&img, 1), 0);
  EXPECT_EQ(Texel(img, 0, 0) >> 24, 51u);
  EXPECT_EQ(Texel(img, 1, 0) >> 24, 0u);
  EXPECT_EQ(Texel(img, 2, 0) >> 24, 255u);
  FreeBaseImage(&img);

  // DXT4: alpha 128 with red 64 divides back to 127; alpha 0 clears the colour.
  std::vector<uint8_t> dxt4(16, 0);
  dxt4[0] = 128;
  dxt4[1] = 0;
  dxt4[2] = 0 | 1 << 3;  // texel 0: a0 = 128, texel 1: a1 = 0
  const uint16_t c = static_cast<uint16_t>(8 << 11);  // red 8 * 255 / 31 = 65
  dxt4[8] = static_cast<uint8_t>(c);
  dxt4[9] = static_cast<uint8_t>(c >> 8);
  // Both endpoints hold the same red and the index bytes stay 0, so all the texels start from red
  // 65 and only their alpha differs.
  dxt4[10] = dxt4[8];
  dxt4[11] = dxt4[9];
  img = BlockImage(4, 4, 4, dxt4);
  ASSERT_EQ(DecompressBaseImage(&img, 1), 0);
  // Dividing the premultiplied red by its alpha gives 65 * 255 / 128 = 129 after truncation.
  EXPECT_EQ((Texel(img, 0, 0) >> 16) & 0xFF, 65u * 255u / 128u);
  EXPECT_EQ(Texel(img, 1, 0), 0u);
  FreeBaseImage(&img);
}

TEST(DecompressBaseImage, CubeFacesAndRefusedKinds) {
  std::vector<uint8_t> data;
  for (int face = 0; face < 6; ++face) {
    // The value stays below 32 (at most 25), so it fits in the five blue bits and does not spill
    // into green.
    const uint16_t c = static_cast<uint16_t>(face * 5);  // blue differs per face
    const uint8_t block[8] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                              static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), 0, 0, 0, 0};
    data.insert(data.end(), block, block + 8);
  }
  BASEIMAGE img = BlockImage(1, 4, 4, data, 6);
  ASSERT_EQ(DecompressBaseImage(&img, 1), 0);
  // Decoded faces are stacked downwards in one buffer, so face n starts at row n * 4. Face 5 has
  // blue 25, which widens to 25 * 255 / 31 = 205.
  for (int face = 0; face < 6; ++face) EXPECT_EQ(Texel(img, 0, face * 4) & 0xFF, static_cast<uint32_t>(face * 5 * 255 / 31));
  FreeBaseImage(&img);

  // Kind 6 is refused. The image keeps its Format, and the caller still has to release it even
  // though the free flag was passed.
  img = BlockImage(6, 4, 4, std::vector<uint8_t>(16, 0));
  EXPECT_EQ(DecompressBaseImage(&img, 1), -1);
  EXPECT_EQ(img.ColorFormat.Format, 6);
  FreeBaseImage(&img);
}

TEST(ImageOps, HalfScale) {
  COLORFORMAT argb, xrgb;
  SetupARGB8ColorFormat(&argb);
  SetupXRGB8ColorFormat(&xrgb);
  const uint32_t src[4] = {0xFF000000u, 0xFF000004u, 0xFF000008u, 0xFF00000Bu};
  uint32_t out = 0;
  ASSERT_EQ(HalfScaleBlit(&argb, &out, 4, src, 8, 0, 0, 0, 0, 2, 2), 0);
  // The blue bytes 0, 4, 8 and 11 add up to 23, and 23 / 4 is truncated to 5. The alpha of 255 is
  // averaged too and stays 255.
  EXPECT_EQ(out, 0xFF000005u);
  ASSERT_EQ(HalfScaleBlit(&xrgb, &out, 4, src, 8, 0, 0, 0, 0, 2, 2), 0);
  EXPECT_EQ(out >> 24, 0u);
  // A width of 3 cannot be split into pairs, so the call fails. A width of 1 is accepted, as the
  // column case below shows.
  EXPECT_EQ(HalfScaleBlit(&argb, &out, 4, src, 12, 0, 0, 0, 0, 3, 1), -1);
  // A size of nothing is even: nothing to write, and that succeeds, whatever the depth.
  COLORFORMAT rgb;
  SetupFullColorFormat(&rgb);
  out = 0x12345678u;
  for (const auto& [format, w, h] : {std::tuple{&argb, 0, 2}, std::tuple{&argb, 2, 0}, std::tuple{&argb, 0, 0},
                                     std::tuple{&rgb, 0, 1}}) {
    EXPECT_EQ(HalfScaleBlit(format, &out, 4, src, 8, 0, 0, 0, 0, w, h), 0) << w << " x " << h;
  }
  // The marker value set before the loop survives, which proves that none of the empty sizes wrote
  // to the destination.
  EXPECT_EQ(out, 0x12345678u);
  // With a width of 1 only vertical pairs are averaged: (0 + 2) / 2 = 1 and (10 + 20) / 2 = 15.
  const uint32_t column[4] = {0, 2, 10, 20};
  uint32_t pair[2] = {};
  ASSERT_EQ(HalfScaleBlit(&argb, pair, 4, column, 4, 0, 0, 0, 0, 1, 4), 0);
  EXPECT_EQ(pair[0], 1u);
  EXPECT_EQ(pair[1], 15u);
}

TEST(ImageOps, MirrorPremultiplyFill) {
  BASEIMAGE img{};
  ASSERT_EQ(CreatePAL8BaseImage(3, 3, &img, 0), 0);
  // This pointer is used across both mirrors and the fill, so the checks depend on those
  // operations working in place.
  auto* p = static_cast<uint8_t*>(img.Pixels);
  for (int y = 0; y < 3; ++y) for (int x = 0; x < 3; ++x) p[y * img.Pitch + x] = static_cast<uint8_t>(y * 3 + x + 1);
  ASSERT_EQ(MirrorBaseImageX(&img), 0);
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(p[1], 2);
  EXPECT_EQ(p[2], 1);
  ASSERT_EQ(MirrorBaseImageY(&img), 0);
  // The rows were already reversed, so flipping vertically brings 9 8 7 to the top, while the
  // middle row 6 5 4 stays where it is.
  EXPECT_EQ(p[0], 9);
  EXPECT_EQ(p[img.Pitch], 6);
  FillBaseImage(&img, 300, 0, 0, 0);
  // An 8-bit pixel keeps only the low byte of the fill value: 300 - 256 = 44.
  EXPECT_EQ(p[4], 44);
  FreeBaseImage(&img);

  ASSERT_EQ(CreateARGB8BaseImage(1, 1, &img), 0);
  const uint32_t px = 0x80FF8040u;
  std::memcpy(img.Pixels, &px, 4);
  ASSERT_EQ(ConvertBaseImageToPremultipliedAlpha(&img), 0);
  uint32_t out;
  std::memcpy(&out, img.Pixels, 4);
  // Each colour is scaled by alpha 128 / 255: 255 gives 128, 128 gives 64 and 64 gives 32. Alpha
  // itself is unchanged.
  EXPECT_EQ(out, 0x80804020u);
  FreeBaseImage(&img);

  COLORFORMAT x1;
  SetupX1R5G5B5ColorFormat(&x1);
  ASSERT_EQ(CreateBaseImageWithFormat(10, 1, &x1, &img), 0);
  std::memset(img.Pixels, 0, 20);
  // Starting at -5 with width 8, the rectangle covers columns -5 to 2 and is clipped to 0 to 2.
  // Full red is 0x7C00, and the unused top bit is written as 1, hence 0xFC00.
  EXPECT_EQ(FillRectBaseImage(&img, -5, 0, 8, 1, 255, 0, 0, 0), 0);
  uint16_t v[10];
  std::memcpy(v, img.Pixels, 20);
  EXPECT_EQ(v[0], 0xFC00);
  EXPECT_EQ(v[2], 0xFC00);
  EXPECT_EQ(v[3], 0);
  FreeBaseImage(&img);
}

TEST(ImageOps, Circles) {
  BASEIMAGE img{};
  COLORFORMAT gray;
  SetupGrayColorFormat(&gray);
  ASSERT_EQ(CreateBaseImageWithFormat(21, 21, &gray, &img), 0);
  const auto at = [&img](int x, int y) { return static_cast<uint8_t*>(img.Pixels)[y * img.Pitch + x]; };
  // Drawing adds to what is already there, so each case that counts pixels has to start from a
  // cleared image.
  const auto clear = [&img] { std::memset(img.Pixels, 0, static_cast<size_t>(img.Pitch) * 21); };
  clear();
  DrawCircleBaseImage(&img, 10, 10, 0, 255, 255, 255, 0, 0);
  int count = 0;
  for (int y = 0; y < 21; ++y) for (int x = 0; x < 21; ++x) count += at(x, y) != 0;
  EXPECT_EQ(count, 1);
  clear();
  DrawCircleBaseImage(&img, 10, 10, 5, 255, 255, 255, 0, 0);
  // Outline offsets for radius 5. Sign changes and swapping x with y spread them over the whole
  // circle.
  const int base[][2] = {{5, 0}, {5, 1}, {5, 2}, {4, 3}, {3, 4}};
  int expected = 0;
  bool seen[11][11] = {};
  for (const auto& o : base) {
    for (int sx : {-1, 1}) for (int sy : {-1, 1}) {
      for (int swap = 0; swap < 2; ++swap) {
        const int dx = (swap ? o[1] : o[0]) * sx, dy = (swap ? o[0] : o[1]) * sy;
        EXPECT_EQ(at(10 + dx, 10 + dy), 255) << dx << "," << dy;
        // Mirroring yields some points more than once: (5, 0) has only 4 distinct images, and (3,
        // 4) repeats those of (4, 3). Counting first sightings gives 4 + 8 + 8 + 8 = 28. The + 5
        // shifts offsets -5 to 5 into array range.
        if (!seen[dx + 5][dy + 5]) { seen[dx + 5][dy + 5] = true; ++expected; }
      }
    }
  }
  count = 0;
  for (int y = 0; y < 21; ++y) for (int x = 0; x < 21; ++x) count += at(x, y) != 0;
  // The loop above proves that the expected pixels are set; equal totals prove that no others are.
  EXPECT_EQ(count, expected);
  clear();
  DrawCircleBaseImage(&img, 10, 10, 1, 255, 255, 255, 0, 1);
  count = 0;
  for (int y = 0; y < 21; ++y) for (int x = 0; x < 21; ++x) count += at(x, y) != 0;
  // A filled circle of radius 1 is the centre and its four direct neighbours, without the corners.
  EXPECT_EQ(count, 5);
  EXPECT_NE(at(9, 10), 0);
  EXPECT_NE(at(10, 9), 0);
  EXPECT_EQ(at(9, 9), 0);
  // A negative radius still runs the outline's first step: the four axis points at its size.
  clear();
  EXPECT_EQ(DrawCircleBaseImage(&img, 10, 10, -2, 255, 255, 255, 0, 0), 0);
  count = 0;
  for (int y = 0; y < 21; ++y) for (int x = 0; x < 21; ++x) count += at(x, y) != 0;
  EXPECT_EQ(count, 4);
  EXPECT_NE(at(12, 10), 0);
  EXPECT_NE(at(8, 10), 0);
  EXPECT_NE(at(10, 12), 0);
  EXPECT_NE(at(10, 8), 0);
  clear();
  // Filled, a negative radius draws nothing and still reports success.
  EXPECT_EQ(DrawCircleBaseImage(&img, 10, 10, -2, 255, 255, 255, 0, 1), 0);
  count = 0;
  for (int y = 0; y < 21; ++y) for (int x = 0; x < 21; ++x) count += at(x, y) != 0;
  EXPECT_EQ(count, 0);
  FreeBaseImage(&img);
}

TEST(ImageOps, AlphaFileName) {
  const struct {
    std::u16string in, out;
  } cases[] = {{u"data\\title.png", u"data\\title_a.png"}, {u"noext", u"noext_a"},
               {u"old.dir\\file", u"old_a.dir\\file"}, {u"img/chara.png", u"img/chara_a.png"}};
  for (const auto& c : cases) {
    char16_t out[64];
    ASSERT_EQ(BaseImage_MakeAlphaFileName(c.in.c_str(), out, sizeof(out)), 0);
    EXPECT_EQ(std::u16string(out), c.out);
  }
  char16_t small[8];
  // The size is in bytes, so 16 here means 8 characters. The result "abcdef_a.png" needs 13 with
  // its terminator, so the call fails and leaves an empty string.
  EXPECT_EQ(BaseImage_MakeAlphaFileName(u"abcdef.png", small, sizeof(small)), -1);
  EXPECT_EQ(small[0], 0);
}

TEST(ImageModule, TablesAndStartUp) {
  const auto& div = BaseImage_GetAlphaDivTable();
  const auto& mul = BaseImage_GetAlphaMulTable();
  for (int a = 0; a < 256; ++a) EXPECT_EQ(div[a][0], 0);
  // The first index is the colour and the second the alpha: 200 * 255 / 100 = 510 is limited to
  // 255. Alpha 0 gives 0 instead of a division by zero.
  EXPECT_EQ(div[200][100], 255);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(mul[255][b], b);
  // Entry 512 stands for value 0, so negative inputs can be looked up as well: -1 gives 0 and 300
  // gives 255.
  EXPECT_EQ(BaseImage_GetClampTable()[-1 + 512], 0);
  EXPECT_EQ(BaseImage_GetClampTable()[300 + 512], 255);
  EXPECT_EQ(BaseImage_GetYuvTables()[4][16], 0);
  // Terminating first gives a known state, since the module may already be running. The first
  // start then succeeds, a second is refused, and the module is left initialised.
  BaseImage_TerminateManage();
  EXPECT_EQ(BaseImage_InitializeManage(), 0);
  EXPECT_EQ(BaseImage_InitializeManage(), -1);
}

TEST(YuvFrames, ColourFormula) {
  const struct {
    int y, u, v;
    // Output bytes are in the order blue, green, red. U and V of 128 are neutral and leave grey.
    // For 255, 128, 255 red would pass 255 and is limited, while green drops to 164.
    uint8_t b, g, r;
  } cases[] = {{128, 128, 128, 128, 128, 128}, {255, 128, 255, 255, 164, 255}, {0, 0, 0, 0, 135, 0}};
  for (const auto& c : cases) {
    uint8_t out[3];
    BaseImage_Yuv_ToRgb(c.y, c.u, c.v, out);
    EXPECT_EQ(out[0], c.b);
    EXPECT_EQ(out[1], c.g);
    EXPECT_EQ(out[2], c.r);
  }
}

TEST(YuvFrames, LayoutsAndPartialUnits) {
  BASEIMAGE img{};
  ASSERT_EQ(CreateXRGB8BaseImage(5, 5, &img), 0);
  const auto px = [&img](int x, int y) {
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(img.Pixels) + y * img.Pitch + 4 * x, 4);
    return v;
  };
  const uint8_t yuy2[4] = {16, 128, 235, 128};
  BaseImage_Yuv_YUY2ToXrgb(yuy2, 2, 1, &img);
  EXPECT_EQ(px(0, 0), 0xFF101010u);
  EXPECT_EQ(px(1, 0), 0xFFEBEBEBu);
  const uint8_t uyvy[4] = {128, 16, 128, 235};
  BaseImage_Yuv_UYVYToXrgb(uyvy, 2, 1, &img);
  EXPECT_EQ(px(1, 0), 0xFFEBEBEBu);

  // The fill makes untouched pixels recognisable. NV12 shares one U, V pair among 2 x 2 pixels,
  // and only whole units are converted, so at 5 x 5 column 4 and row 4 keep 0x11.
  std::memset(img.Pixels, 0x11, static_cast<size_t>(img.Pitch) * 5);
  std::vector<uint8_t> nv12(25 + 10, 128);
  BaseImage_Yuv_NV12ToXrgb(nv12.data(), 5, 5, &img);
  EXPECT_EQ(px(3, 3), 0xFF808080u);
  EXPECT_EQ(px(4, 0), 0x11111111u);
  EXPECT_EQ(px(0, 4), 0x11111111u);
  FreeBaseImage(&img);

  // YV12 planes: V plane first, U after it; the UV output plane is U first.
  std::vector<uint8_t> yv12(16 + 4 + 4);
  for (int i = 0; i < 16; ++i) yv12[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 4; ++i) {
    yv12[16 + i] = static_cast<uint8_t>(100 + i);
    yv12[20 + i] = static_cast<uint8_t>(200 + i);
  }
  uint8_t y[16], uv[8];
  BaseImage_Yuv_YV12ToPlanes(yv12.data(), 4, 4, y, uv);
  EXPECT_EQ(y[5], 5);
  // The separate planes become interleaved pairs with U in front: U comes from offset 20 and V
  // from offset 16, and the last pair is 203, 103.
  EXPECT_EQ(uv[0], 200);
  EXPECT_EQ(uv[1], 100);
  EXPECT_EQ(uv[6], 203);
  EXPECT_EQ(uv[7], 103);
}

// Every layout, colour and planes, against its table written out here: where each pixel's Y, U
// and V sit in the source, and where the plane converters put U and V.
TEST(YuvFrames, EveryLayoutReadsItsSamplesFromTheirPlaces) {
  // Being constexpr, these can be used in the lambdas without a capture, which is what lets the
  // lambdas convert to plain function pointers.
  constexpr int w = 8, h = 4;
  struct Layout {
    const char* name;
    int (*toXrgb)(const uint8_t*, int, int, BASEIMAGE*);
    int (*toPlanes)(const uint8_t*, int, int, uint8_t*, uint8_t*);
    int size;
    // Offsets of the Y, U and V samples of pixel (x, y); the UV plane index of its U (V follows).
    int (*yAt)(int x, int y);
    int (*uAt)(int x, int y);
    int (*vAt)(int x, int y);
    int (*uvOut)(int x, int y);
  };
  // Take pixel (5, 1). In NV11 four pixels share a pair, so U is at 32 + 4 + 2 = 38 and V at 39.
  // In YUY2 a row is 16 bytes and two pixels share 4 bytes, so Y is at 16 + 8 + 2 = 26, U at 25
  // and V at 27.
  const Layout layouts[] = {
      {"NV11", BaseImage_Yuv_NV11ToXrgb, BaseImage_Yuv_NV11ToPlanes, w * h + h * w / 2,
       [](int x, int y) { return y * w + x; }, [](int x, int y) { return w * h + y * (w / 2) + x / 4 * 2; },
       [](int x, int y) { return w * h + y * (w / 2) + x / 4 * 2 + 1; }, [](int x, int y) { return y * (w / 2) + x / 4 * 2; }},
      {"NV12", BaseImage_Yuv_NV12ToXrgb, BaseImage_Yuv_NV12ToPlanes, w * h + h / 2 * w,
       [](int x, int y) { return y * w + x; }, [](int x, int y) { return w * h + y / 2 * w + x / 2 * 2; },
       [](int x, int y) { return w * h + y / 2 * w + x / 2 * 2 + 1; }, [](int x, int y) { return y / 2 * w + x / 2 * 2; }},
      {"YV12", BaseImage_Yuv_YV12ToXrgb, BaseImage_Yuv_YV12ToPlanes, w * h + 2 * (h / 2) * (w / 2),
       [](int x, int y) { return y * w + x; },
       [](int x, int y) { return w * h + (h / 2) * (w / 2) + y / 2 * (w / 2) + x / 2; },
       [](int x, int y) { return w * h + y / 2 * (w / 2) + x / 2; }, [](int x, int y) { return y / 2 * w + x / 2 * 2; }},
      {"YUY2", BaseImage_Yuv_YUY2ToXrgb, BaseImage_Yuv_YUY2ToPlanes, 2 * w * h,
       [](int x, int y) { return y * 2 * w + x / 2 * 4 + (x & 1) * 2; }, [](int x, int y) { return y * 2 * w + x / 2 * 4 + 1; },
       [](int x, int y) { return y * 2 * w + x / 2 * 4 + 3; }, [](int x, int y) { return y * w + x / 2 * 2; }},
      {"UYVY", BaseImage_Yuv_UYVYToXrgb, BaseImage_Yuv_UYVYToPlanes, 2 * w * h,
       [](int x, int y) { return y * 2 * w + x / 2 * 4 + 1 + (x & 1) * 2; }, [](int x, int y) { return y * 2 * w + x / 2 * 4; },
       [](int x, int y) { return y * 2 * w + x / 2 * 4 + 2; }, [](int x, int y) { return y * w + x / 2 * 2; }},
      {"YVYU", BaseImage_Yuv_YVYUToXrgb, BaseImage_Yuv_YVYUToPlanes, 2 * w * h,
       [](int x, int y) { return y * 2 * w + x / 2 * 4 + (x & 1) * 2; }, [](int x, int y) { return y * 2 * w + x / 2 * 4 + 3; },
       [](int x, int y) { return y * 2 * w + x / 2 * 4 + 1; }, [](int x, int y) { return y * w + x / 2 * 2; }},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    std::vector<uint8_t> src(l.size);
    // 37 is odd and no frame here exceeds 64 bytes, so all the bytes of a source differ and a
    // sample read from the wrong offset is noticed.
    for (int i = 0; i < l.size; ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
    BASEIMAGE img{};
    ASSERT_EQ(CreateXRGB8BaseImage(w, h, &img), 0);
    EXPECT_EQ(l.toXrgb(src.data(), w, h, &img), 0);
    // The packed layouts keep a U, V pair for every two pixels on every row, which fills w * h
    // bytes. The other layouts need only half of that.
    std::vector<uint8_t> yPlane(w * h, 0), uvPlane(w * h, 0);
    EXPECT_EQ(l.toPlanes(src.data(), w, h, yPlane.data(), uvPlane.data()), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t Y = src[l.yAt(x, y)], U = src[l.uAt(x, y)], V = src[l.vAt(x, y)];
        uint8_t want[3];
        // The expected colour comes from the single-pixel function, whose values ColourFormula
        // checks, so this test is about sample positions only.
        BaseImage_Yuv_ToRgb(Y, U, V, want);
        const uint8_t* got = static_cast<uint8_t*>(img.Pixels) + y * img.Pitch + 4 * x;
        ASSERT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{want[0], want[1], want[2], 255}))
            << x << "," << y;
        ASSERT_EQ(yPlane[y * w + x], Y) << x << "," << y;
        ASSERT_EQ(uvPlane[l.uvOut(x, y)], U) << x << "," << y;
        ASSERT_EQ(uvPlane[l.uvOut(x, y) + 1], V) << x << "," << y;
      }
    FreeBaseImage(&img);
  }
}
