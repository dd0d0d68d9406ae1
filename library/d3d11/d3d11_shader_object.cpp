// The objects of Shader handles on the Direct3D 11 back end: made from the handle's byte code
// (on the main thread, through the any-thread wrappers, when a loading thread asks), kept with a
// copy of the code so that a new device can make them again, and released with the handle.
#include <cstring>

#include "library/core/handle_manager.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/shader.h"
#include "platform/d3d/d3d_resources.h"

namespace ZeRad {

namespace {

// Releases a shader object of the kind given (0 vertex, 1 pixel, else geometry).
void ReleaseShaderObject(int kind, void* object) {
  // The pointer arrives untyped, so the kind must be the one the object was created with; a wrong
  // kind would cast it to another interface.
  switch (kind) {
    case kShaderKindVertex: DxApi_ID3D11VertexShader_Release(static_cast<ID3D11VertexShader*>(object)); break;
    case kShaderKindPixel: DxApi_ID3D11PixelShader_Release(static_cast<ID3D11PixelShader*>(object)); break;
    default: DxApi_ID3D11GeometryShader_Release(static_cast<ID3D11GeometryShader*>(object)); break;
  }
}

}  // namespace

// Builds the device object first and the code copy second, and writes to the handle's record only
// after both have succeeded, so a -1 leaves the record as it was. A non-null context marks a
// request from a loading thread; that one fact drives both the handle lookup and the any-thread
// wrappers.
int Graphics_D3D11_CreateShader(int handle, int kind, const void* code, int size, int, void* context) {
  SHADERHANDLEDATA* shader = Graphics_Shader_GetInfo(handle, context != nullptr ? 1 : 0);
  if (shader == nullptr || code == nullptr || size <= 0) return -1;
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  const int async = context != nullptr ? 1 : 0;
  void* object = nullptr;
  HRESULT hr = -1;
  switch (kind) {
    case kShaderKindVertex:
      hr = DxApi_ID3D11Device_CreateVertexShader_AnyThread(code, static_cast<SIZE_T>(size), nullptr,
                                                           reinterpret_cast<ID3D11VertexShader**>(&object), async);
      if (hr < 0) AppendLogUtf16(u"頂点シェーダーの作成に失敗しました\n");
      break;
    case kShaderKindPixel:
      hr = DxApi_ID3D11Device_CreatePixelShader_AnyThread(code, static_cast<SIZE_T>(size), nullptr,
                                                          reinterpret_cast<ID3D11PixelShader**>(&object), async);
      if (hr < 0) AppendLogUtf16(u"ピクセルシェーダーの作成に失敗しました\n");
      break;
    case 2:
      hr = DxApi_ID3D11Device_CreateGeometryShader_AnyThread(code, static_cast<SIZE_T>(size), nullptr,
                                                             reinterpret_cast<ID3D11GeometryShader**>(&object), async);
      if (hr < 0) AppendLogUtf16(u"ジオメトリシェーダーの作成に失敗しました\n");
      break;
    default: return -1;
  }
  // A success code with a null object counts as failure too, because release and restore read a
  // non-null objects[0] as the sign that a shader exists.
  if (hr < 0 || object == nullptr) return -1;
  // The caller's byte code need not outlive this call; the restore step works from this copy
  // alone.
  void* copy = ZERAD_ALLOC(static_cast<uint32_t>(size));
  if (copy == nullptr) {
    AppendLogUtf16(u"メモリの確保に失敗しました");
    // No record owns the new object yet, so it has to be released here or it would leak.
    ReleaseShaderObject(kind, object);
    return -1;
  }
  std::memcpy(copy, code, static_cast<size_t>(size));
  shader->kind = kind;
  shader->codeCopy = copy;
  shader->codeSize = size;
  shader->backend->objects[0] = object;
  return 0;
}

// Drops only the device object. The kind, code copy and size stay in the record, which is what
// lets Graphics_D3D11_RestoreShaderObjects make the shader again.
int Graphics_D3D11_ReleaseShader(void* record) {
  auto* shader = static_cast<SHADERHANDLEDATA*>(record);
  if (shader == nullptr || shader->backend == nullptr || shader->backend->objects[0] == nullptr) return 0;
  void* object = shader->backend->objects[0];
  // Emptied before the device test, so a second call finds nothing to release, and with the device
  // already gone the pointer is simply forgotten.
  shader->backend->objects[0] = nullptr;
  if (DxApi_IsD3D11DeviceCreated() == 0) return 0;
  ReleaseShaderObject(shader->kind, object);
  return 0;
}

// Empties the object slot of each shader handle while the handles themselves stay valid, ready for
// the restore pass on a new device.
int Graphics_D3D11_ReleaseShaderObjects() {
  Handle_ForEachRecord(HANDLETYPE_SHADER, [](HANDLEHEAD* h) { Graphics_D3D11_ReleaseShader(h); });
  return 0;
}

int Graphics_D3D11_RestoreShaderObjects() {
  Handle_ForEachRecord(HANDLETYPE_SHADER, [](HANDLEHEAD* h) {
    auto* shader = reinterpret_cast<SHADERHANDLEDATA*>(h);
    // A record that still has its object is skipped, so running this twice creates nothing twice;
    // one without a code copy has nothing to be made from.
    if (shader->backend == nullptr || shader->codeCopy == nullptr || shader->backend->objects[0] != nullptr) return;
    const SIZE_T size = static_cast<SIZE_T>(shader->codeSize);
    void* object = nullptr;
    switch (shader->kind) {
      case kShaderKindVertex:
        DxApi_ID3D11Device_CreateVertexShader(shader->codeCopy, size, nullptr, reinterpret_cast<ID3D11VertexShader**>(&object));
        break;
      case kShaderKindPixel:
        DxApi_ID3D11Device_CreatePixelShader(shader->codeCopy, size, nullptr, reinterpret_cast<ID3D11PixelShader**>(&object));
        break;
      default:
        DxApi_ID3D11Device_CreateGeometryShader(shader->codeCopy, size, nullptr,
                                                reinterpret_cast<ID3D11GeometryShader**>(&object));
        break;
    }
    shader->backend->objects[0] = object;
  });
  return 0;
}

}  // namespace ZeRad
