// The Direct3D 9 hardware filters (see d3d9_filter.h): per type the shader, the constant
// registers and the draw, on the shared pass set-up. Each draw saves every device state it
// touches (render targets, viewport, sampling of slots 0 and 1, depth test, shaders, the pixel
// constant registers it writes) and puts it back afterwards.
#include "library/d3d9/d3d9_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "library/core/handle_manager.h"
#include "library/core/log.h"
#include "library/d3d9/d3d9_blend.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_draw.h"
#include "library/d3d9/d3d9_platform.h"
#include "library/d3d9/d3d9_shader.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_texture.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/filter/filter_hardware.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light.h"
#include "library/graphics/shader.h"
#include "library/graphics/shadow_map.h"

namespace ZeRad {

namespace {

// The registers of the type being drawn (4 floats each) and how many it writes.
constexpr int kMaxRegisters = 21;
float g_registers[kMaxRegisters * 4];
int g_registerCount = 0;

float* Registers(int count) {
  std::fill_n(g_registers, kMaxRegisters * 4, 0.0f);
  g_registerCount = count;
  return g_registers;
}

// Screen-space vertex of the filter draws: position, colour and two coordinate pairs (the pass
// source and the second texture).
struct Vertex {
  float x, y, z, rhw;
  DWORD colour, specular;
  float u0, v0, u1, v1;
};
constexpr DWORD kVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

// A texture a pass reads or writes, with where the graph starts inside it.
struct PassTexture {
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* surface = nullptr;  // level 0 of the texture
  // Where a pass draws: a multisampled graph's multisample surface (its texture takes the samples
  // after the draw), else the level surface.
  IDirect3DSurface9* target = nullptr;
  GRAPHTEX_D3D9* multisampled = nullptr;
  int x = 0, y = 0;               // the graph's top-left inside the texture
  int width = 0, height = 0;      // the graph's size
  float texWidth = 1, texHeight = 1;
};

// A Graph, or a ShadowMap (whose objects are made here where they are missing).
bool ResolveGraph(int handle, PassTexture* out) {
  if (SHADOWMAPHANDLEDATA* map = Graphics_ShadowMap_GetInfo(handle); map != nullptr) {
    if (Graphics_D3D9_CreateShadowMapTexture(map, 0) != 0) return false;
    out->texture = static_cast<IDirect3DTexture9*>(map->backend->objects[0]);
    out->surface = out->target = static_cast<IDirect3DSurface9*>(map->backend->objects[1]);
    out->width = map->width;
    out->height = map->height;
    out->texWidth = static_cast<float>(map->width);
    out->texHeight = static_cast<float>(map->height);
    return out->texture != nullptr && out->surface != nullptr;
  }
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(handle);
  if (g == nullptr || g->source == nullptr || !g->source->format.hardwareTexture || g->source->pieceCount < 1)
    return false;
  const GRAPHTEXPIECE& piece = g->source->pieces[0];
  GRAPHTEX_D3D9* t = Graphics_D3D9_PieceRecord(&piece);
  int tw = 0, th = 0;
  if (t == nullptr || t->texture == nullptr || GetGraphTextureDimensions(handle, &tw, &th) != 0 || tw <= 0 || th <= 0)
    return false;
  out->texture = t->texture;
  out->surface = t->surfaces[0];
  out->target = t->multisampleSurface != nullptr ? t->multisampleSurface : t->surfaces[0];
  out->multisampled = t->multisampleSurface != nullptr ? t : nullptr;
  out->x = g->useX - piece.x;
  out->y = g->useY - piece.y;
  out->width = g->width;
  out->height = g->height;
  out->texWidth = static_cast<float>(tw);
  out->texHeight = static_cast<float>(th);
  return true;
}

bool ResolveScreen(PassTexture* out) {
  IDirect3DSurface9* surface = Graphics_D3D9_ScreenSurface();
  D3DSURFACE_DESC desc{};
  if (surface == nullptr || DxApi_IDirect3DSurface9_GetDesc(surface, &desc) != S_OK) return false;
  out->surface = out->target = surface;
  out->texWidth = static_cast<float>(desc.Width);
  out->texHeight = static_cast<float>(desc.Height);
  return true;
}

int TextureSize(int graph, float* w, float* h) {
  int tw = 0, th = 0;
  if (GetGraphTextureDimensions(graph, &tw, &th) != 0 || tw <= 0 || th <= 0) return -1;
  *w = static_cast<float>(tw);
  *h = static_cast<float>(th);
  return 0;
}

bool Ready() { return DxApi_IsD3D9DeviceCreated() != 0; }

// The named pixel shader of the package: a Shader handle made once and kept in the slot of the
// filter shader table, which hears when the handle is deleted. The pass binds its device object.
IDirect3DPixelShader9* NamedShader(int slot, const char* name, const char16_t* failure) {
  if (slot < 0 || slot >= kFilterShaderTableSize) return nullptr;
  int32_t* table = GraphFilter_ShaderTable();
  if (table[slot] < 0) {
    const int shader = name != nullptr ? GraphFilter_D3D9_CreateShader(name, kShaderKindPixel) : -1;
    if (shader < 0) {
      GraphFilter_LogShaderFailure(failure, name);
      return nullptr;
    }
    table[slot] = shader;
    Handle_SetDeleteNotify(shader, &table[slot]);
  }
  const SHADERHANDLEDATA* record = Graphics_Shader_GetInfo(table[slot]);
  return record != nullptr && record->backend != nullptr ? static_cast<IDirect3DPixelShader9*>(record->backend->objects[0])
                                                         : nullptr;
}

IDirect3DPixelShader9* SlotShader(int slot) {
  return NamedShader(slot, GraphFilter_ShaderFileName(slot, kGraphicsBackendD3D9),
                     u"フィルター用シェーダーの作成に失敗しました");
}

// The device rasterizes a screen-space quad with its corners moved right and down by just under
// half a pixel (kRasterShift short of it), so each pixel centre meets the coordinates a little
// past its own: moved back by that much, bilinear reads land on texel centres and take nothing
// of the neighbours.
constexpr float kRasterShift = 1.0f / 256.0f;

void CentreCoordinates(Vertex* quad) {
  const float dx = quad[1].x - quad[0].x, dy = quad[2].y - quad[0].y;
  if (dx == 0.0f || dy == 0.0f) return;
  const float du0 = (quad[1].u0 - quad[0].u0) / dx, du1 = (quad[1].u1 - quad[0].u1) / dx;
  const float dv0 = (quad[2].v0 - quad[0].v0) / dy, dv1 = (quad[2].v1 - quad[0].v1) / dy;
  for (int i = 0; i < 4; ++i) {
    quad[i].u0 -= kRasterShift * du0;
    quad[i].u1 -= kRasterShift * du1;
    quad[i].v0 -= kRasterShift * dv0;
    quad[i].v1 -= kRasterShift * dv1;
  }
}

RECT Offset(RECT r, int x, int y) { return RECT{r.left + x, r.top + y, r.right + x, r.bottom + y}; }

// The device states a filter draw changes, put back by Restore.
struct SavedDrawState {
  IDirect3DSurface9* targets[8];
  IDirect3DSurface9* depthSurface;  // held while the draw runs without it
  int magFilter[2], minFilter[2], addressU[2], addressV[2];
  int depth;
  D3DVIEWPORT9 viewport;
  IDirect3DVertexShader9* vertexShader;
  IDirect3DPixelShader9* pixelShader;
  int vertexShaderIsBase, pixelShaderIsBase;
  int constantLayers;
};

SavedDrawState Save() {
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  SavedDrawState s{};
  std::memcpy(s.targets, c.RenderTargets, sizeof s.targets);
  for (int i = 0; i < 2; ++i) {
    s.magFilter[i] = c.MagFilter[i];
    s.minFilter[i] = c.MinFilter[i];
    s.addressU[i] = c.AddressU[i];
    s.addressV[i] = c.AddressV[i];
  }
  s.depth = c.DepthEnable;
  s.viewport = c.Viewport;
  s.vertexShader = c.VertexShader;
  s.pixelShader = c.PixelShader;
  s.vertexShaderIsBase = c.VertexShaderIsBase;
  s.pixelShaderIsBase = c.PixelShaderIsBase;
  s.constantLayers = Graphics_D3D9_ShaderConstants.ActiveMask;
  // The draw target's depth buffer is of the target's size and sampling, which a work texture
  // need not share: with it bound the device would draw nothing.
  DxApi_IDirect3DDevice9_GetDepthStencilSurface(&s.depthSurface);
  if (s.depthSurface != nullptr) DxApi_IDirect3DDevice9_SetDepthStencilSurface(nullptr);
  return s;
}

void Restore(SavedDrawState& s) {
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  if (s.depthSurface != nullptr) {
    DxApi_IDirect3DDevice9_SetDepthStencilSurface(s.depthSurface);
    DxApi_D3D9_ReleaseAndClear(s.depthSurface);
  }
  if (s.pixelShader != nullptr)
    Graphics_D3D9_StateCache_SetPixelShader(s.pixelShader, s.pixelShaderIsBase);
  else
    Graphics_D3D9_StateCache_ResetPixelShader(0);
  if (s.vertexShader != nullptr) Graphics_D3D9_StateCache_SetVertexShader(s.vertexShader, s.vertexShaderIsBase);
  for (int i = 0; i < 8; ++i) Graphics_D3D9_StateCache_SetRenderTarget(s.targets[i], i);
  // The draw preparation may have moved these through the cache: device and cache take the
  // saved values again.
  for (DWORD i = 0; i < 2; ++i) {
    DxApi_IDirect3DDevice9_SetSamplerState(i, D3DSAMP_MAGFILTER, DWORD(s.magFilter[i]));
    DxApi_IDirect3DDevice9_SetSamplerState(i, D3DSAMP_MINFILTER, DWORD(s.minFilter[i]));
    DxApi_IDirect3DDevice9_SetSamplerState(i, D3DSAMP_ADDRESSU, DWORD(s.addressU[i]));
    DxApi_IDirect3DDevice9_SetSamplerState(i, D3DSAMP_ADDRESSV, DWORD(s.addressV[i]));
    c.MagFilter[i] = s.magFilter[i];
    c.MinFilter[i] = s.minFilter[i];
    c.AddressU[i] = s.addressU[i];
    c.AddressV[i] = s.addressV[i];
  }
  Graphics_D3D9_StateCache_SetDepthEnable(s.depth);
  const int force = c.Force;
  c.Force = 1;
  Graphics_D3D9_StateCache_SetViewport(s.viewport);
  c.Force = force;
  if (g_registerCount > 0)
    Graphics_D3D9_ShaderConstant_ResetRange(&Graphics_D3D9_ShaderConstants, kD3D9ConstPixelFloat, 1, 0, g_registerCount);
  Graphics_D3D9_ShaderConstant_SetActiveLayers(&Graphics_D3D9_ShaderConstants, s.constantLayers);
}

// The type's registers into layer 1 of the constant record, which sends them to the device.
void WriteRegisters() {
  if (g_registerCount <= 0) return;
  Graphics_D3D9_ShaderConstant_SetActiveLayers(&Graphics_D3D9_ShaderConstants, 3);
  Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, kD3D9ConstPixelFloat, 1, 0, g_registers,
                                        g_registerCount, 1);
}

// One draw of a pass with its rectangles given: source rectangle in graph coordinates of the pass
// source, output rectangle in those of the pass output; corners, when given, replace the quad
// made from the rectangles.
int DrawRects(IDirect3DPixelShader9* ps, GRAPHFILTER_REQUEST* r, int bilinear, const RECT& sourceRect,
              const RECT& outputRect, int secondGraph, const Vertex* corners) {
  if (!Ready() || ps == nullptr) return -1;
  PassTexture source, output, second;
  if (!ResolveGraph(r->source, &source)) return -1;
  if (r->destination == kBackScreen) {
    if (!ResolveScreen(&output)) return -1;
  } else if (!ResolveGraph(r->destination, &output) || output.target == nullptr) {
    return -1;
  }
  RECT secondRect{};
  if (r->blendFlag) {
    if (!ResolveGraph(r->secondGraph, &second)) return -1;
    if (r->secondPosFlag == 0) {
      secondRect = RECT{0, 0, second.width, second.height};
    } else if (r->secondEndFlag != 0) {
      secondRect = RECT{r->secondX, r->secondY, r->secondEndX, r->secondEndY};
    } else {
      secondRect = RECT{r->secondX, r->secondY, r->secondX + (r->x2 - r->x1), r->secondY + (r->y2 - r->y1)};
    }
  } else if (secondGraph >= 0) {
    if (!ResolveGraph(secondGraph, &second)) return -1;
    secondRect = RECT{0, 0, second.width, second.height};
  }
  secondRect = Offset(secondRect, second.x, second.y);
  Vertex quad[4];
  if (corners != nullptr) {
    std::copy(corners, corners + 4, quad);
  } else {
    const RECT from = Offset(sourceRect, source.x, source.y);
    const RECT to = Offset(outputRect, output.x, output.y);
    for (int i = 0; i < 4; ++i) {
      const bool right = (i & 1) != 0, bottom = (i & 2) != 0;
      Vertex& v = quad[i];
      v.x = static_cast<float>(right ? to.right : to.left) - 0.5f;
      v.y = static_cast<float>(bottom ? to.bottom : to.top) - 0.5f;
      v.z = 0.0f;
      v.rhw = 1.0f;
      v.colour = v.specular = 0xFFFFFFFF;
      v.u0 = static_cast<float>(right ? from.right : from.left) / source.texWidth;
      v.v0 = static_cast<float>(bottom ? from.bottom : from.top) / source.texHeight;
      v.u1 = static_cast<float>(right ? secondRect.right : secondRect.left) / second.texWidth;
      v.v1 = static_cast<float>(bottom ? secondRect.bottom : secondRect.top) / second.texHeight;
    }
  }
  CentreCoordinates(quad);
  Graphics_Platform_FlushVertices(0);
  Graphics_D3D9_EndScene();
  SavedDrawState saved = Save();
  Graphics_D3D9_StateCache_SetRenderTarget(output.target, 0);
  for (int i = 1; i < 8; ++i) Graphics_D3D9_StateCache_SetRenderTarget(nullptr, i);
  D3DVIEWPORT9 viewport{0, 0, static_cast<DWORD>(output.texWidth), static_cast<DWORD>(output.texHeight), 0.0f, 1.0f};
  Graphics_D3D9_StateCache_SetViewport(viewport);
  Graphics_D3D9_BeginScene();
  // The pass goes through the user-shader draw preparation: its textures in the user-shader slots
  // 0 and 1 (put back after the draw), blending and the alpha test from the filter's draw state
  // that Begin set for the whole call, the transformed-vertex format. The filter's pixel shader is
  // bound after it, with no vertex shader.
  const int32_t userTextures[2] = {UserShaders.textures[0], UserShaders.textures[1]};
  const int32_t userPixelShader = UserShaders.pixelShader;
  UserShaders.textures[0] = r->source;
  UserShaders.textures[1] = r->blendFlag ? r->secondGraph : std::max(secondGraph, 0);
  UserShaders.pixelShader = 0;
  Graphics_D3D9_PrepareDrawForUserShader(0, -1, 1, 1);
  Graphics_D3D9_StateCache_ResetVertexShader(0);
  const DWORD filter = bilinear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  for (DWORD i = 0; i < 2; ++i) {
    DxApi_IDirect3DDevice9_SetSamplerState(i, D3DSAMP_MAGFILTER, filter);
    DxApi_IDirect3DDevice9_SetSamplerState(i, D3DSAMP_MINFILTER, filter);
    DxApi_IDirect3DDevice9_SetSamplerState(i, D3DSAMP_ADDRESSU, DWORD(D3DTADDRESS_CLAMP));
    DxApi_IDirect3DDevice9_SetSamplerState(i, D3DSAMP_ADDRESSV, DWORD(D3DTADDRESS_CLAMP));
  }
  Graphics_D3D9_StateCache_SetFVF(kVertexFormat);
  WriteRegisters();
  Graphics_D3D9_StateCache_SetPixelShader(ps, 0);
  const HRESULT hr = DxApi_IDirect3DDevice9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
  GraphSystem.DrawCallCount += 1;
  UserShaders.textures[0] = userTextures[0];
  UserShaders.textures[1] = userTextures[1];
  UserShaders.pixelShader = userPixelShader;
  Graphics_D3D9_EndScene();
  if (output.multisampled != nullptr) Graphics_D3D9_ResolveMultiSampleSurface(output.multisampled, 0);
  Restore(saved);
  return hr == S_OK ? 0 : -1;
}

int DrawPass(IDirect3DPixelShader9* ps, GRAPHFILTER_REQUEST* r, int bilinear, int divisor, int secondGraph,
             const Vertex* corners) {
  RECT out = GraphFilter_PassOutputRect(r);
  if (divisor > 0 && divisor != r->divisor) {
    out.right = out.left + (r->x2 - r->x1) / divisor;
    out.bottom = out.top + (r->y2 - r->y1) / divisor;
  }
  return DrawRects(ps, r, bilinear, GraphFilter_PassSourceRect(r), out, secondGraph, corners);
}

// A plain draw: point sampling, nothing else bound.
int PlainPass(int slot, GRAPHFILTER_REQUEST* r) {
  if (!Ready()) return -1;
  IDirect3DPixelShader9* ps = SlotShader(slot);
  if (ps == nullptr) return -1;
  return DrawPass(ps, r, 0, 1, -1, nullptr);
}

// ---- the pass hooks ----

bool IsHsb(int type) { return type == kFilterHSB || type == kFilterPmaFirst + (kFilterHSB - 3); }

// The HSB conversion's intermediate image holds hue, saturation and lightness: 8-bit channels
// would move the hue by up to a 510th of the colour circle, so it is a float work texture.
bool g_floatIntermediate = false;
constexpr int kWorkKindFloat32 = 2;

// The front end's draw state a filter call runs under, set by Begin for the whole call and put
// back by End: no depth, blend mode 14 (colour and alpha written as they come) at 255 unless the
// request asks for another output blend, bilinear sampling, an alpha test that passes everything,
// no fog and no lighting.
struct CallDrawState {
  bool set;
  int depth, blendMode, blendParam, sampling, alphaTestMode, alphaTestRef, fog, lighting;
};
CallDrawState g_callState{};

void SetCallDrawState(int outputBlendMode) {
  CallDrawState& s = g_callState;
  s = CallDrawState{true,
                    DrawSettings.ZEnable3D,
                    DrawSettings.BlendMode,
                    DrawSettings.BlendParam,
                    DrawSettings.SamplingMode,
                    DrawSettings.AlphaTestMode,
                    DrawSettings.AlphaTestRef,
                    DrawSettings.FogEnable,
                    LightSystem.lightingDisabled ? 0 : 1};
  SetDepthEnable3D(0);
  SetBlendMode(outputBlendMode != 0 ? outputBlendMode : 14, 255);
  SetDrawFilterMode(1);
  SetAlphaTestMode(8, 0);
  EnableFog(0);
  SetLightingEnable(0);
}

void RestoreCallDrawState() {
  CallDrawState& s = g_callState;
  if (!s.set) return;
  s.set = false;
  SetLightingEnable(s.lighting);
  EnableFog(s.fog);
  SetAlphaTestMode(s.alphaTestMode, s.alphaTestRef);
  SetDrawFilterMode(s.sampling);
  SetBlendMode(s.blendMode, s.blendParam);
  SetDepthEnable3D(s.depth);
}

int Begin(GRAPHFILTER_REQUEST* r, const GRAPHFILTER_PARAM* param) {
  r->passCount = 1;
  if (!r->blendFlag) {
    if (r->type == kFilterGauss) r->passCount = 2;
    // An HSB change that turns the hue converts to hue, saturation and brightness in a first
    // pass. Type 1 sets the hue in one pass; every other type turns it, as type 0 does (the
    // software filter reads them so, and there is no shader of their own).
    if (IsHsb(r->type) && param != nullptr && param->hsbKind != 1) r->passCount = 2;
  }
  g_floatIntermediate = r->passCount == 2 && IsHsb(r->type) && !r->blendFlag;
  // A gradient map that is the multisampled draw target holds what was drawn into it in its
  // samples only: they go into its texture first, so that the map is read as drawn.
  if (!r->blendFlag && r->type == kFilterGradientMap && r->drawTargetRecord != nullptr && param != nullptr &&
      Graphics_Image_GetGraphInfo(param->gradientGraph) == r->drawTargetRecord) {
    Graphics_Platform_FlushVertices(0);
    Graphics_D3D9_EndScene();
    const int face = std::clamp(DrawSettings.DrawTargetSurface[0], 0, 5);
    if (GRAPHSOURCE* source = r->drawTargetRecord->source; source != nullptr)
      for (int p = 0; p < source->pieceCount; ++p)
        Graphics_D3D9_ResolveMultiSampleSurface(Graphics_D3D9_PieceRecord(&source->pieces[p]), face);
  }
  // Every pass goes through a work texture, also in place into a drawable graph.
  r->workFlag = 1;
  SetCallDrawState(r->outputBlendMode);
  return 0;
}

int WorkTexture(int floatFlag, int channelBits, int width, int height, int index) {
  // The first of two passes writes work texture 0.
  if (g_floatIntermediate && index == 0) return GraphFilter_WorkGraph(kWorkKindFloat32, 1, 32, width, height, 0);
  // Float work textures keep the channel depth of the graph they stand in for.
  if (floatFlag && channelBits == 32) return GraphFilter_WorkGraph(kWorkKindFloat32, 1, 32, width, height, index);
  return GraphFilter_WorkGraph(floatFlag ? 1 : 0, floatFlag, floatFlag ? 16 : 0, width, height, index);
}

// A texture piece of the source graph into the work graph at its place in the graph, unfiltered.
int CopyPiece(const GRAPHINFO* g, int index, int workGraph) {
  const GRAPHTEXPIECE& piece = g->source->pieces[index];
  GRAPHTEX_D3D9* t = Graphics_D3D9_PieceRecord(&piece);
  PassTexture work;
  if (t == nullptr || t->surfaces[0] == nullptr || !ResolveGraph(workGraph, &work) || work.surface == nullptr)
    return -1;
  const int left = std::max(0, piece.x - g->useX), top = std::max(0, piece.y - g->useY);
  const int right = std::min(g->width, piece.x - g->useX + piece.usedWidth);
  const int bottom = std::min(g->height, piece.y - g->useY + piece.usedHeight);
  if (left >= right || top >= bottom) return 0;
  const RECT from{left + g->useX - piece.x, top + g->useY - piece.y, right + g->useX - piece.x,
                  bottom + g->useY - piece.y};
  const RECT to{left, top, right, bottom};
  Graphics_Platform_FlushVertices(0);
  Graphics_D3D9_EndScene();
  return DxApi_IDirect3DDevice9_StretchRect(t->surfaces[0], &from, work.surface, &to, D3DTEXF_NONE) == S_OK ? 0 : -1;
}

const GRAPHFILTER_PASS_SETUP kPassSetup{WorkTexture, CopyPiece, 1};

int BeginPass(GRAPHFILTER_REQUEST* r, int* input, int* output) {
  return GraphFilter_BeginPassShared(r, input, output, kPassSetup);
}

int End() {
  g_floatIntermediate = false;
  RestoreCallDrawState();
  return 0;
}

// The final copy: into a shadow map by a copy between surfaces (the graphs' copy takes graphs only).
int Finish(GRAPHFILTER_REQUEST* r, int lastOutput, int result) {
  if (result >= 0 && lastOutput >= 0 && lastOutput != r->destination &&
      Graphics_ShadowMap_GetInfo(r->destination) != nullptr) {
    PassTexture from, to;
    if (!ResolveGraph(lastOutput, &from) || !ResolveGraph(r->destination, &to)) return 0;
    const RECT out = GraphFilter_PassOutputRect(r);
    const RECT at = Offset(out, from.x, from.y);
    Graphics_Platform_FlushVertices(0);
    Graphics_D3D9_EndScene();
    DxApi_IDirect3DDevice9_StretchRect(from.surface, &at, to.surface, &out, D3DTEXF_NONE);
    return 0;
  }
  return GraphFilter_FinishShared(r, lastOutput, result);
}

// ---- the types ----

int BlendBasic(GRAPHFILTER_REQUEST* r, int) {
  if (!Ready()) return -1;
  IDirect3DPixelShader9* ps = SlotShader(kFilterSlotBlend + r->type);
  if (ps == nullptr) return -1;
  float* c = Registers(2);
  std::fill_n(c, 4, r->blendRatio);
  std::fill_n(c + 4, 4, 1.0f);
  return DrawPass(ps, r, r->samplingFlag, 1, -1, nullptr);
}

IDirect3DPixelShader9* PrecompiledMix(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "RGBAMix_%03d.pso", number);
  return NamedShader(kFilterSlotRGBAMixPrecompiled + number, name, u"RGBAMixS フィルター用シェーダーの作成に失敗しました");
}

