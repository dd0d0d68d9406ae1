// The Direct3D 11 back end without a display: the maximum-brightness colour rule, the adapter
// choice of device creation, the multisample rule that needs no device, the DXGI factory's
// fall-back through the older creation functions, the object-count dump, the constant-buffer
// size check, and the back-end choice: with no display graphics starts on the software
// renderer, whether PLAVO_GRAPHICS names Direct3D 11 or not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "library/core/log.h"
#include "library/d3d11/d3d11_backend.h"
#include "library/d3d11/d3d11_constant_buffer.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_shader.h"
#include "library/files/archive_open.h"
#include "library/d3d11/d3d11_shader_code.h"
#include "platform/d3d/d3d11_shader_package.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light_tables.h"
#include "library/image/color_pack.h"
#include "library/graphics/light.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shadow_map.h"
#include "library/model/model_system.h"
#include "library/system/library_init.h"
#include "platform/win32/module_loader.h"

namespace {

namespace fs = std::filesystem;
using namespace ZeRad;

// One working folder per process: the log fixes its folder at its first write.
const fs::path& Folder() {
  static const struct Made {
    fs::path path = fs::temp_directory_path() / ("plavo-d3d11-" + std::to_string(getpid()));
    Made() {
      fs::create_directories(path);
      fs::current_path(path);
    }
    ~Made() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } folder;
  return folder.path;
}

std::string Log() {
  std::ifstream in(Folder() / "Log.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class D3D11BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder();
    Log_SetOutputEnabled(1);
    fs::remove(Folder() / "Log.txt");
  }
  void TearDown() override {
    Win32Loader_ResetTestSettings();
    unsetenv("PLAVO_GRAPHICS");
    Log_SetOutputEnabled(0);
  }
};

TEST(D3D11ColorTest, MaxBrightnessOfColours) {
  struct Case {
    int r, g, b;
    int first, second, third;
  };
  const Case cases[] = {
      {0, 0, 0, 255, 255, 255},       {90, 90, 90, 255, 255, 255},   // black and grey
      {200, 100, 0, 255, 127, 0},     {0, 100, 200, 0, 127, 255},    // the order follows the channels
      {300, 0, 0, 255, 0, 0},         {255, 255, 0, 255, 255, 0},    // clamped; a tie at the top
      {200, 200, 100, 255, 255, 128}, {100, 50, 50, 255, 128, 128},  // a tie at the bottom
  };
  for (const Case& c : cases) {
    uint8_t a = 1, b = 1, d = 1;
    Color_ToMaxBrightnessRGB(c.r, c.g, c.b, &a, &b, &d);
    EXPECT_EQ(a, c.first) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(b, c.second) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(d, c.third) << c.r << "," << c.g << "," << c.b;
  }
}

TEST(D3D11AdapterChoiceTest, ThePreviousHolderThenTheFirstHolderThenTheLargestOverlap) {
  const RECT a0[] = {{0, 0, 1920, 1080}};
  const RECT a1[] = {{1920, 0, 3840, 1080}, {3840, 0, 5760, 1080}};
  const BOOL on1[] = {TRUE}, on2[] = {TRUE, TRUE};
  const DXAPI_ADAPTER_OUTPUTS adapters[] = {{1, a0, on1}, {2, a1, on2}};
  // Held by adapter 1's second output; the previous index 0 does not hold it.
  EXPECT_EQ(DxApi_ChooseAdapterIndex(adapters, 2, RECT{4000, 10, 4100, 90}, 0), 1);
  // Held by adapter 0 while the previous index 1 also... does not: 0.
  EXPECT_EQ(DxApi_ChooseAdapterIndex(adapters, 2, RECT{10, 10, 100, 100}, 1), 0);
  // Held by nobody: the largest overlap with each adapter's last attached output (adapter 1's
  // is 3840..5760, so a window across 0 and 1 goes to 0).
  EXPECT_EQ(DxApi_ChooseAdapterIndex(adapters, 2, RECT{1800, 0, 2000, 100}, 1), 0);
  // Nothing overlaps: the previous index stays.
  EXPECT_EQ(DxApi_ChooseAdapterIndex(adapters, 2, RECT{-500, -500, -100, -100}, 1), 1);
  // An equal area does not replace the earlier adapter.
  const RECT b0[] = {{0, 0, 100, 100}}, b1[] = {{100, 0, 200, 100}};
  const DXAPI_ADAPTER_OUTPUTS halves[] = {{1, b0, on1}, {1, b1, on1}};
  EXPECT_EQ(DxApi_ChooseAdapterIndex(halves, 2, RECT{50, 10, 150, 20}, 5), 0);
}

TEST(D3D11MultisampleTest, OneSampleNeedsNoDevice) {
  int count = 1, quality = 7;
  EXPECT_EQ(DxApi_D3D11_AdjustMultisample(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 1), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(quality, 0);
}

TEST_F(D3D11BackendTest, FactoryFallsBackThroughTheOlderCreators) {
  ASSERT_EQ(DxApi_LoadDXGIDll(1), 0);
  Win32Loader_OverrideExport("dxgi.dll", "CreateDXGIFactory2", nullptr);
  ASSERT_EQ(DxApi_CreateDXGIFactory(1), 0);
  EXPECT_EQ(DxApi_IsDXGIFactoryCreated(), 1);
  EXPECT_EQ(DxApi_GetDXGIFactory2(), nullptr);  // made through the first fall-back
  EXPECT_EQ(DxApi_IsDXGIFactory6Created(), 1);
  DxApi_ReleaseDXGIFactory();
  EXPECT_EQ(DxApi_IsDXGIFactoryCreated(), 0);
  Win32Loader_OverrideExport("dxgi.dll", "CreateDXGIFactory1", nullptr);
  Win32Loader_OverrideExport("dxgi.dll", "CreateDXGIFactory", nullptr);
  EXPECT_EQ(DxApi_CreateDXGIFactory(1), -1);
  DxApi_FreeDXGIDll(1);
  const std::string log = Log();
  EXPECT_NE(log.find("API CreateDXGIFactory2 のアドレスを取得します.... 失敗"), std::string::npos);
  EXPECT_NE(log.find("IDXGIFactory1 を作成します.... 成功"), std::string::npos);
  EXPECT_NE(log.find("API CreateDXGIFactory のアドレスを取得します.... 失敗"), std::string::npos);
}

TEST_F(D3D11BackendTest, MissingDxgiLetsGoOfD3D11Too) {
  ASSERT_EQ(DxApi_LoadD3D11Dll(), 0);
  EXPECT_EQ(Win32Loader_ReferenceCount("d3d11.dll"), 1);
  Win32Loader_SetModuleHidden("dxgi.dll", true);
  EXPECT_EQ(DxApi_LoadDXGIDll(1), -1);
  EXPECT_EQ(DxApi_IsD3D11DllLoaded(), 0);
  EXPECT_EQ(Win32Loader_ReferenceCount("d3d11.dll"), 0);
  EXPECT_NE(Log().find("dxgi.dll の読み込み.... 失敗"), std::string::npos);
}

TEST_F(D3D11BackendTest, ObjectCountDumpListsOnlyLiveKinds) {
  int32_t saved[kD3D11CountKinds];
  std::copy(std::begin(DxApi_D3D11ObjectCount), std::end(DxApi_D3D11ObjectCount), saved);
  std::fill(std::begin(DxApi_D3D11ObjectCount), std::end(DxApi_D3D11ObjectCount), 0);
  DxApi_D3D11ObjectCount[kD3D11CountBuffer] = 2;
  DxApi_D3D11ObjectCount[kD3D11CountSamplerState] = 1;
  DxApi_D3D11ObjectCount[kD3D11CountTexture2D] = -1;       // below 0: not listed
  DxApi_D3D11ObjectCount[kD3D11CountGeometryShader] = 5;   // never listed
  DxApi_DumpD3D11ObjectCounts();
  std::copy(std::begin(saved), std::end(saved), DxApi_D3D11ObjectCount);
  const std::string log = Log();
  EXPECT_NE(log.find("ID3D11Buffer : 2"), std::string::npos);
  EXPECT_NE(log.find("ID3D11SamplerState : 1"), std::string::npos);
  EXPECT_EQ(log.find("ID3D11Texture2D :"), std::string::npos);
  EXPECT_EQ(log.find("ID3D11GeometryShader"), std::string::npos);
  EXPECT_NE(log.find("Direct3D11 のオブジェクト合計数 : 3"), std::string::npos);
}

TEST_F(D3D11BackendTest, ConstantBufferSizeMustBeAMultipleOf16) {
  const int before = Graphics_D3D11_ConstantBuffer_Count();
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Create(20, 0), nullptr);
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), before);
  EXPECT_NE(Log().find("定数バッファのサイズは１６の倍数である必要があります"), std::string::npos);
}

