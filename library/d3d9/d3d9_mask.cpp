// The mask screen of the Direct3D 9 back end (see d3d9_mask.h).
#include "library/d3d9/d3d9_mask.h"

#include <algorithm>
#include <cstring>

#include "library/core/log.h"
#include "library/d3d9/d3d9_blend.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_platform.h"
#include "library/d3d9/d3d9_shader.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_texture.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_mode.h"

namespace ZeRad {

namespace {

// Keeps two textures of one shared size: a lockable one whose alpha holds the mask, and a render
// target holding a private copy of the draw target. BeginDraw copies the target's rectangle into
// the second, the draws land there, and EndDraw draws that rectangle back as one quad filtered by
// the mask, then binds the mask screen again. Replacing the textures takes SetAsideScreen,
// CreateScreenTiming1 and CreateScreenTiming2 in that order, so that the old contents can be
// carried over before their release. The functions share g_mask, the front end's MaskState and the
// device state cache.
struct D3D9MASK {
  IDirect3DTexture9* imageTexture;
  IDirect3DTexture9* screenTexture;
  IDirect3DSurface9* screenSurface;
  int width, height;  // of both textures
  // The set put aside by SetAsideScreen, owned here until CreateScreenTiming2 has carried it over
  // and released it.
  IDirect3DTexture9* oldImageTexture;
  IDirect3DTexture9* oldScreenTexture;
  IDirect3DSurface9* oldScreenSurface;
  IDirect3DSurface9* beginMask;
  // Borrowed from the draw target, so it is cleared and not released; null makes EndDraw do
  // nothing.
  IDirect3DSurface9* beginTarget;
};
D3D9MASK g_mask{};

// Doubles from 1 until v is reached: 640 gives 1024, 512 stays 512, and 0 or less gives 1.
int PowerOfTwoAtLeast(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

// Bytes per texel of the mask image's alpha-test format (4 or 2).
int ImageBytesPerPixel() {
  const COLORFORMAT* f = Graphics_D3D9_GetColorFormatOfD3DFormat(Graphics_D3D9_Device.FormatTable[kD3D9RoleAlphaTestScreen]);
  return f != nullptr ? f->BytesPerPixel : 4;
}

// The real draw target's surface (the face surface of a graph, else the screen's).
IDirect3DSurface9* RealTargetSurface() {
  const int target = DrawSettings.DrawTarget[0];
  if (target >= 0) {
    GRAPHINFO* graph = Graphics_Image_GetGraphInfo(target);
    // A deleted graph or one without pieces gives null, which BeginDraw stores and EndDraw takes
    // as nothing to put back.
    if (graph == nullptr || graph->source == nullptr || graph->source->pieceCount < 1) return nullptr;
    GRAPHTEX_D3D9* t = Graphics_D3D9_PieceRecord(&graph->source->pieces[0]);
    return t != nullptr ? t->surfaces[std::clamp(DrawSettings.DrawTargetSurface[0], 0, 5)] : nullptr;
  }
  return Graphics_D3D9_ScreenSurface();
}

// Direct3D 9 resets the viewport to the whole surface when render target 0 changes, so the cached
// rectangle may no longer be the device's. Force is raised for this one call so that an unchanged
// rectangle is still sent, then put back.
void SetDrawAreaViewport() {
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  const RECT& a = DrawSettings.ClipArea;
  const int force = c.Force;
  c.Force = 1;
  Graphics_D3D9_StateCache_SetViewportRect(a.left, a.top, a.right, a.bottom);
  c.Force = force;
}

}  // namespace

IDirect3DSurface9* Graphics_D3D9_Mask_ScreenSurface() { return g_mask.screenSurface; }
IDirect3DTexture9* Graphics_D3D9_Mask_ImageTexture() { return g_mask.imageTexture; }
// The size is 0 before the first creation and keeps its last value after ReleaseSurfaces, so
// neither it nor the return value tells whether the textures exist.
int Graphics_D3D9_Mask_TextureSize(int* width, int* height) {
  *width = g_mask.width;
  *height = g_mask.height;
  return 0;
}

// Moves the pointers without releasing anything; the nulls left behind make CreateScreenTiming1
// create a new set. CreateScreenTiming2 has to run before the next call, which would overwrite the
// old pointers.
int Graphics_D3D9_Mask_SetAsideScreen() {
  g_mask.oldImageTexture = g_mask.imageTexture;
  g_mask.oldScreenTexture = g_mask.screenTexture;
  g_mask.oldScreenSurface = g_mask.screenSurface;
  g_mask.imageTexture = nullptr;
  g_mask.screenTexture = nullptr;
  g_mask.screenSurface = nullptr;
  return 0;
}

// Creates just what is still null, so after a failure (-1) the parts already made are kept and
// another call goes on from there. The size is overwritten even when textures exist, so a
// different size needs SetAsideScreen or ReleaseSurfaces first.
int Graphics_D3D9_Mask_CreateScreenTiming1(int maskWidth, int maskHeight) {
  const D3D9DEVICEINFO& d = Graphics_D3D9_Device;
  if (d.FormatTable[kD3D9RoleDrawScreen] == 0) {
    AppendLogUtf16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    return -1;
  }
  const D3DFORMAT imageFormat = d.FormatTable[kD3D9RoleAlphaTestScreen];
  if (imageFormat == 0) {
    AppendLogUtf16(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
    return -1;
  }
  g_mask.width = PowerOfTwoAtLeast(maskWidth);
  g_mask.height = PowerOfTwoAtLeast(maskHeight);
  const UINT w = UINT(g_mask.width), h = UINT(g_mask.height);
  if (g_mask.imageTexture == nullptr) {
    // A default-pool texture can be locked only with dynamic usage, and the clear below, Fill and
    // UpdateImageTexture all write through a lock.
    if (DxApi_IDirect3DDevice9_CreateTexture(w, h, 1, D3DUSAGE_DYNAMIC, imageFormat, D3DPOOL_DEFAULT, &g_mask.imageTexture,
                                             nullptr) != S_OK) {
      g_mask.imageTexture = nullptr;
      AppendLogUtf16(u"マスク用イメージテクスチャの作成に失敗しました");
      return -1;
    }
    // New texture memory is undefined; zero alpha makes an unreversed mask let everything through.
    // Rows are stepped by the lock's pitch, which may be wider than the texels.
    D3DLOCKED_RECT locked{};
    if (DxApi_IDirect3DTexture9_LockRect_AnyThread(g_mask.imageTexture, 0, &locked, nullptr, 0, 0) == S_OK) {
      const size_t row = size_t(w) * ImageBytesPerPixel();
      for (UINT y = 0; y < h; ++y) std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, 0, row);
      DxApi_IDirect3DTexture9_UnlockRect_AnyThread(g_mask.imageTexture, 0, 0);
    }
  }
  // Render-target usage lets this texture be drawn into and take StretchRect copies, while EndDraw
  // can still sample it.
  if (g_mask.screenTexture == nullptr &&
      DxApi_IDirect3DDevice9_CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, d.BackBufferFormat, D3DPOOL_DEFAULT,
                                           &g_mask.screenTexture, nullptr) != S_OK) {
    g_mask.screenTexture = nullptr;
    AppendLogUtf16(u"マスク用スクリーンテクスチャの作成に失敗しました");
    return -1;
  }
  // GetSurfaceLevel adds a reference, so the surface is released on its own besides the texture.
  if (g_mask.screenSurface == nullptr &&
      DxApi_IDirect3DTexture9_GetSurfaceLevel(g_mask.screenTexture, 0, &g_mask.screenSurface) != S_OK) {
    g_mask.screenSurface = nullptr;
    return -1;
  }
  return 0;
}

int Graphics_D3D9_Mask_CreateScreenTiming2(int oldWidth, int oldHeight) {
  RECT area{0, 0, oldWidth, oldHeight};
  // The new image texture is filled from the mask bitmap, not from the old texture, which can
  // therefore go at once.
  Graphics_D3D9_Mask_UpdateImageTexture(&area);
  DxApi_D3D9_ReleaseAndClear(g_mask.oldImageTexture);
  if (g_mask.oldScreenSurface != nullptr && g_mask.screenSurface != nullptr) {
    // The same rectangle on both sides copies without scaling, so the old size has to fit inside
    // both surfaces.
    const RECT r{0, 0, oldWidth, oldHeight};
    DxApi_IDirect3DDevice9_StretchRect(g_mask.oldScreenSurface, &r, g_mask.screenSurface, &r, D3DTEXF_NONE);
  }
  // Slots still bound to the old surface move to the new one before the release below, or the
  // cache would keep a pointer to a surface given up here.
  for (int i = 0; i < 8; ++i)
    if (Graphics_D3D9_StateCache.RenderTargets[i] != nullptr && Graphics_D3D9_StateCache.RenderTargets[i] == g_mask.oldScreenSurface)
      Graphics_D3D9_StateCache_SetRenderTarget(g_mask.screenSurface, i);
  DxApi_D3D9_ReleaseAndClear(g_mask.oldScreenSurface);
  DxApi_D3D9_ReleaseAndClear(g_mask.oldScreenTexture);
  return 0;
}

// The copy is needed because EndDraw writes the whole rectangle back: pixels the draw leaves alone
// must already equal the target's, and blended draws must see what lies beneath them.
int Graphics_D3D9_Mask_BeginDraw(const RECT* rect) {
  if (!MaskState.active || g_mask.screenSurface == nullptr) return 0;
  g_mask.beginMask = g_mask.screenSurface;
  g_mask.beginTarget = RealTargetSurface();
  if (g_mask.beginTarget != nullptr)
    DxApi_IDirect3DDevice9_StretchRect(g_mask.beginTarget, rect, g_mask.screenSurface, rect, D3DTEXF_NONE);
  return 0;
}

int Graphics_D3D9_Mask_EndDraw(const RECT* rectIn) {
  if (!MaskState.active || g_mask.screenSurface == nullptr || g_mask.beginTarget == nullptr) return 0;
  if (rectIn->right <= rectIn->left || rectIn->bottom <= rectIn->top) return 0;
  // Batched vertices belong in the mask screen, so they go out before the render target changes.
  Graphics_Platform_FlushVertices(0);
  // A mask graph deleted since it was set is forgotten here; one whose texture is missing leaves
  // the bitmap to decide. The graph is sampled over the whole rectangle, beyond its texture's
  // edges as the stage's addressing takes it (clamped, as the 2D draws leave it).
  const GRAPHTEXPIECE* graphPiece = nullptr;
  IDirect3DTexture9* graphTexture = nullptr;
  const RECT rect = *rectIn;
  if (const int graph = Mask_CurrentGraph(); graph != 0) {
    GRAPHINFO* info = Graphics_Image_GetGraphInfo(graph);
    if (info != nullptr && info->source != nullptr && info->source->pieceCount > 0) {
      graphPiece = &info->source->pieces[0];
      graphTexture = Graphics_D3D9_PieceTexture(graphPiece);
    }
  }
  const bool graphMode = graphTexture != nullptr;
  const bool reverse = MaskState.reverse != 0;
  Graphics_D3D9_StateCache_SetRenderTarget(g_mask.beginTarget, 0);
  Graphics_D3D9_BeginScene();
  const int depth = Graphics_D3D9_StateCache.DepthEnable;
  Graphics_D3D9_StateCache_SetDepthEnable(0);
  // A 3D draw inside the bracket (a model's) may leave fog on; the quad's specular alpha of 0
  // would then fog the whole rectangle to the fog colour.
  const int fog = Graphics_D3D9_StateCache.FogEnable;
  Graphics_D3D9_StateCache_SetFogEnable(0);
  // With no shaders bound, the fixed-function stages set up below decide the colour and alpha.
  Graphics_D3D9_StateCache_ResetVertexShader(0);
  Graphics_D3D9_StateCache_ResetPixelShader(0);
  Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
  Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);
  SetDrawAreaViewport();