IDirect3DPixelShader9* FormedMix(int slot) {
  return NamedShader(slot, GraphFilter_ShaderFileName(slot, kGraphicsBackendD3D9),
                     u"RGBAMixS フィルター用シェーダーの作成に失敗しました");
}

int BlendRGBAMix(GRAPHFILTER_REQUEST* r, int red, int green, int blue, int alpha, int pma) {
  if (!Ready()) return -1;
  return GraphFilter_DrawChannelMix(r, red, green, blue, alpha, pma, PrecompiledMix, FormedMix, SlotShader,
                                    [&](IDirect3DPixelShader9* ps, const int* s) {
                                      if (ps == nullptr) return -1;
                                      float* c = Registers(2);
                                      std::fill_n(c, 4, r->blendRatio);
                                      for (int i = 0; i < 4; ++i) c[4 + i] = static_cast<float>(s[i]) + 0.5f;
                                      return DrawPass(ps, r, 0, 1, -1, nullptr);
                                    });
}

// Four explicit corners of the W x H output at (0, 0): the base coordinates 0..1 over the whole
// source texture, moved by the shader's first tap (bicubic: half a texel left, one and a half up;
// Lanczos-3: half a texel left, two and a half up).
int Resample(GRAPHFILTER_REQUEST* r, int width, int height, bool bicubic) {
  if (!Ready() || width <= 0 || height <= 0) return -1;
  IDirect3DPixelShader9* ps = SlotShader(bicubic ? kFilterSlotBicubic : kFilterSlotLanczos3);
  float w = 0, h = 0;
  if (ps == nullptr || TextureSize(r->source, &w, &h) != 0) return -1;
  float* c = Registers(2);
  c[0] = w;
  c[1] = h;
  c[4] = (bicubic ? 2.0f : 1.0f) / w;
  const float up = bicubic ? 1.5f : 2.5f;
  Vertex corners[4];
  for (int i = 0; i < 4; ++i) {
    const bool right = (i & 1) != 0, bottom = (i & 2) != 0;
    corners[i] = Vertex{(right ? static_cast<float>(width) : 0.0f) - 0.5f,
                        (bottom ? static_cast<float>(height) : 0.0f) - 0.5f,
                        0.0f,
                        1.0f,
                        0xFFFFFFFF,
                        0xFFFFFFFF,
                        (right ? 1.0f : 0.0f) - 0.5f / w,
                        (bottom ? 1.0f : 0.0f) - up / h,
                        0.0f,
                        0.0f};
  }
  return DrawPass(ps, r, 0, 1, -1, corners);
}

