// The Direct3D 9 model shaders: the model package (GLSL from the same templates as the
// Direct3D 11 model shaders, in the Direct3D 9 device's form), the shaders made from it on first
// use, and the choice of one vertex and one pixel shader from the model shader codes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/d3d11/d3d11_shader.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_shader.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light_tables.h"
#include "library/model/model_d3d9.h"
#include "library/model/model_d3d9_shader_tables.h"

namespace ZeRad {

namespace {

struct ModelShaders {
  int32_t loaded;
  uint8_t* image;
  D3D11PACKAGETEXT text{MV1_D3D9_ModelPackageText, 0, 0};
  D3D11SHADERCODE codes[kMV1D3D9ModelPackageEntries];  // the unpacking is the same as Direct3D 11's
  // The first pair's slots, then the per-pixel pair's.
  IDirect3DVertexShader9* vertex[kMV1D3D9VertexSlots + kMV1D3D9PerPixelVertexSlots];
  IDirect3DPixelShader9* pixel[kMV1D3D9PixelSlots + kMV1D3D9PerPixelPixelSlots];
};
ModelShaders g_shaders9;

// Package entries: the first pair's vertex and pixel slots, then the per-pixel pair's.
int VertexEntry(int slot) {
  return slot < kMV1D3D9VertexSlots ? slot : kMV1D3D9PixelSlots + slot;
}
int PixelEntry(int slot) {
  return slot < kMV1D3D9PixelSlots ? kMV1D3D9VertexSlots + slot
                                   : kMV1D3D9VertexSlots + kMV1D3D9PerPixelVertexSlots + slot;
}

bool Load() {
  ModelShaders& s = g_shaders9;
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

namespace {

IDirect3DVertexShader9* VertexShader(int slot) {
  ModelShaders& s = g_shaders9;
  IDirect3DVertexShader9*& vertex = s.vertex[slot];
  if (vertex == nullptr)
    vertex = Make<IDirect3DVertexShader9>(s.codes[VertexEntry(slot)], [](const DWORD* code, IDirect3DVertexShader9** out) {
      return DxApi_IDirect3DDevice9_CreateVertexShader(code, out);
    });
  return vertex;
}

IDirect3DPixelShader9* PixelShader(int slot) {
  ModelShaders& s = g_shaders9;
  IDirect3DPixelShader9*& pixel = s.pixel[slot];
  if (pixel == nullptr)
    pixel = Make<IDirect3DPixelShader9>(s.codes[PixelEntry(slot)], [](const DWORD* code, IDirect3DPixelShader9** out) {
      return DxApi_IDirect3DDevice9_CreatePixelShader(code, out);
    });
  return pixel;
}

// Binds a vertex shader and, unless the pixel slot is negative, a pixel shader; false when
// either cannot be made.
bool BindShaders9(int vertexSlot, int pixelSlot) {
  IDirect3DVertexShader9* vertex = VertexShader(vertexSlot);
  if (vertex == nullptr) return false;
  IDirect3DPixelShader9* pixel = pixelSlot >= 0 ? PixelShader(pixelSlot) : nullptr;
  if (pixelSlot >= 0 && pixel == nullptr) return false;
  Graphics_D3D9_StateCache_SetVertexShader(vertex, 0);
  if (pixel != nullptr) Graphics_D3D9_StateCache_SetPixelShader(pixel, 0);
  return true;
}

}  // namespace

int Graphics_D3D9_SelectModelShaders(int vertexCode, int vertexTableIndex, int pixelCode, int pixelCode2) {
  if (GraphSystem.ProgrammableShaders != 1 || vertexCode < 0 || !Load()) return 0;
  if (Graphics_LightTables.three[63] == 0) Graphics_BuildLightTables();
  // The per-pixel pair lights each pixel from all six lights; it needs shader model 3.0 for both
  // stages and a light on, and is bound only where the first pair cannot be.
  const int lights = pixelCode2 >= 0 ? MV1_D3D9_PerPixelLights(pixelCode2) : 0;
  const bool perPixel = Graphics_D3D9_Device.VertexShader30Usable && Graphics_D3D9_Device.PixelShader30Usable &&
                        vertexTableIndex >= 0 && pixelCode >= 0 && lights != 0;
  if (BindShaders9(MV1_D3D9_VertexSlot(vertexCode), pixelCode >= 0 ? MV1_D3D9_PixelSlot(pixelCode) : -1)) return 1;
  return perPixel && BindShaders9(kMV1D3D9VertexSlots + MV1_D3D9_PerPixelVertexSlot(vertexTableIndex),
                          kMV1D3D9PixelSlots + MV1_D3D9_PerPixelPixelSlot(pixelCode2))
             ? 1
             : 0;
}

int Graphics_D3D9_ReleaseModelShaders() {
  // The package stays unpacked: its bytes do not depend on the device.
  for (IDirect3DVertexShader9*& shader : g_shaders9.vertex) DxApi_D3D9_ReleaseAndClear(shader);
  for (IDirect3DPixelShader9*& shader : g_shaders9.pixel) DxApi_D3D9_ReleaseAndClear(shader);
  return 0;
}

}  // namespace ZeRad
