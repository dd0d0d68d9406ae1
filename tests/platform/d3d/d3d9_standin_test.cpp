// The Direct3D 9 stand-in on a real X display (its own Xvfb, Mesa's llvmpipe): the object's
// answers and caps, locks with their pitch, read-back and copies between surfaces, draws of
// pretransformed quads with the stage settings the back end uses, Direct3D 9's pixel centres
// and fill rule, our shader packages, a forced device loss, and a present into a window.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/d3d_standin_support.h"
#include "platform/d3d/d3d9.h"
#include "platform/d3d/d3d9_shader_package.h"
#include "platform/win32/user32.h"

// Named: the files of one test program are compiled together, and this file's fakes and sizes
// must not meet theirs.
namespace d3d9_standin_test {
namespace {

namespace fs = std::filesystem;
using plavo_test::Com;
using plavo_test::XvfbDisplay;

XvfbDisplay* g_display = nullptr;

// A pretransformed vertex with a colour and one texture coordinate set.
struct Vertex {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};
constexpr DWORD kVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class D3D9StandInTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_display = plavo_test::SharedXvfbDisplay(); }

  void SetUp() override {
    if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (const std::string gone = plavo_test::SharedXvfbDisplayGone(); !gone.empty()) FAIL() << gone;
    // The test display's renderer is a CPU rasterizer: only a named device is made there.
    setenv("PLAVO_GRAPHICS", "d3d9", 1);
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d_), S_OK);
    MakeDevice();
  }

  void MakeDevice() {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 32;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.Windowed = TRUE;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(d3d_->CreateDeviceEx(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, nullptr,
                                   &device_),
              S_OK);
  }

  // A 16 x 16 render target, cleared to the colour.
  Com<IDirect3DSurface9> Target(D3DCOLOR clear) {
    Com<IDirect3DSurface9> t;
    EXPECT_EQ(device_->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &t, nullptr), S_OK);
    EXPECT_EQ(device_->SetRenderTarget(0, t), S_OK);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0), S_OK);
    return t;
  }

  // Every pixel of a render target as 0xAARRGGBB, through a system-memory copy.
  std::vector<DWORD> Read(IDirect3DSurface9* target) {
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    Com<IDirect3DSurface9> copy;
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr),
              S_OK);
    EXPECT_EQ(device_->GetRenderTargetData(target, copy), S_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    std::vector<DWORD> pixels(size_t{desc.Width} * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(&pixels[size_t{y} * desc.Width], static_cast<uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch,
                  desc.Width * 4);
    copy->UnlockRect();
    return pixels;
  }

  // A managed A8R8G8B8 texture with the given texels (rows of `width`).
  Com<IDirect3DTexture9> Texture(UINT width, UINT height, const std::vector<DWORD>& texels) {
    Com<IDirect3DTexture9> t;
    EXPECT_EQ(device_->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), S_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), S_OK);
    for (UINT y = 0; y < height; ++y)
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch, &texels[size_t{y} * width],
                  width * 4);
    EXPECT_EQ(t->UnlockRect(0), S_OK);
    return t;
  }

  // A quad from (x0, y0) to (x1, y1) in pixels, one colour, the whole texture.
  void Quad(float x0, float y0, float x1, float y1, DWORD colour) {
    const Vertex v[4] = {{x0, y0, 0, 1, colour, 0, 0}, {x1, y0, 0, 1, colour, 1, 0},
                         {x0, y1, 0, 1, colour, 0, 1}, {x1, y1, 0, 1, colour, 1, 1}};
    ASSERT_EQ(device_->SetFVF(kVertexFvf), S_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), S_OK);
  }

  // The stage setting of the 2D draws: texture times diffuse, or the diffuse colour alone.
  void Stages(bool textured) {
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  }

  HWND window_ = nullptr;
  Com<IDirect3D9Ex> d3d_;
  Com<IDirect3DDevice9Ex> device_;
};

