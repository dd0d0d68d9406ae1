// Graph filters on the Direct3D 9 back end (our stand-in over OpenGL, on Mesa's llvmpipe under a
// private Xvfb): the back end's filter shaders against the software filters, within the
// tolerances of the Direct3D 11 filters (the shaders compute in floats, the software in fixed
// point); the colour scale and SSAO have no Direct3D 9 form and report failure.
// Both pictures of every case stay in the test's folder after a failure or with
// PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "library/system/library_init.h"
#include "library/core/message_pump.h"
#include "library/window/window.h"
#include "library/core/handle_manager.h"
#include "library/core/memory.h"
#include "library/d3d9/d3d9_shader.h"
#include "library/d3d9/d3d9_startup.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_texture.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/buffer.h"
#include "library/filter/filter_hardware.h"
#include "library/filter/filter_platform.h"
#include "library/filter/filter_test_support.h"
#include "library/filter/hardware_filter_fixture.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shader.h"
#include "library/graphics/shadow_map.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/image/color_pack.h"
#include "library/image/png_libpng.h"
#include "platform/d3d/d3d9.h"
#include "platform/d3d/d3d11_shader_package.h"

namespace ZeRad {
namespace {

using namespace filter_test;

using Case = HardwareFilterCase;

class D3D9FilterTest : public HardwareFilterTest {
 protected:
  D3D9FilterTest() : HardwareFilterTest("d3d9") {}
  // Starts the library on Direct3D 9 (or in software), runs each filter on a fresh graph of the
  // picture and gives back the results and the filters' answers.
  void RunAll(bool d3d9, const std::vector<Case>& cases, const Image& picture, const Image& premultiplied,
              std::vector<Image>* images, std::vector<int>* results) {
    ASSERT_NO_FATAL_FAILURE(Start(d3d9));
    // On Direct3D 9 the filters draw with the back end's shaders, not in software.
    EXPECT_EQ(GraphFilter_Platform_UseShaders(), d3d9 ? 1 : 0);
    for (const Case& c : cases) {
      const Image& source = c.pma ? premultiplied : picture;
      const int graph = MakeGraph(kFormats[0], source.width, source.height);
      Upload(graph, source);
      results->push_back(c.apply(graph));
      images->push_back(Read(graph));
      ReleaseHandle(graph);
    }
    Stop();
  }
  // Compares the two runs case by case.
  void Compare(const std::vector<Case>& cases, const Image& picture, const Image& premultiplied) {
    std::vector<Image> software, d3d9;
    std::vector<int> softwareResults, d3d9Results;
    RunAll(false, cases, picture, premultiplied, &software, &softwareResults);
    RunAll(true, cases, picture, premultiplied, &d3d9, &d3d9Results);
    ASSERT_EQ(software.size(), cases.size());
    ASSERT_EQ(d3d9.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      Save(software[i], c.name + "_software");
      Save(d3d9[i], c.name + "_d3d9");
      EXPECT_EQ(softwareResults[i], 0);
      EXPECT_EQ(d3d9Results[i], 0);
      EXPECT_NE(d3d9[i].pixels, (c.pma ? premultiplied : picture).pixels) << "the filter changed nothing";
      ExpectWithin(d3d9[i], software[i], c.tolerance, c.allowed);
    }
  }
  // Runs each job on a fresh library of the back end named as PLAVO_GRAPHICS names it ("software"
  // starts software rendering) and gives back the pictures the jobs read.
  std::vector<Image> RunJobs(const std::string& backend, const std::vector<std::function<Image()>>& jobs) {
    std::vector<Image> out;
    if (backend != "software") setenv("PLAVO_GRAPHICS", backend.c_str(), 1);
    SetUseHardwareRendering(backend != "software" ? 1 : 0);
    SetWindowTitle("D3D9FilterTest");
    SetWaitForVSync(0);
    EXPECT_EQ(SetScreenMode(320, 240, 32, 60), 0);
    EXPECT_EQ(InitializeLibrary(), 0);
    const int want = backend == "d3d9" ? kGraphicsBackendD3D9
                     : backend == "d3d11" ? kGraphicsBackendD3D11
                                          : kGraphicsBackendSoftware;
    EXPECT_EQ(Graphics_BackendSelector, want);
    if (Graphics_BackendSelector == want)
      for (const auto& job : jobs) out.push_back(job());
    Stop();
    return out;
  }
  // Starts the library on Direct3D 9, or in software.
  void Start(bool d3d9) {
    if (d3d9) setenv("PLAVO_GRAPHICS", "d3d9", 1);
    SetUseHardwareRendering(d3d9 ? 1 : 0);
    SetWindowTitle("D3D9FilterTest");
    SetWaitForVSync(0);
    ASSERT_EQ(SetScreenMode(320, 240, 32, 60), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(Graphics_BackendSelector, d3d9 ? kGraphicsBackendD3D9 : kGraphicsBackendSoftware);
  }
  void Stop() {
    TerminateLibrary();
    ClearEndRequest();
    unsetenv("PLAVO_GRAPHICS");
  }
};

TEST_F(D3D9FilterTest, FiltersMatchTheSoftwareFilters) {
  const Image photo = PhotoLikeImage(96, 64);
  Compare(HardwareFilterCases(), photo, Premultiplied(photo));
}

// The two-graph blends and the channel mixes, in place on the source.
TEST_F(D3D9FilterTest, BlendsAndChannelMixesMatchTheSoftware) {
  const Image photo = PhotoLikeImage(96, 64);
  static const Image second = RandomImage(96, 64, 11);
  struct Blend {
    int type;
    int ratio;
    int select[4];
    int tolerance;
    int allowed;
  };
  const Blend blends[] = {
      {0, 200, {}, 2, 0},  {2, 255, {}, 2, 0},  {3, 180, {}, 2, 0},  {6, 255, {}, 3, 0},
      {11, 255, {}, 3, 0}, {14, 200, {}, 3, 0}, {16, 200, {}, 2, 0}, {19, 255, {}, 3, 0},
      // Channel mixes: precompiled (all from the source), the second graph's colour with the
      // source's alpha (the graphs exchanged), one channel three times, and a channel left at 0.
      {1, 255, {2, 1, 0, 3}, 0, 0}, {1, 255, {4, 5, 6, 3}, 0, 0}, {1, 255, {1, 1, 1, 6}, 0, 0},
      {1, 255, {1, 6, 8, 3}, 0, 0}, {18, 255, {7, 4, 4, 1}, 0, 0},
  };
  std::vector<Case> cases;
  for (const Blend& b : blends) {
    const std::string name = "blend" + std::to_string(b.type) + "_" + std::to_string(b.select[0]) +
                             std::to_string(b.select[1]) + std::to_string(b.select[2]) + std::to_string(b.select[3]);
    cases.push_back({name, b.type >= kBlendPmaFirst,
                     [b, w = photo.width, h = photo.height](int graph) {
                       const int other = MakeGraph(kFormats[0], second.width, second.height);
                       Upload(other, second);
                       const int result =
                           GraphFilter_Dispatch(1, graph, other, graph, b.ratio, b.type, 0, 0, w, h, 0, 0, 0, 0, 0, 0,
                                                0, 0, b.select[0], b.select[1], b.select[2], b.select[3]);
                       ReleaseHandle(other);
                       return result;
                     },
                     b.tolerance, b.allowed});
  }
  Compare(cases, photo, Premultiplied(photo));
}

int MakeDrawable(int w, int h) {
  GRAPHCREATE_PARAM p{};
  Graphics_Image_InitDrawableCreateParam(&p, 32, 1);
  return Graphics_Image_MakeGraphWithParam(&p, w, h);
}

// A filter from a graph of the picture into a drawable graph filled with grey first; the
// destination's pixels, and whether the filter answered 0 and left the source as it was.
Image IntoDrawable(const Image& picture, int destWidth, int destHeight, const std::function<int(int, int)>& apply) {
  const int source = MakeGraph(kFormats[0], picture.width, picture.height);
  Upload(source, picture);
  const int dest = MakeDrawable(destWidth, destHeight);
  Upload(dest, Image{destWidth, destHeight, std::vector<uint32_t>(size_t(destWidth) * destHeight, 0x80402010u)});
  EXPECT_EQ(apply(source, dest), 0);
  EXPECT_EQ(Read(source).pixels, picture.pixels) << "the source stays as it was";
  Image out = Read(dest);
  ReleaseHandle(source);
  ReleaseHandle(dest);
  return out;
}

// The ways into and out of the passes: a sub-graph source assembled into a work texture, a
// drawable destination (the two Gauss passes ending there), a destination position away from
// the source's, a down-scale into another graph and the Y/UV pairs of movie frames.
TEST_F(D3D9FilterTest, PassesReachEveryKindOfSourceAndDestination) {
  const Image photo = PhotoLikeImage(96, 64);
  const Image luma = EveryByteImage(64, 32), chroma = EveryByteImage(32, 16);
  struct Job {
    const char* name;
    std::function<Image()> run;
    int tolerance;
  };
  auto intoDrawable = [&photo](std::function<int(int, int)> apply) {
    return [&photo, apply] { return IntoDrawable(photo, photo.width, photo.height, apply); };
  };
  // Y/UV with a chroma graph at half the size each way, with and without the right-half alpha,
  // every Y, U and V value among them: the shaders give the software's very bytes.
  auto yuv = [&luma, &chroma](int type, int width) {
    return [&luma, &chroma, type, width] {
      const int uv = MakeGraph(kFormats[0], chroma.width, chroma.height);
      Upload(uv, chroma);
      Image out = IntoDrawable(luma, width, luma.height, [&](int y, int d) {
        return ApplyGraphFilterRect(y, d, 0, 0, width, luma.height, 0, 0, type, uv);
      });
      ReleaseHandle(uv);
      return out;
    };
  };
  const std::vector<Job> jobs = {
      {"sub_graph_invert", intoDrawable([](int g, int d) {
         const int sub = CreateSubGraph(16, 8, 48, 40, g);
         const int r = ApplyGraphFilterToGraph(sub, d, kFilterInvert);
         ReleaseHandle(sub);
         return r;
       }),
       0},
      {"gauss_into_drawable", intoDrawable([](int g, int d) { return ApplyGraphFilterToGraph(g, d, kFilterGauss, 8, 200); }), 2},
      {"moved_mono", intoDrawable([](int g, int d) {
         return ApplyGraphFilterRect(g, d, 10, 5, 60, 45, 20, 12, kFilterMono, -30, 50);
       }),
       2},
      {"down_scale_into_drawable", intoDrawable([](int g, int d) { return ApplyGraphFilterToGraph(g, d, kFilterDownScale, 2); }), 2},
      {"yuv", yuv(kFilterYUVToRGBWithUV, 64), 0},
      {"yuv_rra", yuv(kFilterYUVToRGBRRAWithUV, 32), 0},
  };
  std::vector<std::function<Image()>> runs;
  for (const Job& j : jobs) runs.push_back(j.run);
  const std::vector<Image> software = RunJobs("software", runs);
  const std::vector<Image> d3d9 = RunJobs("d3d9", runs);
  ASSERT_EQ(software.size(), jobs.size());
  ASSERT_EQ(d3d9.size(), jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(jobs[i].name);
    Save(software[i], std::string(jobs[i].name) + "_software");
    Save(d3d9[i], std::string(jobs[i].name) + "_d3d9");
    EXPECT_NE(d3d9[i].pixels, std::vector<uint32_t>(d3d9[i].pixels.size(), 0x80402010u));
    ExpectWithin(d3d9[i], software[i], jobs[i].tolerance, 0);
  }
}

// A Gauss over a graph 40 pixels high: its first pass writes a work texture 64 high, whose rows
// below the graph repeat its last row as blurred across, so the column blur near the bottom
// edge matches the software filter's, which repeats the edge row of its row-blurred image.
TEST_F(D3D9FilterTest, GaussNearTheBottomOfALargerTextureMatchesTheSoftware) {
  const Image photo = PhotoLikeImage(96, 40);
  const std::vector<std::function<Image()>> runs = {[&photo] {
    const int graph = MakeGraph(kFormats[0], photo.width, photo.height);
    Upload(graph, photo);
    EXPECT_EQ(ApplyGraphFilter(graph, kFilterGauss, 16, 400), 0);
    Image out = Read(graph);
    ReleaseHandle(graph);
    return out;
  }};
  const std::vector<Image> software = RunJobs("software", runs);
  const std::vector<Image> d3d9 = RunJobs("d3d9", runs);
  ASSERT_EQ(software.size(), 1u);
  ASSERT_EQ(d3d9.size(), 1u);
  Save(software[0], "gauss_short_software");
  Save(d3d9[0], "gauss_short_d3d9");
  ExpectWithin(d3d9[0], software[0], 2, 0);
}

// HSB of a type other than 0 and 1 turns each pixel's own hue, as the software filter does, by
// up to a whole turn (here 200 degrees, beyond type 0's half turn), on both hardware back ends.
TEST_F(D3D9FilterTest, HsbOfAnotherTypeTurnsTheHueOnEveryBackEnd) {
  const Image photo = PhotoLikeImage(96, 64);
  std::vector<std::function<Image()>> runs;
  for (const int pma : {0, 1})
    runs.push_back([&photo, pma] {
      const int graph = MakeGraph(kFormats[0], photo.width, photo.height);
      Upload(graph, pma ? Premultiplied(photo) : photo);
      EXPECT_EQ(ApplyGraphFilter(graph, pma ? kFilterPmaFirst + 2 : kFilterHSB, 2, 200, 60, -30), 0);
      Image out = Read(graph);
      ReleaseHandle(graph);
      return out;
    });
  const std::vector<Image> software = RunJobs("software", runs);
  ASSERT_EQ(software.size(), runs.size());
  for (const char* backend : {"d3d9", "d3d11"}) {
    const std::vector<Image> hardware = RunJobs(backend, runs);
    ASSERT_EQ(hardware.size(), runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      const std::string name = std::string("hsb_type2") + (i == 1 ? "_pma_" : "_") + backend;
      SCOPED_TRACE(name);
      Save(software[i], std::string("hsb_type2") + (i == 1 ? "_pma" : "") + "_software");
      Save(hardware[i], name);
      ExpectWithin(hardware[i], software[i], 6, 0);
    }
  }
}

// Catmull-Rom and Lanczos-3 resampling have no software form: the Direct3D 9 results against the
// Direct3D 11 ones (which are checked against a reference of their own), W x H at the output's
// top-left corner.
TEST_F(D3D9FilterTest, ResamplersMatchTheDirect3D11Ones) {
  const Image photo = PhotoLikeImage(32, 16);
  const int W = 56, H = 40;
  std::vector<std::function<Image()>> runs;
  for (const int type : {kFilterBicubic, kFilterLanczos3})
    runs.push_back([&photo, type] {
      Image got = IntoDrawable(photo, 64, 48, [type](int g, int d) { return ApplyGraphFilterToGraph(g, d, type, W, H); });
      Image inside{W, H, std::vector<uint32_t>(size_t(W) * H)};
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) inside.at(x, y) = got.at(x, y);
      return inside;
    });
  const std::vector<Image> d3d11 = RunJobs("d3d11", runs);
  const std::vector<Image> d3d9 = RunJobs("d3d9", runs);
  ASSERT_EQ(d3d11.size(), runs.size());
  ASSERT_EQ(d3d9.size(), runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "bicubic" : "lanczos3");
    Save(d3d9[i], i == 0 ? "bicubic_d3d9" : "lanczos3_d3d9");
    EXPECT_LE(MaxDifference(d3d9[i], d3d11[i]), 1);
  }
}

// A gradient map that is the multisampled draw target, drawn into just before the filter, is read
// as drawn: dark pixels take the map's left (red) half, bright ones its right (blue) half.
TEST_F(D3D9FilterTest, AGradientMapThatIsTheMultisampledDrawTargetIsReadAsDrawn) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  GRAPHCREATE_PARAM p{};
  Graphics_Image_InitDrawableCreateParam(&p, 32, 0);
  p.multiSampleCount = 4;
  const int map = Graphics_Image_MakeGraphWithParam(&p, 256, 8);
  ASSERT_GE(map, 0);
  ASSERT_EQ(IsGraphMultiSampled(map), 1);
  const Image shades{4, 1, {0xFF000000u, 0xFF202020u, 0xFFE0E0E0u, 0xFFFFFFFFu}};
  const int graph = MakeGraph(kFormats[0], shades.width, shades.height);
  Upload(graph, shades);
  ASSERT_EQ(SetDrawTarget(map), 0);
  // Cleared rather than filled: the map is read along its top row, and a filled rectangle's
  // edges run through pixel centres, which leaves a multisampled target's edge pixels half
  // covered.
  const BACKGROUND_COLOR background = Graphics_BackgroundColor;
  Graphics_BackgroundColor = BACKGROUND_COLOR{1, 255, 0, 0, 255};
  ASSERT_EQ(ClearDrawTarget(), 0);
  Graphics_BackgroundColor = BACKGROUND_COLOR{1, 0, 0, 255, 255};
  const RECT right{128, 0, 256, 8};
  ASSERT_EQ(ClearDrawTarget(&right), 0);
  Graphics_BackgroundColor = background;
  ASSERT_EQ(ApplyGraphFilter(graph, kFilterGradientMap, map, 0), 0);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
  std::vector<uint32_t> got = Read(graph).pixels;
  for (uint32_t& v : got) v &= 0xFFFFFFu;
  EXPECT_EQ(got, (std::vector<uint32_t>{0xFF0000u, 0xFF0000u, 0x0000FFu, 0x0000FFu}));
  ReleaseHandle(graph);
  ReleaseHandle(map);
  Stop();
}

