// The layered window's pixel conversion (colour key, R5G6B5 key, straight and premultiplied
// alpha, other layouts through the general conversion) and the kept DIB of the update.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "library/graphics/window_layered.h"
#include "library/graphics/graph_create.h"
#include "library/image/color_format.h"

using namespace ZeRad;

namespace {

BASEIMAGE Image32(std::vector<std::uint32_t>& pixels, int w, int h, bool alpha) {
  BASEIMAGE image{};
  if (alpha) SetupARGB8ColorFormat(&image.ColorFormat);
  else SetupXRGB8ColorFormat(&image.ColorFormat);
  image.Width = w;
  image.Height = h;
  image.Pitch = w * 4;
  image.Pixels = pixels.data();
  return image;
}

std::vector<std::uint32_t> Convert(const BASEIMAGE& image, const LAYERED_CONVERT_PARAMS& p, int* mode) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(image.Width) * image.Height, 0xDEADBEEFu);
  *mode = LayeredWindow_ConvertPixels(image, out.data(), image.Width * 4, p);
  return out;
}

}  // namespace

TEST(LayeredPixels, ColourKeyOn32And16BitScreens) {
  std::vector<std::uint32_t> px{0x00FF00FFu, 0x12345678u, 0x00FF00FEu};
  int mode = 0;
  auto out = Convert(Image32(px, 3, 1, false), {0xFF00FF, 0, 0, 1, 0}, &mode);
  EXPECT_EQ(mode, LAYERED_PRESENT_ALPHA);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0u, 0xFF345678u, 0xFFFF00FEu}));

  // R5G6B5: magenta is all red and blue bits with green clear; the low bits are not refilled.
  std::vector<std::uint16_t> px16{0xF81F, 0xFFFF, 0x0821};
  BASEIMAGE image{};
  SetupR5G6B5ColorFormat(&image.ColorFormat);
  image.Width = 3;
  image.Height = 1;
  image.Pitch = 8;
  image.Pixels = px16.data();
  out = Convert(image, {0xFF00FF, 0, 0, 1, 0}, &mode);
  EXPECT_EQ(mode, LAYERED_PRESENT_ALPHA);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0u, 0xFFF8FCF8u, 0xFF080408u}));

  // Before per-pixel alpha: copied as X8R8G8B8 and presented with the key.
  out = Convert(Image32(px, 3, 1, false), {0xFF00FF, 0, 0, 1, 1}, &mode);
  EXPECT_EQ(mode, LAYERED_PRESENT_COLORKEY);
  EXPECT_EQ(out[0] & 0xFFFFFFu, 0xFF00FFu);
  EXPECT_EQ(out[1] & 0xFFFFFFu, 0x345678u);
}

TEST(LayeredPixels, PerPixelAlpha) {
  std::vector<std::uint32_t> px{0x00FFFFFFu, 0xFFFF00FFu, 0x80FF8040u, 0xFF102030u};
  struct Case {
    int premultiplied, keyApplies;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {0, 1, {0u, 0u, 0x807F4020u, 0xFF102030u}},
      {0, 0, {0u, 0xFFFF00FFu, 0x807F4020u, 0xFF102030u}},
      {1, 1, {0x00FFFFFFu, 0u, 0x80FF8040u, 0xFF102030u}},
      {1, 0, {0x00FFFFFFu, 0xFFFF00FFu, 0x80FF8040u, 0xFF102030u}},
  };
  for (const Case& c : cases) {
    int mode = 0;
    auto out = Convert(Image32(px, 2, 2, true), {0xFF00FF, 1, c.premultiplied, c.keyApplies, 0}, &mode);
    EXPECT_EQ(mode, LAYERED_PRESENT_ALPHA);
    EXPECT_EQ(out, c.expected) << c.premultiplied << c.keyApplies;
  }
}

TEST(LayeredPixels, OtherLayoutsGoThroughTheGeneralConversion) {
  // 24-bit BGR bytes: magenta, then a grey.
  std::vector<std::uint8_t> px{0xFF, 0x00, 0xFF, 0x40, 0x40, 0x40, 0, 0};
  BASEIMAGE image{};
  SetupBGR8ColorFormat(&image.ColorFormat);
  image.Width = 2;
  image.Height = 1;
  image.Pitch = 8;
  image.Pixels = px.data();
  int mode = 0;
  std::vector<std::uint32_t> out(2);
  mode = LayeredWindow_ConvertPixels(image, out.data(), 8, {0xFF00FF, 0, 0, 1, 0});
  EXPECT_EQ(mode, LAYERED_PRESENT_ALPHA);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0u, 0xFF404040u}));
}

TEST(LayeredUpdate, KeepsTheDibWhileTheSizeStays) {
  GraphCreate.TransColor = 0xFF00FF;
  // Per-pixel alpha, so that the result does not hang on the system's version.
  std::vector<std::uint32_t> px(4 * 3, 0xFFFF00FFu);
  px[5] = 0xFF112233u;
  BASEIMAGE image = Image32(px, 4, 3, true);
  EXPECT_EQ(UpdateLayeredWindowFromScreen(nullptr, nullptr, nullptr, 0, 0), -1);
  ASSERT_EQ(UpdateLayeredWindowFromScreen(&image, nullptr, nullptr, 1, 0), 0);
  int w = 0, h = 0, strip = -1;
  const std::uint32_t* first = LayeredWindow_GetDib(&w, &h, &strip);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  ASSERT_EQ(UpdateLayeredWindowFromScreen(&image, nullptr, nullptr, 1, 0), 0);
  EXPECT_EQ(LayeredWindow_GetDib(nullptr, nullptr, nullptr), first);

  // A rectangle of the screen makes a DIB of its size holding its pixels.
  const RECT rect{1, 1, 3, 2};
  ASSERT_EQ(UpdateLayeredWindowFromScreen(&image, &rect, nullptr, 1, 0), 0);
  const std::uint32_t* dib = LayeredWindow_GetDib(&w, &h, &strip);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(dib[static_cast<std::size_t>(w) * strip], 0xFF112233u);
  EXPECT_EQ(dib[static_cast<std::size_t>(w) * strip + 1], 0u);
  const RECT outside{2, 2, 9, 3};
  EXPECT_EQ(UpdateLayeredWindowFromScreen(&image, &outside, nullptr, 1, 0), -1);
  LayeredWindow_Release();
  EXPECT_EQ(LayeredWindow_GetDib(nullptr, nullptr, nullptr), nullptr);
}
