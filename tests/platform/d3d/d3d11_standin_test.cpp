// The Direct3D 11 and DXGI stand-in on a real X display (its own Xvfb, Mesa's llvmpipe): device
// creation and its refusals, format and multisample answers, texture and buffer transfer in
// every upload format, drawing with Direct3D's conventions (top row first, texel centres,
// blend factors, culling), and a swap chain presenting into a window, checked on a screenshot.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/d3d_standin_support.h"
#include "platform/d3d/d3d11.h"
#include "platform/d3d/d3d11_shader_package.h"
#include "platform/gl/gl_context.h"
#include "platform/win32/user32.h"

namespace {

namespace fs = std::filesystem;
using plavo_test::Com;
using plavo_test::XvfbDisplay;

XvfbDisplay* g_display = nullptr;

class D3D11StandInTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_display = plavo_test::SharedXvfbDisplay(); }
  void SetUp() override {
    if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (const std::string gone = plavo_test::SharedXvfbDisplayGone(); !gone.empty()) FAIL() << gone;
    // The test display's renderer is a CPU rasterizer: only a named device is made there.
    setenv("PLAVO_GRAPHICS", "d3d11", 1);
    ASSERT_EQ(CreateDXGIFactory1(IID_IDXGIFactory, reinterpret_cast<void**>(&factory_)), S_OK);
    ASSERT_EQ(factory_->EnumAdapters(0, &adapter_), S_OK);
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    D3D_FEATURE_LEVEL level{};
    ASSERT_EQ(D3D11CreateDevice(adapter_, D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                                D3D11_CREATE_DEVICE_SINGLETHREADED, levels, 2, D3D11_SDK_VERSION,
                                &device_, &level, &context_),
              S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
  }

  Com<ID3D11Texture2D> Texture(DXGI_FORMAT format, UINT w, UINT h, UINT bind,
                               const void* data = nullptr, UINT pitch = 0,
                               D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT cpu = 0) {
    D3D11_TEXTURE2D_DESC desc{w, h, 1, 1, format, {1, 0}, usage, bind, cpu, 0};
    D3D11_SUBRESOURCE_DATA init{data, pitch, 0};
    Com<ID3D11Texture2D> t;
    EXPECT_EQ(device_->CreateTexture2D(&desc, data != nullptr ? &init : nullptr, &t), S_OK);
    return t;
  }

  // Every byte of a texture's first subresource, through a staging copy.
  std::vector<uint8_t> Read(ID3D11Texture2D* texture, UINT bytesPerPixel) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    Com<ID3D11Texture2D> staging =
        Texture(desc.Format, desc.Width, desc.Height, 0, nullptr, 0, D3D11_USAGE_STAGING,
                D3D11_CPU_ACCESS_READ);
    context_->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    std::vector<uint8_t> bytes(size_t{desc.Width} * desc.Height * bytesPerPixel);
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(bytes.data() + size_t{y} * desc.Width * bytesPerPixel,
                  static_cast<uint8_t*>(mapped.pData) + size_t{y} * mapped.RowPitch,
                  size_t{desc.Width} * bytesPerPixel);
    context_->Unmap(staging, 0);
    return bytes;
  }

  Com<IDXGIFactory> factory_;
  Com<IDXGIAdapter> adapter_;
  Com<ID3D11Device> device_;
  Com<ID3D11DeviceContext> context_;
};

// A textured, coloured quad pipeline over our GLSL packages.
constexpr const char* kVertexSource = R"(
in vec4 POSITION0;
in vec2 TEXCOORD0;
in vec4 COLOR0;
out vec2 uv;
out vec4 colour;
void main() {
  uv = TEXCOORD0;
  colour = COLOR0;
  gl_Position = PlavoClipToGl(POSITION0);
}
)";
constexpr const char* kPixelSource = R"(
uniform sampler2D tex0;
layout(std140) uniform cb_ps0 { vec4 tint; };
in vec2 uv;
in vec4 colour;
out vec4 target0;
void main() { target0 = texture(tex0, uv) * colour * tint; }
)";

struct Vertex {
  float x, y, z, w;
  float u, v;
  uint8_t b, g, r, a;  // B8G8R8A8 order
};

