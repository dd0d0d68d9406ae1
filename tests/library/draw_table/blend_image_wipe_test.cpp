// The blend image's three types on each back end, against that back end's own formula worked
// out here: the border wipe (type 1) that the engine's rule transitions draw, across ranges and
// border parameters; the ratio cross-fade (type 0); the blend image's alpha (type 2); with a
// plain graph and a graph with alpha, the transparency flag off and on. A 256-pixel white row
// is drawn over black through a ramp (value v in column v), so column v shows the weight of v.
// Then the blend image under a clip and a stretch, and a plain graph used as a blend image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/hardware_library.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_reload.h"
#include "library/image/base_image.h"
#include "library/image/image_ops.h"
#include "library/image/png_libpng.h"

namespace {

using namespace ZeRad;

constexpr int kWipeWidth = 256;
constexpr int kWipeAlpha = 160;  // the alpha of the graph with alpha

// What a column may show: [low, high] of its red channel.
struct WipeRange {
  int low, high;
};

// How a draw was made.
struct WipeDraw {
  bool alphaGraph;
  int trans;
  int type, param, range;
};

// The software renderer's weight of a blend-image value under a border parameter and range.
int SoftWeight(int v, int param, int range) {
  const int n = range + 1;
  const int s = (65536 / n + 256) * param / 256;
  return std::clamp(v * 256 / n + 256 - s, 0, 255);
}

// The border factor of the hardware back ends (the texture factor's alpha on Direct3D 9, the
// factor colour's x times 255 on Direct3D 11, which agree): the ramp's value less (or plus) it,
// times k.
void HardwareBorder(int param, int range, int* k, int* added) {
  *k = range <= 64 ? 4 : range <= 128 ? 2 : 1;
  const int S = *k == 4 ? 1280 : *k == 2 ? 768 : 512;
  const int T = *k == 4 ? 1024 : *k == 2 ? 512 : 256;
  const int V = *k == 4 ? 64 : *k == 2 ? 128 : 255;
  const int u = S - S * param / 255;
  *added = u < T ? -(255 - 255 * u / T) : (u - T) * V / 256;
}

class BlendImageWipeTest : public plavo_test::HardwareLibraryTest,
                           public testing::WithParamInterface<const char*> {
 protected:
  BlendImageWipeTest() : HardwareLibraryTest(std::string("blend-wipe-") + GetParam(), kWipeWidth, 8) {}
  std::string Graphics() const override { return GetParam(); }
  bool Software() const { return Graphics() == "software"; }
  bool D3D9() const { return Graphics() == "d3d9"; }

  void SetUp() override {
    HardwareLibraryTest::SetUp();
    if (!Ready() || HasFatalFailure()) return;
    ramp_ = Ramp(kWipeWidth, [](int x) { return x; }, u"wipe-ramp.png");
    plain_ = White(kWipeWidth, false);
    alpha_ = White(kWipeWidth, true);
    ASSERT_GE(ramp_, 0);
    ASSERT_GE(plain_, 0);
    ASSERT_GE(alpha_, 0);
  }

  // A grey ramp of WIDTH x 4 loaded as a blend image, value(x) in column x.
  template <class Value>
  static int Ramp(int width, Value value, const char16_t* file) {
    BASEIMAGE image{};
    if (CreateXRGB8BaseImage(width, 4, &image) != 0) return -1;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < width; ++x) SetBaseImagePixel(&image, x, y, value(x), value(x), value(x), 255);
    SaveBaseImageToPng(file, &image, 1);
    FreeBaseImage(&image);
    return LoadBlendImageGraph(file);
  }

  static int White(int width, bool alpha) {
    BASEIMAGE image{};
    if ((alpha ? CreateARGB8BaseImage(width, 4, &image) : CreateXRGB8BaseImage(width, 4, &image)) != 0) return -1;
    FillBaseImage(&image, 255, 255, 255, alpha ? kWipeAlpha : 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr);
    FreeBaseImage(&image);
    return graph;
  }

