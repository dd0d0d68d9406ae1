// The Direct3D 9 back end against a recording "d3d9.dll": start-up with its format probe, caps
// and retries, the failure paths, the state cache's compare-before-set, the vertex batch and its
// flush, the stage blend's choices and the shape draws' vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "fixtures/quick_vertical_blanks.h"
#include "library/system/library_init.h"
#include "library/core/winapi_table.h"
#include "library/core/winapi_wrappers.h"
#include "library/window/window.h"
#include "library/d3d9/d3d9_backend.h"
#include "library/d3d9/d3d9_blend.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_draw.h"
#include "library/d3d9/d3d9_image_draw.h"
#include "library/d3d9/d3d9_shape.h"
#include "library/d3d9/d3d9_startup.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_vertex.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/d3d9/d3d9_shader.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "platform/d3d/ddraw.h"
#include "platform/win32/module_loader.h"

namespace ZeRad {
namespace {

struct Draw {
  DWORD type;
  UINT count;
  DWORD fvf;
  std::vector<uint8_t> bytes;
};

struct Record {
  std::set<D3DFORMAT> textureFormats{D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8,
                                     D3DFMT_A1R5G5B5, D3DFMT_DXT1, D3DFMT_DXT5};
  std::set<D3DFORMAT> targetFormats{D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8};
  std::set<D3DFORMAT> depthFormats{D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32};
  int depthOnlyAdapter = -1;  // when set, only this adapter takes any depth format
  D3DCAPS9 caps{};
  bool exFails = false;
  bool depthFails = false;
  int losses = 0;  // TestCooperativeLevel answers "lost" this many times
  int d3dRefs = 0, deviceRefs = 0;
  std::vector<std::string> creations;
  std::vector<std::pair<DWORD, DWORD>> renderStates;
  std::vector<std::tuple<DWORD, DWORD, DWORD>> stageStates, samplerStates;
  std::vector<Draw> draws;
  std::vector<std::string> calls;  // scene and declaration calls in order
  DWORD fvf = 0;
  int declarations = 0;
  WORD lastDeclarationEnd = 0;
  std::map<DWORD, DWORD> state;  // the device's render states
};
Record* g_rec = nullptr;

struct FakeSurface : IDirect3DSurface9 {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
    *desc = D3DSURFACE_DESC{};
    desc->Format = D3DFMT_X8R8G8B8;
    desc->Width = 320;
    desc->Height = 240;
    return S_OK;
  }
  ULONG refs = 0;
};
FakeSurface g_backBuffer, g_depth;

struct FakeDeclaration : IDirect3DVertexDeclaration9 {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override {
    --g_rec->declarations;
    return 0;
  }
};
FakeDeclaration g_declaration;

struct FakeDevice : IDirect3DDevice9Ex {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++g_rec->deviceRefs); }
  ULONG Release() override { return static_cast<ULONG>(--g_rec->deviceRefs); }
  HRESULT TestCooperativeLevel() override {
    if (g_rec->losses == 0) return S_OK;
    --g_rec->losses;
    return static_cast<HRESULT>(0x88760868u);
  }
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
    *caps = g_rec->caps;
    return S_OK;
  }
  HRESULT Present(const RECT*, const RECT*, HWND, const void*) override { return S_OK; }
  HRESULT GetSwapChain(UINT, IDirect3DSwapChain9** out) override {
    *out = nullptr;
    return E_FAIL;
  }
  HRESULT SetMaximumFrameLatency(UINT) override { return S_OK; }
  HRESULT Clear(DWORD, const void*, DWORD, D3DCOLOR, float, DWORD) override { return S_OK; }
  HRESULT GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9** out) override {
    ++g_backBuffer.refs;
    *out = &g_backBuffer;
    return S_OK;
  }
  HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9** out,
                                    HANDLE*) override {
    if (g_rec->depthFails) return E_FAIL;
    ++g_depth.refs;
    *out = &g_depth;
    return S_OK;
  }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9*) override { return S_OK; }
  HRESULT BeginScene() override {
    g_rec->calls.push_back("begin");
    return S_OK;
  }
  HRESULT EndScene() override {
    g_rec->calls.push_back("end");
    return S_OK;
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    g_rec->renderStates.emplace_back(state, value);
    g_rec->state[state] = value;
    return S_OK;
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override {
    g_rec->stageStates.emplace_back(stage, state, value);
    return S_OK;
  }
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value) override {
    g_rec->samplerStates.emplace_back(sampler, state, value);
    return S_OK;
  }
  HRESULT SetTexture(DWORD, IDirect3DBaseTexture9*) override { return S_OK; }
  HRESULT SetFVF(DWORD fvf) override {
    g_rec->fvf = fvf;
    return S_OK;
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return S_OK; }
  HRESULT SetVertexShader(IDirect3DVertexShader9*) override { return S_OK; }
  HRESULT SetPixelShader(IDirect3DPixelShader9*) override { return S_OK; }
  HRESULT GetMaterial(D3DMATERIAL9* material) override {
    *material = D3DMATERIAL9{};
    return S_OK;
  }
  HRESULT SetMaterial(const D3DMATERIAL9*) override { return S_OK; }
  HRESULT SetViewport(const D3DVIEWPORT9*) override { return S_OK; }
  HRESULT SetScissorRect(const RECT*) override { return S_OK; }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return S_OK; }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) override {
    const size_t n = static_cast<size_t>(count) * (type == D3DPT_TRIANGLELIST ? 3 : type == D3DPT_LINELIST ? 2 : 1);
    const auto* p = static_cast<const uint8_t*>(vertices);
    g_rec->draws.push_back({type, count, g_rec->fvf, std::vector<uint8_t>(p, p + n * stride)});
    return S_OK;
  }
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT, UINT, UINT count, const void*, D3DFORMAT, const void*,
                                 UINT) override {
    g_rec->draws.push_back({type, count, g_rec->fvf, {}});
    return S_OK;
  }
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) override {
    WORD end = 0;
    for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) {
      static constexpr WORD kSizes[6] = {4, 8, 12, 16, 4, 4};
      end = std::max<WORD>(end, static_cast<WORD>(e->Offset + kSizes[e->Type]));
    }
    g_rec->lastDeclarationEnd = end;
    ++g_rec->declarations;
    *out = &g_declaration;
    return S_OK;
  }
};
FakeDevice g_device;

struct FakeD3D : IDirect3D9Ex {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++g_rec->d3dRefs); }
  ULONG Release() override { return static_cast<ULONG>(--g_rec->d3dRefs); }
  HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* mode) override {
    *mode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    return S_OK;
  }
  HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* caps) override {
    *caps = g_rec->caps;
    return S_OK;
  }
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE, D3DFORMAT format) override {
    if ((usage & D3DUSAGE_DEPTHSTENCIL) && g_rec->depthOnlyAdapter >= 0 &&
        adapter != static_cast<UINT>(g_rec->depthOnlyAdapter))
      return E_FAIL;
    const std::set<D3DFORMAT>& set = usage & D3DUSAGE_DEPTHSTENCIL   ? g_rec->depthFormats
                                     : usage & D3DUSAGE_RENDERTARGET ? g_rec->targetFormats
                                                                     : g_rec->textureFormats;
    return set.count(format) ? S_OK : E_FAIL;
  }
  HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override { return S_OK; }
  // Adapter n sits on the system's monitor n + 1.
  HMONITOR GetAdapterMonitor(UINT adapter) override { return reinterpret_cast<HMONITOR>(uintptr_t{adapter} + 1); }
  HRESULT Make(const char* kind, bool fails, IDirect3DDevice9Ex** out) {
    g_rec->creations.push_back(kind);
    if (fails) return E_FAIL;
    g_rec->deviceRefs = 1;
    *out = &g_device;
    return S_OK;
  }
  HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9** out) override {
    IDirect3DDevice9Ex* made = nullptr;
    const HRESULT hr = Make("plain", false, &made);
    *out = made;
    return hr;
  }
  HRESULT CreateDeviceEx(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, D3DDISPLAYMODEEX*,
                         IDirect3DDevice9Ex** out) override {
    return Make("ex", g_rec->exFails, out);
  }
};
FakeD3D g_d3d;