class D3D11StandInDrawTest : public D3D11StandInTest {
 protected:
  void SetUp() override {
    D3D11StandInTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const auto vs = ZeRad::GlslPackage_Make(ZeRad::kGlslStageVertex, kVertexSource);
    const auto ps = ZeRad::GlslPackage_Make(ZeRad::kGlslStagePixel, kPixelSource);
    ASSERT_EQ(device_->CreateVertexShader(vs.data(), vs.size(), nullptr, &vs_), S_OK);
    ASSERT_EQ(device_->CreatePixelShader(ps.data(), ps.size(), nullptr, &ps_), S_OK);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ASSERT_EQ(device_->CreateInputLayout(elements, 3, vs.data(), vs.size(), &layout_), S_OK);
    const float white[4] = {1, 1, 1, 1};
    D3D11_BUFFER_DESC cb{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA init{white, 0, 0};
    ASSERT_EQ(device_->CreateBuffer(&cb, &init, &tint_), S_OK);
    D3D11_BUFFER_DESC vb{sizeof(Vertex) * 6, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                         D3D11_CPU_ACCESS_WRITE, 0, 0};
    ASSERT_EQ(device_->CreateBuffer(&vb, nullptr, &vertices_), S_OK);
    D3D11_SAMPLER_DESC point{};
    point.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    point.AddressU = point.AddressV = point.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    point.MaxLOD = D3D11_FLOAT32_MAX;
    ASSERT_EQ(device_->CreateSamplerState(&point, &sampler_), S_OK);
    D3D11_RASTERIZER_DESC raster{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE,
                                 FALSE, FALSE, FALSE};
    ASSERT_EQ(device_->CreateRasterizerState(&raster, &raster_), S_OK);
  }

  // Draws the texture over the pixel rectangle (x1, y1)-(x2, y2) of a w x h target, in pixels
  // with y downwards, as the 2D drawing of the library does.
  void DrawQuad(ID3D11RenderTargetView* target, UINT w, UINT h, ID3D11ShaderResourceView* view,
                float x1, float y1, float x2, float y2, uint32_t argb = 0xFFFFFFFF) {
    auto cx = [&](float x) { return x / w * 2.0f - 1.0f; };
    auto cy = [&](float y) { return 1.0f - y / h * 2.0f; };
    const uint8_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    const Vertex quad[6] = {
        {cx(x1), cy(y1), 0, 1, 0, 0, b, g, r, a}, {cx(x2), cy(y1), 0, 1, 1, 0, b, g, r, a},
        {cx(x1), cy(y2), 0, 1, 0, 1, b, g, r, a}, {cx(x2), cy(y1), 0, 1, 1, 0, b, g, r, a},
        {cx(x2), cy(y2), 0, 1, 1, 1, b, g, r, a}, {cx(x1), cy(y2), 0, 1, 0, 1, b, g, r, a},
    };
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context_->Map(vertices_, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memcpy(mapped.pData, quad, sizeof quad);
    context_->Unmap(vertices_, 0);
    const UINT stride = sizeof(Vertex), offset = 0;
    ID3D11Buffer* vb = vertices_;
    context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    context_->IASetInputLayout(layout_);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(vs_, nullptr, 0);
    context_->PSSetShader(ps_, nullptr, 0);
    ID3D11Buffer* cb = tint_;
    context_->PSSetConstantBuffers(0, 1, &cb);
    context_->PSSetShaderResources(0, 1, &view);
    ID3D11SamplerState* s = sampler_;
    context_->PSSetSamplers(0, 1, &s);
    context_->RSSetState(raster_);
    context_->OMSetRenderTargets(1, &target, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, static_cast<float>(w), static_cast<float>(h), 0, 1};
    context_->RSSetViewports(1, &viewport);
    context_->Draw(6, 0);
  }

  Com<ID3D11VertexShader> vs_;
  Com<ID3D11PixelShader> ps_;
  Com<ID3D11InputLayout> layout_;
  Com<ID3D11Buffer> tint_;
  Com<ID3D11Buffer> vertices_;
  Com<ID3D11SamplerState> sampler_;
  Com<ID3D11RasterizerState> raster_;
};

// With the software renderer chosen the adapter is listed without starting OpenGL to name it.
TEST(DxgiAdapterTest, ASoftwareChoiceListsTheAdapterWithoutAskingTheDriver) {
  if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (const std::string gone = plavo_test::SharedXvfbDisplayGone(); !gone.empty()) FAIL() << gone;
  const char* before = std::getenv("PLAVO_GRAPHICS");
  const std::string kept = before != nullptr ? before : "";
  setenv("PLAVO_GRAPHICS", "software", 1);
  Com<IDXGIFactory> factory;
  ASSERT_EQ(CreateDXGIFactory1(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)), S_OK);
  Com<IDXGIAdapter> adapter;
  ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
  DXGI_ADAPTER_DESC desc{};
  ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
  const std::u16string name(reinterpret_cast<const char16_t*>(desc.Description));
  if (before != nullptr) setenv("PLAVO_GRAPHICS", kept.c_str(), 1); else unsetenv("PLAVO_GRAPHICS");
  EXPECT_TRUE(name == u"OpenGL") << "the adapter was named by the driver";
}

TEST_F(D3D11StandInTest, AdapterOutputsAndFeatureLevel) {
  DXGI_ADAPTER_DESC desc{};
  ASSERT_EQ(adapter_->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Description[0], u'O');  // "OpenGL ..."
  Com<IDXGIOutput> output;
  ASSERT_EQ(adapter_->EnumOutputs(0, &output), S_OK);
  DXGI_OUTPUT_DESC out{};
  ASSERT_EQ(output->GetDesc(&out), S_OK);
  EXPECT_EQ(out.DesktopCoordinates.right - out.DesktopCoordinates.left, 640);
  Com<IDXGIOutput> none;
  EXPECT_EQ(adapter_->EnumOutputs(1, &none), DXGI_ERROR_NOT_FOUND);
  Com<IDXGIAdapter> second;
  EXPECT_EQ(factory_->EnumAdapters(1, &second), DXGI_ERROR_NOT_FOUND);
  EXPECT_EQ(device_->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
  Com<IDXGIDevice1> dxgi;
  ASSERT_EQ(device_->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&dxgi)), S_OK);
  EXPECT_EQ(dxgi->SetMaximumFrameLatency(1), S_OK);
}