TEST_F(D3D9StandInTest, ObjectAnswersAndCaps) {
  D3DCAPS9 caps{};
  ASSERT_EQ(device_->GetDeviceCaps(&caps), S_OK);
  EXPECT_EQ(caps.MaxTextureBlendStages, 8u);
  EXPECT_NE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP, 0u);
  EXPECT_NE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP, 0u);
  EXPECT_NE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND, 0u);
  EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
  EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
  EXPECT_GE(caps.MaxTextureWidth, 4096u);
  EXPECT_EQ(caps.TextureCaps & (D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY), 0u);

  struct Case {
    DWORD usage;
    D3DRESOURCETYPE type;
    D3DFORMAT format;
    HRESULT expected;
  };
  const Case cases[] = {
      {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, S_OK},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, S_OK},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, S_OK},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_L8, D3DERR_NOTAVAILABLE},
      {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, S_OK},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3DERR_NOTAVAILABLE},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, S_OK},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
      {0, D3DRTYPE_TEXTURE, D3DFMT_D24S8, D3DERR_NOTAVAILABLE},
      {0, D3DRTYPE_TEXTURE, D3DFMT_A8R3G3B2, D3DERR_NOTAVAILABLE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.expected)
        << "format " << c.format << " usage " << c.usage;
  EXPECT_EQ(d3d_->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16), S_OK);
  DWORD levels = 0;
  EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &levels),
            S_OK);
  EXPECT_EQ(levels, 1u);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &mode), S_OK);
  EXPECT_EQ(mode.Width, 640u);
  EXPECT_EQ(mode.Height, 480u);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  EXPECT_GE(d3d_->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 1u);

  // The device took the present parameters and fills in what it chose.
  Com<IDirect3DSurface9> back;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 64u);
  EXPECT_EQ(desc.Height, 32u);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  Com<IDirect3DSwapChain9> chain;
  EXPECT_EQ(device_->GetSwapChain(0, &chain), S_OK);
  EXPECT_EQ(device_->SetMaximumFrameLatency(1), S_OK);
  // The graphics choice refuses the device; unnamed, so does the test display's CPU rasterizer
  // (the display forces Mesa's software driver), which is no hardware.
  D3DPRESENT_PARAMETERS p{};
  p.Windowed = TRUE;
  p.BackBufferWidth = p.BackBufferHeight = 8;
  for (const char* choice : {"d3d11", ""}) {
    setenv("PLAVO_GRAPHICS", choice, 1);
    Com<IDirect3DDevice9> refused;
    EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &refused), D3DERR_NOTAVAILABLE) << choice;
    EXPECT_EQ(refused.p, nullptr);
  }
  unsetenv("PLAVO_GRAPHICS");
}

TEST_F(D3D9StandInTest, LocksHonourTheirPitchInEveryFormat) {
  struct Case {
    D3DFORMAT format;
    UINT bytes;
  };
  for (const Case c : {Case{D3DFMT_A8R8G8B8, 4}, Case{D3DFMT_X8R8G8B8, 4}, Case{D3DFMT_R5G6B5, 2},
                       Case{D3DFMT_A1R5G5B5, 2}, Case{D3DFMT_A4R4G4B4, 2}, Case{D3DFMT_L8, 1}, Case{D3DFMT_A8L8, 2},
                       Case{D3DFMT_A16B16G16R16F, 8}, Case{D3DFMT_R32F, 4}}) {
    SCOPED_TRACE(c.format);
    const UINT w = 5, h = 3;
    Com<IDirect3DTexture9> t;
    ASSERT_EQ(device_->CreateTexture(w, h, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), S_OK);
    ASSERT_GE(locked.Pitch, static_cast<INT>(w * c.bytes));
    std::vector<uint8_t> pattern(size_t{w} * h * c.bytes);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 3);
    if (c.format == D3DFMT_X8R8G8B8)
      for (size_t i = 3; i < pattern.size(); i += 4) pattern[i] = 0xFF;  // what reads back in X
    for (UINT y = 0; y < h; ++y)
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch, &pattern[size_t{y} * w * c.bytes],
                  w * c.bytes);
    ASSERT_EQ(t->UnlockRect(0), S_OK);
    // A part read back, at its own place and with the same pitch.
    const RECT part{1, 1, 4, 3};
    ASSERT_EQ(t->LockRect(0, &locked, &part, D3DLOCK_READONLY), S_OK);
    for (UINT y = 0; y < 2; ++y)
      EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch,
                            &pattern[(size_t{y + 1} * w + 1) * c.bytes], 3 * c.bytes),
                0)
          << "row " << y;
    ASSERT_EQ(t->UnlockRect(0), S_OK);
  }
  // Default-pool textures that are neither dynamic nor render targets take no lock; a second
  // lock and a rectangle outside the level are refused.
  Com<IDirect3DTexture9> fixed;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &fixed, nullptr), S_OK);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(fixed->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  Com<IDirect3DTexture9> dynamic;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dynamic, nullptr), S_OK);
  ASSERT_EQ(dynamic->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), S_OK);
  EXPECT_EQ(dynamic->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(dynamic->UnlockRect(0), S_OK);
  const RECT outside{2, 2, 5, 3};
  EXPECT_EQ(dynamic->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(dynamic->UnlockRect(0), D3DERR_INVALIDCALL);
}

TEST_F(D3D9StandInTest, CopiesBetweenSurfaces) {
  Com<IDirect3DSurface9> target = Target(0xFF000000);
  const RECT box{2, 3, 6, 5};
  ASSERT_EQ(device_->ColorFill(target, &box, 0x80FF0000), S_OK);
  std::vector<DWORD> px = Read(target);
  EXPECT_EQ(px[3 * 16 + 2], 0x80FF0000u);
  EXPECT_EQ(px[4 * 16 + 5], 0x80FF0000u);
  EXPECT_EQ(px[5 * 16 + 2], 0xFF000000u);
  EXPECT_EQ(px[3 * 16 + 6], 0xFF000000u);

  // StretchRect doubles the box onto another target, point-filtered.
  Com<IDirect3DSurface9> other;
  ASSERT_EQ(device_->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &other, nullptr), S_OK);
  ASSERT_EQ(device_->ColorFill(other, nullptr, 0xFF0000FF), S_OK);
  const RECT to{0, 0, 8, 4};
  ASSERT_EQ(device_->StretchRect(target, &box, other, &to, D3DTEXF_NONE), S_OK);
  px = Read(other);
  EXPECT_EQ(px[0], 0x80FF0000u);
  EXPECT_EQ(px[3 * 16 + 7], 0x80FF0000u);
  EXPECT_EQ(px[4 * 16 + 0], 0xFF0000FFu);

  // UpdateSurface from system memory to a texture level, then drawn back as it is.
  Com<IDirect3DSurface9> staging;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr), S_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(staging->LockRect(&locked, nullptr, D3DLOCK_DISCARD), S_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<DWORD*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF000000u | (y * 4 + x);
  ASSERT_EQ(staging->UnlockRect(), S_OK);
  Com<IDirect3DTexture9> texture;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
            S_OK);
  Com<IDirect3DSurface9> level;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), S_OK);
  ASSERT_EQ(device_->ColorFill(level, nullptr, 0), S_OK);
  const RECT from{1, 1, 3, 3};
  const POINT at{5, 6};
  ASSERT_EQ(device_->UpdateSurface(staging, &from, level, &at), S_OK);
  px = Read(level);
  EXPECT_EQ(px[6 * 8 + 5], 0xFF000005u);
  EXPECT_EQ(px[7 * 8 + 6], 0xFF00000Au);
  EXPECT_EQ(px[5 * 8 + 5], 0u);
  // A copy that does not fit is refused.
  const POINT late{7, 7};
  EXPECT_EQ(device_->UpdateSurface(staging, &from, level, &late), D3DERR_INVALIDCALL);
}