  // Stage 0 takes the colour of the mask screen, stage 1 the mask's alpha. With the bitmap the
  // alpha test lets only texels whose mask alpha is 0 through (not 0 when reversed); with a mask
  // graph the blend weighs the drawn colour by 1 - the graph's alpha (its alpha when reversed).
  D3D9BLENDDESC blend{};
  blend.AlphaRef = 0;
  blend.AlphaFunc = reverse ? D3DCMP_NOTEQUAL : D3DCMP_EQUAL;
  blend.SeparateAlphaBlendEnable = 0;
  blend.TextureFactor = 0xFFFFFFFF;
  blend.SrcBlendAlpha = blend.DestBlendAlpha = blend.BlendOpAlpha = -1;
  blend.StageCount = 3;
  if (graphMode) {
    blend.AlphaTestEnable = 0;
    blend.AlphaBlendEnable = 1;
    blend.SrcBlend = D3DBLEND_SRCALPHA;
    blend.DestBlend = D3DBLEND_INVSRCALPHA;
    blend.BlendOp = D3DBLENDOP_ADD;
  } else {
    blend.AlphaTestEnable = 1;
    blend.AlphaBlendEnable = 0;
    blend.SrcBlend = blend.DestBlend = blend.BlendOp = -1;
  }
  auto stage = [](intptr_t texture, int coords, int16_t colorOp, int16_t colorArg, int16_t alphaOp, int16_t alphaArg) {
    D3D9BLENDSTAGE s{};
    s.Texture = texture;
    s.TexCoordIndex = coords;
    s.ResultIsTemp = 0;  // every stage's result goes to the current register
    s.ColorOp = colorOp;
    s.ColorArg1 = colorArg;
    s.ColorArg2 = -1;
    s.AlphaOp = alphaOp;
    s.AlphaArg1 = alphaArg;
    s.AlphaArg2 = -1;
    return s;
  };
  // In stage 0 the current register is the diffuse colour, so the mask screen's own alpha plays no
  // part in the result.
  blend.Stages[0] = stage(reinterpret_cast<intptr_t>(static_cast<IDirect3DBaseTexture9*>(g_mask.screenTexture)), 0,
                          D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT);
  if (graphMode) {
    blend.Stages[1] = stage(reinterpret_cast<intptr_t>(static_cast<IDirect3DBaseTexture9*>(graphTexture)), 1,
                            D3DTOP_SELECTARG1, D3DTA_CURRENT, reverse ? D3DTOP_SELECTARG1 : D3DTOP_SUBTRACT,
                            reverse ? D3DTA_TEXTURE : D3DTA_TFACTOR);
    // Subtract takes the second argument from the first, here the factor's alpha of 255 less the
    // graph's. A graph alpha of 64 gives 191, so about 75% of the drawn colour is mixed with 25%
    // of the target's.
    if (!reverse) blend.Stages[1].AlphaArg2 = D3DTA_TEXTURE;
  } else {
    blend.Stages[1] = stage(reinterpret_cast<intptr_t>(static_cast<IDirect3DBaseTexture9*>(g_mask.imageTexture)), 1,
                            D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
  }
  blend.Stages[2] = stage(0, 0, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTOP_DISABLE, D3DTA_TEXTURE);
  blend.Stages[2].ColorArg2 = D3DTA_DIFFUSE;
  blend.Stages[2].AlphaArg2 = D3DTA_DIFFUSE;
  Graphics_D3D9_StateCache_SetStageBlend(&blend, 0, 0, 0);
  // A colour channel of the graph needs its shader; the alpha channel is the stages' own work.
  const int channel = MaskState.channel & 3;
  IDirect3DPixelShader9* channelShader =
      graphMode && channel != 0 && GraphSystem.ProgrammableShaders ? Graphics_D3D9_Shaders.maskChannel[reverse ? 1 : 0][channel]
                                                                  : nullptr;
  if (channelShader != nullptr) Graphics_D3D9_StateCache_SetPixelShader(channelShader, 0);

  Graphics_D3D9_BeginScene();
  // The flags must match the order of Vertex's fields; the positions are already in screen space,
  // so no matrix applies.
  Graphics_D3D9_StateCache_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
  struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u0, v0, u1, v1;
  };
  static_assert(sizeof(Vertex) == 40);
  const float tw = float(g_mask.width), th = float(g_mask.height);
  // Both coordinate sets count from the screen's origin, not the rectangle's corner. At x = 640 a
  // 1024-wide mask screen gives 0.625, while a 256-wide graph texture gives 2.5, past its edge.
  const float gw = graphMode ? float(graphPiece->textureWidth) : tw, gh = graphMode ? float(graphPiece->textureHeight) : th;
  Vertex v[4];
  const LONG xs[4] = {rect.left, rect.right, rect.left, rect.right};
  const LONG ys[4] = {rect.top, rect.top, rect.bottom, rect.bottom};
  // Pixel centres lie on whole coordinates in Direct3D 9. With left = 100 the edge is at 99.5 with
  // u = 100/1024, so pixel 100 samples 100.5/1024, the centre of texel 100.
  for (int i = 0; i < 4; ++i)
    v[i] = Vertex{float(xs[i]) - 0.5f, float(ys[i]) - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0, float(xs[i]) / tw,
                  float(ys[i]) / th, float(xs[i]) / gw, float(ys[i]) / gh};
  DxApi_IDirect3DDevice9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
  ++GraphSystem.DrawCallCount;
  if (channelShader != nullptr) Graphics_D3D9_StateCache_ResetPixelShader(0);
  Graphics_D3D9_EndScene();
  Graphics_D3D9_BeginScene();
  Graphics_D3D9_StateCache_SetDepthEnable(depth);
  Graphics_D3D9_StateCache_SetFogEnable(fog);
  // Later draws under the active mask go into the mask screen again; the target change resets the
  // viewport, so that is set once more.
  Graphics_D3D9_StateCache_SetRenderTarget(g_mask.screenSurface, 0);
  SetDrawAreaViewport();
  // The next draw sets its own stages and shader again.
  Graphics_D3D9_StateCache.StageSettingsDirty = 1;
  Graphics_D3D9_StateCache.Changed = 1;
  return 0;
}

