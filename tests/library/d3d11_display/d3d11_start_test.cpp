// The Direct3D 11 back end started through the library on a real display (its own Xvfb, Mesa's
// llvmpipe), chosen with PLAVO_GRAPHICS=d3d11: the device set-up's capabilities and format
// table, the log of the start-up, the screen cleared to the background colour and presented into
// the window (checked on a screenshot), a shut-down that leaves no Direct3D object alive, and
// device restores that keep graphs, buffers, the camera and the input not read yet.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <tuple>
#include <iterator>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/d3d_standin_support.h"
#include "fixtures/hardware_library.h"
#include "fixtures/restore_input.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/system/library_init.h"
#include "library/core/message_pump.h"
#include "library/window/window.h"
#include "library/d3d11/d3d11_adapters.h"
#include "library/d3d11/d3d11_constant_buffer.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/screen_mode.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_shader.h"
#include "library/d3d11/d3d11_resources.h"
#include "library/core/char_code.h"
#include "library/core/memory.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/buffer.h"
#include "library/graphics/shader.h"
#include "library/graphics/shadow_map.h"
#include "library/graphics/mask.h"
#include "library/graphics/camera.h"
#include "library/graphics/light.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/graphics/window_layered.h"
#include "platform/d3d/d3d11_shader_package.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/light.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"
#include "library/image/color_format.h"
#include "library/image/color_pack.h"
#include "library/image/dds.h"
#include "library/image/image_ops.h"
#include "library/d3d11/d3d11_window_target.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/core/input.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_inject.h"

namespace {

namespace fs = std::filesystem;
using namespace ZeRad;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class D3D11StartTest : public plavo_test::HardwareLibraryTest {
 protected:
  D3D11StartTest() : HardwareLibraryTest("d3d11-start", 320, 240) {}
  void SetUp() override {
    SetWindowTitle("D3D11StartTest");
    HardwareLibraryTest::SetUp();
  }
};

TEST_F(D3D11StartTest, StartsPresentsAndEndsWithNothingLeft) {
  EXPECT_EQ(GraphSystem.HardwareActive, 1);
  EXPECT_EQ(DxApi_IsD3D11DeviceCreated(), 1);
  // Feature level 11_0's capabilities.
  EXPECT_EQ(DxApi_GetD3D11FeatureLevel(), D3D_FEATURE_LEVEL_11_0);
  EXPECT_EQ(GraphSystem.MaxTextureWidth, 16384);
  EXPECT_EQ(GraphSystem.MaxSquareTextureSize, 16384);
  EXPECT_EQ(GraphSystem.RenderTargetCount, 8);
  EXPECT_EQ(GraphSystem.MaxPrimitiveCount, 2147483647);
  EXPECT_EQ(GraphSystem.VertexColorBGRA, 1);
  EXPECT_EQ(GraphSystem.SeparateAlphaBlend, 1);
  EXPECT_EQ(std::u16string(Graphics_ApiName), u"DirectX 11");
  EXPECT_EQ(Graphics_DeviceName[0], u'O');  // "OpenGL ..."
  // The format table from what the driver offers (llvmpipe has every format asked for).
  const D3D11FORMATTABLE& f = Graphics_D3D11_Formats;
  EXPECT_EQ(f.kinds[0], DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(f.kinds[6], DXGI_FORMAT_B5G6R5_UNORM);
  EXPECT_EQ(f.kinds[7], DXGI_FORMAT_B8G8R8X8_UNORM);
  EXPECT_EQ(f.kinds[8], DXGI_FORMAT_B4G4R4A4_UNORM);
  EXPECT_EQ(f.kinds[12], DXGI_FORMAT_BC1_UNORM);
  EXPECT_EQ(f.kinds[13], DXGI_FORMAT_R8G8B8A8_UNORM);  // DXT2 through kind 9
  EXPECT_EQ(f.kinds[16], DXGI_FORMAT_BC3_UNORM);
  EXPECT_EQ(f.kinds[36], DXGI_FORMAT_B8G8R8X8_UNORM);
  EXPECT_EQ(f.kinds[49], f.kinds[36]);  // a 32-bit screen copies as drawable 32-bit
  EXPECT_EQ(f.depth16.depthView, DXGI_FORMAT_D16_UNORM);
  EXPECT_EQ(f.depth24.depthView, DXGI_FORMAT_D24_UNORM_S8_UINT);
  EXPECT_EQ(f.depth32.depthView, DXGI_FORMAT_D32_FLOAT);
  // The main window target, its depth buffer and the standard objects.
  D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->backBufferDesc.Width, 320u);
  EXPECT_EQ(main->backBufferDesc.Height, 240u);
  EXPECT_NE(Graphics_D3D11_DepthBuffer.view, nullptr);
  EXPECT_NE(Graphics_D3D11_DeviceObjects.vmaxView, nullptr);
  EXPECT_NE(Graphics_D3D11_DeviceObjects.standardVertexBuffer, nullptr);
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), 7);
  // Every standard shader and input layout came out of the packed packages; a second load of
  // the packages finds them loaded.
  const D3D11STANDARDSHADERS& shaders = Graphics_D3D11_Shaders;
  for (ID3D11PixelShader* p : shaders.texture) EXPECT_NE(p, nullptr);
  for (ID3D11PixelShader* p : shaders.noTexture) EXPECT_NE(p, nullptr);
  for (ID3D11InputLayout* l : shaders.layout) EXPECT_NE(l, nullptr);
  EXPECT_NE(shaders.reverseChannelMask[3], nullptr);
  EXPECT_NE(shaders.transfer8Layout, nullptr);
  const uint8_t* image = Graphics_D3D11_ShaderPackages.base2DImage;
  EXPECT_EQ(Graphics_D3D11_ShaderPackage_LoadBase(), 1);
  EXPECT_EQ(Graphics_D3D11_ShaderPackages.base2DImage, image);
  // The shaders' release, as at every device restore, keeps the package for the next device;
  // it goes with the back end.
  ASSERT_EQ(Graphics_D3D11_Shader_TerminateStandard(), 0);
  EXPECT_EQ(Graphics_D3D11_ShaderPackages.baseLoaded, 1);
  ASSERT_EQ(Graphics_D3D11_Shader_Base_Setup(), 0);

  // A failed creation counts nothing; multisampling comes down to what the driver has (4).
  const int buffers = DxApi_D3D11ObjectCount[kD3D11CountBuffer];
  const D3D11_BUFFER_DESC empty{0, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  ID3D11Buffer* none = nullptr;
  EXPECT_LT(DxApi_ID3D11Device_CreateBuffer(&empty, nullptr, &none), 0);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountBuffer], buffers);
  int count = 8, quality = 5;
  EXPECT_EQ(DxApi_D3D11_AdjustMultisample(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(quality, 0);  // one quality level: lowered to 0
  count = 8;
  quality = 3;
  EXPECT_EQ(DxApi_D3D11_AdjustMultisample(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 1), -1);
  EXPECT_EQ(quality, 0);

  // The screen cleared to the background colour shows in the window.
  Graphics_BackgroundColor = BACKGROUND_COLOR{1, 40, 160, 220, 255};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(FlipScreen(), 0);
    Window_ProcessMessages();
  }
  // Read back through the front end: one pixel, and a rectangle as a CPU image.
  EXPECT_EQ(static_cast<uint32_t>(ReadDrawTargetPixel(10, 10)), 0xFF28A0DCu);
  BASEIMAGE part{};
  ASSERT_EQ(CreateARGB8BaseImage(4, 2, &part), 0);
  ASSERT_EQ(GetDrawTargetImage(100, 100, 104, 102, &part), 0);
  const uint8_t* px = static_cast<uint8_t*>(part.Pixels) + part.Pitch + 3 * 4;
  EXPECT_EQ(px[0], 220);  // blue
  EXPECT_EQ(px[1], 160);
  EXPECT_EQ(px[2], 40);
  FreeBaseImage(&part);
  const std::vector<unsigned char> shot =
      Display().GrabKeeping((dir_ / "screen.png").string());
  ASSERT_FALSE(shot.empty());
  const int width = Display().width(), height = Display().height();
  int found = 0, minX = width, minY = height, maxX = -1, maxY = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = (size_t(y) * width + x) * 3;
      if (shot[i] == 40 && shot[i + 1] == 160 && shot[i + 2] == 220) {
        ++found;
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
      }
    }
  EXPECT_EQ(found, 320 * 240) << dir_;
  EXPECT_EQ(maxX - minX + 1, 320);
  EXPECT_EQ(maxY - minY + 1, 240);

  // The end releases every object it made and says so in the log.
  TerminateLibrary();
  for (int kind = 0; kind < kD3D11CountKinds; ++kind)
    EXPECT_EQ(DxApi_D3D11ObjectCount[kind], 0) << "kind " << kind;
  EXPECT_EQ(DxApi_IsD3D11DeviceCreated(), 0);
  EXPECT_EQ(Graphics_D3D11_ShaderPackages.baseLoaded, 0);
  const std::string log = ReadFile(dir_ / "Log.txt");
  for (const char* line :
       {"d3d11.dll の読み込み.... 成功", "IDXGIAdapter を列挙", "使用する機能レベル:D3D_FEATURE_LEVEL_11_0",
        "同時にレンダリングできるバッファの数:8", "最大テクスチャサイズ　幅:16384 高さ:16384",
        "32bit カラーフォーマットは DXGI_FORMAT_B8G8R8X8_UNORM です",
        "ＤＸＴ１テクスチャフォーマットは DXGI_FORMAT_BC1_UNORM です",
        "ＤＸＴ２テクスチャフォーマットは使えません", "24bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です",
        "深度バッファを作成します.... 成功", "シェーダーコード関係の初期化.... 成功",
        "各種 ID3D11InputLayout の作成.... 成功", "Direct3D11 のオブジェクト合計数 : 0"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// The bytes of a graph's first texture piece, through a staging copy, with the piece's size.
std::vector<uint8_t> ReadPiece(int graph, int* width, int* height, int* pitchBytes,
                               COLORFORMAT* format) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  if (g == nullptr || g->source == nullptr || g->source->pieceCount < 1) return {};
  const GRAPHTEXPIECE& piece = g->source->pieces[0];
  GRAPHTEX_D3D11* t = Graphics_D3D11_PieceTexture(&piece);
  if (t == nullptr) return {};
  BASEIMAGE image{};
  ID3D11Texture2D* staging = nullptr;
  if (Graphics_D3D11_Texture_ReadBack(t->texture, 0, 0, nullptr, &image, &staging) != 0) return {};
  *width = image.Width;
  *height = image.Height;
  *format = image.ColorFormat;
  const int row = image.Width * image.ColorFormat.BytesPerPixel;
  *pitchBytes = row;
  std::vector<uint8_t> bytes(size_t(row) * image.Height);
  for (int y = 0; y < image.Height; ++y)
    std::memcpy(bytes.data() + size_t(y) * row, static_cast<uint8_t*>(image.Pixels) + size_t(y) * image.Pitch, row);
  DxApi_ID3D11DeviceContext_Unmap_AnyThread(staging, 0, 0);
  DxApi_ID3D11Texture2D_Release(staging);
  return bytes;
}

TEST_F(D3D11StartTest, GraphsKeepTheirImagesInTextures) {
  const int texturesBefore = DxApi_D3D11ObjectCount[kD3D11CountTexture2D];
  const int viewsBefore = DxApi_D3D11ObjectCount[kD3D11CountShaderResourceView];
  // An image with alpha: its texture takes R8G8B8A8 and keeps every pixel.
  BASEIMAGE image{};
  ASSERT_EQ(CreateARGB8BaseImage(100, 60, &image), 0);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      uint8_t* p = static_cast<uint8_t*>(image.Pixels) + y * image.Pitch + x * 4;
      p[0] = static_cast<uint8_t>(x * 2);        // blue
      p[1] = static_cast<uint8_t>(y * 4);        // green
      p[2] = static_cast<uint8_t>(x + y);        // red
      p[3] = static_cast<uint8_t>(255 - x);      // alpha
    }
  const int graph = CreateGraphFromBaseImage(&image, nullptr);
  ASSERT_GE(graph, 0);
  int w = 0, h = 0, pitch = 0;
  COLORFORMAT format{};
  std::vector<uint8_t> bytes = ReadPiece(graph, &w, &h, &pitch, &format);
  ASSERT_FALSE(bytes.empty());
  ASSERT_GE(w, 100);
  ASSERT_GE(h, 60);
  EXPECT_EQ(format.RedMask, 0x000000FFu);  // R8G8B8A8
  auto texel = [&](int x, int y) { return bytes.data() + size_t(y) * pitch + x * 4; };
  int wrong = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      const uint8_t* p = texel(x, y);
      const uint8_t* s = static_cast<uint8_t*>(image.Pixels) + y * image.Pitch + x * 4;
      if (p[0] != s[2] || p[1] != s[1] || p[2] != s[0] || p[3] != s[3]) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  // A texture larger than the image repeats its last column and row once.
  if (w > 100) {
    for (int y = 0; y < 60; ++y) EXPECT_EQ(std::memcmp(texel(100, y), texel(99, y), 4), 0) << y;
  }
  if (h > 60) {
    EXPECT_EQ(std::memcmp(texel(0, 60), texel(0, 59), 100 * 4), 0);
  }
  FreeBaseImage(&image);

  // A drawable graph is cleared by a fill; its 32-bit texture has no alpha (B8G8R8X8).
  const int screen = CreateDrawableGraph(64, 32, 0);
  ASSERT_GE(screen, 0);
  ASSERT_EQ(FillGraph(screen, 10, 20, 30, 40), 0);
  bytes = ReadPiece(screen, &w, &h, &pitch, &format);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(format.AlphaMask, 0u);
  EXPECT_EQ(bytes[0], 30);  // blue
  EXPECT_EQ(bytes[1], 20);
  EXPECT_EQ(bytes[2], 10);

  // Block data goes into a texture of its own block format as it is, but not into a part of
  // it: that fails instead of claiming success.
  BASEIMAGE block{};
  SetupARGB8ColorFormat(&block.ColorFormat);
  block.ColorFormat.Format = COLORFORMAT_DXT1;
  block.ColorFormat.ColorBits = 4;
  block.Width = 8;
  block.Height = 8;
  std::vector<uint8_t> blocks(4 * 8);  // four 8-byte blocks: colour 0 white, every index 0
  for (int b = 0; b < 4; ++b) {
    blocks[b * 8 + 0] = 0xFF;
    blocks[b * 8 + 1] = 0xFF;
  }
  block.Pixels = blocks.data();
  const int dxt = CreateGraphFromBaseImage(&block, nullptr);
  ASSERT_GE(dxt, 0);
  GRAPHINFO* info = Graphics_Image_GetGraphInfo(dxt);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Graphics_D3D11_SourceFormat(info->source), DXGI_FORMAT_BC1_UNORM);
  const RECT part{0, 0, 4, 4};
  EXPECT_EQ(Graphics_Image_TransferBaseImageToGraph(&part, 4, 4, dxt, &block, nullptr, 0, 0, 1), -1);

  // Deleting the graphs gives their textures back.
  ReleaseHandle(graph);
  ReleaseHandle(screen);
  ReleaseHandle(dxt);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountTexture2D], texturesBefore);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountShaderResourceView], viewsBefore);
  TerminateLibrary();
  for (int kind = 0; kind < kD3D11CountKinds; ++kind)
    EXPECT_EQ(DxApi_D3D11ObjectCount[kind], 0) << "kind " << kind;
}