  // Row 1 of the screen after DRAW, drawn over black in blend mode 1 at 255: red of each column.
  template <class Draw>
  static std::vector<int> Row(Draw draw) {
    SetBlendImageGraph(-1, 0);
    SetDrawClipArea(0, 0, kWipeWidth, 8);
    ClearDrawTarget();
    SetBlendMode(1, 255);
    draw();
    SetBlendImageGraph(-1, 0);
    SetBlendMode(0, 255);
    SetDrawClipArea(0, 0, kWipeWidth, 8);
    const std::vector<uint32_t> pixels = plavo_test::ReadDrawTargetPixels(kWipeWidth, 2);
    std::vector<int> red;
    for (int x = 0; x < kWipeWidth && pixels.size() == size_t(kWipeWidth) * 2; ++x)
      red.push_back(int(pixels[size_t(kWipeWidth) + x] >> 16 & 0xFF));
    return red;
  }

  // What this back end's formula gives column v.
  WipeRange Expected(const WipeDraw& d, int v) const {
    const double A = kWipeAlpha / 255.0;
    if (Software()) {
      // Every type weighs by the border table, which only a type-1 setting fills (the types
      // 0 and 2 draws below come after a type-1 setting of 64 and 128). A graph with alpha adds
      // its alpha to the weights, with the transparency flag on or off.
      const int w = d.type == 1 ? SoftWeight(v, d.param, d.range) : SoftWeight(v, 64, 128);
      const int out = d.alphaGraph ? 255 * w * kWipeAlpha / 65536 : 255 * w / 256;
      return {out, out};
    }
    // The hardware back ends take the graph's alpha with the transparency flag only, but for
    // the ratio and alpha types, whose stage programs Direct3D 9 reads the texture's alpha in
    // whatever the flag.
    const double ta = d.alphaGraph && (d.trans || (D3D9() && d.type != 1)) ? A : 1.0;
    const double b = v / 255.0;
    double out;
    if (d.type == 0) {
      const double f = d.param / 255.0;
      out = ((1 - f) + f * b) * (ta * (1 - f) + f * b);
    } else if (d.type == 2) {
      out = ta * b;
    } else if (d.param == 255) {
      out = 0.0;  // the wipe is over: nothing is drawn
    } else if (d.range <= 1) {
      // An alpha test of the blend value against the border, the graph copied where it passes.
      const double ref = d.param == 0 && d.alphaGraph && d.trans ? 1.0 : d.param;
      const double got = ta * v;
      if (std::fabs(got - ref) < 1.0) return {0, 255};
      return got >= ref ? WipeRange{255, 255} : WipeRange{0, 0};
    } else {
      int k, added;
      HardwareBorder(d.param, d.range, &k, &added);
      out = std::clamp(k * std::clamp((v + added) / 255.0, 0.0, 1.0), 0.0, 1.0) * ta;
    }
    const int value = int(std::lround(out * 255));
    return {value, value};
  }

  // Draws under D and compares every column with the formula, within TOLERANCE.
  void CheckWipe(const WipeDraw& d, int tolerance) {
    const std::vector<int> red = Row([&] {
      if (d.type != 1) SetBlendImageGraph(ramp_, 1, 64, 128);
      SetBlendImageGraph(ramp_, d.type, d.param, d.range);
      DrawGraphAt(0, 0, d.alphaGraph ? alpha_ : plain_, d.trans);
    });
    ASSERT_EQ(red.size(), size_t(kWipeWidth));
    int wrong = 0;
    std::string first;
    for (int v = 0; v < kWipeWidth; ++v) {
      const WipeRange want = Expected(d, v);
      if (red[v] >= want.low - tolerance && red[v] <= want.high + tolerance) continue;
      if (wrong++ < 4)
        first += " v " + std::to_string(v) + ": " + std::to_string(red[v]) + " for " + std::to_string(want.low) +
                 (want.high != want.low ? ".." + std::to_string(want.high) : "");
    }
    EXPECT_EQ(wrong, 0) << (d.alphaGraph ? "graph with alpha" : "plain graph") << ", trans " << d.trans << ", type "
                        << d.type << ", param " << d.param << ", range " << d.range << ":" << first;
  }