HRESULT FakeCreateEx(UINT, IDirect3D9Ex** out) {
  g_rec->d3dRefs = 1;
  *out = &g_d3d;
  return S_OK;
}
IDirect3D9* FakeCreate(UINT) {
  g_rec->d3dRefs = 1;
  return &g_d3d;
}


class D3D9BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterGraphicsAreaHooks();
    g_rec = &rec_;
    rec_.caps.MaxTextureWidth = 0;
    rec_.caps.MaxTextureHeight = 4096;
    rec_.caps.MaxTextureBlendStages = 8;
    rec_.caps.MaxSimultaneousTextures = 8;
    rec_.caps.MaxAnisotropy = 8;
    rec_.caps.NumSimultaneousRTs = 4;
    rec_.caps.PrimitiveMiscCaps = D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_TSSARGTEMP;
    rec_.caps.VertexShaderVersion = 0xFFFE0300;
    rec_.caps.PixelShaderVersion = 0xFFFF0200;
    Win32Loader_AddModule("d3d9.dll", {{"Direct3DCreate9Ex", reinterpret_cast<FARPROC>(&FakeCreateEx)},
                                       {"Direct3DCreate9", reinterpret_cast<FARPROC>(&FakeCreate)}});
    DirectDrawStandIn_SetFactory(&plavo_test::MakeQuickDirectDraw);
    savedScreen_ = Screen;
    savedSettings_ = DrawSettings;
    Screen.width = 320;
    Screen.height = 240;
    Graphics_D3D9NoExDevice = 0;
    Graphics_D3D9_Device = D3D9DEVICEINFO{};
    Graphics_D3D9_StateCache = D3D9STATECACHE{};
    DrawSettings.ClipArea = RECT{0, 0, 320, 240};
    DrawSettings.DrawBright = 0xFFFFFF;
    DrawSettings.DrawZ = 0.2f;
    DrawSettings.SamplingMode = 0;
    DrawSettings.AlphaTestMode = -1;
    DrawSettings.CullMode = 0;
  }
  void TearDown() override {
    Graphics_D3D9_ShutDown();
    Win32Loader_ResetTestSettings();
    DirectDrawStandIn_SetFactory(nullptr);
    Graphics_WorkBuffer_SetLimitForTesting(0);
    ClearEndRequest();
    Screen = savedScreen_;
    DrawSettings = savedSettings_;
    Graphics_D3D9NoExDevice = 0;
    GraphSystem.HardwareActive = 0;
    g_rec = nullptr;
  }
  // Starts the back end and its state, then forgets what start-up sent.
  void Start() {
    Graphics_RegisterBackend(kGraphicsBackendD3D9, Graphics_D3D9_FillBackend);
    ASSERT_EQ(Graphics_D3D9_StartUpBackEnd(), 0);
    ASSERT_EQ(Graphics_D3D9_StateCache_Initialize(), 0);
    Graphics_D3D9_StateCache.DrawColor = 0xFFFFFFFF;
    Forget();
  }
  void Forget() {
    rec_.renderStates.clear();
    rec_.stageStates.clear();
    rec_.samplerStates.clear();
    rec_.draws.clear();
    rec_.calls.clear();
  }
  int RenderStateCount(DWORD state) const {
    return static_cast<int>(std::count_if(rec_.renderStates.begin(), rec_.renderStates.end(),
                                          [&](const auto& p) { return p.first == state; }));
  }
  // Positions (x, y) of a recorded untextured draw's vertices.
  static std::vector<std::pair<float, float>> Positions(const Draw& d, int stride = 20) {
    std::vector<std::pair<float, float>> out;
    for (size_t i = 0; i + stride <= d.bytes.size(); i += stride) {
      float xy[2];
      std::memcpy(xy, d.bytes.data() + i, sizeof xy);
      out.emplace_back(xy[0], xy[1]);
    }
    return out;
  }
  Record rec_;
  SCREENSTATE savedScreen_{};
  DRAWSETTINGS savedSettings_{};
};