// Drawing that went into a multisampled draw target reaches its texture when a shader render
// target takes the slot, as it does when another draw target does: a graph cleared red while it
// was the target draws red afterwards.
TEST_F(D3D9FilterTest, AMultisampledTargetLeftForAShaderRenderTargetKeepsItsDrawing) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  GRAPHCREATE_PARAM p{};
  Graphics_Image_InitDrawableCreateParam(&p, 32, 0);
  p.multiSampleCount = 4;
  const int sampled = Graphics_Image_MakeGraphWithParam(&p, 16, 16);
  ASSERT_GE(sampled, 0);
  ASSERT_EQ(IsGraphMultiSampled(sampled), 1);
  Graphics_Image_InitDrawableCreateParam(&p, 32, 0);
  const int other = Graphics_Image_MakeGraphWithParam(&p, 16, 16);
  const int copy = Graphics_Image_MakeGraphWithParam(&p, 16, 16);
  ASSERT_GE(other, 0);
  ASSERT_GE(copy, 0);
  ASSERT_EQ(SetDrawTarget(sampled), 0);
  const BACKGROUND_COLOR background = Graphics_BackgroundColor;
  Graphics_BackgroundColor = BACKGROUND_COLOR{1, 255, 0, 0, 255};
  ASSERT_EQ(ClearDrawTarget(), 0);
  Graphics_BackgroundColor = background;
  // Mip level 1 keeps this a shader render target rather than a plain change of draw target.
  ASSERT_EQ(SetShaderRenderTarget(0, other, 0, 1), 0);
  ASSERT_EQ(SetDrawTarget(copy), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, sampled, 0), 0);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
  EXPECT_EQ(Read(copy).pixels[8 * 16 + 8] & 0xFFFFFFu, 0xFF0000u);
  ReleaseHandle(copy);
  ReleaseHandle(other);
  ReleaseHandle(sampled);
  Stop();
}

