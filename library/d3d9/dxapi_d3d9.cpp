// The Direct3D 9 half of the DirectX wrapper layer (see dxapi_d3d9.h).
#include "library/d3d9/dxapi_d3d9.h"

#include <cstring>

#include "library/core/log.h"
#include "library/core/main_thread_call.h"
#include "library/core/winapi_table.h"
#include "library/core/window_state.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/soft/memimg.h"
#include "platform/win32/module_loader.h"
#include "platform/win32/user32.h"

namespace ZeRad {

namespace {

// State shared by all the wrappers here. The objects depend on each other in the order module,
// Direct3D object, device, swap chain, and have to be released in the reverse order.
struct DXAPI_D3D9 {
  HMODULE module = nullptr;
  // Holds the one reference to the Direct3D object; d3dEx adds none, so only this pointer is
  // released.
  IDirect3D9* d3d = nullptr;
  IDirect3D9Ex* d3dEx = nullptr;  // the same object as d3d when set
  IDirect3DDevice9* device = nullptr;
  IDirect3DSwapChain9* swapChain = nullptr;
  // 1 when the adapter reports shader model 2 or higher and the device was made on the first
  // attempt. The software retry sets it to 0.
  int shaderModel2 = 0;
  // The raw capability value, with its type tag still in the upper word.
  DWORD vertexShaderVersion = 0;
};
DXAPI_D3D9 g_dxApi9;

// Accepts a null pointer and leaves the pointer null, so calling it twice does not release twice.
template <typename T>
void ReleaseAndClear9(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// True only for exclusive full screen. Full screen with fullScreenMode 0 counts as windowed for
// Direct3D, so this and Windowed() are exact opposites.
bool FullScreen() { return !IsWindowMode() && Screen.fullScreenMode != 0; }
BOOL Windowed() { return IsWindowMode() || Screen.fullScreenMode == 0 ? TRUE : FALSE; }

// Fills the present parameters; -1 for a colour depth the back buffer cannot have.
int FillPresentParameters(D3DPRESENT_PARAMETERS* p, D3DDISPLAYMODEEX* mode) {
  *p = D3DPRESENT_PARAMETERS{};
  *mode = D3DDISPLAYMODEEX{};
  // The exclusive branch dictates the format and size to the display and also fills mode, which
  // CreateDeviceEx wants for full screen. The windowed branch leaves mode zeroed, and the caller
  // then passes null instead.
  if (FullScreen()) {
    // Must come before chosenMode is read, since the size and the refresh rate below are taken
    // from it.
    Graphics_Screen_SelectFullScreenMode();
    const DISPLAYMODEDATA& m = Screen.chosenMode;
    D3DFORMAT format;
    if (Screen.colorBits == 32) {
      format = D3DFMT_X8R8G8B8;
    } else if (Screen.colorBits == 16) {
      // A 16-bit screen uses 5-6-5 when the adapter lists at least one mode in that format,
      // otherwise 5-5-5.
      format = g_dxApi9.d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5) > 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
    } else {
      AppendLogUtf16(u"非対応のバックバッファービット深度が指定されました\n");
      // Depths other than 16 and 32 bits stop the device creation here, before anything has been
      // created.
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
    // A windowed back buffer takes the format of the desktop, so the colour depth asked for by the
    // program does not decide it in this branch.
    D3DDISPLAYMODE display{};
    g_dxApi9.d3d->GetAdapterDisplayMode(0, &display);
    p->BackBufferFormat = display.Format;
    p->BackBufferCount = 1;
    p->Windowed = TRUE;
    // COPY keeps the contents of the back buffer after a present. Direct3D allows multisampling
    // only with DISCARD, which leaves them undefined.
    p->SwapEffect = GraphSystem.SampleCount > 1 ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_COPY;
    // Here the program is full screen in a window without exclusive mode, so the back buffer takes
    // the size of the chosen mode. In window mode it takes the screen size the program set.
    if (!IsWindowMode()) {
      Graphics_Screen_SelectFullScreenMode();
      p->BackBufferWidth = static_cast<UINT>(Screen.chosenMode.width);
      p->BackBufferHeight = static_cast<UINT>(Screen.chosenMode.height);
    } else {
      p->BackBufferWidth = static_cast<UINT>(Screen.width);
      p->BackBufferHeight = static_cast<UINT>(Screen.height);
    }
    // The library's own colour depth and the memory images are brought into line with the desktop.
    // Any other desktop format leaves both settings as they were.
    if (display.Format == D3DFMT_X8R8G8B8) {
      Screen.colorBits = 32;
      MemImg_SetScreen32Bit(1);
    } else if (display.Format == D3DFMT_R5G6B5 || display.Format == D3DFMT_X1R5G5B5 || display.Format == D3DFMT_A1R5G5B5) {
      Screen.colorBits = 16;
      MemImg_SetScreen32Bit(0);
    }
    SetDesktopCompositionEnabled(1);
  }
  // Presents go to the output window, while the device creation names the main window as its focus
  // window; the two handles come from different calls.
  p->hDeviceWindow = GetOutputWindowHandle();
  // IMMEDIATE presents without waiting for the vertical blank, ONE waits for it.
  p->PresentationInterval = Graphics_NoVSyncWait ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
  // The device brings no depth surface of its own, so depth testing needs one to be created and
  // bound separately.
  p->EnableAutoDepthStencil = FALSE;
  if (GraphSystem.SampleCount > 1) {
    int type = GraphSystem.SampleCount;
    int quality = GraphSystem.SampleQuality;
    // May lower both values to what the adapter supports. With noReduce at 0 the search can go
    // down to type 0, which means no multisampling.
    DxApi_D3D9_AdjustMultisample(p->BackBufferFormat, &type, &quality, 0);
    // The adjusted values are written back so that later users of the settings see the sample type
    // the back buffer was actually given.
    GraphSystem.SampleCount = type;
    GraphSystem.SampleQuality = quality;
    p->MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(type);
    p->MultiSampleQuality = static_cast<DWORD>(quality);
    // Direct3D does not allow a lockable back buffer together with multisampling. The flag stays
    // off even if the adjustment has just lowered the type to 0.
    p->Flags = 0;
  } else {
    GraphSystem.SampleQuality = 0;
    p->Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  }
  return 0;
}

}  // namespace

// Has to succeed before DxApi_Direct3DCreate9, which looks up its entry points in this module and
// returns -1 while the handle is null.
int DxApi_LoadD3D9Dll() {
  WinApi_EnsureLoaded();
  g_dxApi9.module = LoadLibraryW(u"d3d9.dll");
  if (g_dxApi9.module == nullptr) {
    AppendLogUtf16(u"d3d9.dll の読み込みに失敗しました\n");
    return -1;
  }
  return 0;
}

// The device and the Direct3D object must be released before this, because the code of their
// methods lives in the library being freed. A null module is accepted.
int DxApi_UnloadD3D9Library() {
  if (g_dxApi9.module != nullptr) {
    AppendLogUtf16(u"d3d9.dll の解放 1\n");
    FreeLibrary(g_dxApi9.module);
  }
  g_dxApi9.module = nullptr;
  return 0;
}

// Tries the Ex interface first and falls back to the plain one. Any earlier object is released at
// the start, so the function can be called again after Graphics_D3D9NoExDevice has changed.
int DxApi_Direct3DCreate9() {
  DxApi_ReleaseDirect3D9();
  if (g_dxApi9.module == nullptr) return -1;
  if (!Graphics_D3D9NoExDevice) {
    AppendLogUtf16(u"IDirect3D9Ex オブジェクトを取得します.... ");
    // Looked up by name because systems older than Windows Vista lack this export; a null result
    // leads to the plain interface instead of a load failure.
    auto createEx = reinterpret_cast<Direct3DCreate9ExFn>(GetProcAddress(g_dxApi9.module, "Direct3DCreate9Ex"));
    IDirect3D9Ex* ex = nullptr;
    if (createEx != nullptr && createEx(D3D_SDK_VERSION, &ex) == S_OK && ex != nullptr) {
      g_dxApi9.d3dEx = ex;
      // IDirect3D9Ex derives from IDirect3D9, so code that needs only the plain methods can use
      // d3d in either case. No extra reference is taken.
      g_dxApi9.d3d = ex;
    }
  }
  // Reached with d3d still null when the Ex interface is switched off, its export is absent or its
  // creation failed.
  if (g_dxApi9.d3d == nullptr) {
    AppendLogUtf16(u"IDirect3D9 オブジェクトを取得します.... ");
    auto create = reinterpret_cast<Direct3DCreate9Fn>(GetProcAddress(g_dxApi9.module, "Direct3DCreate9"));
    if (create == nullptr) {
      AppendLogUtf16(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
      return -1;
    }
    // Unlike the Ex function this returns the object itself, so null is the only sign of failure.
    g_dxApi9.d3d = create(D3D_SDK_VERSION);
    if (g_dxApi9.d3d == nullptr) {
      AppendLogUtf16(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
      return -1;
    }
  }
  AppendLogUtf16(u"成功\n");
  return 0;
}

// Returns the reference count left after the release, 0 when there was no object. A higher value
// means something else, such as a device, still holds the object.
int DxApi_ReleaseDirect3D9() {
  int result = 0;
  if (g_dxApi9.d3d != nullptr) result = static_cast<int>(g_dxApi9.d3d->Release());
  g_dxApi9.d3d = nullptr;
  // Only cleared, not released: it points to the same object, and a second Release would take away
  // a reference that is not held here.
  g_dxApi9.d3dEx = nullptr;
  return result;
}

int DxApi_IsDirect3D9Created() { return g_dxApi9.d3d != nullptr ? 1 : 0; }
int DxApi_IsDirect3D9ExCreated() { return g_dxApi9.d3dEx != nullptr ? 1 : 0; }

// Returns 0 on success, -1 on a plain failure, and -2 when the Ex device could not be made. After
// -2 the Ex object still exists, so the caller must run DxApi_Direct3DCreate9 again before a retry
// can use the plain interface.
int DxApi_CreateD3D9Device() {
  if (g_dxApi9.d3d == nullptr) return -1;
  const int chosen = Graphics_Display_GetChosenIndex();
  // A chosen index of 0 or below selects the default adapter.
  const UINT adapter = chosen > 0 ? static_cast<UINT>(chosen) : 0;
  D3DPRESENT_PARAMETERS parameters;
  D3DDISPLAYMODEEX mode;
  if (FillPresentParameters(&parameters, &mode) != 0) return -1;
  // Zeroed beforehand, so if the capability query fails both shader versions read as 0 and
  // software vertex processing is chosen.
  D3DCAPS9 caps{};
  g_dxApi9.d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
  // The low word holds the major and minor version; the mask removes the shader type tag. A vertex
  // shader version of 0xFFFE0300 becomes 0x300, which passes the test against 0x200 for 2.0.
  g_dxApi9.shaderModel2 = (caps.VertexShaderVersion & 0xFFFF) >= 0x200 && (caps.PixelShaderVersion & 0xFFFF) >= 0x200 ? 1 : 0;
  g_dxApi9.vertexShaderVersion = caps.VertexShaderVersion;
  // The library has no floating-point-preserve setting, so that flag is never added.
  const DWORD first = g_dxApi9.shaderModel2 ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  const HWND window = GetWindowHandle();
  bool retried = false;
  if (g_dxApi9.d3dEx != nullptr) {
    AppendLogUtf16(u"IDirect3DDevice9Ex オブジェクトを取得します.... ");
    // CreateDeviceEx requires a null display mode for a windowed device and a filled one for full
    // screen.
    D3DDISPLAYMODEEX* fullScreen = parameters.Windowed ? nullptr : &mode;
    IDirect3DDevice9Ex* device = nullptr;
    if (g_dxApi9.d3dEx->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, window, first, &parameters, fullScreen, &device) != S_OK) {
      // The second attempt asks for software vertex processing, so shader model 2 is withdrawn
      // even if the capabilities reported it.
      g_dxApi9.shaderModel2 = 0;
      retried = true;
      device = nullptr;
      if (g_dxApi9.d3dEx->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, fullScreen,
                                  &device) != S_OK) {
        // Makes the next DxApi_Direct3DCreate9 skip the Ex interface, so repeating the creation
        // does not fail here in the same way.
        Graphics_D3D9NoExDevice = 1;
        AppendLogUtf16(u"Direct3DDevice9Ex の作成に失敗しました\n");
        return -2;
      }
    }
    // Lets only one finished frame wait in the queue; Direct3D's default is three. The method
    // exists only on the Ex device, so it is called before the pointer is stored under its base
    // type.
    device->SetMaximumFrameLatency(1);
    g_dxApi9.device = device;
  } else {
    AppendLogUtf16(u"IDirect3DDevice9 オブジェクトを取得します.... ");
    IDirect3DDevice9* device = nullptr;
    if (g_dxApi9.d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, window, first, &parameters, &device) != S_OK) {
      g_dxApi9.shaderModel2 = 0;
      retried = true;
      device = nullptr;
      if (g_dxApi9.d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device) != S_OK) {
        AppendLogUtf16(u"Direct3DDevice9 の作成に失敗しました\n");
        // There is no further interface to fall back to on this path, hence -1 rather than -2.
        // Neither device pointer nor swap chain has been set at this point.
        return -1;
      }
    }
    g_dxApi9.device = device;
  }
  AppendLogUtf16(retried ? u"ソフトウエア頂点演算を使用します\n" : u"ハードウエア頂点演算を使用します\n");
  const BACKGROUND_COLOR& bg = Graphics_BackgroundColor;
  // Packed as alpha, red, green, blue from the top byte down: a 255, r 16, g 32, b 48 gives
  // 0xFF102030. Exclusive full screen starts with 0 instead, except in mode 2.
  const DWORD colour =
      parameters.Windowed || Screen.fullScreenMode == 2
          ? (static_cast<DWORD>(bg.a & 0xFF) << 24) | (static_cast<DWORD>(bg.r & 0xFF) << 16) |
                (static_cast<DWORD>(bg.g & 0xFF) << 8) | static_cast<DWORD>(bg.b & 0xFF)
          : 0;
  // Without an automatic depth surface Direct3D starts with the depth test off, so it is switched
  // on explicitly.
  g_dxApi9.device->SetRenderState(D3DRS_ZENABLE, TRUE);
  // Each round fills the back buffer and, when allowed, shows it, so the window displays the
  // chosen colour before the program has drawn anything.
  for (int i = 0; i < 3; ++i) {
    g_dxApi9.device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
    // A restart leaves the picture the window shows there.
    if (!Graphics_Screen_KeepsShownPicture())
      g_dxApi9.device->Present(nullptr, nullptr, GetOutputWindowHandle(), nullptr);
  }
  // After a present the back buffer may hold undefined contents under DISCARD, so it is filled
  // once more for the first frame to start from.
  g_dxApi9.device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
  // Adds a reference to the swap chain, which DxApi_ReleaseD3D9Device gives back.
  g_dxApi9.device->GetSwapChain(0, &g_dxApi9.swapChain);
  // The size of the literal includes its terminator: 10 UTF-16 units, 20 bytes.
  std::memcpy(Graphics_ApiName, u"DirectX 9", sizeof(u"DirectX 9"));
  return 0;
}