  int ramp_ = -1, plain_ = -1, alpha_ = -1;
};

// Each back end's formula for the three types. The hardware back ends compute in floats and
// round once to a byte (1 off), the steep ranges' factor of 4 taking a texel's rounding with
// it; the software renderer's integer formula holds exactly.
TEST_P(BlendImageWipeTest, EachTypeFollowsTheBackEndsFormula) {
  const int tolerance = Software() ? 0 : 2;
  for (const bool alphaGraph : {false, true})
    for (const int trans : {0, 1}) {
      for (const int range : {0, 1, 32, 64, 128, 200, 255})
        for (const int param : {0, 32, 128, 200, 255}) CheckWipe({alphaGraph, trans, 1, param, range}, tolerance);
      for (const int param : {0, 32, 128, 200, 255}) CheckWipe({alphaGraph, trans, 0, param, 0}, tolerance);
      CheckWipe({alphaGraph, trans, 2, 0, 0}, tolerance);
    }
}

// The blend image follows the graph's pixels when the draw area cuts the graph or the graph is
// stretched: a 64-pixel graph over a ramp of 4x + 2, cut by the border at 128 (range 0), is
// white from its graph column 32 on, wherever that column lands.
TEST_P(BlendImageWipeTest, TheBlendImageIsCutAndStretchedWithTheGraph) {
  const int ramp = Ramp(64, [](int x) { return 4 * x + 2; }, u"wipe-ramp64.png");
  const int graph = White(64, false);
  ASSERT_GE(ramp, 0);
  ASSERT_GE(graph, 0);
  struct Case {
    const char* name;
    int clipLeft;
    int x1, x2;  // the graph's left and right edges on the screen, x2 < x1 mirrored
    bool stretched;
  };
  const Case cases[] = {
      {"placed", 0, 20, 84, false},
      {"placed, cut by the draw area", 10, 0, 64, false},
      {"placed, cut by the draw area by 20", 20, -20, 44, false},
      {"stretched twice", 0, 0, 128, true},
      {"stretched twice, cut by the draw area", 30, -20, 108, true},
      {"stretched and mirrored, cut by the draw area", 30, 108, -20, true},
  };
  const int white = Software() ? 254 : 255;  // the software copy weighs by w / 256
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> red = Row([&] {
      SetDrawClipArea(c.clipLeft, 0, kWipeWidth, 8);
      SetBlendImageGraph(ramp, 1, 128, 0);
      if (c.stretched)
        DrawGraphStretched(c.x1, 0, c.x2, 4, graph, 0);
      else
        DrawGraphAt(c.x1, 0, graph, 0);
    });
    ASSERT_EQ(red.size(), size_t(kWipeWidth));
    const double scale = (c.x2 - c.x1) / 64.0;
    std::string wrong;
    for (int x = 0; x < kWipeWidth; ++x) {
      const double gx = (x + 0.5 - c.x1) / scale;  // the graph column at this pixel's centre
      const bool drawn = x >= c.clipLeft && gx >= 0 && gx < 64;
      const int want = drawn && 4 * int(gx) + 2 >= 128 ? white : 0;
      if (std::abs(red[x] - want) > 2) wrong += " " + std::to_string(x) + ": " + std::to_string(red[x]);
    }
    EXPECT_TRUE(wrong.empty()) << "columns that differ:" << wrong;
  }
  ReleaseHandle(ramp);
  ReleaseHandle(graph);
}

