// The Direct3D 9 targets for the front end's user shaders, shader-model query and vertex and
// index buffers (see d3d9_platform.h).
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "library/core/handle_manager.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_platform.h"
#include "library/d3d9/d3d9_shader.h"
#include "library/d3d9/d3d9_startup.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_texture.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/buffer.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shader.h"
#include "platform/d3d/d3d9_shader_package.h"

namespace ZeRad {

namespace {

// The constant table a compiled shader may carry right after its version token: its count at
// byte 24 and its entries from byte 40 of the code.
// The record keeps the count in objects[1] and the entries in objects[2] (our GLSL packages
// have no table: count 0).
void ReadConstantTable(const uint8_t* code, int size, SHADER_BACKEND_PART* part) {
  part->objects[1] = nullptr;
  part->objects[2] = nullptr;
  if (size < 44 || code[4] != 0xFE || code[5] != 0xFF) return;
  uint32_t count = 0;
  std::memcpy(&count, code + 24, 4);
  // Only entries that lie inside the code are believed.
  if (count > uint32_t(size - 40) / sizeof(D3DXSHADER_CONSTANTINFO)) return;
  part->objects[1] = reinterpret_cast<void*>(uintptr_t(count));
  part->objects[2] = const_cast<uint8_t*>(code + 40);
}

}  // namespace

// The free-code option is not acted on, as on Direct3D 11: no caller sets it, and a shader made in
// a loading job is given the job's own copy of the code, which is no allocation of its own to free.
int Graphics_D3D9_CreateShader(int handle, int kind, const void* code, int size, int /*freeCode*/, void* context) {
  SHADERHANDLEDATA* shader = Graphics_Shader_GetInfo(handle, context != nullptr ? 1 : 0);
  if (shader == nullptr) return -1;
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  if (kind != kShaderKindVertex && kind != kShaderKindPixel) {
    AppendLogUtf16(u"対応していないタイプのシェーダーを作成しようとしました\n");
    return -1;
  }
  // The device reads byte code up to its own end mark and takes no size: code that is not a whole
  // package of the stage asked for never reaches it.
  uint32_t stage = 0;
  std::string source, why;
  if (code == nullptr || size <= 0 ||
      !GlslPackage_Read(std::span(static_cast<const uint8_t*>(code), size_t(size)), &stage, &source, &why) ||
      stage != (kind == kShaderKindVertex ? kGlslStageVertex : kGlslStagePixel)) {
    AppendLogUtf16(kind == kShaderKindVertex ? u"頂点シェーダーの作成に失敗しました\n" : u"ピクセルシェーダーの作成に失敗しました\n");
    return -1;
  }
  // A zero-filled copy, kept with the record; it is also what the device reads (aligned).
  void* copy = ZERAD_ALLOC_ZEROED(uint32_t(size + 4));
  if (copy == nullptr) {
    AppendLogUtf16(u"メモリの確保に失敗しました");
    return -1;
  }
  std::memcpy(copy, code, size_t(size));
  const int async = context != nullptr ? 1 : 0;
  void* object = nullptr;
  HRESULT hr;
  if (kind == kShaderKindVertex) {
    hr = DxApi_IDirect3DDevice9_CreateVertexShader_AnyThread(static_cast<const DWORD*>(copy),
                                                            reinterpret_cast<IDirect3DVertexShader9**>(&object), async);
    if (hr != S_OK) AppendLogUtf16(u"頂点シェーダーの作成に失敗しました\n");
  } else {
    hr = DxApi_IDirect3DDevice9_CreatePixelShader_AnyThread(static_cast<const DWORD*>(copy),
                                                           reinterpret_cast<IDirect3DPixelShader9**>(&object), async);
    if (hr != S_OK) AppendLogUtf16(u"ピクセルシェーダーの作成に失敗しました\n");
  }
  if (hr != S_OK || object == nullptr) {
    MemFree(copy);
    return -1;
  }
  shader->kind = kind;
  shader->codeCopy = copy;
  shader->codeSize = size;
  shader->backend->objects[0] = object;
  ReadConstantTable(static_cast<const uint8_t*>(copy), size, shader->backend);
  return 0;
}

int Graphics_D3D9_ReleaseShader(void* record) {
  auto* shader = static_cast<SHADERHANDLEDATA*>(record);
  if (shader == nullptr || shader->backend == nullptr) return 0;
  IUnknown* object = static_cast<IUnknown*>(
      shader->kind == kShaderKindVertex ? static_cast<IUnknown*>(static_cast<IDirect3DVertexShader9*>(shader->backend->objects[0]))
                                        : static_cast<IUnknown*>(static_cast<IDirect3DPixelShader9*>(shader->backend->objects[0])));
  if (shader->backend->objects[0] != nullptr) {
    // A shader still bound in the cache is unbound first.
    D3D9STATECACHE& c = Graphics_D3D9_StateCache;
    if (c.VertexShader == shader->backend->objects[0]) Graphics_D3D9_StateCache_ResetVertexShader(0);
    if (c.PixelShader == shader->backend->objects[0]) Graphics_D3D9_StateCache_ResetPixelShader(0);
    object->Release();
  }
  shader->backend->objects[0] = nullptr;
  return 0;
}

int Graphics_D3D9_GetShaderModelVersion() {
  if (DxApi_IsD3D9DeviceCreated() == 0 || GraphSystem.ProgrammableShaders != 1) return 0;
  const int chosen = Graphics_Display_GetChosenIndex();
  D3DCAPS9 caps{};
  if (DxApi_IDirect3D9_GetDeviceCaps(chosen > 0 ? UINT(chosen) : 0, D3DDEVTYPE_HAL, &caps) != S_OK) return 0;
  const DWORD vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
  if (vs >= 0x300 && ps >= 0x300) return 300;
  if (vs >= 0x200 || ps >= 0x200) return 200;
  return 0;
}

int Graphics_D3D9_RefreshShaderUse() {
  Graphics_D3D9_Shader_RefreshIndex();
  Graphics_D3D9_StateCache.StageSettingsDirty = 1;
  Graphics_D3D9_StateCache.Changed = 1;
  return 0;
}

namespace {

template <class Buffer>
int UpdateBuffer(void* record, int first, const void* data, int count, const char16_t* lockFailed) {
  auto* buffer = static_cast<VERTEXBUFFERHANDLEDATA*>(record);
  if (buffer == nullptr || buffer->backend == nullptr || buffer->backend->objects[0] == nullptr) return 0;
  auto* object = static_cast<Buffer*>(buffer->backend->objects[0]);
  void* bits = nullptr;
  const UINT offset = UINT(first) * UINT(buffer->elementSize), bytes = UINT(count) * UINT(buffer->elementSize);
  if (DxApi_D3D9Buffer_Lock(object, offset, bytes, &bits, 0) != S_OK || bits == nullptr) {
    AppendLogUtf16(lockFailed);
    return -1;
  }
  std::memcpy(bits, data, bytes);
  DxApi_D3D9Buffer_Unlock(object);
  return 0;
}

}  // namespace

int Graphics_D3D9_UpdateVertexBuffer(void* buffer, int first, const void* data, int count) {
  return UpdateBuffer<IDirect3DVertexBuffer9>(buffer, first, data, count, u"頂点バッファのロックに失敗しました\n");
}
int Graphics_D3D9_UpdateIndexBuffer(void* buffer, int first, const void* data, int count) {
  return UpdateBuffer<IDirect3DIndexBuffer9>(buffer, first, data, count, u"インデックスバッファのロックに失敗しました\n");
}

int Graphics_D3D9_ReleaseBuffer(void* record) {
  auto* buffer = static_cast<VERTEXBUFFERHANDLEDATA*>(record);
  if (buffer == nullptr || buffer->backend == nullptr || buffer->backend->objects[0] == nullptr) return 0;
  static_cast<IUnknown*>(buffer->backend->objects[0])->Release();
  buffer->backend->objects[0] = nullptr;
  return 0;
}

// Before the device goes: every user shader, buffer and shadow map gives up its device objects
// (the records keep their code, system copies and sizes).
int Graphics_D3D9_ReleaseResourceHandleObjects() {
  Handle_ForEachRecord(HANDLETYPE_SHADER, [](HANDLEHEAD* h) { Graphics_D3D9_ReleaseShader(h); });
  Handle_ForEachRecord(HANDLETYPE_VERTEXBUFFER, [](HANDLEHEAD* h) { Graphics_D3D9_ReleaseBuffer(h); });
  Handle_ForEachRecord(HANDLETYPE_INDEXBUFFER, [](HANDLEHEAD* h) { Graphics_D3D9_ReleaseBuffer(h); });
  Handle_ForEachRecord(HANDLETYPE_SHADOWMAP, [](HANDLEHEAD* h) {
    Graphics_D3D9_ShadowMap_Release(reinterpret_cast<SHADOWMAPHANDLEDATA*>(h));
  });
  return 0;
}

namespace {

// A vertex or index buffer handle's object on the new device, filled again from the handle's
// system copy through the front end's update; a failure is logged and the next handle goes on.
void RestoreBufferObjects9(int type) {
  Handle_ForEachRecord(type, [type](HANDLEHEAD* h) {
    auto* buffer = reinterpret_cast<VERTEXBUFFERHANDLEDATA*>(h);
    if (buffer->backend == nullptr || buffer->backend->objects[0] != nullptr || buffer->elementSize <= 0 ||
        buffer->elementCount <= 0)
      return;
    const int64_t bytes = int64_t{buffer->elementSize} * buffer->elementCount;
    if (bytes > INT32_MAX) return;
    void* object = nullptr;
    if (type == HANDLETYPE_VERTEXBUFFER) {
      // The vertices are described by the draw's declaration, not by a fixed vertex format.
      if (DxApi_IDirect3DDevice9_CreateVertexBuffer_AnyThread(UINT(bytes), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                                              reinterpret_cast<IDirect3DVertexBuffer9**>(&object), 0) != 0) {
        AppendLogUtf16(u"頂点バッファの作成に失敗しました\n");
        return;
      }
    } else if (DxApi_IDirect3DDevice9_CreateIndexBuffer_AnyThread(
                   UINT(bytes), D3DUSAGE_WRITEONLY, buffer->elementSize == 4 ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                   D3DPOOL_DEFAULT, reinterpret_cast<IDirect3DIndexBuffer9**>(&object), 0) != 0) {
      AppendLogUtf16(u"インデックスバッファの作成に失敗しました\n");
      return;
    }
    buffer->backend->objects[0] = object;
    if (buffer->systemCopy == nullptr) return;
    if (type == HANDLETYPE_VERTEXBUFFER)
      UpdateVertexBufferData(0, buffer->systemCopy, buffer->elementCount, h->handle);
    else
      UpdateIndexBufferData(0, buffer->systemCopy, buffer->elementCount, h->handle);
  });
}

}  // namespace

int Graphics_D3D9_RestoreDeviceResources() {
  // The staging pools' entries stayed valid without their objects: they get new ones first.
  Graphics_D3D9_RestoreUploadPoolObjects();
  Graphics_Image_ForEachSource([](GRAPHSOURCE* source) { Graphics_Platform_CreateSourceTextures(source); });
  Handle_ForEachRecord(HANDLETYPE_SHADOWMAP, [](HANDLEHEAD* h) {
    auto* map = reinterpret_cast<SHADOWMAPHANDLEDATA*>(h);
    if (map->width > 0 && map->height > 0) Graphics_D3D9_CreateShadowMapTexture(map, 0);
  });
  if (Graphics_D3D9_Device.VertexShader20Usable || Graphics_D3D9_Device.PixelShader20Usable) {
    RestoreBufferObjects9(HANDLETYPE_VERTEXBUFFER);
    RestoreBufferObjects9(HANDLETYPE_INDEXBUFFER);
  }
  // User shaders from the code their handles keep; a failure leaves that handle without an
  // object and the walk goes on.
  Handle_ForEachRecord(HANDLETYPE_SHADER, [](HANDLEHEAD* h) {
    auto* shader = reinterpret_cast<SHADERHANDLEDATA*>(h);
    if (shader->backend == nullptr || shader->codeCopy == nullptr || shader->backend->objects[0] != nullptr) return;
    void* object = nullptr;
    const auto* code = static_cast<const DWORD*>(shader->codeCopy);
    if (shader->kind == kShaderKindVertex) {
      if (DxApi_IDirect3DDevice9_CreateVertexShader_AnyThread(code, reinterpret_cast<IDirect3DVertexShader9**>(&object), 0) !=
          S_OK)
        AppendLogUtf16(u"頂点シェーダーの作成に失敗しました\n");
    } else if (shader->kind == kShaderKindPixel) {
      if (DxApi_IDirect3DDevice9_CreatePixelShader_AnyThread(code, reinterpret_cast<IDirect3DPixelShader9**>(&object), 0) !=
          S_OK)
        AppendLogUtf16(u"ピクセルシェーダーの作成に失敗しました\n");
    }
    shader->backend->objects[0] = object;
  });
  return 0;
}

}  // namespace ZeRad
