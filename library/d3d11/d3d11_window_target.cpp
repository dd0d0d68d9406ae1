// Window targets, swap chains, the depth buffer, the sub back buffer and the screen clear.
#include "library/d3d11/d3d11_window_target.h"

#include <algorithm>

#include "library/core/log.h"
#include "library/core/winapi_table.h"
#include "library/core/window_state.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_draw_target.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "platform/win32/user32.h"

namespace ZeRad {

D3D11WINDOWTARGETS Graphics_D3D11_WindowTargets{};
D3D11DEPTHBUFFER Graphics_D3D11_DepthBuffer{};
D3D11SUBBACKBUFFER Graphics_D3D11_SubBackBuffer{};

namespace {


// Drops the three references that hang on the swap chain's buffer, views before the texture. DXGI
// refuses to resize a swap chain while such references are alive, so ResizeBuffer calls this
// before ResizeBuffers.
void ReleaseViews(D3D11WINDOWTARGET& t) {
  ReleaseWith(t.backBufferSRV, DxApi_ID3D11ShaderResourceView_Release);
  ReleaseWith(t.backBufferRTV, DxApi_ID3D11RenderTargetView_Release);
  ReleaseWith(t.backBuffer, DxApi_ID3D11Texture2D_Release);
}

// Goes from the dependent objects to their owner: views and back buffer, then the outputs, then
// the swap chain. Only objects are dropped. The window, mainTarget and used fields stay as they
// are, which lets ReCreate build a new swap chain from the same entry.
void ReleaseEntryObjects(D3D11WINDOWTARGET& t) {
  ReleaseViews(t);
  if (t.output1 != nullptr) DxApi_IUnknown_Release(t.output1);
  t.output1 = nullptr;
  if (t.output != nullptr) DxApi_IUnknown_Release(t.output);
  t.output = nullptr;
  if (t.swapChain != nullptr) DxApi_IUnknown_Release(t.swapChain);
  t.swapChain = nullptr;
}

// Bounds check only: an unused entry is returned too, because Attach runs the creation steps
// before it marks the entry as used.
D3D11WINDOWTARGET* Entry(int index) {
  if (index < 0 || index >= kD3D11WindowTargetMax) return nullptr;
  return &Graphics_D3D11_WindowTargets.entries[index];
}

// The first render-target slot the entry's back buffer is bound to, -1 none; unbinds it.
int UnbindBackBuffer(const D3D11WINDOWTARGET& t) {
  // Without this test a null back buffer would match the first empty slot of the cache and be
  // reported as bound there.
  if (t.backBuffer == nullptr) return -1;
  for (int slot = 0; slot < 8; ++slot)
    if (Graphics_D3D11_StateCache.renderTargetTexture[slot] == t.backBuffer) {
      // The cache holds the old texture pointer, so the slot is emptied before the buffer is
      // released. ReCreate and ResizeBuffer keep the returned slot number and bind the new back
      // buffer to it afterwards.
      Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, slot);
      return slot;
    }
  return -1;
}

}  // namespace

// The used test matters because mainIndex starts at 0 and so names a valid entry even when nothing
// has been attached. It also hides an entry whose swap chain is still being built.
D3D11WINDOWTARGET* Graphics_D3D11_MainTarget() {
  D3D11WINDOWTARGET* t = Entry(Graphics_D3D11_WindowTargets.mainIndex);
  return t != nullptr && t->used ? t : nullptr;
}

