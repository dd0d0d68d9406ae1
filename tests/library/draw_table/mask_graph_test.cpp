// A mask graph smaller than the masked draw, on each back end: the draw's whole rectangle is
// weighed by the graph's channel, the graph sampled as a clamped texture is, so that beyond its
// right and bottom edges each pixel takes the value of the graph's nearest edge pixel. The
// weight of a mask value v is (255 - v) / 255 of the drawn colour (v / 255 reversed), the rest
// the colour that was there: the software renderer rounds to the nearest level, the hardware
// back ends blend in floats and may land one level off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/hardware_library.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/mask.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"

namespace {

using namespace ZeRad;

constexpr int kMaskScreenW = 64, kMaskScreenH = 48;
constexpr int kMaskGraphW = 24, kMaskGraphH = 16;

// The ground under the draw and the mask graph's four channels (0 alpha, 1 red, 2 green,
// 3 blue), each varying along its edge column and row.
uint32_t MaskGround(int x, int y) { return uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x60; }
int MaskChannel(int x, int y, int channel) {
  switch (channel) {
    case 0: return (x * 10 + y * 3) & 0xFF;
    case 1: return 255 - x * 9 - y;
    case 2: return y * 15 + x;
    default: return (x * y * 7) & 0xFF;
  }
}

class MaskGraphTest : public plavo_test::HardwareLibraryTest, public testing::WithParamInterface<const char*> {
 protected:
  MaskGraphTest() : HardwareLibraryTest(std::string("mask-graph-") + GetParam(), kMaskScreenW, kMaskScreenH) {}
  std::string Graphics() const override { return GetParam(); }
  bool Software() const { return Graphics() == "software"; }
};

TEST_P(MaskGraphTest, TheGraphsEdgeReachesOverTheRestOfTheDraw) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(kMaskScreenW, kMaskScreenH, &image), 0);
  for (int y = 0; y < kMaskScreenH; ++y)
    for (int x = 0; x < kMaskScreenW; ++x) {
      const uint32_t c = MaskGround(x, y);
      SetBaseImagePixel(&image, x, y, int(c >> 16), int(c >> 8 & 0xFF), int(c & 0xFF), 255);
    }
  const int ground = CreateGraphFromBaseImage(&image, nullptr);
  FreeBaseImage(&image);
  ASSERT_EQ(CreateARGB8BaseImage(kMaskGraphW, kMaskGraphH, &image), 0);
  for (int y = 0; y < kMaskGraphH; ++y)
    for (int x = 0; x < kMaskGraphW; ++x)
      SetBaseImagePixel(&image, x, y, MaskChannel(x, y, 1), MaskChannel(x, y, 2), MaskChannel(x, y, 3),
                        MaskChannel(x, y, 0));
  const int mask = CreateGraphFromBaseImage(&image, nullptr);
  FreeBaseImage(&image);
  ASSERT_GE(ground, 0);
  ASSERT_GE(mask, 0);
  ASSERT_EQ(CreateMaskLayer(), 0);
  const uint32_t drawn[3] = {250, 20, 130};
  const struct {
    int channel, reverse;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
  for (const auto& c : cases) {
    const std::string name = "channel " + std::to_string(c.channel) + (c.reverse ? " reversed" : "");
    SCOPED_TRACE(name);
    ASSERT_EQ(SetMaskEnabled(0), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, ground, 0), 0);
    ASSERT_EQ(SetMaskEnabled(1), 0);
    ASSERT_EQ(SetMaskGraph(mask, c.channel), 0);
    ASSERT_EQ(SetMaskReverse(c.reverse), 0);
    ASSERT_EQ(FillRectangle(0, 0, kMaskScreenW, kMaskScreenH, PackScreenColor(int(drawn[0]), int(drawn[1]), int(drawn[2]))), 0);
    ASSERT_EQ(SetMaskGraph(0, 0), 0);
    ASSERT_EQ(SetMaskReverse(0), 0);
    const std::vector<uint32_t> pixels = plavo_test::ReadDrawTargetPixels(kMaskScreenW, kMaskScreenH);
    ASSERT_EQ(pixels.size(), size_t(kMaskScreenW) * kMaskScreenH);
    std::vector<uint32_t> picture(pixels);
    for (uint32_t& p : picture) p |= 0xFF000000u;
    KeepPicture(kMaskScreenW, kMaskScreenH, picture.data(), name);
    const int tolerance = Software() ? 0 : 1;
    int wrong = 0;
    for (int y = 0; y < kMaskScreenH; ++y)
      for (int x = 0; x < kMaskScreenW; ++x) {
        const int v = MaskChannel(std::min(x, kMaskGraphW - 1), std::min(y, kMaskGraphH - 1), c.channel);
        const uint32_t w = uint32_t(c.reverse ? v : 255 - v);
        const uint32_t t = MaskGround(x, y);
        const uint32_t kept[3] = {t >> 16, t >> 8 & 0xFF, t & 0xFF};
        const uint32_t got = pixels[size_t(y) * kMaskScreenW + x];
        for (int i = 0; i < 3; ++i) {
          const int want = int((drawn[i] * w + kept[i] * (255 - w) + 127) / 255);
          const int have = int(got >> (16 - 8 * i) & 0xFF);
          if (std::abs(have - want) > tolerance && wrong++ < 4)
            ADD_FAILURE() << x << "," << y << " channel " << i << ": " << have << " != " << want;
        }
      }
    EXPECT_EQ(wrong, 0);
  }
  DeleteMaskLayer();
}

INSTANTIATE_TEST_SUITE_P(BackEnds, MaskGraphTest, testing::Values("software", "d3d9", "d3d11"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
