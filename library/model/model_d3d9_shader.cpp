// The Direct3D 9 model shaders: the model package (GLSL from the same templates as the
// Direct3D 11 model shaders, in the Direct3D 9 device's form), the shaders made from it on first
// use, and the choice of one vertex and one pixel shader from the model shader codes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/d3d11/d3d11_shader.h"
#include "library/d3d9/d3d9_shader.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/graphics_system.h"
#include "library/model/model_d3d9.h"
#include "library/model/model_d3d9_shader_tables.h"

namespace ZeRad {

namespace {

struct ModelShaders {
  int32_t loaded;
  uint8_t* image;
  D3D11PACKAGETEXT text{MV1_D3D9_ModelPackageText, 0, 0};
  D3D11SHADERCODE codes[kMV1D3D9ModelPackageEntries];  // the unpacking is the same as Direct3D 11's
  IDirect3DVertexShader9* vertex[kMV1D3D9VertexSlots];
  IDirect3DPixelShader9* pixel[kMV1D3D9PixelSlots];
};
ModelShaders g_shaders;

bool Load() {
  ModelShaders& s = g_shaders;
  return Graphics_D3D11_ShaderPackage_LoadOnce(&s.text, &s.loaded, &s.image, s.codes, kMV1D3D9ModelPackageEntries) != 0;
}

// Byte code is a stream of 32-bit tokens: an aligned copy goes to the device.
template <class T, class Create>
T* Make(const D3D11SHADERCODE& code, Create create) {
  if (code.code == nullptr) return nullptr;
  std::vector<DWORD> aligned(code.size / 4 + 2, 0);
  std::memcpy(aligned.data(), code.code, code.size);
  T* shader = nullptr;
  return create(aligned.data(), &shader) == S_OK ? shader : nullptr;
}

}  // namespace

int Graphics_D3D9_SelectModelShaders(int vertexCode, int vertexTableIndex, int pixelCode, int pixelCode2) {
  // The per-pixel-lighting pair (the table index and the second pixel code) has no shaders in
  // the package: the first pair always serves.
  (void)vertexTableIndex;
  (void)pixelCode2;
  if (GraphSystem.ProgrammableShaders != 1 || vertexCode < 0 || !Load()) return 0;
  ModelShaders& s = g_shaders;
  const int vertexSlot = MV1_D3D9_VertexSlot(vertexCode);
  IDirect3DVertexShader9*& vertex = s.vertex[vertexSlot];
  if (vertex == nullptr)
    vertex = Make<IDirect3DVertexShader9>(s.codes[vertexSlot], [](const DWORD* code, IDirect3DVertexShader9** out) {
      return DxApi_IDirect3DDevice9_CreateVertexShader(code, out);
    });
  if (vertex == nullptr) return 0;
  IDirect3DPixelShader9* pixel = nullptr;
  if (pixelCode >= 0) {
    const int pixelSlot = MV1_D3D9_PixelSlot(pixelCode);
    IDirect3DPixelShader9*& made = s.pixel[pixelSlot];
    if (made == nullptr)
      made = Make<IDirect3DPixelShader9>(s.codes[kMV1D3D9VertexSlots + pixelSlot],
                                         [](const DWORD* code, IDirect3DPixelShader9** out) {
                                           return DxApi_IDirect3DDevice9_CreatePixelShader(code, out);
                                         });
    if (made == nullptr) return 0;
    pixel = made;
  }
  Graphics_D3D9_StateCache_SetVertexShader(vertex, 0);
  if (pixel != nullptr) Graphics_D3D9_StateCache_SetPixelShader(pixel, 0);
  return 1;
}

int Graphics_D3D9_ReleaseModelShaders() {
  // The package stays unpacked: its bytes do not depend on the device.
  for (IDirect3DVertexShader9*& shader : g_shaders.vertex) DxApi_D3D9_ReleaseAndClear(shader);
  for (IDirect3DPixelShader9*& shader : g_shaders.pixel) DxApi_D3D9_ReleaseAndClear(shader);
  return 0;
}

}  // namespace ZeRad