TEST_F(D3D9BackendTest, StartUpProbesFormatsAndCopiesTheCaps) {
  rec_.depthFormats = {D3DFMT_D16};
  ASSERT_EQ(Graphics_D3D9_StartUpBackEnd(), 0);
  const D3D9DEVICEINFO& d = Graphics_D3D9_Device;
  EXPECT_EQ(GraphSystem.HardwareActive, 1);
  EXPECT_EQ(d.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(d.FormatTable[6], D3DFMT_R5G6B5);
  EXPECT_EQ(d.FormatTable[7], D3DFMT_X8R8G8B8);
  EXPECT_EQ(d.FormatTable[8], D3DFMT_A4R4G4B4);
  EXPECT_EQ(d.FormatTable[9], D3DFMT_A8R8G8B8);
  EXPECT_EQ(d.FormatTable[10], D3DFMT_A1R5G5B5);
  EXPECT_EQ(d.FormatTable[12], D3DFMT_DXT1);
  EXPECT_EQ(d.FormatTable[13], D3DFMT_A8R8G8B8);  // no DXT2: the 32-bit alpha format
  EXPECT_EQ(d.FormatTable[16], D3DFMT_DXT5);
  EXPECT_EQ(d.FormatTable[25], 0u);  // optional roles stay unsupported
  EXPECT_EQ(d.FormatTable[36], D3DFMT_X8R8G8B8);
  EXPECT_EQ(d.FormatTable[35], D3DFMT_R5G6B5);  // the X1R5G5B5 back buffer's own first, then R5G6B5
  EXPECT_EQ(d.FormatTable[49], d.FormatTable[Screen.colorBits == 16 ? 35 : 36]);
  // D24X8 and D32 refused: the 24-bit request takes D16 untested.
  EXPECT_EQ(d.DepthFormat24, D3DFMT_D16);
  // A maximum width of 0 reads as 256, in the caps copy and the front end's block.
  EXPECT_EQ(d.Caps.MaxTextureWidth, 256u);
  EXPECT_EQ(GraphSystem.MaxTextureWidth, 256);
  EXPECT_EQ(GraphSystem.MaxSquareTextureSize, 256);
  EXPECT_EQ(GraphSystem.RenderTargetCount, 4);
  EXPECT_EQ(GraphSystem.HardwareSubtractBlend, 1);
  // Vertex shader 3.0 with pixel shader 2.0: both 2.0 flags, neither 3.0 flag.
  EXPECT_EQ(d.VertexShader20Usable, 1);
  EXPECT_EQ(d.PixelShader20Usable, 1);
  EXPECT_EQ(d.VertexShader30Usable, 0);
  EXPECT_EQ(d.PixelShader30Usable, 0);
  EXPECT_EQ(d.DepthSurface, &g_depth);
}

// The graph code cuts images into texture pieces by the device's largest texture and its size
// rules: a 10000-row image is one texture where the device takes 16384, two where it takes
// 8192 and only sizes that are powers of two, and as many pieces as it takes where it takes 256.
TEST_F(D3D9BackendTest, StartUpGivesTheGraphCodeTheDevicesTextureSizes) {
  const GRAPHICS_TEXTURE_CAPS saved = Graphics_TextureCaps;
  struct Case {
    DWORD width, height, textureCaps;
    GRAPHICS_TEXTURE_CAPS want;
    std::vector<int> rows;  // the texture heights of a 10000-row image, when checked
  };
  const Case cases[] = {
      {16384, 16384, 0, {16384, 0, 0, 0}, {10000}},
      {16384, 8192, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, {8192, 1, 0, 1}, {8192, 2048}},
      // A width of 0 reads as 256.
      {0, 4096, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL, {256, 1, 1, 0}, {}},
  };
  for (const Case& c : cases) {
    rec_.caps.MaxTextureWidth = c.width;
    rec_.caps.MaxTextureHeight = c.height;
    rec_.caps.TextureCaps = c.textureCaps;
    ASSERT_EQ(Graphics_D3D9_StartUpBackEnd(), 0);
    EXPECT_EQ(Graphics_TextureCaps.maxSize, c.want.maxSize) << c.height;
    EXPECT_EQ(Graphics_TextureCaps.powerOfTwoOnly, c.want.powerOfTwoOnly) << c.height;
    EXPECT_EQ(Graphics_TextureCaps.nonPowerOfTwoConditional, c.want.nonPowerOfTwoConditional) << c.height;
    EXPECT_EQ(Graphics_TextureCaps.squareOnly, c.want.squareOnly) << c.height;
    int sizes[kGraphMaxTexturePieces];
    const int n = Graphics_Image_SplitTextureSizes(10000, 0, 0, sizes);
    if (!c.rows.empty()) {
      EXPECT_EQ(std::vector<int>(sizes, sizes + n), c.rows) << c.height;
    }
    // However small the device's textures, the pieces hold every row.
    ASSERT_GT(n, 0) << c.height;
    EXPECT_GE(std::accumulate(sizes, sizes + n, 0), 10000) << c.height;
    Graphics_D3D9_ShutDown();
  }
  Graphics_TextureCaps = saved;
}

TEST_F(D3D9BackendTest, FullScreenTakesTheAdaptersMonitorRectangleIntoTheDisplayRecord) {
  const int windowed = IsWindowMode();
  WinApi_EnsureLoaded();
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(WinApi_GetMonitorInfo(reinterpret_cast<HMONITOR>(uintptr_t{1}), &info));
  const RECT stale{5, 5, 6, 6};
  for (const int fullScreen : {0, 1}) {
    SCOPED_TRACE(fullScreen);
    DISPLAYINFO display{};
    display.primary = 1;
    display.monitorRect = stale;
    ASSERT_EQ(Graphics_Display_SetForTesting(&display, 1), 0);
    StoreWindowModeFlag(fullScreen ? 0 : 1);
    Screen.fullScreenMode = Screen.fullScreenModeRequest = 1;
    ASSERT_EQ(Graphics_D3D9_StartUpBackEnd(), 0);
    const RECT got = Graphics_Display_Get(0)->monitorRect;
    const RECT want = fullScreen ? info.rcMonitor : stale;
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
    Graphics_D3D9_ShutDown();
  }
  StoreWindowModeFlag(windowed);
  Graphics_Display_Free();
}

TEST_F(D3D9BackendTest, DepthFormatsAreProbedOnTheDisplayTheGameChose) {
  // Two displays, the game draws on the second: its adapter alone takes the deeper depth
  // formats, and the depth requests must get them as its texture formats are got there.
  DISPLAYINFO displays[2]{};
  displays[0].primary = 1;
  displays[0].monitorRect = RECT{0, 0, 1920, 1080};
  displays[1].monitorRect = RECT{1920, 0, 3840, 1080};
  ASSERT_EQ(Graphics_Display_SetForTesting(displays, 2), 0);
  ASSERT_EQ(SetTargetDisplay(1), 0);
  rec_.depthOnlyAdapter = 1;
  ASSERT_EQ(Graphics_D3D9_StartUpBackEnd(), 0);
  EXPECT_EQ(Graphics_D3D9_Device.DepthFormat24, D3DFMT_D24X8);
  EXPECT_EQ(Graphics_D3D9_Device.DepthFormat32, D3DFMT_D32);
  Graphics_D3D9_ShutDown();
  Graphics_Display_Free();
}

TEST_F(D3D9BackendTest, AFailedExtendedDeviceRetriesWithThePlainObject) {
  rec_.exFails = true;
  ASSERT_EQ(Graphics_D3D9_StartUpBackEnd(), 0);
  EXPECT_EQ(rec_.creations, (std::vector<std::string>{"ex", "ex", "plain"}));
  EXPECT_EQ(Graphics_D3D9_Device.ExDeviceFailed, 1);
  EXPECT_EQ(DxApi_IsDirect3D9ExCreated(), 0);
}

TEST_F(D3D9BackendTest, StartUpFailuresReleaseEverything) {
  // A missing 16-bit alpha format and a depth buffer that cannot be made both end start-up.
  for (int failure = 0; failure < 2; ++failure) {
    SCOPED_TRACE(failure);
    rec_.textureFormats.erase(D3DFMT_A4R4G4B4);
    if (failure == 0) rec_.textureFormats.erase(D3DFMT_A8R8G8B8);
    rec_.depthFails = failure == 1;
    if (failure == 1) rec_.textureFormats.insert(D3DFMT_A8R8G8B8);
    EXPECT_EQ(Graphics_D3D9_StartUp(), -1);
    EXPECT_EQ(GraphSystem.HardwareActive, 0);
    EXPECT_EQ(rec_.deviceRefs, 0);
    EXPECT_EQ(rec_.d3dRefs, 0);
    EXPECT_EQ(Win32Loader_ReferenceCount("d3d9.dll"), 0);
  }
}

// Display-mode changes as the window layer sees them: how many handed the desktop its own mode
// back (no mode given).
int g_desktopModeRestores = 0;
LONG CountingChangeDisplaySettings(DEVMODEA* mode, DWORD) {
  if (mode == nullptr) ++g_desktopModeRestores;
  return DISP_CHANGE_SUCCESSFUL;
}

// A display mode changed for full screen goes back to the desktop's when the back end shuts down,
// once: the change is forgotten with it.
TEST_F(D3D9BackendTest, ShutDownGivesTheDesktopItsDisplayModeBack) {
  WinApi_EnsureLoaded();
  const auto saved = WinApiTable.ChangeDisplaySettingsA;
  WinApiTable.ChangeDisplaySettingsA = CountingChangeDisplaySettings;
  g_desktopModeRestores = 0;
  Screen.colorBits = 32;
  Screen.fullScreenModeRequest = 0;
  ASSERT_EQ(Graphics_Display_ChangeMode(), 0);
  for (const int restores : {1, 1}) {
    Start();
    EXPECT_EQ(Graphics_D3D9_ShutDown(), 0);
    EXPECT_EQ(g_desktopModeRestores, restores);
  }
  WinApiTable.ChangeDisplaySettingsA = saved;
}

TEST_F(D3D9BackendTest, ARestoreWhoseStartUpFailsReportsIt) {
  Start();
  rec_.depthFails = true;
  EXPECT_EQ(Graphics_D3D9_RestoreDevice(0, -1, -1, -1, -1), -1);
  EXPECT_EQ(GraphSystem.HardwareActive, 0);
  rec_.depthFails = false;
  EXPECT_EQ(Graphics_D3D9_RestoreDevice(0, -1, -1, -1, -1), 0);
  EXPECT_EQ(GraphSystem.HardwareActive, 1);
}

TEST_F(D3D9BackendTest, ALostDeviceIsMadeAgainThroughTheFrontEnd) {
  Start();
  const int savedSelector = Graphics_BackendSelector;
  const int savedInitialized = GraphSystem.Initialized;
  Graphics_BackendSelector = kGraphicsBackendD3D9;
  GraphSystem.Initialized = 1;
  rec_.losses = 1;
  Graphics_D3D9_CheckDeviceLost();
  EXPECT_EQ(rec_.creations.size(), 2u);
  EXPECT_EQ(GraphSystem.HardwareActive, 1);
  EXPECT_EQ(rec_.deviceRefs, 1);
  EXPECT_EQ(Graphics_D3D9_StateCache.BatchVertexCount, 0);
  // A device that is not lost is left alone.
  Graphics_D3D9_CheckDeviceLost();
  EXPECT_EQ(rec_.creations.size(), 2u);
  Graphics_BackendSelector = savedSelector;
  GraphSystem.Initialized = savedInitialized;
}

TEST_F(D3D9BackendTest, StartUpLeavesNoPointForTheFirstFlush) {
  Start();
  EXPECT_EQ(Graphics_D3D9_StateCache.BatchVertexCount, 0);
  ASSERT_EQ(Graphics_D3D9_FillRectangle(0, 0, 4, 4, 0xFFFFFF), 0);
  ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  ASSERT_EQ(rec_.draws.size(), 1u);  // the rectangle alone, no point at the corner first
  EXPECT_EQ(rec_.draws[0].type, D3DPT_TRIANGLELIST);
}

TEST_F(D3D9BackendTest, SettersReachTheDeviceOnlyOnChange) {
  Start();
  const GRAPHICS_AREA_HOOKS saved = Graphics_AreaHooks();
  GRAPHICS_AREA_HOOKS hooks = saved;
  static int modelFlushes;
  modelFlushes = 0;
  hooks.flushModelDraws = [] { return ++modelFlushes, 0; };
  Graphics_SetAreaHooks(hooks);
  Graphics_D3D9_VertexBatch_Append(D3DPT_TRIANGLELIST, 6);  // batched vertices to flush on a change
  Graphics_D3D9_StateCache_SetCullMode(1);
  Graphics_D3D9_StateCache_SetCullMode(1);
  Graphics_SetAreaHooks(saved);
  EXPECT_EQ(RenderStateCount(D3DRS_CULLMODE), 1);
  EXPECT_EQ(rec_.state[D3DRS_CULLMODE], D3DCULL_CCW);
  EXPECT_EQ(rec_.draws.size(), 1u);  // the real change drew the batch first
  EXPECT_EQ(modelFlushes, 1);        // and the pending model draw after it
  // Under Force the value is sent again without a flush.
  Graphics_D3D9_VertexBatch_Append(D3DPT_TRIANGLELIST, 6);
  Graphics_D3D9_StateCache.Force = 1;
  Graphics_D3D9_StateCache_SetCullMode(1);
  Graphics_D3D9_StateCache.Force = 0;
  EXPECT_EQ(RenderStateCount(D3DRS_CULLMODE), 2);
  EXPECT_EQ(rec_.draws.size(), 1u);
  // Anisotropy 0 for all samplers stores 1 below max(used stages, 4); above the device's maximum
  // it is clamped.
  Graphics_D3D9_StateCache_SetMaxAnisotropy(0, -1);
  EXPECT_EQ(Graphics_D3D9_StateCache.AllSamplersAnisotropy, 1);
  Graphics_D3D9_StateCache_SetMaxAnisotropy(100, 2);
  EXPECT_EQ(Graphics_D3D9_StateCache.Anisotropy[2], 8);
  EXPECT_EQ(Graphics_D3D9_StateCache.AllSamplersAnisotropy, -1);
  // A sampler filter leaves the draw mode 3, so the next draw mode re-sends the filters.
  Graphics_D3D9_StateCache_SetDrawMode(1);
  Graphics_D3D9_StateCache_SetSamplerFilter(0, 16, D3DTEXF_POINT);
  EXPECT_EQ(Graphics_D3D9_StateCache.DrawMode, 3);
  rec_.samplerStates.clear();
  Graphics_D3D9_StateCache_SetDrawMode(1);
  EXPECT_FALSE(rec_.samplerStates.empty());
  // FVF 0 unbinds a declaration and sends no FVF.
  rec_.fvf = 0x1234;
  Graphics_D3D9_StateCache_SetFVF(0);
  EXPECT_EQ(Graphics_D3D9_StateCache.FVF, 0u);
  EXPECT_EQ(rec_.fvf, 0x1234u);
}

// A model drawn after 2D draws gets the front end's fog switch back, and the whole state can be
// sent again; both through the front end's dispatchers.
TEST_F(D3D9BackendTest, FogSwitchAndDeviceStateAreSentAgainThroughTheFrontEnd) {
  Start();
  const int selector = Graphics_BackendSelector;
  Graphics_BackendSelector = kGraphicsBackendD3D9;
  DrawSettings.FogEnable = 1;
  Graphics_D3D9_StateCache_SetFogEnable(0);
  Forget();
  EXPECT_EQ(Graphics_Platform_ReapplyFogEnable(), 0);
  EXPECT_EQ(Graphics_D3D9_StateCache.FogEnable, 1);
  EXPECT_EQ(rec_.state[D3DRS_FOGENABLE], 1u);
  Forget();
  EXPECT_EQ(Graphics_Platform_ReapplyFogEnable(), 0);  // already equal: nothing sent
  EXPECT_EQ(RenderStateCount(D3DRS_FOGENABLE), 0);
  EXPECT_EQ(Graphics_Platform_ReapplyDeviceState(), 0);
  EXPECT_GT(RenderStateCount(D3DRS_FOGENABLE), 0);
  EXPECT_GT(RenderStateCount(D3DRS_CULLMODE), 0);
  EXPECT_EQ(Graphics_D3D9_StateCache.Force, 0);
  DrawSettings.FogEnable = 0;
  Graphics_BackendSelector = selector;
}

TEST_F(D3D9BackendTest, TheFlushDrawsKeepsOrDropsTheBatch) {
  Start();
  // Empty: nothing drawn, 0.
  EXPECT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  EXPECT_TRUE(rec_.draws.empty());
  // An odd line list draws its whole lines only.
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  Graphics_D3D9_VertexBatch_Append(D3DPT_LINELIST, 3);
  Graphics_D3D9_FlushVertexBatch(0);
  ASSERT_EQ(rec_.draws.size(), 1u);
  EXPECT_EQ(rec_.draws[0].count, 1u);
  EXPECT_EQ(rec_.draws[0].fvf, kD3D9FvfUntextured);
  // An end request drops the vertices; a full border drops them after opening the scene.
  Graphics_D3D9_VertexBatch_Append(D3DPT_TRIANGLELIST, 6);
  MarkEndRequested();
  EXPECT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  ClearEndRequest();
  EXPECT_EQ(c.BatchVertexCount, 0);
  Graphics_D3D9_EndScene();
  rec_.calls.clear();
  Graphics_D3D9_VertexBatch_Append(D3DPT_TRIANGLELIST, 6);
  c.BatchBorderFull = 1;
  Graphics_D3D9_FlushVertexBatch(0);
  c.BatchBorderFull = 0;
  EXPECT_EQ(rec_.calls, std::vector<std::string>{"begin"});
  EXPECT_EQ(rec_.draws.size(), 1u);
  // A producer whose vertices would reach the capacity draws the batch first.
  const int capacity = kD3D9BatchCapacity[c.BatchVertexType];
  Graphics_D3D9_VertexBatch_Append(D3DPT_TRIANGLELIST, capacity - 6);
  Graphics_D3D9_VertexBatch_Append(D3DPT_TRIANGLELIST, 6);
  EXPECT_EQ(rec_.draws.size(), 2u);
  EXPECT_EQ(c.BatchVertexCount, 6);
  // Without a device the flush fails and keeps the vertices.
  Graphics_D3D9_ShutDown();
  Graphics_D3D9_StateCache.BatchVertexCount = 6;
  EXPECT_EQ(Graphics_D3D9_FlushVertexBatch(0), -1);
  EXPECT_EQ(Graphics_D3D9_StateCache.BatchVertexCount, 6);
}

TEST_F(D3D9BackendTest, ShapesPutTheirVerticesOnPixelEdges) {
  Start();
  Graphics_D3D9_FillRectangle(4, 4, 0, 0, 0xFFFFFF);
  Graphics_D3D9_FlushVertexBatch(0);
  ASSERT_EQ(rec_.draws.size(), 1u);
  EXPECT_EQ(Positions(rec_.draws[0]),
            (std::vector<std::pair<float, float>>{{0, 0}, {4, 0}, {0, 4}, {4, 4}, {0, 4}, {4, 0}}));
  // The outline's four bands cover (0, 0)-(4, 3) once each.
  Forget();
  Graphics_D3D9_DrawRectangleOutline(0, 0, 4, 3, 0xFFFFFF);
  Graphics_D3D9_FlushVertexBatch(0);
  ASSERT_EQ(rec_.draws.size(), 1u);
  EXPECT_EQ(rec_.draws[0].count, 8u);
  // A horizontal line ends 0.1 short of its end point.
  Forget();
  Graphics_D3D9_DrawLineSegment(0, 5, 10, 5, 0xFFFFFF);
  Graphics_D3D9_FlushVertexBatch(0);
  ASSERT_EQ(rec_.draws.size(), 1u);
  EXPECT_EQ(Positions(rec_.draws[0])[1], (std::pair<float, float>{9.9f, 5.0f}));
  // A filled circle of radius 1: three rows, each a line from the start plus the offset to the
  // end plus one plus the offset.
  Forget();
  ASSERT_EQ(Graphics_D3D9_DrawCircleShape(10, 10, 1, 0xFFFFFF, 1, 0, 0), 0);
  ASSERT_EQ(rec_.draws.size(), 1u);
  EXPECT_EQ(rec_.draws[0].type, D3DPT_LINELIST);
  std::vector<std::pair<float, float>> rows = Positions(rec_.draws[0]);
  std::sort(rows.begin(), rows.end(), [](auto a, auto b) { return a.second < b.second || (a.second == b.second && a.first < b.first); });
  EXPECT_EQ(rows, (std::vector<std::pair<float, float>>{{9.5f, 9}, {10.5f, 9}, {8.5f, 10}, {11.5f, 10}, {9.5f, 11}, {10.5f, 11}}));
  // A circle wholly above the draw area draws nothing; an oval with a zero radius fails.
  Forget();
  EXPECT_EQ(Graphics_D3D9_DrawCircleShape(10, -50, 5, 0xFFFFFF, 1, 0, 0), 0);
  EXPECT_TRUE(rec_.draws.empty());
  EXPECT_EQ(Graphics_D3D9_DrawOvalShape(10, 10, 5, 0, 0xFFFFFF, 1, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D9_DrawCircleThick(10, 10, 5, 0xFFFFFF, 1), -1);
}

TEST_F(D3D9BackendTest, AllocationFailuresInShapeDrawingAnswerMinusOne) {
  Start();
  // The per-row table of a filled circle cannot be had: -1 (and a log line), nothing drawn.
  DrawSettings.ClipArea = RECT{0, 0, 320, 60000};
  Graphics_WorkBuffer_SetLimitForTesting(50000);
  EXPECT_EQ(Graphics_D3D9_DrawCircleShape(10, 10, 5, 0xFFFFFF, 1, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D9_DrawOvalShape(10, 10, 5, 3, 0xFFFFFF, 1, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D9_DrawCircleThick(10, 10, 5, 0xFFFFFF, 3), -1);
  EXPECT_TRUE(rec_.draws.empty());
  // The vertex area itself cannot be had: every round shape fails before preparing.
  Graphics_WorkBuffer_SetLimitForTesting(1000);
  DrawSettings.ClipArea = RECT{0, 0, 320, 240};
  EXPECT_EQ(Graphics_D3D9_DrawCircleShape(10, 10, 5, 0xFFFFFF, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D9_DrawOvalThick(10, 10, 5, 3, 0xFFFFFF, 3), -1);
}

TEST_F(D3D9BackendTest, TheStageBlendChoosesBlendStatesByMode) {
  Start();
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(&g_backBuffer);
  const int32_t none[7] = {};
  struct Case {
    int mode, alphaImage;
    bool blendOp;
    DWORD blend, src, dest, op, alphaTest;
  };
  const Case cases[] = {
      // No blend with an alpha image: alpha blending with the alpha test at 0.
      {0, 1, true, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, TRUE},
      // Subtract: reverse subtraction with blend operations, the inverted destination without.
      {3, 0, true, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, TRUE},
      {3, 0, false, TRUE, D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, TRUE},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    Graphics_D3D9_Device.BlendOpSupported = k.blendOp ? 1 : 0;
    Graphics_D3D9_StateCache_SetDrawTexture(texture);
    Graphics_D3D9_StateCache_SetBlendMode(k.mode, none, 0, k.alphaImage);
    c.DepthEnable = 0;
    c.StageSettingsDirty = 1;
    ASSERT_EQ(Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 1), 0);
    EXPECT_EQ(rec_.state[D3DRS_ALPHABLENDENABLE], k.blend);
    EXPECT_EQ(rec_.state[D3DRS_SRCBLEND], k.src);
    EXPECT_EQ(rec_.state[D3DRS_DESTBLEND], k.dest);
    EXPECT_EQ(rec_.state[D3DRS_BLENDOP], k.op);
    EXPECT_EQ(rec_.state[D3DRS_ALPHATESTENABLE], k.alphaTest);
    EXPECT_EQ(rec_.state[D3DRS_ALPHAREF], 0u);
    EXPECT_EQ(rec_.state[D3DRS_ALPHAFUNC], D3DCMP_GREATER);
  }
  // Nothing dirty: the standard path has nothing to do.
  EXPECT_EQ(Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 1), -1);
}

TEST_F(D3D9BackendTest, BorderBlendScalesTheAlphaByItsRange) {
  Start();
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(&g_backBuffer);
  const int32_t none[7] = {};
  Graphics_D3D9_StateCache_SetDrawTexture(texture);
  Graphics_D3D9_StateCache_SetBlendTexture(texture, 64, 64);
  Graphics_D3D9_StateCache_SetBlendMode(0, none, 0, 0);
  struct Case {
    int range;
    DWORD op;
  };
  for (const Case& k : {Case{64, D3DTOP_MODULATE4X}, Case{65, D3DTOP_MODULATE2X}, Case{129, D3DTOP_MODULATE}}) {
    SCOPED_TRACE(k.range);
    Graphics_D3D9_StateCache_SetBlendGraphMode(1, 128, k.range);
    rec_.stageStates.clear();
    ASSERT_EQ(Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 1), 0);
    EXPECT_EQ(c.Stages[1].AlphaOp, static_cast<int16_t>(k.op));
    EXPECT_EQ(rec_.state[D3DRS_ALPHATESTENABLE], static_cast<DWORD>(FALSE));
    EXPECT_EQ(c.BatchVertexType, 2);
  }
  // A border parameter of 0 with a range of 1 and an alpha image tests against 1, not 0.
  Graphics_D3D9_StateCache_SetBlendMode(0, none, 0, 1);
  Graphics_D3D9_StateCache_SetBlendGraphMode(1, 0, 1);
  ASSERT_EQ(Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 1), 0);
  EXPECT_EQ(rec_.state[D3DRS_ALPHAREF], 1u);
  EXPECT_EQ(rec_.state[D3DRS_ALPHAFUNC], D3DCMP_GREATEREQUAL);
  // A full border (255) makes the flush draw nothing.
  Graphics_D3D9_StateCache_SetBlendGraphMode(1, 255, 1);
  ASSERT_EQ(Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 1), 0);
  EXPECT_EQ(c.BatchBorderFull, 1);
}