TEST(GlRendererTest, MesaCpuRasterizersAreNoHardware) {
  const struct {
    const char* renderer;
    int cpu;
  } cases[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", 1},
               {"softpipe", 1},
               {"Software Rasterizer (swrast)", 1},
               {"LLVMPIPE", 1},
               {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)", 0},
               {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 0},
               {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(ZeRad::GlRenderer_IsCpuRasterizer(c.renderer), c.cpu) << c.renderer;
}

TEST_F(D3D11StandInTest, GraphicsChoiceRefusesTheDevice) {
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  for (const char* choice : {"software", "d3d9", "SOFTWARE"}) {
    setenv("PLAVO_GRAPHICS", choice, 1);
    Com<ID3D11Device> refused;
    EXPECT_LT(D3D11CreateDevice(adapter_, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1,
                                D3D11_SDK_VERSION, &refused, nullptr, nullptr),
              0)
        << choice;
    EXPECT_EQ(refused.p, nullptr);
  }
  // Unnamed, the device is a hardware device: a CPU rasterizer does not make one.
  unsetenv("PLAVO_GRAPHICS");
  DXGI_ADAPTER_DESC desc{};
  ASSERT_EQ(adapter_->GetDesc(&desc), S_OK);
  std::string renderer;
  for (const char16_t* c = desc.Description; *c != 0; ++c) renderer += static_cast<char>(*c);
  Com<ID3D11Device> unnamed;
  const HRESULT made = D3D11CreateDevice(adapter_, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1,
                                         D3D11_SDK_VERSION, &unnamed, nullptr, nullptr);
  if (ZeRad::GlRenderer_IsCpuRasterizer(renderer) != 0)
    EXPECT_EQ(made, DXGI_ERROR_UNSUPPORTED) << renderer;
  else
    EXPECT_EQ(made, S_OK) << renderer;
  setenv("PLAVO_GRAPHICS", "d3d11", 1);
  Com<ID3D11Device> allowed;
  EXPECT_EQ(D3D11CreateDevice(adapter_, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1,
                              D3D11_SDK_VERSION, &allowed, nullptr, nullptr),
            S_OK);
  // Only feature level 11_0 is made: a list without it gets nothing.
  const D3D_FEATURE_LEVEL old = D3D_FEATURE_LEVEL_10_0;
  Com<ID3D11Device> lower;
  EXPECT_LT(D3D11CreateDevice(adapter_, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &old, 1,
                              D3D11_SDK_VERSION, &lower, nullptr, nullptr),
            0);
}

TEST_F(D3D11StandInTest, FormatAndMultisampleAnswers) {
  struct Case {
    DXGI_FORMAT format;
    UINT must;
    UINT mustNot;
  };
  const Case cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET, 0},
      {DXGI_FORMAT_B8G8R8X8_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET, 0},
      {DXGI_FORMAT_B4G4R4A4_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D, 0},
      {DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL, D3D11_FORMAT_SUPPORT_RENDER_TARGET},
      {DXGI_FORMAT_D32_FLOAT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL, 0},
      {DXGI_FORMAT_D16_UNORM, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL, 0},
      {DXGI_FORMAT_BC1_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D, D3D11_FORMAT_SUPPORT_RENDER_TARGET},
      {DXGI_FORMAT_BC7_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D, D3D11_FORMAT_SUPPORT_RENDER_TARGET},
      {DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET, 0},
  };
  for (const Case& c : cases) {
    UINT support = 0;
    ASSERT_EQ(device_->CheckFormatSupport(c.format, &support), S_OK) << c.format;
    EXPECT_EQ(support & c.must, c.must) << c.format;
    EXPECT_EQ(support & c.mustNot, 0u) << c.format;
  }
  // A format OpenGL lacks (R9G9B9E5 shared exponent, 67) is unsupported.
  UINT support = 1;
  EXPECT_LT(device_->CheckFormatSupport(static_cast<DXGI_FORMAT>(67), &support), 0);
  EXPECT_EQ(support, 0u);
  UINT levels = 0;
  EXPECT_EQ(device_->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &levels), S_OK);
  EXPECT_EQ(levels, 1u);
  EXPECT_EQ(device_->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 64, &levels), S_OK);
  EXPECT_EQ(levels, 0u);
}

