// The state cache's render-target, depth-stencil and viewport part.
#include "library/d3d11/d3d11_state_cache.h"

#include <cstring>

#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/backend_dispatch.h"

namespace ZeRad {

D3D11STATECACHE Graphics_D3D11_StateCache{};

namespace {

bool SameViewport(const D3D11_VIEWPORT& a, const D3D11_VIEWPORT& b) {
  return a.TopLeftX == b.TopLeftX && a.TopLeftY == b.TopLeftY && a.Width == b.Width &&
         a.Height == b.Height && a.MinDepth == b.MinDepth && a.MaxDepth == b.MaxDepth;
}

// The mip level a render-target view draws into.
UINT ViewMip(ID3D11RenderTargetView* view) {
  D3D11_RENDER_TARGET_VIEW_DESC desc{};
  DxApi_ID3D11RenderTargetView_GetDesc(view, &desc);
  switch (desc.ViewDimension) {
    case D3D11_RTV_DIMENSION_TEXTURE2D: return desc.Texture2D.MipSlice;
    case D3D11_RTV_DIMENSION_TEXTURE2DARRAY: return desc.Texture2DArray.MipSlice;
    default: return 0;
  }
}

}  // namespace

int Graphics_D3D11_StateCache_CommitRenderTargets() {
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  int first = -1;
  for (int i = 0; i < 8 && first < 0; ++i)
    if (c.renderTargetTexture[i] != nullptr) first = i;
  if (first >= 0) {
    const UINT w = c.renderTargetDesc[first].Width, h = c.renderTargetDesc[first].Height;
    for (int i = 0; i < 8; ++i)
      if (c.renderTargetTexture[i] != nullptr &&
          (c.renderTargetDesc[i].Width != w || c.renderTargetDesc[i].Height != h))
        return 0;
    if (c.depthTexture != nullptr && (c.depthDesc.Width != w || c.depthDesc.Height != h)) return 0;
  }
  DxApi_ID3D11DeviceContext_OMSetRenderTargets(8, c.renderTargetView, c.depthView);
  return 0;
}

int Graphics_D3D11_StateCache_SetRenderTarget(ID3D11Texture2D* texture,
                                              ID3D11RenderTargetView* view, int slot) {
  if (DxApi_IsD3D11DeviceCreated() == 0 || slot < 0 || slot > 7) return -1;
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  if (c.renderTargetTexture[slot] == texture && c.renderTargetView[slot] == view && !c.force)
    return 0;
  Graphics_Platform_FlushVertices(0);
  c.renderTargetTexture[slot] = texture;
  c.renderTargetView[slot] = view;
  if (texture != nullptr)
    DxApi_ID3D11Texture2D_GetDesc(texture, &c.renderTargetDesc[slot]);
  else
    c.renderTargetDesc[slot] = D3D11_TEXTURE2D_DESC{};
  Graphics_D3D11_StateCache_CommitRenderTargets();
  if (slot == 0 && texture != nullptr && view != nullptr) {
    const UINT mip = ViewMip(view);
    const int w = std::max(1, static_cast<int>(c.renderTargetDesc[0].Width >> mip));
    const int h = std::max(1, static_cast<int>(c.renderTargetDesc[0].Height >> mip));
    if (static_cast<UINT>(w) != c.renderTargetDesc[0].Width ||
        static_cast<UINT>(h) != c.renderTargetDesc[0].Height)
      Graphics_D3D11_StateCache_SetViewportEasy(0, 0, w, h);
  }
  return 0;
}

int Graphics_D3D11_StateCache_SetDepthStencil(ID3D11Texture2D* texture,
                                              ID3D11DepthStencilView* view) {
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  if (c.depthTexture == texture && c.depthView == view && !c.force) return 0;
  Graphics_Platform_FlushVertices(0);
  c.depthTexture = texture;
  c.depthView = view;
  if (texture != nullptr)
    DxApi_ID3D11Texture2D_GetDesc(texture, &c.depthDesc);
  else
    c.depthDesc = D3D11_TEXTURE2D_DESC{};
  return Graphics_D3D11_StateCache_CommitRenderTargets();
}

int Graphics_D3D11_StateCache_SetViewport(const D3D11_VIEWPORT& viewport) {
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  if (SameViewport(c.viewport, viewport) && !c.force) return 0;
  Graphics_Platform_FlushVertices(0);
  c.viewport = viewport;
  DxApi_ID3D11DeviceContext_RSSetViewports(1, &c.viewport);
  return 0;
}

int Graphics_D3D11_StateCache_SetViewportEasy(int x1, int y1, int x2, int y2) {
  const D3D11_VIEWPORT viewport{static_cast<float>(x1), static_cast<float>(y1),
                                static_cast<float>(x2 - x1), static_cast<float>(y2 - y1), 0.0f,
                                1.0f};
  return Graphics_D3D11_StateCache_SetViewport(viewport);
}

void Graphics_D3D11_StateCache_Clear() { Graphics_D3D11_StateCache = D3D11STATECACHE{}; }

}  // namespace ZeRad
