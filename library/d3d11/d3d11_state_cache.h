// The Direct3D 11 back end's pipeline state cache (D3D11STATECACHE): every setter compares with
// the cached value and reaches the device context only on a change (or while the force flag is
// set). This file holds the render targets, depth-stencil, viewport and the flags that start-up
// and the window targets use.
#pragma once

#include <cstdint>

#include "platform/d3d/d3d11.h"

namespace ZeRad {

struct D3D11STATECACHE {
  int32_t changed;
  int32_t force;
  D3D11_VIEWPORT viewport;
  ID3D11Texture2D* renderTargetTexture[8];
  D3D11_TEXTURE2D_DESC renderTargetDesc[8];
  ID3D11RenderTargetView* renderTargetView[8];
  ID3D11Texture2D* depthTexture;
  D3D11_TEXTURE2D_DESC depthDesc;
  ID3D11DepthStencilView* depthView;
};
extern D3D11STATECACHE Graphics_D3D11_StateCache;

// Render target of a slot (0..7) with its view; -1 for a slot above 7 or without a device.
int Graphics_D3D11_StateCache_SetRenderTarget(ID3D11Texture2D* texture,
                                              ID3D11RenderTargetView* view, int slot);
int Graphics_D3D11_StateCache_SetDepthStencil(ID3D11Texture2D* texture,
                                              ID3D11DepthStencilView* view);
int Graphics_D3D11_StateCache_SetViewport(const D3D11_VIEWPORT& viewport);
int Graphics_D3D11_StateCache_SetViewportEasy(int x1, int y1, int x2, int y2);
// Sends the cached targets when every bound texture (and the depth texture) has one size.
int Graphics_D3D11_StateCache_CommitRenderTargets();
// Forgets every bound object (shut-down): a later start-up begins from nothing.
void Graphics_D3D11_StateCache_Clear();

}  // namespace ZeRad