int Bicubic(GRAPHFILTER_REQUEST* r, int width, int height) { return Resample(r, width, height, true); }
int Lanczos3(GRAPHFILTER_REQUEST* r, int width, int height) { return Resample(r, width, height, false); }

int BrightClip(GRAPHFILTER_REQUEST* r, int comparison, float threshold, int fillFlag, const FLOAT4COLOR* fill,
               int pma) {
  if (!Ready()) return -1;
  float* c = Registers(fill != nullptr ? 3 : 2);
  std::fill_n(c, 4, threshold);
  c[4] = kLumR;
  c[5] = kLumG;
  c[6] = kLumB;
  if (fill != nullptr) PutColor(c + 8, *fill);
  return PlainPass(kFilterSlotBrightClip + 4 * (comparison == 5 ? 1 : 0) + 2 * (fillFlag == 1 ? 1 : 0) + pma, r);
}

int BrightnessScale(GRAPHFILTER_REQUEST* r, int low, int high, int pma) {
  if (!Ready()) return -1;
  float* c = Registers(1);
  c[0] = static_cast<float>(low) / 255.0f;
  c[1] = 255.0f / static_cast<float>(high - low);
  return PlainPass(kFilterSlotBrightnessScale + pma, r);
}

int DownScale(GRAPHFILTER_REQUEST* r, int divisor) {
  if (!Ready() || Graphics_Image_GetGraphInfo(r->source) == nullptr) return -1;
  const int factor = divisor == 8 ? 8 : (divisor == 4 ? 4 : 2);
  IDirect3DPixelShader9* ps = SlotShader(kFilterSlotDownScale + (factor == 2 ? 0 : (factor == 4 ? 1 : 2)));
  float w = 0, h = 0;
  if (ps == nullptr || TextureSize(r->source, &w, &h) != 0) return -1;
  const int reach = factor == 2 ? 0 : (factor == 4 ? 1 : 3);
  const int perSide = factor == 2 ? 1 : reach + 1;
  float* c = Registers(perSide * perSide);
  int n = 0;
  for (int y = -reach; y <= reach; y += 2)
    for (int x = -reach; x <= reach; x += 2, ++n) {
      c[4 * n] = static_cast<float>(x) / w;
      c[4 * n + 1] = static_cast<float>(y) / h;
    }
  return DrawPass(ps, r, 1, factor, -1, nullptr);
}