TEST_F(D3D11StandInTest, TexturesKeepTheirBytesInEveryUploadFormat) {
  struct Case {
    DXGI_FORMAT format;
    UINT bytes;
  };
  for (const Case c : {Case{DXGI_FORMAT_R8G8B8A8_UNORM, 4}, Case{DXGI_FORMAT_B8G8R8A8_UNORM, 4},
                       Case{DXGI_FORMAT_B5G6R5_UNORM, 2}, Case{DXGI_FORMAT_B5G5R5A1_UNORM, 2},
                       Case{DXGI_FORMAT_B4G4R4A4_UNORM, 2}, Case{DXGI_FORMAT_R8_UNORM, 1},
                       Case{DXGI_FORMAT_R16G16B16A16_FLOAT, 8}}) {
    const UINT w = 5, h = 3, pitch = w * c.bytes + 3;  // a pitch wider than the row
    std::vector<uint8_t> source(size_t{pitch} * h);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 + 11);
    if (c.format == DXGI_FORMAT_R16G16B16A16_FLOAT)  // only finite halves survive unchanged
      for (size_t i = 1; i < source.size(); i += 2) source[i] &= 0x3B;
    Com<ID3D11Texture2D> t = Texture(c.format, w, h, D3D11_BIND_SHADER_RESOURCE, source.data(), pitch);
    const std::vector<uint8_t> back = Read(t, c.bytes);
    for (UINT y = 0; y < h; ++y)
      EXPECT_EQ(0, std::memcmp(back.data() + y * w * c.bytes, source.data() + y * pitch, w * c.bytes))
          << "format " << c.format << " row " << y;
  }
  // A box update changes only the box.
  std::vector<uint32_t> zero(16, 0);
  Com<ID3D11Texture2D> t = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, D3D11_BIND_SHADER_RESOURCE,
                                   zero.data(), 16);
  const uint32_t patch[2] = {0xAABBCCDDu, 0x11223344u};
  const D3D11_BOX box{1, 2, 0, 3, 3, 1};
  context_->UpdateSubresource(t, 0, &box, patch, 8, 0);
  std::vector<uint8_t> back = Read(t, 4);
  std::vector<uint32_t> pixels(16);
  std::memcpy(pixels.data(), back.data(), 64);
  for (int i = 0; i < 16; ++i) {
    const uint32_t want = i == 9 ? patch[0] : i == 10 ? patch[1] : 0;
    EXPECT_EQ(pixels[i], want) << i;
  }
}

// A staging copy brings back every subresource as it is: each slice and mip of a compressed
// texture array (the driver hands a compressed level over with all its slices at once) and
// each depth layer of a volume texture, none past the staging memory.
TEST_F(D3D11StandInTest, StagingCopiesKeepEverySliceAndDepthLayer) {
  auto fill = [](std::vector<uint8_t>& bytes, int seed) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 29 + seed * 71 + 5);
  };
  auto mapped = [&](ID3D11Resource* staging, UINT subresource, size_t bytes) {
    D3D11_MAPPED_SUBRESOURCE m{};
    EXPECT_EQ(context_->Map(staging, subresource, D3D11_MAP_READ, 0, &m), S_OK);
    std::vector<uint8_t> out(bytes);
    if (m.pData != nullptr) std::memcpy(out.data(), m.pData, bytes);
    context_->Unmap(staging, subresource);
    return out;
  };
  // BC1: 8 bytes a 4 x 4 block; 8 x 8 then 4 x 4, two slices.
  const size_t blockBytes[2] = {32, 8};
  std::vector<uint8_t> levels[4];
  D3D11_SUBRESOURCE_DATA init[4];
  for (UINT slice = 0; slice < 2; ++slice)
    for (UINT mip = 0; mip < 2; ++mip) {
      std::vector<uint8_t>& bytes = levels[slice * 2 + mip];
      bytes.resize(blockBytes[mip]);
      fill(bytes, static_cast<int>(slice * 2 + mip));
      init[slice * 2 + mip] = {bytes.data(), mip == 0 ? 16u : 8u, 0};
    }
  D3D11_TEXTURE2D_DESC desc{8, 8, 2, 2, DXGI_FORMAT_BC1_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE, 0, 0};
  Com<ID3D11Texture2D> array, arrayCopy;
  ASSERT_EQ(device_->CreateTexture2D(&desc, init, &array), S_OK);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ASSERT_EQ(device_->CreateTexture2D(&desc, nullptr, &arrayCopy), S_OK);
  context_->CopyResource(arrayCopy, array);
  for (UINT sub = 0; sub < 4; ++sub)
    EXPECT_EQ(mapped(arrayCopy, sub, levels[sub].size()), levels[sub]) << "slice " << sub / 2 << " mip " << sub % 2;

  // 4 x 2 texels, 3 layers deep.
  std::vector<uint8_t> volume(4 * 2 * 3 * 4);
  fill(volume, 9);
  D3D11_TEXTURE3D_DESC desc3{4, 2, 3, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                             D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA volumeInit{volume.data(), 16, 32};
  Com<ID3D11Texture3D> deep, deepCopy;
  ASSERT_EQ(device_->CreateTexture3D(&desc3, &volumeInit, &deep), S_OK);
  desc3.Usage = D3D11_USAGE_STAGING;
  desc3.BindFlags = 0;
  desc3.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ASSERT_EQ(device_->CreateTexture3D(&desc3, nullptr, &deepCopy), S_OK);
  context_->CopyResource(deepCopy, deep);
  EXPECT_EQ(mapped(deepCopy, 0, volume.size()), volume);
}