// Returns the index of the window's entry, making one if needed, or -1 when the table is full or
// creation fails. Attaching a window twice gives the same index and builds nothing new.
int Graphics_D3D11_WindowTarget_Attach(HWND window, int mainTarget) {
  WinApi_EnsureLoaded();
  D3D11WINDOWTARGETS& table = Graphics_D3D11_WindowTargets;
  int free = -1;
  int seen = 0;
  // The scan ends once as many used entries have been met as the table counts. With entries 0 and
  // 3 used and count 2, it passes 1 and 2, leaves free at 2 and stops after entry 3.
  for (int i = 0; i < kD3D11WindowTargetMax && seen < table.count; ++i) {
    D3D11WINDOWTARGET& t = table.entries[i];
    if (!t.used) {
      free = i;
      continue;
    }
    ++seen;
    // The window is compared with the description read back from the swap chain, so an entry can
    // be found by window only after CreateSwapChain has filled swapChainDesc.
    if (t.swapChainDesc.OutputWindow == window) return i;
  }
  if (table.count >= kD3D11WindowTargetMax) return -1;
  // The first scan may end before it meets a gap: with count 0 it does not run at all. As count is
  // below the maximum here, this second scan is sure to find an unused entry.
  if (free < 0)
    for (int i = 0; i < kD3D11WindowTargetMax && free < 0; ++i)
      if (!table.entries[i].used) free = i;
  D3D11WINDOWTARGET& t = table.entries[free];
  t = D3D11WINDOWTARGET{};
  t.window = window;
  t.mainTarget = mainTarget;
  // Both steps read the window and mainTarget fields set just above. If either fails, everything
  // made so far is released and the entry is wiped, so the slot can be used again.
  if (Graphics_D3D11_CreateSwapChain(free) != 0 || Graphics_D3D11_WindowTarget_SetupBuffer(free) != 0) {
    ReleaseEntryObjects(t);
    t = D3D11WINDOWTARGET{};
    return -1;
  }
  // Set last, so count and used change together and only for an entry that is complete.
  t.used = 1;
  ++table.count;
  return free;
}

