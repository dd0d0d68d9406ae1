// The Direct3D 11 filters (our stand-in over OpenGL, on Mesa's llvmpipe under Xvfb) against the
// software filters on the same graphs in the same process: the software form runs when
// programmable shaders are switched off for the call. Each case states the channel difference
// it allows and how many pixels may go beyond it (hardware_filter_fixture.h). Filters without a
// software form are checked against a reference written here. The pictures of both forms stay in
// the test's folder after a failure or with PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "library/system/library_init.h"
#include "library/core/log.h"
#include "library/core/message_pump.h"
#include "library/window/window.h"
#include "library/d3d11/d3d11_constant_buffer.h"
#include "library/d3d11/d3d11_shader.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/d3d11/d3d11_filter.h"
#include "library/filter/filter_hardware.h"
#include "library/graphics/shader.h"
#include "tools/filter_shader_sources.h"
#include "library/filter/filter_test_support.h"
#include "library/filter/hardware_filter_fixture.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/png_libpng.h"
#include "platform/d3d/d3d11.h"

namespace ZeRad {
namespace {

using namespace filter_test;

const GraphFormat kArgb = kFormats[0];

class D3D11FilterTest : public HardwareFilterTest {
 protected:
  D3D11FilterTest() : HardwareFilterTest("d3d11", 320, 240) {}
  void SetUp() override {
    SetWindowTitle("D3D11FilterTest");
    HardwareFilterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(GraphSystem.ProgrammableShaders, 1);
  }
  void TearDown() override {
    if (Ready()) GraphSystem.ProgrammableShaders = 1;
    HardwareFilterTest::TearDown();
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
};

TEST_F(D3D11FilterTest, FiltersMatchTheSoftwareFilters) {
  const Image photo = PhotoLikeImage(96, 64);
  // The premultiplied variants start from a premultiplied picture.
  const Image premultiplied = Premultiplied(photo);
  for (const HardwareFilterCase& c : HardwareFilterCases()) {
    SCOPED_TRACE(c.name);
    const Image& picture = c.pma ? premultiplied : photo;
    const Image want = Run(picture, false, c.apply);
    const Image got = Run(picture, true, c.apply);
    Save(want, c.name + "_software");
    Save(got, c.name + "_d3d11");
    EXPECT_NE(got.pixels, picture.pixels) << "the shader changed nothing";
    ExpectWithin(got, want, c.tolerance, c.allowed);
  }
}

// The two-graph blends and the channel mixes, in place on the source, against the software.
TEST_F(D3D11FilterTest, BlendsAndChannelMixesMatchTheSoftware) {
  const Image photo = PhotoLikeImage(96, 64);
  Image second = RandomImage(96, 64, 11);
  const Image premultiplied = Premultiplied(photo);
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
    ExpectWithin(got, want, c.tolerance, c.allowed);
  }
}

int MakeDrawable(int w, int h) {
  GRAPHCREATE_PARAM p{};
  Graphics_Image_InitDrawableCreateParam(&p, 32, 1);
  return Graphics_Image_MakeGraphWithParam(&p, w, h);
}

// The ways into and out of the passes: a sub-graph source assembled into a work texture, a
// drawable destination written directly (with the two Gauss passes ending there), a destination
// position away from the source's, and a down-scale into another graph.
TEST_F(D3D11FilterTest, PassesReachEveryKindOfSourceAndDestination) {
  const Image photo = PhotoLikeImage(96, 64);
  struct Case {
    const char* name;
    std::function<int(int source, int dest)> apply;
    int tolerance;
  };
  const Case cases[] = {
      {"sub_graph_invert",
       [](int g, int d) {
         const int sub = CreateSubGraph(16, 8, 48, 40, g);
         const int r = ApplyGraphFilterToGraph(sub, d, kFilterInvert);
         ReleaseHandle(sub);
         return r;
       },
       0},
      {"gauss_into_drawable", [](int g, int d) { return ApplyGraphFilterToGraph(g, d, kFilterGauss, 8, 200); }, 2},
      {"moved_mono",
       [](int g, int d) { return ApplyGraphFilterRect(g, d, 10, 5, 60, 45, 20, 12, kFilterMono, -30, 50); }, 2},
      {"down_scale_into_drawable", [](int g, int d) { return ApplyGraphFilterToGraph(g, d, kFilterDownScale, 2); },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image results[2];
    for (int shaders = 0; shaders < 2; ++shaders) {
      GraphSystem.ProgrammableShaders = shaders;
      const int source = MakeGraph(kArgb, photo.width, photo.height);
      Upload(source, photo);
      const int dest = MakeDrawable(photo.width, photo.height);
      ASSERT_GE(dest, 0);
      Upload(dest, Image{photo.width, photo.height, std::vector<uint32_t>(photo.pixels.size(), 0x80402010u)});
      EXPECT_EQ(c.apply(source, dest), 0);
      GraphSystem.ProgrammableShaders = 1;
      results[shaders] = Read(dest);
      EXPECT_EQ(Read(source).pixels, photo.pixels) << "the source stays as it was";
      ReleaseHandle(source);
      ReleaseHandle(dest);
    }
    Save(results[0], std::string(c.name) + "_software");
    Save(results[1], std::string(c.name) + "_d3d11");
    EXPECT_NE(results[1].pixels, std::vector<uint32_t>(photo.pixels.size(), 0x80402010u));
    ExpectWithin(results[1], results[0], c.tolerance, 0);
  }
}

// A Gauss over a graph 40 pixels high: its first pass writes a work texture 64 high, whose rows
// below the graph repeat its last row as blurred across, so the column blur near the bottom
// edge matches the software filter's, which repeats the edge row of its row-blurred image.
TEST_F(D3D11FilterTest, GaussNearTheBottomOfALargerTextureMatchesTheSoftware) {
  const Image photo = PhotoLikeImage(96, 40);
  const auto gauss = [](int g) { return ApplyGraphFilter(g, kFilterGauss, 16, 400); };
  const Image software = Run(photo, false, gauss);
  const Image d3d11 = Run(photo, true, gauss);
  Save(software, "gauss_short_software");
  Save(d3d11, "gauss_short_d3d11");
  ExpectWithin(d3d11, software, 2, 0);
}

// The engine's screen effect: in-place HSB then Gauss over a drawable graph. The passes and
// the copies back into the graph are drawn on the device, without a staging texture, and the
// picture matches the software filters.
TEST_F(D3D11FilterTest, InPlaceFiltersOnADrawableGraphMakeNoReadBack) {
  const Image photo = PhotoLikeImage(96, 64);
  Image results[2];
  for (int shaders = 0; shaders < 2; ++shaders) {
    GraphSystem.ProgrammableShaders = shaders;
    const int graph = MakeDrawable(photo.width, photo.height);
    ASSERT_GE(graph, 0);
    Upload(graph, photo);
    const uint64_t before = D3D11StandIn_StagingReadbacks();
    EXPECT_EQ(ApplyGraphFilter(graph, kFilterHSB, 0, 90, 60, -30), 0);
    EXPECT_EQ(ApplyGraphFilter(graph, kFilterGauss, 16, 400), 0);
    if (shaders == 1) {
      EXPECT_EQ(D3D11StandIn_StagingReadbacks(), before);
    }
    GraphSystem.ProgrammableShaders = 1;
    results[shaders] = Read(graph);
    ReleaseHandle(graph);
  }
  Save(results[0], "in_place_software");
  Save(results[1], "in_place_d3d11");
  ExpectWithin(results[1], results[0], 6, 0);
}

// Catmull-Rom and Lanczos-3 resampling and the float colour scale have no software form: a
// reference written here. The resamplers write W x H at the output's top-left corner.
TEST_F(D3D11FilterTest, ResamplersAndColourScaleMatchAReference) {
  const Image photo = PhotoLikeImage(32, 16);
  auto texel = [&](int x, int y, int channel) {
    x = std::clamp(x, 0, photo.width - 1);
    y = std::clamp(y, 0, photo.height - 1);
    return double((photo.at(x, y) >> (8 * channel)) & 0xFF);
  };
  auto catmullRom = [](double t, int k) {
    const double t2 = t * t, t3 = t2 * t;
    const double w[4] = {-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t,
                         0.5 * t3 - 0.5 * t2};
    return w[k];
  };
  auto lanczos = [](double x) {
    if (std::fabs(x) < 1e-5) return 1.0;
    if (std::fabs(x) >= 3.0) return 0.0;
    const double px = 3.14159265358979 * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
  };
  const int W = 56, H = 40;
  for (const bool bicubic : {true, false}) {
    SCOPED_TRACE(bicubic ? "bicubic" : "lanczos3");
    const int source = MakeGraph(kArgb, photo.width, photo.height);
    Upload(source, photo);
    const int dest = MakeDrawable(64, 48);
    ASSERT_EQ(ApplyGraphFilterToGraph(source, dest, bicubic ? kFilterBicubic : kFilterLanczos3, W, H), 0);
    const Image got = Read(dest);
    Image want{W, H, std::vector<uint32_t>(size_t(W) * H)};
    const int taps = bicubic ? 4 : 6, first = bicubic ? -1 : -2;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double px = (x + 0.5) / W * photo.width - 0.5, py = (y + 0.5) / H * photo.height - 0.5;
        const int ix = int(std::floor(px)), iy = int(std::floor(py));
        const double tx = px - ix, ty = py - iy;
        uint32_t pixel = 0;
        for (int channel = 0; channel < 4; ++channel) {
          double sum = 0, sx = 0, sy = 0;
          for (int k = 0; k < taps; ++k) {
            sx += bicubic ? catmullRom(tx, k) : lanczos(first + k - tx);
            sy += bicubic ? catmullRom(ty, k) : lanczos(first + k - ty);
          }
          for (int j = 0; j < taps; ++j)
            for (int i = 0; i < taps; ++i) {
              const double wx = bicubic ? catmullRom(tx, i) : lanczos(first + i - tx);
              const double wy = bicubic ? catmullRom(ty, j) : lanczos(first + j - ty);
              sum += wx * wy * texel(ix + first + i, iy + first + j, channel);
            }
          const int v = int(std::lround(std::clamp(sum / (sx * sy), 0.0, 255.0)));
          pixel |= uint32_t(v) << (8 * channel);
        }
        want.at(x, y) = pixel;
      }
    Image inside{W, H, std::vector<uint32_t>(size_t(W) * H)};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) inside.at(x, y) = got.at(x, y);
    Save(inside, bicubic ? "bicubic_d3d11" : "lanczos3_d3d11");
    Save(want, bicubic ? "bicubic_reference" : "lanczos3_reference");
    EXPECT_LE(MaxDifference(inside, want), 2);
    ReleaseHandle(source);
    ReleaseHandle(dest);
  }