// With the colour taken from the vertices (blend modifier B) the border program's draw-texture
// stage leaves the texture's colour out: a stage that selects the texture selects the current
// colour, and one that modulates the texture by its second argument selects that argument as it
// is, so a premultiplied draw keeps the diffuse alpha there.
TEST_F(D3D9BackendTest, BorderBlendFromTheVertexColourDropsOnlyTheTexture) {
  Start();
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(&g_backBuffer);
  const int32_t none[7] = {};
  Graphics_D3D9_StateCache_SetDrawTexture(texture);
  Graphics_D3D9_StateCache_SetBlendTexture(texture, 64, 64);
  Graphics_D3D9_StateCache_SetBlendGraphMode(1, 128, 1);
  Graphics_D3D9_StateCache_SetBlendModifierB(1);
  struct Case {
    int mode, vertexColor, alphaChannel;
    int16_t op, arg1, arg2;
  };
  const int16_t diffuseAlpha = D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE;
  const Case cases[] = {
      {0, 0, 0, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE},   // select texture
      {0, 1, 0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},   // texture x diffuse
      {17, 0, 1, D3DTOP_SELECTARG2, D3DTA_TEXTURE, diffuseAlpha},  // texture x diffuse alpha
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode * 100 + k.vertexColor * 10 + k.alphaChannel);
    Graphics_D3D9_StateCache_SetBlendMode(k.mode, none, 0, 0);
    Graphics_D3D9_StateCache_SetVertexColorFlag(k.vertexColor);
    Graphics_D3D9_StateCache_SetAlphaChannelFlag(k.alphaChannel);
    c.DepthEnable = 0;
    c.StageSettingsDirty = 1;
    ASSERT_EQ(Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 1), 0);
    EXPECT_EQ(c.Stages[1].ColorOp, k.op);
    EXPECT_EQ(c.Stages[1].ColorArg1, k.arg1);
    EXPECT_EQ(c.Stages[1].ColorArg2, k.arg2);
  }
  Graphics_D3D9_StateCache_SetBlendModifierB(0);
}