TEST_F(D3D11StandInTest, BuffersMapUpdateAndCopy) {
  const uint8_t init[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  D3D11_BUFFER_DESC desc{8, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA data{init, 0, 0};
  Com<ID3D11Buffer> buffer;
  ASSERT_EQ(device_->CreateBuffer(&desc, &data, &buffer), S_OK);
  const uint8_t patch[3] = {9, 9, 9};
  const D3D11_BOX box{2, 0, 0, 5, 1, 1};
  context_->UpdateSubresource(buffer, 0, &box, patch, 0, 0);
  D3D11_BUFFER_DESC staging{8, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
  Com<ID3D11Buffer> copy;
  ASSERT_EQ(device_->CreateBuffer(&staging, nullptr, &copy), S_OK);
  context_->CopyResource(copy, buffer);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(context_->Map(copy, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  const uint8_t want[8] = {1, 2, 9, 9, 9, 6, 7, 8};
  EXPECT_EQ(0, std::memcmp(mapped.pData, want, 8));
  context_->Unmap(copy, 0);
  // A default buffer cannot be mapped; a zero-sized one cannot be made.
  EXPECT_LT(context_->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), 0);
  D3D11_BUFFER_DESC empty{0, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  Com<ID3D11Buffer> none;
  EXPECT_LT(device_->CreateBuffer(&empty, nullptr, &none), 0);
}

TEST_F(D3D11StandInTest, CompiledShaderByteCodeIsRefused) {
  const uint8_t code[] = {'D', 'X', 'B', 'C', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                          15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
  Com<ID3D11VertexShader> vs;
  EXPECT_LT(device_->CreateVertexShader(code, sizeof code, nullptr, &vs), 0);
  EXPECT_EQ(vs.p, nullptr);
  Com<ID3D11PixelShader> ps;
  EXPECT_LT(device_->CreatePixelShader(code, sizeof code, nullptr, &ps), 0);
  // Our package of the wrong stage, and one cut short.
  const auto vertex = ZeRad::GlslPackage_Make(ZeRad::kGlslStageVertex, kVertexSource);
  EXPECT_LT(device_->CreatePixelShader(vertex.data(), vertex.size(), nullptr, &ps), 0);
  EXPECT_LT(device_->CreateVertexShader(vertex.data(), vertex.size() - 40, nullptr, &vs), 0);
  // Source that does not compile.
  const auto broken = ZeRad::GlslPackage_Make(ZeRad::kGlslStagePixel, "void main() { nonsense; }");
  EXPECT_LT(device_->CreatePixelShader(broken.data(), broken.size(), nullptr, &ps), 0);
}

TEST_F(D3D11StandInDrawTest, ClearAndDrawKeepTopRowFirstAndTexelCentres) {
  Com<ID3D11Texture2D> target =
      Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
  const float black[4] = {0, 0, 0, 1};
  context_->ClearRenderTargetView(rtv, black);
  // A 2 x 2 texture: red, green on the top row; blue, white below.
  const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  Com<ID3D11Texture2D> image =
      Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, D3D11_BIND_SHADER_RESOURCE, texels, 8);
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device_->CreateShaderResourceView(image, nullptr, &srv), S_OK);
  DrawQuad(rtv, 8, 8, srv, 2, 2, 6, 6);
  const std::vector<uint8_t> bytes = Read(target, 4);
  auto at = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + (y * 8 + x) * 4, 4);
    return v;
  };
  // Each texel covers exactly a 2 x 2 block: point sampling at pixel centres maps onto texel
  // centres with no bleeding; outside the quad the clear colour stays.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t want = 0xFF000000u;
      if (x >= 2 && x < 6 && y >= 2 && y < 6) want = texels[(y >= 4 ? 2 : 0) + (x >= 4 ? 1 : 0)];
      EXPECT_EQ(at(x, y), want) << x << "," << y;
    }
}

TEST_F(D3D11StandInDrawTest, BlendFactorsAndCulling) {
  Com<ID3D11Texture2D> target =
      Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
  const float blue[4] = {0, 0, 1, 1};
  context_->ClearRenderTargetView(rtv, blue);
  const uint32_t white = 0xFFFFFFFFu;
  Com<ID3D11Texture2D> image = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_SHADER_RESOURCE, &white, 4);
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device_->CreateShaderResourceView(image, nullptr, &srv), S_OK);
  D3D11_BLEND_DESC blend{};
  blend.RenderTarget[0] = {TRUE, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
                           D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
                           D3D11_COLOR_WRITE_ENABLE_ALL};
  Com<ID3D11BlendState> alpha;
  ASSERT_EQ(device_->CreateBlendState(&blend, &alpha), S_OK);
  context_->OMSetBlendState(alpha, nullptr, 0xFFFFFFFFu);
  DrawQuad(rtv, 4, 4, srv, 0, 0, 2, 4, 0x80FF0000u);  // half-transparent red, left half
  // Back-face culling of Direct3D: the quad is clockwise on screen, so culling the front face
  // drops it and culling the back keeps it.
  D3D11_RASTERIZER_DESC cullFront{D3D11_FILL_SOLID, D3D11_CULL_FRONT, FALSE, 0, 0, 0, TRUE,
                                  FALSE, FALSE, FALSE};
  Com<ID3D11RasterizerState> front;
  ASSERT_EQ(device_->CreateRasterizerState(&cullFront, &front), S_OK);
  context_->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
  raster_.p->Release();
  raster_.p = front.p;
  front.p = nullptr;
  DrawQuad(rtv, 4, 4, srv, 2, 0, 4, 2, 0xFF00FF00u);  // culled: stays blue
  const std::vector<uint8_t> bytes = Read(target, 4);
  // Red 255 * 128/255 over blue: the GPU rounds, so within one step.
  EXPECT_NEAR(bytes[0], 128, 1);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_NEAR(bytes[2], 127, 1);
  const size_t right = (0 * 4 + 3) * 4;
  EXPECT_EQ(bytes[right + 0], 0);
  EXPECT_EQ(bytes[right + 1], 0);
  EXPECT_EQ(bytes[right + 2], 255);
}