// The state cache against the device: unchanged values reach nothing, the force flag re-sends,
// table objects are shared and one-off objects owned.
TEST_F(D3D11StartTest, StateCacheSendsOnlyChanges) {
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  D3D11STATEOBJECTS& tables = Graphics_D3D11_StateObjects;
  // Start-up left point sampling from the table on every sampler.
  const int point = Graphics_D3D11_SamplerTableIndex(c.samplerDesc[0]);
  ASSERT_GE(point, 0);
  EXPECT_NE(tables.samplers[point], nullptr);
  EXPECT_EQ(c.sampler[5], tables.samplers[point]);
  EXPECT_EQ(c.drawMode, DrawSettings.SamplingMode);  // re-applied by the start-up's flip

  ASSERT_EQ(Graphics_D3D11_StateCache_SetCullMode(1), 0);
  EXPECT_EQ(c.rasterizerDirty, 1);
  ASSERT_EQ(Graphics_D3D11_StateObject_ApplyAll(), 0);
  EXPECT_EQ(c.rasterizerDirty, 0);
  EXPECT_EQ(c.rasterizer, tables.rasterizers[Graphics_D3D11_RasterizerTableIndex(c.rasterizerDesc)]);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetCullMode(1), 0);
  EXPECT_EQ(c.rasterizerDirty, 0);  // the same value again: nothing to do
  c.force = 1;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetCullMode(1), 0);
  c.force = 0;
  EXPECT_EQ(c.rasterizerDirty, 1);  // forced: sent again
  ASSERT_EQ(Graphics_D3D11_StateObject_ApplyAll(), 0);

  // Anisotropy 8 makes a one-off sampler the cache owns; the others' value (the front end's,
  // which the draws sent) goes back to the shared one.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetMaxAnisotropy(8, 3), 0);
  EXPECT_EQ(c.maxAnisotropy, -1);
  const int samplers = DxApi_D3D11ObjectCount[kD3D11CountSamplerState];
  ASSERT_EQ(Graphics_D3D11_StateObject_ApplyAll(), 0);
  EXPECT_EQ(c.samplerOwned[3], 1);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountSamplerState], samplers + 1);
  EXPECT_EQ(c.samplerDesc[0].MaxAnisotropy, static_cast<UINT>(DrawSettings.MaxAnisotropy));
  ASSERT_EQ(Graphics_D3D11_StateCache_SetMaxAnisotropy(DrawSettings.MaxAnisotropy, 3), 0);
  ASSERT_EQ(Graphics_D3D11_StateObject_ApplyAll(), 0);
  EXPECT_EQ(c.samplerOwned[3], 0);
  EXPECT_EQ(c.sampler[3], tables.samplers[point]);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountSamplerState], samplers);

  // Blend mode 1 with and without keeping the destination alpha are two table objects.
  const int32_t none[7] = {};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetBlend(1, none, 0), 0);
  ASSERT_EQ(Graphics_D3D11_StateObject_ApplyAll(), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetBlend(1, none, 1), 0);
  ASSERT_EQ(Graphics_D3D11_StateObject_ApplyAll(), 0);
  EXPECT_NE(tables.blends[2], nullptr);
  EXPECT_NE(tables.blends[3], nullptr);
  EXPECT_NE(tables.blends[2], tables.blends[3]);
  EXPECT_EQ(c.blend, tables.blends[3]);

  // Setting forwards: the additive colour goes to the pixel-stage base buffer, fog to the cache,
  // the default light (directional) to light 0 with its common-buffer entry.
  ASSERT_EQ(SetDrawAdditiveColor(255, 0, 51), 0);
  float add[4];
  std::memcpy(add, Graphics_D3D11_ConstantBuffers.pixelBase->image + 64, sizeof add);
  EXPECT_EQ(add[0], 1.0f);
  EXPECT_EQ(add[1], 0.0f);
  EXPECT_FLOAT_EQ(add[2], 0.2f);
  ASSERT_EQ(EnableFog(1), 0);
  EXPECT_EQ(c.fogEnable, 1);
  // A 2D draw that switched the cached fog off gives it back before a model draw.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetFogEnable(0), 0);
  ASSERT_EQ(Graphics_DrawSetting_ApplyFogEnable(), 0);
  EXPECT_EQ(c.fogEnable, 1);
  EXPECT_EQ(Graphics_Platform_ReapplyDeviceState(), 0);
  ASSERT_EQ(Graphics_Light_ApplySettings(), 0);
  EXPECT_EQ(c.lightEnable[0], 1);
  EXPECT_EQ(c.lights[0].type, 3);
  int32_t type = 0;
  std::memcpy(&type, Graphics_D3D11_ConstantBuffers.common->image, 4);
  EXPECT_EQ(type, 3);

  // Deleting a constant buffer bound to pixel slot 3 clears that cached binding.
  D3D11CONSTBUFFER* extra = Graphics_D3D11_ConstantBuffer_Create(32, 0);
  ASSERT_NE(extra, nullptr);
  ID3D11Buffer* bound = extra->buffer;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPSConstantBuffers(3, 1, &bound), 0);
  EXPECT_EQ(c.psConstants[3], bound);
  Graphics_D3D11_ConstantBuffer_Delete(extra);
  EXPECT_EQ(c.psConstants[3], nullptr);
  ID3D11Buffer* filter = Graphics_D3D11_ConstantBuffers.pixelFilter->buffer;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPSConstantBuffers(3, 1, &filter), 0);
  EXPECT_EQ(c.psConstants[3], filter);

  // A render-target slot above 7 is refused.
  EXPECT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, 9), -1);
  TerminateLibrary();
  for (int kind = 0; kind < kD3D11CountKinds; ++kind)
    EXPECT_EQ(DxApi_D3D11ObjectCount[kind], 0) << "kind " << kind;
}