int DxApi_IsD3D9DeviceCreated() { return g_dxApi9.device != nullptr ? 1 : 0; }

// The swap chain belongs to the device, so its reference is given up first. Both pointers end up
// null, which makes a second call harmless and turns the device wrappers into failing calls.
int DxApi_ReleaseD3D9Device() {
  ReleaseAndClear9(g_dxApi9.swapChain);
  if (g_dxApi9.device != nullptr) {
    AppendLogUtf16(u"Direct3DDevice9 の解放 2\n");
    ReleaseAndClear9(g_dxApi9.device);
  }
  return 0;
}

// Both pointers are input and output: they carry the wanted sample type and quality in, and what
// the adapter accepts out. With noReduce set, a refused type yields -1 and quality 0 while the
// type stays as asked.
int DxApi_D3D9_AdjustMultisample(D3DFORMAT format, int* type, int* quality, int noReduce) {
  if (g_dxApi9.d3d == nullptr) return -1;
  // Support is asked for the present window mode, because an adapter may answer differently for
  // windowed and full-screen use.
  const BOOL windowed = Windowed();
  // Lowers the type until the format takes it; type 0 always counts as taken.
  auto find = [&](D3DFORMAT f, DWORD* levels) {
    for (;;) {
      if (*type <= 0) return true;
      // The call also writes how many quality levels this type has, which limits the quality
      // below.
      if (g_dxApi9.d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, f, windowed, static_cast<D3DMULTISAMPLE_TYPE>(*type), levels) == S_OK)
        return true;
      if (noReduce) return false;
      --*type;
    }
  };
  DWORD colourLevels = 0;
  DWORD depthLevels = 0;
  // The depth search goes on from the type the colour format accepted. Asked for 8 with colour
  // support from 4 down, it starts at 4 for the 16-bit depth format. At type 0 there is nothing to
  // check for depth.
  if (!find(format, &colourLevels) || (*type > 0 && !find(D3DFMT_D16, &depthLevels))) {
    *quality = 0;
    return -1;
  }
  // Also catches zero or negative input, which counts as accepted and is stored as 0.
  if (*type <= 0) {
    *type = 0;
    *quality = 0;
    return 0;
  }
  // Colour and depth surfaces must use the same quality, so the smaller count decides. Valid
  // qualities run from 0 to the count minus one: with 4 colour and 2 depth levels, a wanted
  // quality of 3 becomes 1.
  const DWORD levels = colourLevels < depthLevels ? colourLevels : depthLevels;
  const int top = levels > 0 ? static_cast<int>(levels) - 1 : 0;
  if (*quality > top) *quality = top;
  return 0;
}