// The context's later revision clears rectangles of a render target and leaves the rest: row 0
// is the top row, as the rectangles count.
TEST_F(D3D11StandInDrawTest, ClearViewClearsItsRectanglesAlone) {
  Com<ID3D11Texture2D> target =
      Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
  const float blue[4] = {0, 0, 1, 1}, red[4] = {1, 0, 0, 1};
  context_->ClearRenderTargetView(rtv, blue);
  Com<ID3D11DeviceContext1> context1;
  ASSERT_EQ(context_->QueryInterface(IID_ID3D11DeviceContext1, reinterpret_cast<void**>(&context1)), S_OK);
  const D3D11_RECT rects[2] = {{1, 0, 3, 1}, {0, 3, 1, 4}};
  context1->ClearView(rtv, red, rects, 2);
  const std::vector<uint8_t> bytes = Read(target, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const bool cleared = (y == 0 && x >= 1 && x < 3) || (y == 3 && x == 0);
      EXPECT_EQ(bytes[size_t(y * 4 + x) * 4], cleared ? 255 : 0) << x << "," << y;
      EXPECT_EQ(bytes[size_t(y * 4 + x) * 4 + 2], cleared ? 0 : 255) << x << "," << y;
    }
}

TEST_F(D3D11StandInDrawTest, SwapChainPresentsIntoTheWindow) {
  HWND window = plavo_test::OpenPresentWindow(u"StandInSwapChainTest", u"swap chain");
  ASSERT_NE(window, nullptr);
  Com<IDXGIFactory2> factory2;
  ASSERT_EQ(factory_->QueryInterface(IID_IDXGIFactory2, reinterpret_cast<void**>(&factory2)), S_OK);
  DXGI_SWAP_CHAIN_DESC1 desc{160, 120, DXGI_FORMAT_R8G8B8A8_UNORM, FALSE, {1, 0},
                             DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT, 2,
                             DXGI_SCALING_STRETCH, DXGI_SWAP_EFFECT_DISCARD,
                             DXGI_ALPHA_MODE_UNSPECIFIED, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH};
  Com<IDXGISwapChain1> chain;
  ASSERT_EQ(factory2->CreateSwapChainForHwnd(device_, window, &desc, nullptr, nullptr, &chain), S_OK);
  {
    Com<ID3D11Texture2D> back;
    ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&back)), S_OK);
    Com<ID3D11RenderTargetView> rtv;
    ASSERT_EQ(device_->CreateRenderTargetView(back, nullptr, &rtv), S_OK);
    const float green[4] = {0, 1, 0, 1};
    context_->ClearRenderTargetView(rtv, green);
    // The top half red, drawn: the screen must show it on top.
    const uint32_t red = 0xFF0000FFu;
    Com<ID3D11Texture2D> image = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_SHADER_RESOURCE, &red, 4);
    Com<ID3D11ShaderResourceView> srv;
    ASSERT_EQ(device_->CreateShaderResourceView(image, nullptr, &srv), S_OK);
    DrawQuad(rtv, 160, 120, srv, 0, 0, 160, 60);
    context_->OMSetRenderTargets(0, nullptr, nullptr);
    // Resizing is refused while the back buffer is held.
    EXPECT_LT(chain->ResizeBuffers(2, 80, 60, DXGI_FORMAT_R8G8B8A8_UNORM, 0), 0);
  }
  const fs::path dir = fs::temp_directory_path() / ("plavo-d3d11-standin-" + std::to_string(getpid()));
  const plavo_test::ScreenPicture shot = plavo_test::PresentUntilTheScreenShows(
      *g_display, dir, [&] { EXPECT_EQ(chain->Present(0, 0), S_OK); },
      [](const plavo_test::ScreenPicture& s) {
        return s.At(40 + 80, 30 + 20) == std::array<int, 3>{255, 0, 0} &&
               s.At(40 + 80, 30 + 100) == std::array<int, 3>{0, 255, 0};
      });
  ASSERT_FALSE(shot.rgb.empty()) << "the screen could not be read";
  auto pixel = [&](int x, int y) { return shot.At(x, y); };
  EXPECT_EQ(pixel(40 + 80, 30 + 20), (std::array<int, 3>{255, 0, 0})) << dir;
  EXPECT_EQ(pixel(40 + 80, 30 + 100), (std::array<int, 3>{0, 255, 0})) << dir;
  EXPECT_EQ(pixel(40 + 1, 30 + 59), (std::array<int, 3>{255, 0, 0})) << dir;
  EXPECT_EQ(pixel(40 + 158, 30 + 60), (std::array<int, 3>{0, 255, 0})) << dir;
  EXPECT_EQ(pixel(20, 20), (std::array<int, 3>{0, 0, 0})) << dir;
  // With the back buffer let go, resizing works and the new buffer has the new size.
  ASSERT_EQ(chain->ResizeBuffers(2, 80, 60, DXGI_FORMAT_R8G8B8A8_UNORM, 0), S_OK);
  Com<ID3D11Texture2D> back;
  ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&back)), S_OK);
  D3D11_TEXTURE2D_DESC t{};
  back->GetDesc(&t);
  EXPECT_EQ(t.Width, 80u);
  EXPECT_EQ(t.Height, 60u);
  DXGI_SWAP_CHAIN_DESC d{};
  ASSERT_EQ(chain->GetDesc(&d), S_OK);
  EXPECT_EQ(d.OutputWindow, window);
  Com<IDXGIOutput> output;
  EXPECT_EQ(chain->GetContainingOutput(&output), S_OK);
  back.Reset();
  chain.Reset();
  plavo_test::ClosePresentWindow(window, u"StandInSwapChainTest");
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace

namespace {

// Another program may destroy the window a swap chain presents into (a window manager that
// crashed, `xdotool windowclose`): the presents that follow must neither end the program through
// Xlib's default error handler nor leave the device without its OpenGL context, which every call
// after them, the releases at shut-down too, goes through.
TEST_F(D3D11StandInDrawTest, APresentIntoAWindowAnotherProgramDestroyedLeavesTheDeviceWorking) {
  HWND window = plavo_test::OpenPresentWindow(u"StandInGoneWindowTest", u"gone window");
  ASSERT_NE(window, nullptr);
  Com<IDXGIFactory2> factory2;
  ASSERT_EQ(factory_->QueryInterface(IID_IDXGIFactory2, reinterpret_cast<void**>(&factory2)), S_OK);
  DXGI_SWAP_CHAIN_DESC1 desc{160, 120, DXGI_FORMAT_R8G8B8A8_UNORM, FALSE, {1, 0},
                             DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT, 2,
                             DXGI_SCALING_STRETCH, DXGI_SWAP_EFFECT_DISCARD,
                             DXGI_ALPHA_MODE_UNSPECIFIED, 0};
  Com<IDXGISwapChain1> chain;
  ASSERT_EQ(factory2->CreateSwapChainForHwnd(device_, window, &desc, nullptr, nullptr, &chain), S_OK);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  SDL_Delay(100);
  plavo_test::RunCommand("DISPLAY=" + g_display->display() +
                         " xdotool search --name '^gone window$' windowclose 2>/dev/null");
  SDL_Delay(200);
  for (int i = 0; i < 4; ++i) {
    chain->Present(0, 0);
    SDL_Delay(50);
  }
  // The device still draws and reads back, and a state it made is released through its context.
  const uint32_t blue = 0xFFFF0000u;
  Com<ID3D11Texture2D> image = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_SHADER_RESOURCE, &blue, 4);
  const std::vector<uint8_t> bytes = Read(image, 4);
  ASSERT_EQ(bytes.size(), 4u);
  EXPECT_EQ(bytes[2], 255);
  D3D11_SAMPLER_DESC point{};
  point.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  point.AddressU = point.AddressV = point.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  point.MaxLOD = D3D11_FLOAT32_MAX;
  Com<ID3D11SamplerState> sampler;
  ASSERT_EQ(device_->CreateSamplerState(&point, &sampler), S_OK);
  sampler.Reset();
  chain.Reset();
  plavo_test::ClosePresentWindow(window, u"StandInGoneWindowTest");
}

}  // namespace