// Headless there is no adapter: asked for by name or not, Direct3D 11 (tried first) fails its
// start cleanly, lets go of its modules, and the software renderer draws.
TEST_F(D3D11BackendTest, WithoutADisplayGraphicsStaysSoftware) {
  RegisterGraphicsAreaHooks();
  Graphics_RegisterBackend(kGraphicsBackendD3D11, Graphics_D3D11_FillBackend);
  for (const char* choice : {"d3d11", ""}) {
    fs::remove(Folder() / "Log.txt");
    if (*choice != '\0') setenv("PLAVO_GRAPHICS", choice, 1);
    SetUseHardwareRendering(1);
    ASSERT_EQ(SetScreenMode(320, 240, 32, 60), 0);
    ASSERT_EQ(Graphics_Start(), 0);
    EXPECT_EQ(Graphics_BackendSelector, kGraphicsBackendSoftware) << choice;
    EXPECT_EQ(GraphSystem.HardwareActive, 0);
    EXPECT_EQ(DxApi_IsD3D11DeviceCreated(), 0);
    Graphics_End();
    unsetenv("PLAVO_GRAPHICS");
    EXPECT_NE(Log().find("IDXGIAdapter を取得します.... 失敗"), std::string::npos) << choice;
    EXPECT_EQ(DxApi_IsD3D11DllLoaded(), 0);
    EXPECT_EQ(Win32Loader_ReferenceCount("dxgi.dll"), 0);
  }
}

}  // namespace