// Returns 1 when the device cannot be used now, which includes having no device. A lost device and
// one that is ready for a reset both give 1, so the result does not tell them apart.
int DxApi_IDirect3DDevice9_TestCooperativeLevel() {
  if (g_dxApi9.device == nullptr) return 1;
  return g_dxApi9.device->TestCooperativeLevel() != S_OK ? 1 : 0;
}

// Set during device creation and not cleared by the device's release, so the value describes the
// latest creation attempt.
int DxApi_D3D9_IsShaderModel2() { return g_dxApi9.shaderModel2; }
DWORD DxApi_D3D9_GetVertexShaderVersion() { return g_dxApi9.vertexShaderVersion; }
// No reference is added; the pointer is good only until the device is released and must not be
// released by the caller.
IDirect3DDevice9* DxApi_GetD3D9Device() { return g_dxApi9.device; }
IDirect3D9* DxApi_GetDirect3D9() { return g_dxApi9.d3d; }
IDirect3DSwapChain9* DxApi_GetD3D9SwapChain() { return g_dxApi9.swapChain; }

// The object must not be null. The lambda captures by reference, as in the other _AnyThread
// wrappers here, so it has to run before this function returns.
ULONG DxApi_IUnknown_Release_AnyThread(IUnknown* object, int async) {
  return static_cast<ULONG>(MainThread_Call(async, [&] { return static_cast<int>(object->Release()); }));
}