  // Each channel times the first four values, plus the second four, clamped.
  const int g = MakeGraph(kArgb, photo.width, photo.height);
  Upload(g, photo);
  ASSERT_EQ(ApplyGraphFilter(g, kFilterFloatColorScale, 0.5, 1.0, 1.5, 1.0, 0.1, 0.0, -0.1, 0.0), 0);
  const Image got = Read(g);
  int worst = 0;
  for (size_t i = 0; i < photo.pixels.size(); ++i) {
    const Px s = Unpack(photo.pixels[i]), d = Unpack(got.pixels[i]);
    auto scaled = [](int c, double k, double add) {
      return int(std::lround(std::clamp(c / 255.0 * k + add, 0.0, 1.0) * 255.0));
    };
    worst = std::max({worst, std::abs(d.r - scaled(s.r, 0.5, 0.1)), std::abs(d.g - scaled(s.g, 1.0, 0.0)),
                      std::abs(d.b - scaled(s.b, 1.5, -0.1)), std::abs(d.a - s.a)});
  }
  EXPECT_LE(worst, 1);
  ReleaseHandle(g);
}

// Y/UV pairs of movie frames: a chroma graph at half the size each way, with and without the
// alpha taken from the right half, every Y, U and V value among them, give the software's very
// bytes; and a released filter shader is made again.
TEST_F(D3D11FilterTest, YuvPairsMatchTheSoftwareAndShadersComeBack) {
  const Image luma = EveryByteImage(64, 32), chroma = EveryByteImage(32, 16);
  struct Case {
    const char* name;
    int type;
    int width;  // of the output: the RRA types take the left half
  };
  for (const Case c : {Case{"yuv", kFilterYUVToRGBWithUV, 64}, Case{"yuv_rra", kFilterYUVToRGBRRAWithUV, 32}}) {
    SCOPED_TRACE(c.name);
    Image results[2];
    for (int shaders = 0; shaders < 2; ++shaders) {
      GraphSystem.ProgrammableShaders = shaders;
      const int y = MakeGraph(kArgb, luma.width, luma.height), uv = MakeGraph(kArgb, chroma.width, chroma.height);
      Upload(y, luma);
      Upload(uv, chroma);
      const int dest = MakeDrawable(c.width, luma.height);
      EXPECT_EQ(ApplyGraphFilterRect(y, dest, 0, 0, c.width, luma.height, 0, 0, c.type, uv), 0);
      GraphSystem.ProgrammableShaders = 1;
      results[shaders] = Read(dest);
      for (int g : {y, uv, dest}) ReleaseHandle(g);
    }
    int where = 0;
    EXPECT_EQ(MaxDifference(results[1], results[0], &where), 0) << "at " << where % c.width << ", " << where / c.width;
  }

  int32_t* table = GraphFilter_ShaderTable();
  const int g = MakeGraph(kArgb, 8, 8);
  ASSERT_EQ(ApplyGraphFilter(g, kFilterInvert), 0);
  const int shader = table[kFilterSlotInvert];
  ASSERT_GE(shader, 0);
  ReleaseHandle(shader);
  EXPECT_EQ(table[kFilterSlotInvert], -1);
  ASSERT_EQ(ApplyGraphFilter(g, kFilterInvert), 0);
  EXPECT_GE(table[kFilterSlotInvert], 0);
  EXPECT_EQ(Read(g).pixels, std::vector<uint32_t>(64, 0u)) << "inverted twice: as it was";
  ReleaseHandle(g);
}

// The three occlusion passes over a graph drawn with a depth buffer: with nothing drawn the
// depth is flat, nothing is hidden, and the picture comes out as it went in.
TEST_F(D3D11FilterTest, OcclusionOfAFlatDepthLeavesThePicture) {
  const Image photo = PhotoLikeImage(64, 32);
  GRAPHCREATE_PARAM p{};
  Graphics_Image_InitDrawableCreateParam(&p, 32, 1);
  p.depthBuffer = 1;
  p.depthBits = 32;  // a 16-bit depth buffer cannot be read by a shader
  const int scene = Graphics_Image_MakeGraphWithParam(&p, photo.width, photo.height);
  ASSERT_GE(scene, 0);
  Upload(scene, photo);
  const int dest = MakeDrawable(photo.width, photo.height);
  ASSERT_EQ(ApplyGraphFilterToGraph(scene, dest, kFilterSSAO, scene, 1.0, 0.01, 0.0, 0.0, 0x000000, 1.0), 0);
  const Image got = Read(dest);
  EXPECT_LE(MaxDifference(got, photo), 2);
  ReleaseHandle(scene);
  ReleaseHandle(dest);
}

// The occlusion pass's sample vectors as the shader gets them: read back from the filter
// constant buffer on the device after an occlusion filter, from c10 on, a hemisphere (z >= 0,
// w = 1), vector i of length 0.1 + 0.9 (i / 64)^2, with the listed vectors where the design
// lists them.
class D3D11SsaoSamplesTest : public D3D11FilterTest {
 protected:
  // The bytes of a device buffer, through a staging copy.
  static std::vector<float> ReadBuffer(ID3D11Buffer* buffer, int bytes) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<UINT>(bytes);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer* staging = nullptr;
    if (DxApi_ID3D11Device_CreateBuffer(&desc, nullptr, &staging) != S_OK) return {};
    DxApi_ID3D11DeviceContext_CopyResource(staging, buffer);
    std::vector<float> floats;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (DxApi_ID3D11DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
      floats.resize(static_cast<size_t>(bytes) / sizeof(float));
      std::memcpy(floats.data(), mapped.pData, floats.size() * sizeof(float));
      DxApi_ID3D11DeviceContext_Unmap_AnyThread(staging, 0, 0);
    }
    DxApi_ID3D11Buffer_Release(staging);
    return floats;
  }
};