// A filter draws the whole graph whatever depth buffer the draw target has bound: the screen's,
// smaller than the filter's work texture, or a multisampled graph's.
TEST_F(D3D9FilterTest, FiltersDrawWholeWhateverTheDrawTargetsDepthBuffer) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const Image picture = RandomImage(600, 300, 9);
  Image inverted = picture;
  for (uint32_t& v : inverted.pixels) v ^= 0x00FFFFFFu;
  GRAPHCREATE_PARAM p{};
  Graphics_Image_InitDrawableCreateParam(&p, 32, 0);
  p.multiSampleCount = 4;
  const int sampled = Graphics_Image_MakeGraphWithParam(&p, 64, 64);
  ASSERT_GE(sampled, 0);
  for (const int target : {kDrawTargetBackScreen, sampled}) {
    SCOPED_TRACE(target == sampled ? "multisampled graph" : "screen");
    ASSERT_EQ(SetDrawTarget(target), 0);
    const int graph = MakeGraph(kFormats[0], picture.width, picture.height);
    Upload(graph, picture);
    ASSERT_EQ(ApplyGraphFilter(graph, kFilterInvert), 0);
    ExpectWithin(Read(graph), inverted, 0, 0);
    ReleaseHandle(graph);
  }
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
  ReleaseHandle(sampled);
  Stop();
}

