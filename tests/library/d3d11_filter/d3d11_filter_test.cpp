// The Direct3D 11 filters (our stand-in over OpenGL, on Mesa's llvmpipe under a private Xvfb)
// against the software filters on the same graphs in the same process: the software form runs
// when programmable shaders are switched off for the call. The GPU computes in floats and rounds
// where the software computes in fixed point and floors, so each case states the channel
// difference it allows and how many pixels may go beyond it (luminance thresholds meet at other
// points). Filters without a software form are checked against a reference written here. With
// PLAVO_FILTER_PICTURES=DIR the pictures of both forms are written there as PNG files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "fixtures/xvfb_display.h"
#include "library/core/library_init.h"
#include "library/core/log.h"
#include "library/core/message_pump.h"
#include "library/core/window.h"
#include "library/filter/filter_hardware.h"
#include "library/filter/filter_test_support.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/png_libpng.h"

namespace ZeRad {
namespace {

namespace fs = std::filesystem;
using namespace filter_test;

std::unique_ptr<plavo_test::XvfbDisplay> g_display;
const GraphFormat kArgb = kFormats[0];

class D3D11FilterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (g_display != nullptr) return;
    g_display = std::make_unique<plavo_test::XvfbDisplay>(640, 480);
    if (!g_display->display().empty()) g_display->UseInThisProcess();
  }
  void SetUp() override {
    if (g_display->display().empty()) GTEST_SKIP() << "Xvfb did not start";
    dir_ = fs::temp_directory_path() / ("plavo-d3d11-filter-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    previous_ = fs::current_path();
    fs::current_path(dir_);
    setenv("PLAVO_GRAPHICS", "d3d11", 1);
    SetWindowTitle("D3D11FilterTest");
    SetWaitForVSync(0);
    ASSERT_EQ(SetScreenMode(320, 240, 32, 60), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(Graphics_BackendSelector, kGraphicsBackendD3D11);
    ASSERT_EQ(GraphSystem.ProgrammableShaders, 1);
    if (const char* pictures = std::getenv("PLAVO_FILTER_PICTURES")) pictures_ = pictures;
  }
  void TearDown() override {
    if (g_display->display().empty()) return;
    GraphSystem.ProgrammableShaders = 1;
    TerminateLibrary();
    ClearEndRequest();
    unsetenv("PLAVO_GRAPHICS");
    fs::current_path(previous_);
    if (!HasFailure()) fs::remove_all(dir_);
  }

  void Save(const Image& img, const std::string& name) {
    if (pictures_.empty()) return;
    BASEIMAGE b{};
    ASSERT_EQ(CreateARGB8BaseImage(img.width, img.height, &b), 0);
    for (int y = 0; y < img.height; ++y)
      std::memcpy(static_cast<uint8_t*>(b.Pixels) + int64_t(y) * b.Pitch, &img.pixels[size_t(y) * img.width],
                  size_t(img.width) * 4);
    const std::string path = pictures_ + "/" + name + ".png";
    std::u16string wide(path.begin(), path.end());
    SaveBaseImageToPng(wide.c_str(), &b, 1);
    FreeBaseImage(&b);
  }

  // Runs a filter on a fresh graph holding the picture, in software or through the shaders, and
  // returns the destination's pixels.
  Image Run(const Image& picture, bool shaders, const std::function<int(int graph)>& apply) {
    GraphSystem.ProgrammableShaders = shaders ? 1 : 0;
    const int graph = MakeGraph(kArgb, picture.width, picture.height);
    Upload(graph, picture);
    const int result = apply(graph);
    GraphSystem.ProgrammableShaders = 1;
    EXPECT_EQ(result, 0);
    Image out = Read(graph);
    ReleaseHandle(graph);
    return out;
  }

  fs::path dir_, previous_;
  std::string pictures_;
};

int CountBeyond(const Image& x, const Image& y, int tolerance) {
  int n = 0;
  for (size_t i = 0; i < x.pixels.size(); ++i) {
    const Px a = Unpack(x.pixels[i]), b = Unpack(y.pixels[i]);
    if (std::max({std::abs(a.b - b.b), std::abs(a.g - b.g), std::abs(a.r - b.r), std::abs(a.a - b.a)}) > tolerance)
      ++n;
  }
  return n;
}

TEST_F(D3D11FilterTest, FiltersMatchTheSoftwareFilters) {
  const Image photo = PhotoLikeImage(96, 64);
  // The premultiplied variants start from a premultiplied picture.
  Image premultiplied = photo;
  for (uint32_t& p : premultiplied.pixels) {
    const Px s = Unpack(p);
    p = Pack({Pre(s.b, s.a), Pre(s.g, s.a), Pre(s.r, s.a), s.a});
  }
  struct Case {
    const char* name;
    bool pma;
    std::function<int(int)> apply;
    int tolerance;
    int allowed;  // pixels beyond the tolerance (a threshold or a lookup step met elsewhere)
  };
  const Case cases[] = {
      {"mono", false, [](int g) { return ApplyGraphFilter(g, kFilterMono, 40, -60); }, 2, 0},
      {"invert", false, [](int g) { return ApplyGraphFilter(g, kFilterInvert); }, 0, 0},
      {"invert_pma", true, [](int g) { return ApplyGraphFilter(g, kFilterPmaFirst + 3); }, 2, 0},
      {"bright_clip_less_fill", false,
       [](int g) { return ApplyGraphFilter(g, kFilterBrightClip, 2, 128, 1, 0xFF0000, 200); }, 1, 40},
      {"bright_clip_greater_fill_pma", true,
       [](int g) { return ApplyGraphFilter(g, kFilterPmaFirst, 5, 150, 1, 0x2040FF, 128); }, 1, 40},
      // The hue, saturation and lightness steps floor at each step in software.
      {"brightness_scale", false, [](int g) { return ApplyGraphFilter(g, kFilterBrightnessScale, 40, 200); }, 6, 0},
      {"hsb_turn", false, [](int g) { return ApplyGraphFilter(g, kFilterHSB, 0, 90, 60, -30); }, 6, 0},
      {"hsb_lock", false, [](int g) { return ApplyGraphFilter(g, kFilterHSB, 1, 200, -50, 20); }, 4, 0},
      {"level", false, [](int g) { return ApplyGraphFilter(g, kFilterLevel, 30, 220, 150, 10, 240); }, 3, 0},
      {"level_pma", true, [](int g) { return ApplyGraphFilter(g, kFilterPmaFirst + 4, 30, 220, 150, 10, 240); }, 4, 0},
      {"two_color", false,
       [](int g) { return ApplyGraphFilter(g, kFilterTwoColor, 120, 0x102030, 255, 0xF0E0D0, 128); }, 1, 40},
      {"replacement", false,
       [](int g) { return ApplyGraphFilter(g, kFilterReplacement, 255, 255, 255, 255, 0, 0, 255, 255); }, 0, 0},
      {"premultiplied_alpha", false, [](int g) { return ApplyGraphFilter(g, kFilterPremultipliedAlpha); }, 2, 0},
      {"interpolated_alpha", true, [](int g) { return ApplyGraphFilter(g, kFilterInterpolatedAlpha); }, 2, 0},
      // Two passes through the work textures and back into the graph.
      {"gauss", false, [](int g) { return ApplyGraphFilter(g, kFilterGauss, 16, 400); }, 2, 0},
      {"gauss_32", false, [](int g) { return ApplyGraphFilter(g, kFilterGauss, 32, 1200); }, 2, 0},
      // The reduced image lands in the cleared top-left corner.
      {"down_scale", false, [](int g) { return ApplyGraphFilter(g, kFilterDownScale, 4); }, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image& picture = c.pma ? premultiplied : photo;
    const Image want = Run(picture, false, c.apply);
    const Image got = Run(picture, true, c.apply);
    Save(want, std::string(c.name) + "_software");
    Save(got, std::string(c.name) + "_d3d11");
    EXPECT_NE(got.pixels, picture.pixels) << "the shader changed nothing";
    int where = 0;
    const int worst = MaxDifference(got, want, &where);
    const int beyond = CountBeyond(got, want, c.tolerance);
    EXPECT_LE(beyond, c.allowed) << "largest difference " << worst << " at (" << where % picture.width << ", "
                                 << where / picture.width << ")";
  }
}

// The two-graph blends and the channel mixes, in place on the source, against the software.
TEST_F(D3D11FilterTest, BlendsAndChannelMixesMatchTheSoftware) {
  const Image photo = PhotoLikeImage(96, 64);
  Image second = RandomImage(96, 64, 11);
  Image premultiplied = photo;
  for (uint32_t& p : premultiplied.pixels) {
    const Px s = Unpack(p);
    p = Pack({Pre(s.b, s.a), Pre(s.g, s.a), Pre(s.r, s.a), s.a});
  }
  struct Case {
    int type;
    int ratio;
    int select[4];
    int tolerance;
    int allowed;
  };
  const Case cases[] = {
      {0, 200, {}, 2, 0},   {2, 255, {}, 2, 0},   {3, 180, {}, 2, 0},   {4, 255, {}, 2, 0},
      {5, 255, {}, 2, 0},   {6, 255, {}, 3, 0},   {9, 128, {}, 2, 0},   {10, 255, {}, 2, 0},
      {12, 255, {}, 3, 0},  {13, 255, {}, 3, 0},  {14, 200, {}, 3, 0},  {15, 200, {}, 3, 40},  // 15 divides by a small alpha at the rim
      {16, 200, {}, 2, 0},  {17, 200, {}, 3, 0},  {19, 255, {}, 3, 0},  {31, 200, {}, 4, 0},
      // Channel mixes: precompiled (all from the source), the second graph's colour with the
      // source's alpha (the graphs exchanged), one channel three times, and a channel left at 0.
      {1, 255, {2, 1, 0, 3}, 0, 0}, {1, 255, {4, 5, 6, 3}, 0, 0}, {1, 255, {1, 1, 1, 6}, 0, 0},
      {1, 255, {5, 5, 5, 0}, 0, 0}, {1, 255, {1, 6, 8, 3}, 0, 0},  {18, 255, {7, 4, 4, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("blend type " + std::to_string(c.type) + " selectors " + std::to_string(c.select[0]) +
                 std::to_string(c.select[1]) + std::to_string(c.select[2]) + std::to_string(c.select[3]));
    const Image& picture = c.type >= kBlendPmaFirst ? premultiplied : photo;
    auto apply = [&](int graph) {
      const int other = MakeGraph(kArgb, second.width, second.height);
      Upload(other, second);
      const int result = GraphFilter_Dispatch(1, graph, other, graph, c.ratio, c.type, 0, 0, picture.width,
                                              picture.height, 0, 0, 0, 0, 0, 0, 0, 0, c.select[0], c.select[1],
                                              c.select[2], c.select[3]);
      ReleaseHandle(other);
      return result;
    };
    const Image want = Run(picture, false, apply);
    const Image got = Run(picture, true, apply);
    Save(want, "blend" + std::to_string(c.type) + "_software");
    Save(got, "blend" + std::to_string(c.type) + "_d3d11");
    int where = 0;
    const int worst = MaxDifference(got, want, &where);
    EXPECT_LE(CountBeyond(got, want, c.tolerance), c.allowed)
        << "largest difference " << worst << " at (" << where % picture.width << ", " << where / picture.width << ")";
  }
}

}  // namespace
}  // namespace ZeRad