TEST_F(D3D9StandInTest, PixelCentresAndTheFillRule) {
  Com<IDirect3DSurface9> target = Target(0xFF000000);
  Stages(false);
  // Corners on integers: the pixels whose centres lie inside, the right and bottom edges
  // left out, so two quads meeting at x = 4 neither overlap nor leave a gap.
  ASSERT_EQ(device_->BeginScene(), S_OK);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  Quad(1, 1, 4, 3, 0xFF400000);
  Quad(4, 1, 7, 3, 0xFF400000);
  ASSERT_EQ(device_->EndScene(), S_OK);
  std::vector<DWORD> px = Read(target);
  for (int x = 0; x < 9; ++x) {
    const DWORD expected = x >= 1 && x < 7 ? 0xFF400000u : 0xFF000000u;
    EXPECT_EQ(px[1 * 16 + x], expected) << "x " << x;
    EXPECT_EQ(px[2 * 16 + x], expected) << "x " << x;
  }
  EXPECT_EQ(px[0 * 16 + 2], 0xFF000000u);
  EXPECT_EQ(px[3 * 16 + 2], 0xFF000000u);

  // A texture drawn at the half-pixel offset the back end uses lands texel for pixel.
  std::vector<DWORD> texels(16);
  for (int i = 0; i < 16; ++i) texels[i] = 0xFF000000u | static_cast<DWORD>(i * 0x10);
  Com<IDirect3DTexture9> texture = Texture(4, 4, texels);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  Stages(true);
  ASSERT_EQ(device_->SetTexture(0, texture), S_OK);
  device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  Quad(8 - 0.5f, 8 - 0.5f, 12 - 0.5f, 12 - 0.5f, 0xFFFFFFFF);
  px = Read(target);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px[(8 + y) * 16 + 8 + x], texels[y * 4 + x]) << x << "," << y;
  EXPECT_EQ(px[7 * 16 + 8], 0xFF000000u);
  EXPECT_EQ(px[8 * 16 + 12], 0xFF000000u);
}