// A filter on a graph of 32-bit float channels keeps their precision: its work textures are
// 32-bit float too, so an in-place invert comes back as 1 - v to the float (neither 8-bit
// steps nor 16-bit float ones).
TEST_F(D3D9FilterTest, FloatGraphsKeepTheirPrecisionThroughTheWorkTextures) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  constexpr int W = 16, H = 8;
  GRAPHCREATE_PARAM p{};
  Graphics_Image_InitPlainCreateParam(&p, 32, 1, 0);
  p.floatChannels = 1;
  p.channelCount = 4;
  p.channelBits = 32;
  const int graph = Graphics_Image_MakeGraphWithParam(&p, W, H);
  ASSERT_GE(graph, 0);
  // Values between the steps of a half float: k / 1024 plus a few 2^-20.
  auto value = [](int x, int y, int c) { return float((x * 61 + y * 17 + c * 5) % 1024) / 1024.0f + float(c + 1) / 1048576.0f; };
  BASEIMAGE in{};
  ASSERT_EQ(CreateARGBF32BaseImage(W, H, &in), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float* px = reinterpret_cast<float*>(static_cast<uint8_t*>(in.Pixels) + int64_t(y) * in.Pitch) + x * 4;
      for (int c = 0; c < 3; ++c) px[c] = value(x, y, c);
      px[3] = 1.0f;
    }
  const RECT whole{0, 0, W, H};
  ASSERT_EQ(Graphics_Image_TransferBaseImageToGraph(&whole, 0, 0, graph, &in, nullptr, 0, 0, 0), 0);
  FreeBaseImage(&in);

  ASSERT_EQ(ApplyGraphFilter(graph, kFilterInvert), 0);
  BASEIMAGE out{};
  ASSERT_EQ(Graphics_Screen_LockToBaseImage(&whole, &out, graph, 0, 0, 1, 0), 0);
  ASSERT_EQ(out.ColorFormat.FloatFlag, 1);
  ASSERT_EQ(out.ColorFormat.ChannelBits, 32);
  ASSERT_EQ(out.ColorFormat.ChannelCount, 4);
  float worst = 0.0f;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float* px = reinterpret_cast<const float*>(static_cast<const uint8_t*>(out.Pixels) + int64_t(y) * out.Pitch) + x * 4;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(px[c] - (1.0f - value(x, y, c))));
      worst = std::max(worst, std::abs(px[3] - 1.0f));
    }
  Graphics_Screen_UnlockBaseImage();
  EXPECT_LE(worst, 1e-6f);
  ReleaseHandle(graph);
  Stop();
}

// The depth picture the shadow-map blur is checked with: far (255) everywhere but a near (0)
// block and a ramp, so both passes of the blur have edges to soften.
int ShadowDepth(int x, int y) {
  if (x >= 16 && x < 40 && y >= 8 && y < 22) return 0;
  return y >= 26 ? (x * 4) & 0xFF : 255;
}
constexpr int kShadowW = 64, kShadowH = 32;

// A Direct3D 9 shadow map's one float channel as 0..255 in an opaque grey picture.
Image ReadShadowMap(const SHADOWMAPHANDLEDATA* map) {
  auto* surface = static_cast<IDirect3DSurface9*>(map->backend->objects[1]);
  IDirect3DSurface9* memory = nullptr;
  Image out{map->width, map->height, std::vector<uint32_t>(size_t(map->width) * map->height)};
  D3DLOCKED_RECT locked{};
  if (surface == nullptr ||
      DxApi_IDirect3DDevice9_CreateOffscreenPlainSurface(UINT(map->width), UINT(map->height), D3DFMT_R32F,
                                                         D3DPOOL_SYSTEMMEM, &memory, nullptr) != S_OK ||
      DxApi_GetD3D9Device()->GetRenderTargetData(surface, memory) != S_OK ||
      memory->LockRect(&locked, nullptr, D3DLOCK_READONLY) != S_OK) {
    ADD_FAILURE() << "the shadow map cannot be read";
    if (memory != nullptr) memory->Release();
    return out;
  }
  for (int y = 0; y < map->height; ++y)
    for (int x = 0; x < map->width; ++x) {
      const float depth = reinterpret_cast<const float*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
      const auto v = uint32_t(std::clamp(std::lround(depth * 255.0f), 0L, 255L));
      out.at(x, y) = 0xFF000000u | v << 16 | v << 8 | v;
    }
  memory->UnlockRect();
  memory->Release();
  return out;
}

// A shadow map with a blur set is blurred when a draw into it ends, as the software Gauss blurs a
// graph of the same depths: the blur reads the map and writes the map on Direct3D 9 too.
TEST_F(D3D9FilterTest, AShadowMapIsBlurredWhenADrawIntoItEnds) {
  Image depths{kShadowW, kShadowH, std::vector<uint32_t>(size_t(kShadowW) * kShadowH)};
  for (int y = 0; y < kShadowH; ++y)
    for (int x = 0; x < kShadowW; ++x) {
      const uint32_t v = uint32_t(ShadowDepth(x, y));
      depths.at(x, y) = 0xFF000000u | v << 16 | v << 8 | v;
    }
  const std::vector<Image> software = RunJobs("software", {[&depths] {
    const int graph = MakeGraph(kFormats[0], depths.width, depths.height);
    Upload(graph, depths);
    EXPECT_EQ(ApplyGraphFilter(graph, kFilterGauss, 8, 200), 0);
    Image out = Read(graph);
    ReleaseHandle(graph);
    return out;
  }});
  const std::vector<Image> d3d9 = RunJobs("d3d9", {[] {
    const int map = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
    SHADOWMAPHANDLEDATA* info = Graphics_ShadowMap_GetInfo(map);
    info->width = kShadowW;
    info->height = kShadowH;
    info->blurParam = 200;
    EXPECT_EQ(Graphics_ShadowMap_SetSlot(0, map), 0);
    // The draw into the map begins with the map cleared to the farthest depth; what is drawn
    // comes nearer.
    EXPECT_EQ(Graphics_ShadowMap_BeginDraw(map), 0);
    auto* surface = static_cast<IDirect3DSurface9*>(info->backend->objects[1]);
    for (int y = 0; y < kShadowH; ++y)
      for (int x = 0; x < kShadowW; ++x) {
        const RECT texel{x, y, x + 1, y + 1};
        const DWORD v = DWORD(ShadowDepth(x, y));
        if (v != 255) DxApi_IDirect3DDevice9_ColorFill(surface, &texel, 0xFF000000u | v << 16 | v << 8 | v);
      }
    EXPECT_EQ(Graphics_ShadowMap_EndDraw(info), 0);
    Image out = ReadShadowMap(info);
    EXPECT_EQ(Graphics_ShadowMap_SetSlot(0, 0), 0);
    ReleaseHandle(map);
    return out;
  }});
  ASSERT_EQ(software.size(), 1u);
  ASSERT_EQ(d3d9.size(), 1u);
  Save(software[0], "shadow_map_blur_software");
  Save(d3d9[0], "shadow_map_blur_d3d9");
  EXPECT_NE(d3d9[0].pixels, depths.pixels) << "the blur changed nothing";
  ExpectWithin(d3d9[0], software[0], 2, 0);
}