// A device restore (mode 0) makes the device again, re-creates every graph's textures and fills
// them again from where the graphs came from.
TEST_F(D3D11StartTest, DeviceRestoreRefillsGraphs) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateARGB8BaseImage(16, 8, &image), 0);
  for (int i = 0; i < 16 * 8 * 4; ++i) static_cast<uint8_t*>(image.Pixels)[i] = static_cast<uint8_t>(i * 7);
  const int graph = CreateGraphFromBaseImage(&image, nullptr);
  FreeBaseImage(&image);
  ASSERT_GE(graph, 0);
  int w = 0, h = 0, pitch = 0;
  COLORFORMAT format{};
  const std::vector<uint8_t> before = ReadPiece(graph, &w, &h, &pitch, &format);
  ASSERT_FALSE(before.empty());
  const int textures = DxApi_D3D11ObjectCount[kD3D11CountTexture2D];
  ASSERT_EQ(Graphics_D3D11_RestoreOrChangeScreen(0, -1, -1, -1, -1), 0);
  EXPECT_EQ(DxApi_IsD3D11DeviceCreated(), 1);
  const std::vector<uint8_t> after = ReadPiece(graph, &w, &h, &pitch, &format);
  EXPECT_EQ(after, before);
  // The screen still clears and presents on the new device, through a sub back buffer again.
  EXPECT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(FlipScreen(), 0);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountTexture2D], textures);
  ReleaseHandle(graph);
  TerminateLibrary();
  for (int kind = 0; kind < kD3D11CountKinds; ++kind)
    EXPECT_EQ(DxApi_D3D11ObjectCount[kind], 0) << "kind " << kind;
  EXPECT_NE(ReadFile(dir_ / "Log.txt").find("グラフィックを復帰します"), std::string::npos);
}

// A device restore starts input again, which registers the pads anew: the pad dead zone the
// program set, a click and a key not read yet are still there after it.
TEST_F(D3D11StartTest, DeviceRestoreKeepsThePadDeadZoneAndTheClickNotReadYet) {
  plavo_test::ExpectInputNotReadYetKeptThrough([] { ASSERT_EQ(Graphics_Screen_RestoreSystem(), 0); });
}

// Rectangles of hardware graphs are filled: a drawable graph's through a plain-copy draw that
// writes the alpha as given, any other graph's (a sub-graph too) through a filled image moved in.
TEST_F(D3D11StartTest, RectanglesOfHardwareGraphsAreFilled) {
  auto pixel = [](int graph, int x, int y) {
    const RECT one{x, y, x + 1, y + 1};
    BASEIMAGE view{};
    if (Graphics_Screen_LockToBaseImage(&one, &view, graph, 0, 0, 1, 0) != 0) return 0x12345678u;
    int r = 0, g = 0, b = 0, a = 0;
    GetBaseImagePixel(&view, 0, 0, &r, &g, &b, &a);
    Graphics_Screen_UnlockBaseImage();
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
  };
  const int canvas = CreateDrawableGraph(32, 32, 1);
  ASSERT_GE(canvas, 0);
  ASSERT_EQ(FillGraph(canvas, 0, 0, 0, 255), 0);
  const int target = GetDrawTarget();
  EXPECT_EQ(FillGraphRect(canvas, 4, 4, 8, 8, 255, 0, 0, 128), 0);
  EXPECT_EQ(pixel(canvas, 4, 4), 0x80FF0000u);
  EXPECT_EQ(pixel(canvas, 11, 11), 0x80FF0000u);
  EXPECT_EQ(pixel(canvas, 3, 4), 0xFF000000u);
  EXPECT_EQ(pixel(canvas, 12, 11), 0xFF000000u);
  EXPECT_EQ(GetDrawTarget(), target);  // the draw state is as it was

  BASEIMAGE image{};
  ASSERT_EQ(CreateARGB8BaseImage(32, 32, &image), 0);
  FillBaseImage(&image, 0, 0, 0, 255);
  const int plain = CreateGraphFromBaseImage(&image, nullptr);
  FreeBaseImage(&image);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(FillGraphRect(plain, 2, 2, 4, 4, 0, 255, 0, 255), 0);
  EXPECT_EQ(pixel(plain, 2, 2), 0xFF00FF00u);
  EXPECT_EQ(pixel(plain, 5, 5), 0xFF00FF00u);
  EXPECT_EQ(pixel(plain, 6, 6), 0xFF000000u);
  const int sub = CreateSubGraph(8, 8, 16, 16, plain);
  ASSERT_GE(sub, 0);
  EXPECT_EQ(FillGraph(sub, 0, 0, 255, 255), 0);
  EXPECT_EQ(pixel(plain, 8, 8), 0xFF0000FFu);
  EXPECT_EQ(pixel(plain, 23, 23), 0xFF0000FFu);
  EXPECT_EQ(pixel(plain, 24, 24), 0xFF000000u);
  EXPECT_EQ(pixel(plain, 7, 8), 0xFF000000u);
  ReleaseHandle(sub);
  ReleaseHandle(plain);
  ReleaseHandle(canvas);
}

// A graph larger than the texture limit lies in several textures; a read of a rectangle in a
// later piece reads that piece's texture at the piece's place in the graph.
TEST_F(D3D11StartTest, ReadsOfAGraphInSeveralTexturesTakeTheirPiece) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateARGB8BaseImage(200, 100, &image), 0);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) SetBaseImagePixel(&image, x, y, x, y, (x + y) & 0xFF, 255);
  const int limit = Graphics_TextureCaps.maxSize;
  Graphics_TextureCaps.maxSize = 64;
  const int graph = CreateGraphFromBaseImage(&image, nullptr);
  Graphics_TextureCaps.maxSize = limit;
  FreeBaseImage(&image);
  ASSERT_GE(graph, 0);
  GRAPHINFO* info = Graphics_Image_GetGraphInfo(graph);
  ASSERT_NE(info, nullptr);
  ASSERT_GT(info->source->pieceCount, 2);
  for (int i = 0; i < info->source->pieceCount; ++i) {
    const GRAPHTEXPIECE& p = info->source->pieces[i];
    const RECT inside{p.x + 1, p.y + 2, p.x + 3, p.y + 4};
    if (inside.right > 200 || inside.bottom > 100) continue;
    BASEIMAGE view{};
    ASSERT_EQ(Graphics_Screen_LockToBaseImage(&inside, &view, graph, 0, 0, 1, i), 0) << "piece " << i;
    int r = 0, g = 0, b = 0, a = 0;
    GetBaseImagePixel(&view, 1, 1, &r, &g, &b, &a);
    Graphics_Screen_UnlockBaseImage();
    EXPECT_EQ(r, p.x + 2) << "piece " << i;
    EXPECT_EQ(g, p.y + 3) << "piece " << i;
  }
  const RECT corner{0, 0, 1, 1};
  EXPECT_EQ(Graphics_Screen_LockToBaseImage(&corner, &image, graph, 0, 0, 1, info->source->pieceCount), -1);
  // A saved rectangle across several pieces holds every piece's pixels at their places, a
  // sub-graph's too.
  const std::string path = ::testing::TempDir() + "pieces.png";
  const std::u16string wide(path.begin(), path.end());
  const int sub = CreateSubGraph(30, 20, 150, 70, graph);
  ASSERT_GE(sub, 0);
  for (const auto& [which, x1, y1, x2, y2, dx, dy] :
       {std::tuple{graph, 10, 5, 190, 95, 0, 0}, std::tuple{sub, 20, 10, 140, 60, 30, 20}}) {
    ASSERT_EQ(SaveGraphRect(which, x1, y1, x2, y2, wide.c_str(), 2, 0, 0, 6), 0);
    BASEIMAGE saved{};
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(BaseImage_Decode_PngLib(bytes, &saved, 0), 0);
    ASSERT_EQ(saved.Width, x2 - x1);
    ASSERT_EQ(saved.Height, y2 - y1);
    int wrong = 0;
    for (int y = 0; y < saved.Height; ++y)
      for (int x = 0; x < saved.Width; ++x) {
        int r = 0, g = 0, b = 0, a = 0;
        GetBaseImagePixel(&saved, x, y, &r, &g, &b, &a);
        const int gx = x + x1 + dx, gy = y + y1 + dy;
        wrong += r != gx || g != gy || b != ((gx + gy) & 0xFF);
      }
    EXPECT_EQ(wrong, 0) << which;
    FreeBaseImage(&saved);
  }
  std::filesystem::remove(path);
  ReleaseHandle(sub);
  ReleaseHandle(graph);
}

