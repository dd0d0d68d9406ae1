// The draw target on Direct3D 11: which texture and view render target 0 is, the depth buffer
// that goes with it, the views of graphs drawn into, and the draw area's viewport.
#include "library/d3d11/d3d11_draw_target.h"

#include <algorithm>

#include <cstring>

#include "library/core/handle_manager.h"
#include "library/core/log.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_mask.h"
#include "library/d3d11/d3d11_resources.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/d3d11/d3d11_window_target.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/camera.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/shadow_map.h"
#include "library/image/color_format.h"
#include "library/image/color_pack.h"

namespace ZeRad {

namespace {

int MipsOf(const GRAPHSOURCE* source) { return std::max(1, source->mipCount); }

// The graph each render-target slot was last given, with its face.
struct SlotGraph {
  int graph = -1;
  int surface = 0;
};
SlotGraph g_slotGraphs[8];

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

// The shadow map that is the draw target with its objects, made when it has none yet; null for
// any other target.
D3D11SHADOWMAP* TargetShadowMap() {
  const int target = DrawSettings.DrawTarget[0];
  SHADOWMAPHANDLEDATA* map = target > 0 ? Graphics_ShadowMap_GetInfo(target) : nullptr;
  if (map == nullptr) return nullptr;
  D3D11SHADOWMAP* s = Graphics_D3D11_ShadowMapObjects(map);
  if ((s == nullptr || s->target == nullptr || s->depthView == nullptr) &&
      Graphics_D3D11_ShadowMap_CreateTextures(map, 0) != 0)
    return nullptr;
  return Graphics_D3D11_ShadowMapObjects(map);
}

}  // namespace

ID3D11RenderTargetView* Graphics_D3D11_TargetViewOf(int graph, int surface, int mipLevel, bool* valid) {
  GRAPHINFO* info = Graphics_Image_GetGraphInfo(graph);
  *valid = info != nullptr;
  if (info == nullptr && graph == DrawSettings.DrawTarget[0]) {
    // A shadow map draw target.
    const D3D11SHADOWMAP* map = TargetShadowMap();
    *valid = map != nullptr;
    return map != nullptr ? map->target : nullptr;
  }
  GRAPHTEX_D3D11* t = FirstTexture(info);
  if (t == nullptr || t->targetViews == nullptr || !info->source->format.drawable) return nullptr;
  const int faces = info->source->format.cubeMap ? 6 : 1, mips = MipsOf(info->source);
  if (surface < 0 || surface >= faces || mipLevel < 0 || mipLevel >= mips) return nullptr;
  return t->targetViews[surface * mips + mipLevel];
}

int Graphics_D3D11_SetDrawTarget(int target, GRAPHINFO* graph, GRAPHINFO* previous, int) {
  if (DxApi_IsD3D11DeviceCreated() == 0) return 0;
  Graphics_Platform_FlushVertices(0);
  Graphics_D3D11_StateCache_SetDrawTexture(nullptr, nullptr);
  ID3D11ShaderResourceView* none[128] = {};
  Graphics_D3D11_StateCache_SetPixelShaderResources(0, 128, none);
  // What was drawn into a multisampled graph goes to its plain texture before it is read.
  if (GRAPHTEX_D3D11* old = FirstTexture(previous); old != nullptr && old->multisampleTexture != nullptr)
    Graphics_D3D11_Texture_ResolveMultisample(old, static_cast<UINT>(DrawSettings.DrawTargetSurface[0] * MipsOf(previous->source)),
                                              Graphics_D3D11_SourceFormat(previous->source));
  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  Graphics_D3D11_Mask_DrawTarget(&texture, &view);
  if (texture != nullptr) {
    // While the mask is active the draws go to its colour buffer.
  } else if (const D3D11SHADOWMAP* map = TargetShadowMap(); map != nullptr) {
    texture = map->texture;
    view = map->target;
  } else if (graph != nullptr && target >= 0) {
    GRAPHTEX_D3D11* t = FirstTexture(graph);
    if (t == nullptr || t->targetViews == nullptr) return -1;
    texture = t->multisampleTexture != nullptr ? t->multisampleTexture : t->texture;
    view = t->targetViews[DrawSettings.DrawTargetSurface[0] * MipsOf(graph->source) + DrawSettings.DrawTargetMipLevel[0]];
  } else {
    ScreenTarget(&texture, &view);
  }
  Graphics_D3D11_StateCache_SetRenderTarget(texture, view, 0);
  Graphics_D3D11_UpdateTargetAlphaFlag();
  return Graphics_D3D11_ApplyDepthBuffer();
}

int Graphics_D3D11_UpdateTargetAlphaFlag() {
  bool slotsInUse = false;
  for (int slot = 1; slot < 8; ++slot) slotsInUse = slotsInUse || DrawSettings.DrawTarget[slot] >= 0;
  int flag = 0;
  const int target = DrawSettings.DrawTarget[0];
  if (!slotsInUse && target >= 0) {
    const GRAPHINFO* g = Graphics_Image_GetGraphInfo(target);
    if (g != nullptr && g->source != nullptr && g->source->format.alphaChannel && g->source->format.hardwareTexture)
      flag = 1;
  }
  if (flag == DrawSettings.TargetHasAlpha) return 0;
  DrawSettings.TargetHasAlpha = flag;
  Graphics_D3D11_StateCache.selectionDirty = 1;
  DrawSettings_Changed = 1;
  return 0;
}

int Graphics_D3D11_ApplyDepthBuffer() {
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  const D3D11DEPTHBUFFER& fallback = Graphics_D3D11_DepthBuffer;
  ID3D11Texture2D* texture = fallback.texture;
  ID3D11DepthStencilView* view = fallback.view;
  const int target = DrawSettings.DrawTarget[0];
  if (const D3D11SHADOWMAP* map = TargetShadowMap(); map != nullptr)
    return Graphics_D3D11_StateCache_SetDepthStencil(map->depthTexture, map->depthView);
  // A depth graph lends its buffer to a target no larger than itself (to a screen of exactly
  // its size).
  GRAPHINFO* lender = DrawSettings.DepthBufferGraph >= 0 ? Graphics_Image_GetGraphInfo(DrawSettings.DepthBufferGraph)
                                                         : nullptr;
  GRAPHTEX_D3D11* lent = FirstTexture(lender);
  if (lent == nullptr || lent->depthTexture == nullptr || lent->depthViews == nullptr) lender = nullptr;
  const int mip = DrawSettings.DrawTargetMipLevel[0];
  if (target < 0 && lender != nullptr && lender->width == DrawSettings.DrawTargetWidth &&
      lender->height == DrawSettings.DrawTargetHeight) {
    texture = lent->depthTexture;
    view = lent->depthViews[0];
  }
  if (target >= 0) {
    GRAPHINFO* graph = Graphics_Image_GetGraphInfo(target);
    GRAPHTEX_D3D11* t = FirstTexture(graph);
    if (graph != nullptr && lender != nullptr && lender->width >= graph->width && lender->height >= graph->height &&
        mip < MipsOf(lender->source)) {
      texture = lent->depthTexture;
      view = lent->depthViews[mip];
    } else if (t != nullptr && t->depthTexture != nullptr && t->depthViews != nullptr) {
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

int Graphics_D3D11_SetRenderTargetSlot(int slot, int graph, int surface, int mipLevel, int, int) {
  if (!GraphSystem.ProgrammableShaders || DxApi_IsD3D11DeviceCreated() == 0 || slot < 0 || slot >= 8) return -1;
  Graphics_Platform_FlushVertices(0);
  Graphics_D3D11_StateCache_SetDrawTexture(nullptr, nullptr);
  // The front end has already written the new handle into its table, so the graph the slot held
  // is remembered here: what was drawn into it multisampled goes to its plain texture now.
  SlotGraph& held = g_slotGraphs[slot];
  if (GRAPHINFO* old = Graphics_Image_GetGraphInfo(held.graph); old != nullptr) {
    if (GRAPHTEX_D3D11* t = FirstTexture(old); t != nullptr && t->multisampleTexture != nullptr)
      Graphics_D3D11_Texture_ResolveMultisample(t, static_cast<UINT>(held.surface * MipsOf(old->source)),
                                                Graphics_D3D11_SourceFormat(old->source));
  }
  GRAPHINFO* info = Graphics_Image_GetGraphInfo(graph);
  if (info != nullptr) {
    bool valid = false;
    ID3D11RenderTargetView* view = Graphics_D3D11_TargetViewOf(graph, surface, mipLevel, &valid);
    GRAPHTEX_D3D11* t = FirstTexture(info);
    if (view == nullptr || t == nullptr) return -1;
    Graphics_D3D11_StateCache_SetRenderTarget(t->multisampleTexture != nullptr ? t->multisampleTexture : t->texture,
                                              view, slot);
    held = SlotGraph{graph, surface};
    if (slot == 0) Graphics_D3D11_ApplyDepthBuffer();
    Graphics_D3D11_UpdateTargetAlphaFlag();
    return 0;
  }
  // Any other handle empties the slot.
  held = SlotGraph{};
  DrawSettings.DrawTarget[slot] = -1;
  DrawSettings.DrawTargetSurface[slot] = 0;
  DrawSettings.DrawTargetMipLevel[slot] = 0;
  Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, slot);
  Graphics_D3D11_UpdateTargetAlphaFlag();
  return 0;
}

int Graphics_D3D11_SetDrawArea(int left, int top, int right, int bottom) {
  if (DxApi_IsD3D11DeviceCreated() == 0 || right <= left || bottom <= top) return 0;
  if (Graphics_D3D11_StateCache_SetViewportEasy(left, top, right, bottom) != 0) return -1;
  return Graphics_D3D11_UpdateScreenMatrix();
}

int Graphics_D3D11_UpdateScreenMatrix() {
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  const D3D11_VIEWPORT& v = Graphics_D3D11_StateCache.viewport;
  const float w = static_cast<float>(std::max(1, DrawSettings.DrawTargetWidth));
  const float h = static_cast<float>(std::max(1, DrawSettings.DrawTargetHeight));
  if (v.Width <= 0.0f || v.Height <= 0.0f) return -1;
  // The draw-area matrix takes the target's clip space to the viewport's (the draw area's).
  const float sx = w / v.Width, sy = h / v.Height;
  const float area[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0,
                          (w - 2.0f * v.TopLeftX) / v.Width - 1.0f, 1.0f - sy + 2.0f * v.TopLeftY / v.Height, 0, 1};
  auto multiply = [](const float* a, const float* b, float* out) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
        out[r * 4 + c] = sum;
      }
  };
  float screen[16];
  // Pixels of the target to its clip space.
  const float pixels[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
  if (DrawSettings.Is2DMode || !GraphSystem.HardwareActive) {
    // 2D: pixels, then the draw area.
    multiply(pixels, area, screen);
  } else {
    // 3D: the projection, the camera viewport after it (which ends in the target's pixels),
    // back to clip space, then the draw area.
    float projected[16], clip[16];
    multiply(&Camera.projectionF.m[0][0], &Camera.cameraViewportF.m[0][0], projected);
    multiply(projected, pixels, clip);
    multiply(clip, area, screen);
  }
  Graphics_D3D11_StateCache_SetDrawAreaMatrix(area);
  return Graphics_D3D11_StateCache_SetScreenMatrix(screen);
}

}  // namespace ZeRad

// ---- reading the draw target back ----

namespace ZeRad {

namespace {

ID3D11Texture2D* g_lockStaging = nullptr;

}  // namespace

int Graphics_D3D11_Screen_Lock(const RECT* rect, BASEIMAGE* image, GRAPHINFO* graph, int surface,
                               int mipLevel, int piece) {
  Graphics_Platform_FlushVertices(0);
  Graphics_D3D11_Screen_Unlock();
  ID3D11Texture2D* texture = nullptr;
  int slice = 0, mip = 0;
  if (graph == nullptr) {
    D3D11SUBBACKBUFFER& sub = Graphics_D3D11_SubBackBuffer;
    if (sub.texture != nullptr) {
      if (sub.multisampleTexture != nullptr)
        DxApi_ID3D11DeviceContext_ResolveSubresource(sub.texture, 0, sub.multisampleTexture, 0,
                                                     DXGI_FORMAT_R8G8B8A8_UNORM);
      texture = sub.texture;
    } else if (D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget(); main != nullptr) {
      texture = main->backBuffer;
    }
  } else if (graph->source == nullptr || piece < 0 || piece >= graph->source->pieceCount) {
    return -1;
  } else if (GRAPHTEX_D3D11* t = Graphics_D3D11_PieceTexture(&graph->source->pieces[piece]); t != nullptr) {
    if (t->multisampleTexture != nullptr)
      Graphics_D3D11_Texture_ResolveMultisample(
          t, static_cast<UINT>(surface * MipsOf(graph->source) + mipLevel), Graphics_D3D11_SourceFormat(graph->source));
    texture = t->texture;
    slice = surface;
    mip = mipLevel;
  }
  // The rectangle is in the graph's coordinates; a sub-graph starts inside its texture, and a
  // later piece's texture starts further into the graph.
  RECT inTexture = *rect;
  if (graph != nullptr && mip == 0) {
    const int dx = graph->useX - graph->source->pieces[piece].x, dy = graph->useY - graph->source->pieces[piece].y;
    inTexture = RECT{rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
  }
  if (texture == nullptr ||
      Graphics_D3D11_Texture_ReadBack(texture, slice, mip, &inTexture, image, &g_lockStaging) != 0) {
    AppendLogUtf16(u"描画対象バッファのロックに失敗しました\n");
    return -1;
  }
  // The screen's alpha is not part of the picture: what blending left there reads as opaque.
  COLORFORMAT& f = image->ColorFormat;
  if (graph == nullptr && f.Format == 0 && f.ChannelCount == 0 && f.ColorBits == 32 && f.AlphaMask != 0)
    SetupColorFormat(&f, 32, f.RedMask, f.GreenMask, f.BlueMask, 0);
  return 0;
}

int Graphics_D3D11_Screen_Unlock() {
  if (g_lockStaging == nullptr) return 0;
  DxApi_ID3D11DeviceContext_Unmap_AnyThread(g_lockStaging, 0, 0);
  DxApi_ID3D11Texture2D_Release(g_lockStaging);
  g_lockStaging = nullptr;
  return 0;
}

int Graphics_D3D11_ReadPixel(int x, int y) {
  Graphics_Platform_FlushVertices(0);
  const RECT rect{x, y, x + 1, y + 1};
  BASEIMAGE image{};
  GRAPHINFO* graph = DrawSettings.DrawTarget[0] >= 0 ? Graphics_Image_GetGraphInfo(DrawSettings.DrawTarget[0]) : nullptr;
  if (Graphics_D3D11_Screen_Lock(&rect, &image, graph, DrawSettings.DrawTargetSurface[0],
                                 DrawSettings.DrawTargetMipLevel[0]) != 0)
    return -1;
  int rgb[3] = {0, 0, 0};
  const COLORFORMAT& f = image.ColorFormat;
  if (f.FloatFlag) {
    for (int c = 0; c < 3; ++c) {
      float v = 1.0f;  // a channel the format does not have counts as full
      if (c < f.ChannelCount) {
        if (f.ChannelBits == 16) {
          uint16_t h = 0;
          std::memcpy(&h, static_cast<uint8_t*>(image.Pixels) + c * 2, 2);
          v = ConvertHalfToFloat(h);
        } else {
          std::memcpy(&v, static_cast<uint8_t*>(image.Pixels) + c * 4, 4);
        }
      }
      rgb[c] = v <= 0.0f ? 0 : v >= 1.0f ? 255 : static_cast<int>(v * 255.0f);
    }
  } else {
    uint32_t value = 0;
    std::memcpy(&value, image.Pixels, f.BytesPerPixel == 2 ? 2 : 4);
    int a = 0;
    UnpackColorForFormat(&f, value, &rgb[0], &rgb[1], &rgb[2], &a);
  }
  Graphics_D3D11_Screen_Unlock();
  return static_cast<int>(0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]));
}

}  // namespace ZeRad

