// The Direct3D 9 wrapper layer's object and device creation against a recording "d3d9.dll":
// the extended path and its fallback, the retry with software vertex processing, the present
// parameters of a window, the initial clears and presents, the unsupported full-screen depth,
// and the multisample adjustment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/window/window.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "platform/win32/module_loader.h"

namespace ZeRad {
// Named: the files of one test program are compiled together, and this file's fakes and sizes
// must not meet theirs.
namespace dxapi_d3d9_test {
namespace {

// The script and the log of one test. The fakes read their refusals, versions and limits from it
// and write back what the wrapper layer asked for, so a test sets the first group before a call
// and checks the second after it.
struct Record {
  bool exEntryFails = false;
  int hardwareFailures = 0;  // device creations to refuse before one succeeds
  DWORD vertexShader = 0xFFFE0300;
  DWORD pixelShader = 0xFFFF0300;
  int exEntryCalls = 0;
  int plainEntryCalls = 0;
  std::vector<std::string> creations;  // "ex" / "plain" with the behaviour flags
  std::vector<DWORD> behaviours;
  D3DPRESENT_PARAMETERS parameters{};
  bool fullScreenModeGiven = false;
  std::vector<DWORD> clears;
  int presents = 0;
  // Stays at -1 until the depth test state is set, which tells "never set" apart from "switched
  // off".
  int zEnable = -1;
  int frameLatency = 0;
  // Each count is set to 1 when its object is handed out, as a COM creator gives its caller one
  // reference; 0 means the wrapper layer gave everything back. The fakes are globals, so reaching
  // 0 destroys nothing.
  int d3dRefs = 0, deviceRefs = 0, swapRefs = 0;
  // Multisample support: the highest type each format takes and its quality levels.
  DWORD colourTypeLimit = 8, depthTypeLimit = 8, colourLevels = 4, depthLevels = 3;
};
// Points at the running fixture's record and is null outside it. The fakes use it unchecked, so no
// call may reach them before SetUp or after TearDown.
Record* g_rec = nullptr;

struct FakeSwapChain : IDirect3DSwapChain9 {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++g_rec->swapRefs); }
  ULONG Release() override { return static_cast<ULONG>(--g_rec->swapRefs); }
  HRESULT Present(const RECT*, const RECT*, HWND, const void*, DWORD) override { return S_OK; }
};
FakeSwapChain g_swap;

struct FakeDevice : IDirect3DDevice9Ex {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++g_rec->deviceRefs); }
  ULONG Release() override { return static_cast<ULONG>(--g_rec->deviceRefs); }
  HRESULT TestCooperativeLevel() override { return lost ? static_cast<HRESULT>(0x88760868u) : S_OK; }
  HRESULT SetRenderState(DWORD state, DWORD value) override {
    // Other render states are accepted without being recorded.
    if (state == D3DRS_ZENABLE) g_rec->zEnable = static_cast<int>(value);
    return S_OK;
  }
  HRESULT Clear(DWORD, const void*, DWORD flags, DWORD colour, float, DWORD) override {
    // A clear that also named depth or stencil would fail the test here, inside the fake.
    EXPECT_EQ(flags, D3DCLEAR_TARGET);
    g_rec->clears.push_back(colour);
    return S_OK;
  }
  HRESULT Present(const RECT*, const RECT*, HWND, const void*) override {
    ++g_rec->presents;
    return S_OK;
  }
  HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** out) override {
    EXPECT_EQ(index, 0u);
    g_rec->swapRefs = 1;
    *out = &g_swap;
    return S_OK;
  }
  HRESULT SetMaximumFrameLatency(UINT frames) override {
    g_rec->frameLatency = static_cast<int>(frames);
    return S_OK;
  }
  // Lives in the global device, not in the record, so a new fixture does not reset it and the test
  // that sets it has to put it back.
  bool lost = false;
};
FakeDevice g_device;