// A whole hardware graph saved as DDS keeps its six cube faces and its mip levels, faces outer
// and levels inner.
TEST_F(D3D11StartTest, DdsSaveOfAWholeGraphKeepsFacesAndMipLevels) {
  BASEIMAGE levels[12] = {};
  for (int face = 0; face < 6; ++face)
    for (int mip = 0; mip < 2; ++mip) {
      BASEIMAGE& image = levels[face * 2 + mip];
      ASSERT_EQ(CreateARGB8BaseImage(8 >> mip, 8 >> mip, &image), 0);
      FillBaseImage(&image, 40 * face, 100 + 100 * mip, 7, 255);
    }
  std::vector<uint8_t> file;
  ASSERT_EQ(BaseImage_Encode_Dds(levels, 1, 2, &file), 0);
  for (BASEIMAGE& image : levels) FreeBaseImage(&image);
  const fs::path in = dir_ / "cube.dds", out = dir_ / "saved.dds";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  const int graph = LoadGraphFile(in.u16string().c_str());
  ASSERT_GE(graph, 0);
  ASSERT_EQ(SaveGraphRect(graph, 0, 0, 8, 8, out.u16string().c_str(), 3, 0, 0, 0), 0);
  const std::string saved = ReadFile(out);
  ASSERT_EQ(saved.size(), 128u + 6 * (64 + 16) * 4);
  auto word = [&](size_t at) {
    return uint32_t(uint8_t(saved[at])) | uint32_t(uint8_t(saved[at + 1])) << 8 | uint32_t(uint8_t(saved[at + 2])) << 16 |
           uint32_t(uint8_t(saved[at + 3])) << 24;
  };
  EXPECT_EQ(word(28), 2u);  // mip levels
  EXPECT_NE(word(112) & 0x200u, 0u);  // a cube map
  // The first pixel of face 5, level 1, through the file's own masks.
  const uint32_t pixel = word(128 + 5 * (64 + 16) * 4 + 64 * 4);
  auto channel = [&](uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) mask >>= 1, ++shift;
    return int((pixel >> shift) & mask);
  };
  // Green tells the level (100, 200) and red the face (40 per face); blue stays 7.
  EXPECT_EQ(channel(word(96)), 200);
  EXPECT_EQ(channel(word(92)), 200);
  EXPECT_EQ(channel(word(100)), 7);
  ReleaseHandle(graph);
}

// A drawable graph as the draw target: render target 0 is its texture, a clear fills it with the
// background colour, and the screen gets render target 0 back afterwards.
TEST_F(D3D11StartTest, DrawableGraphsAreDrawTargets) {
  const int target = CreateDrawableGraph(40, 30, 1);
  ASSERT_GE(target, 0);
  ASSERT_EQ(SetDrawTarget(target), 0);
  const D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  GRAPHINFO* info = Graphics_Image_GetGraphInfo(target);
  ASSERT_NE(info, nullptr);
  GRAPHTEX_D3D11* t = Graphics_D3D11_PieceTexture(&info->source->pieces[0]);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(c.renderTargetView[0], t->targetViews[0]);
  EXPECT_EQ(c.viewport.Width, 40.0f);
  EXPECT_EQ(c.viewport.Height, 30.0f);
  Graphics_BackgroundColor = BACKGROUND_COLOR{1, 200, 100, 50, 255};
  ASSERT_EQ(ClearDrawTarget(), 0);
  int w = 0, h = 0, pitch = 0;
  COLORFORMAT format{};
  std::vector<uint8_t> bytes = ReadPiece(target, &w, &h, &pitch, &format);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(format.RedMask, 0x000000FFu);  // drawable with alpha: R8G8B8A8
  EXPECT_EQ(bytes[0], 200);
  EXPECT_EQ(bytes[1], 100);
  EXPECT_EQ(bytes[2], 50);
  EXPECT_EQ(bytes[3], 255);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
  D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget();
  ASSERT_NE(main, nullptr);
  // The screen is drawn into the sub back buffer that the flips present from.
  const D3D11SUBBACKBUFFER& sub = Graphics_D3D11_SubBackBuffer;
  EXPECT_EQ(c.renderTargetView[0], sub.rtv != nullptr ? sub.rtv : main->backBufferRTV);
  EXPECT_EQ(c.viewport.Width, 320.0f);
  EXPECT_EQ(c.depthView, Graphics_D3D11_DepthBuffer.view);
  ReleaseHandle(target);
  TerminateLibrary();
  for (int kind = 0; kind < kD3D11CountKinds; ++kind)
    EXPECT_EQ(DxApi_D3D11ObjectCount[kind], 0) << "kind " << kind;
}

// The device objects of shader, buffer and shadow-map handles: our GLSL package becomes a pixel
// shader with a copy of its code, other byte code fails with its log line; a vertex buffer takes
// element ranges inside it only; a shadow map gets its textures in a slot and loses them with its
// handle, and a Gauss blur runs on it. Nothing is left when the library ends.
TEST_F(D3D11StartTest, HandlesGetTheirDeviceObjects) {
  const std::vector<uint8_t> code =
      GlslPackage_Make(kGlslStagePixel, "layout(location = 0) out vec4 outColor;\nvoid main() { outColor = vec4(1.0); }\n");
  const int pixels = DxApi_D3D11ObjectCount[kD3D11CountPixelShader];
  const int shader = Graphics_Shader_CreateHandle(kShaderKindPixel, code.data(), static_cast<int>(code.size()), 0, 0, nullptr);
  ASSERT_GE(shader, 0);
  SHADERHANDLEDATA* record = Graphics_Shader_GetInfo(shader);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->backend->objects[0], nullptr);
  EXPECT_EQ(record->codeSize, static_cast<int>(code.size()));
  EXPECT_EQ(std::memcmp(record->codeCopy, code.data(), code.size()), 0);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountPixelShader], pixels + 1);
  ReleaseHandle(shader);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountPixelShader], pixels);
  const uint8_t foreign[16] = {'D', 'X', 'B', 'C'};
  EXPECT_EQ(Graphics_Shader_CreateHandle(kShaderKindPixel, foreign, sizeof foreign, 0, 0, nullptr), -1);
  EXPECT_NE(ReadFile("Log.txt").find("ピクセルシェーダーの作成に失敗しました"), std::string::npos);

  // A vertex buffer of four 4-byte elements with its ID3D11Buffer.
  const int vb = Handle_Allocate(HANDLETYPE_VERTEXBUFFER, 0, -1);
  VERTEXBUFFERHANDLEDATA* buffer = Graphics_VertexBuffer_GetInfo(vb);
  ASSERT_NE(buffer, nullptr);
  buffer->elementSize = 4;
  buffer->elementCount = 4;
  buffer->systemCopy = ZERAD_ALLOC(16);
  const D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  ID3D11Buffer* object = nullptr;
  ASSERT_GE(DxApi_ID3D11Device_CreateBuffer(&desc, nullptr, &object), 0);
  buffer->backend->objects[0] = object;
  const uint32_t values[2] = {7, 9};
  EXPECT_EQ(UpdateVertexBufferData(1, values, 2, vb), 0);
  EXPECT_EQ(UpdateVertexBufferData(3, values, 2, vb), -1);
  const int buffers = DxApi_D3D11ObjectCount[kD3D11CountBuffer];
  ReleaseHandle(vb);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountBuffer], buffers - 1);

  // A shadow map gets its colour and depth textures in a slot; a blur runs on it.
  const int map = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  SHADOWMAPHANDLEDATA* info = Graphics_ShadowMap_GetInfo(map);
  ASSERT_NE(info, nullptr);
  info->width = 64;
  info->height = 32;
  const int textures = DxApi_D3D11ObjectCount[kD3D11CountTexture2D];
  ASSERT_EQ(Graphics_Platform_SetShadowMapSlot(0, info), 0);
  const D3D11SHADOWMAP* objects = Graphics_D3D11_ShadowMapObjects(info);
  ASSERT_NE(objects, nullptr);
  EXPECT_NE(objects->view, nullptr);
  EXPECT_NE(objects->target, nullptr);
  EXPECT_NE(objects->depthView, nullptr);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountTexture2D], textures + 2);
  EXPECT_EQ(GraphFilter_ShadowMapGauss(map, 8, 200), 0);
  // Its biases and light matrix go to the shaders' buffers for slot 1; slot 0 stays empty.
  ShadowMapSlots.handles[1] = map;
  info->depthBias = 0.25f;
  info->lightViewProjection.m[3][0] = 5.0f;
  Graphics_Platform_ApplyShadowMapParams();
  const auto* extra = reinterpret_cast<const float*>(Graphics_D3D11_ConstantBuffers.pixelExtra->image);
  EXPECT_EQ(extra[0], 1.0f);
  EXPECT_EQ(extra[8], 0.25f);
  EXPECT_EQ(extra[10], 1.0f);
  const auto* matrices = reinterpret_cast<const float*>(Graphics_D3D11_ConstantBuffers.otherMatrix->image);
  EXPECT_EQ(matrices[0], 1.0f);       // identity for the empty slot
  EXPECT_EQ(matrices[16 + 3], 5.0f);  // row 0 of the transpose ends with m[3][0]
  ShadowMapSlots.handles[1] = 0;
  // The blur in place went through two pooled work textures, which stay for later filters.
  const int withMap = DxApi_D3D11ObjectCount[kD3D11CountTexture2D];
  EXPECT_GE(withMap, textures + 2);
  ReleaseHandle(map);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountTexture2D], withMap - 2);

  TerminateLibrary();
  for (int kind = 0; kind < kD3D11CountKinds; ++kind)
    EXPECT_EQ(DxApi_D3D11ObjectCount[kind], 0) << "kind " << kind;
}

