// The Direct3D 9 targets of the front end's platform calls (see d3d9_platform.h).
#include "library/d3d9/d3d9_platform.h"

#include <algorithm>
#include <cstring>

#include "library/core/clock.h"
#include "library/core/log.h"
#include "library/core/message_pump.h"
#include "library/core/threads.h"
#include "library/core/winapi_table.h"
#include "library/core/window_state.h"
#include "library/d3d9/d3d9_blend.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_draw.h"
#include "library/d3d9/d3d9_mask.h"
#include "library/d3d9/d3d9_shader.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_texture.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/dxapi_ddraw.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_platform.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shadow_map.h"
#include "library/graphics/window_output.h"
#include "library/image/pixel_convert.h"
#include "library/soft/memimg.h"

namespace ZeRad {

namespace {


void FlushAndCloseScene() {
  Graphics_Platform_FlushVertices(0);
  Graphics_D3D9_EndScene();
}

GRAPHTEX_D3D9* FirstPiece(const GRAPHINFO* graph) {
  if (graph == nullptr || graph->source == nullptr || graph->source->pieceCount < 1) return nullptr;
  return Graphics_D3D9_PieceRecord(&graph->source->pieces[0]);
}

GRAPHINFO* DrawTargetGraph() {
  const int target = DrawSettings.DrawTarget[0];
  return target >= 0 ? Graphics_Image_GetGraphInfo(target) : nullptr;
}

// The shadow map that is the draw target, its texture made when it has none yet; null for any
// other target.
SHADOWMAPHANDLEDATA* DrawTargetShadowMap() {
  const int target = DrawSettings.DrawTarget[0];
  SHADOWMAPHANDLEDATA* map = target > 0 ? Graphics_ShadowMap_GetInfo(target) : nullptr;
  if (map == nullptr || map->backend == nullptr) return nullptr;
  if (map->backend->objects[1] == nullptr && Graphics_D3D9_CreateShadowMapTexture(map, 0) != 0) return nullptr;
  return map;
}

// Unbinds the texture being drawn, so that a graph that becomes a target is never still sampled.
void UnbindDrawTexture() {
  D3D9STATECACHE& c = D3D9Cache();
  if (c.DrawTexture == nullptr && !c.Force) return;
  if (!c.Force) Graphics_Platform_FlushVertices(0);
  if (c.DrawTexture != nullptr) c.StageSettingsDirty = 1;
  Graphics_D3D9_StateCache_SetDrawTexture(nullptr);
  c.Changed = 1;
}

// The screen lock: a surface locked in place, or a pooled copy.
IDirect3DSurface9* g_lockedInPlace = nullptr;
IDirect3DSurface9* g_lockedCopy = nullptr;
int g_lockedCopyIndex = -1;

// A drawable graph of one texture whose system-memory surface cannot be made takes its image
// through a system-memory texture of the texture's size instead, sent whole into the texture.
// Sending it whole replaces every texel, so it serves only an image that covers the texture's
// used part from its corner: a smaller one would be placed at the corner and the rest of the
// graph blanked, so it fails with the log line instead.
int TransferThroughOneLevelTexture(const RECT& sourceRect, int destX, int destY, GRAPHINFO* graph, const BASEIMAGE* color,
                                   const BASEIMAGE* alpha, const COLORFORMAT* destFormat, int fillAlpha, int wholeSource,
                                   int async) {
  GRAPHSOURCE* source = graph->source;
  GRAPHTEXPIECE* piece = &source->pieces[0];
  IDirect3DTexture9* texture = Graphics_D3D9_PieceTexture(piece);
  if (texture == nullptr) return -1;
  const int w = sourceRect.right - sourceRect.left, h = sourceRect.bottom - sourceRect.top;
  const POINT zero{0, 0};
  RECT texRect{}, imageRect{};
  const int clipped = wholeSource || graph->drawPieceCount < 1
                          ? Graphics_Image_ClipToDrawPiece(piece, &zero, w, h, destX, destY, &texRect, &imageRect, 0)
                          : Graphics_Image_ClipToSourceTexture(&graph->drawPieces()[0], &zero, w, h, destX, destY, &texRect,
                                                               &imageRect, 0);
  if (clipped < 0 || texRect.left != 0 || texRect.top != 0 || texRect.right < piece->usedWidth ||
      texRect.bottom < piece->usedHeight)
    return -1;
  IDirect3DTexture9* staging = nullptr;
  if (DxApi_IDirect3DDevice9_CreateTexture_AnyThread(UINT(piece->textureWidth), UINT(piece->textureHeight), 1, 0,
                                                     Graphics_D3D9_SourceFormat(source), D3DPOOL_SYSTEMMEM, &staging, nullptr,
                                                     async) != S_OK)
    return -1;
  int result = -1;
  D3DLOCKED_RECT locked{};
  if (DxApi_IDirect3DTexture9_LockRect_AnyThread(staging, 0, &locked, nullptr, D3DLOCK_DISCARD, async) == S_OK) {
    const bool hasAlpha = alpha != nullptr && alpha->Pixels != nullptr;
    const BLIT_RECT r{sourceRect.left + imageRect.left, sourceRect.top + imageRect.top, sourceRect.left + imageRect.right,
                      sourceRect.top + imageRect.bottom};
    ConvertPixelsBlit(locked.pBits, locked.Pitch, destFormat, color->Pixels, color->Pitch, &color->ColorFormat,
                      hasAlpha ? alpha->Pixels : nullptr, hasAlpha ? alpha->Pitch : 0, hasAlpha ? &alpha->ColorFormat : nullptr,
                      0, 0, &r, 0, fillAlpha, source->transColor, 0, 0, 0, 0, 0);
    DxApi_IDirect3DTexture9_UnlockRect_AnyThread(staging, 0, async);
    if (DxApi_IDirect3DDevice9_UpdateTexture_AnyThread(staging, texture, async) == S_OK) result = 0;
  }
  DxApi_D3D9_ReleaseAndClear(staging, async);
  return result;
}

}  // namespace

IDirect3DSurface9* Graphics_D3D9_GraphTargetSurface(const GRAPHINFO* graph, int surface, int piece) {
  if (graph == nullptr || graph->source == nullptr || piece < 0 || piece >= graph->source->pieceCount) return nullptr;
  GRAPHTEX_D3D9* t = Graphics_D3D9_PieceRecord(&graph->source->pieces[piece]);
  if (t == nullptr) return nullptr;
  if (t->multisampleSurface != nullptr) return t->multisampleSurface;
  return surface >= 0 && surface < 6 ? t->surfaces[surface] : nullptr;
}

IDirect3DSurface9* Graphics_D3D9_ScreenSurface() {
  return D3D9Info().SubBackBufferSurface != nullptr ? D3D9Info().SubBackBufferSurface : D3D9Info().BackBufferSurface;
}

// ---- image transfer ----

int Graphics_D3D9_Image_TransferToGraph(const RECT* sourceRect, int destX, int destY, GRAPHINFO* graph,
                                        const BASEIMAGE* color, const BASEIMAGE* alpha, int /*blendFlag*/, int keyFlag,
                                        int wholeSource, int async) {
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  Graphics_Platform_FlushVertices(async);
  if (graph == nullptr || graph->source == nullptr || color == nullptr || sourceRect == nullptr) return -1;
  const int w = sourceRect->right - sourceRect->left, h = sourceRect->bottom - sourceRect->top;
  if (w <= 0 || h <= 0) return 0;
  GRAPHSOURCE* source = graph->source;
  const bool block = color->ColorFormat.Format >= COLORFORMAT_DXT1 && color->ColorFormat.Format <= COLORFORMAT_DXT5;
  const D3DFORMAT format = Graphics_D3D9_SourceFormat(source);
  const COLORFORMAT* destFormat = Graphics_D3D9_GetColorFormatOfD3DFormat(format);
  if (destFormat == nullptr && !block) return -1;
  const POINT offset{sourceRect->left, sourceRect->top};
  const bool managed = Graphics_D3D9_SourceIsManaged(source);
  const bool hasAlpha = alpha != nullptr && alpha->Pixels != nullptr;
  // The colour key makes the alpha: pixels of the transparent colour transparent, every other one
  // opaque, where the texture has alpha and no alpha image gives it. The blend-image flag changes
  // nothing in the pixels: a blend image goes in as any other image.
  const int fillAlpha = keyFlag && destFormat != nullptr && destFormat->AlphaWidth != 0 && !hasAlpha ? 1 : 0;

  if (source->format.drawable) {
    // Render-target textures cannot be locked: the image goes through a system-memory surface
    // of the rectangle's size.
    if (block || destFormat == nullptr) return -1;
    const int images = std::max(1, color->ImageCount);
    std::vector<IDirect3DSurface9*> surfaces(size_t(images), nullptr);
    auto releaseAll = [&] {
      for (IDirect3DSurface9*& s : surfaces) DxApi_D3D9_ReleaseAndClear(s, async);
    };
    for (int i = 0; i < images; ++i) {
      if (DxApi_IDirect3DDevice9_CreateOffscreenPlainSurface_AnyThread(UINT(w), UINT(h), format, D3DPOOL_SYSTEMMEM, &surfaces[i],
                                                                       nullptr, async) != S_OK) {
        surfaces[i] = nullptr;
        releaseAll();
        if (images == 1 && source->pieceCount == 1 &&
            TransferThroughOneLevelTexture(*sourceRect, destX, destY, graph, color, alpha, destFormat, fillAlpha,
                                           wholeSource, async) == 0)
          return 0;
        AppendLogUtf16(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
        return -1;
      }
      D3DLOCKED_RECT locked{};
      if (DxApi_IDirect3DSurface9_LockRect_AnyThread(surfaces[i], &locked, nullptr, D3DLOCK_DISCARD, async) != S_OK) {
        releaseAll();
        return -1;
      }
      const size_t step = size_t(color->Pitch) * color->Height * i;
      const uint8_t* rgb = static_cast<const uint8_t*>(color->Pixels) + step;
      const uint8_t* a = hasAlpha ? static_cast<const uint8_t*>(alpha->Pixels) + size_t(alpha->Pitch) * alpha->Height * i : nullptr;
      const BLIT_RECT r{sourceRect->left, sourceRect->top, sourceRect->right, sourceRect->bottom};
      ConvertPixelsBlit(locked.pBits, locked.Pitch, destFormat, rgb, color->Pitch, &color->ColorFormat, a,
                        hasAlpha ? alpha->Pitch : 0, hasAlpha ? &alpha->ColorFormat : nullptr, 0, 0, &r, 0, fillAlpha,
                        source->transColor, 0, 0, 0, 0, 0);
      DxApi_IDirect3DSurface9_UnlockRect_AnyThread(surfaces[i], async);
    }
    auto send = [&](GRAPHTEX_D3D9* t, const RECT& texRect, const RECT& imageRect, bool report) {
      if (t == nullptr) return report ? -1 : 0;
      // imageRect is relative to the source rectangle, which is where the surface starts.
      for (int i = 0; i < images && i < 6; ++i) {
        if (t->surfaces[i] == nullptr) continue;
        const POINT at{texRect.left, texRect.top};
        if (DxApi_IDirect3DDevice9_UpdateSurface_AnyThread(surfaces[i], &imageRect, t->surfaces[i], &at, async) != S_OK && report) {
          AppendLogUtf16(u"描画可能テクスチャへの画像の転送に失敗しました\n");
          return -1;
        }
      }
      if (!report && t->multisampleSurface != nullptr) {
        const POINT at{texRect.left, texRect.top};
        DxApi_IDirect3DDevice9_UpdateSurface_AnyThread(surfaces[0], &imageRect, t->multisampleSurface, &at, async);
      }
      return 0;
    };
    RECT texRect{}, imageRect{};
    int result = 0;
    const POINT zero{0, 0};
    if (wholeSource) {
      for (int p = 0; p < source->pieceCount && result == 0; ++p)
        if (Graphics_Image_ClipToDrawPiece(&source->pieces[p], &zero, w, h, destX, destY, &texRect, &imageRect, 0) >= 0)
          send(Graphics_D3D9_PieceRecord(&source->pieces[p]), texRect, imageRect, false);
    } else {
      for (int d = 0; d < graph->drawPieceCount && result == 0; ++d)
        if (Graphics_Image_ClipToSourceTexture(&graph->drawPieces()[d], &zero, w, h, destX, destY, &texRect, &imageRect, 0) >= 0)
          result = send(Graphics_D3D9_PieceRecord(graph->drawPieces()[d].texturePiece), texRect, imageRect, true);
    }
    releaseAll();
    return result;
  }

  auto transfer = [&](const GRAPHTEXPIECE* piece, const RECT& texRect, const RECT& imageRect) {
    GRAPHTEX_D3D9* t = Graphics_D3D9_PieceRecord(piece);
    IDirect3DBaseTexture9* texture = Graphics_D3D9_PieceBaseTexture(piece);
    if (t == nullptr || texture == nullptr) return -1;
    const bool whole = texRect.left == 0 && texRect.top == 0 && texRect.right >= piece->textureWidth &&
                       texRect.bottom >= piece->textureHeight;
    // A default-pool texture is never locked: it is written through a pooled system-memory
    // texture when the whole piece changes, else through a staging surface.
    int pool = -1;
    if (whole && !managed) {
      for (;;) {
        pool = Graphics_D3D9_MemTexturePool_Get(source->format.cubeMap, piece->textureWidth, piece->textureHeight,
                                                std::max(1, int(source->format.mipCount)), format, async);
        if (pool >= 0) break;
        if (Window_ProcessMessages() != 0) return -1;
        SysThread_Sleep(1);
      }
    }
    D3D9UPLOAD upload{pool >= 0 ? Graphics_D3D9_MemTexturePool_Texture(pool) : texture, piece->textureWidth,
                      piece->textureHeight, imageRect, texRect, pool < 0 && !managed ? 1 : 0};
    const int result =
        source->format.mipCount > 1
            ? Graphics_D3D9_UploadImageMipmap(source, upload, color, alpha, destFormat, keyFlag, fillAlpha, async)
            : Graphics_D3D9_UploadImage(source, upload, piece->usedWidth, piece->usedHeight, color, alpha, destFormat, keyFlag,
                                        fillAlpha, async);
    int sent = 0;
    if (pool >= 0) {
      if (result == 0 &&
          DxApi_IDirect3DDevice9_UpdateTexture_AnyThread(Graphics_D3D9_MemTexturePool_Texture(pool), texture, async) != S_OK)
        sent = -1;
      Graphics_D3D9_MemTexturePool_Release(pool, async);
    }
    return result != 0 || sent != 0 ? -1 : 0;
  };
  return Graphics_Image_ForEachTransferPiece(graph, &offset, w, h, destX, destY, wholeSource, block ? 1 : 0,
                                              transfer);
}

// ---- clearing ----

int Graphics_D3D9_ClearDrawTarget(const RECT* rect) {
  if (DxApi_IsD3D9DeviceCreated() == 0) return 0;
  FlushAndCloseScene();
  GRAPHINFO* graph = DrawTargetGraph();
  IDirect3DSurface9* surface = graph != nullptr ? (FirstPiece(graph) != nullptr ? FirstPiece(graph)->surfaces[std::clamp(DrawSettings.DrawTargetSurface[0], 0, 5)] : nullptr)
                                                : Graphics_D3D9_ScreenSurface();
  if (SHADOWMAPHANDLEDATA* map = DrawTargetShadowMap(); map != nullptr)
    surface = static_cast<IDirect3DSurface9*>(map->backend->objects[1]);
  if (surface == nullptr) return 0;
  IDirect3DSurface9* mask = Graphics_D3D9_Mask_ScreenSurface();
  const bool masked = MaskState.active && mask != nullptr;
  if (masked) Graphics_D3D9_StateCache_SetRenderTarget(surface, 0);
  D3DSURFACE_DESC desc{};
  DxApi_IDirect3DSurface9_GetDesc(surface, &desc);
  Graphics_D3D9_StateCache_SetViewport(D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f});
  const BACKGROUND_COLOR& b = Graphics_BackgroundColor;
  const D3DCOLOR colour = D3DCOLOR(b.a & 0xFF) << 24 | D3DCOLOR(b.r & 0xFF) << 16 | D3DCOLOR(b.g & 0xFF) << 8 | D3DCOLOR(b.b & 0xFF);
  const DWORD count = rect != nullptr ? 1 : 0;
  DxApi_IDirect3DDevice9_Clear(count, rect, D3DCLEAR_TARGET, colour, 1.0f, 0);
  // The device clears the depth buffer bound for the target: the default one, a graph's or a
  // shadow map's (a target without one refuses the call and keeps its colour clear).
  if (D3D9Info().DepthSurface != nullptr) DxApi_IDirect3DDevice9_Clear(count, rect, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  if (masked) Graphics_D3D9_StateCache_SetRenderTarget(mask, 0);
  const RECT& area = DrawSettings.ClipArea;
  Graphics_D3D9_StateCache_SetViewportRect(area.left, area.top, area.right, area.bottom);
  return 0;
}

// ---- reading back ----

int Graphics_D3D9_Screen_LockToBaseImage(const RECT* rect, BASEIMAGE* image, GRAPHINFO* record, int surfaceIndex,
                                         int readOnly, int piece) {
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  FlushAndCloseScene();
  Graphics_D3D9_Screen_UnlockBaseImage();
  const int w = rect->right - rect->left, h = rect->bottom - rect->top;
  if (w <= 0 || h <= 0) return -1;
  IDirect3DSurface9* source = nullptr;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  bool inPlace = false;
  RECT r = *rect;
  if (record != nullptr) {
    if (record->source == nullptr || piece < 0 || piece >= record->source->pieceCount) return -1;
    source = Graphics_D3D9_GraphTargetSurface(record, surfaceIndex, piece);
    format = Graphics_D3D9_SourceFormat(record->source);
    // The rectangle is in the graph's coordinates; a sub-graph starts inside its texture, and a
    // later piece's texture starts further into the graph.
    const int dx = record->useX - record->source->pieces[piece].x, dy = record->useY - record->source->pieces[piece].y;
    r = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  } else {
    source = Graphics_D3D9_ScreenSurface();
    format = D3D9Info().BackBufferFormat;
    inPlace = D3D9Info().UseBackBufferLock != 0;
  }
  const COLORFORMAT* colour = Graphics_D3D9_GetColorFormatOfD3DFormat(format);
  if (source == nullptr || colour == nullptr) return -1;
  D3DLOCKED_RECT locked{};
  const DWORD flags = readOnly ? D3DLOCK_READONLY : 0;
  if (inPlace && DxApi_IDirect3DSurface9_LockRect(source, &locked, &r, flags) == S_OK) {
    g_lockedInPlace = source;
  } else {
    IDirect3DSurface9* target = nullptr;
    if (DxApi_IDirect3DDevice9_CreateRenderTarget(UINT(w), UINT(h), format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr) !=
        S_OK) {
      AppendLogUtf16(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
      return -1;
    }
    int index = -1;
    for (;;) {
      index = Graphics_D3D9_MemSurfacePool_Get(w, h, format, 0);
      if (index >= 0) break;
      if (Window_ProcessMessages() != 0) {
        AppendLogUtf16(u"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
        DxApi_D3D9_ReleaseAndClear(target);
        return -1;
      }
      SysThread_Sleep(1);
    }
    IDirect3DSurface9* copy = Graphics_D3D9_MemSurfacePool_Surface(index);
    const RECT whole{0, 0, w, h};
    const bool ok = DxApi_IDirect3DDevice9_StretchRect(source, &r, target, &whole, D3DTEXF_NONE) == S_OK &&
                    DxApi_IDirect3DDevice9_GetRenderTargetData(target, copy) == S_OK &&
                    DxApi_IDirect3DSurface9_LockRect(copy, &locked, nullptr, flags) == S_OK;
    DxApi_D3D9_ReleaseAndClear(target);
    if (!ok) {
      Graphics_D3D9_MemSurfacePool_Release(index, 0);
      return -1;
    }
    g_lockedCopy = copy;
    g_lockedCopyIndex = index;
  }
  *image = BASEIMAGE{};
  image->ColorFormat = *colour;
  // The screen's alpha is not part of the picture.
  if (record == nullptr && colour->AlphaMask != 0 && colour->ChannelCount == 0)
    SetupColorFormat(&image->ColorFormat, colour->ColorBits, colour->RedMask, colour->GreenMask, colour->BlueMask, 0);
  image->Width = w;
  image->Height = h;
  image->Pitch = locked.Pitch;
  image->Pixels = locked.pBits;
  return 0;
}

int Graphics_D3D9_Screen_UnlockBaseImage() {
  if (g_lockedCopy != nullptr) {
    DxApi_IDirect3DSurface9_UnlockRect(g_lockedCopy);
    Graphics_D3D9_MemSurfacePool_Release(g_lockedCopyIndex, 0);
    g_lockedCopy = nullptr;
    g_lockedCopyIndex = -1;
  } else if (g_lockedInPlace != nullptr) {
    DxApi_IDirect3DSurface9_UnlockRect(g_lockedInPlace);
    g_lockedInPlace = nullptr;
  }
  return 0;
}

int Graphics_D3D9_CopyGraphRect(GRAPHINFO* dest, GRAPHINFO* source, int surface, int x1, int y1, int x2, int y2, int destX,
                                int destY) {
  if (DxApi_IsD3D9DeviceCreated() == 0 || dest == nullptr || dest->source == nullptr) return -1;
  FlushAndCloseScene();
  if (dest->source->format.drawable) {
    IDirect3DSurface9* from = source != nullptr ? Graphics_D3D9_GraphTargetSurface(source, surface) : Graphics_D3D9_ScreenSurface();
    GRAPHTEX_D3D9* to = FirstPiece(dest);
    if (from == nullptr || to == nullptr || to->surfaces[0] == nullptr) return -1;
    const RECT s{x1, y1, x2, y2};
    const RECT d{destX, destY, destX + x2 - x1, destY + y2 - y1};
    if (DxApi_IDirect3DDevice9_StretchRect(from, &s, to->surfaces[0], &d, D3DTEXF_NONE) != S_OK) return -1;
    // A multisampled graph is drawn into through its samples, which are resolved into its texture
    // when it stops being the draw target: they take the copy too, or that resolve would put back
    // what was there before.
    if (to->multisampleSurface != nullptr &&
        DxApi_IDirect3DDevice9_StretchRect(to->surfaces[0], &d, to->multisampleSurface, &d, D3DTEXF_NONE) != S_OK)
      return -1;
    return 0;
  }
  BASEIMAGE image{};
  const RECT r{x1, y1, x2, y2};
  if (Graphics_D3D9_Screen_LockToBaseImage(&r, &image, source, surface, 1) != 0) return -1;
  const RECT whole{0, 0, image.Width, image.Height};
  const int result = Graphics_D3D9_Image_TransferToGraph(&whole, destX, destY, dest, &image, nullptr, 0, 0, 0, 0);
  Graphics_D3D9_Screen_UnlockBaseImage();
  return result;
}

// ---- draw and render targets ----

IDirect3DSurface9* Graphics_D3D9_ShadowMapTargetSurface() {
  SHADOWMAPHANDLEDATA* map = DrawTargetShadowMap();
  return map != nullptr ? static_cast<IDirect3DSurface9*>(map->backend->objects[1]) : nullptr;
}

int Graphics_D3D9_SetDrawTarget(int target, GRAPHINFO* newGraph, GRAPHINFO* oldGraph, int oldSurface) {
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  FlushAndCloseScene();
  UnbindDrawTexture();
  // The samples go into the face that was drawn, which the front end passes along: its own index
  // already belongs to the new target.
  if (GRAPHTEX_D3D9* old = FirstPiece(oldGraph); old != nullptr && old->multisampleSurface != nullptr)
    Graphics_D3D9_ResolveMultiSampleSurface(old, std::clamp(oldSurface, 0, 5));
  IDirect3DSurface9* surface = Graphics_D3D9_Mask_ScreenSurface();
  if (!MaskState.active || surface == nullptr) {
    if (SHADOWMAPHANDLEDATA* map = DrawTargetShadowMap(); map != nullptr) {
      surface = static_cast<IDirect3DSurface9*>(map->backend->objects[1]);
    } else if (newGraph != nullptr && target >= 0) {
      surface = Graphics_D3D9_GraphTargetSurface(newGraph, DrawSettings.DrawTargetSurface[0]);
      if (surface == nullptr) return -1;
    } else {
      surface = Graphics_D3D9_ScreenSurface();
    }
  }
  Graphics_D3D9_StateCache_SetRenderTarget(surface, 0);
  Graphics_D3D9_ApplyDepthBuffer();
  return 0;
}

int Graphics_D3D9_RefreshTargetAlphaFlag() {
  int flag = 1;
  for (int i = 1; i < 8; ++i)
    if (D3D9Cache().RenderTargets[i] != nullptr) flag = 0;
  const int target = DrawSettings.DrawTarget[0];
  GRAPHINFO* graph = flag && target >= 0 ? Graphics_Image_GetGraphInfo(target) : nullptr;
  flag = graph != nullptr && graph->source != nullptr && graph->source->format.alphaChannel && graph->source->format.hardwareTexture
             ? 1
             : 0;
  if (flag != DrawSettings.TargetHasAlpha) {
    DrawSettings.TargetHasAlpha = flag;
    D3D9Cache().StageSettingsDirty = 1;
    DrawSettings_Changed = 1;
  }
  return 0;
}

int Graphics_D3D9_DrawTargetChanged() {
  DxApi_D3D9_SetupPresentTimer(DrawSettings.DrawTarget[0] == kDrawTargetFrontScreen ? 1 : 0);
  // The standard selection follows whether a shadow map is being drawn into.
  Graphics_D3D9_Shader_RefreshIndex();
  return Graphics_D3D9_RefreshTargetAlphaFlag();
}

int Graphics_D3D9_SetShaderRenderTarget(int index, int graph, int surface, int, int oldGraph, int oldSurface) {
  if (GraphSystem.ProgrammableShaders != 1 || DxApi_IsD3D9DeviceCreated() == 0 || index < 0 || index >= 8) return -1;
  FlushAndCloseScene();
  UnbindDrawTexture();
  // The graph the slot held, which the front end passes along (its table already names the new
  // one), takes what was drawn into its samples.
  if (GRAPHINFO* old = oldGraph >= 0 ? Graphics_Image_GetGraphInfo(oldGraph) : nullptr)
    Graphics_D3D9_ResolveMultiSampleSurface(FirstPiece(old), std::clamp(oldSurface, 0, 5));
  if (GRAPHINFO* info = Graphics_Image_GetGraphInfo(graph)) {
    if (!info->source->format.drawable) return -1;
    Graphics_D3D9_StateCache_SetRenderTarget(Graphics_D3D9_GraphTargetSurface(info, surface), index);
  } else {
    DrawSettings.DrawTarget[index] = 0;
    DrawSettings.DrawTargetSurface[index] = 0;
    Graphics_D3D9_StateCache_SetRenderTarget(nullptr, index);
  }
  return 0;
}

int Graphics_D3D9_ResetRenderTargets() {
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  for (int i = 1; i < 8; ++i) Graphics_D3D9_StateCache_SetRenderTarget(nullptr, i);
  return 0;
}

int Graphics_D3D9_ApplyDepthBuffer() {
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  IDirect3DSurface9* depth = D3D9Info().DepthSurface;
  if (SHADOWMAPHANDLEDATA* map = DrawTargetShadowMap(); map != nullptr) {
    depth = static_cast<IDirect3DSurface9*>(map->backend->objects[2]);
  } else if (!(MaskState.active && Graphics_D3D9_Mask_ScreenSurface() != nullptr)) {
    // A depth graph lends its buffer to a target no larger than itself.
    GRAPHINFO* lender = DrawSettings.DepthBufferGraph >= 0 ? Graphics_Image_GetGraphInfo(DrawSettings.DepthBufferGraph)
                                                           : nullptr;
    GRAPHTEX_D3D9* lent = FirstPiece(lender);
    if (lent == nullptr || lent->depthSurface == nullptr) lender = nullptr;
    if (GRAPHINFO* target = DrawTargetGraph()) {
      GRAPHTEX_D3D9* own = FirstPiece(target);
      if (lender != nullptr && lender->width >= target->width && lender->height >= target->height)
        depth = lent->depthSurface;
      else if (own != nullptr && own->depthSurface != nullptr)
        depth = own->depthSurface;
      else if (target->width > D3D9Info().DepthWidth || target->height > D3D9Info().DepthHeight)
        depth = nullptr;  // the default depth buffer is too small for this target
    } else if (lender != nullptr && lender->width >= DrawSettings.DrawTargetWidth &&
               lender->height >= DrawSettings.DrawTargetHeight) {
      depth = lent->depthSurface;
    }
  }
  DxApi_IDirect3DDevice9_SetDepthStencilSurface(depth);
  return 0;
}

// Whether a graph can be drawn into (its render surface); the front end calls it nowhere at
// present. A depth-buffer graph has no check of its own either: only drawable graphs are taken
// as one, the depth-buffer choice above passes over one without a depth-stencil surface, and the
// release of one drops it and binds the target's own depth buffer again.
int Graphics_D3D9_CheckDrawTarget(GRAPHINFO* record) {
  if (record == nullptr) return 0;
  return record->source != nullptr && record->source->format.drawable && Graphics_D3D9_GraphTargetSurface(record, 0) != nullptr ? 0
                                                                                                                               : -1;
}

// ---- draw area and pass-throughs ----

// The diffuse word of the draws: the blend parameter as alpha (255 without blending; the library
// never takes the parameter as alpha in mode 0) and the draw brightness.
int Graphics_D3D9_ApplyDrawColor() {
  const uint32_t alpha = DrawSettings.BlendMode != 0 || DrawSettings.BlendParamAsAlpha
                             ? static_cast<uint32_t>(DrawSettings.BlendParam) & 0xFF
                             : 255;
  D3D9Cache().DrawColor = alpha << 24 | (DrawSettings.DrawBright & 0xFFFFFF);
  return 0;
}

int Graphics_D3D9_SetDrawClipArea(int left, int top, int right, int bottom) {
  if (DxApi_IsD3D9DeviceCreated() == 0 || right <= left || bottom <= top) return -1;
  Graphics_D3D9_StateCache_SetViewport(
      D3DVIEWPORT9{DWORD(left), DWORD(top), DWORD(right - left), DWORD(bottom - top), 0.0f, 1.0f});
  Graphics_D3D9_StateCache_SetScissorRect(RECT{left, top, right, bottom});
  Graphics_D3D9_Camera_ApplyProjection();
  Camera.ProjectionSent = 1;
  return 0;
}

int Graphics_D3D9_SetDrawAdditiveColor() {
  if (!D3D9Cache().Force) Graphics_Platform_FlushVertices(0);
  const float value[4] = {0.0f, DrawSettings.AdditiveColorF[0], DrawSettings.AdditiveColorF[1], DrawSettings.AdditiveColorF[2]};
  Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, kD3D9ConstPixelFloat, 0, 22, value, 1, 1);
  return 0;
}

int Graphics_D3D9_SetBlendGraph(GRAPHINFO* blend, int type, int param1, int param2) {
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  // A graph without a draw piece has nothing to bind and is taken as no blend image, rather than
  // read past its piece list. One whose texture is gone (a lost device) binds none and keeps its
  // handle: the blend draws bind their blend piece's texture themselves, so they blend with it
  // again once the restore has made it anew. The size given is the texture's, as the draws give:
  // the blend coordinates are pixel distances over the texture's size.
  if (blend != nullptr && blend->source != nullptr && blend->source->format.hardwareTexture && blend->drawPieceCount > 0) {
    const GRAPHDRAWPIECE& piece = blend->drawPieces()[0];
    Graphics_D3D9_StateCache_SetBlendTexture(Graphics_D3D9_PieceTexture(piece.texturePiece), piece.texturePiece->textureWidth,
                                             piece.texturePiece->textureHeight);
    Graphics_D3D9_StateCache_SetBlendGraphMode(type, param1, param2);
    return 0;
  }
  DrawSettings.BlendImageGraph = -1;
  D3D9STATECACHE& c = D3D9Cache();
  const bool held = c.BlendTexture != nullptr;
  if (!c.Force && !held) return 0;
  if (held && !c.Force) Graphics_Platform_FlushVertices(0);
  if (held) c.StageSettingsDirty = 1;
  c.TextureChanged = 1;
  c.Changed = 1;
  c.BlendTexture = nullptr;
  return 0;
}

int Graphics_D3D9_SetTextureAddressMode(int modeU, int modeV, int stage) {
  Graphics_D3D9_StateCache_SetTextureAddressU(modeU, stage);
  Graphics_D3D9_StateCache_SetTextureAddressV(modeV, stage);
  return 0;
}

int Graphics_D3D9_SetMaxAnisotropy(int value) {
  Graphics_D3D9_StateCache_SetMaxAnisotropy(value, -1);
  return 0;
}

int Graphics_D3D9_TrimUploadPools() {
  const int a = Graphics_D3D9_MemSurfacePool_Trim();
  const int b = Graphics_D3D9_MemTexturePool_Trim();
  return a < 0 || b < 0 ? -1 : 0;
}

int Graphics_D3D9_PrepareSubBackBuffer() {
  if (!IsWindowMode() && Screen.fullScreenMode != 0) Graphics_D3D9_SubBackBuffer_Setup();
  return 0;
}

// ---- the flip ----

int Graphics_D3D9_ScreenFlip() {
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  // The pause image stays on the inactive window until it is active again.
  if (Window_CallPauseImageShown()) return 0;
  // A part of the screen shown, or a screen the front end keeps in an image of its own pixel
  // format, also goes through the sub back buffer.
  const RECT& shown = Screen.windowDrawRect;
  const bool part = shown.left != 0 || shown.top != 0 || shown.right != 0 || shown.bottom != 0;
  if (IsWindowMode() || Screen.fullScreenMode != 2 || part || MemImg_IsValid(&Graphics_SoftScreen))
    Graphics_D3D9_SubBackBuffer_Setup();
  return Graphics_D3D9_ScreenFlipBase();
}

namespace {

// Flips left that paint the borders of a maximised fixed-size window: a repaint may wipe the
// strips around the letterboxed image, and the present only covers the image itself.
int g_borderPaintsPending = 0;

bool MaximisedFixedWindow() {
  const WINDOW_STATE& window = GetWindowState();
  const WINDOW_SETTINGS& settings = GetWindowSettings();
  return window.maximized && !settings.resizable && !settings.sizeFree;
}

// A maximised fixed-size window shows the scaled image centred in its maximised client area, as
// the input mapping expects; an edge within a pixel of the area's takes the area's.
RECT MaximisedImageRect() {
  const WINDOW_SETTINGS& settings = GetWindowSettings();
  const RECT& m = GetWindowState().maxClientRect;
  const RECT a{0, 0, m.right - m.left, m.bottom - m.top};
  const int modeW = Screen.modeWidth != 0 ? Screen.modeWidth : Screen.width;
  const int modeH = Screen.modeHeight != 0 ? Screen.modeHeight : Screen.height;
  RECT d;
  d.left = (a.right - static_cast<int>(Screen.width * settings.scaleX) - a.left) / 2;
  d.top = (a.bottom - static_cast<int>(Screen.height * settings.scaleY) - a.top) / 2;
  d.right = d.left + static_cast<int>(modeW * settings.scaleX);
  d.bottom = d.top + static_cast<int>(modeH * settings.scaleY);
  auto snap = [](LONG& edge, LONG to) {
    if (edge - to <= 1 && to - edge <= 1) edge = to;
  };
  snap(d.left, a.left);
  snap(d.top, a.top);
  snap(d.right, a.right);
  snap(d.bottom, a.bottom);
  return d;
}

void PaintWindowBorders(const RECT& image) {
  WINDOW_STATE& window = GetWindowState();
  if (!MaximisedFixedWindow() || window.toolbarExists) return;
  if (window.repaintRequest) {
    window.repaintRequest = 0;
    g_borderPaintsPending = 3;
  }
  if (g_borderPaintsPending == 0) return;
  --g_borderPaintsPending;
  const HWND output = GetOutputWindowHandle();
  RECT client{};
  if (WinApiTable.GetClientRect == nullptr || !WinApiTable.GetClientRect(output, &client)) return;
  if (client.left == image.left && client.top == image.top && client.right == image.right &&
      client.bottom == image.bottom)
    return;
  HDC dc = WinApiTable.GetDC(output);
  if (dc == nullptr) return;
  RECT strips[4];
  int count = 0;
  if (client.top != image.top) strips[count++] = RECT{client.left, client.top, client.right, image.top};
  if (client.bottom != image.bottom) strips[count++] = RECT{client.left, image.bottom, client.right, client.bottom};
  if (client.left != image.left) strips[count++] = RECT{client.left, image.top, image.left, image.bottom};
  if (client.right != image.right) strips[count++] = RECT{image.right, image.top, client.right, image.bottom};
  Window_FillWithBackground(dc, strips, count);
  WinApiTable.ReleaseDC(output, dc);
}

}  // namespace

int Graphics_D3D9_ScreenFlipBase() {
  const int W = Screen.width, H = Screen.height;
  RECT source{0, 0, W, H};
  // The frame goes where the shared placement puts it, as in the software present and the
  // Direct3D 11 flip: one rectangle for all three, also in the 320 x 240 emulation (the doubled
  // screen below a toolbar) and with a toolbar (the scaled screen centred below it), where a
  // rectangle of this back end's own would set the picture elsewhere than the mouse position
  // is measured from.
  GRAPHICS_PRESENT_PLACEMENT place = Graphics_Screen_PlaceFrame();
  RECT dest = place.dest;
  if (IsWindowMode() && MaximisedFixedWindow()) dest = MaximisedImageRect();
  Graphics_Platform_FlushVertices(0);
  Graphics_D3D9_EndScene();
  // A layered window shows the screen's pixels with their transparency instead of a present; a
  // window that does not take them (the OpenGL window the device draws into cannot be made
  // layered) is presented as a plain window.
  if (Graphics_Screen_LayeredWindowMode()) {
    if (!Graphics_NoVSyncWait) DxApi_DirectDraw7_WaitVSync();
    const int layered = Graphics_Screen_PresentLayered();
    if (layered <= 0) return layered;
  }
  if (Screen.emulation320x240 && (IsWindowMode() || Screen.fullScreenMode == 0)) source = RECT{0, 0, 320, 240};
  if (IDirect3DSurface9* sub = D3D9Info().SubBackBufferSurface; sub != nullptr) {
    const RECT whole{0, 0, W, H};
    if (IsWindowMode() || Screen.fullScreenMode == 2) {
      const HRESULT hr = DxApi_IDirect3DDevice9_StretchRect(sub, &whole, D3D9Info().BackBufferSurface, nullptr, D3DTEXF_NONE);
      if (hr != S_OK) {
        AppendLogFormatUtf16(IsWindowMode() ? u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x"
                                            : u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x",
                             unsigned(hr));
        return -1;
      }
    } else if (Graphics_D3D9_SubBackBuffer_Transfer(&whole) != 0) {
      AppendLogUtf16(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
      return -1;
    }
  }
  IDirect3DSwapChain9* chain = DxApi_GetD3D9SwapChain();
  if (chain == nullptr) return 0;
  if (GetWindowState().minimized) {
    // Nothing is shown; a game that runs on while inactive waits for the blank here instead of
    // spinning through its frames.
    if (GetWindowSettings().runWhileInactive && !Graphics_NoVSyncWait) DxApi_DirectDraw7_WaitVSync();
    return 0;
  }
  if (IsWindowMode()) {
    if (chain->Present(&source, &dest, GetOutputWindowHandle(), nullptr, 0) != S_OK) return -1;
    PaintWindowBorders(dest);
  } else if (chain->Present(nullptr, nullptr, GetOutputWindowHandle(), nullptr, 0) != S_OK) {
    return -1;
  }
  return 0;
}

int Graphics_D3D9_SubBackBuffer_Transfer(const RECT* source) {
  Graphics_Screen_CalcFullScreenFitRect();
  const RECT fit = Screen.fitRect;
  // The front end's full-screen scaling filter: 1 asks for nearest neighbour.
  const bool point = Screen.scalingFilter == 1;
  D3D9DEVICEINFO& d = D3D9Info();
  if (d.SubBackBufferTexture == nullptr) {
    D3DCAPS9 caps{};
    DxApi_IDirect3DDevice9_GetDeviceCaps(&caps);
    const D3DTEXTUREFILTERTYPE filter =
        point ? D3DTEXF_POINT : (caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR) != 0 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    const HRESULT hr = DxApi_IDirect3DDevice9_StretchRect(d.SubBackBufferSurface, source, d.BackBufferSurface, &fit, filter);
    if (hr != S_OK) {
      AppendLogFormatUtf16(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", unsigned(hr));
      return -1;
    }
    return 0;
  }
  // With the sub back buffer's texture: a textured quad over the fit rectangle, every state it
  // changes put back afterwards.
  D3D9STATECACHE& c = D3D9Cache();
  IDirect3DSurface9* targets[8];
  std::memcpy(targets, c.RenderTargets, sizeof targets);
  const int magFilter = c.MagFilter[0], minFilter = c.MinFilter[0], depth = c.DepthEnable;
  const D3DVIEWPORT9 viewport = c.Viewport;
  Graphics_D3D9_StateCache_SetRenderTarget(d.BackBufferSurface, 0);
  for (int i = 1; i < 8; ++i) Graphics_D3D9_StateCache_SetRenderTarget(nullptr, i);
  Graphics_D3D9_BeginScene();
  const DWORD filter = point ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  DxApi_IDirect3DDevice9_SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  DxApi_IDirect3DDevice9_SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  D3D9BLENDDESC blend = Graphics_D3D9_StateCache_PlainDraw(2);
  blend.Stages[0] = D3D9BLENDSTAGE{reinterpret_cast<intptr_t>(static_cast<IDirect3DBaseTexture9*>(d.SubBackBufferTexture)), 0, 0,
                                   D3DTA_TEXTURE, -1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, -1, D3DTOP_SELECTARG1};
  blend.Stages[1] = D3D9BLENDSTAGE{0, 0, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE};
  Graphics_D3D9_StateCache_SetStageBlend(&blend, 0, 0, 0);
  Graphics_D3D9_StateCache_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  struct Vertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
  };
  static_assert(sizeof(Vertex) == 28);
  const float w = float(d.SubBackBufferWidth > 0 ? d.SubBackBufferWidth : Screen.width);
  const float h = float(d.SubBackBufferHeight > 0 ? d.SubBackBufferHeight : Screen.height);
  const Vertex quad[4] = {
      {float(fit.left) - 0.5f, float(fit.top) - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, float(source->left) / w, float(source->top) / h},
      {float(fit.right) - 0.5f, float(fit.top) - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, float(source->right) / w, float(source->top) / h},
      {float(fit.left) - 0.5f, float(fit.bottom) - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, float(source->left) / w, float(source->bottom) / h},
      {float(fit.right) - 0.5f, float(fit.bottom) - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, float(source->right) / w, float(source->bottom) / h},
  };
  DxApi_IDirect3DDevice9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
  Graphics_D3D9_EndScene();
  for (int i = 0; i < 8; ++i) Graphics_D3D9_StateCache_SetRenderTarget(targets[i], i);
  DxApi_IDirect3DDevice9_SetSamplerState(0, D3DSAMP_MAGFILTER, DWORD(magFilter));
  DxApi_IDirect3DDevice9_SetSamplerState(0, D3DSAMP_MINFILTER, DWORD(minFilter));
  Graphics_D3D9_StateCache_SetDepthEnable(depth);
  const int force = c.Force;
  c.Force = 1;
  Graphics_D3D9_StateCache_SetViewport(viewport);
  c.Force = force;
  c.StageSettingsDirty = 1;
  c.Changed = 1;
  return 0;
}

}  // namespace ZeRad
