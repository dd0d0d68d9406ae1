// User shaders as the front end keeps them: shader creation, the user-shader and shader-texture
// slots the back ends read while drawing, and the shader-model query. Shaders need a hardware
// device; on the software renderer creation fails and only "none" can be selected.
#pragma once

#include <cstdint>

namespace ZeRad {

inline constexpr int kShaderTextureSlots = 16;

struct USER_SHADER_STATE {
  int32_t textures[kShaderTextureSlots];  // graph or shadow-map handle, 0 = none
  int32_t vertexShader;                   // 0 = none
  int32_t pixelShader;                    // 0 = none
};

extern USER_SHADER_STATE UserShaders;

int Graphics_Shader_CreateHandle(int kind, const void* code, int size, int option, int async,
                                 void* context);
int CreatePixelShaderFromMem(const void* code, int size);
int SelectUserPixelShader(int handle);
int SelectUserVertexShader(int handle);
int SetShaderTexture(int slot, int handle);
// 0, 200, 300, 400 or 500; always 0 on the software renderer.
int GetShaderModelVersion();

}  // namespace ZeRad
