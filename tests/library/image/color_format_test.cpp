// Pixel-format records, image creation and sizing, colour packing and pixel access.
#include <gtest/gtest.h>

#include <cstring>

#include "library/image/base_image.h"
#include "library/image/color_format.h"
#include "library/image/color_pack.h"

using namespace ZeRad;

TEST(ColorFormat, GeneralConstructorFindsFieldsAndNoneBits) {
  COLORFORMAT f;
  // The three colour masks cover the low 24 bits, so the byte left over, 0xFF000000, is recorded
  // as unused bits: shift 24, width 8.
  SetupColorFormat(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  EXPECT_EQ(f.NoneMask, 0xFF000000u);
  EXPECT_EQ(f.NoneShift, 24);
  EXPECT_EQ(f.NoneWidth, 8);
  EXPECT_EQ(f.AlphaWidth, 0);
  EXPECT_EQ(f.AlphaShift, 0);
  EXPECT_EQ(f.AlphaMask, 0u);
  EXPECT_EQ(f.RedShift, 16);
  EXPECT_EQ(f.RedWidth, 8);

  // With zero masks the size comes from the channel arguments instead: 2 channels of 16 bits make
  // 4 bytes per pixel, and no bit masks or colour bits are set.
  SetupColorFormat(&f, 0, 0, 0, 0, 0, 2, 16, 1);
  EXPECT_EQ(f.BytesPerPixel, 4);
  EXPECT_EQ(f.ColorBits, 0);
  EXPECT_EQ(f.RedMask | f.GreenMask | f.BlueMask | f.AlphaMask, 0u);

  // 0xF800, 0x7E0 and 0x1F together fill 0xFFFF, so a 5:6:5 pixel has no unused bits.
  SetupColorFormat(&f, 16, 0xF800, 0x7E0, 0x1F, 0);
  EXPECT_EQ(f.NoneMask, 0u);
  EXPECT_EQ(f.GreenWidth, 6);
}

TEST(ColorFormat, NoneMaskRecalculation) {
  COLORFORMAT f;
  SetupX1R5G5B5ColorFormat(&f);
  // Clearing the mask first proves that the recalculation derives it from the other fields: the
  // colours take 0x7FFF of 16 bits, which leaves 0x8000.
  f.NoneMask = 0;
  RecalcColorFormatNoneMask(&f);
  EXPECT_EQ(f.NoneMask, 0x8000u);
  SetupARGB8ColorFormat(&f);
  RecalcColorFormatNoneMask(&f);
  EXPECT_EQ(f.NoneMask, 0u);
}

TEST(ColorFormat, Pal8DefaultPalette) {
  COLORFORMAT f;
  SetupPAL8ColorFormat(&f, 0);
  // Palette entries are stored blue, green, red, alpha. Index 9 is 1 + 8, one step of red and one
  // step of green, and bit 7 makes no difference to it, so entry 137 (128 + 9) is the same colour.
  EXPECT_EQ(f.Palette[9][2], 36);  // red
  EXPECT_EQ(f.Palette[9][1], 36);  // green
  EXPECT_EQ(f.Palette[9][0], 0);   // blue
  EXPECT_EQ(f.Palette[9][3], 0);
  EXPECT_EQ(std::memcmp(f.Palette[137], f.Palette[9], 4), 0);
  EXPECT_EQ(f.MaxPaletteIndex, 255);
  // Red rises by 255 * i / 7 with the fraction dropped: i = 3 gives 109.28, stored as 109.
  const int steps[8] = {0, 36, 72, 109, 145, 182, 218, 255};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f.Palette[i][2], steps[i]);
  SetupPAL8ColorFormat(&f, 1);
  EXPECT_EQ(f.Palette[9][3], 255);
  EXPECT_EQ(f.AlphaMask, 0xFF000000u);
}