// The standard shader selection takes the shadow-map family while a shadow map is drawn into
// (4 added to the shadow term of the first two words), and leaves it when the draw ends.
TEST_F(D3D9FilterTest, DrawingIntoAShadowMapSelectsTheShadowMapFamily) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const int map = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  SHADOWMAPHANDLEDATA* info = Graphics_ShadowMap_GetInfo(map);
  ASSERT_NE(info, nullptr);
  info->width = info->height = 32;
  ASSERT_EQ(Graphics_ShadowMap_SetSlot(0, map), 0);
  auto words = [] {
    return std::vector<int>(Graphics_D3D9_ShaderIndex, Graphics_D3D9_ShaderIndex + 4);
  };
  const std::vector<int> plain = words();
  // No fog: word 3 is 24 x s.
  EXPECT_EQ(plain[2], 24);
  ASSERT_EQ(Graphics_ShadowMap_BeginDraw(map), 0);
  const std::vector<int> drawing = words();
  EXPECT_EQ(drawing[0] - plain[0], 24 * 4 * 20 * 2);
  EXPECT_EQ(drawing[1] - plain[1], 9600 * 4 * 2);
  EXPECT_EQ(drawing[2], plain[2]);
  EXPECT_EQ(drawing[3], plain[3]);
  ASSERT_EQ(Graphics_ShadowMap_EndDraw(info), 0);
  EXPECT_EQ(words(), plain);
  ASSERT_EQ(Graphics_ShadowMap_SetSlot(0, 0), 0);
  ReleaseHandle(map);
  Stop();
}

// The mask switched off while a shadow map is drawn into gives the drawing back to the map: what
// is drawn afterwards lands in the map, not in the mask screen.
TEST_F(D3D9FilterTest, TurningTheMaskOffWhileDrawingIntoAShadowMapDrawsIntoTheMap) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const int map = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  SHADOWMAPHANDLEDATA* info = Graphics_ShadowMap_GetInfo(map);
  ASSERT_NE(info, nullptr);
  info->width = info->height = 32;
  ASSERT_EQ(CreateMaskLayer(), 0);
  ASSERT_EQ(Graphics_ShadowMap_BeginDraw(map), 0);
  ASSERT_EQ(SetMaskEnabled(1), 0);
  ASSERT_EQ(SetMaskEnabled(0), 0);
  EXPECT_EQ(Graphics_D3D9_StateCache.RenderTargets[0], info->backend->objects[1]);
  ASSERT_EQ(FillRectangle(4, 4, 12, 12, PackScreenColor(64, 64, 64)), 0);
  Graphics_Platform_FlushVertices(0);
  const Image depths = ReadShadowMap(info);
  ASSERT_EQ(Graphics_ShadowMap_EndDraw(info), 0);
  EXPECT_EQ(depths.at(8, 8) & 0xFF, 64u) << "the fill reached the map";
  EXPECT_EQ(depths.at(20, 20) & 0xFF, 255u) << "the rest keeps the farthest depth";
  ASSERT_EQ(DeleteMaskLayer(), 0);
  ReleaseHandle(map);
  Stop();
}

// A filter pass is prepared as a draw with the user's shaders (culling, texture addressing and
// specular from the front end, shaders kept, blending left to the filter's own draw state) and
// counts as one draw call; the game's draw state and user-shader slots come back after it, and
// the next image draw is prepared again and draws as before.
TEST_F(D3D9FilterTest, AFilterPassIsPreparedAsAUserShaderDraw) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const Image photo = PhotoLikeImage(32, 16);
  const int graph = MakeGraph(kFormats[0], photo.width, photo.height);
  Upload(graph, photo);
  const int slotGraph = MakeGraph(kFormats[0], 4, 4);
  ASSERT_EQ(SetShaderTexture(1, slotGraph), 0);
  ASSERT_EQ(SetBlendMode(1, 128), 0);
  ASSERT_EQ(SetDrawFilterMode(0), 0);
  ASSERT_EQ(SetAlphaTestMode(4, 20), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
  ASSERT_EQ(Graphics_Platform_FlushVertices(0), 0);
  const int calls = GraphSystem.DrawCallCount;
  ASSERT_EQ(ApplyGraphFilter(graph, kFilterInvert), 0);
  EXPECT_EQ(GraphSystem.DrawCallCount - calls, 1);
  EXPECT_EQ(Graphics_D3D9_StateCache.PreparedDrawFlags, 0x7500u);
  EXPECT_EQ(UserShaders.textures[0], 0);
  EXPECT_EQ(UserShaders.textures[1], slotGraph);
  EXPECT_EQ(DrawSettings.BlendMode, 1);
  EXPECT_EQ(DrawSettings.BlendParam, 128);
  EXPECT_EQ(DrawSettings.SamplingMode, 0);
  EXPECT_EQ(DrawSettings.AlphaTestMode, 4);
  EXPECT_EQ(DrawSettings.AlphaTestRef, 20);
  Image inverted = photo;
  for (uint32_t& v : inverted.pixels) v ^= 0x00FFFFFFu;
  ExpectWithin(Read(graph), inverted, 0, 0);
  // The next image draw prepares its own state again: drawn in blend mode 0 over a cleared
  // screen it shows the inverted picture.
  ASSERT_EQ(SetBlendMode(0, 255), 0);
  ASSERT_EQ(SetAlphaTestMode(-1, 0), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  ASSERT_EQ(Graphics_Platform_FlushVertices(0), 0);
  EXPECT_NE(Graphics_D3D9_StateCache.PreparedDrawFlags, 0x7500u);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{17, 9}, std::pair{31, 15}})
    EXPECT_EQ(uint32_t(ReadDrawTargetPixel(x, y)) & 0xFFFFFFu, inverted.at(x, y) & 0xFFFFFFu) << x << ", " << y;
  ASSERT_EQ(SetShaderTexture(1, -1), 0);
  ReleaseHandle(slotGraph);
  ReleaseHandle(graph);
  Stop();
}