// A nonzero flag fills the alpha with ones, so an unreversed bitmap mask lets nothing through; 0
// lets everything through. The front end's bitmap is not touched, and a failed lock still returns
// 0.
int Graphics_D3D9_Mask_Fill(int flag) {
  if (g_mask.imageTexture == nullptr) return 0;
  D3DLOCKED_RECT locked{};
  if (DxApi_IDirect3DTexture9_LockRect_AnyThread(g_mask.imageTexture, 0, &locked, nullptr, 0, 0) != S_OK) return 0;
  // The whole texture row by row (not the screen size): it never reaches past the texture.
  const size_t row = size_t(g_mask.width) * ImageBytesPerPixel();
  for (int y = 0; y < g_mask.height; ++y)
    std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, flag != 0 ? 0xFF : 0, row);
  DxApi_IDirect3DTexture9_UnlockRect_AnyThread(g_mask.imageTexture, 0, 0);
  return 0;
}

// Copies the part of the rectangle inside the draw area from the bitmap, one byte per pixel, into
// the texels' alpha. An empty part or a missing texture or bitmap returns 0; a failed lock returns
// -1.
int Graphics_D3D9_Mask_UpdateImageTexture(const RECT* rectIn) {
  if (g_mask.imageTexture == nullptr || MaskState.bitmap == nullptr) return 0;
  const RECT& area = DrawSettings.ClipArea;
  RECT r{std::max(rectIn->left, area.left), std::max(rectIn->top, area.top), std::min(rectIn->right, area.right),
         std::min(rectIn->bottom, area.bottom)};
  // Never past the bitmap nor the texture.
  r.right = std::min<LONG>({r.right, MaskState.width, g_mask.width});
  r.bottom = std::min<LONG>({r.bottom, MaskState.height, g_mask.height});
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  D3DLOCKED_RECT locked{};
  if (DxApi_IDirect3DTexture9_LockRect_AnyThread(g_mask.imageTexture, 0, &locked, &r, 0, 0) != S_OK) return -1;
  const int bpp = ImageBytesPerPixel();
  for (LONG y = r.top; y < r.bottom; ++y) {
    // Locking just r makes pBits point at r's top-left texel, so the destination counts from 0
    // while the bitmap is offset by r.top and r.left.
    const uint8_t* src = MaskState.bitmap + size_t(y) * MaskState.pitch + r.left;
    uint8_t* dst = static_cast<uint8_t*>(locked.pBits) + size_t(y - r.top) * locked.Pitch;
    // For x = 3 this is byte 15 with 4-byte texels and byte 7 with 2-byte ones.
    for (LONG x = 0; x < r.right - r.left; ++x) dst[x * bpp + bpp - 1] = src[x];  // the texel's top byte
  }
  DxApi_IDirect3DTexture9_UnlockRect_AnyThread(g_mask.imageTexture, 0, 0);
  return 0;
}

