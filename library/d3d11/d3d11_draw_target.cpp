// The draw target on Direct3D 11: which texture and view render target 0 is, the depth buffer
// that goes with it, the views of graphs drawn into, and the draw area's viewport.
#include "library/d3d11/d3d11_draw_target.h"

#include <algorithm>

#include "library/core/handle_manager.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/d3d11/d3d11_window_target.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"

namespace ZeRad {

namespace {

int MipsOf(const GRAPHSOURCE* source) { return std::max(1, source->mipCount); }

GRAPHTEX_D3D11* FirstTexture(const GRAPHINFO* graph) {
  if (graph == nullptr || graph->source == nullptr || graph->source->pieceCount < 1) return nullptr;
  return Graphics_D3D11_PieceTexture(&graph->source->pieces[0]);
}

// The screen's render target: the sub back buffer when there is one, else the main back buffer.
void ScreenTarget(ID3D11Texture2D** texture, ID3D11RenderTargetView** view) {
  const D3D11SUBBACKBUFFER& sub = Graphics_D3D11_SubBackBuffer;
  if (sub.rtv != nullptr) {
    *texture = sub.multisampleTexture != nullptr ? sub.multisampleTexture : sub.texture;
    *view = sub.rtv;
    return;
  }
  D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget();
  *texture = main != nullptr ? main->backBuffer : nullptr;
  *view = main != nullptr ? main->backBufferRTV : nullptr;
}

}  // namespace

ID3D11RenderTargetView* Graphics_D3D11_TargetViewOf(int graph, int surface, int mipLevel, bool* valid) {
  GRAPHINFO* info = Graphics_Image_GetGraphInfo(graph);
  *valid = info != nullptr;
  GRAPHTEX_D3D11* t = FirstTexture(info);
  if (t == nullptr || t->targetViews == nullptr || !info->source->format.drawable) return nullptr;
  const int faces = info->source->format.cubeMap ? 6 : 1, mips = MipsOf(info->source);
  if (surface < 0 || surface >= faces || mipLevel < 0 || mipLevel >= mips) return nullptr;
  return t->targetViews[surface * mips + mipLevel];
}

int Graphics_D3D11_SetDrawTarget(int target, GRAPHINFO* graph, GRAPHINFO* previous) {
  if (DxApi_IsD3D11DeviceCreated() == 0) return 0;
  Graphics_Platform_FlushVertices(0);
  ID3D11ShaderResourceView* none[128] = {};
  Graphics_D3D11_StateCache_SetPixelShaderResources(0, 128, none);
  // What was drawn into a multisampled graph goes to its plain texture before it is read.
  if (GRAPHTEX_D3D11* old = FirstTexture(previous); old != nullptr && old->multisampleTexture != nullptr)
    Graphics_D3D11_Texture_ResolveMultisample(old, static_cast<UINT>(DrawSettings.DrawTargetSurface[0] * MipsOf(previous->source)),
                                              Graphics_D3D11_SourceFormat(previous->source));
  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  if (graph != nullptr && target >= 0) {
    GRAPHTEX_D3D11* t = FirstTexture(graph);
    if (t == nullptr || t->targetViews == nullptr) return -1;
    texture = t->multisampleTexture != nullptr ? t->multisampleTexture : t->texture;
    view = t->targetViews[DrawSettings.DrawTargetSurface[0] * MipsOf(graph->source) + DrawSettings.DrawTargetMipLevel[0]];
  } else {
    ScreenTarget(&texture, &view);
  }
  Graphics_D3D11_StateCache_SetRenderTarget(texture, view, 0);
  return Graphics_D3D11_ApplyDepthBuffer();
}

int Graphics_D3D11_ApplyDepthBuffer() {
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  const D3D11DEPTHBUFFER& fallback = Graphics_D3D11_DepthBuffer;
  ID3D11Texture2D* texture = fallback.texture;
  ID3D11DepthStencilView* view = fallback.view;
  const int target = DrawSettings.DrawTarget[0];
  if (target >= 0) {
    GRAPHINFO* graph = Graphics_Image_GetGraphInfo(target);
    GRAPHTEX_D3D11* t = FirstTexture(graph);
    const int mip = DrawSettings.DrawTargetMipLevel[0];
    if (t != nullptr && t->depthTexture != nullptr && t->depthViews != nullptr) {
      texture = t->depthTexture;
      view = t->depthViews[mip];
    } else if (graph != nullptr && (graph->width != fallback.width || graph->height != fallback.height)) {
      // The default depth buffer serves only a target of its own size.
      texture = nullptr;
      view = nullptr;
    }
  }
  return Graphics_D3D11_StateCache_SetDepthStencil(texture, view);
}

int Graphics_D3D11_SetDrawArea(int left, int top, int right, int bottom) {
  if (DxApi_IsD3D11DeviceCreated() == 0 || right <= left || bottom <= top) return 0;
  return Graphics_D3D11_StateCache_SetViewportEasy(left, top, right, bottom);
}

}  // namespace ZeRad