// ---- the Direct3D 9 object ----

HRESULT DxApi_IDirect3D9_CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                D3DFORMAT targetFormat, D3DFORMAT depthFormat) {
  // The wrappers of the Direct3D object answer E_FAIL when it does not exist, while those of the
  // device answer kNoDevice.
  return g_dxApi9.d3d != nullptr ? g_dxApi9.d3d->CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat) : E_FAIL;
}
HRESULT DxApi_IDirect3D9_CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                           D3DRESOURCETYPE resource, D3DFORMAT format) {
  return g_dxApi9.d3d != nullptr ? g_dxApi9.d3d->CheckDeviceFormat(adapter, type, adapterFormat, usage, resource, format) : E_FAIL;
}
HRESULT DxApi_IDirect3D9_GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) {
  return g_dxApi9.d3d != nullptr ? g_dxApi9.d3d->GetAdapterIdentifier(adapter, flags, identifier) : E_FAIL;
}
HMONITOR DxApi_IDirect3D9_GetAdapterMonitor(UINT adapter) { return g_dxApi9.d3d != nullptr ? g_dxApi9.d3d->GetAdapterMonitor(adapter) : nullptr; }
HRESULT DxApi_IDirect3D9_GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  return g_dxApi9.d3d != nullptr ? g_dxApi9.d3d->GetDeviceCaps(adapter, type, caps) : E_FAIL;
}