namespace {

// Every object's OpenGL names go with the device's own context, whichever context is current
// when the object is let go: another one (a second device, a probe of the driver) or none at
// all. Names of the same numbers in the other context stay, and it stays current.
TEST_F(D3D11StandInDrawTest, ObjectsGoThroughTheDevicesOwnContextWhateverIsCurrent) {
  Com<ID3D11Texture2D> target = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, D3D11_BIND_RENDER_TARGET);
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
  const uint32_t red = 0xFF0000FFu;
  Com<ID3D11Texture2D> image = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_SHADER_RESOURCE, &red, 4);
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device_->CreateShaderResourceView(image, nullptr, &srv), S_OK);
  DrawQuad(rtv, 8, 8, srv, 0, 0, 8, 8);  // links the shaders' program
  context_->ClearState();
  D3D11_TEXTURE3D_DESC volumeDesc{2, 2, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE, 0, 0};
  Com<ID3D11Texture3D> volume;
  ASSERT_EQ(device_->CreateTexture3D(&volumeDesc, nullptr, &volume), S_OK);

  // Another context with names of every kind, current while the objects go.
  ZeRad::GL_CONTEXT other;
  std::string why;
  ASSERT_EQ(ZeRad::GlContext_Create(&other, &why), 0) << why;
  constexpr int kNames = 64;
  GLuint textures[kNames], buffers[kNames], samplers[kNames], shaders[kNames];
  glGenTextures(kNames, textures);
  glGenBuffers(kNames, buffers);
  glGenSamplers(kNames, samplers);
  for (int i = 0; i < kNames; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[i]);
    glBindSampler(0, samplers[i]);
    shaders[i] = glCreateShader(GL_VERTEX_SHADER);
  }
  auto otherNamesLive = [&] {
    int live = 0;
    for (int i = 0; i < kNames; ++i)
      live += (glIsTexture(textures[i]) && glIsBuffer(buffers[i]) && glIsSampler(samplers[i]) &&
               glIsShader(shaders[i])) ? 1 : 0;
    return live;
  };
  ASSERT_EQ(otherNamesLive(), kNames);
  srv.Reset();
  image.Reset();
  vertices_.Reset();
  sampler_.Reset();
  vs_.Reset();  // its program goes too
  EXPECT_EQ(SDL_GL_GetCurrentContext(), other.context);
  EXPECT_EQ(otherNamesLive(), kNames);

  // None current: the objects still go, through the device's context.
  SDL_GL_MakeCurrent(other.home, nullptr);
  volume.Reset();
  rtv.Reset();
  target.Reset();

  // The device draws on, and its last objects and the device itself go while the other is
  // current; a shader outliving the device goes last, with the programs it was linked into.
  const uint32_t blue = 0xFFFF0000u;
  Com<ID3D11Texture2D> after = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_SHADER_RESOURCE, &blue, 4);
  const std::vector<uint8_t> bytes = Read(after, 4);
  ASSERT_EQ(bytes.size(), 4u);
  EXPECT_EQ(bytes[2], 255);
  ASSERT_EQ(ZeRad::GlContext_MakeCurrent(&other, nullptr), 0);
  after.Reset();
  tint_.Reset();
  layout_.Reset();
  raster_.Reset();
  context_.Reset();
  device_.Reset();
  ps_.Reset();
  EXPECT_EQ(SDL_GL_GetCurrentContext(), other.context);
  EXPECT_EQ(otherNamesLive(), kNames);
  ZeRad::GlContext_Destroy(&other);
}

// The window a swap chain presents into may go before its first present, while the device is
// still starting (a user closing it at once, another program destroying it): the present fails
// or drops the frame, and the device keeps its context for every call and release after it.
TEST_F(D3D11StandInDrawTest, AWindowGoneBeforeItsFirstPresentLeavesTheDeviceWorking) {
  for (const bool destroyedHere : {false, true}) {
    SCOPED_TRACE(destroyedHere ? "destroyed by the program" : "destroyed by another program");
    HWND window = plavo_test::OpenPresentWindow(u"StandInGoneFirstTest", u"gone first");
    ASSERT_NE(window, nullptr);
    Com<IDXGIFactory2> factory2;
    ASSERT_EQ(factory_->QueryInterface(IID_IDXGIFactory2, reinterpret_cast<void**>(&factory2)), S_OK);
    DXGI_SWAP_CHAIN_DESC1 desc{160, 120, DXGI_FORMAT_R8G8B8A8_UNORM, FALSE, {1, 0},
                               DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT, 2,
                               DXGI_SCALING_STRETCH, DXGI_SWAP_EFFECT_DISCARD,
                               DXGI_ALPHA_MODE_UNSPECIFIED, 0};
    Com<IDXGISwapChain1> chain;
    ASSERT_EQ(factory2->CreateSwapChainForHwnd(device_, window, &desc, nullptr, nullptr, &chain), S_OK);
    if (destroyedHere) {
      plavo_test::ClosePresentWindow(window, u"StandInGoneFirstTest");
    } else {
      plavo_test::RunCommand("DISPLAY=" + g_display->display() +
                             " xdotool search --name '^gone first$' windowclose 2>/dev/null");
      SDL_Delay(100);
    }
    for (int i = 0; i < 3; ++i) chain->Present(0, 0);
    const uint32_t blue = 0xFFFF0000u;
    Com<ID3D11Texture2D> image = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_SHADER_RESOURCE, &blue, 4);
    const std::vector<uint8_t> bytes = Read(image, 4);
    ASSERT_EQ(bytes.size(), 4u);
    EXPECT_EQ(bytes[2], 255);
    image.Reset();
    chain.Reset();
    if (!destroyedHere) plavo_test::ClosePresentWindow(window, u"StandInGoneFirstTest");
  }
}

}  // namespace
