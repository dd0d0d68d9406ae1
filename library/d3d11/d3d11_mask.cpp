// Masks on Direct3D 11.
#include "library/d3d11/d3d11_mask.h"

#include "library/core/log.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_draw_target.h"
#include "library/d3d11/d3d11_resources.h"
#include "library/d3d11/d3d11_shader.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/d3d11/d3d11_window_target.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/mask.h"
#include "library/graphics/shadow_map.h"

namespace ZeRad {

// Draws through a mask by way of an offscreen colour buffer. BeginDraw copies a rectangle of the
// real target into the buffer, ApplyEnable makes the buffer render target 0 while the mask is
// active, and EndDraw writes the result back through the mask bitmap's texture or a mask graph.
// Both ends look up the real target afresh, so the draw target settings must not change between
// them. A resize goes through CreateScreenPrepare, CreateScreen and CreateScreenFinish in that
// order, which carries the old picture over. The objects sit in one global record, and a null
// colour buffer turns masked drawing off.
D3D11MASKSCREEN Graphics_D3D11_MaskScreen{};

namespace {

D3D11MASKSCREEN& M() { return Graphics_D3D11_MaskScreen; }


// A missing texture or bitmap, or an empty or inverted rectangle, makes this do nothing, so
// callers need no checks of their own. Nothing is clipped here: the rectangle has to lie inside
// both the bitmap and the texture.
void UploadMaskRect(const RECT& r) {
  if (M().image == nullptr || MaskState.bitmap == nullptr || r.left >= r.right || r.top >= r.bottom) return;
  // Right and bottom are exclusive in a box as in a RECT, so the values pass over unchanged; a 2D
  // texture has front 0 and back 1.
  const D3D11_BOX box{static_cast<UINT>(r.left), static_cast<UINT>(r.top), 0, static_cast<UINT>(r.right),
                      static_cast<UINT>(r.bottom), 1};
  // UpdateSubresource reads its source from the rectangle's first pixel, not from the bitmap's
  // origin. The bitmap has one byte per pixel: with a pitch of 640, a rectangle at left 10, top 2
  // starts at byte 2 * 640 + 10 = 1290.
  const uint8_t* from = MaskState.bitmap + static_cast<size_t>(r.top) * MaskState.pitch + r.left;
  DxApi_ID3D11DeviceContext_UpdateSubresource_AnyThread(M().image, 0, &box, from, static_cast<UINT>(MaskState.pitch),
                                                        0, 0);
}

// The draw target the masked draws are composed onto.
struct RealTarget {
  ID3D11Texture2D* texture = nullptr;
  // The read side: BeginDraw samples the target through this view.
  ID3D11ShaderResourceView* view = nullptr;
  // The write side: EndDraw composes onto it and ApplyEnable binds it.
  ID3D11RenderTargetView* target = nullptr;
};

// Picks a graph set as draw target first, then the sub back buffer if it has a render target view,
// then the main window's back buffer. Members can come back null, for instance the texture of a
// graph without pieces, so BeginDraw and EndDraw test the ones they use.
RealTarget FindRealTarget() {
  RealTarget t;
  const int graph = DrawSettings.DrawTarget[0];
  if (graph >= 0) {
    GRAPHINFO* info = Graphics_Image_GetGraphInfo(graph);
    bool valid = false;
    // This view follows the chosen surface and mip level, while the texture and shader view below
    // are those of the graph's first piece.
    t.target = Graphics_D3D11_TargetViewOf(graph, DrawSettings.DrawTargetSurface[0],
                                           DrawSettings.DrawTargetMipLevel[0], &valid);
    if (info != nullptr && info->source != nullptr && info->source->pieceCount > 0)
      if (GRAPHTEX_D3D11* p = Graphics_D3D11_PieceTexture(&info->source->pieces[0]); p != nullptr) {
        t.texture = p->texture;
        t.view = p->view;
      }
    return t;
  }
  const D3D11SUBBACKBUFFER& sub = Graphics_D3D11_SubBackBuffer;
  if (sub.rtv != nullptr) return {sub.texture, sub.srv, sub.rtv};
  if (D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget(); main != nullptr)
    return {main->backBuffer, main->backBufferSRV, main->backBufferRTV};
  return t;
}

}  // namespace

int Graphics_D3D11_Mask_CreateScreenPrepare() {
  D3D11MASKSCREEN& m = M();
  // The old buffer is set aside rather than released, because CreateScreenFinish still copies its
  // picture. Clearing the current members is what makes CreateScreen build a new buffer.
  m.previous = m.colour;
  m.previousView = m.colourView;
  m.previousTarget = m.colourTarget;
  m.colour = nullptr;
  m.colourView = nullptr;
  m.colourTarget = nullptr;
  // The mask texture needs no such care: its content can be uploaded again from the bitmap.
  ReleaseWith(m.imageView, Graphics_D3D11_ReleaseShaderResourceView);
  ReleaseWith(m.image, DxApi_ID3D11Texture2D_Release);
  return 0;
}

int Graphics_D3D11_Mask_CreateScreen(int width, int height) {
  if (DxApi_NoD3D11Device()) return -1;
  D3D11MASKSCREEN& m = M();
  const DXGI_FORMAT colourFormat = Graphics_D3D11_Formats.screen != 0 ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_UNKNOWN;
  if (colourFormat == DXGI_FORMAT_UNKNOWN) {
    AppendLogUtf16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    return -1;
  }
  const DXGI_FORMAT alphaFormat = Graphics_D3D11_Formats.kinds[kD3D11MaskAlphaKind];
  if (alphaFormat == DXGI_FORMAT_UNKNOWN) {
    AppendLogUtf16(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
    return -1;
  }
  // The arguments are just recorded; both textures take their size from MaskState, which must hold
  // the new size before this call.
  m.width = width;
  m.height = height;
  // A texture that is already there is kept, so a call without CreateScreenPrepare before it does
  // not replace anything.
  if (m.image == nullptr) {
    const D3D11_TEXTURE2D_DESC desc{static_cast<UINT>(MaskState.width), static_cast<UINT>(MaskState.height), 1, 1,
                                    alphaFormat, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    if (DxApi_ID3D11Device_CreateTexture2D(&desc, nullptr, &m.image) < 0) {
      m.image = nullptr;
      AppendLogUtf16(u"マスクイメージ用テクスチャの作成に失敗しました");
      return -1;
    }
    if (DxApi_ID3D11Device_CreateShaderResourceView(m.image, nullptr, &m.imageView) < 0) {
      m.imageView = nullptr;
      AppendLogUtf16(u"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました");
      return -1;
    }
    // The texture was created without initial data, so the whole bitmap goes up at once.
    UploadMaskRect(RECT{0, 0, MaskState.width, MaskState.height});
  }
  if (m.colour == nullptr) {
    // The buffer needs both bind flags: masked draws render into it, and EndDraw then samples it.
    const D3D11_TEXTURE2D_DESC desc{static_cast<UINT>(MaskState.width), static_cast<UINT>(MaskState.height), 1, 1,
                                    colourFormat, {1, 0}, D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
    if (DxApi_ID3D11Device_CreateTexture2D(&desc, nullptr, &m.colour) < 0) {
      m.colour = nullptr;
      AppendLogUtf16(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
      return -1;
    }
    if (DxApi_ID3D11Device_CreateShaderResourceView(m.colour, nullptr, &m.colourView) < 0) {
      m.colourView = nullptr;
      AppendLogUtf16(u"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました");
      return -1;
    }
    if (DxApi_ID3D11Device_CreateRenderTargetView(m.colour, nullptr, &m.colourTarget) < 0) {
      m.colourTarget = nullptr;
      AppendLogUtf16(u"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました");
      return -1;
    }
  }
  return 0;
}

int Graphics_D3D11_Mask_CreateScreenFinish(int oldWidth, int oldHeight) {
  D3D11MASKSCREEN& m = M();
  UploadMaskRect(RECT{0, 0, oldWidth, oldHeight});
  // On a first creation there is no previous buffer, and the copy and the rebinding are skipped.
  if (m.previous != nullptr && m.colour != nullptr) {
    const RECT old{0, 0, oldWidth, oldHeight};
    // Source and destination rectangles are the same, so the old picture keeps its position at the
    // top left and is not scaled.
    Graphics_D3D11_SimpleTransfer(m.previous, m.previousView, &old, m.colour, m.colourTarget, &old, 0, 0, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    D3D11STATECACHE& c = Graphics_D3D11_StateCache;
    // A slot still bound to the old buffer moves to the new one before the old one is released;
    // otherwise the state cache would go on naming a released texture.
    for (int slot = 0; slot < 8; ++slot)
      if (c.renderTargetTexture[slot] == m.previous)
        Graphics_D3D11_StateCache_SetRenderTarget(m.colour, m.colourTarget, slot);
  }
  ReleaseWith(m.previousTarget, DxApi_ID3D11RenderTargetView_Release);
  ReleaseWith(m.previousView, Graphics_D3D11_ReleaseShaderResourceView);
  ReleaseWith(m.previous, DxApi_ID3D11Texture2D_Release);
  return 0;
}

int Graphics_D3D11_Mask_ApplyEnable() {
  if (DxApi_NoD3D11Device()) return -1;
  // Vertices queued so far belong to the target bound until now, so they are drawn before it
  // changes.
  Graphics_Platform_FlushVertices(0);
  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  const int target = DrawSettings.DrawTarget[0];
  SHADOWMAPHANDLEDATA* shadowMap = target > 0 ? Graphics_ShadowMap_GetInfo(target) : nullptr;
  const D3D11SHADOWMAP* mapObjects = shadowMap != nullptr ? Graphics_D3D11_ShadowMapObjects(shadowMap) : nullptr;
  // The mask buffer comes before a shadow map, and a shadow map before the ordinary target. With
  // the mask inactive or its buffer missing, drawing goes straight to one of the other two.
  if (MaskState.active && M().colour != nullptr) {
    texture = M().colour;
    view = M().colourTarget;
  } else if (mapObjects != nullptr) {
    texture = mapObjects->texture;
    view = mapObjects->target;
  } else {
    const RealTarget real = FindRealTarget();
    texture = real.texture;
    view = real.target;
    // FindRealTarget gives the texture that can be sampled. For binding, a multisample texture
    // takes its place when there is one, while the view stays as found.
    if (DrawSettings.DrawTarget[0] >= 0) {
      // A graph target draws into its multisample texture when it has one.
      GRAPHINFO* info = Graphics_Image_GetGraphInfo(DrawSettings.DrawTarget[0]);
      if (info != nullptr && info->source != nullptr && info->source->pieceCount > 0)
        if (GRAPHTEX_D3D11* p = Graphics_D3D11_PieceTexture(&info->source->pieces[0]);
            p != nullptr && p->multisampleTexture != nullptr)
          texture = p->multisampleTexture;
    } else if (Graphics_D3D11_SubBackBuffer.multisampleTexture != nullptr) {
      texture = Graphics_D3D11_SubBackBuffer.multisampleTexture;
    }
  }
  Graphics_D3D11_StateCache_SetRenderTarget(texture, view, 0);
  Graphics_D3D11_ApplyDepthBuffer();
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  // The clip rectangle is set again after the target change with the cache's force flag raised for
  // this one call. The earlier value is then put back, so a caller that had already raised it
  // keeps its setting.
  const int force = c.force;
  c.force = 1;
  const RECT& a = DrawSettings.ClipArea;
  Graphics_D3D11_SetDrawArea(a.left, a.top, a.right, a.bottom);
  c.force = force;
  return 0;
}

void Graphics_D3D11_Mask_DrawTarget(ID3D11Texture2D** texture, ID3D11RenderTargetView** view) {
  const bool masked = MaskState.active && M().colour != nullptr;
  *texture = masked ? M().colour : nullptr;
  *view = masked ? M().colourTarget : nullptr;
}

// Copying the target's pixels in first lets the masked draws blend against the real picture, and
// pixels they leave alone go back unchanged in EndDraw. Having nothing to do also answers 0.
int Graphics_D3D11_Mask_BeginDraw(const RECT* rect) {
  if (!MaskState.active || M().colour == nullptr || rect == nullptr) return 0;
  const RealTarget real = FindRealTarget();
  if (real.texture == nullptr || real.view == nullptr) return 0;
  Graphics_D3D11_SimpleTransfer(real.texture, real.view, rect, M().colour, M().colourTarget, rect, 0, 0, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  return 0;
}

int Graphics_D3D11_Mask_EndDraw(const RECT* rect) {
  if (!MaskState.active || M().colour == nullptr || rect == nullptr) return 0;
  // Queued vertices must reach the colour buffer before it is sampled below, or they would be
  // missing from the result.
  Graphics_Platform_FlushVertices(0);
  const RealTarget real = FindRealTarget();
  if (real.texture == nullptr || real.target == nullptr) return 0;
  const D3D11STANDARDSHADERS& shaders = Graphics_D3D11_Shaders;
  const bool reverse = MaskState.reverse != 0;
  // A mask graph's channel weighs the drawn pixels against the target's (a blend); the bitmap
  // keeps or drops them whole. A mask graph deleted since it was set is forgotten here.
  if (const int graph = Mask_CurrentGraph(); graph != 0) {
    GRAPHINFO* info = Graphics_Image_GetGraphInfo(graph);
    GRAPHTEX_D3D11* piece = info != nullptr && info->source != nullptr && info->source->pieceCount > 0
                                ? Graphics_D3D11_PieceTexture(&info->source->pieces[0])
                                : nullptr;
    // Without a usable texture in its first piece, the graph is passed over and the bitmap mask
    // below applies.
    if (piece != nullptr && piece->texture != nullptr && piece->view != nullptr) {
      // The graph is sampled over the whole rectangle: beyond its texture's edges the
      // transfer's clamped sampler repeats them.
      const int channel = MaskState.channel & 3;
      // The channel was cut to 0 to 3 to stay inside the four shaders of each set; a stored value
      // of 5 would pick shader 1.
      Graphics_D3D11_SimpleTransfer(M().colour, M().colourView, rect, real.texture, real.target, rect, 0, 1, nullptr,
                                    reverse ? shaders.reverseChannelMask[channel] : shaders.channelMask[channel],
                                    piece->texture, piece->view, rect, nullptr, nullptr, nullptr, 0);
      // The graph replaces the bitmap for this draw, so the two masks are not combined.
      return 0;
    }
  }
  // The same rectangle serves the buffer, the target and the mask, so a pixel at (x, y) is decided
  // by the mask at (x, y).
  Graphics_D3D11_SimpleTransfer(M().colour, M().colourView, rect, real.texture, real.target, rect, 0, 0, nullptr,
                                reverse ? shaders.reverseMask : shaders.mask, M().image, M().imageView, rect, nullptr,
                                nullptr, nullptr, 0);
  return 0;
}

// The bitmap must already hold its new content; this just brings the texture level with it.
int Graphics_D3D11_Mask_FillImage() {
  UploadMaskRect(RECT{0, 0, MaskState.width, MaskState.height});
  return 0;
}

int Graphics_D3D11_Mask_UpdateImageRect(const RECT* rect) {
  if (rect != nullptr) UploadMaskRect(*rect);
  return 0;
}

// Works from any state, also when nothing was created. The previous buffer is not touched here,
// since CreateScreenFinish releases it.
int Graphics_D3D11_Mask_ReleaseScreen() {
  D3D11MASKSCREEN& m = M();
  if (m.colour != nullptr && Graphics_D3D11_StateCache.renderTargetTexture[0] == m.colour) {
    // The draw target goes back to the real one before its stand-in goes.
    Graphics_D3D11_StateCache.renderTargetTexture[0] = nullptr;
    // Clearing the cached pair leaves slot 0 without a known target until the next
    // SetRenderTarget, such as the one in ApplyEnable.
    Graphics_D3D11_StateCache.renderTargetView[0] = nullptr;
  }
  ReleaseWith(m.colourTarget, DxApi_ID3D11RenderTargetView_Release);
  ReleaseWith(m.colourView, Graphics_D3D11_ReleaseShaderResourceView);
  ReleaseWith(m.colour, DxApi_ID3D11Texture2D_Release);
  ReleaseWith(m.imageView, Graphics_D3D11_ReleaseShaderResourceView);
  ReleaseWith(m.image, DxApi_ID3D11Texture2D_Release);
  return 0;
}

}  // namespace ZeRad
