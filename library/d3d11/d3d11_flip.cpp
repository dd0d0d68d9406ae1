// The screen flip on Direct3D 11: the screen is drawn into the sub back buffer, which the flip
// copies (scaled and placed as the window wants it) into the swap chain's back buffer before it
// presents; the whole pipeline state is sent again afterwards.
#include <algorithm>

#include "library/core/window_state.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_window_target.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"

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

int Graphics_D3D11_Flip() {
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  // The pause image stays on the inactive window until it is active again.
  if (Window_CallPauseImageShown()) return 0;
  D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget();
  if (main == nullptr || main->swapChain == nullptr) return -1;
  if (IsWindowMode() || Screen.fullScreenMode != 2) Graphics_D3D11_SubBackBuffer_Setup();
  Graphics_Platform_FlushVertices(0);
  const GRAPHICS_PRESENT_PLACEMENT place = Graphics_Screen_PlaceFrame();
  const int index = Graphics_D3D11_WindowTargets.mainIndex;
  if (place.clientWidth > 0 && place.clientHeight > 0 &&
      (static_cast<UINT>(place.clientWidth) != main->backBufferDesc.Width ||
       static_cast<UINT>(place.clientHeight) != main->backBufferDesc.Height))
    Graphics_D3D11_WindowTarget_ResizeBuffer(index, place.clientWidth, place.clientHeight);
  D3D11SUBBACKBUFFER& sub = Graphics_D3D11_SubBackBuffer;
  if (sub.texture != nullptr) {
    const LONG bw = static_cast<LONG>(main->backBufferDesc.Width), bh = static_cast<LONG>(main->backBufferDesc.Height);
    RECT source{0, 0, Screen.emulation320x240 ? 320 : Screen.width, Screen.emulation320x240 ? 240 : Screen.height};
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
      DxApi_ID3D11DeviceContext_ClearRenderTargetView(main->backBufferRTV, colour);
    }
    if (sub.multisampleTexture != nullptr)
      DxApi_ID3D11DeviceContext_ResolveSubresource(sub.texture, 0, sub.multisampleTexture, 0,
                                                   DXGI_FORMAT_R8G8B8A8_UNORM);
    // Bilinear unless nearest scaling is asked for; a copy at the same size is exact either way.
    const bool scaled = dest.right - dest.left != source.right - source.left ||
                        dest.bottom - dest.top != source.bottom - source.top;
    const bool bilinear = scaled && Screen.scalingFilter != 1;
    if (dest.left < dest.right && dest.top < dest.bottom && source.left < source.right && source.top < source.bottom)
      Graphics_D3D11_SimpleTransfer(sub.texture, sub.srv, &source, main->backBuffer, main->backBufferRTV, &dest,
                                    bilinear ? 1 : 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, 0);
  }
  // A layered window shows the screen's pixels with their transparency instead of the swap chain;
  // a window that does not take them (the OpenGL window the swap chain draws into cannot be made
  // layered) shows the swap chain as a plain window does.
  int presented = Graphics_Screen_LayeredWindowMode() ? Graphics_Screen_PresentLayered() : 1;
  if (presented > 0) presented = DxApi_IDXGISwapChain_Present(main->swapChain, Graphics_NoVSyncWait ? 0 : 1, 0);
  // A hidden window may present at once: a game running while inactive waits here instead.
  const WINDOW_STATE& window = GetWindowState();
  if (presented >= 0 && !window.active && GetWindowSettings().runWhileInactive && !Graphics_NoVSyncWait &&
      window.inactiveVBlankWait && main->output != nullptr)
    DxApi_IDXGIOutput_WaitForVBlank(main->output);
  Graphics_D3D11_ReapplyAfterFlip();
  return presented >= 0 ? 0 : -1;
}

}  // namespace ZeRad