TEST_F(D3D9StandInTest, StageSettingsOfTheTwoDimensionalDraws) {
  Com<IDirect3DSurface9> target = Target(0xFF204060);
  Com<IDirect3DTexture9> texture = Texture(1, 1, {0x80FF8040});
  Stages(true);
  {
    // A texture only the device still holds goes when another takes its stage.
    Com<IDirect3DTexture9> passing = Texture(1, 1, {0xFFFFFFFF});
    ASSERT_EQ(device_->SetTexture(0, passing), S_OK);
  }
  ASSERT_EQ(device_->SetTexture(0, texture), S_OK);
  struct Case {
    const char* name;
    DWORD src, dest, op;
    DWORD colour;  // the vertex colour
    DWORD expected;
  };
  // Texel (a 0x80, 0xFF, 0x80, 0x40) times the vertex colour, onto 0x204060; the alpha
  // channel blends apart (one, inverse source alpha).
  const Case cases[] = {
      {"opaque modulate", 0, 0, 0, 0xFF808080, 0x80804020},
      {"alpha blend", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xFFFFFFFF, 0xFF906050},
      {"add", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFFFFFFFF, 0xFFA08080},
      {"subtract", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0xFFFFFFFF, 0xFF000040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0), S_OK);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, c.src != 0);
    device_->SetRenderState(D3DRS_SRCBLEND, c.src);
    device_->SetRenderState(D3DRS_DESTBLEND, c.dest);
    device_->SetRenderState(D3DRS_BLENDOP, c.op);
    device_->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
    device_->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA);
    device_->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
    Quad(0, 0, 16, 16, c.colour);
    const DWORD got = Read(target)[5 * 16 + 5];
    for (int shift = 0; shift < 32; shift += 8)
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.expected >> shift) & 0xFF), 1)
          << std::hex << got << " channel " << shift;
  }
  // The texture factor through a second stage, and the result kept in the temporary register.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
  device_->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
  device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  device_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEMP);
  device_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  Quad(0, 0, 16, 16, 0xFF808080);
  EXPECT_EQ(Read(target)[0], 0xFF80FF20u);
  // Flat shading takes the first vertex's colour.
  Stages(false);
  device_->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_CURRENT);
  device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  const Vertex v[3] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0}, {16, 0, 0, 1, 0xFF00FF00, 0, 0}, {0, 16, 0, 1, 0xFF0000FF, 0, 0}};
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex)), S_OK);
  EXPECT_EQ(Read(target)[4 * 16 + 4], 0xFFFF0000u);
}

TEST_F(D3D9StandInTest, BuffersDeclarationsAndShaderPackages) {
  Com<IDirect3DSurface9> target = Target(0xFF000000);
  // A pixel package reads a constant register; the vertex package passes pixels through.
  const auto vs = ZeRad::GlslPackage_Make(ZeRad::kGlslStageVertex,
                                          "in vec4 POSITIONT0;\n"
                                          "void main() {\n"
                                          "  vec2 p = POSITIONT0.xy / vec2(16.0) * 2.0 - 1.0;\n"
                                          "  gl_Position = PlavoClipToGl(vec4(p.x, -p.y, 0.0, 1.0));\n"
                                          "}\n");
  const auto ps = ZeRad::GlslPackage_Make(ZeRad::kGlslStagePixel, "void main() { oC0 = psF[3]; }\n");
  Com<IDirect3DVertexShader9> vertexShader;
  Com<IDirect3DPixelShader9> pixelShader;
  ASSERT_EQ(device_->CreateVertexShader(reinterpret_cast<const DWORD*>(vs.data()), &vertexShader), S_OK);
  ASSERT_EQ(device_->CreatePixelShader(reinterpret_cast<const DWORD*>(ps.data()), &pixelShader), S_OK);
  // Compiled byte code of the platform cannot run here.
  const DWORD compiled[] = {0xFFFF0300, 0x0000FFFF};
  Com<IDirect3DPixelShader9> refused;
  EXPECT_EQ(device_->CreatePixelShader(compiled, &refused), D3DERR_INVALIDCALL);
  EXPECT_EQ(refused.p, nullptr);

  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END};
  Com<IDirect3DVertexDeclaration9> declaration;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), S_OK);
  Com<IDirect3DVertexBuffer9> vertices;
  ASSERT_EQ(device_->CreateVertexBuffer(6 * 16, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vertices, nullptr), S_OK);
  Com<IDirect3DIndexBuffer9> indices;
  ASSERT_EQ(device_->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr),
            S_OK);
  // Two spare vertices ahead of the quad's four, reached through the base vertex.
  const float quad[6][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {4, 4, 0, 1}, {12, 4, 0, 1}, {4, 8, 0, 1}, {12, 8, 0, 1}};
  void* data = nullptr;
  ASSERT_EQ(vertices->Lock(0, 0, &data, D3DLOCK_DISCARD), S_OK);
  std::memcpy(data, quad, sizeof quad);
  ASSERT_EQ(vertices->Unlock(), S_OK);
  const WORD order[6] = {0, 1, 2, 2, 1, 3};
  ASSERT_EQ(indices->Lock(0, sizeof order, &data, 0), S_OK);
  std::memcpy(data, order, sizeof order);
  ASSERT_EQ(indices->Unlock(), S_OK);
  EXPECT_EQ(indices->Lock(8, 8, &data, 0), D3DERR_INVALIDCALL);  // past the end

  ASSERT_EQ(device_->SetVertexShader(vertexShader), S_OK);
  ASSERT_EQ(device_->SetPixelShader(pixelShader), S_OK);
  ASSERT_EQ(device_->SetVertexDeclaration(declaration), S_OK);
  ASSERT_EQ(device_->SetStreamSource(0, vertices, 0, 16), S_OK);
  ASSERT_EQ(device_->SetIndices(indices), S_OK);
  const float colour[4] = {0.0f, 1.0f, 0.0f, 0.5f};
  ASSERT_EQ(device_->SetPixelShaderConstantF(3, colour, 1), S_OK);
  EXPECT_EQ(device_->SetPixelShaderConstantF(224, colour, 1), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2), S_OK);
  std::vector<DWORD> px = Read(target);
  EXPECT_EQ(px[4 * 16 + 4], 0x8000FF00u);
  EXPECT_EQ(px[7 * 16 + 11], 0x8000FF00u);
  EXPECT_EQ(px[8 * 16 + 4], 0xFF000000u);
  EXPECT_EQ(px[4 * 16 + 12], 0xFF000000u);
  // The alpha test runs after a pixel package too.
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  device_->SetRenderState(D3DRS_ALPHAREF, 0x80);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
  ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2), S_OK);
  EXPECT_EQ(Read(target)[5 * 16 + 5], 0xFF000000u);
}