TEST(BaseImage, PitchesOfCreatedImages) {
  BASEIMAGE img{};
  ASSERT_EQ(CreateRGB8BaseImage(5, 2, &img), 0);
  // Rows are padded to a multiple of four bytes: 5 * 3 = 15 becomes 16 here and 5 becomes 8 for
  // the palette image, while 5 * 4 = 20 needs no padding.
  EXPECT_EQ(img.Pitch, 16);
  FreeBaseImage(&img);
  ASSERT_EQ(CreatePAL8BaseImage(5, 2, &img, 0), 0);
  EXPECT_EQ(img.Pitch, 8);
  FreeBaseImage(&img);
  ASSERT_EQ(CreateARGB8BaseImage(5, 2, &img), 0);
  EXPECT_EQ(img.Pitch, 20);
  FreeBaseImage(&img);
  // Freeing zeroes the whole structure, which is what lets one variable be passed to the next
  // create call without being cleared by hand.
  const BASEIMAGE zero{};
  EXPECT_EQ(std::memcmp(&img, &zero, sizeof(img)), 0);
}

TEST(BaseImage, DataSizeCoversLevelsAndBlocks) {
  BASEIMAGE img{};
  SetupARGB8ColorFormat(&img.ColorFormat);
  // The size is worked out from the fields alone, so the format is set by hand and no pixels are
  // allocated. Sides round up to whole 4x4 blocks: 6x6 takes 2 * 2 blocks of 8 bytes, 32 in total.
  img.ColorFormat.Format = COLORFORMAT_DXT1;
  img.Width = img.Height = 6;
  EXPECT_EQ(GetBaseImageDataSize(&img), 32);
  img.ColorFormat.Format = COLORFORMAT_DXT5;
  img.Width = img.Height = 8;
  img.MipCount = 2;
  // DXT5 blocks take 16 bytes: four for the 8x8 level (64) plus one for the 4x4 level (16).
  EXPECT_EQ(GetBaseImageDataSize(&img), 80);
  img.ColorFormat.Format = 0;
  img.Width = img.Height = 4;
  img.Pitch = 16;
  img.MipCount = 3;
  // Pitch and rows halve per level: 16 * 4, then 8 * 2. The last level, a single pixel, counts 8
  // bytes rather than 4.
  EXPECT_EQ(GetBaseImageDataSize(&img), 64 + 16 + 8);
  img.ColorFormat.Format = 9;
  EXPECT_EQ(GetBaseImageDataSize(&img), -1);
}

TEST(BaseImage, MaxPaletteIndexAndViews) {
  BASEIMAGE img{};
  ASSERT_EQ(CreatePAL8BaseImage(3, 3, &img, 0), 0);
  // The pixels are cleared here so that the expected maximum of 0 does not depend on what creation
  // leaves in them.
  std::memset(img.Pixels, 0, static_cast<size_t>(img.Pitch) * 3);
  EXPECT_EQ(GetBaseImageMaxPaletteIndex(&img), 0);
  static_cast<uint8_t*>(img.Pixels)[img.Pitch * 2 + 1] = 255;
  EXPECT_EQ(GetBaseImageMaxPaletteIndex(&img), 255);

  BASEIMAGE view{};
  // The right and bottom edges are exclusive, so 1 to 3 is two pixels wide. Pixel (0, 1) of the
  // view is pixel (1, 2) of the image, the one set to 255 above.
  EXPECT_EQ(DeriveBaseImage(&img, 1, 1, 3, 3, &view), 0);
  EXPECT_EQ(view.Width, 2);
  EXPECT_EQ(static_cast<uint8_t*>(view.Pixels)[view.Pitch * 1], 255);
  // A right edge of 4 lies outside the 3-pixel width, and equal left and right edges in the next
  // call make an empty rectangle; both are refused.
  EXPECT_EQ(DeriveBaseImage(&img, 1, 1, 4, 3, &view), -1);
  EXPECT_EQ(DeriveBaseImage(&img, 2, 1, 2, 3, &view), -1);
  FreeBaseImage(&img);
}

TEST(ColorPack, ScreenColourByRenderer) {
  // Packing and unpacking of screen colours read this shared state, so it has to be set before
  // each group of checks.
  ColorPack_SetScreenState(1, 32);
  EXPECT_EQ(PackScreenColor(255, 128, 0), 0xFFFF8000u);
  ColorPack_SetScreenState(0, 16);
  // In 5:6:5, red 255 >> 3 = 31 gives 0xF800 and green 128 >> 2 = 32 gives 0x0400. Unpacking
  // scales green back as 32 * 255 / 63 = 129.5, cut to 129, so the round trip is not exact.
  EXPECT_EQ(PackScreenColor(255, 128, 0), 0xFC00u);
  int r, g, b;
  UnpackScreenColor(0xFC00, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 129);
  EXPECT_EQ(b, 0);
  ColorPack_SetScreenState(0, 32);
  EXPECT_EQ(PackScreenColor(255, 128, 0), 0xFFFF8000u);
}

