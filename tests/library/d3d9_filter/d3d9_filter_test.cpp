// Graph filters on the Direct3D 9 back end (our stand-in over OpenGL, on Mesa's llvmpipe under a
// private Xvfb). Without the back end's own filter shaders the filters run in software over the
// graphs' textures (read back, filtered, sent again), so each must give exactly what it gives in
// the software renderer; the colour scale and SSAO have no Direct3D 9 form and report failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/xvfb_display.h"
#include "library/core/library_init.h"
#include "library/core/message_pump.h"
#include "library/core/window.h"
#include "library/filter/filter_test_support.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shader.h"
#include "platform/d3d/d3d9.h"
#include "platform/d3d/d3d11_shader_package.h"

namespace ZeRad {
namespace {

namespace fs = std::filesystem;
using namespace filter_test;

std::unique_ptr<plavo_test::XvfbDisplay> g_display;

struct Case {
  const char* name;
  std::function<int(int)> apply;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"mono", [](int g) { return ApplyGraphFilter(g, kFilterMono, 40, -60); }},
      {"invert", [](int g) { return ApplyGraphFilter(g, kFilterInvert); }},
      {"level", [](int g) { return ApplyGraphFilter(g, kFilterLevel, 30, 220, 150, 10, 240); }},
      {"hsb", [](int g) { return ApplyGraphFilter(g, kFilterHSB, 0, 90, 60, -30); }},
      {"gauss", [](int g) { return ApplyGraphFilter(g, kFilterGauss, 16, 400); }},
      {"down_scale", [](int g) { return ApplyGraphFilter(g, kFilterDownScale, 4); }},
  };
  return cases;
}

class D3D9FilterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (g_display != nullptr) return;
    g_display = std::make_unique<plavo_test::XvfbDisplay>(640, 480);
    if (!g_display->display().empty()) g_display->UseInThisProcess();
  }
  void SetUp() override {
    if (g_display->display().empty()) GTEST_SKIP() << "Xvfb did not start";
    dir_ = fs::temp_directory_path() / ("plavo-d3d9-filter-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    if (g_display->display().empty()) return;
    fs::current_path(previous_);
    if (!HasFailure()) fs::remove_all(dir_);
  }
  // Starts the library on Direct3D 9 (or in software), runs apply on a fresh graph of the
  // picture for each case and gives back the results and the filters' answers.
  void RunAll(bool d3d9, const Image& picture, std::vector<Image>* images, std::vector<int>* results) {
    ASSERT_NO_FATAL_FAILURE(Start(d3d9));
    for (const Case& c : Cases()) {
      const int graph = MakeGraph(kFormats[0], picture.width, picture.height);
      Upload(graph, picture);
      results->push_back(c.apply(graph));
      images->push_back(Read(graph));
      ReleaseHandle(graph);
    }
    Stop();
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
  fs::path dir_, previous_;
};

TEST_F(D3D9FilterTest, FiltersOnDirect3D9GraphsGiveTheSoftwareFiltersPictures) {
  const Image photo = PhotoLikeImage(96, 64);
  std::vector<Image> software, d3d9;
  std::vector<int> softwareResults, d3d9Results;
  RunAll(false, photo, &software, &softwareResults);
  RunAll(true, photo, &d3d9, &d3d9Results);
  ASSERT_EQ(software.size(), d3d9.size());
  for (size_t i = 0; i < software.size(); ++i) {
    SCOPED_TRACE(Cases()[i].name);
    EXPECT_EQ(softwareResults[i], 0);
    EXPECT_EQ(d3d9Results[i], 0);
    EXPECT_NE(d3d9[i].pixels, photo.pixels) << "the filter changed nothing";
    int where = 0;
    EXPECT_EQ(MaxDifference(d3d9[i], software[i], &where), 0) << "at (" << where % photo.width << ", " << where / photo.width << ")";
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
// that image again, and a drawable graph and the mask layer are there to draw into.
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
  D3D9StandIn_LoseDevices(D3DERR_DEVICELOST);
  Graphics_Platform_CheckDeviceOnActivate();
  EXPECT_EQ(Graphics_BackendSelector, kGraphicsBackendD3D9);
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

}  // namespace
}  // namespace ZeRad