// ---- the device ----

namespace {
// Returned by the device wrappers when they find no device, so calls made before creation or after
// release fail instead of going through a null pointer.
constexpr HRESULT kNoDevice = kD3D9NoDevice;
}  // namespace

// Calls the device without recording that a scene is open; the vertex batch relies on the cache's
// InScene flag and goes through Graphics_D3D9_BeginScene.
HRESULT DxApi_IDirect3DDevice9_BeginScene() { return g_dxApi9.device != nullptr ? g_dxApi9.device->BeginScene() : kNoDevice; }
// A count of 0 with null rects clears the whole viewport. The depth and stencil values count only
// when the flags name those surfaces.
HRESULT DxApi_IDirect3DDevice9_Clear(DWORD count, const void* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) { return g_dxApi9.device != nullptr ? g_dxApi9.device->Clear(count, rects, flags, colour, z, stencil) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) { return g_dxApi9.device != nullptr ? g_dxApi9.device->ColorFill(surface, rect, colour) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_ColorFill_AnyThread(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour, int async) {
  // The device is tested inside the lambda, at the moment the call runs, so a device released
  // while the request waited is noticed.
  return MainThread_Call(async, [&] { return g_dxApi9.device != nullptr ? g_dxApi9.device->ColorFill(surface, rect, colour) : kNoDevice; });
}
// As in the other creation wrappers, out is not written when there is no device, so callers should
// set it to null beforehand.
HRESULT DxApi_IDirect3DDevice9_CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** out, HANDLE* shared) { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreateCubeTexture(edge, levels, usage, format, pool, out, shared) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_CreateCubeTexture_AnyThread(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** out, HANDLE* shared, int async) {
  return MainThread_Call(async, [&] { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreateCubeTexture(edge, levels, usage, format, pool, out, shared) : kNoDevice; });
}
// With discard set, the depth contents become undefined once another depth surface is bound, so it
// suits only depth that is not needed again.
HRESULT DxApi_IDirect3DDevice9_CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL discard, IDirect3DSurface9** out, HANDLE* shared) { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreateDepthStencilSurface(width, height, format, samples, quality, discard, out, shared) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_CreateDepthStencilSurface_AnyThread(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL discard, IDirect3DSurface9** out, HANDLE* shared, int async) {
  return MainThread_Call(async, [&] { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreateDepthStencilSurface(width, height, format, samples, quality, discard, out, shared) : kNoDevice; });
}
HRESULT DxApi_IDirect3DDevice9_CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** out, HANDLE* shared) { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreateOffscreenPlainSurface(width, height, format, pool, out, shared) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_CreateOffscreenPlainSurface_AnyThread(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** out, HANDLE* shared, int async) {
  return MainThread_Call(async, [&] { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreateOffscreenPlainSurface(width, height, format, pool, out, shared) : kNoDevice; });
}
HRESULT DxApi_IDirect3DDevice9_CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** out) { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreatePixelShader(code, out) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_CreatePixelShader_AnyThread(const DWORD* code, IDirect3DPixelShader9** out, int async) {
  return MainThread_Call(async, [&] { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreatePixelShader(code, out) : kNoDevice; });
}
HRESULT DxApi_IDirect3DDevice9_CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL lockable, IDirect3DSurface9** out, HANDLE* shared) { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreateRenderTarget(width, height, format, samples, quality, lockable, out, shared) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_CreateRenderTarget_AnyThread(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL lockable, IDirect3DSurface9** out, HANDLE* shared, int async) {
  return MainThread_Call(async, [&] { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreateRenderTarget(width, height, format, samples, quality, lockable, out, shared) : kNoDevice; });
}
// Asking for 0 levels makes the full mip chain down to 1x1; a 256x256 texture then gets 9 levels.
HRESULT DxApi_IDirect3DDevice9_CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out, HANDLE* shared) { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreateTexture(width, height, levels, usage, format, pool, out, shared) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_CreateTexture_AnyThread(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out, HANDLE* shared, int async) {
  return MainThread_Call(async, [&] { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreateTexture(width, height, levels, usage, format, pool, out, shared) : kNoDevice; });
}
// The list carries no length, so it must end with the closing element that the declaration builder
// appends.
HRESULT DxApi_IDirect3DDevice9_CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreateVertexDeclaration(elements, out) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** out) { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreateVertexShader(code, out) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_CreateVertexShader_AnyThread(const DWORD* code, IDirect3DVertexShader9** out, int async) {
  return MainThread_Call(async, [&] { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreateVertexShader(code, out) : kNoDevice; });
}
HRESULT DxApi_IDirect3DDevice9_CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** out, HANDLE* shared) { return g_dxApi9.device != nullptr ? g_dxApi9.device->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, out, shared) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount, UINT startIndex, UINT primitiveCount) { return g_dxApi9.device != nullptr ? g_dxApi9.device->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount, const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride) { return g_dxApi9.device != nullptr ? g_dxApi9.device->DrawIndexedPrimitiveUP(type, minIndex, vertexCount, primitiveCount, indices, indexFormat, vertices, stride) : kNoDevice; }
// Direct3D clears the binding of stream 0 after this call, so a later draw from a vertex buffer
// must set its stream source again. The indexed variant above clears the index buffer as well.
HRESULT DxApi_IDirect3DDevice9_DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) { return g_dxApi9.device != nullptr ? g_dxApi9.device->DrawPrimitiveUP(type, primitiveCount, vertices, stride) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_EndScene() { return g_dxApi9.device != nullptr ? g_dxApi9.device->EndScene() : kNoDevice; }
// The returned surface carries a new reference that the caller must release, or a later device
// reset fails.
HRESULT DxApi_IDirect3DDevice9_GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) { return g_dxApi9.device != nullptr ? g_dxApi9.device->GetBackBuffer(swapChain, index, type, out) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_GetDepthStencilSurface(IDirect3DSurface9** out) { return g_dxApi9.device != nullptr ? g_dxApi9.device->GetDepthStencilSurface(out) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_GetDeviceCaps(D3DCAPS9* caps) { return g_dxApi9.device != nullptr ? g_dxApi9.device->GetDeviceCaps(caps) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_GetMaterial(D3DMATERIAL9* material) { return g_dxApi9.device != nullptr ? g_dxApi9.device->GetMaterial(material) : kNoDevice; }
// The destination must be a system-memory surface with the size and format of the render target,
// which may not be multisampled.
HRESULT DxApi_IDirect3DDevice9_GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) { return g_dxApi9.device != nullptr ? g_dxApi9.device->GetRenderTargetData(target, dest) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_LightEnable(DWORD index, BOOL enable) { return g_dxApi9.device != nullptr ? g_dxApi9.device->LightEnable(index, enable) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetDepthStencilSurface(IDirect3DSurface9* surface) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetDepthStencilSurface(surface) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetDialogBoxMode(BOOL enable) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetDialogBoxMode(enable) : kNoDevice; }
// This and SetVertexDeclaration replace each other: the one called last decides the vertex layout.
HRESULT DxApi_IDirect3DDevice9_SetFVF(DWORD fvf) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetFVF(fvf) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetIndices(IDirect3DIndexBuffer9* buffer) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetIndices(buffer) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetLight(DWORD index, const D3DLIGHT9* light) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetLight(index, light) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetMaterial(const D3DMATERIAL9* material) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetMaterial(material) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetPixelShader(IDirect3DPixelShader9* shader) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetPixelShader(shader) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetPixelShaderConstantB(UINT first, const BOOL* values, UINT count) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetPixelShaderConstantB(first, values, count) : kNoDevice; }
// First and count are in registers of four floats, so a count of 4 reads 16 floats. The vertex
// shader version counts the same way.
HRESULT DxApi_IDirect3DDevice9_SetPixelShaderConstantF(UINT first, const float* values, UINT count) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetPixelShaderConstantF(first, values, count) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetPixelShaderConstantI(UINT first, const int* values, UINT count) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetPixelShaderConstantI(first, values, count) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetRenderState(D3DRENDERSTATETYPE state, DWORD value) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetRenderState(state, value) : kNoDevice; }
// Setting target 0 resets the viewport to the whole of the new surface, so a smaller viewport must
// be set again afterwards.
HRESULT DxApi_IDirect3DDevice9_SetRenderTarget(DWORD index, IDirect3DSurface9* surface) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetRenderTarget(index, surface) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetSamplerState(sampler, type, value) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetScissorRect(const RECT* rect) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetScissorRect(rect) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetStreamSource(stream, buffer, offset, stride) : kNoDevice; }
// Null unbinds the stage. The device keeps a reference to a bound texture, so a texture stays
// alive until it is also unbound here.
HRESULT DxApi_IDirect3DDevice9_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetTexture(stage, texture) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetTextureStageState(stage, type, value) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetTransform(type, matrix) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetVertexDeclaration(declaration) : kNoDevice; }
// Null returns vertex processing to the fixed-function pipeline.
HRESULT DxApi_IDirect3DDevice9_SetVertexShader(IDirect3DVertexShader9* shader) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetVertexShader(shader) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetVertexShaderConstantB(UINT first, const BOOL* values, UINT count) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetVertexShaderConstantB(first, values, count) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetVertexShaderConstantF(UINT first, const float* values, UINT count) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetVertexShaderConstantF(first, values, count) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetVertexShaderConstantI(UINT first, const int* values, UINT count) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetVertexShaderConstantI(first, values, count) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_SetViewport(const D3DVIEWPORT9* viewport) { return g_dxApi9.device != nullptr ? g_dxApi9.device->SetViewport(viewport) : kNoDevice; }
// A null rectangle stands for the whole surface. Differing sizes are scaled with the given filter,
// which the movie copy uses to fit a frame into its graph.
HRESULT DxApi_IDirect3DDevice9_StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest, const RECT* destRect, D3DTEXTUREFILTERTYPE filter) { return g_dxApi9.device != nullptr ? g_dxApi9.device->StretchRect(source, sourceRect, dest, destRect, filter) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_UpdateSurface_AnyThread(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest, const POINT* destPoint, int async) {
  // Copies from system memory to a default-pool surface without scaling or converting, so both
  // formats must match. A null point puts the copy at the upper left corner.
  return MainThread_Call(async, [&] { return g_dxApi9.device != nullptr ? g_dxApi9.device->UpdateSurface(source, sourceRect, dest, destPoint) : kNoDevice; });
}
// Only the regions marked dirty in the system-memory source are copied, which is how staging
// textures send their mip levels in one call.
HRESULT DxApi_IDirect3DDevice9_UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) { return g_dxApi9.device != nullptr ? g_dxApi9.device->UpdateTexture(source, dest) : kNoDevice; }
HRESULT DxApi_IDirect3DDevice9_UpdateTexture_AnyThread(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest, int async) {
  return MainThread_Call(async, [&] { return g_dxApi9.device != nullptr ? g_dxApi9.device->UpdateTexture(source, dest) : kNoDevice; });
}
// Wrappers that work on an object check neither it nor the device, so the object must not be null.
// The level obtained carries a reference the caller must release.
HRESULT DxApi_IDirect3DTexture9_GetSurfaceLevel(IDirect3DTexture9* object, UINT level, IDirect3DSurface9** out) { return object->GetSurfaceLevel(level, out); }
HRESULT DxApi_IDirect3DTexture9_GetSurfaceLevel_AnyThread(IDirect3DTexture9* object, UINT level, IDirect3DSurface9** out, int async) {
  return MainThread_Call(async, [&] { return object->GetSurfaceLevel(level, out); });
}
// A successful lock must be matched by an unlock of the same level before the texture is used
// again. The row pitch in the result can be larger than the visible row.
HRESULT DxApi_IDirect3DTexture9_LockRect_AnyThread(IDirect3DTexture9* object, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int async) {
  return MainThread_Call(async, [&] { return object->LockRect(level, locked, rect, flags); });
}
HRESULT DxApi_IDirect3DTexture9_UnlockRect_AnyThread(IDirect3DTexture9* object, UINT level, int async) {
  return MainThread_Call(async, [&] { return object->UnlockRect(level); });
}
HRESULT DxApi_IDirect3DCubeTexture9_GetCubeMapSurface_AnyThread(IDirect3DCubeTexture9* object, D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** out, int async) {
  return MainThread_Call(async, [&] { return object->GetCubeMapSurface(face, level, out); });
}
HRESULT DxApi_IDirect3DCubeTexture9_LockRect_AnyThread(IDirect3DCubeTexture9* object, D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int async) {
  // Each face is locked on its own, so filling a cube takes a lock and unlock pair for every face
  // and level written.
  return MainThread_Call(async, [&] { return object->LockRect(face, level, locked, rect, flags); });
}
HRESULT DxApi_IDirect3DCubeTexture9_UnlockRect_AnyThread(IDirect3DCubeTexture9* object, D3DCUBEMAP_FACES face, UINT level, int async) {
  return MainThread_Call(async, [&] { return object->UnlockRect(face, level); });
}
HRESULT DxApi_IDirect3DSurface9_LockRect(IDirect3DSurface9* object, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) { return object->LockRect(locked, rect, flags); }
HRESULT DxApi_IDirect3DSurface9_LockRect_AnyThread(IDirect3DSurface9* object, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int async) {
  return MainThread_Call(async, [&] { return object->LockRect(locked, rect, flags); });
}
HRESULT DxApi_IDirect3DSurface9_UnlockRect(IDirect3DSurface9* object) { return object->UnlockRect(); }
HRESULT DxApi_IDirect3DSurface9_UnlockRect_AnyThread(IDirect3DSurface9* object, int async) {
  return MainThread_Call(async, [&] { return object->UnlockRect(); });
}