// A pixel package behind the fixed-function vertex stage gets the diffuse colour flat from the
// first vertex or interpolated, as the shade mode says; a device made to be without shaders
// reports no shader version.
TEST_F(D3D9StandInTest, PixelPackagesFollowTheShadeMode) {
  Com<IDirect3DSurface9> target = Target(0xFF000000);
  Stages(false);
  const auto ps = ZeRad::GlslPackage_Make(ZeRad::kGlslStagePixel,
                                          "PLAVO_SHADE in vec4 vDiffuse;\nvoid main() { oC0 = vDiffuse; }\n");
  Com<IDirect3DPixelShader9> pixelShader;
  ASSERT_EQ(device_->CreatePixelShader(reinterpret_cast<const DWORD*>(ps.data()), &pixelShader), S_OK);
  ASSERT_EQ(device_->SetPixelShader(pixelShader), S_OK);
  ASSERT_EQ(device_->SetFVF(kVertexFvf), S_OK);
  const Vertex v[3] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0}, {16, 0, 0, 1, 0xFF00FF00, 0, 0}, {0, 16, 0, 1, 0xFF0000FF, 0, 0}};
  for (DWORD mode : {D3DSHADE_FLAT, D3DSHADE_GOURAUD, D3DSHADE_FLAT}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
    device_->SetRenderState(D3DRS_SHADEMODE, mode);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex)), S_OK);
    const DWORD got = Read(target)[4 * 16 + 4];
    if (mode == D3DSHADE_FLAT) {
      EXPECT_EQ(got, 0xFFFF0000u);
    } else {
      EXPECT_NE(got & 0x0000FF00u, 0u) << std::hex << got;  // some of the second vertex's green
      EXPECT_NE(got & 0x000000FFu, 0u) << std::hex << got;
    }
  }
  // A package whose flat form does not compile draws nothing while flat shading is asked for,
  // and its flat form is compiled (and the failure logged) once, not at every draw.
  const auto odd = ZeRad::GlslPackage_Make(
      ZeRad::kGlslStagePixel, "PLAVO_SHADE in vec4 vDiffuse;\nvoid main() { float PLAVO_SHADE k = 1.0; oC0 = vDiffuse * k; }\n");
  Com<IDirect3DPixelShader9> oddShader;
  ASSERT_EQ(device_->CreatePixelShader(reinterpret_cast<const DWORD*>(odd.data()), &oddShader), S_OK);
  ASSERT_EQ(device_->SetPixelShader(oddShader), S_OK);
  static int failures;
  failures = 0;
  SDL_LogOutputFunction previous = nullptr;
  void* previousData = nullptr;
  SDL_LogGetOutputFunction(&previous, &previousData);
  SDL_LogSetOutputFunction(
      [](void*, int, SDL_LogPriority, const char* message) {
        if (std::strstr(message, "shader does not compile") != nullptr) ++failures;
      },
      nullptr);
  for (int draw = 0; draw < 3; ++draw) {
    device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);  // a state sent again before each draw
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex));
  }
  SDL_LogSetOutputFunction(previous, previousData);
  EXPECT_EQ(failures, 1);
  device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex)), S_OK);
  EXPECT_NE(Read(target)[4 * 16 + 4] & 0x0000FF00u, 0u);  // smooth shading still draws

  setenv("PLAVO_D3D9_FIXED_FUNCTION", "1", 1);
  D3DCAPS9 caps{};
  const HRESULT hr = device_->GetDeviceCaps(&caps);
  unsetenv("PLAVO_D3D9_FIXED_FUNCTION");
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(caps.VertexShaderVersion & 0xFFFF, 0u);
  EXPECT_EQ(caps.PixelShaderVersion & 0xFFFF, 0u);
}

