// Stand-ins for the shader layer of the Direct3D 9 back end (shader packages, base shaders and
// the layered shader-constant cache), which is built beside the state cache: weak definitions,
// so that the shader layer's own definitions take their place as soon as it is linked in. Until
// then no constant reaches the device and no base shader exists: the draws take the
// fixed-function stage programs.
#include "library/d3d9/d3d9_blend.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_startup.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"

namespace ZeRad {

__attribute__((weak)) void Graphics_D3D9_ShaderConstant_SetRange(D3D9SHADERCONSTS*, int, int, int, const void*, int,
                                                                  int) {}
__attribute__((weak)) int Graphics_D3D9_ShaderConstant_Upload(D3D9SHADERCONSTS*, int, int, const void*, int) {
  return 0;
}
__attribute__((weak)) int Graphics_D3D9_ShaderConstant_SetActiveLayers(D3D9SHADERCONSTS*, int) { return 0; }
__attribute__((weak)) void Graphics_D3D9_Shader_RefreshIndex() {}
__attribute__((weak)) IDirect3DPixelShader9* Graphics_D3D9_Shader_GetBasePixelShader(int, int, int, int) {
  return nullptr;
}
// A texture piece's back-end part starts with its texture.
__attribute__((weak)) IDirect3DTexture9* Graphics_D3D9_PieceTexture(const GRAPHTEXPIECE* piece) {
  if (piece == nullptr || piece->backendTexture == nullptr) return nullptr;
  return *static_cast<IDirect3DTexture9* const*>(piece->backendTexture);
}

}  // namespace ZeRad

namespace ZeRad {

// Without the shader layer the back end draws with the fixed-function stage programs.
__attribute__((weak)) int Graphics_D3D9_Shader_StartUp() {
  GraphSystem.ProgrammableShaders = 0;
  return 1;
}
__attribute__((weak)) int Graphics_D3D9_Shader_Release() { return 0; }
__attribute__((weak)) int Graphics_D3D9_ShaderPackage_Free() { return 1; }
__attribute__((weak)) void Graphics_D3D9_ShaderConstant_ClearAll() {}
__attribute__((weak)) int Graphics_D3D9_CreateMaxBrightnessVolumeTexture() { return -1; }
__attribute__((weak)) int Graphics_D3D9_ReleaseResourceHandleObjects() { return 0; }
__attribute__((weak)) int Graphics_D3D9_ReleaseUploadPoolObjects() { return 0; }
__attribute__((weak)) int Graphics_D3D9_ReleaseUploadPools() { return 0; }

}  // namespace ZeRad