namespace {

// The state cache's table rules, which need no device.
TEST(D3D11StateTablesTest, DescriptionsInTheCommonDomainsHaveTableEntries) {
  ZeRad::Graphics_D3D11_StateCache_SetStartValues();
  const ZeRad::D3D11STATECACHE& c = ZeRad::Graphics_D3D11_StateCache;
  // Start values: cull none (1), solid (3), depth clip and multisample on.
  EXPECT_EQ(ZeRad::Graphics_D3D11_RasterizerTableIndex(c.rasterizerDesc), 1 * 16 + 3 * 4 + 2 + 1);
  D3D11_RASTERIZER_DESC biased = c.rasterizerDesc;
  biased.DepthBias = 3;
  EXPECT_EQ(ZeRad::Graphics_D3D11_RasterizerTableIndex(biased), -1);
  // Depth off, no writes, less-equal (4).
  EXPECT_EQ(ZeRad::Graphics_D3D11_DepthStencilTableIndex(c.depthStencilDesc), 4);
  D3D11_DEPTH_STENCIL_DESC depth = c.depthStencilDesc;
  depth.DepthEnable = TRUE;
  depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
  EXPECT_EQ(ZeRad::Graphics_D3D11_DepthStencilTableIndex(depth), 35);
  depth.StencilEnable = TRUE;
  EXPECT_EQ(ZeRad::Graphics_D3D11_DepthStencilTableIndex(depth), -1);
  // Samplers: point, clamp on all three axes, anisotropy 16.
  D3D11_SAMPLER_DESC s = c.samplerDesc[0];
  EXPECT_EQ(ZeRad::Graphics_D3D11_SamplerTableIndex(s), 0 * 648 + 3 * 108 + 3 * 18 + 3 * 3 + 2);
  s.Filter = D3D11_FILTER_ANISOTROPIC;  // list position 8
  s.AddressU = D3D11_TEXTURE_ADDRESS_WRAP;
  s.MaxAnisotropy = 2;
  EXPECT_EQ(ZeRad::Graphics_D3D11_SamplerTableIndex(s), 8 * 648 + 1 * 108 + 3 * 18 + 3 * 3 + 1);
  s.MaxAnisotropy = 8;  // outside the table: a one-off object
  EXPECT_EQ(ZeRad::Graphics_D3D11_SamplerTableIndex(s), -1);
  s.MaxAnisotropy = 16;
  s.BorderColor[3] = 1.0f;
  EXPECT_EQ(ZeRad::Graphics_D3D11_SamplerTableIndex(s), -1);
}

TEST(D3D11StateTablesTest, BlendDescriptions) {
  const int32_t none[7] = {};
  // Mode 1 (alpha): source alpha over inverse source alpha; keeping the destination alpha
  // replaces the alpha part by (zero, one, add).
  D3D11_BLEND_DESC d = ZeRad::Graphics_D3D11_MakeBlendDesc(1, none, 0);
  EXPECT_EQ(d.RenderTarget[0].SrcBlend, D3D11_BLEND_SRC_ALPHA);
  EXPECT_EQ(d.RenderTarget[7].DestBlendAlpha, D3D11_BLEND_INV_SRC_ALPHA);
  d = ZeRad::Graphics_D3D11_MakeBlendDesc(1, none, 1);
  EXPECT_EQ(d.RenderTarget[0].SrcBlend, D3D11_BLEND_SRC_ALPHA);
  EXPECT_EQ(d.RenderTarget[0].SrcBlendAlpha, D3D11_BLEND_ZERO);
  EXPECT_EQ(d.RenderTarget[0].DestBlendAlpha, D3D11_BLEND_ONE);
  // Mode 32 takes the library's factor numbers: 6 is the destination colour (9), operation 2
  // reverse subtract (3).
  const int32_t custom[7] = {1, 6, 0, 2, 1, 1, 0};
  d = ZeRad::Graphics_D3D11_MakeBlendDesc(32, custom, 1);
  EXPECT_EQ(d.RenderTarget[0].BlendEnable, TRUE);
  EXPECT_EQ(d.RenderTarget[0].SrcBlend, D3D11_BLEND_DEST_COLOR);
  EXPECT_EQ(d.RenderTarget[0].DestBlend, D3D11_BLEND_ZERO);
  EXPECT_EQ(d.RenderTarget[0].BlendOp, D3D11_BLEND_OP_REV_SUBTRACT);
  EXPECT_EQ(d.RenderTarget[0].DestBlendAlpha, D3D11_BLEND_ONE);  // not replaced for mode 32
  // The subtractive row and the shader kinds the standard selection reads.
  EXPECT_EQ(ZeRad::Graphics_D3D11_BlendModeRow(16).op, D3D11_BLEND_OP_REV_SUBTRACT);
  EXPECT_EQ(ZeRad::Graphics_D3D11_BlendModeRow(10).shaderKind, 2);
  EXPECT_EQ(ZeRad::Graphics_D3D11_BlendModeRow(21).shaderKind, 6);
}

}  // namespace