int Graphics_D3D9_Mask_ApplyEnabled() {
  Graphics_Platform_FlushVertices(0);
  IDirect3DSurface9* surface =
      MaskState.active && g_mask.screenSurface != nullptr ? g_mask.screenSurface : nullptr;
  // Without the mask, drawing goes back to the draw target: a shadow map being drawn into, a
  // graph or the screen.
  if (surface == nullptr) surface = Graphics_D3D9_ShadowMapTargetSurface();
  if (surface == nullptr) {
    const int target = DrawSettings.DrawTarget[0];
    surface = target >= 0 ? Graphics_D3D9_GraphTargetSurface(Graphics_Image_GetGraphInfo(target), DrawSettings.DrawTargetSurface[0])
                          : Graphics_D3D9_ScreenSurface();
  }
  // With no surface found, for instance for a deleted graph, the bound target stays.
  if (surface != nullptr) Graphics_D3D9_StateCache_SetRenderTarget(surface, 0);
  // The depth buffer depends on the mask and on the target, so it is chosen again after both are
  // settled.
  Graphics_Platform_ApplyDepthBuffer();
  SetDrawAreaViewport();
  return 0;
}

// Frees the current set, not one put aside. Clearing beginTarget makes an EndDraw without a new
// BeginDraw do nothing.
int Graphics_D3D9_Mask_ReleaseSurfaces() {
  DxApi_D3D9_ReleaseAndClear(g_mask.imageTexture);
  DxApi_D3D9_ReleaseAndClear(g_mask.screenSurface);
  DxApi_D3D9_ReleaseAndClear(g_mask.screenTexture);
  g_mask.beginMask = g_mask.beginTarget = nullptr;
  return 0;
}

}  // namespace ZeRad