// Builds the swap chain and finds the output it lies on, taking the window and role from the
// entry. It expects the entry to hold no objects, since the pointers are overwritten without a
// release; ReCreate clears them first.
int Graphics_D3D11_CreateSwapChain(int index) {
  D3D11WINDOWTARGET* t = Entry(index);
  if (t == nullptr) return -1;
  // The rate goes to DXGI as a fraction over 1, so an unset rate of 0 becomes 60/1.
  const UINT refresh = Screen.refreshRate != 0 ? static_cast<UINT>(Screen.refreshRate) : 60;
  UINT width = 0, height = 0;
  BOOL windowed = TRUE;
  if (t->mainTarget) {
    // Exclusive full screen needs all three: the main target, window mode off and a non-zero
    // fullScreenMode. With fullScreenMode 0 the swap chain is created windowed even outside window
    // mode.
    t->fullScreen = (!IsWindowMode() && Screen.fullScreenMode != 0) ? 1 : 0;
    if (t->fullScreen) {
      // Must run before the next two lines, which read the size from Screen.chosenMode.
      Graphics_Screen_SelectFullScreenMode();
      width = static_cast<UINT>(Screen.chosenMode.width);
      height = static_cast<UINT>(Screen.chosenMode.height);
      windowed = FALSE;
      Graphics_D3D11_WindowTargets.fullScreenState = 1;
      AppendLogFormatUtf16(u"[フルスクリーンモード %dx%d]", width, height);
    } else {
      width = static_cast<UINT>(Screen.width);
      height = static_cast<UINT>(Screen.height);
      Graphics_D3D11_WindowTargets.fullScreenState = 0;
      RECT r{};
      GetWindowRect(t->window, &r);
      AppendLogFormatUtf16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]", width, height, r.left,
                           r.top, r.right, r.bottom);
    }
  } else {
    t->fullScreen = 0;
    RECT client{}, r{};
    GetClientRect(t->window, &client);
    GetWindowRect(t->window, &r);
    // A window without a client area still gets a buffer of 1x1. DXGI takes a size of 0 as a
    // request to use the window's own size.
    width = static_cast<UINT>(std::max<LONG>(1, client.right - client.left));
    height = static_cast<UINT>(std::max<LONG>(1, client.bottom - client.top));
    Graphics_D3D11_WindowTargets.fullScreenState = 0;
    AppendLogFormatUtf16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d ) Not Main Target]", width,
                         height, r.left, r.top, r.right, r.bottom);
  }
  int count = 1, quality = 0;
  // The wished sample count is lowered to one that the format and the 16-bit depth format both
  // support. Below feature level 10_0 the values stay at 1 sample and quality 0.
  if (GraphSystem.SampleCount > 1 && DxApi_GetD3D11FeatureLevel() >= D3D_FEATURE_LEVEL_10_0) {
    count = GraphSystem.SampleCount;
    quality = GraphSystem.SampleQuality;
    DxApi_D3D11_AdjustMultisample(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0);
  }
  // Written back because DepthBuffer_Create takes its sample count and quality from here. Direct3D
  // needs the colour and depth targets bound together to agree on both.
  GraphSystem.SampleCount = count;
  GraphSystem.SampleQuality = quality;

  HRESULT hr = E_FAIL;
  const bool viaHwnd = DxApi_GetDXGIFactory2() != nullptr;
  if (viaHwnd) {
    AppendLogUtf16(u"IDXGISwapChain2 を作成します.... ");
    DXGI_SWAP_CHAIN_DESC1 desc{width, height, DXGI_FORMAT_R8G8B8A8_UNORM, FALSE,
                               {static_cast<UINT>(count), static_cast<UINT>(quality)},
                               DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT, 2,
                               DXGI_SCALING_STRETCH, DXGI_SWAP_EFFECT_DISCARD,
                               DXGI_ALPHA_MODE_UNSPECIFIED, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH};
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC full{{refresh, 1}, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                                         DXGI_MODE_SCALING_UNSPECIFIED, windowed};
    IDXGISwapChain1* chain = nullptr;
    hr = DxApi_IDXGIFactory2_CreateSwapChainForHwnd(t->window, &desc, &full, nullptr, &chain);
    // IDXGISwapChain1 derives from IDXGISwapChain, so the one reference from the creation moves
    // into the entry and is released there.
    t->swapChain = chain;
  } else {
    AppendLogUtf16(u"IDXGISwapChain を作成します.... ");
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc = {width, height, {refresh, 1}, DXGI_FORMAT_R8G8B8A8_UNORM,
                       DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED};
    desc.SampleDesc = {static_cast<UINT>(count), static_cast<UINT>(quality)};
    desc.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = t->window;
    desc.Windowed = windowed;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    hr = DxApi_IDXGIFactory_CreateSwapChain(&desc, &t->swapChain);
  }
  // Success is judged by the pointer; the result code is only logged.
  if (t->swapChain == nullptr) {
    AppendLogFormatUtf16(u"失敗 エラーコード：0x%08x", static_cast<unsigned>(hr));
    ReleaseEntryObjects(*t);
    return -1;
  }
  // Has to follow the creation of the swap chain to take effect. It stops DXGI from reacting to
  // Alt+Enter and to window changes by itself, so that fullScreenState is not overtaken by a
  // switch made behind this code's back.
  DxApi_IDXGIFactory_MakeWindowAssociation(t->window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
  AppendLogUtf16(u"成功\n");
  AppendLogFormatUtf16(viaHwnd ? u"IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x"
                               : u"IDXGIFactory->CreateSwapChain の戻り値：0x%08x",
                       static_cast<unsigned>(hr));
  // Kind 0 selects the swap chain form of the wrapper. The OutputWindow read here is the key by
  // which Attach and Detach find the entry.
  DxApi_SwapChainOrSurface_GetDesc(t->swapChain, 0, &t->swapChainDesc);
  AppendLogUtf16(u"IDXGIOutput を取得します.... ");
  // The output is required, not optional: SetFullscreenState passes it as the monitor to switch
  // on. Without it the new swap chain is given up again.
  hr = DxApi_IDXGISwapChain_GetContainingOutput(t->swapChain, &t->output);
  if (hr < 0 || t->output == nullptr) {
    AppendLogFormatUtf16(u"失敗 エラーコード：0x%08x", static_cast<unsigned>(hr));
    ReleaseEntryObjects(*t);
    return -1;
  }
  // IDXGIOutput1 is optional. A null output1 does not make the creation fail.
  if (t->output->QueryInterface(IID_IDXGIOutput1, reinterpret_cast<void**>(&t->output1)) < 0)
    t->output1 = nullptr;
  AppendLogUtf16(u"成功\n");
  return 0;
}