// The filters' shaders are Shader handles in the filter shader table, made from the package when
// first needed and made again when deleted; they run only while the back end draws with
// programmable shaders, and without them the filters compute in software.
TEST_F(D3D9FilterTest, FilterShadersAreShaderHandlesOfTheProgrammablePath) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ASSERT_EQ(GraphSystem.ProgrammableShaders, 1);
  const Image photo = PhotoLikeImage(32, 16);
  Image inverted = photo;
  for (uint32_t& v : inverted.pixels) v ^= 0x00FFFFFFu;
  const int graph = MakeGraph(kFormats[0], photo.width, photo.height);
  int32_t* table = GraphFilter_ShaderTable();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Upload(graph, photo);
    ASSERT_EQ(Graphics_Platform_FlushVertices(0), 0);
    const int calls = GraphSystem.DrawCallCount;
    ASSERT_EQ(ApplyGraphFilter(graph, kFilterInvert), 0);
    EXPECT_EQ(GraphSystem.DrawCallCount - calls, 1);
    ExpectWithin(Read(graph), inverted, 0, 0);
    const int shader = table[kFilterSlotInvert];
    ASSERT_NE(Graphics_Shader_GetInfo(shader), nullptr);
    ReleaseHandle(shader);
    EXPECT_EQ(table[kFilterSlotInvert], -1);  // the table hears of the deletion
  }
  GraphSystem.ProgrammableShaders = 0;
  Upload(graph, photo);
  ASSERT_EQ(Graphics_Platform_FlushVertices(0), 0);
  const int calls = GraphSystem.DrawCallCount;
  EXPECT_EQ(ApplyGraphFilter(graph, kFilterInvert), 0);
  EXPECT_EQ(GraphSystem.DrawCallCount, calls);  // no shader pass
  EXPECT_EQ(table[kFilterSlotInvert], -1);
  ExpectWithin(Read(graph), inverted, 0, 0);
  GraphSystem.ProgrammableShaders = 1;
  ReleaseHandle(graph);
  Stop();
}

// A multisampled graph keeps what a filter wrote into it when its samples are next resolved into
// its texture (here: when it stops being the draw target): a filter drawn into it, one applied
// in place (through a work texture and the final copy) and the two Gauss passes ending in it.
TEST_F(D3D9FilterTest, AMultisampledDestinationKeepsTheFiltersResult) {
  const Image photo = PhotoLikeImage(64, 48);
  auto sampled = [](int w, int h) {
    GRAPHCREATE_PARAM p{};
    Graphics_Image_InitDrawableCreateParam(&p, 32, 1);
    p.multiSampleCount = 4;
    return Graphics_Image_MakeGraphWithParam(&p, w, h);
  };
  // Runs a filter into a multisampled graph holding the picture, then draws into the graph and
  // leaves it, and reads it.
  auto job = [&photo, sampled](std::function<int(int source, int dest)> apply) {
    return [&photo, sampled, apply] {
      const int source = MakeGraph(kFormats[0], photo.width, photo.height);
      Upload(source, photo);
      const int dest = sampled(photo.width, photo.height);
      Upload(dest, photo);
      EXPECT_EQ(apply(source, dest), 0);
      EXPECT_EQ(SetDrawTarget(dest), 0);
      EXPECT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
      Image out = Read(dest);
      ReleaseHandle(source);
      ReleaseHandle(dest);
      return out;
    };
  };
  const std::vector<std::function<Image()>> runs = {
      job([](int s, int d) { return ApplyGraphFilterToGraph(s, d, kFilterInvert); }),
      job([](int, int d) { return ApplyGraphFilter(d, kFilterMono, -30, 50); }),
      job([](int s, int d) { return ApplyGraphFilterToGraph(s, d, kFilterGauss, 8, 200); }),
  };
  const char* const names[] = {"invert_into_multisampled", "mono_in_place_multisampled", "gauss_into_multisampled"};
  const std::vector<Image> software = RunJobs("software", runs);
  const std::vector<Image> d3d9 = RunJobs("d3d9", runs);
  ASSERT_EQ(software.size(), runs.size());
  ASSERT_EQ(d3d9.size(), runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(names[i]);
    Save(software[i], std::string(names[i]) + "_software");
    Save(d3d9[i], std::string(names[i]) + "_d3d9");
    EXPECT_NE(d3d9[i].pixels, photo.pixels) << "the filter's result is lost";
    ExpectWithin(d3d9[i], software[i], 2, 0);
  }
}

TEST_F(D3D9FilterTest, ColourScaleAndSsaoReportFailureAndLeaveTheGraph) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const Image photo = PhotoLikeImage(32, 32);
  const int graph = MakeGraph(kFormats[0], photo.width, photo.height);
  Upload(graph, photo);
  const Image before = Read(graph);
  EXPECT_EQ(ApplyGraphFilter(graph, kFilterFloatColorScale, 2.0, 2.0, 2.0, 1.0, 0.0, 0.0, 0.0, 0.0), -1);
  EXPECT_EQ(ApplyGraphFilter(graph, kFilterSSAO, graph, 1.0, 1.0, 1.0, 1.0, 0, 1.0), -1);
  EXPECT_EQ(Read(graph).pixels, before.pixels);
  ReleaseHandle(graph);
  Stop();
}

// A lost device takes every texture with it; after the restore a graph made from an image holds
// that image again, the filters draw, and a drawable graph and the mask layer are there to draw
// into.
TEST_F(D3D9FilterTest, GraphsComeBackAfterALostDevice) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const Image photo = PhotoLikeImage(48, 40);
  BASEIMAGE b{};
  ASSERT_EQ(CreateARGB8BaseImage(photo.width, photo.height, &b), 0);
  for (int y = 0; y < photo.height; ++y)
    std::memcpy(static_cast<uint8_t*>(b.Pixels) + int64_t(y) * b.Pitch, &photo.pixels[size_t(y) * photo.width],
                size_t(photo.width) * 4);
  const int graph = CreateGraphFromBaseImage(&b, nullptr);
  FreeBaseImage(&b);
  ASSERT_GE(graph, 0);
  const Image before = Read(graph);
  ASSERT_EQ(CreateMaskLayer(), 0);
  ASSERT_EQ(ApplyGraphFilter(graph, kFilterInvert), 0);  // the filter's shader is made before the loss
  ASSERT_EQ(ApplyGraphFilter(graph, kFilterInvert), 0);
  D3D9StandIn_LoseDevices(D3DERR_DEVICELOST);
  Graphics_Platform_CheckDeviceOnActivate();
  EXPECT_EQ(Graphics_BackendSelector, kGraphicsBackendD3D9);
  EXPECT_EQ(Read(graph).pixels, before.pixels);
  // The filters still draw on the restored device: inverted twice, the graph is as it was.
  EXPECT_EQ(ApplyGraphFilter(graph, kFilterInvert), 0);
  EXPECT_NE(Read(graph).pixels, before.pixels);
  EXPECT_EQ(ApplyGraphFilter(graph, kFilterInvert), 0);
  EXPECT_EQ(Read(graph).pixels, before.pixels);
  const int drawable = CreateDrawableGraph(32, 32);
  EXPECT_GE(drawable, 0);
  EXPECT_EQ(SetMaskEnabled(1), 0);
  EXPECT_EQ(FillMaskLayer(0), 0);
  EXPECT_EQ(SetMaskEnabled(0), 0);
  DeleteMaskLayer();
  ReleaseHandle(graph);
  Stop();
}