// A device restore lets a shadow map's textures go with the old device and makes them again on
// the new one, where a filter draws into them; nothing of the old device is left behind.
TEST_F(D3D11StartTest, DeviceRestoreRemakesShadowMaps) {
  const int map = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  SHADOWMAPHANDLEDATA* info = Graphics_ShadowMap_GetInfo(map);
  ASSERT_NE(info, nullptr);
  info->width = 64;
  info->height = 32;
  ASSERT_EQ(Graphics_Platform_SetShadowMapSlot(0, info), 0);
  // What goes before a device goes and comes back after.
  ASSERT_EQ(Graphics_D3D11_ReleaseHandleObjects(), 0);
  EXPECT_EQ(Graphics_D3D11_ShadowMapObjects(info), nullptr);
  ASSERT_EQ(Graphics_D3D11_RestoreHandleObjects(), 0);
  ASSERT_NE(Graphics_D3D11_ShadowMapObjects(info), nullptr);
  const int textures = DxApi_D3D11ObjectCount[kD3D11CountTexture2D];
  const int views = DxApi_D3D11ObjectCount[kD3D11CountShaderResourceView];
  const int depthViews = DxApi_D3D11ObjectCount[kD3D11CountDepthStencilView];
  ASSERT_EQ(Graphics_D3D11_RestoreOrChangeScreen(0, -1, -1, -1, -1), 0);
  // The first flip makes the sub back buffer again.
  EXPECT_EQ(FlipScreen(), 0);
  const D3D11SHADOWMAP* objects = Graphics_D3D11_ShadowMapObjects(info);
  ASSERT_NE(objects, nullptr);
  EXPECT_NE(objects->view, nullptr);
  EXPECT_NE(objects->target, nullptr);
  EXPECT_NE(objects->depthView, nullptr);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountTexture2D], textures);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountShaderResourceView], views);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountDepthStencilView], depthViews);
  EXPECT_EQ(GraphFilter_ShadowMapGauss(map, 8, 200), 0);
  ReleaseHandle(map);
  TerminateLibrary();
  for (int kind = 0; kind < kD3D11CountKinds; ++kind)
    EXPECT_EQ(DxApi_D3D11ObjectCount[kind], 0) << "kind " << kind;
}

// A user shader chosen before a device restore stays chosen, its object made again on the new
// device from the code the handle keeps, one the new device binds; the old one went with the old
// device.
TEST_F(D3D11StartTest, DeviceRestoreRemakesUserShaders) {
  const std::vector<uint8_t> code =
      GlslPackage_Make(kGlslStagePixel, "layout(location = 0) out vec4 outColor;\nvoid main() { outColor = vec4(1.0); }\n");
  const int shader = Graphics_Shader_CreateHandle(kShaderKindPixel, code.data(), static_cast<int>(code.size()), 0, 0, nullptr);
  ASSERT_GE(shader, 0);
  ASSERT_EQ(SelectUserPixelShader(shader), 0);
  SHADERHANDLEDATA* record = Graphics_Shader_GetInfo(shader);
  ASSERT_NE(record, nullptr);
  const int pixels = DxApi_D3D11ObjectCount[kD3D11CountPixelShader];
  ASSERT_EQ(Graphics_Screen_RestoreSystem(), 0);
  EXPECT_EQ(UserShaders.pixelShader, shader);
  ASSERT_NE(record->backend->objects[0], nullptr);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountPixelShader], pixels);
  auto* object = static_cast<ID3D11PixelShader*>(record->backend->objects[0]);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetPixelShader(object, 0), 0);
  EXPECT_EQ(Graphics_D3D11_StateCache.pixelShader, object);
  Graphics_D3D11_StateCache_SetPixelShader(nullptr, 1);
  SelectUserPixelShader(0);
  ReleaseHandle(shader);
}

// Turning the mask on and off while a shadow map is the draw target binds the mask's colour
// buffer, then the map again with its texture and its view.
TEST_F(D3D11StartTest, MaskSwitchedWhileDrawingIntoAShadowMapBindsTheMapAgain) {
  const int map = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  SHADOWMAPHANDLEDATA* info = Graphics_ShadowMap_GetInfo(map);
  ASSERT_NE(info, nullptr);
  info->width = 64;
  info->height = 32;
  ASSERT_EQ(SetDrawTarget(map), 0);
  const D3D11SHADOWMAP* objects = Graphics_D3D11_ShadowMapObjects(info);
  ASSERT_NE(objects, nullptr);
  const D3D11STATECACHE& cache = Graphics_D3D11_StateCache;
  EXPECT_EQ(cache.renderTargetTexture[0], objects->texture);
  ASSERT_EQ(CreateMaskLayer(), 0);
  ASSERT_EQ(SetMaskEnabled(1), 0);
  EXPECT_NE(cache.renderTargetView[0], objects->target);
  ASSERT_EQ(SetMaskEnabled(0), 0);
  EXPECT_EQ(cache.renderTargetTexture[0], objects->texture);
  EXPECT_EQ(cache.renderTargetView[0], objects->target);
  DeleteMaskLayer();
  SetDrawTarget(kDrawTargetBackScreen);
  ReleaseHandle(map);
}

namespace {

// The bytes of a device buffer, through a staging copy.
std::vector<uint8_t> BufferBytes(ID3D11Buffer* buffer, UINT size) {
  const D3D11_BUFFER_DESC desc{size, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
  ID3D11Buffer* staging = nullptr;
  if (DxApi_ID3D11Device_CreateBuffer(&desc, nullptr, &staging) < 0) return {};
  ID3D11DeviceContext* context = DxApi_GetD3D11DeviceContext();
  context->CopyResource(staging, buffer);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  std::vector<uint8_t> bytes;
  if (context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped) >= 0) {
    const auto* data = static_cast<const uint8_t*>(mapped.pData);
    bytes.assign(data, data + size);
    context->Unmap(staging, 0);
  }
  DxApi_ID3D11Buffer_Release(staging);
  return bytes;
}

}  // namespace

// Vertex and index buffer handles get objects of their own on a new device, filled from their
// system copies, so range updates reach the device again after a restore.
TEST_F(D3D11StartTest, DeviceRestoreRemakesVertexAndIndexBuffers) {
  auto make = [](int type, int size, int count, UINT bind) {
    const int handle = Handle_Allocate(type, 0, -1);
    auto* buffer = type == HANDLETYPE_VERTEXBUFFER ? Graphics_VertexBuffer_GetInfo(handle)
                                                   : Graphics_IndexBuffer_GetInfo(handle);
    buffer->elementSize = size;
    buffer->elementCount = count;
    buffer->systemCopy = ZERAD_ALLOC(size * count);
    const D3D11_BUFFER_DESC desc{UINT(size * count), D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
    ID3D11Buffer* object = nullptr;
    EXPECT_GE(DxApi_ID3D11Device_CreateBuffer(&desc, nullptr, &object), 0);
    buffer->backend->objects[0] = object;
    return handle;
  };
  const int vb = make(HANDLETYPE_VERTEXBUFFER, 4, 4, D3D11_BIND_VERTEX_BUFFER);
  const int ib = make(HANDLETYPE_INDEXBUFFER, 2, 6, D3D11_BIND_INDEX_BUFFER);
  const uint32_t values[4] = {11, 22, 33, 44};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  ASSERT_EQ(UpdateVertexBufferData(0, values, 4, vb), 0);
  ASSERT_EQ(UpdateIndexBufferData(0, indices, 6, ib), 0);
  const int buffers = DxApi_D3D11ObjectCount[kD3D11CountBuffer];

  ASSERT_EQ(Graphics_D3D11_RestoreOrChangeScreen(0, -1, -1, -1, -1), 0);
  EXPECT_EQ(FlipScreen(), 0);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountBuffer], buffers);
  auto* vertexObject = static_cast<ID3D11Buffer*>(Graphics_VertexBuffer_GetInfo(vb)->backend->objects[0]);
  auto* indexObject = static_cast<ID3D11Buffer*>(Graphics_IndexBuffer_GetInfo(ib)->backend->objects[0]);
  ASSERT_NE(vertexObject, nullptr);
  ASSERT_NE(indexObject, nullptr);
  std::vector<uint8_t> bytes = BufferBytes(vertexObject, 16);
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(std::memcmp(bytes.data(), values, 16), 0);
  bytes = BufferBytes(indexObject, 12);
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(std::memcmp(bytes.data(), indices, 12), 0);
  // A range update after the restore reaches the new object.
  const uint32_t later[2] = {55, 66};
  ASSERT_EQ(UpdateVertexBufferData(2, later, 2, vb), 0);
  bytes = BufferBytes(vertexObject, 16);
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(std::memcmp(bytes.data() + 8, later, 8), 0);
  ReleaseHandle(vb);
  ReleaseHandle(ib);
}