TEST_F(D3D9StandInTest, FixedFunctionTransformAndLighting) {
  Com<IDirect3DSurface9> target = Target(0xFF000000);
  // A unit quad facing the camera, lit head-on by a white directional light: the material's
  // diffuse colour plus the ambient term.
  struct Lit {
    float x, y, z, nx, ny, nz;
  };
  const Lit quad[4] = {{-1, 1, 0, 0, 0, -1}, {1, 1, 0, 0, 0, -1}, {-1, -1, 0, 0, 0, -1}, {1, -1, 0, 0, 0, -1}};
  const D3DMATRIX identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  D3DMATRIX half = identity;
  half.m[0][0] = half.m[1][1] = 0.5f;  // the quad covers the middle half of the target
  half.m[3][2] = 0.5f;                // and lies at depth 0.5
  device_->SetTransform(D3DTS_WORLD, &half);
  device_->SetTransform(D3DTS_VIEW, &identity);
  device_->SetTransform(D3DTS_PROJECTION, &identity);
  D3DMATERIAL9 material{};
  material.Diffuse = {1.0f, 0.5f, 0.0f, 1.0f};
  material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  device_->SetMaterial(&material);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 1, 1, 1};
  light.Direction = {0, 0, 1};
  device_->SetLight(0, &light);
  device_->LightEnable(0, TRUE);
  device_->SetRenderState(D3DRS_LIGHTING, TRUE);
  device_->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL), S_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Lit)), S_OK);
  const std::vector<DWORD> px = Read(target);
  const DWORD lit = px[8 * 16 + 8];
  EXPECT_NEAR(static_cast<int>((lit >> 16) & 0xFF), 255, 1);
  EXPECT_NEAR(static_cast<int>((lit >> 8) & 0xFF), 0x80 + 0x20, 2);
  EXPECT_NEAR(static_cast<int>(lit & 0xFF), 0x20, 1);
  EXPECT_EQ(px[4 * 16 + 4], lit);    // the quad's corner pixel
  EXPECT_EQ(px[3 * 16 + 4], 0xFF000000u);
  EXPECT_EQ(px[12 * 16 + 8], 0xFF000000u);

  // Linear vertex fog from 0 to 1 at eye depth 0.5: halfway to the fog colour.
  const float start = 0.0f, end = 1.0f;
  device_->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device_->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  device_->SetRenderState(D3DRS_FOGSTART, *reinterpret_cast<const DWORD*>(&start));
  device_->SetRenderState(D3DRS_FOGEND, *reinterpret_cast<const DWORD*>(&end));
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Lit)), S_OK);
  const DWORD fogged = Read(target)[8 * 16 + 8];
  EXPECT_NEAR(static_cast<int>((fogged >> 16) & 0xFF), 128, 2);
  EXPECT_NEAR(static_cast<int>((fogged >> 8) & 0xFF), 0x50, 2);
  EXPECT_NEAR(static_cast<int>(fogged & 0xFF), 0x90, 2);
}

