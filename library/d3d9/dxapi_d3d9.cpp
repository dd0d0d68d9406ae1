// The Direct3D 9 half of the DirectX wrapper layer (see dxapi_d3d9.h).
#include "library/d3d9/dxapi_d3d9.h"

#include <cstring>

#include "library/core/log.h"
#include "library/core/window.h"
#include "library/core/winapi_table.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/memimg.h"
#include "library/graphics/screen_mode.h"
#include "platform/win32/module_loader.h"

namespace ZeRad {

namespace {

struct DXAPI_D3D9 {
  HMODULE module = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3D9Ex* d3dEx = nullptr;  // the same object as d3d when set
  IDirect3DDevice9* device = nullptr;
  IDirect3DSwapChain9* swapChain = nullptr;
  int shaderModel2 = 0;
  DWORD vertexShaderVersion = 0;
};
DXAPI_D3D9 g;

template <typename T>
void ReleaseAndClear(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

bool FullScreen() { return !IsWindowMode() && Screen.fullScreenMode != 0; }
BOOL Windowed() { return IsWindowMode() || Screen.fullScreenMode == 0 ? TRUE : FALSE; }

// Fills the present parameters; -1 for a colour depth the back buffer cannot have.
int FillPresentParameters(D3DPRESENT_PARAMETERS* p, D3DDISPLAYMODEEX* mode) {
  *p = D3DPRESENT_PARAMETERS{};
  *mode = D3DDISPLAYMODEEX{};
  if (FullScreen()) {
    Graphics_Screen_SelectFullScreenMode();
    const DISPLAYMODEDATA& m = Screen.chosenMode;
    D3DFORMAT format;
    if (Screen.colorBits == 32) {
      format = D3DFMT_X8R8G8B8;
    } else if (Screen.colorBits == 16) {
      format = g.d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5) > 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
    } else {
      AppendLogUtf16(u"非対応のバックバッファービット深度が指定されました\n");
      return -1;
    }
    p->BackBufferWidth = static_cast<UINT>(m.width);
    p->BackBufferHeight = static_cast<UINT>(m.height);
    p->BackBufferFormat = format;
    p->BackBufferCount = 1;
    p->SwapEffect = D3DSWAPEFFECT_DISCARD;
    p->Windowed = FALSE;
    p->FullScreen_RefreshRateInHz = static_cast<UINT>(m.refreshRate);
    *mode = {sizeof(D3DDISPLAYMODEEX), p->BackBufferWidth, p->BackBufferHeight, p->FullScreen_RefreshRateInHz, format,
             D3DSCANLINEORDERING_PROGRESSIVE};
    AppendLogFormatUtf16(u"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", p->BackBufferWidth, p->BackBufferHeight,
                         m.refreshRate);
    SetDesktopCompositionEnabled(0);
  } else {
    D3DDISPLAYMODE display{};
    g.d3d->GetAdapterDisplayMode(0, &display);
    p->BackBufferFormat = display.Format;
    p->BackBufferCount = 1;
    p->Windowed = TRUE;
    p->SwapEffect = GraphSystem.SampleCount > 1 ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_COPY;
    if (!IsWindowMode()) {
      Graphics_Screen_SelectFullScreenMode();
      p->BackBufferWidth = static_cast<UINT>(Screen.chosenMode.width);
      p->BackBufferHeight = static_cast<UINT>(Screen.chosenMode.height);
    } else {
      p->BackBufferWidth = static_cast<UINT>(Screen.width);
      p->BackBufferHeight = static_cast<UINT>(Screen.height);
    }
    if (display.Format == D3DFMT_X8R8G8B8) {
      Screen.colorBits = 32;
      MemImg_SetScreen32Bit(1);
    } else if (display.Format == D3DFMT_R5G6B5 || display.Format == D3DFMT_X1R5G5B5 || display.Format == D3DFMT_A1R5G5B5) {
      Screen.colorBits = 16;
      MemImg_SetScreen32Bit(0);
    }
    SetDesktopCompositionEnabled(1);
  }
  p->hDeviceWindow = GetOutputWindowHandle();
  p->PresentationInterval = Graphics_NoVSyncWait ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
  p->EnableAutoDepthStencil = FALSE;
  if (GraphSystem.SampleCount > 1) {
    int type = GraphSystem.SampleCount;
    int quality = GraphSystem.SampleQuality;
    DxApi_D3D9_AdjustMultisample(p->BackBufferFormat, &type, &quality, 0);
    GraphSystem.SampleCount = type;
    GraphSystem.SampleQuality = quality;
    p->MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(type);
    p->MultiSampleQuality = static_cast<DWORD>(quality);
    p->Flags = 0;
  } else {
    GraphSystem.SampleQuality = 0;
    p->Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  }
  return 0;
}

}  // namespace

int DxApi_LoadD3D9Dll() {
  WinApi_EnsureLoaded();
  g.module = LoadLibraryW(u"d3d9.dll");
  if (g.module == nullptr) {
    AppendLogUtf16(u"d3d9.dll の読み込みに失敗しました\n");
    return -1;
  }
  return 0;
}

int DxApi_UnloadD3D9Library() {
  if (g.module != nullptr) {
    AppendLogUtf16(u"d3d9.dll の解放 1\n");
    FreeLibrary(g.module);
  }
  g.module = nullptr;
  return 0;
}

int DxApi_Direct3DCreate9() {
  DxApi_ReleaseDirect3D9();
  if (g.module == nullptr) return -1;
  if (!Graphics_D3D9NoExDevice) {
    AppendLogUtf16(u"IDirect3D9Ex オブジェクトを取得します.... ");
    auto createEx = reinterpret_cast<Direct3DCreate9ExFn>(GetProcAddress(g.module, "Direct3DCreate9Ex"));
    IDirect3D9Ex* ex = nullptr;
    if (createEx != nullptr && createEx(D3D_SDK_VERSION, &ex) == S_OK && ex != nullptr) {
      g.d3dEx = ex;
      g.d3d = ex;
    }
  }
  if (g.d3d == nullptr) {
    AppendLogUtf16(u"IDirect3D9 オブジェクトを取得します.... ");
    auto create = reinterpret_cast<Direct3DCreate9Fn>(GetProcAddress(g.module, "Direct3DCreate9"));
    if (create == nullptr) {
      AppendLogUtf16(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
      return -1;
    }
    g.d3d = create(D3D_SDK_VERSION);
    if (g.d3d == nullptr) {
      AppendLogUtf16(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
      return -1;
    }
  }
  AppendLogUtf16(u"成功\n");
  return 0;
}

int DxApi_ReleaseDirect3D9() {
  int result = 0;
  if (g.d3d != nullptr) result = static_cast<int>(g.d3d->Release());
  g.d3d = nullptr;
  g.d3dEx = nullptr;
  return result;
}

int DxApi_IsDirect3D9Created() { return g.d3d != nullptr ? 1 : 0; }
int DxApi_IsDirect3D9ExCreated() { return g.d3dEx != nullptr ? 1 : 0; }

int DxApi_CreateD3D9Device() {
  if (g.d3d == nullptr) return -1;
  const int chosen = Graphics_Display_GetChosenIndex();
  const UINT adapter = chosen > 0 ? static_cast<UINT>(chosen) : 0;
  D3DPRESENT_PARAMETERS parameters;
  D3DDISPLAYMODEEX mode;
  if (FillPresentParameters(&parameters, &mode) != 0) return -1;
  D3DCAPS9 caps{};
  g.d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
  g.shaderModel2 = (caps.VertexShaderVersion & 0xFFFF) >= 0x200 && (caps.PixelShaderVersion & 0xFFFF) >= 0x200 ? 1 : 0;
  g.vertexShaderVersion = caps.VertexShaderVersion;
  // The library has no floating-point-preserve setting, so that flag is never added.
  const DWORD first = g.shaderModel2 ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  const HWND window = GetWindowHandle();
  bool retried = false;
  if (g.d3dEx != nullptr) {
    AppendLogUtf16(u"IDirect3DDevice9Ex オブジェクトを取得します.... ");
    D3DDISPLAYMODEEX* fullScreen = parameters.Windowed ? nullptr : &mode;
    IDirect3DDevice9Ex* device = nullptr;
    if (g.d3dEx->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, window, first, &parameters, fullScreen, &device) != S_OK) {
      g.shaderModel2 = 0;
      retried = true;
      device = nullptr;
      if (g.d3dEx->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, fullScreen,
                                  &device) != S_OK) {
        Graphics_D3D9NoExDevice = 1;
        AppendLogUtf16(u"Direct3DDevice9Ex の作成に失敗しました\n");
        return -2;
      }
    }
    device->SetMaximumFrameLatency(1);
    g.device = device;
  } else {
    AppendLogUtf16(u"IDirect3DDevice9 オブジェクトを取得します.... ");
    IDirect3DDevice9* device = nullptr;
    if (g.d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, window, first, &parameters, &device) != S_OK) {
      g.shaderModel2 = 0;
      retried = true;
      device = nullptr;
      if (g.d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device) != S_OK) {
        AppendLogUtf16(u"Direct3DDevice9 の作成に失敗しました\n");
        return -1;
      }
    }
    g.device = device;
  }
  AppendLogUtf16(retried ? u"ソフトウエア頂点演算を使用します\n" : u"ハードウエア頂点演算を使用します\n");
  const BACKGROUND_COLOR& bg = Graphics_BackgroundColor;
  const DWORD colour =
      parameters.Windowed || Screen.fullScreenMode == 2
          ? (static_cast<DWORD>(bg.a & 0xFF) << 24) | (static_cast<DWORD>(bg.r & 0xFF) << 16) |
                (static_cast<DWORD>(bg.g & 0xFF) << 8) | static_cast<DWORD>(bg.b & 0xFF)
          : 0;
  g.device->SetRenderState(D3DRS_ZENABLE, TRUE);
  for (int i = 0; i < 3; ++i) {
    g.device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
    g.device->Present(nullptr, nullptr, GetOutputWindowHandle(), nullptr);
  }
  g.device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
  g.device->GetSwapChain(0, &g.swapChain);
  std::memcpy(Graphics_ApiName, u"DirectX 9", sizeof(u"DirectX 9"));
  return 0;
}

