// Stand-ins for the parts of the Direct3D 9 back end built beside the device, state cache and
// draws: the shader layer (shader packages, base shaders, the layered shader-constant cache),
// the texture layer's staging pools and the draw-colour target. Weak definitions, so that the
// real ones take their place as soon as they are linked in. Until then no constant reaches the
// device and no base shader exists: the draws take the fixed-function stage programs.
#include "library/d3d9/d3d9_blend.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_startup.h"
#include "library/graphics/draw_state.h"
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

namespace ZeRad {

// The diffuse word of the draws: the blend parameter as alpha (255 without blending) and the
// draw brightness.
__attribute__((weak)) int Graphics_D3D9_ApplyDrawColor() {
  const uint32_t alpha = DrawSettings.BlendMode != 0 ? static_cast<uint32_t>(DrawSettings.BlendParam) & 0xFF : 255;
  Graphics_D3D9_StateCache.DrawColor = alpha << 24 | (DrawSettings.DrawBright & 0xFFFFFF);
  return 0;
}

}  // namespace ZeRad