int Gauss(GRAPHFILTER_REQUEST* r, int width, float, const float* weights) {
  if (!Ready()) return -1;
  if (Graphics_Image_GetGraphInfo(r->source) == nullptr && Graphics_ShadowMap_GetInfo(r->source) == nullptr)
    return -1;
  IDirect3DPixelShader9* ps = SlotShader(kFilterSlotGauss + (width <= 8 ? 0 : (width <= 16 ? 1 : 2)));
  float w = 0, h = 0;
  if (ps == nullptr || TextureSize(r->source, &w, &h) != 0) return -1;
  float* c = Registers(21);
  c[0] = w;
  c[1] = h;
  std::copy(weights, weights + 16, c + 4);
  const bool horizontal = r->passIndex == 0;
  for (int k = 0; k < 16; ++k) {
    const float distance = k == 0 ? 0.0f : static_cast<float>(2 * k) - 0.5f;
    c[20 + 4 * k] = horizontal ? distance / w : 0.0f;
    c[21 + 4 * k] = horizontal ? 0.0f : distance / h;
  }
  const int result = DrawPass(ps, r, 1, 1, -1, nullptr);
  if (result != 0 || !horizontal) return result;
  // The vertical pass reads below the rectangle: the rows from its bottom to the bottom of the
  // output texture take the blurred last row, so the column blur finds the edge repeated there.
  // That row is blurred again from the source rather than read from the output, which is the
  // texture being drawn into: a draw cannot sample its own render target.
  // The corners carry the last source row's centre as a constant v, so no row above or below
  // leaks into it through the bilinear reads.
  float ow = 0, oh = 0;
  if (r->destination == kBackScreen || TextureSize(r->destination, &ow, &oh) != 0) return result;
  const RECT out = GraphFilter_PassOutputRect(r);
  PassTexture source;
  if (static_cast<float>(out.bottom) >= oh || !ResolveGraph(r->source, &source)) return result;
  const float v = (static_cast<float>(r->y2 + source.y) - 0.5f) / h;
  const float u0 = static_cast<float>(r->x1 + source.x) / w, u1 = static_cast<float>(r->x2 + source.x) / w;
  Vertex corners[4];
  for (int i = 0; i < 4; ++i) {
    const bool right = (i & 1) != 0, bottom = (i & 2) != 0;
    corners[i] = Vertex{static_cast<float>(right ? out.right : out.left) - 0.5f,
                        (bottom ? oh : static_cast<float>(out.bottom)) - 0.5f,
                        0.0f,
                        1.0f,
                        0xFFFFFFFF,
                        0xFFFFFFFF,
                        right ? u1 : u0,
                        v,
                        0.0f,
                        0.0f};
  }
  DrawPass(ps, r, 1, 1, -1, corners);
  return result;
}