int DxApi_IsD3D9DeviceCreated() { return g.device != nullptr ? 1 : 0; }

int DxApi_ReleaseD3D9Device() {
  ReleaseAndClear(g.swapChain);
  if (g.device != nullptr) {
    AppendLogUtf16(u"Direct3DDevice9 の解放 2\n");
    ReleaseAndClear(g.device);
  }
  return 0;
}

int DxApi_D3D9_AdjustMultisample(D3DFORMAT format, int* type, int* quality, int noReduce) {
  if (g.d3d == nullptr) return -1;
  const BOOL windowed = Windowed();
  // Lowers the type until the format takes it; type 0 always counts as taken.
  auto find = [&](D3DFORMAT f, DWORD* levels) {
    for (;;) {
      if (*type <= 0) return true;
      if (g.d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, f, windowed, static_cast<D3DMULTISAMPLE_TYPE>(*type), levels) == S_OK)
        return true;
      if (noReduce) return false;
      --*type;
    }
  };
  DWORD colourLevels = 0;
  DWORD depthLevels = 0;
  if (!find(format, &colourLevels) || (*type > 0 && !find(D3DFMT_D16, &depthLevels))) {
    *quality = 0;
    return -1;
  }
  if (*type <= 0) {
    *type = 0;
    *quality = 0;
    return 0;
  }
  const DWORD levels = colourLevels < depthLevels ? colourLevels : depthLevels;
  const int top = levels > 0 ? static_cast<int>(levels) - 1 : 0;
  if (*quality > top) *quality = top;
  return 0;
}

int DxApi_IDirect3DDevice9_TestCooperativeLevel() {
  if (g.device == nullptr) return 1;
  return g.device->TestCooperativeLevel() != S_OK ? 1 : 0;
}

int DxApi_D3D9_IsShaderModel2() { return g.shaderModel2; }
DWORD DxApi_D3D9_GetVertexShaderVersion() { return g.vertexShaderVersion; }
IDirect3DDevice9* DxApi_GetD3D9Device() { return g.device; }
IDirect3D9* DxApi_GetDirect3D9() { return g.d3d; }

}  // namespace ZeRad