namespace {

// The light-combination tables number the non-increasing type sequences in nested order.
TEST(D3D11ShaderPackageTest, LightCombinationTables) {
  Graphics_BuildLightTables();
  const LIGHTTABLES& t = Graphics_LightTables;
  const int six = t.six[3 * 1024 + 3 * 256 + 1 * 64];  // (3, 3, 1, 0, 0, 0)
  EXPECT_EQ(six, 50);
  const int8_t types[6] = {3, 3, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(t.sixTypes[six], types, 6), 0);
  EXPECT_EQ(t.six[3 * 1024 + 3 * 256 + 3 * 64 + 3 * 16 + 3 * 4 + 3], 83);  // the last of 84
  EXPECT_EQ(t.six[0 * 1024 + 3 * 256], 0);  // (0, 3, ...) is not non-increasing
  EXPECT_EQ(t.three[3 * 16 + 3 * 4 + 1], 17);
  EXPECT_EQ(t.three[3 * 16 + 3 * 4 + 3], 19);
  // Reduced types: 3 is written as 2, and read back as 3.
  const int reduced = t.reduced[2 * 9 + 2 * 3 + 1];
  EXPECT_EQ(reduced, 8);
  EXPECT_EQ(t.reducedTypes[reduced][0], 3);
  EXPECT_EQ(t.reducedTypes[reduced][2], 1);
  EXPECT_EQ(t.reducedTypes[9][0], 3);
}

// The standard 3D shader choice: lighting, light types, fog, shadow maps, the blend mode's kind
// and the alpha test give the package entries; more than three lights light per pixel.
TEST(D3D11ShaderPackageTest, ThreeDChoiceFollowsLightsFogShadowsAndAlphaTest) {
  Graphics_BuildLightTables();
  ASSERT_EQ(Graphics_D3D11_ShaderPackage_Load3D(), 1);
  struct Case {
    const char* what;
    int lighting;
    int types[6];
    int fogMode;  // -1 fog off
    int shadowMaps, drawingShadowMap, blendMode, alphaFunc, alphaRef;
    int vertex, pixel, perPixel;
  };
  const Case cases[] = {
      {"unlit", 0, {}, -1, 0, 0, 0, 0, -1, 2362, 2528, 0},
      {"unlit, linear fog, multiplied, alpha test", 0, {}, 3, 0, 0, 11, 7, 10, 2365, 2531, 0},
      {"the default alpha test has no variant", 0, {}, -1, 0, 0, 0, 5, 16, 2362, 2528, 0},
      {"one directional light", 1, {3}, -1, 0, 0, 0, 0, -1, 2376, 2598, 0},
      {"three lights with shadow maps and exp fog", 1, {3, 2, 1}, 1, 1, 0, 11, 0, -1, 2480, 2796, 0},
      {"four lights, exp2 fog", 1, {3, 3, 3, 3}, 2, 0, 0, 0, 0, -1, 2, 1044, 1},
      {"four lights, shadow maps, premultiplied", 1, {3, 3, 3, 3}, -1, 1, 0, 17, 0, -1, 4, 2228, 1},
      {"drawing into a shadow map", 1, {3}, -1, 0, 1, 0, 7, 1, 2360, 2527, 0},
  };
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  const D3D11STATECACHE saved = c;
  for (const Case& k : cases) {
    c.lighting = k.lighting;
    int enabled = 0;
    for (int i = 0; i < 6; ++i) {
      c.lightEnable[i] = k.types[i] != 0;
      c.lights[i].type = k.types[i];
      enabled += k.types[i] != 0;
    }
    LightSystem.enabledCount = enabled;
    c.fogEnable = k.fogMode >= 0;
    c.fogMode = k.fogMode >= 0 ? k.fogMode : 0;
    ShadowMapSlots.count = k.shadowMaps;
    DrawSettings.DrawingShadowMap = k.drawingShadowMap;
    c.drawBlendMode = k.blendMode;
    c.alphaTestFunc = k.alphaFunc;
    c.alphaTestRef = k.alphaRef;
    const D3D11SHADERCHOICE3D choice = Graphics_D3D11_Shader_Choose3D();
    EXPECT_EQ(choice.vertex, k.vertex) << k.what;
    EXPECT_EQ(choice.pixel, k.pixel) << k.what;
    EXPECT_EQ(choice.perPixel, k.perPixel) << k.what;
  }
  c = saved;
  LightSystem.enabledCount = 0;
  ShadowMapSlots.count = 0;
  DrawSettings.DrawingShadowMap = 0;
  // Every entry has its code.
  for (int i = 0; i < kD3D11ThreeDPackageEntries; ++i)
    ASSERT_NE(Graphics_D3D11_ShaderPackage3D.entries[i].code, nullptr) << i;
  Graphics_D3D11_ShaderPackage_Free3D();
  EXPECT_EQ(Graphics_D3D11_ShaderPackage3D.loaded, 0);
}

// The committed packages hold our GLSL for every entry and match what the tool writes now.
TEST(D3D11ShaderPackageTest, PackagesHoldEveryStandardShader) {
  ASSERT_EQ(Graphics_D3D11_ShaderPackage_LoadBase(), 1);
  const D3D11SHADERPACKAGES& p = Graphics_D3D11_ShaderPackages;
  for (int i = 0; i < kD3D11Base2DEntries; ++i) {
    uint32_t stage = 9;
    std::string source, why;
    ASSERT_TRUE(GlslPackage_Read({static_cast<const uint8_t*>(p.base2D[i].code), p.base2D[i].size},
                                 &stage, &source, &why))
        << i << ": " << why;
    const bool vertex = i < kD3D11VertexShaders || i == kD3D11TransferVertex || i == kD3D11Transfer8Vertex;
    EXPECT_EQ(stage, vertex ? kGlslStageVertex : kGlslStagePixel) << i;
  }
  // The precompiled channel mixes, and the filter files by name (not a standard entry).
  for (const D3D11SHADERCODE& e : p.filter) {
    uint32_t stage = 9;
    std::string source, why;
    ASSERT_TRUE(GlslPackage_Read({static_cast<const uint8_t*>(e.code), e.size}, &stage, &source, &why)) << why;
    EXPECT_EQ(stage, kGlslStagePixel);
  }
  EXPECT_NE(p.filter[342].size, 0u);
  ARCHIVE_STATE* archive = Graphics_D3D11_FilterArchive();
  ASSERT_NE(archive, nullptr);
  for (const char* name : {"Gauss_32Pixel_PS.pso", "Hsb_HSB_HLOCK_PMA.pso", "RGBAMix_SRSGSBBA.pso",
                           "RGBAMix_SBSBSBBA_PMA.pso", "BasBF_Multiple_AOnly_PMA.pso", "SSAO_MIX.pso"}) {
    int offset = -1, size = 0;
    ASSERT_EQ(Archive_GetFileInfo(archive, archive->CodePage, name, &offset, &size), 0) << name;
    uint32_t stage = 9;
    std::string source, why;
    const auto* image = static_cast<const uint8_t*>(Archive_GetFileImage(archive));
    ASSERT_TRUE(GlslPackage_Read({image + offset, static_cast<size_t>(size)}, &stage, &source, &why)) << name;
    EXPECT_EQ(stage, kGlslStagePixel) << name;
  }
  EXPECT_NE(Archive_GetFileInfo(archive, archive->CodePage, "Hsb_RGB_TO_HSB.pso", nullptr, nullptr), 0);
  Graphics_D3D11_ShaderPackage_ReleaseBase();
  EXPECT_EQ(Graphics_D3D11_ShaderPackages.baseLoaded, 0);
  // A second process-wide load starts from the decoded bytes.
  ASSERT_EQ(Graphics_D3D11_ShaderPackage_LoadBase(), 1);
  Graphics_D3D11_ShaderPackage_ReleaseBase();

  const char* tool = std::getenv("PLAVO_TOOL");
  const char* source = std::getenv("PLAVO_SOURCE_DIR");
  if (tool == nullptr || source == nullptr) GTEST_SKIP() << "PLAVO_TOOL / PLAVO_SOURCE_DIR not set";
  const fs::path fresh = Folder() / "shader_code.cpp";
  ASSERT_EQ(std::system((std::string(tool) + " shader-code " + fresh.string()).c_str()), 0);
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(read(fresh), read(fs::path(source) / "library/d3d11/d3d11_shader_code.cpp"))
      << "run `plavo-tool shader-code library/d3d11/d3d11_shader_code.cpp`";
}

}  // namespace