TEST_F(D3D9StandInTest, DepthMultisampleCubeAndVolumeResources) {
  // Depth: the nearer quad drawn first keeps its pixels against a farther one drawn later.
  Com<IDirect3DSurface9> target = Target(0xFF000000);
  Com<IDirect3DSurface9> depth;
  ASSERT_EQ(device_->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
            S_OK);
  ASSERT_EQ(device_->SetDepthStencilSurface(depth), S_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
  Stages(false);
  device_->SetRenderState(D3DRS_ZENABLE, TRUE);
  device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  const Vertex nearQuad[4] = {{0, 0, 0.25f, 1, 0xFFFF0000, 0, 0}, {8, 0, 0.25f, 1, 0xFFFF0000, 0, 0},
                              {0, 16, 0.25f, 1, 0xFFFF0000, 0, 0}, {8, 16, 0.25f, 1, 0xFFFF0000, 0, 0}};
  const Vertex farQuad[4] = {{0, 0, 0.75f, 1, 0xFF0000FF, 0, 0}, {16, 0, 0.75f, 1, 0xFF0000FF, 0, 0},
                             {0, 16, 0.75f, 1, 0xFF0000FF, 0, 0}, {16, 16, 0.75f, 1, 0xFF0000FF, 0, 0}};
  ASSERT_EQ(device_->SetFVF(kVertexFvf), S_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, nearQuad, sizeof(Vertex)), S_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, farQuad, sizeof(Vertex)), S_OK);
  std::vector<DWORD> px = Read(target);
  EXPECT_EQ(px[8 * 16 + 4], 0xFFFF0000u);
  EXPECT_EQ(px[8 * 16 + 12], 0xFF0000FFu);
  device_->SetRenderState(D3DRS_ZENABLE, FALSE);
  ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), S_OK);

  // A multisampled target resolves through StretchRect, at its size or stretched.
  DWORD levels = 0;
  if (d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_4_SAMPLES,
                                       &levels) == S_OK) {
    Com<IDirect3DSurface9> many;
    ASSERT_EQ(device_->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, FALSE, &many, nullptr),
              S_OK);
    ASSERT_EQ(device_->SetRenderTarget(0, many), S_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), S_OK);
    Quad(0, 0, 8, 16, 0xFFFF0000);
    ASSERT_EQ(device_->SetRenderTarget(0, target), S_OK);
    ASSERT_EQ(device_->StretchRect(many, nullptr, target, nullptr, D3DTEXF_NONE), S_OK);
    px = Read(target);
    EXPECT_EQ(px[3 * 16 + 3], 0xFFFF0000u);
    EXPECT_EQ(px[3 * 16 + 12], 0xFF00FF00u);
    const RECT half{0, 0, 8, 8};
    ASSERT_EQ(device_->StretchRect(many, nullptr, target, &half, D3DTEXF_LINEAR), S_OK);
    EXPECT_EQ(Read(target)[2 * 16 + 1], 0xFFFF0000u);
    Com<IDirect3DSurface9> copy;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), S_OK);
    EXPECT_EQ(device_->GetRenderTargetData(many, copy), D3DERR_INVALIDCALL);  // resolve first
  }

  // Cube faces are surfaces of their own; system-memory cube textures reach the device
  // through UpdateTexture.
  Com<IDirect3DCubeTexture9> cube, cubeStaging;
  ASSERT_EQ(device_->CreateCubeTexture(4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube, nullptr),
            S_OK);
  ASSERT_EQ(device_->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &cubeStaging, nullptr), S_OK);
  for (DWORD face = 0; face < 6; ++face) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(cubeStaging->LockRect(face, 0, &locked, nullptr, 0), S_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        reinterpret_cast<DWORD*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF000000u | face;
    ASSERT_EQ(cubeStaging->UnlockRect(face, 0), S_OK);
  }
  ASSERT_EQ(device_->UpdateTexture(cubeStaging, cube), S_OK);
  for (DWORD face = 0; face < 6; ++face) {
    Com<IDirect3DSurface9> surface;
    ASSERT_EQ(cube->GetCubeMapSurface(face, 0, &surface), S_OK);
    EXPECT_EQ(Read(surface)[5], 0xFF000000u | face) << "face " << face;
  }
  Com<IDirect3DSurface9> none;
  EXPECT_EQ(cube->GetCubeMapSurface(6, 0, &none), D3DERR_INVALIDCALL);

  // Volume levels lock as boxes with a row and a slice pitch.
  Com<IDirect3DVolumeTexture9> volume;
  ASSERT_EQ(device_->CreateVolumeTexture(4, 2, 3, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &volume, nullptr), S_OK);
  D3DLOCKED_BOX box{};
  const D3DBOX inner{1, 0, 3, 2, 1, 3};
  ASSERT_EQ(volume->LockBox(0, &box, &inner, 0), S_OK);
  EXPECT_GE(box.RowPitch, 4);
  EXPECT_GE(box.SlicePitch, box.RowPitch * 2);
  static_cast<uint8_t*>(box.pBits)[box.SlicePitch + box.RowPitch + 1] = 0x7F;  // (2, 1, 2)
  ASSERT_EQ(volume->UnlockBox(0), S_OK);
  ASSERT_EQ(volume->LockBox(0, &box, nullptr, D3DLOCK_READONLY), S_OK);
  EXPECT_EQ(static_cast<uint8_t*>(box.pBits)[2 * box.SlicePitch + box.RowPitch + 2], 0x7F);
  ASSERT_EQ(volume->UnlockBox(0), S_OK);
}