// With programmable shaders a plain textured draw binds the base pixel shader of its stage kind
// and ignore choices instead of stage operations, and still gives stage 0 coordinate set 0: the
// vertex stage hands the shader the set a blend-image program before chose otherwise.
TEST_F(D3D9BackendTest, TheShaderPathBindsTheBasePixelShaderWithItsCoordinateSet) {
  Start();
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(&g_backBuffer);
  auto* shader = reinterpret_cast<IDirect3DPixelShader9*>(&g_declaration);
  GraphSystem.ProgrammableShaders = 1;
  Graphics_D3D9_Shaders.textured[0][4][0][1][0] = shader;  // premultiplied, texture alpha ignored
  const int32_t none[7] = {};
  Graphics_D3D9_StateCache_SetDrawTexture(texture);
  Graphics_D3D9_StateCache_SetBlendTexture(texture, 64, 64);
  Graphics_D3D9_StateCache_SetBlendGraphMode(2, 0, 0);
  Graphics_D3D9_StateCache_SetBlendMode(17, none, 0, 0);
  ASSERT_EQ(Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 1), 0);
  EXPECT_EQ(c.Stages[0].TexCoordIndex, 1) << "the blend-image program samples the graph from set 1";
  EXPECT_EQ(c.PixelShader, nullptr) << "draws with a blend image take the stages";

  Graphics_D3D9_StateCache_SetBlendTexture(nullptr, 0, 0);
  c.StageSettingsDirty = 1;
  rec_.stageStates.clear();
  ASSERT_EQ(Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 1), 0);
  EXPECT_EQ(c.PixelShader, shader);
  EXPECT_EQ(c.PixelShaderIsBase, 1);
  EXPECT_EQ(c.Stages[0].TexCoordIndex, 0);
  for (const auto& [stage, state, value] : rec_.stageStates)
    EXPECT_EQ(state, static_cast<DWORD>(D3DTSS_TEXCOORDINDEX)) << "no stage operations on the shader path";

  Graphics_D3D9_StateCache_SetPixelShader(nullptr, 0);
  Graphics_D3D9_Shaders.textured[0][4][0][1][0] = nullptr;
  GraphSystem.ProgrammableShaders = 0;
}