// One object serves both entry points, because the extended interface derives from the plain one.
// The kind recorded by Make tells which creation method was called.
struct FakeD3D : IDirect3D9Ex {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++g_rec->d3dRefs); }
  ULONG Release() override { return static_cast<ULONG>(--g_rec->d3dRefs); }
  UINT GetAdapterModeCount(UINT, D3DFORMAT) override { return 0; }
  HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* mode) override {
    *mode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    return S_OK;
  }
  HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT format, BOOL, D3DMULTISAMPLE_TYPE type, DWORD* levels) override {
    // D16 alone counts as the depth format; every other format gets the colour limits.
    const bool depth = format == D3DFMT_D16;
    if (type > (depth ? g_rec->depthTypeLimit : g_rec->colourTypeLimit)) return E_FAIL;
    *levels = depth ? g_rec->depthLevels : g_rec->colourLevels;
    return S_OK;
  }
  HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* caps) override {
    *caps = D3DCAPS9{};
    caps->VertexShaderVersion = g_rec->vertexShader;
    caps->PixelShaderVersion = g_rec->pixelShader;
    return S_OK;
  }
  // Logs the attempt before deciding its result, so refused creations appear in the lists too.
  // With hardwareFailures at 2, the first two calls are logged and refused and a third would
  // succeed.
  HRESULT Make(const char* kind, DWORD behaviour, D3DPRESENT_PARAMETERS* p, IDirect3DDevice9Ex** out) {
    g_rec->creations.push_back(kind);
    g_rec->behaviours.push_back(behaviour);
    g_rec->parameters = *p;
    if (g_rec->hardwareFailures > 0) {
      // Counts down on any creation, whatever its flags: an attempt with software vertex
      // processing uses up a refusal as well.
      --g_rec->hardwareFailures;
      return E_FAIL;
    }
    g_rec->deviceRefs = 1;
    *out = &g_device;
    return S_OK;
  }
  HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD behaviour, D3DPRESENT_PARAMETERS* p, IDirect3DDevice9** out) override {
    // The two methods have different out types, so Make fills a local of the extended type. On a
    // refusal it stays null, and so the caller's pointer becomes null.
    IDirect3DDevice9Ex* made = nullptr;
    const HRESULT hr = Make("plain", behaviour, p, &made);
    *out = made;
    return hr;
  }
  HRESULT CreateDeviceEx(UINT, D3DDEVTYPE, HWND, DWORD behaviour, D3DPRESENT_PARAMETERS* p, D3DDISPLAYMODEEX* mode,
                         IDirect3DDevice9Ex** out) override {
    g_rec->fullScreenModeGiven = mode != nullptr;
    return Make("ex", behaviour, p, out);
  }
};
FakeD3D g_d3d;

HRESULT FakeCreateEx(UINT version, IDirect3D9Ex** out) {
  EXPECT_EQ(version, D3D_SDK_VERSION);
  ++g_rec->exEntryCalls;
  if (g_rec->exEntryFails) return E_FAIL;
  g_rec->d3dRefs = 1;
  *out = &g_d3d;
  return S_OK;
}
IDirect3D9* FakeCreate(UINT version) {
  EXPECT_EQ(version, D3D_SDK_VERSION);
  ++g_rec->plainEntryCalls;
  g_rec->d3dRefs = 1;
  return &g_d3d;
}