TEST(ColorPack, PackAndUnpackByFormat) {
  COLORFORMAT f;
  SetupX1R5G5B5ColorFormat(&f);
  // Unused bits are packed as ones even when the alpha passed in is 0.
  EXPECT_EQ(PackColorForFormat(&f, 0, 0, 0, 0) & 0x8000u, 0x8000u);
  SetupXRGB8ColorFormat(&f);
  EXPECT_EQ(PackColorForFormat(&f, 1, 2, 3, 0), 0xFF010203u);
  SetupPaletteColorFormat(&f);
  std::memset(f.Palette, 0, sizeof(f.Palette));
  // Two entries hold the same colour; the lower index, 3, has to win.
  f.Palette[3][2] = f.Palette[7][2] = 200;
  EXPECT_EQ(PackColorForFormat(&f, 200, 0, 0, 0), 3u);
  SetupR5G6B5ColorFormat(&f);
  // Alpha starts at 7 to show that a format without alpha writes 0 rather than leaving the output
  // alone.
  int r, g, b, a = 7;
  UnpackColorForFormat(&f, 0xFFFF, &r, &g, &b, &a);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 255);
  EXPECT_EQ(a, 0);
  SetupX1R5G5B5ColorFormat(&f);
  // Null outputs are skipped. A 5-bit red of 16 widens to 16 * 255 / 31 = 131.6, cut to 131.
  UnpackColorForFormat(&f, 16u << 10, &r, nullptr, nullptr, nullptr);
  EXPECT_EQ(r, 131);
}

TEST(ColorPack, PixelAccess) {
  BASEIMAGE img{};
  ASSERT_EQ(CreateARGB8BaseImage(2, 2, &img), 0);
  EXPECT_EQ(SetBaseImagePixel(&img, 1, 1, 10, 20, 30, 40), 0);
  int r = 0, g = 0, b = 0, a = 0;
  EXPECT_EQ(GetBaseImagePixel(&img, 1, 1, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(a, 40);
  // The code reads as alpha, red, green, blue from the top byte down: 40 is 0x28, 10 is 0x0A, 20
  // is 0x14 and 30 is 0x1E.
  EXPECT_EQ(GetBaseImagePixelCode(&img, 1, 1), 0x280A141Eu);
  EXPECT_EQ(GetBaseImagePixel(&img, -1, 0, &r, &g, &b, &a), -1);
  EXPECT_EQ(SetBaseImagePixel(&img, 2, 0, 0, 0, 0, 0), -1);
  FreeBaseImage(&img);

  // One 32-bit float channel: x = 3 reads the float at byte 12 and leaves the other outputs.
  COLORFORMAT f;
  SetupColorFormat(&f, 0, 0, 0, 0, 0, 1, 32, 1);
  ASSERT_EQ(CreateBaseImageWithFormat(4, 1, &f, &img), 0);
  const float v = 0.5f;
  std::memcpy(static_cast<uint8_t*>(img.Pixels) + 12, &v, 4);
  // The value -7 cannot come from a decoded channel, so finding it afterwards shows that the
  // output was not written. Red is 0.5 * 255 = 127.5, cut to 127.
  g = b = a = -7;
  EXPECT_EQ(GetBaseImagePixel(&img, 3, 0, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 127);
  EXPECT_EQ(g, -7);
  EXPECT_EQ(a, -7);
  FreeBaseImage(&img);
}

TEST(ColorPack, HalfFloats) {
  EXPECT_EQ(ConvertFloatToHalf(1.0f), 0x3C00);
  EXPECT_EQ(ConvertHalfToFloat(0x3C00), 1.0f);
  // One millionth is below the smallest normal half float, about 0.000061, and is flushed to zero
  // instead of becoming a subnormal.
  EXPECT_EQ(ConvertFloatToHalf(1.0e-6f), 0);
  EXPECT_EQ(ConvertHalfToFloat(0), 0.0f);
  EXPECT_EQ(ConvertHalfToFloat(0x8000), -1.0f / 32768.0f);
}