int GradientMap(GRAPHFILTER_REQUEST* r, int gradientGraph, int reverse, int pma) {
  if (!Ready()) return -1;
  IDirect3DPixelShader9* ps = SlotShader(kFilterSlotGradientMap + 2 * (reverse != 0 ? 1 : 0) + pma);
  if (ps == nullptr) return -1;
  PutLuminance(Registers(1));
  return DrawPass(ps, r, 0, 1, gradientGraph, nullptr);
}

int Hsb(GRAPHFILTER_REQUEST* r, int kind, float hue, float saturation, float brightness, int pma) {
  if (!Ready()) return -1;
  float* c = Registers(3);
  c[0] = hue;
  c[1] = saturation > 0.0f ? saturation * 5.0f : saturation;
  c[2] = brightness;
  std::fill_n(c + 4, 4, 0.5f);
  std::fill_n(c + 8, 4, 1.0f);
  return PlainPass(kFilterSlotHsb + pma + 2 * (kind == 1 ? 2 : std::clamp(r->passIndex, 0, 1)), r);
}

int InterpolatedAlpha(GRAPHFILTER_REQUEST* r) {
  Registers(0);
  return PlainPass(kFilterSlotInterpolatedAlpha, r);
}
int Invert(GRAPHFILTER_REQUEST* r, int pma) {
  Registers(0);
  return PlainPass(kFilterSlotInvert + pma, r);
}
int PremultipliedAlpha(GRAPHFILTER_REQUEST* r) {
  Registers(0);
  return PlainPass(kFilterSlotPremultipliedAlpha, r);
}