TEST_F(D3D9BackendTest, ThePreparationFollowsTheDrawFlags) {
  Start();
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  // Culling only with the culling flag, whatever the front end asks for.
  DrawSettings.CullMode = 1;
  Graphics_D3D9_PrepareDraw(kD3D9DrawCull);
  EXPECT_EQ(rec_.state[D3DRS_CULLMODE], D3DCULL_CCW);
  Graphics_D3D9_PrepareDraw(0);
  EXPECT_EQ(rec_.state[D3DRS_CULLMODE], D3DCULL_NONE);
  // Depth off: a 2D draw stops writing too, a 3D draw leaves writing alone.
  DrawSettings.ZEnable2D = 0;
  DrawSettings.ZEnable3D = 0;
  c.DepthEnable = 1;
  c.DepthWrite = 1;
  Graphics_D3D9_PrepareDraw(kD3D9DrawDepth3D);
  EXPECT_EQ(c.DepthEnable, 0);
  EXPECT_EQ(c.DepthWrite, 1);
  Graphics_D3D9_PrepareDraw(0);
  EXPECT_EQ(c.DepthWrite, 0);
  // The vertex colour: forced by the flag or by a brightness other than white.
  DrawSettings.DrawBright = 0xFFFFFF;
  Graphics_D3D9_PrepareDraw(kD3D9DrawImage);
  EXPECT_EQ(c.VertexColor, 0);
  DrawSettings.DrawBright = 0xFF8040;
  Graphics_D3D9_PrepareDraw(kD3D9DrawImage);
  EXPECT_EQ(c.VertexColor, 1);
  // An alpha-test image in blend mode 0 with bilinear sampling draws as an alpha image at a
  // fractional position and stays an alpha-test image at a whole one.
  DrawSettings.BlendMode = 0;
  DrawSettings.SamplingMode = 1;
  const uint32_t image = kD3D9DrawImage | kD3D9DrawTrans | kD3D9DrawImageAlphaTest;
  Graphics_D3D9_PrepareDraw(image);
  EXPECT_EQ(c.AlphaImage, 1);
  EXPECT_EQ(c.AlphaTestImage, 0);
  Graphics_D3D9_PrepareDraw(image | kD3D9DrawInteger);
  EXPECT_EQ(c.AlphaImage, 0);
  EXPECT_EQ(c.AlphaTestImage, 1);
  // A setter given the cached value neither flushes nor marks anything.
  Graphics_D3D9_VertexBatch_Append(D3DPT_TRIANGLELIST, 6);
  c.Changed = 0;
  Graphics_D3D9_StateCache_SetVertexColorFlag(c.VertexColor);
  EXPECT_EQ(c.Changed, 0);
  EXPECT_EQ(c.BatchVertexCount, 6);
  // A preparation that changed the device leaves the cache marked changed, so the next draw is
  // prepared once more; one that changed nothing leaves it clear.
  DrawSettings.CullMode = 2;
  Graphics_D3D9_PrepareDraw(kD3D9DrawCull);
  EXPECT_EQ(c.Changed, 1);
  Graphics_D3D9_PrepareDraw(kD3D9DrawCull);
  EXPECT_EQ(c.Changed, 0);
}