TEST_F(D3D11SsaoSamplesTest, HemisphereVectorsGrowWithTheSquareOfTheirIndex) {
  const Image photo = PhotoLikeImage(32, 32);
  GRAPHCREATE_PARAM p{};
  Graphics_Image_InitDrawableCreateParam(&p, 32, 1);
  p.depthBuffer = 1;
  p.depthBits = 32;
  const int scene = Graphics_Image_MakeGraphWithParam(&p, photo.width, photo.height);
  ASSERT_GE(scene, 0);
  Upload(scene, photo);
  const int dest = MakeDrawable(photo.width, photo.height);
  ASSERT_EQ(ApplyGraphFilterToGraph(scene, dest, kFilterSSAO, scene, 1.0, 0.01, 0.0, 0.0, 0x000000, 1.0), 0);
  const D3D11CONSTBUFFER* filter = Graphics_D3D11_ConstantBuffers.pixelFilter;
  ASSERT_NE(filter, nullptr);
  const std::vector<float> constants = ReadBuffer(filter->buffer, filter->size);
  ASSERT_GE(constants.size(), size_t{40 + 64 * 4});
  const float* v = constants.data() + 40;
  for (int i = 0; i < 64; ++i) {
    const float* s = v + 4 * i;
    const double length = std::sqrt(double(s[0]) * s[0] + double(s[1]) * s[1] + double(s[2]) * s[2]);
    EXPECT_NEAR(length, 0.1 + 0.9 * (i / 64.0) * (i / 64.0), 2e-4) << i;
    EXPECT_GE(s[2], 0.0f) << i;
    EXPECT_EQ(s[3], 1.0f) << i;
  }
  const struct {
    int i;
    float x, y, z;
  } listed[] = {{0, -0.0791f, 0.0577f, 0.0203f}, {32, 0.0045f, 0.3246f, 0.0154f}, {63, -0.2304f, 0.9245f, 0.1928f}};
  for (const auto& l : listed) {
    EXPECT_FLOAT_EQ(v[4 * l.i], l.x) << l.i;
    EXPECT_FLOAT_EQ(v[4 * l.i + 1], l.y) << l.i;
    EXPECT_FLOAT_EQ(v[4 * l.i + 2], l.z) << l.i;
  }
  ReleaseHandle(scene);
  ReleaseHandle(dest);
}

// Every packed filter shader, by name and by number, compiles and links on the device.
TEST_F(D3D11FilterTest, EveryFilterShaderCompiles) {
  for (const auto& [name, source] : plavo::tools::FilterShaderSources()) {
    const int shader = GraphFilter_D3D11_CreateShader(name.c_str(), 1);
    EXPECT_GE(shader, 0) << name;
    if (shader >= 0) ReleaseHandle(shader);
  }
  for (int n = 0; n < 512; ++n) {
    const D3D11SHADERCODE& code = Graphics_D3D11_ShaderPackages.filter[n];
    const int shader = Graphics_Shader_CreateHandle(kShaderKindPixel, code.code, static_cast<int>(code.size), 0, 0, nullptr);
    EXPECT_GE(shader, 0) << "channel mix " << n;
    if (shader >= 0) ReleaseHandle(shader);
  }
}

}  // namespace
}  // namespace ZeRad