class DxApiD3D9Test : public ::testing::Test {
 protected:
  void SetUp() override {
    g_rec = &rec_;
    // The fake module has to be registered before the DLL is loaded at the end of SetUp.
    Win32Loader_AddModule("d3d9.dll", {{"Direct3DCreate9Ex", reinterpret_cast<FARPROC>(&FakeCreateEx)},
                                       {"Direct3DCreate9", reinterpret_cast<FARPROC>(&FakeCreate)}});
    saved_ = Screen;
    Screen.width = 320;
    Screen.height = 240;
    // Two refused extended creations leave this at 1, which would send later tests down the plain
    // path.
    Graphics_D3D9NoExDevice = 0;
    GraphSystem.SampleCount = 0;
    GraphSystem.SampleQuality = 0;
    Graphics_BackgroundColor = {1, 0x10, 0x20, 0x30, 0xFF};
    ASSERT_EQ(DxApi_LoadD3D9Dll(), 0);
  }
  void TearDown() override {
    // Device, then Direct3D object, then library, all while g_rec still points at the record,
    // since the fakes' Release writes to it.
    DxApi_ReleaseD3D9Device();
    DxApi_ReleaseDirect3D9();
    DxApi_UnloadD3D9Library();
    Win32Loader_ResetTestSettings();
    GetWindowSettings().windowMode = 1;
    Screen = saved_;
    Graphics_D3D9NoExDevice = 0;
    Graphics_BackgroundColor = BACKGROUND_COLOR{};
    g_rec = nullptr;
  }
  Record rec_;
  SCREENSTATE saved_{};
};

TEST_F(DxApiD3D9Test, TheExtendedDeviceComesUpInAWindowWithItsClearsAndPresents) {
  ASSERT_EQ(DxApi_Direct3DCreate9(), 0);
  EXPECT_EQ(DxApi_IsDirect3D9ExCreated(), 1);
  ASSERT_EQ(DxApi_CreateD3D9Device(), 0);
  EXPECT_EQ(rec_.creations, std::vector<std::string>{"ex"});
  EXPECT_EQ(rec_.behaviours[0], D3DCREATE_MIXED_VERTEXPROCESSING);
  EXPECT_FALSE(rec_.fullScreenModeGiven);
  const D3DPRESENT_PARAMETERS& p = rec_.parameters;
  EXPECT_EQ(p.BackBufferWidth, 320u);
  EXPECT_EQ(p.BackBufferHeight, 240u);
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(p.Windowed, TRUE);
  EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_COPY);
  EXPECT_EQ(p.Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
  EXPECT_EQ(Screen.colorBits, 32);
  EXPECT_EQ(rec_.frameLatency, 1);
  EXPECT_EQ(rec_.zEnable, 1);
  // The fixture's background 0x10, 0x20, 0x30 with 0xFF comes out as 0xFF102030, the last value in
  // the top byte. There are four clears to three presents.
  EXPECT_EQ(rec_.clears, std::vector<DWORD>(4, 0xFF102030u));
  EXPECT_EQ(rec_.presents, 3);
  EXPECT_EQ(DxApi_D3D9_IsShaderModel2(), 1);
  EXPECT_EQ(std::u16string(Graphics_ApiName), u"DirectX 9");
  EXPECT_EQ(DxApi_IDirect3DDevice9_TestCooperativeLevel(), 0);
  g_device.lost = true;
  EXPECT_EQ(DxApi_IDirect3DDevice9_TestCooperativeLevel(), 1);
  g_device.lost = false;
  // TearDown releases again, so a release with no device left has to be harmless.
  DxApi_ReleaseD3D9Device();
  EXPECT_EQ(rec_.deviceRefs, 0);
  EXPECT_EQ(rec_.swapRefs, 0);
  EXPECT_EQ(DxApi_IsD3D9DeviceCreated(), 0);
}