namespace ZeRad {

namespace {

// Where a one-piece graph's (0, 0) lies inside its texture.
POINT OriginInTexture(const GRAPHINFO* graph) {
  return POINT{graph->useX - graph->source->pieces[0].x, graph->useY - graph->source->pieces[0].y};
}

// The copy through the CPU: the rectangle read into an image and transferred into the graph.
int CopyThroughImage(GRAPHINFO* dest, GRAPHINFO* source, int surface, int mipLevel, const RECT& rect, int destX,
                     int destY) {
  BASEIMAGE image{};
  if (Graphics_D3D11_Screen_Lock(&rect, &image, source, surface, mipLevel) != 0) return -1;
  const RECT whole{0, 0, image.Width, image.Height};
  const int result = Graphics_D3D11_Image_TransferToGraph(&whole, destX, destY, dest, &image, nullptr, 0, 0, 0, 0);
  Graphics_D3D11_Screen_Unlock();
  return result;
}

}  // namespace

int Graphics_D3D11_Graph_CopyFromScreen(GRAPHINFO* dest, GRAPHINFO* source, int surface, int mipLevel, int x1,
                                        int y1, int x2, int y2, int destX, int destY) {
  if (DxApi_IsD3D11DeviceCreated() == 0 || dest == nullptr || dest->source == nullptr) return -1;
  Graphics_Platform_FlushVertices(0);
  const RECT rect{x1, y1, x2, y2};
  GRAPHTEX_D3D11* to = FirstTexture(dest);
  if (!dest->source->format.drawable || to == nullptr)
    return CopyThroughImage(dest, source, surface, mipLevel, rect, destX, destY);
  ID3D11Texture2D* fromTexture = nullptr;
  ID3D11ShaderResourceView* fromView = nullptr;
  RECT from = rect;
  if (source != nullptr) {
    GRAPHTEX_D3D11* t = FirstTexture(source);
    if (t == nullptr) return -1;
    // A face of a cube, a smaller mip level and a graph over several textures are read through
    // the CPU: the draw samples level 0 of one flat texture. So is a graph in the destination's
    // own texture, which the draw cannot read while it writes it.
    if (source->source->format.cubeMap || mipLevel != 0 || source->source->pieceCount != 1 ||
        t->texture == to->texture)
      return CopyThroughImage(dest, source, surface, mipLevel, rect, destX, destY);
    if (t->multisampleTexture != nullptr)
      Graphics_D3D11_Texture_ResolveMultisample(t, 0, Graphics_D3D11_SourceFormat(source->source));
    fromTexture = t->texture;
    fromView = t->view;
    const POINT o = OriginInTexture(source);
    from = RECT{x1 + o.x, y1 + o.y, x2 + o.x, y2 + o.y};
  } else {
    const D3D11SUBBACKBUFFER& sub = Graphics_D3D11_SubBackBuffer;
    if (sub.texture != nullptr) {
      if (sub.multisampleTexture != nullptr)
        DxApi_ID3D11DeviceContext_ResolveSubresource(sub.texture, 0, sub.multisampleTexture, 0,
                                                     DXGI_FORMAT_R8G8B8A8_UNORM);
      fromTexture = sub.texture;
      fromView = sub.srv;
    } else if (D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget(); main != nullptr) {
      fromTexture = main->backBuffer;
      fromView = main->backBufferSRV;
    }
  }
  ID3D11Texture2D* toTexture = to->multisampleTexture != nullptr ? to->multisampleTexture : to->texture;
  ID3D11RenderTargetView* toView = to->targetViews != nullptr ? to->targetViews[0] : nullptr;
  if (fromTexture == nullptr || fromView == nullptr || toView == nullptr) return 0;
  const POINT o = OriginInTexture(dest);
  const RECT into{destX + o.x, destY + o.y, destX + o.x + (x2 - x1), destY + o.y + (y2 - y1)};
  if (Graphics_D3D11_SimpleTransfer(fromTexture, fromView, &from, toTexture, toView, &into, 0, 0, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0) != 0)
    return -1;
  if (to->multisampleTexture != nullptr)
    Graphics_D3D11_Texture_ResolveMultisample(to, 0, Graphics_D3D11_SourceFormat(dest->source));
  return 0;
}

}  // namespace ZeRad