// Reduces the outcome to 0 or -1, so the detailed Direct3D error is lost here, in contrast to the
// wrappers above.
int DxApi_IDirect3DDevice9_CreateVertexBuffer_AnyThread(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                        IDirect3DVertexBuffer9** out, int async) {
  // Answers at once when there is no device, without going through the main thread. The test is
  // repeated inside because the device may be released before the call runs there.
  if (g_dxApi9.device == nullptr) return -1;
  return MainThread_Call(async, [&] {
    if (g_dxApi9.device == nullptr) return -1;
    return g_dxApi9.device->CreateVertexBuffer(length, usage, fvf, pool, out, nullptr) == S_OK ? 0 : -1;
  });
}
// The format must be one of the two index formats, 16 or 32 bits; length is in bytes, so 300
// indices of 16 bits need 600.
int DxApi_IDirect3DDevice9_CreateIndexBuffer_AnyThread(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                       IDirect3DIndexBuffer9** out, int async) {
  if (g_dxApi9.device == nullptr) return -1;
  return MainThread_Call(async, [&] {
    if (g_dxApi9.device == nullptr) return -1;
    return g_dxApi9.device->CreateIndexBuffer(length, usage, format, pool, out, nullptr) == S_OK ? 0 : -1;
  });
}
HRESULT DxApi_IDirect3DSurface9_GetDesc(IDirect3DSurface9* surface, D3DSURFACE_DESC* desc) { return surface->GetDesc(desc); }

int DxApi_D3D9_SetupPresentTimer(int flag) {
  WinApi_EnsureLoaded();
  // Windows replaces a timer that has the same window and id, so repeated calls do not add up. A
  // flag of 0 starts nothing and does not stop a running timer.
  if (flag) SetTimer(GetWindowHandle(), kFrontScreenTimerId, kFrontScreenTimerPeriodMs, Graphics_Software_FrontScreenTimer);
  return 0;
}

}  // namespace ZeRad
