// User shaders on a system whose back ends have no device: creation answers -1 before any
// handle is taken, so no shader handle exists and only "none" can be selected.
#include "library/graphics/shader.h"

#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"

namespace ZeRad {

USER_SHADER_STATE UserShaders;

namespace {

// Whether a hardware device exists that runs user shaders.
bool ShaderDevice() { return false; }

}  // namespace

// Without a device that runs user shaders this fails before a handle is allocated.
int Graphics_Shader_CreateHandle(int /*kind*/, const void* /*code*/, int /*size*/,
                                 int /*option*/, int /*async*/, void* /*context*/) {
  if (!GraphSystem.Initialized || !ShaderDevice()) return -1;
  return -1;
}

int CreatePixelShaderFromMem(const void* code, int size) {
  return Graphics_Shader_CreateHandle(1, code, size, 0, 0, nullptr);
}

int SelectUserPixelShader(int handle) {
  if (handle > 0) return -1;  // no shader handle of either kind exists without a device
  UserShaders.pixelShader = 0;
  return 0;
}

int SelectUserVertexShader(int handle) {
  if (handle > 0) return -1;
  UserShaders.vertexShader = 0;
  return 0;
}

int SetShaderTexture(int slot, int handle) {
  if (slot < 0 || slot >= kShaderTextureSlots) return -1;
  if (handle == -1) {
    UserShaders.textures[slot] = 0;
    return 0;
  }
  if (Graphics_Image_GetGraphInfo(handle) == nullptr) return -1;
  UserShaders.textures[slot] = handle;
  return 0;
}

int GetShaderModelVersion() { return 0; }

}  // namespace ZeRad
