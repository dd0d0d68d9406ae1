// The screen flip on Direct3D 11: the screen is drawn into the sub back buffer, which the flip
// copies (scaled and placed as the window wants it) into the swap chain's back buffer before it
// presents; the whole pipeline state is sent again afterwards.
#include <algorithm>
#include <vector>

#include "library/core/winapi_table.h"
#include "library/core/window_state.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/d3d11/d3d11_window_target.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/pixel_convert.h"

namespace ZeRad {

int Graphics_D3D11_ReapplyAfterFlip() {
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  Graphics_D3D11_StateCache_ReapplyAll();
  c.force = 1;
  const int32_t params[7] = {c.drawBlendParams[0], c.drawBlendParams[1], c.drawBlendParams[2], c.drawBlendParams[3],
                             c.drawBlendParams[4], c.drawBlendParams[5], c.drawBlendParams[6]};
  Graphics_D3D11_StateCache_SetDrawBlendMode(c.drawBlendMode, params, c.alphaTestFormat, c.alphaChannel);
  Graphics_D3D11_PrepareDraw(0);
  c.force = 0;
  return 0;
}

namespace {

// The screen the front end drew in software goes into the sub back buffer. The sub back buffer
// is always R8G8B8A8, which none of the software screen's formats is byte for byte: the rows are
// converted on the way.
void CopySoftwareScreen(const D3D11SUBBACKBUFFER& sub) {
  const MEMIMG& screen = Graphics_SoftScreen;
  const COLORFORMAT* to = Graphics_D3D11_GetColorFormat(DXGI_FORMAT_R8G8B8A8_UNORM);
  if (to == nullptr) return;
  const int w = std::min(screen.width, sub.width), h = std::min(screen.height, sub.height);
  if (w <= 0 || h <= 0) return;
  // Kept from flip to flip: the screen's size rarely changes, and the flip runs every frame.
  static std::vector<uint8_t> rows;
  rows.resize(static_cast<size_t>(w) * h * 4);
  const BLIT_RECT all{0, 0, w, h};
  if (ConvertPixelsBlit(rows.data(), w * 4, to, screen.pixels, screen.store->pitch, screen.store->colorFormat,
                        nullptr, 0, nullptr, 0, 0, &all, 0, 0, 0, 0, 0, 0, 0, 0) < 0)
    return;
  const D3D11_BOX box{0, 0, 0, static_cast<UINT>(w), static_cast<UINT>(h), 1};
  DxApi_ID3D11DeviceContext_UpdateSubresource(sub.texture, 0, &box, rows.data(), static_cast<UINT>(w * 4), 0);
}

bool WindowDrawRectSet() {
  const RECT& r = Screen.windowDrawRect;
  return r.left != 0 || r.top != 0 || r.right != 0 || r.bottom != 0;
}

}  // namespace

int Graphics_D3D11_SubBackBuffer_EnsureForFullScreen() {
  if (!IsWindowMode() && Screen.fullScreenMode != 0) Graphics_D3D11_SubBackBuffer_Setup();
  return 0;
}

int Graphics_D3D11_Flip() {
  WinApi_EnsureLoaded();
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  // The pause image stays on the inactive window until it is active again.
  if (Window_CallPauseImageShown()) return 0;
  const bool softwareScreen = MemImg_IsValid(&Graphics_SoftScreen);
  if (IsWindowMode() || Screen.fullScreenMode != 2 || WindowDrawRectSet() || softwareScreen)
    Graphics_D3D11_SubBackBuffer_Setup();
  Graphics_Platform_FlushVertices(0);
  D3D11WINDOWTARGET* out = Graphics_D3D11_MainTarget();
  if (out == nullptr || out->swapChain == nullptr) return -1;
  if (out->window != nullptr && WinApiTable.IsWindow != nullptr && !WinApiTable.IsWindow(out->window)) return 0;
  // The buffers follow the client size the window layer knows.
  const GRAPHICS_PRESENT_PLACEMENT place = Graphics_Screen_PlaceFrame();
  if (place.clientWidth > 0 && place.clientHeight > 0 &&
      (static_cast<UINT>(place.clientWidth) != out->backBufferDesc.Width ||
       static_cast<UINT>(place.clientHeight) != out->backBufferDesc.Height)) {
    Graphics_D3D11_SubBackBuffer_Setup();
    Graphics_D3D11_WindowTarget_ResizeBuffer(Graphics_D3D11_WindowTargets.mainIndex, place.clientWidth,
                                             place.clientHeight);
  }
  D3D11SUBBACKBUFFER& sub = Graphics_D3D11_SubBackBuffer;
  bool show = true;
  if (sub.texture != nullptr) {
    const LONG bw = static_cast<LONG>(out->backBufferDesc.Width), bh = static_cast<LONG>(out->backBufferDesc.Height);
    RECT source{0, 0, Screen.width, Screen.height};
    if (WindowDrawRectSet()) {
      const RECT& r = Screen.windowDrawRect;
      source = RECT{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, Screen.width),
                    std::min<LONG>(r.bottom, Screen.height)};
      show = source.left < source.right && source.top < source.bottom;
    } else if (Screen.emulation320x240 && IsWindowMode()) {
      source = RECT{0, 0, 320, 240};
    }
    RECT dest = place.dest;
    // A destination beyond the back buffer takes the matching part of the source only.
    if (dest.right > bw && dest.right > 0) {
      source.right -= (dest.right - bw) * source.right / dest.right;
      dest.right = bw;
    }
    if (dest.bottom > bh && dest.bottom > 0) {
      source.bottom -= (dest.bottom - bh) * source.bottom / dest.bottom;
      dest.bottom = bh;
    }
    if (bw != sub.width || bh != sub.height || dest.left != 0 || dest.top != 0) {
      const BACKGROUND_COLOR& b = Graphics_BackgroundColor;
      const FLOAT colour[4] = {b.set ? b.r / 255.0f : 0.0f, b.set ? b.g / 255.0f : 0.0f, b.set ? b.b / 255.0f : 0.0f,
                               1.0f};
      DxApi_ID3D11DeviceContext_ClearRenderTargetView(out->backBufferRTV, colour);
    }
    if (softwareScreen) {
      // The software screen is the picture: what the device drew into the multisample texture
      // would cover it again.
      CopySoftwareScreen(sub);
    } else if (sub.multisampleTexture != nullptr) {
      DxApi_ID3D11DeviceContext_ResolveSubresource(sub.texture, 0, sub.multisampleTexture, 0,
                                                   DXGI_FORMAT_R8G8B8A8_UNORM);
    }
    // Bilinear unless nearest scaling is asked for; a copy at the same size is exact either way.
    const bool scaled = dest.right - dest.left != source.right - source.left ||
                        dest.bottom - dest.top != source.bottom - source.top;
    const bool bilinear = scaled && Screen.scalingFilter != 1;
    if (show && dest.left < dest.right && dest.top < dest.bottom && source.left < source.right &&
        source.top < source.bottom)
      Graphics_D3D11_SimpleTransfer(sub.texture, sub.srv, &source, out->backBuffer, out->backBufferRTV, &dest,
                                    bilinear ? 1 : 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, 0);
  }
  int presented = 0;
  if (show) {
    // A layered window shows the screen's pixels with their transparency instead of the swap
    // chain; a window that does not take them (the OpenGL window the swap chain draws into cannot
    // be made layered) shows the swap chain as a plain window does.
    presented = 1;
    if (Graphics_Screen_LayeredWindowMode()) {
      // The layered update is not paced by a present: it waits for the blank itself.
      if (!Graphics_NoVSyncWait && out->output != nullptr) DxApi_IDXGIOutput_WaitForVBlank(out->output);
      presented = Graphics_Screen_PresentLayered();
    }
    if (presented > 0) presented = DxApi_IDXGISwapChain_Present(out->swapChain, Graphics_NoVSyncWait ? 0 : 1, 0);
    // A present that failed ends the flip.
    if (presented < 0) return -1;
    // A hidden window may present at once: a game running while inactive waits here instead.
    const WINDOW_STATE& window = GetWindowState();
    if (!window.active && GetWindowSettings().runWhileInactive && !Graphics_NoVSyncWait &&
        window.inactiveVBlankWait && out->output != nullptr)
      DxApi_IDXGIOutput_WaitForVBlank(out->output);
  }
  Graphics_D3D11_ReapplyAfterFlip();
  return 0;
}

}  // namespace ZeRad
