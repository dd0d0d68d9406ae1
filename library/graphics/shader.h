// User shaders as the front end keeps them: the Shader handle type and its record, shader
// creation (also as an asynchronous-load job), the user-shader and shader-texture slots the back
// ends read while drawing, and the shader-model query. Shaders need a hardware device that runs
// user shaders; without one, creation fails before a handle is taken.
#pragma once

#include <cstdint>

#include "library/core/handle_manager.h"

namespace ZeRad {

inline constexpr int kShaderTextureSlots = 16;
inline constexpr int kShaderHandleMax = 4096;

enum : int { kShaderKindVertex = 0, kShaderKindPixel = 1, kShaderKindGeometry = 2 };

struct USER_SHADER_STATE {
  int32_t textures[kShaderTextureSlots];  // graph or shadow-map handle, 0 = none
  int32_t vertexShader;                   // 0 = none
  int32_t extraShader;                    // 0 = none
  int32_t pixelShader;                    // 0 = none
};

extern USER_SHADER_STATE UserShaders;

// The back end's own part of a shader record: its shader objects.
struct SHADER_BACKEND_PART {
  void* objects[3];
};

struct SHADERHANDLEDATA {
  HANDLEHEAD head;
  int32_t kind;      // kShaderKindVertex, kShaderKindPixel or (Direct3D 11) kShaderKindGeometry
  void* codeCopy;    // made by the back end (MemAlloc block), freed with the record
  int32_t codeSize;  // bytes
  SHADER_BACKEND_PART* backend;
  SHADER_BACKEND_PART backendPart;
};

int Graphics_Shader_RegisterHandleType();
int Graphics_Shader_InitRecord(HANDLEHEAD* record);
int Graphics_Shader_DeleteRecord(HANDLEHEAD* record);

// The record of a Shader handle, or null. Without noWait it first waits for the handle's
// asynchronous creation and gives null when the handle went meanwhile.
SHADERHANDLEDATA* Graphics_Shader_GetInfo(int handle, int noWait = 0);

// -1 unless graphics is started and the back end's device runs user shaders; otherwise
// Graphics_Shader_CreateHandleOnDevice. A non-null context marks a caller that is itself an
// asynchronous-load job.
int Graphics_Shader_CreateHandle(int kind, const void* code, int size, int option, int async,
                                 void* context);
// The creation after the device check: allocates the handle and has the back end create the
// shader now, or (async without context) in a queued job, returning the handle at once.
int Graphics_Shader_CreateHandleOnDevice(int kind, const void* code, int size, int option,
                                         int async, void* context);
int CreatePixelShaderFromMem(const void* code, int size);
int SelectUserPixelShader(int handle);
int SelectUserVertexShader(int handle);
int SetShaderTexture(int slot, int handle);
// 0, 200, 300, 400 or 500; always 0 on the software renderer.
int GetShaderModelVersion();

}  // namespace ZeRad