int Level(GRAPHFILTER_REQUEST* r, float inLow, float inHigh, float, float outLow, float outHigh, int pma) {
  if (!Ready()) return -1;
  IDirect3DPixelShader9* ps = SlotShader(kFilterSlotLevel + pma);
  if (ps == nullptr) return -1;
  float* c = Registers(1);
  c[0] = inLow;
  c[1] = 1.0f / (inHigh - inLow);
  c[2] = outLow;
  c[3] = outHigh;
  return DrawPass(ps, r, 1, 1, GraphFilter_ShaderTable()[kFilterSlotLevelLookupGraph], nullptr);
}

int Mono(GRAPHFILTER_REQUEST* r, float cb, float cr) {
  if (!Ready()) return -1;
  float* c = Registers(2);
  PutLuminance(c);
  c[4] = cr * 1.402f;
  c[5] = -(cb * 0.34414f) - cr * 0.71414f;
  c[6] = cb * 1.772f;
  return PlainPass(kFilterSlotMono, r);
}

int Replacement(GRAPHFILTER_REQUEST* r, uint32_t target, uint32_t color, int pma) {
  if (!Ready()) return -1;
  float* c = Registers(2);
  PutPacked(c, target);
  PutPacked(c + 4, color);
  return PlainPass(kFilterSlotReplacement + pma, r);
}