// With both layered switches on, the flip puts the screen's pixels into the layered window
// instead of presenting the swap chain; the OpenGL window refuses them, so the flip presents
// the swap chain after all and the next flips go to it at once.
TEST_F(D3D11StartTest, LayeredWindowTakesTheScreen) {
  WINDOW_SETTINGS& s = GetWindowSettings();
  s.layeredColorKey = 1;
  s.layeredAlpha = 1;
  Graphics_BackgroundColor = BACKGROUND_COLOR{1, 10, 120, 230, 255};
  ASSERT_EQ(ClearDrawTarget(), 0);
  // The layered update waits for the vertical blank on the window's output first.
  D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget();
  ASSERT_NE(main->output, nullptr);
  struct CountingOutput final : IDXGIOutput {
    explicit CountingOutput(IDXGIOutput* real) : real_(real) {}
    HRESULT QueryInterface(REFIID riid, void** object) override { return real_->QueryInterface(riid, object); }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override { return real_->GetDesc(desc); }
    HRESULT WaitForVBlank() override {
      ++waits;
      return real_->WaitForVBlank();
    }
    IDXGIOutput* real_;
    int waits = 0;
  } counting(main->output);
  main->output = &counting;
  const int noWait = Graphics_NoVSyncWait;
  Graphics_NoVSyncWait = 0;
  const int flipped = FlipScreen();
  Graphics_NoVSyncWait = noWait;
  main->output = counting.real_;
  EXPECT_EQ(flipped, 0);
  EXPECT_EQ(counting.waits, 1);
  EXPECT_NE(Graphics_GetLastPresentRecord()->kind, 2);
  EXPECT_TRUE(LayeredWindow_IsRefused());
  EXPECT_FALSE(Graphics_Screen_LayeredWindowMode());
  int w = 0, h = 0;
  const uint32_t* dib = LayeredWindow_GetDib(&w, &h, nullptr);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(dib[w * 100 + 100] & 0xFFFFFFu, 0x0A78E6u);
  s.layeredColorKey = 0;
  s.layeredAlpha = 0;
  LayeredWindow_Release();

  // Either switch alone makes the window layered, so the flip gives it the screen as well.
  for (const auto& [colorKey, alpha] : {std::pair{1, 0}, std::pair{0, 1}}) {
    SCOPED_TRACE(colorKey);
    s.layeredColorKey = colorKey;
    s.layeredAlpha = alpha;
    EXPECT_TRUE(Graphics_Screen_LayeredWindowMode());
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_TRUE(LayeredWindow_IsRefused());
    EXPECT_NE(LayeredWindow_GetDib(nullptr, nullptr, nullptr), nullptr);
    s.layeredColorKey = 0;
    s.layeredAlpha = 0;
    LayeredWindow_Release();
  }
}

// Render target slots 1..7 take drawable graphs for shader draws; a graph that cannot be drawn
// into is refused and leaves the slot as it was; another handle empties it.
TEST_F(D3D11StartTest, RenderTargetSlotsTakeDrawableGraphs) {
  const int drawable = CreateDrawableGraph(64, 64, 1);
  const int plain = CreateBlankGraph(64, 64, 1);
  ASSERT_GE(drawable, 0);
  ASSERT_GE(plain, 0);
  const D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  ASSERT_EQ(SetShaderRenderTarget(3, drawable, 0, 0), 0);
  GRAPHTEX_D3D11* t = Graphics_D3D11_PieceTexture(&Graphics_Image_GetGraphInfo(drawable)->source->pieces[0]);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(c.renderTargetView[3], t->targetViews[0]);
  EXPECT_EQ(DrawSettings.DrawTarget[3], drawable);
  EXPECT_EQ(SetShaderRenderTarget(3, plain, 0, 0), -1);
  EXPECT_EQ(c.renderTargetView[3], t->targetViews[0]);
  EXPECT_EQ(DrawSettings.DrawTarget[3], drawable);
  EXPECT_EQ(SetShaderRenderTarget(3, -1, 0, 0), 0);
  EXPECT_EQ(c.renderTargetView[3], nullptr);
  EXPECT_EQ(DrawSettings.DrawTarget[3], -1);
  EXPECT_EQ(SetShaderRenderTarget(8, drawable, 0, 0), -1);
  // Drawing into a graph with alpha keeps the alpha of plain draws, unless more slots are bound.
  ASSERT_EQ(SetDrawTarget(drawable), 0);
  EXPECT_EQ(DrawSettings.TargetHasAlpha, 1);
  const int second = CreateDrawableGraph(64, 64, 1);
  ASSERT_EQ(SetShaderRenderTarget(1, second, 0, 0), 0);
  EXPECT_EQ(DrawSettings.TargetHasAlpha, 0);
  ASSERT_EQ(SetShaderRenderTarget(1, -1, 0, 0), 0);
  EXPECT_EQ(DrawSettings.TargetHasAlpha, 1);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
  EXPECT_EQ(DrawSettings.TargetHasAlpha, 0);
  ReleaseHandle(second);
  ReleaseHandle(drawable);
  ReleaseHandle(plain);
}

// The front end's hook after start-up makes sure the default char codes are chosen, as the
// rest of the library expects them from a started library.
TEST_F(D3D11StartTest, TheHookAfterStartUpChoosesTheDefaultCharCodes) {
  const int narrow = NarrowCharCode, wide = WideCharCode, index = CharSetIndex;
  NarrowCharCode = 0;
  WideCharCode = 0;
  CharSetIndex = 0;
  EXPECT_EQ(Graphics_Platform_FinishInitialize(), 0);
  EXPECT_NE(CharSetIndex.load(), 0);
  EXPECT_NE(NarrowCharCode.load(), 0);
  EXPECT_EQ(WideCharCode.load(), CHARCODE_UTF16LE);
  EXPECT_EQ(std::u16string(Graphics_ApiName), u"DirectX 11");
  NarrowCharCode = narrow;
  WideCharCode = wide;
  CharSetIndex = index;
}

// A device started in scaled full screen takes the rectangle of the display in use from the
// display table's own record, not from the adapter's output; so does one started in window mode
// or in full-screen mode 0.
TEST_F(D3D11StartTest, FullScreenKeepsTheDisplayTablesRectangle) {
  const int adapter = DxApi_GetD3D11AdapterIndex();
  ASSERT_GE(adapter, 0);
  ASSERT_GT(Graphics_D3D11_Adapters.adapters[adapter].outputCount, 0);
  const RECT output = Graphics_D3D11_Adapters.adapters[adapter].outputs[0].DesktopCoordinates;
  const RECT own{5, 5, 6, 6};
  ASSERT_NE(output.right, own.right);
  const int windowed = IsWindowMode(), mode = Screen.fullScreenMode, request = Screen.fullScreenModeRequest;
  const struct {
    int fullScreen, resolutionMode;
  } cases[] = {{1, 1}, {1, 3}, {1, 0}, {0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fullScreen) + " " + std::to_string(c.resolutionMode));
    // The display of the test's own Xvfb, with a rectangle of the table's own.
    DISPLAYINFO display{};
    display.primary = 1;
    display.monitorRect = own;
    display.width = display.desktopWidth = 640;
    display.height = display.desktopHeight = 480;
    display.colorBits = 32;
    display.refreshRate = 60;
    DISPLAYMODEDATA only{640, 480, 32, 60};
    display.modes = &only;
    display.modeCount = 1;
    ASSERT_EQ(Graphics_Display_SetForTesting(&display, 1), 0);
    StoreWindowModeFlag(c.fullScreen ? 0 : 1);
    Screen.fullScreenModeRequest = c.resolutionMode;
    ASSERT_EQ(Graphics_D3D11_RestoreOrChangeScreen(0, 320, 240, 32, 60), 0);
    ASSERT_EQ(DxApi_IsD3D11DeviceCreated(), 1);
    const RECT got = Graphics_Display_Get(0)->monitorRect;
    EXPECT_EQ(got.left, own.left);
    EXPECT_EQ(got.top, own.top);
    EXPECT_EQ(got.right, own.right);
    EXPECT_EQ(got.bottom, own.bottom);
  }
  StoreWindowModeFlag(windowed);
  Screen.fullScreenModeRequest = request;
  ASSERT_EQ(Graphics_D3D11_RestoreOrChangeScreen(0, 320, 240, 32, 60), 0);
  EXPECT_EQ(Screen.fullScreenMode, mode);
  Graphics_Display_Free();
}

