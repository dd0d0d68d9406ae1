// Blend mode 4 (multiply) of a graph with alpha on each back end, against that back end's own
// formula worked out here. The graph's texels are transparent, half-transparent and opaque in
// several colours, each over a background pixel of its own colour. The hardware back ends
// multiply the target by the texel's colour whatever its alpha (the mode's blend takes no alpha,
// and no alpha test leaves a texel out); the software renderer weighs the product by the alpha,
// so that an alpha of 0 turns the pixel black.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/hardware_library.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"

namespace {

using namespace ZeRad;

constexpr int kMultiplyScreenWidth = 32, kMultiplyScreenHeight = 8;
constexpr int kTexelAlphas[] = {0, 1, 96, 128, 254, 255};
constexpr int kTexelColours[][3] = {{255, 255, 255}, {200, 100, 50}, {30, 160, 240}, {0, 0, 0}, {128, 128, 128}};
constexpr int kTexelColourCount = 5, kTexelAlphaCount = 6;
constexpr int kMultiplyGraphWidth = kTexelColourCount * kTexelAlphaCount;  // one column a texel
constexpr int kMultiplyLeft = 1, kMultiplyTop = 2;

struct TexelColumn {
  int r, g, b, a;
};

TexelColumn TexelAt(int column) {
  const int* c = kTexelColours[column / kTexelAlphaCount];
  return {c[0], c[1], c[2], kTexelAlphas[column % kTexelAlphaCount]};
}

// The background under screen column x: a colour of its own for each column.
void BackgroundAt(int x, int* r, int* g, int* b) {
  *r = 40 + x * 7 % 200;
  *g = 250 - x * 13 % 180;
  *b = 90 + x * 29 % 160;
}

class MultiplyTest : public plavo_test::HardwareLibraryTest, public testing::WithParamInterface<const char*> {
 protected:
  MultiplyTest()
      : HardwareLibraryTest(std::string("multiply-") + GetParam(), kMultiplyScreenWidth, kMultiplyScreenHeight) {}
  std::string Graphics() const override { return GetParam(); }
  bool Software() const { return Graphics() == "software"; }

  static int TexelGraph() {
    BASEIMAGE image{};
    if (CreateARGB8BaseImage(kMultiplyGraphWidth, 4, &image) != 0) return -1;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < kMultiplyGraphWidth; ++x) {
        const TexelColumn t = TexelAt(x);
        SetBaseImagePixel(&image, x, y, t.r, t.g, t.b, t.a);
      }
    const int graph = CreateGraphFromBaseImage(&image, nullptr);
    FreeBaseImage(&image);
    return graph;
  }

  static void PaintBackground() {
    SetDrawClipArea(0, 0, kMultiplyScreenWidth, kMultiplyScreenHeight);
    SetBlendMode(0, 255);
    for (int x = 0; x < kMultiplyScreenWidth; ++x) {
      int r, g, b;
      BackgroundAt(x, &r, &g, &b);
      FillRectangle(x, 0, x + 1, kMultiplyScreenHeight, PackScreenColor(r, g, b));
    }
  }
};

// One channel as the software renderer's unscaled copy multiplies it: by the product over 256,
// weighted by the alpha over 256 where it applies (with transparency an opaque texel goes
// without it). Its graphs have no run table, which alone would leave out texels of alpha 0.
int SoftMultiply(int s, int d, int a, bool trans) {
  if (trans && a == 255) return s * d / 256;
  return s * d * a / 65536;
}

// Every texel over its background, with the transparency flag off and on. The blend parameter
// plays no part in mode 4 on any back end (the hardware back ends carry it in the draw colour's
// alpha, which the mode's blend does not read).
TEST_P(MultiplyTest, EachTexelMultipliesByTheBackEndsFormula) {
  const int graph = TexelGraph();
  ASSERT_GE(graph, 0);
  struct Case {
    int trans, param;
  };
  const Case cases[] = {{1, 255}, {0, 255}, {1, 128}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("trans " + std::to_string(c.trans) + ", param " + std::to_string(c.param));
    PaintBackground();
    SetBlendMode(4, c.param);
    ASSERT_EQ(DrawGraphAt(kMultiplyLeft, kMultiplyTop, graph, c.trans), 0);
    SetBlendMode(0, 255);
    const std::vector<uint32_t> pixels = plavo_test::ReadDrawTargetPixels(kMultiplyScreenWidth, kMultiplyScreenHeight);
    ASSERT_EQ(pixels.size(), size_t(kMultiplyScreenWidth) * kMultiplyScreenHeight);
    std::vector<uint32_t> opaque(pixels);
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    KeepPicture(kMultiplyScreenWidth, kMultiplyScreenHeight, opaque.data(),
                "trans" + std::to_string(c.trans) + "-param" + std::to_string(c.param));
    std::string wrong;
    for (int column = 0; column < kMultiplyGraphWidth; ++column) {
      const int x = kMultiplyLeft + column;
      const TexelColumn t = TexelAt(column);
      int d[3];
      BackgroundAt(x, &d[0], &d[1], &d[2]);
      const int s[3] = {t.r, t.g, t.b};
      const uint32_t got = pixels[size_t(kMultiplyTop + 1) * kMultiplyScreenWidth + x];
      for (int ch = 0; ch < 3; ++ch) {
        const int value = int(got >> (16 - 8 * ch) & 0xFF);
        // The hardware back ends blend in floats, d x s / 255, rounded once.
        const int want = Software() ? SoftMultiply(s[ch], d[ch], t.a, c.trans != 0)
                                    : int(std::lround(d[ch] * s[ch] / 255.0));
        if (std::abs(value - want) > (Software() ? 0 : 1))
          wrong += " column " + std::to_string(column) + " (alpha " + std::to_string(t.a) + ") channel " +
                   std::to_string(ch) + ": " + std::to_string(value) + " for " + std::to_string(want) + ";";
      }
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
  }
  ReleaseHandle(graph);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, MultiplyTest, testing::Values("software", "d3d9", "d3d11"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