TEST_F(DxApiD3D9Test, ASecondExtendedFailureAsksForTheRetryWithoutTheExtendedPath) {
  // One refusal for the mixed attempt and one for the software attempt that follows.
  rec_.hardwareFailures = 2;
  ASSERT_EQ(DxApi_Direct3DCreate9(), 0);
  EXPECT_EQ(DxApi_CreateD3D9Device(), -2);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((rec_.behaviours), (std::vector<DWORD>{D3DCREATE_MIXED_VERTEXPROCESSING, D3DCREATE_SOFTWARE_VERTEXPROCESSING}));
  EXPECT_EQ(Graphics_D3D9NoExDevice, 1);
  // From now on the plain entry point and the plain device; one refusal, then software.
  rec_.hardwareFailures = 1;
  ASSERT_EQ(DxApi_Direct3DCreate9(), 0);
  EXPECT_EQ(rec_.exEntryCalls, 1);
  EXPECT_EQ(rec_.plainEntryCalls, 1);
  EXPECT_EQ(DxApi_IsDirect3D9ExCreated(), 0);
  ASSERT_EQ(DxApi_CreateD3D9Device(), 0);
  EXPECT_EQ(rec_.creations.back(), "plain");
  EXPECT_EQ(rec_.behaviours.back(), D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  // The reported shader versions are those of the window test, which got 1; the 0 comes from the
  // path taken here.
  EXPECT_EQ(DxApi_D3D9_IsShaderModel2(), 0);
  EXPECT_EQ(rec_.frameLatency, 0);
}

TEST_F(DxApiD3D9Test, OldShadersUseSoftwareVertexProcessingAndAFullScreenDepthOf24Fails) {
  rec_.vertexShader = 0xFFFE0101;
  ASSERT_EQ(DxApi_Direct3DCreate9(), 0);
  ASSERT_EQ(DxApi_CreateD3D9Device(), 0);
  EXPECT_EQ(rec_.behaviours[0], D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  DxApi_ReleaseD3D9Device();
  GetWindowSettings().windowMode = 0;
  Screen.fullScreenModeRequest = 1;
  Screen.fullScreenMode = 1;
  Screen.colorBits = 24;
  // An unchanged count shows that the depth is refused before any device creation is tried.
  const size_t before = rec_.creations.size();
  EXPECT_EQ(DxApi_CreateD3D9Device(), -1);
  EXPECT_EQ(rec_.creations.size(), before);
}

// In the second row type 8 drops to 2, the lower of the limits 4 and 2, and quality 1 stays
// because it is within min(4, 3) - 1 = 2. In the fourth row the type must stay at 4, yet the
// quality still becomes 0 along with the -1.
TEST_F(DxApiD3D9Test, MultisampleTypesAreLoweredToWhatBothFormatsTake) {
  ASSERT_EQ(DxApi_Direct3DCreate9(), 0);
  struct Case {
    DWORD colourLimit, depthLimit;
    int type, quality, noReduce;
    int result, typeAfter, qualityAfter;
  };
  const Case cases[] = {
      {8, 8, 4, 9, 0, 0, 4, 2},   // quality limited to min(4, 3) - 1
      {4, 2, 8, 1, 0, 0, 2, 1},   // lowered to what the depth format takes
      {0, 0, 8, 5, 0, 0, 0, 0},   // down to none
      {2, 2, 4, 5, 1, -1, 4, 0},  // not lowered when asked not to
      {8, 8, 0, 5, 0, 0, 0, 0},   // none stays none
  };
  for (const Case& c : cases) {
    rec_.colourTypeLimit = c.colourLimit;
    rec_.depthTypeLimit = c.depthLimit;
    // Copies, because the call changes both values in place and the row is still needed for the
    // expectations.
    int type = c.type;
    int quality = c.quality;
    EXPECT_EQ(DxApi_D3D9_AdjustMultisample(D3DFMT_X8R8G8B8, &type, &quality, c.noReduce), c.result) << c.type;
    EXPECT_EQ(type, c.typeAfter) << c.type;
    EXPECT_EQ(quality, c.qualityAfter) << c.type;
  }
}

// Runs without the fixture, so g_rec is null: each call has to fail before it reaches a fake. The
// reset at the end makes the module visible again for other tests.
TEST(DxApiD3D9Absent, WithoutTheModuleNothingIsCreated) {
  Win32Loader_SetModuleHidden("d3d9.dll", true);
  EXPECT_EQ(DxApi_LoadD3D9Dll(), -1);
  EXPECT_EQ(DxApi_Direct3DCreate9(), -1);
  EXPECT_EQ(DxApi_CreateD3D9Device(), -1);
  EXPECT_EQ(DxApi_IsD3D9DeviceCreated(), 0);
  Win32Loader_ResetTestSettings();
}

}  // namespace
}  // namespace dxapi_d3d9_test
}  // namespace ZeRad