TEST_F(D3D9BackendTest, StageProgramsFollowTheirKinds) {
  // No blend image, plain kind, vertex colour, no alpha kind: texture x diffuse, diffuse alpha,
  // then the terminator.
  const D3D9STAGEPROGRAM& plain = Graphics_D3D9_StageProgram(0, 0, 1, 0, 0);
  ASSERT_EQ(plain.StageCount, 1);
  EXPECT_EQ(plain.Stages[0].ColorOp, D3DTOP_MODULATE);
  EXPECT_EQ(plain.Stages[0].AlphaOp, D3DTOP_SELECTARG2);
  // The inverted kind complements the texture; the premultiplied one adds a stage with both
  // flags.
  EXPECT_EQ(Graphics_D3D9_StageProgram(2, 0, 0, 0, 1).Stages[0].ColorArg1, D3DTA_TEXTURE | D3DTA_COMPLEMENT);
  EXPECT_EQ(Graphics_D3D9_StageProgram(4, 0, 1, 1, 0).StageCount, 2);
  // The blend-toward-factor kind has no blend-image programs.
  EXPECT_EQ(Graphics_D3D9_StageProgram(1, 1, 0, 0, 0).StageCount, 0);
  // Blend images sample their own coordinates (set 0), draw textures the graph's (set 1), in
  // every program that has both.
  for (int K : {0, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(K);
    EXPECT_EQ(Graphics_D3D9_StageProgram(K, 1, 0, 0, 0).Stages[0].TexCoordIndex, 0);
    EXPECT_EQ(Graphics_D3D9_StageProgram(K, 1, 0, 0, 0).Stages[1].TexCoordIndex, 1);
    EXPECT_EQ(Graphics_D3D9_StageProgram(K, 3, 0, 0, 0).Stages[0].TexCoordIndex, 1);
    EXPECT_EQ(Graphics_D3D9_StageProgram(K, 3, 0, 0, 0).Stages[1].TexCoordIndex, 0);
    // Border programs add the factor to the blend image's alpha.
    EXPECT_EQ(Graphics_D3D9_StageProgram(K, 2, 0, 0, 0).Stages[0].AlphaOp, D3DTOP_ADD);
  }
}

TEST_F(D3D9BackendTest, VertexDeclarationsAreMadeAndReleased) {
  Start();
  ASSERT_EQ(Graphics_D3D9_VertexDeclarations_Build(), 0);
  EXPECT_EQ(rec_.declarations, 56);
  // The last model declaration (normal map, skin class 2, eight coordinate sets) ends at 224;
  // the user-shader declaration 1 at 88.
  EXPECT_NE(Graphics_D3D9_StateCache.VertexDeclarations[1][2][8], nullptr);
  EXPECT_EQ(rec_.lastDeclarationEnd, 88);
  Graphics_D3D9_VertexDeclarations_Release();
  EXPECT_EQ(rec_.declarations, 0);
  EXPECT_EQ(Graphics_D3D9_StateCache.VertexDeclarations[1][2][8], nullptr);
}

// A one-piece graph of w x h texels in a texture of the same size.
struct TestGraph {
  TestGraph(int w, int h) {
    backend[0] = &g_backBuffer;  // any object: the recording device only counts SetTexture
    texture.backendTexture = backend;
    texture.textureWidth = w;
    texture.textureHeight = h;
    source.format.hardwareTexture = 1;
    graph.source = &source;
    graph.width = w;
    graph.height = h;
    graph.widthf = static_cast<float>(w);
    graph.heightf = static_cast<float>(h);
    graph.drawPieceCount = 1;
    GRAPHDRAWPIECE& p = graph.drawPieces()[0];
    p.texturePiece = &texture;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    p.vertices[0] = {0, 0, 0, 0};
    p.vertices[1] = {fw, 0, 1, 0};
    p.vertices[2] = {0, fh, 0, 1};
    p.vertices[3] = {fw, fh, 1, 1};
  }
  void* backend[32] = {};
  GRAPHTEXPIECE texture{};
  GRAPHSOURCE source{};
  GRAPHINFO graph{};
};

// (x, y, u, v) of a recorded textured draw's vertices.
std::vector<std::array<float, 4>> TexturedVertices(const Draw& d) {
  std::vector<std::array<float, 4>> out;
  for (size_t i = 0; i + 28 <= d.bytes.size(); i += 28) {
    float xy[2], uv[2];
    std::memcpy(xy, d.bytes.data() + i, sizeof xy);
    std::memcpy(uv, d.bytes.data() + i + 20, sizeof uv);
    out.push_back({xy[0], xy[1], uv[0], uv[1]});
  }
  return out;
}

TEST_F(D3D9BackendTest, ImagesLandWithTexelCentresOnPixelCentres) {
  Start();
  DrawSettings.ClipAreaF[0] = 0;
  DrawSettings.ClipAreaF[1] = 0;
  DrawSettings.ClipAreaF[2] = 320;
  DrawSettings.ClipAreaF[3] = 240;
  TestGraph g(16, 16);
  ASSERT_EQ(Graphics_D3D9_DrawGraphAt(10, 20, 10.0f, 20.0f, &g.graph, nullptr, 0, 1), 0);
  Graphics_D3D9_FlushVertexBatch(0);
  ASSERT_EQ(rec_.draws.size(), 1u);
  EXPECT_EQ(rec_.draws[0].fvf, kD3D9FvfTextured);
  std::vector<std::array<float, 4>> v = TexturedVertices(rec_.draws[0]);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0], (std::array<float, 4>{9.5f, 19.5f, 0, 0}));
  EXPECT_EQ(v[3], (std::array<float, 4>{25.5f, 35.5f, 1, 1}));
  // Five pixels left of the area: the left corners sit on its edge, 5.5 texels further in.
  Forget();
  Graphics_D3D9_DrawGraphAt(-5, 20, -5.0f, 20.0f, &g.graph, nullptr, 0, 1);
  Graphics_D3D9_FlushVertexBatch(0);
  ASSERT_EQ(rec_.draws.size(), 1u);
  v = TexturedVertices(rec_.draws[0]);
  EXPECT_EQ(v[0][0], 0.0f);
  EXPECT_FLOAT_EQ(v[0][2], 5.5f / 16);
  EXPECT_EQ(Graphics_D3D9_DrawGraphStretched(5, 5, 5, 20, 5, 5, 5, 20, &g.graph, nullptr, 0, 1), -1);
  // Nearest sampling, scale 1, angle 0: a 5 x 5 graph centred on (10, 10) spans 7.5..12.5 (pixels
  // 8..12), also from the centre 10.7; a 4 x 4 graph spans 7.5..11.5 (pixels 8..11).
  struct Case {
    int size;
    float centre;
    float low, high;
  };
  for (const Case& k : {Case{5, 10.0f, 7.5f, 12.5f}, Case{5, 10.7f, 7.5f, 12.5f}, Case{4, 10.0f, 7.5f, 11.5f}}) {
    SCOPED_TRACE(k.size * 100 + k.centre);
    TestGraph r(k.size, k.size);
    Forget();
    ASSERT_EQ(Graphics_D3D9_DrawGraphRotated(10, 10, k.centre, k.centre, 1.0, 0.0, &r.graph, nullptr, 0, 0, 0, 0), 0);
    Graphics_D3D9_FlushVertexBatch(0);
    ASSERT_EQ(rec_.draws.size(), 1u);
    v = TexturedVertices(rec_.draws[0]);
    EXPECT_FLOAT_EQ(v[0][0], k.low);
    EXPECT_FLOAT_EQ(v[0][1], k.low);
    EXPECT_FLOAT_EQ(v[3][0], k.high);
    EXPECT_FLOAT_EQ(v[3][1], k.high);
  }
  EXPECT_EQ(Graphics_D3D9_DrawGraphRotated(10, 10, 10, 10, 0.0, 0.0, &g.graph, nullptr, 0, 0, 0, 0), -1);
}