// The device's context is current on the thread that made it: another thread's calls that
// would reach it are refused, and the owner's drawing goes on undisturbed.
TEST_F(D3D9StandInTest, OnlyTheOwnerThreadReachesTheDevice) {
  Com<IDirect3DSurface9> target = Target(0xFF000000);
  Com<IDirect3DTexture9> texture = Texture(2, 2, {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000});
  Com<IDirect3DSurface9> plain;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr), S_OK);
  HRESULT created = S_OK, cleared = S_OK, filled = S_OK, locked = S_OK, read = S_OK, drawn = S_OK;
  IDirect3DTexture9* made = nullptr;
  std::thread([&] {
    created = device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made, nullptr);
    cleared = device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    filled = device_->ColorFill(target, nullptr, 0xFF0000FF);
    D3DLOCKED_RECT rect{};
    locked = texture->LockRect(0, &rect, nullptr, 0);
    read = device_->GetRenderTargetData(target, plain);
    const Vertex v[3] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {16, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {0, 16, 0, 1, 0xFFFFFFFF, 0, 0}};
    drawn = device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex));
  }).join();
  for (const HRESULT hr : {created, cleared, filled, locked, read, drawn}) EXPECT_EQ(hr, D3DERR_INVALIDCALL);
  EXPECT_EQ(made, nullptr);
  // Nothing reached the target, and the owner thread still draws.
  EXPECT_EQ(Read(target)[0], 0xFF000000u);
  Stages(false);
  Quad(0, 0, 16, 16, 0xFF00FF00);
  EXPECT_EQ(Read(target)[0], 0xFF00FF00u);
}

TEST_F(D3D9StandInTest, ForcedLossMakesTheDeviceStartAgain) {
  EXPECT_EQ(device_->TestCooperativeLevel(), S_OK);
  ZeRad::D3D9StandIn_LoseDevices(D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // Calls go on without drawing while lost.
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), S_OK);
  // Released and made again, the device is whole; an object of the lost device let go only
  // afterwards takes nothing of the new one with it.
  Com<IDirect3DTexture9> straggler = Texture(2, 2, {1, 2, 3, 4});
  Com<IDirect3DSurface9> strayTarget;
  ASSERT_EQ(device_->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &strayTarget, nullptr),
            S_OK);
  device_.Reset();
  MakeDevice();
  EXPECT_EQ(device_->TestCooperativeLevel(), S_OK);
  Com<IDirect3DSurface9> target = Target(0xFF123456);
  Com<IDirect3DTexture9> texture = Texture(1, 1, {0xFF00FF00});
  straggler.Reset();
  strayTarget.Reset();
  Stages(true);
  ASSERT_EQ(device_->SetTexture(0, texture), S_OK);
  Quad(0, 0, 8, 16, 0xFFFFFFFF);
  const std::vector<DWORD> px = Read(target);
  EXPECT_EQ(px[0], 0xFF00FF00u);
  EXPECT_EQ(px[15], 0xFF123456u);
}

TEST_F(D3D9StandInTest, PresentsRectanglesIntoTheWindow) {
  window_ = plavo_test::OpenPresentWindow(u"D3D9StandInPresentTest", u"present");
  ASSERT_NE(window_, nullptr);
  device_.Reset();
  MakeDevice();
  Com<IDirect3DSurface9> back;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
  ASSERT_EQ(device_->ColorFill(back, nullptr, 0xFF00FF00), S_OK);
  const RECT top{0, 0, 64, 16};
  ASSERT_EQ(device_->ColorFill(back, &top, 0xFFFF0000), S_OK);
  // The back buffer's top half, stretched over the window's left half.
  const RECT source{0, 0, 64, 32}, destination{0, 0, 80, 120};
  const fs::path dir = fs::temp_directory_path() / ("plavo-d3d9-standin-" + std::to_string(getpid()));
  const plavo_test::ScreenPicture shot = plavo_test::PresentUntilTheScreenShows(
      *g_display, dir, [&] { EXPECT_EQ(device_->Present(&source, &destination, nullptr, nullptr), S_OK); },
      [](const plavo_test::ScreenPicture& s) {
        return s.At(40 + 40, 30 + 20) == std::array<int, 3>{255, 0, 0} &&
               s.At(40 + 40, 30 + 100) == std::array<int, 3>{0, 255, 0};
      });
  ASSERT_FALSE(shot.rgb.empty()) << "the screen could not be read";
  auto pixel = [&](int x, int y) { return shot.At(x, y); };
  EXPECT_EQ(pixel(40 + 40, 30 + 20), (std::array<int, 3>{255, 0, 0})) << dir;
  EXPECT_EQ(pixel(40 + 40, 30 + 100), (std::array<int, 3>{0, 255, 0})) << dir;
  EXPECT_EQ(pixel(40 + 120, 30 + 60), (std::array<int, 3>{0, 0, 0})) << dir;
  back.Reset();
  device_.Reset();
  plavo_test::ClosePresentWindow(window_, u"D3D9StandInPresentTest");
  window_ = nullptr;
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace d3d9_standin_test