// Draw preparation turns lighting and specular on for lit draws only, sends a changed material
// and a texture transform not yet sent; a device restore sends the front end's fog, texture
// transform and lighting again.
TEST_F(D3D11StartTest, PreparationSendsLightingMaterialAndTextureTransform) {
  const D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  Material.changed = 1;
  Graphics_D3D11_PrepareDraw(kD3D11DrawLighting | kD3D11DrawSpecular);
  EXPECT_EQ(c.lighting, 1);
  EXPECT_EQ(c.specular, 1);
  EXPECT_EQ(Material.changed, 0);
  Graphics_D3D11_PrepareDraw(0);
  EXPECT_EQ(c.lighting, 0);
  EXPECT_EQ(c.specular, 0);
  // The front end's material sources, specular switch and maximum anisotropy follow too.
  const auto* vertexFloats = reinterpret_cast<const float*>(Graphics_D3D11_ConstantBuffers.vertexBase->image);
  DrawSettings.DiffuseFromMaterial = 1;
  DrawSettings.SpecularOff = 1;
  DrawSettings.MaxAnisotropy = 4;
  Graphics_D3D11_PrepareDraw(kD3D11DrawLighting | kD3D11DrawSpecular);
  EXPECT_EQ(c.vertexSwitch[0], 0);
  EXPECT_EQ(c.vertexSwitch[1], 1);
  EXPECT_EQ(vertexFloats[240 / 4], 0.0f);
  EXPECT_EQ(vertexFloats[244 / 4], 1.0f);
  EXPECT_EQ(c.specular, 0);
  EXPECT_EQ(c.maxAnisotropy, 4);
  for (const D3D11_SAMPLER_DESC& sampler : c.samplerDesc) EXPECT_EQ(sampler.MaxAnisotropy, 4u);
  DrawSettings.DiffuseFromMaterial = 0;
  DrawSettings.SpecularOff = 0;
  DrawSettings.MaxAnisotropy = 1;
  Graphics_D3D11_PrepareDraw(0);
  EXPECT_EQ(c.vertexSwitch[0], 1);
  EXPECT_EQ(c.maxAnisotropy, 1);
  // Draws that take the front end's cull mode (1 back faces, 2 front faces) get it; others
  // draw both faces.
  const struct {
    int mode;
    uint32_t flags;
    D3D11_CULL_MODE cull;
  } culls[] = {{1, kD3D11DrawCull, D3D11_CULL_BACK},
               {2, kD3D11DrawCull, D3D11_CULL_FRONT},
               {2, 0, D3D11_CULL_NONE},
               {0, kD3D11DrawCull, D3D11_CULL_NONE}};
  for (const auto& k : culls) {
    DrawSettings.CullMode = k.mode;
    Graphics_D3D11_PrepareDraw(k.flags);
    EXPECT_EQ(c.rasterizerDesc.CullMode, k.cull) << k.mode << " " << k.flags;
  }
  MATRIX4 scale{};
  for (int i = 0; i < 4; ++i) scale.m[i][i] = i == 0 ? 2.0f : 1.0f;
  ASSERT_EQ(SetTextureTransform(1, scale, 0), 0);
  Camera.TextureTransformSent = 0;
  Graphics_D3D11_PrepareDraw(0);
  EXPECT_EQ(c.textureMatrixSet, 1);
  EXPECT_EQ(c.textureMatrix[0], 2.0f);
  EXPECT_EQ(Camera.TextureTransformSent, 1);

  // Outside 2D mode the screen matrix is the projection (then the draw area's matrix, here the
  // identity: the draw area is the whole target), sent transposed into bytes 64..127.
  MATRIX4_D projection{};
  for (int i = 0; i < 4; ++i) projection.m[i][i] = 1.0;
  projection.m[0][0] = 0.5;
  projection.m[3][1] = 0.25;
  ASSERT_EQ(Graphics_Camera_ApplyProjection(projection), 0);
  EXPECT_EQ(DrawSettings.Is2DMode, 0);
  const auto* vertexBase = reinterpret_cast<const float*>(Graphics_D3D11_ConstantBuffers.vertexBase->image);
  EXPECT_FLOAT_EQ(vertexBase[16 + 0], 0.5f);
  EXPECT_FLOAT_EQ(vertexBase[16 + 4 + 3], 0.25f);  // row 1 of the transpose ends with m[3][1]
  ASSERT_EQ(Graphics_DrawSetting_Begin2D(), 0);
  EXPECT_FLOAT_EQ(vertexBase[16 + 0], 2.0f / 320.0f);

  DrawSettings.FogEnable = 1;
  DrawSettings.FogColor = 0x00336699;
  ASSERT_EQ(Graphics_D3D11_RestoreOrChangeScreen(0, -1, -1, -1, -1), 0);
  EXPECT_EQ(c.fogEnable, 1);
  EXPECT_EQ(c.fogColor & 0xFFFFFFu, 0x336699u);
  EXPECT_EQ(c.textureMatrixSet, 1);
  EXPECT_EQ(c.textureMatrix[0], 2.0f);
  DrawSettings.FogEnable = 0;
}

// A device restore puts back the camera the game had and sends it to the new device's constant
// buffers: view and projection (inside the screen matrix), even though the game's restore
// redraws a graph and so sets that graph's default camera on the way. The world matrix is sent
// as the restore left it.
TEST_F(D3D11StartTest, DeviceRestoreKeepsTheCamera) {
  static int graph = -1;
  graph = CreateDrawableGraph(32, 32, 1);
  ASSERT_GE(graph, 0);
  SetGraphRestoreCallback([] {
    SetDrawTarget(graph);
    ClearDrawTarget();
    SetDrawTarget(kDrawTargetBackScreen);
    MATRIX4_D world{};
    for (int i = 0; i < 4; ++i) world.m[i][i] = 1.0;
    world.m[3][0] = 7.0;
    SetWorldMatrixD(world);
  });
  MATRIX4_D view{}, projection{};
  for (int i = 0; i < 4; ++i) view.m[i][i] = projection.m[i][i] = 1.0;
  view.m[3][2] = 40.0;
  view.m[0][0] = view.m[1][1] = 0.5;
  projection.m[0][0] = 1.5;
  projection.m[2][3] = 1.0;
  projection.m[3][3] = 0.0;
  ASSERT_EQ(SetViewMatrixD(view), 0);
  ASSERT_EQ(SetCameraProjectionMatrixD(projection), 0);
  ASSERT_EQ(DrawSettings.Is2DMode, 0);
  const D3D11CONSTBUFFER* base = Graphics_D3D11_ConstantBuffers.vertexBase;
  const std::vector<uint8_t> before(base->image, base->image + base->size);

  ASSERT_EQ(Graphics_D3D11_RestoreOrChangeScreen(0, -1, -1, -1, -1), 0);
  EXPECT_EQ(Camera.view.m[3][2], 40.0);
  EXPECT_EQ(Camera.projection.m[0][0], 1.5);
  EXPECT_EQ(Camera.projectionType, 2);  // a later projection change starts from the game's
  base = Graphics_D3D11_ConstantBuffers.vertexBase;
  ASSERT_NE(base, nullptr);
  // Draw-area, screen and view matrices: bytes 0..175, as before the restore.
  const std::vector<uint8_t> after(base->image, base->image + base->size);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 176, after.begin()));
  const auto* floats = reinterpret_cast<const float*>(base->image);
  EXPECT_FLOAT_EQ(floats[16 + 0], 1.5f);           // screen = projection: the draw area is whole
  EXPECT_FLOAT_EQ(floats[32 + 2 * 4 + 3], 40.0f);  // view, transposed: row 2 ends with m[3][2]
  EXPECT_FLOAT_EQ(floats[44 + 0 * 4 + 3], 7.0f);   // world, transposed: row 0 ends with m[3][0]
  SetGraphRestoreCallback(nullptr);
  ReleaseHandle(graph);
}

// How many pixels of the display have exactly this colour.
int CountColour(const std::vector<unsigned char>& rgb, int r, int g, int b) {
  int n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
  return n;
}

// A window that becomes inactive shows the pause image, and flips leave it there until the
// window is active again; the game's picture is kept and comes back.
TEST_F(D3D11StartTest, PauseImageStaysWhileInactive) {
  SetRunWhileInactive(1);  // the test draws on while its window is inactive
  Graphics_BackgroundColor = BACKGROUND_COLOR{1, 255, 0, 0, 255};
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(FlipScreen(), 0);
  const int window = 320 * 240;
  EXPECT_GT(CountColour(Display().Grab(), 255, 0, 0), window / 2);

  WINDOW_STATE& state = GetWindowState();
  WINDOW_PAUSE_IMAGE& pause = Window_GetPauseImage();
  ASSERT_EQ(CreateARGB8BaseImage(4, 4, &pause.image), 0);
  auto* pixels = static_cast<uint8_t*>(pause.image.Pixels);
  for (int i = 0; i < 16; ++i) {
    pixels[i * 4 + 0] = pixels[i * 4 + 2] = 0;
    pixels[i * 4 + 1] = pixels[i * 4 + 3] = 255;
  }
  ASSERT_EQ(Window_ProcessActivate(WA_INACTIVE), 0);
  EXPECT_EQ(state.active, 0);
  EXPECT_EQ(state.inactiveVBlankWait, 1);
  EXPECT_GT(pause.graph, 0);
  EXPECT_GT(CountColour(Display().Grab(), 0, 255, 0), window / 2);
  ASSERT_EQ(FlipScreen(), 0);  // presents nothing: the pause image stays
  EXPECT_GT(CountColour(Display().Grab(), 0, 255, 0), window / 2);

  ASSERT_EQ(Window_ProcessActivate(WA_ACTIVE), 0);
  EXPECT_EQ(state.inactiveVBlankWait, 0);
  ASSERT_EQ(FlipScreen(), 0);
  const std::vector<unsigned char> back = Display().Grab();
  EXPECT_GT(CountColour(back, 255, 0, 0), window / 2);
  EXPECT_EQ(CountColour(back, 0, 255, 0), 0);
  SetRunWhileInactive(0);
}

// Drawing to the front screen presents it every 32 ms from the window timer, as in software.
TEST_F(D3D11StartTest, FrontScreenIsPresentedByTheWindowTimer) {
  ASSERT_EQ(SetDrawTarget(kDrawTargetFrontScreen), 0);
  const uint64_t before = Graphics_GetPresentCount();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Graphics_GetPresentCount() - before < 2 && std::chrono::steady_clock::now() < end) {
    Window_ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GE(Graphics_GetPresentCount() - before, 2u);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
}

}  // namespace