int TwoColor(GRAPHFILTER_REQUEST* r, float threshold, const FLOAT4COLOR* low, const FLOAT4COLOR* high, int pma) {
  if (!Ready()) return -1;
  float* c = Registers(3);
  PutLuminance(c);
  c[3] = threshold / 255.0f;
  PutColor(c + 4, *low);
  PutColor(c + 8, *high);
  return PlainPass(kFilterSlotTwoColor + pma, r);
}

int YuvToRgb(GRAPHFILTER_REQUEST* r, int uvGraph) {
  if (!Ready()) return -1;
  const bool rightAlpha = r->type == kFilterYUVToRGBRRA || r->type == kFilterYUVToRGBRRAWithUV;
  IDirect3DPixelShader9* ps = SlotShader(kFilterSlotYuvToRgb + 2 * (rightAlpha ? 1 : 0) + (uvGraph >= 0 ? 1 : 0));
  if (ps == nullptr) return -1;
  int sw = 0, sh = 0;
  float tw = 0, th = 0;
  if (GetGraphDimensions(r->source, &sw, &sh) != 0 || TextureSize(r->source, &tw, &th) != 0) return -1;
  const float sx = static_cast<float>(sw) / tw, sy = static_cast<float>(sh) / th;
  float* c = Registers(0);
  if (uvGraph >= 0) {
    int uw = 0, uh = 0;
    float utw = 0, uth = 0;
    if (GetGraphDimensions(uvGraph, &uw, &uh) != 0 || TextureSize(uvGraph, &utw, &uth) != 0) return -1;
    const float ux = static_cast<float>(uw) / utw, uy = static_cast<float>(uh) / uth;
    Registers(1);
    c[0] = ux / sx;
    c[1] = uy / sy;
    c[2] = sx * 0.5f;
    c[3] = ux * 0.5f;
  } else if (rightAlpha) {
    Registers(1);
    c[2] = sx * 0.5f;
  }
  return DrawPass(ps, r, 0, 1, uvGraph, nullptr);
}

const GRAPHFILTER_BACKEND kBackend = {
    Begin, BeginPass, End, Finish,
    BlendBasic, BlendRGBAMix, Bicubic, BrightClip, BrightnessScale, DownScale, nullptr, Gauss,
    GradientMap, Hsb, InterpolatedAlpha, Invert, Lanczos3, Level, Mono, PremultipliedAlpha, Replacement,
    nullptr, TwoColor, YuvToRgb, nullptr,
};

}  // namespace

void GraphFilter_D3D9_Register() { GraphFilter_RegisterBackend(kGraphicsBackendD3D9, &kBackend); }

int GraphFilter_D3D9_CreateShader(const char* name, int kind) {
  if (Graphics_D3D9_ShaderPackage_Load() == 0) return -1;
  const D3D9SHADERCODE code = Graphics_D3D9_ShaderPackage_Find(name);
  if (code.code == nullptr) return -1;
  return Graphics_Shader_CreateHandle(kind, code.code, static_cast<int>(code.size), 0, 0, nullptr);
}

}  // namespace ZeRad