// A quadrangle that is a rectangle within a pixel is two triangles of the batch; a trapezium is an
// 8 x 8 grid in one indexed strip (124 indices, 122 primitives). Turned a quarter with the x
// axis reversed, the graph's left edge lies at the bottom.
TEST_F(D3D9BackendTest, QuadranglesAndQuarterTurnsPlaceTheirCorners) {
  Start();
  TestGraph g(4, 4);
  ASSERT_EQ(Graphics_D3D9_DrawGraphQuad(0, 0, 40, 0.5f, 0, 30, 40.5f, 30, &g.graph, nullptr, 0), 0);
  Graphics_D3D9_FlushVertexBatch(0);
  ASSERT_EQ(rec_.draws.size(), 1u);
  EXPECT_EQ(rec_.draws[0].type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(rec_.draws[0].count, 2u);
  Forget();
  ASSERT_EQ(Graphics_D3D9_DrawGraphQuad(0, 0, 40, 0, -10, 30, 50, 30, &g.graph, nullptr, 0), 0);
  ASSERT_EQ(rec_.draws.size(), 1u);
  EXPECT_EQ(rec_.draws[0].type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(rec_.draws[0].count, 122u);

  Forget();
  DrawSettings.SamplingMode = 1;
  ASSERT_EQ(Graphics_D3D9_DrawGraphRotated(10, 10, 10, 10, 1.0, 3.14159265358979 / 2, &g.graph, nullptr, 0, 1, 0, 0), 0);
  Graphics_D3D9_FlushVertexBatch(0);
  ASSERT_EQ(rec_.draws.size(), 1u);
  const std::vector<std::array<float, 4>> v = TexturedVertices(rec_.draws[0]);
  ASSERT_EQ(v.size(), 6u);
  // Top-left, top-right and bottom-left corners: the left edge (u = 0) runs along y = 11.5.
  EXPECT_NEAR(v[0][1], 11.5f, 1e-4);
  EXPECT_NEAR(v[2][1], 11.5f, 1e-4);
  EXPECT_NEAR(v[1][1], 7.5f, 1e-4);
  EXPECT_NEAR(v[0][0], 11.5f, 1e-4);
  EXPECT_NEAR(v[2][0], 7.5f, 1e-4);
}

// Every draw that sends its vertices at once, and one mixed with a blend image, goes after the
// queued work: the batched 2D vertices first, then any queued model geometry. Each is drawn twice,
// so that the second draw changes no state whose setter would flush on its own.
TEST_F(D3D9BackendTest, ImmediateAndBlendImageDrawsGoAfterQueuedWork) {
  Start();
  DrawSettings.ClipAreaF[2] = 320;
  DrawSettings.ClipAreaF[3] = 240;
  TestGraph g(16, 16), blend(16, 16);
  SCREENVERTEX v[6] = {};
  const GRAPHICS_AREA_HOOKS saved = Graphics_AreaHooks();
  GRAPHICS_AREA_HOOKS hooks = saved;
  static std::vector<size_t> modelFlushes;  // the draws made when each came
  hooks.flushModelDraws = [] { return modelFlushes.push_back(g_rec->draws.size()), 0; };
  Graphics_SetAreaHooks(hooks);
  const struct {
    const char* name;
    std::function<int()> draw;
    bool batchFirst;  // the batched vertices are drawn before the model's
  } cases[] = {
      {"trapezium grid", [&] { return Graphics_D3D9_DrawGraphQuad(0, 0, 40, 0, -10, 30, 50, 30, &g.graph, nullptr, 0); },
       true},
      {"user vertices", [&] { return Graphics_D3D9_DrawUserVertices(v, 6, D3DPT_TRIANGLELIST, &g.graph, 0, 0, 0); },
       true},
      {"filter vertices",
       [&] {
         return Graphics_D3D9_DrawFilterVertices(v, 6, D3DPT_TRIANGLELIST, reinterpret_cast<intptr_t>(&g.graph), 0, 1,
                                                 0, 0, 0, 0, 0);
       },
       true},
      {"blend quadrangle",
       [&] { return Graphics_D3D9_DrawGraphQuadBlend(0, 0, 40, 5, 0, 30, 50, 30, &g.graph, &blend.graph, 0); }, true},
      {"placed with a blend image",
       [&] { return Graphics_D3D9_DrawGraphAt(10, 10, 10, 10, &g.graph, &blend.graph, 0, 1); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.draw(), 0);
    Graphics_D3D9_FlushVertexBatch(0);
    Forget();
    Graphics_D3D9_VertexBatch_Append(D3DPT_TRIANGLELIST, 6);
    modelFlushes.clear();
    ASSERT_EQ(c.draw(), 0);
    modelFlushes.push_back(99);  // none at all shows as 99
    EXPECT_EQ(modelFlushes[0], c.batchFirst ? 1u : 0u);
    Graphics_D3D9_FlushVertexBatch(0);
  }
  Graphics_SetAreaHooks(saved);
  Graphics_D3D9_StateCache_SetBlendTexture(nullptr, 0, 0);
}

// A graph given to the caller-vertex draws brings its image bits: a translucent draw of an image
// with an alpha channel blends by that alpha.
TEST_F(D3D9BackendTest, CallerVertexDrawsOfAGraphBlendByItsAlpha) {
  Start();
  TestGraph g(16, 16);
  g.source.format.alphaChannel = 1;
  SCREENVERTEX v[6] = {};
  const intptr_t source = reinterpret_cast<intptr_t>(&g.graph);
  const struct {
    const char* name;
    std::function<int(GRAPHINFO*)> draw;
  } cases[] = {
      {"user vertices",
       [&](GRAPHINFO* graph) {
         return Graphics_D3D9_DrawUserVertices(v, 6, D3DPT_TRIANGLELIST, graph, kD3D9DrawTrans, 0, 0);
       }},
      {"filter vertices",
       [&](GRAPHINFO* graph) {
         return Graphics_D3D9_DrawFilterVertices(v, 6, D3DPT_TRIANGLELIST, graph != nullptr ? source : 0,
                                                 kD3D9DrawTrans, 0, 0, 0, 0, 0, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.draw(nullptr), 0);
    EXPECT_EQ(Graphics_D3D9_StateCache.AlphaImage, 0);
    ASSERT_EQ(c.draw(&g.graph), 0);
    EXPECT_EQ(Graphics_D3D9_StateCache.AlphaImage, 1);
  }
}

}  // namespace
}  // namespace ZeRad