// A rule image that is not grey (red v, green 77, blue 255 - v in column v) loaded as a blend
// image weighs by its red on every back end, as the software store keeps it: its wipe runs from
// the same side on each, whatever type reads it.
TEST_P(BlendImageWipeTest, AColouredBlendImageWeighsByItsRed) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(kWipeWidth, 4, &image), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < kWipeWidth; ++x) SetBaseImagePixel(&image, x, y, x, 77, 255 - x, 255);
  ASSERT_EQ(SaveBaseImageToPng(u"wipe-coloured.png", &image, 1), 0);
  FreeBaseImage(&image);
  int coloured = LoadBlendImageGraph(u"wipe-coloured.png");
  ASSERT_GE(coloured, 0);
  std::swap(ramp_, coloured);  // the draws below read ramp_
  const int tolerance = Software() ? 0 : 2;
  for (const WipeDraw& d : {WipeDraw{false, 0, 1, 128, 64}, WipeDraw{true, 1, 1, 128, 64},
                            WipeDraw{false, 0, 1, 100, 0}, WipeDraw{true, 1, 2, 0, 0}, WipeDraw{false, 0, 0, 128, 0}})
    CheckWipe(d, tolerance);
  std::swap(ramp_, coloured);
  ReleaseHandle(coloured);
}

// A blend image drawn as an ordinary graph. The software renderer keeps a blend image as one
// byte a pixel, which its image copies do not draw: nothing shows. The hardware back ends keep
// it as a texture holding that byte in all four channels (so that each device's blend stages
// read it), which draws as a grey of the image's red, see-through by the same grey with the
// transparency flag.
TEST_P(BlendImageWipeTest, ABlendImageDrawnAsAGraphShowsItsGreyOnTheHardwareOnly) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(kWipeWidth, 4, &image), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < kWipeWidth; ++x) SetBaseImagePixel(&image, x, y, x, 77, 255 - x, 255);
  ASSERT_EQ(SaveBaseImageToPng(u"wipe-drawn.png", &image, 1), 0);
  FreeBaseImage(&image);
  const int blend = LoadBlendImageGraph(u"wipe-drawn.png");
  ASSERT_GE(blend, 0);
  for (const int trans : {0, 1}) {
    const std::vector<int> red = Row([&] { DrawGraphAt(0, 0, blend, trans); });
    ASSERT_EQ(red.size(), size_t(kWipeWidth));
    std::string wrong;
    for (int v = 0; v < kWipeWidth; ++v) {
      const int want = Software() ? 0 : trans ? int(std::lround(v * v / 255.0)) : v;
      if (std::abs(red[v] - want) > (Software() ? 0 : 1))
        wrong += " " + std::to_string(v) + ": " + std::to_string(red[v]) + " for " + std::to_string(want);
    }
    EXPECT_TRUE(wrong.empty()) << "trans " << trans << ", columns that differ:" << wrong;
  }
  ReleaseHandle(blend);
}

// A plain graph used as a blend image gives the weight of its blue channel on the software
// renderer and Direct3D 11; Direct3D 9's stage programs read a blend image's alpha, which a
// plain graph has whole.
TEST_P(BlendImageWipeTest, APlainGraphAsBlendImageWeighsByItsBlue) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(kWipeWidth, 4, &image), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < kWipeWidth; ++x) SetBaseImagePixel(&image, x, y, 77, 255 - x, x, 255);
  const int blend = CreateGraphFromBaseImage(&image, nullptr);
  FreeBaseImage(&image);
  ASSERT_GE(blend, 0);
  const std::vector<int> red = Row([&] {
    SetBlendImageGraph(blend, 1, 128, 64);
    DrawGraphAt(0, 0, plain_, 0);
  });
  ASSERT_EQ(red.size(), size_t(kWipeWidth));
  const int tolerance = Software() ? 0 : 2;
  std::string wrong;
  for (int v = 0; v < kWipeWidth; ++v) {
    const WipeRange want = Expected({false, 0, 1, 128, 64}, D3D9() ? 255 : v);
    if (red[v] < want.low - tolerance || red[v] > want.high + tolerance)
      wrong += " " + std::to_string(v) + ": " + std::to_string(red[v]) + " for " + std::to_string(want.low);
  }
  EXPECT_TRUE(wrong.empty()) << "columns that differ:" << wrong;
  ReleaseHandle(blend);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, BlendImageWipeTest, testing::Values("software", "d3d9", "d3d11"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