// The bytes of a Direct3D 9 vertex or index buffer.
template <class Buffer>
std::vector<uint8_t> D3D9FilterBufferBytes(void* object, UINT size) {
  void* bits = nullptr;
  auto* buffer = static_cast<Buffer*>(object);
  if (object == nullptr || buffer->Lock(0, size, &bits, D3DLOCK_READONLY) != S_OK || bits == nullptr) return {};
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + size);
  buffer->Unlock();
  return bytes;
}

// Vertex and index buffer handles get objects of their own on the restored device, filled from
// their system copies, so range updates reach the device again; the staging pools' entries get
// new objects too, and an entry that cannot be made is logged with the allocator's totals.
TEST_F(D3D9FilterTest, BuffersAndStagingPoolsComeBackAfterALostDevice) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  auto make = [](int type, int size, int count) {
    const int handle = Handle_Allocate(type, 0, -1);
    auto* buffer = type == HANDLETYPE_VERTEXBUFFER ? Graphics_VertexBuffer_GetInfo(handle) : Graphics_IndexBuffer_GetInfo(handle);
    buffer->elementSize = size;
    buffer->elementCount = count;
    buffer->systemCopy = ZERAD_ALLOC(uint32_t(size * count));
    void* object = nullptr;
    if (type == HANDLETYPE_VERTEXBUFFER)
      EXPECT_EQ(DxApi_IDirect3DDevice9_CreateVertexBuffer_AnyThread(UINT(size * count), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                                                    reinterpret_cast<IDirect3DVertexBuffer9**>(&object), 0),
                0);
    else
      EXPECT_EQ(DxApi_IDirect3DDevice9_CreateIndexBuffer_AnyThread(UINT(size * count), D3DUSAGE_WRITEONLY,
                                                                   size == 4 ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                                                   reinterpret_cast<IDirect3DIndexBuffer9**>(&object), 0),
                0);
    buffer->backend->objects[0] = object;
    return handle;
  };
  const int vb = make(HANDLETYPE_VERTEXBUFFER, 4, 4);
  const int ib = make(HANDLETYPE_INDEXBUFFER, 2, 6);
  const int ib32 = make(HANDLETYPE_INDEXBUFFER, 4, 3);
  const uint32_t values[4] = {11, 22, 33, 44};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  const uint32_t wide[3] = {70000, 1, 2};
  ASSERT_EQ(UpdateVertexBufferData(0, values, 4, vb), 0);
  ASSERT_EQ(UpdateIndexBufferData(0, indices, 6, ib), 0);
  ASSERT_EQ(UpdateIndexBufferData(0, wide, 3, ib32), 0);
  D3D9StandIn_LoseDevices(D3DERR_DEVICELOST);
  Graphics_Platform_CheckDeviceOnActivate();
  ASSERT_EQ(Graphics_BackendSelector, kGraphicsBackendD3D9);
  void* vertexObject = Graphics_VertexBuffer_GetInfo(vb)->backend->objects[0];
  void* indexObject = Graphics_IndexBuffer_GetInfo(ib)->backend->objects[0];
  ASSERT_NE(vertexObject, nullptr);
  ASSERT_NE(indexObject, nullptr);
  EXPECT_EQ(D3D9FilterBufferBytes<IDirect3DVertexBuffer9>(vertexObject, 16),
            std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(values), reinterpret_cast<const uint8_t*>(values) + 16));
  EXPECT_EQ(D3D9FilterBufferBytes<IDirect3DIndexBuffer9>(indexObject, 12),
            std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(indices), reinterpret_cast<const uint8_t*>(indices) + 12));
  // Four-byte indices keep their width.
  void* wideObject = Graphics_IndexBuffer_GetInfo(ib32)->backend->objects[0];
  ASSERT_NE(wideObject, nullptr);
  D3DINDEXBUFFER_DESC desc{};
  ASSERT_EQ(static_cast<IDirect3DIndexBuffer9*>(wideObject)->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Format, D3DFMT_INDEX32);
  EXPECT_EQ(D3D9FilterBufferBytes<IDirect3DIndexBuffer9>(wideObject, 12),
            std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(wide), reinterpret_cast<const uint8_t*>(wide) + 12));
  // A range update after the restore reaches the new object.
  const uint32_t later[2] = {55, 66};
  ASSERT_EQ(UpdateVertexBufferData(2, later, 2, vb), 0);
  const std::vector<uint8_t> bytes = D3D9FilterBufferBytes<IDirect3DVertexBuffer9>(vertexObject, 16);
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(std::memcmp(bytes.data() + 8, later, 8), 0);
  // Staging entries that outlive their objects get new ones with the restore, and the pools
  // hand out the same entries again.
  const int surface = Graphics_D3D9_MemSurfacePool_Get(16, 8, D3DFMT_A8R8G8B8, 0);
  const int texture = Graphics_D3D9_MemTexturePool_Get(0, 16, 16, 1, D3DFMT_A8R8G8B8, 0);
  ASSERT_GE(surface, 0);
  ASSERT_GE(texture, 0);
  Graphics_D3D9_MemSurfacePool_Release(surface, 0);
  Graphics_D3D9_MemTexturePool_Release(texture, 0);
  Graphics_D3D9_ReleaseUploadPoolObjects();
  ASSERT_EQ(Graphics_D3D9_MemSurfacePool_Surface(surface), nullptr);
  EXPECT_EQ(Graphics_D3D9_RestoreDeviceResources(), 0);
  EXPECT_EQ(Graphics_D3D9_MemSurfacePool_Get(16, 8, D3DFMT_A8R8G8B8, 0), surface);
  EXPECT_NE(Graphics_D3D9_MemSurfacePool_Surface(surface), nullptr);
  EXPECT_EQ(Graphics_D3D9_MemTexturePool_Get(0, 16, 16, 1, D3DFMT_A8R8G8B8, 0), texture);
  EXPECT_NE(Graphics_D3D9_MemTexturePool_Texture(texture), nullptr);
  Graphics_D3D9_MemSurfacePool_Release(surface, 0);
  Graphics_D3D9_MemTexturePool_Release(texture, 0);

  // A surface of a format no device makes: the log line carries the allocator's totals, and the
  // first failure lists the pool.
  EXPECT_EQ(Graphics_D3D9_MemSurfacePool_Get(8, 8, static_cast<D3DFORMAT>(0x7777), 0), -1);
  std::ifstream in("Log.txt", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x"), std::string::npos);
  EXPECT_NE(log.find("メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x"), std::string::npos);
  const size_t at = log.find("SizeX:8 SizeY:8 Format:30583 総メモリ確保数:");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(log.find("総確保メモリサイズ:", at), std::string::npos);
  EXPECT_NE(log.find("KByte)", at), std::string::npos);
  EXPECT_NE(log.find("No" + std::to_string(surface) + ". UseFlag:0 UseCount:2 SizeX:16 SizeY:8"), std::string::npos);
  ReleaseHandle(vb);
  ReleaseHandle(ib);
  ReleaseHandle(ib32);
  Stop();
}

