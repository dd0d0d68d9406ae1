// The Direct3D 11 objects behind the front end's buffer and shadow-map handles: the ID3D11Buffer
// of a vertex or index buffer (updated by element ranges), the constant-buffer record of a
// shader constant buffer, and a shadow map's colour texture with its views and its depth
// texture with its depth view, made when the map is first used and released with it.
#include <algorithm>

#include "library/core/log.h"
#include "library/d3d11/d3d11_constant_buffer.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_resources.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/buffer.h"
#include "library/graphics/shadow_map.h"
#include "platform/d3d/d3d_resources.h"

namespace ZeRad {

namespace {

bool HasDevice() { return DxApi_IsD3D11DeviceCreated() != 0; }


}  // namespace

D3D11SHADOWMAP* Graphics_D3D11_ShadowMapObjects(SHADOWMAPHANDLEDATA* map) {
  if (map == nullptr || map->backend == nullptr) return nullptr;
  return static_cast<D3D11SHADOWMAP*>(map->backend->objects[0]);
}

int Graphics_D3D11_ShadowMap_CreateTextures(SHADOWMAPHANDLEDATA* map, int async) {
  if (!HasDevice() || map == nullptr || map->backend == nullptr || map->width <= 0 || map->height <= 0) return -1;
  // The record's texel kind: a 16-bit map (float or not) with a 16-bit depth buffer, else a
  // 32-bit float map with a 32-bit one.
  const bool narrow = map->bitDepth == 16;
  map->textureFormat = narrow ? (map->floatFlag ? 43 : 42) : 44;
  map->depthFormat = narrow ? 0 : 2;
  const DXGI_FORMAT format = Graphics_D3D11_Formats.kinds[map->textureFormat];
  const D3D11DEPTHFORMAT& depth = narrow ? Graphics_D3D11_Formats.depth16 : Graphics_D3D11_Formats.depth32;
  if (format == DXGI_FORMAT_UNKNOWN || depth.texture == DXGI_FORMAT_UNKNOWN) {
    AppendLogUtf16(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  auto* s = Graphics_D3D11_ShadowMapObjects(map);
  if (s == nullptr) {
    s = new D3D11SHADOWMAP{};
    map->backend->objects[0] = s;
  }
  const UINT w = static_cast<UINT>(map->width), h = static_cast<UINT>(map->height);
  if (s->depthTexture == nullptr) {
    const D3D11_TEXTURE2D_DESC desc{w, h, 1, 1, depth.texture, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
    if (DxApi_ID3D11Device_CreateTexture2D_AnyThread(&desc, nullptr, &s->depthTexture, async) < 0) {
      s->depthTexture = nullptr;
      AppendLogUtf16(u"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
      return -1;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC view{};
    view.Format = depth.depthView;
    view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    if (DxApi_ID3D11Device_CreateDepthStencilView_AnyThread(s->depthTexture, &view, &s->depthView, async) < 0) {
      s->depthView = nullptr;
      AppendLogUtf16(u"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
      return -1;
    }
  }
  if (s->texture == nullptr) {
    const D3D11_TEXTURE2D_DESC desc{w, h, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
    if (DxApi_ID3D11Device_CreateTexture2D_AnyThread(&desc, nullptr, &s->texture, async) < 0) {
      s->texture = nullptr;
      AppendLogUtf16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
      return -1;
    }
    if (DxApi_ID3D11Device_CreateRenderTargetView_AnyThread(s->texture, nullptr, &s->target, async) < 0) {
      s->target = nullptr;
      AppendLogFormatUtf16(u"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                           static_cast<int>(format), map->width, map->height);
      return -1;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = format;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D.MipLevels = 1;
    if (DxApi_ID3D11Device_CreateShaderResourceView_AnyThread(s->texture, &view, &s->view, async) < 0) {
      s->view = nullptr;
      AppendLogFormatUtf16(u"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                           static_cast<int>(format), map->width, map->height);
      return -1;
    }
  }
  return 0;
}

ID3D11ShaderResourceView* Graphics_D3D11_ShadowMapView(int handle) {
  SHADOWMAPHANDLEDATA* map = handle > 0 ? Graphics_ShadowMap_GetInfo(handle) : nullptr;
  const D3D11SHADOWMAP* s = Graphics_D3D11_ShadowMapObjects(map);
  return s != nullptr ? s->view : nullptr;
}

int Graphics_D3D11_ShadowMap_ReleaseTextures(SHADOWMAPHANDLEDATA* map) {
  D3D11SHADOWMAP* s = Graphics_D3D11_ShadowMapObjects(map);
  if (s == nullptr) return 0;
  if (HasDevice()) {
    if (s->view != nullptr) Graphics_D3D11_ReleaseShaderResourceView(s->view);
    s->view = nullptr;
    ReleaseWith(s->target, DxApi_ID3D11RenderTargetView_Release);
    ReleaseWith(s->texture, DxApi_ID3D11Texture2D_Release);
    ReleaseWith(s->depthView, DxApi_ID3D11DepthStencilView_Release);
    ReleaseWith(s->depthTexture, DxApi_ID3D11Texture2D_Release);
  }
  delete s;
  map->backend->objects[0] = nullptr;
  return 0;
}

// ---- the dispatch targets ----

int Graphics_D3D11_ReleaseShadowMap(void* record) {
  return Graphics_D3D11_ShadowMap_ReleaseTextures(static_cast<SHADOWMAPHANDLEDATA*>(record));
}

// A map put into a slot has its textures from then on.
int Graphics_D3D11_SetShadowMapSlot(int, void* record) {
  if (!HasDevice()) return -1;
  auto* map = static_cast<SHADOWMAPHANDLEDATA*>(record);
  if (map == nullptr) return 0;
  return Graphics_D3D11_ShadowMap_CreateTextures(map, 0);
}

int Graphics_D3D11_ShadowMap_UpdateParams() {
  D3D11CONSTBUFFER* buffer = Graphics_D3D11_ConstantBuffers.pixelExtra;
  if (!HasDevice() || buffer == nullptr) return -1;
  auto* f = reinterpret_cast<float*>(buffer->image);
  // Floats 2 to 4 of a slot say whether each of the first three lights casts into it. A light
  // record carries no choice of maps and nothing sets one, so every light casts into every map
  // and those floats stay 1.0 (cleared, they would leave every map unused).
  for (int i = 0; i < kShadowMapSlotCount; ++i) {
    float* entry = f + 8 * i;
    std::fill_n(entry, 8, 0.0f);
    entry[2] = entry[3] = entry[4] = 1.0f;
    const SHADOWMAPHANDLEDATA* map =
        ShadowMapSlots.handles[i] > 0 ? Graphics_ShadowMap_GetInfo(ShadowMapSlots.handles[i]) : nullptr;
    entry[0] = map != nullptr ? map->depthBias : 1.0f;
    entry[1] = map != nullptr ? map->depthBias2 : 0.0f;
  }
  buffer->dirty = 1;
  return 0;
}

int Graphics_D3D11_ShadowMap_UpdateMatrices() {
  D3D11CONSTBUFFER* buffer = Graphics_D3D11_ConstantBuffers.otherMatrix;
  if (!HasDevice() || buffer == nullptr) return -1;
  auto* f = reinterpret_cast<float*>(buffer->image);
  for (int i = 0; i < kShadowMapSlotCount; ++i) {
    const SHADOWMAPHANDLEDATA* map =
        ShadowMapSlots.handles[i] > 0 ? Graphics_ShadowMap_GetInfo(ShadowMapSlots.handles[i]) : nullptr;
    MATRIX4 m{};
    if (map != nullptr) {
      m = map->lightViewProjection;
    } else {
      for (int k = 0; k < 4; ++k) m.m[k][k] = 1.0f;
    }
    // Transposed: the matrix's columns as rows.
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) f[16 * i + 4 * row + col] = m.m[col][row];
  }
  buffer->dirty = 1;
  return 0;
}

void Graphics_D3D11_ApplyShadowMapParams() {
  Graphics_D3D11_ShadowMap_UpdateParams();
  Graphics_D3D11_ShadowMap_UpdateMatrices();
}

void Graphics_D3D11_BindShadowMapViews() {
  if (!HasDevice()) return;
  ID3D11ShaderResourceView* views[kShadowMapSlotCount];
  for (int i = 0; i < kShadowMapSlotCount; ++i) {
    views[i] = Graphics_D3D11_ShadowMapView(ShadowMapSlots.handles[i]);
    if (views[i] == nullptr) continue;
    Graphics_D3D11_StateCache_SetTextureAddressUVW(D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                                                   D3D11_TEXTURE_ADDRESS_CLAMP, 8 + i);
    Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 8 + i);
  }
  Graphics_D3D11_StateCache_SetPixelShaderResources(8, kShadowMapSlotCount, views);
}

// The shader choice follows the count of maps in use.
void Graphics_D3D11_ApplyShadowMapTextures() {
  if (!HasDevice()) return;
  Graphics_D3D11_BindShadowMapViews();
  Graphics_D3D11_StateCache.selectionDirty = 1;
  Graphics_D3D11_StateCache.changed = 1;
}

// The front end has copied the range into the handle's system copy and checked it: the update
// answers 0. A buffer left without its device object (its re-creation after a restore failed)
// has nothing to update; the system copy keeps the data.
int Graphics_D3D11_Buffer_UpdateRange(void* record, int first, const void* data, int count) {
  auto* buffer = static_cast<VERTEXBUFFERHANDLEDATA*>(record);
  if (!HasDevice() || buffer == nullptr || data == nullptr || first < 0 || count <= 0) return 0;
  auto* object = static_cast<ID3D11Buffer*>(buffer->backend->objects[0]);
  if (object == nullptr) return 0;
  Graphics_Platform_FlushVertices(0);
  const UINT size = static_cast<UINT>(buffer->elementSize);
  const D3D11_BOX box{static_cast<UINT>(first) * size, 0, 0, static_cast<UINT>(first + count) * size, 1, 1};
  DxApi_ID3D11DeviceContext_UpdateSubresource_AnyThread(object, 0, &box, data, 0, 0, 0);
  return 0;
}

int Graphics_D3D11_ReleaseBuffer(void* record) {
  auto* buffer = static_cast<VERTEXBUFFERHANDLEDATA*>(record);
  if (buffer == nullptr || buffer->backend == nullptr) return 0;
  auto* object = static_cast<ID3D11Buffer*>(buffer->backend->objects[0]);
  buffer->backend->objects[0] = nullptr;
  Graphics_D3D11_StateCache_ForgetBuffer(object);
  if (object != nullptr && HasDevice()) DxApi_ID3D11Buffer_Release(object);
  return 0;
}

int Graphics_D3D11_ReleaseConstantBuffer(void* record) {
  auto* buffer = static_cast<SHADERCONSTANTBUFFERHANDLEDATA*>(record);
  if (buffer == nullptr || buffer->backend == nullptr) return 0;
  auto* constants = static_cast<D3D11CONSTBUFFER*>(buffer->backend->objects[0]);
  buffer->backend->objects[0] = nullptr;
  if (constants != nullptr) Graphics_D3D11_ConstantBuffer_Delete(constants);
  return 0;
}

}  // namespace ZeRad