// Takes buffer 0 of the swap chain and makes both views on it. After a failure the objects made
// before it stay in the entry; Attach releases them itself.
int Graphics_D3D11_WindowTarget_SetupBuffer(int index) {
  D3D11WINDOWTARGET* t = Entry(index);
  if (t == nullptr) return -1;
  if (DxApi_IDXGISwapChain_GetBuffer(t->swapChain, 0, IID_ID3D11Texture2D,
                                     reinterpret_cast<void**>(&t->backBuffer)) < 0) {
    t->backBuffer = nullptr;
    AppendLogUtf16(u"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
    return -1;
  }
  DxApi_ID3D11Texture2D_GetDesc(t->backBuffer, &t->backBufferDesc);
  // With a null description the view takes over the texture's own format and sample layout, so the
  // same call serves single-sample and multisample back buffers.
  if (DxApi_ID3D11Device_CreateShaderResourceView(t->backBuffer, nullptr, &t->backBufferSRV) < 0) {
    t->backBufferSRV = nullptr;
    AppendLogUtf16(u"スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
    return -1;
  }
  if (DxApi_ID3D11Device_CreateRenderTargetView(t->backBuffer, nullptr, &t->backBufferRTV) < 0) {
    t->backBufferRTV = nullptr;
    AppendLogUtf16(u"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
    return -1;
  }
  return 0;
}

int Graphics_D3D11_WindowTarget_ReleaseBuffer(int index) {
  D3D11WINDOWTARGET* t = Entry(index);
  if (t == nullptr) return -1;
  ReleaseViews(*t);
  return 0;
}

// Replaces the swap chain of an entry in place: the index, the window and the role stay the same,
// while every object pointer taken from the entry earlier becomes stale.
int Graphics_D3D11_WindowTarget_ReCreate(int index) {
  D3D11WINDOWTARGET* t = Entry(index);
  if (t == nullptr) return -1;
  const int slot = UnbindBackBuffer(*t);
  // DXGI does not allow a swap chain to be released while it is in full screen, so it goes back to
  // windowed first.
  if (t->fullScreen && t->swapChain != nullptr)
    DxApi_IDXGISwapChain_SetFullscreenState(t->swapChain, FALSE, nullptr);
  ReleaseEntryObjects(*t);
  if (Graphics_D3D11_CreateSwapChain(index) != 0) {
    ReleaseEntryObjects(*t);
    return -1;
  }
  if (Graphics_D3D11_WindowTarget_SetupBuffer(index) != 0) return -1;
  // A slot of -1 means that the old back buffer was not bound, and then the new one is not bound
  // either.
  if (slot >= 0) Graphics_D3D11_StateCache_SetRenderTarget(t->backBuffer, t->backBufferRTV, slot);
  return 0;
}

// Changes the buffers and keeps the swap chain. A width or height of 0 is refused before anything
// is released, so the old buffer stays usable in that case.
int Graphics_D3D11_WindowTarget_ResizeBuffer(int index, int width, int height) {
  D3D11WINDOWTARGET* t = Entry(index);
  if (t == nullptr || width == 0 || height == 0) return -1;
  const int slot = UnbindBackBuffer(*t);
  ReleaseViews(*t);
  if (DxApi_IDXGISwapChain_ResizeBuffers(t->swapChain, 2, static_cast<UINT>(width),
                                         static_cast<UINT>(height), DXGI_FORMAT_R8G8B8A8_UNORM, 0) < 0) {
    AppendLogUtf16(u"バックバッファのサイズ変更に失敗しました\n");
    return -1;
  }
  if (Graphics_D3D11_WindowTarget_SetupBuffer(index) != 0) return -1;
  if (slot >= 0) Graphics_D3D11_StateCache_SetRenderTarget(t->backBuffer, t->backBufferRTV, slot);
  return 0;
}

// A non-null window decides and the index passed in is ignored; with a null window the index must
// name a used entry. The slot becomes a gap that a later Attach may fill, and the other indices do
// not move.
int Graphics_D3D11_WindowTarget_Detach(HWND window, int index) {
  D3D11WINDOWTARGETS& table = Graphics_D3D11_WindowTargets;
  if (window != nullptr) {
    index = -1;
    for (int i = 0; i < kD3D11WindowTargetMax && index < 0; ++i)
      if (table.entries[i].used && table.entries[i].swapChainDesc.OutputWindow == window) index = i;
    if (index < 0) return -1;
  } else if (index < 0 || index >= kD3D11WindowTargetMax || !table.entries[index].used) {
    return -1;
  }
  D3D11WINDOWTARGET& t = table.entries[index];
  ReleaseEntryObjects(t);
  if (t.used) {
    t.used = 0;
    --table.count;
  }
  return 0;
}

int Graphics_D3D11_SetFullscreenState(int flag) {
  D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget();
  if (main == nullptr || main->swapChain == nullptr) return 0;
  // The flag is reduced to 0 or 1 before the comparison, so a flag of 5 while already in full
  // screen changes nothing.
  if ((flag ? 1 : 0) == Graphics_D3D11_WindowTargets.fullScreenState) return 0;
  // DXGI accepts a target output only when entering full screen, hence the null when leaving it.
  DxApi_IDXGISwapChain_SetFullscreenState(main->swapChain, flag ? TRUE : FALSE,
                                          flag ? main->output : nullptr);
  Graphics_D3D11_WindowTargets.fullScreenState = flag ? 1 : 0;
  return 0;
}

int Graphics_D3D11_DepthBuffer_Release() {
  D3D11DEPTHBUFFER& d = Graphics_D3D11_DepthBuffer;
  ReleaseWith(d.view, DxApi_ID3D11DepthStencilView_Release);
  ReleaseWith(d.texture, DxApi_ID3D11Texture2D_Release);
  return 0;
}

// Makes the depth buffer in the size of Screen and binds it. An existing one is released first, so
// the function can be called again after the size or the sample count has changed.
int Graphics_D3D11_DepthBuffer_Create() {
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  Graphics_D3D11_DepthBuffer_Release();
  D3D11DEPTHBUFFER& d = Graphics_D3D11_DepthBuffer;
  AppendLogUtf16(u"深度バッファを作成します.... ");
  d.width = Screen.width;
  d.height = Screen.height;
  d.bits = 16;
  const D3D11DEPTHFORMAT& depth = Graphics_D3D11_Formats.depth16;
  const UINT samples = static_cast<UINT>(std::max(1, GraphSystem.SampleCount));
  D3D11_TEXTURE2D_DESC desc{static_cast<UINT>(d.width), static_cast<UINT>(d.height), 1, 1,
                            depth.texture, {samples, static_cast<UINT>(GraphSystem.SampleQuality)},
                            D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
  if (DxApi_ID3D11Device_CreateTexture2D(&desc, nullptr, &d.texture) < 0) {
    d.texture = nullptr;
    AppendLogUtf16(u"深度バッファ用 Texture2D の作成に失敗しました\n");
    return -1;
  }
  D3D11_DEPTH_STENCIL_VIEW_DESC view{};
  view.Format = depth.depthView;
  // The view dimension has to match the texture: a texture with 4 samples needs the multisample
  // form, one with 1 sample the plain one.
  view.ViewDimension = samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
  view.Texture2D.MipSlice = 0;
  if (DxApi_ID3D11Device_CreateDepthStencilView(d.texture, &view, &d.view) < 0) {
    d.view = nullptr;
    AppendLogUtf16(u"深度バッファ用 DepthStencilView の作成に失敗しました\n");
    return -1;
  }
  Graphics_D3D11_StateCache_SetDepthStencil(d.texture, d.view);
  // The contents of a new depth texture are undefined. Depth 1.0 is the far end of the range, so
  // the first draws are not rejected under a less-than test.
  DxApi_ID3D11DeviceContext_ClearDepthStencilView(d.view, D3D11_CLEAR_DEPTH, 1.0f, 0);
  AppendLogUtf16(u"成功\n");
  return 0;
}

int Graphics_D3D11_SubBackBuffer_Release() {
  D3D11SUBBACKBUFFER& s = Graphics_D3D11_SubBackBuffer;
  ReleaseWith(s.srv, DxApi_ID3D11ShaderResourceView_Release);
  ReleaseWith(s.rtv, DxApi_ID3D11RenderTargetView_Release);
  ReleaseWith(s.texture, DxApi_ID3D11Texture2D_Release);
  ReleaseWith(s.multisampleTexture, DxApi_ID3D11Texture2D_Release);
  s.transferMemory = nullptr;
  return 0;
}

int Graphics_D3D11_SubBackBuffer_Setup() {
  D3D11SUBBACKBUFFER& s = Graphics_D3D11_SubBackBuffer;
  // An existing texture means that the buffer is already set up, so repeated calls cost nothing
  // and keep the picture.
  if (s.texture != nullptr) return 0;
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  // Queued vertices belong to the target bound until now and have to reach it before its picture
  // is copied and the target changes.
  Graphics_Platform_FlushVertices(0);
  s.width = Screen.width;
  s.height = Screen.height;
  s.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  const UINT w = static_cast<UINT>(s.width), h = static_cast<UINT>(s.height);
  if (GraphSystem.SampleCount >= 2 && DxApi_GetD3D11FeatureLevel() >= D3D_FEATURE_LEVEL_10_0) {
    int count = GraphSystem.SampleCount, quality = GraphSystem.SampleQuality;
    DxApi_D3D11_AdjustMultisample(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0);
    D3D11_TEXTURE2D_DESC desc{w, h, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM,
                              {static_cast<UINT>(count), static_cast<UINT>(quality)},
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
    if (DxApi_ID3D11Device_CreateTexture2D(&desc, nullptr, &s.multisampleTexture) < 0) {
      s.multisampleTexture = nullptr;
      AppendLogFormatUtf16(u"サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                           s.format, s.width, s.height);
      return -1;
    }
  }
  D3D11_TEXTURE2D_DESC desc{w, h, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
  if (DxApi_ID3D11Device_CreateTexture2D(&desc, nullptr, &s.texture) < 0) {
    s.texture = nullptr;
    AppendLogFormatUtf16(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                         s.format, s.width, s.height);
    return -1;
  }
  D3D11_RENDER_TARGET_VIEW_DESC rtv{};
  rtv.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  rtv.ViewDimension = s.multisampleTexture != nullptr ? D3D11_RTV_DIMENSION_TEXTURE2DMS
                                                      : D3D11_RTV_DIMENSION_TEXTURE2D;
  // Drawing goes to the multisample texture when there is one, while the shader view below always
  // reads the plain texture. In that case the samples have to be resolved into the plain texture
  // before srv shows what was drawn.
  ID3D11Texture2D* drawn = s.multisampleTexture != nullptr ? s.multisampleTexture : s.texture;
  if (DxApi_ID3D11Device_CreateRenderTargetView(drawn, &rtv, &s.rtv) < 0) {
    s.rtv = nullptr;
    AppendLogFormatUtf16(u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                         s.format, s.width, s.height);
    return -1;
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
  srv.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  srv.Texture2D = {0, 1};
  if (DxApi_ID3D11Device_CreateShaderResourceView(s.texture, &srv, &s.srv) < 0) {
    s.srv = nullptr;
    AppendLogFormatUtf16(u"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                         s.format, s.width, s.height);
    return -1;
  }
  if (D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget(); main != nullptr) {
    // The copy is limited to what both buffers hold: a 1920x1080 back buffer and a 1280x720 sub
    // back buffer give an area of 1280x720.
    const RECT area{0, 0, static_cast<LONG>(std::min<UINT>(main->backBufferDesc.Width, w)),
                    static_cast<LONG>(std::min<UINT>(main->backBufferDesc.Height, h))};
    Graphics_D3D11_SimpleTransfer(main->backBuffer, main->backBufferSRV, &area, drawn, s.rtv, &area, 0, 0, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    // The picture has moved to the sub back buffer, so the real back buffer restarts as
    // transparent black.
    const FLOAT clear[4] = {0, 0, 0, 0};
    DxApi_ID3D11DeviceContext_ClearRenderTargetView(main->backBufferRTV, clear);
  }
  // The force flag is raised for this one bind and then put back to its earlier value, so a caller
  // that had set it already keeps its setting.
  const int force = Graphics_D3D11_StateCache.force;
  Graphics_D3D11_StateCache.force = 1;
  Graphics_D3D11_StateCache_SetRenderTarget(drawn, s.rtv, 0);
  Graphics_D3D11_StateCache.force = force;
  return 0;
}

// Clears each bound draw target to the background colour and then the depth buffer. Target values
// work as follows: above 0 is a handle, -6 is whatever view the state cache has in that slot, and
// another negative value in slot 0 is the screen.
int Graphics_D3D11_ClearDrawScreen(const RECT* rect) {
  if (DxApi_IsD3D11DeviceCreated() == 0) return 0;
  const int count = std::min(GraphSystem.RenderTargetCount, 8);
  for (int i = 0; i < count; ++i) {
    const int target = DrawSettings.DrawTarget[i];
    // Slots above 0 hold a graph or nothing (-1): only slot 0 stands for the screen.
    if (target == 0 || (i > 0 && target < 0 && target != -6)) continue;
    ID3D11RenderTargetView* view = nullptr;
    bool screen = target < 0 && target != -6;
    if (target > 0) {
      // A graph or shadow map: its texture's view. An invalid handle is passed over, except in
      // slot 0, which then clears the screen.
      bool valid = false;
      view = Graphics_D3D11_TargetViewOf(target, DrawSettings.DrawTargetSurface[i],
                                         DrawSettings.DrawTargetMipLevel[i], &valid);
      if (!valid && i != 0) continue;
      screen = !valid;
    } else if (target == -6) {
      view = Graphics_D3D11_StateCache.renderTargetView[i];
    }
    if (screen) {
      // While the sub back buffer exists it receives the drawing, so it is cleared in place of the
      // real back buffer.
      if (Graphics_D3D11_SubBackBuffer.rtv != nullptr)
        view = Graphics_D3D11_SubBackBuffer.rtv;
      else if (D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget(); main != nullptr)
        view = main->backBufferRTV;
    }
    if (view == nullptr) continue;
    // Vertices queued before the clear must be drawn before it, otherwise they would appear on top
    // of the cleared picture.
    Graphics_Platform_FlushVertices(0);
    const BACKGROUND_COLOR& c = Graphics_BackgroundColor;
    // Bytes become fractions of 1: 255 gives 1.0 and 51 gives 0.2.
    const FLOAT colour[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    // A rectangle clears only itself, as on the other back ends; the whole view is cleared only
    // where the context cannot clear a part.
    if (rect == nullptr || DxApi_ID3D11DeviceContext1_ClearView(view, colour, rect, 1) != 0)
      DxApi_ID3D11DeviceContext_ClearRenderTargetView(view, colour);
  }
  // Runs once after the colour targets and covers the whole depth view even when a rectangle was
  // given.
  if (Graphics_D3D11_StateCache.depthView != nullptr)
    DxApi_ID3D11DeviceContext_ClearDepthStencilView(Graphics_D3D11_StateCache.depthView,
                                                    D3D11_CLEAR_DEPTH, 1.0f, 0);
  return 0;
}

}  // namespace ZeRad