namespace {

using namespace ZeRad;

// Stands between the back end and a target's swap chain for the length of a test and writes
// down what the flip asks of it, in order.
class RecordingSwapChain final : public IDXGISwapChain1 {
 public:
  explicit RecordingSwapChain(D3D11WINDOWTARGET* target) : target_(target), real_(target->swapChain) {
    target_->swapChain = this;
  }
  ~RecordingSwapChain() override { target_->swapChain = real_; }
  HRESULT QueryInterface(REFIID riid, void** object) override { return real_->QueryInterface(riid, object); }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Present(UINT syncInterval, UINT flags) override {
    calls.push_back("present " + std::to_string(syncInterval));
    return real_->Present(syncInterval, flags);
  }
  HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) override {
    return real_->GetBuffer(buffer, riid, surface);
  }
  HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override {
    return real_->SetFullscreenState(fullscreen, target);
  }
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override { return real_->GetDesc(desc); }
  HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override {
    calls.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
    return real_->ResizeBuffers(count, width, height, format, flags);
  }
  HRESULT GetContainingOutput(IDXGIOutput** output) override { return real_->GetContainingOutput(output); }
  std::vector<std::string> calls;

 private:
  D3D11WINDOWTARGET* target_;
  IDXGISwapChain* real_;
};

// The colour of one pixel of a texture, as 0xRRGGBB.
uint32_t TexturePixel(ID3D11Texture2D* texture, int x, int y) {
  BASEIMAGE image{};
  ID3D11Texture2D* staging = nullptr;
  const RECT one{x, y, x + 1, y + 1};
  if (Graphics_D3D11_Texture_ReadBack(texture, 0, 0, &one, &image, &staging) != 0) return 0xFFFFFFFFu;
  int r = 0, g = 0, b = 0, a = 0;
  GetBaseImagePixel(&image, 0, 0, &r, &g, &b, &a);
  DxApi_ID3D11DeviceContext_Unmap_AnyThread(staging, 0, 0);
  DxApi_ID3D11Texture2D_Release(staging);
  return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Present waits for the vertical blank, unless the option not to wait is set; a window whose
// client size changed gets buffers of the new size before the frame is presented into them.
TEST_F(D3D11StartTest, FlipPresentsWithTheAskedIntervalAfterResizingToTheClient) {
  D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget();
  ASSERT_NE(main, nullptr);
  Graphics_BackgroundColor = BACKGROUND_COLOR{1, 30, 200, 90, 255};
  ASSERT_EQ(ClearDrawTarget(), 0);
  const int noWait = Graphics_NoVSyncWait;
  {
    RecordingSwapChain spy(main);
    Graphics_NoVSyncWait = 0;
    ASSERT_EQ(FlipScreen(), 0);
    Graphics_NoVSyncWait = 1;
    ASSERT_EQ(FlipScreen(), 0);
    Graphics_NoVSyncWait = noWait;
    EXPECT_EQ(spy.calls, (std::vector<std::string>{"present 1", "present 0"}));
  }
  // Buffers that no longer match the client area (as after a size change the window layer made
  // without the device) are made to match before the present.
  ASSERT_EQ(Graphics_D3D11_WindowTarget_ResizeBuffer(Graphics_D3D11_WindowTargets.mainIndex, 200, 100), 0);
  {
    RecordingSwapChain spy(main);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(spy.calls, (std::vector<std::string>{"resize 320x240", "present " + std::to_string(noWait ? 0 : 1)}));
  }
  EXPECT_EQ(main->backBufferDesc.Width, 320u);
  EXPECT_EQ(main->backBufferDesc.Height, 240u);
  EXPECT_EQ(CountColour(Display().Grab(), 30, 200, 90), 320 * 240);
}

// A screen the front end drew in software is what the window shows, not the device's screen.
TEST_F(D3D11StartTest, FlipShowsTheScreenDrawnInSoftware) {
  Graphics_BackgroundColor = BACKGROUND_COLOR{1, 0, 0, 255, 255};
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(Graphics_Software_CreateScreenImages(), 0);
  const MemImgRect left{0, 0, 160, 240}, right{160, 0, 320, 240};
  MemImg_ClearRect(&Graphics_SoftScreen, &left, PackColorForFormat(Graphics_SoftScreen.store->colorFormat, 250, 20, 10, 255));
  MemImg_ClearRect(&Graphics_SoftScreen, &right, PackColorForFormat(Graphics_SoftScreen.store->colorFormat, 20, 250, 10, 255));
  ASSERT_EQ(FlipScreen(), 0);
  const std::vector<unsigned char> shot = Display().GrabKeeping((dir_ / "screen.png").string());
  Graphics_Software_ReleaseScreenImages();
  EXPECT_EQ(CountColour(shot, 250, 20, 10), 160 * 240) << dir_;
  EXPECT_EQ(CountColour(shot, 20, 250, 10), 160 * 240);
  EXPECT_EQ(CountColour(shot, 0, 0, 255), 0);
}

// The window draw rectangle shows that part of the screen over the whole window; a rectangle
// wholly off the screen presents nothing.
TEST_F(D3D11StartTest, FlipShowsTheWindowDrawRectangle) {
  ASSERT_EQ(DrawRectangle(0, 0, 160, 240, PackScreenColor(240, 10, 10), 1), 0);
  ASSERT_EQ(DrawRectangle(160, 0, 320, 240, PackScreenColor(10, 10, 240), 1), 0);
  Screen.windowDrawRect = RECT{0, 0, 160, 240};
  ASSERT_EQ(FlipScreen(), 0);
  const std::vector<unsigned char> shot = Display().GrabKeeping((dir_ / "screen.png").string());
  // Stretched twice as wide; only the last column may take a little of its blue neighbour.
  EXPECT_GE(CountColour(shot, 240, 10, 10), 318 * 240) << dir_;
  EXPECT_EQ(CountColour(shot, 10, 10, 240), 0);
  Screen.windowDrawRect = RECT{400, 0, 500, 100};
  {
    RecordingSwapChain spy(Graphics_D3D11_MainTarget());
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_TRUE(spy.calls.empty());
  }
  Screen.windowDrawRect = RECT{};
  ASSERT_EQ(FlipScreen(), 0);
  EXPECT_EQ(CountColour(Display().Grab(), 10, 10, 240), 160 * 240);
}

// What was drawn into a multisampled graph bound to a render-target slot reaches the graph's
// plain texture when the slot is given something else.
TEST_F(D3D11StartTest, ChangingARenderTargetSlotResolvesItsMultisampledGraph) {
  GRAPHCREATE_PARAM p{};
  Graphics_Image_InitDrawableCreateParam(&p, 32, 1);
  p.multiSampleCount = 4;
  const int graph = Graphics_Image_MakeGraphWithParam(&p, 64, 64);
  ASSERT_GE(graph, 0);
  GRAPHTEX_D3D11* t = Graphics_D3D11_PieceTexture(&Graphics_Image_GetGraphInfo(graph)->source->pieces[0]);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->multisampleTexture, nullptr);
  ASSERT_EQ(SetShaderRenderTarget(3, graph, 0, 0), 0);
  Graphics_BackgroundColor = BACKGROUND_COLOR{1, 200, 100, 50, 255};
  ASSERT_EQ(ClearDrawTarget(), 0);  // clears every bound slot
  ASSERT_EQ(SetShaderRenderTarget(3, -1, 0, 0), 0);
  EXPECT_EQ(TexturePixel(t->texture, 10, 10), 0xC86432u);
  ReleaseHandle(graph);
}

}  // namespace

namespace {

// The picture of the back screen's rectangle (0, 0)-(96, 96), as 0xRRGGBB.
std::vector<uint32_t> Corner96() {
  std::vector<uint32_t> out;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) out.push_back(static_cast<uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFFu);
  return out;
}

// With a blend image a deformed draw takes whole-pixel corners: an upright rectangle is drawn
// exactly as the stretched draw between its whole corners, and a slanted one still lands.
TEST_F(D3D11StartTest, DeformedDrawsWithABlendImageTakeWholePixels) {
  const int image = CreateDrawableGraph(64, 64, 0), blend = CreateDrawableGraph(64, 64, 0);
  ASSERT_GE(image, 0);
  ASSERT_GE(blend, 0);
  ASSERT_EQ(SetDrawTarget(image), 0);
  ASSERT_EQ(DrawRectangle(0, 0, 32, 64, PackScreenColor(250, 60, 20), 1), 0);
  ASSERT_EQ(DrawRectangle(32, 0, 64, 64, PackScreenColor(20, 60, 250), 1), 0);
  ASSERT_EQ(SetDrawTarget(blend), 0);
  ASSERT_EQ(DrawRectangle(0, 0, 64, 64, PackScreenColor(255, 255, 255), 1), 0);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(SetBlendImageGraphWithBorder(blend, 0, 0), 0);
  Graphics_BackgroundColor = BACKGROUND_COLOR{1, 0, 0, 0, 255};
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawGraphStretched(10, 10, 74, 74, image, 0), 0);
  const std::vector<uint32_t> stretched = Corner96();
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawGraphQuadF(10.9f, 10.9f, 74.9f, 10.9f, 74.9f, 74.9f, 10.9f, 74.9f, image, 0), 0);
  const std::vector<uint32_t> quad = Corner96();
  EXPECT_EQ(stretched[10 * 96 + 10], 0xFA3C14u);
  EXPECT_EQ(stretched[73 * 96 + 73], 0x143CFAu);
  EXPECT_EQ(quad, stretched);
  // A slanted quadrangle: its middle is drawn, the corner it leaves out is not.
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawGraphQuadF(20.0f, 10.0f, 90.0f, 10.0f, 70.0f, 80.0f, 10.0f, 80.0f, image, 0), 0);
  const std::vector<uint32_t> slanted = Corner96();
  EXPECT_NE(slanted[45 * 96 + 45], 0u);
  EXPECT_EQ(slanted[78 * 96 + 88], 0u);
  ASSERT_EQ(SetBlendImageGraph(0, 0), 0);
  ReleaseHandle(image);
  ReleaseHandle(blend);
}

}  // namespace