// A standard draw with shadow maps set samples them at stages 8-10 through clamped linear
// samplers, on the shader path and on the fixed stages; an emptied slot leaves its stage.
TEST_F(D3D9FilterTest, StandardDrawsBindTheShadowMapsAtStagesEightToTen) {
  for (const bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "fixed stages" : "shaders");
    if (fixed) setenv("PLAVO_D3D9_FIXED_FUNCTION", "1", 1);
    ASSERT_NO_FATAL_FAILURE(Start(true));
    const int graph = MakeGraph(kFormats[0], 16, 16);
    Upload(graph, PhotoLikeImage(16, 16));
    int maps[2];
    for (int& map : maps) {
      map = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
      SHADOWMAPHANDLEDATA* info = Graphics_ShadowMap_GetInfo(map);
      ASSERT_NE(info, nullptr);
      info->width = 64;
      info->height = 64;
    }
    ASSERT_EQ(Graphics_ShadowMap_SetSlot(0, maps[0]), 0);
    ASSERT_EQ(Graphics_ShadowMap_SetSlot(2, maps[1]), 0);
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 1), 0);
    ASSERT_EQ(Graphics_Platform_FlushVertices(0), 0);
    IDirect3DDevice9* device = DxApi_GetD3D9Device();
    ASSERT_NE(device, nullptr);
    auto bound = [&](DWORD stage) {
      IDirect3DBaseTexture9* texture = nullptr;
      EXPECT_EQ(device->GetTexture(stage, &texture), S_OK);
      if (texture != nullptr) texture->Release();
      return static_cast<void*>(texture);
    };
    auto sampler = [&](DWORD stage, D3DSAMPLERSTATETYPE state) {
      DWORD value = 0;
      EXPECT_EQ(device->GetSamplerState(stage, state, &value), S_OK);
      return value;
    };
    EXPECT_EQ(bound(8), Graphics_ShadowMap_GetInfo(maps[0])->backend->objects[0]);
    EXPECT_EQ(bound(9), nullptr);
    EXPECT_EQ(bound(10), Graphics_ShadowMap_GetInfo(maps[1])->backend->objects[0]);
    for (DWORD stage : {8u, 10u}) {
      for (D3DSAMPLERSTATETYPE state : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
        EXPECT_EQ(sampler(stage, state), DWORD(D3DTADDRESS_CLAMP)) << "stage " << stage << " state " << state;
      for (D3DSAMPLERSTATETYPE state : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
        EXPECT_EQ(sampler(stage, state), DWORD(D3DTEXF_LINEAR)) << "stage " << stage << " state " << state;
    }
    // The image still comes from stage 0.
    EXPECT_NE(bound(0), nullptr);
    ASSERT_EQ(Graphics_ShadowMap_SetSlot(0, 0), 0);
    ASSERT_EQ(Graphics_ShadowMap_SetSlot(2, 0), 0);
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 1), 0);
    ASSERT_EQ(Graphics_Platform_FlushVertices(0), 0);
    EXPECT_EQ(bound(8), nullptr);
    EXPECT_EQ(bound(10), nullptr);
    for (int map : maps) ReleaseHandle(map);
    ReleaseHandle(graph);
    Stop();
    unsetenv("PLAVO_D3D9_FIXED_FUNCTION");
  }
}

// The filters' shaders are user shaders: byte code that is not a whole package of the stage asked
// for never reaches the device, and a good one becomes a shader the device can bind.
TEST_F(D3D9FilterTest, UserShadersTakeOnlyWholePackagesOfTheirStage) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  GraphSystem.ProgrammableShaders = 1;  // the device runs shaders; the back end's own are not needed here
  const std::vector<uint8_t> pixel = GlslPackage_Make(kGlslStagePixel, "void main() { oC0 = vec4(1.0, 0.5, 0.0, 1.0); }\n");
  std::vector<uint8_t> cut(pixel.begin(), pixel.end() - 8);
  const uint32_t garbage[4] = {0xFFFF0300u, 0x0000FFFFu, 0u, 0u};
  EXPECT_EQ(CreatePixelShaderFromMem(garbage, sizeof garbage), -1);
  EXPECT_EQ(CreatePixelShaderFromMem(cut.data(), int(cut.size())), -1);
  EXPECT_EQ(Graphics_Shader_CreateHandle(kShaderKindVertex, pixel.data(), int(pixel.size()), 0, 0, nullptr), -1);
  const int shader = CreatePixelShaderFromMem(pixel.data(), int(pixel.size()));
  ASSERT_GE(shader, 0);
  SHADERHANDLEDATA* record = Graphics_Shader_GetInfo(shader);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->backend->objects[0], nullptr);
  EXPECT_EQ(record->backend->objects[1], nullptr);  // no constant table in a package
  EXPECT_EQ(GetShaderModelVersion(), 300);
  ReleaseHandle(shader);
  GraphSystem.ProgrammableShaders = 0;
  Stop();
}

// A user shader lives on after a lost device: the restore makes its object again from the code
// the handle keeps, and the new object is one the device can bind.
TEST_F(D3D9FilterTest, UserShadersAreMadeAgainAfterALostDevice) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const std::vector<uint8_t> pixel = GlslPackage_Make(kGlslStagePixel, "void main() { oC0 = vec4(1.0, 0.5, 0.0, 1.0); }\n");
  const int shader = CreatePixelShaderFromMem(pixel.data(), int(pixel.size()));
  ASSERT_GE(shader, 0);
  SHADERHANDLEDATA* record = Graphics_Shader_GetInfo(shader);
  ASSERT_NE(record, nullptr);
  D3D9StandIn_LoseDevices(D3DERR_DEVICELOST);
  Graphics_Platform_CheckDeviceOnActivate();
  ASSERT_EQ(Graphics_BackendSelector, kGraphicsBackendD3D9);
  ASSERT_NE(record->backend->objects[0], nullptr);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetPixelShaderByHandle(shader), 0);
  EXPECT_EQ(Graphics_D3D9_StateCache.PixelShader, record->backend->objects[0]);
  Graphics_D3D9_StateCache_ResetPixelShader(0);
  ReleaseHandle(shader);
  Stop();
}

}  // namespace
}  // namespace ZeRad
