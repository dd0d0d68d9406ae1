// User shaders: the Shader handle type, creation now or in a queued asynchronous-load job, the
// user-shader and shader-texture slots, and the shader-model query through the back end.
#include "library/graphics/shader.h"

#include <cstring>
#include <initializer_list>

#include "library/core/async_load.h"
#include "library/core/library_state.h"
#include "library/core/memory.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/shadow_map.h"

namespace ZeRad {

USER_SHADER_STATE UserShaders;

namespace {

// The job's parameters: handle, kind, size and option, then a copy of the byte code, so that
// the caller's buffer need not outlive the call.
int PackCreateJob(uint8_t* block, int handle, int kind, const void* code, int size, int option) {
  int offset = 0;
  AsyncParam_PutInt(block, &offset, handle);
  AsyncParam_PutInt(block, &offset, kind);
  AsyncParam_PutInt(block, &offset, size);
  AsyncParam_PutInt(block, &offset, option);
  if (block != nullptr) std::memcpy(block + offset, code, static_cast<size_t>(size));
  return offset + size;
}

void CreateShaderJob(ASYNCJOB* job) {
  const uint8_t* block = job->Params();
  int offset = 0;
  const int handle = AsyncParam_GetInt(block, &offset);
  const int kind = AsyncParam_GetInt(block, &offset);
  const int size = AsyncParam_GetInt(block, &offset);
  const int option = AsyncParam_GetInt(block, &offset);
  const int result =
      Graphics_Platform_CreateShader(handle, kind, block + offset, size, option, job);
  if (HANDLEHEAD* record = Handle_GetRecord(handle)) record->asyncLoadResult = result;
  Handle_EndAsyncLoad(handle);
  if (result < 0) Handle_Release(handle);
}

// Queues the creation job. The type's lock is held while the job is added, so the job cannot
// end (its end takes the same lock) before the handle knows its job index.
int QueueCreateJob(int handle, int kind, const void* code, int size, int option) {
  ASYNCJOB* job = AsyncLoad_AllocJob(PackCreateJob(nullptr, handle, kind, code, size, option));
  if (job == nullptr) return -1;
  PackCreateJob(job->Params(), handle, kind, code, size, option);
  job->function = CreateShaderJob;
  Handle_BeginAsyncLoad(handle, -1);
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_SHADER);
  Lock_Enter(&type->lock, "shader", __LINE__);
  if (AsyncLoad_AddJob(job) < 0) {
    Lock_Leave(&type->lock);
    MemFree(job);
    Handle_EndAsyncLoad(handle);
    return -1;
  }
  if (HANDLEHEAD* record = Handle_GetRecord(handle)) record->asyncJobIndex = job->index;
  Lock_Leave(&type->lock);
  return 0;
}

int SelectShader(int handle, int kind, int32_t* slot) {
  if (handle > 0) {
    const SHADERHANDLEDATA* shader = Graphics_Shader_GetInfo(handle);
    if (shader == nullptr || shader->kind != kind) return -1;
    *slot = handle;
  } else {
    *slot = 0;
  }
  return 0;
}

}  // namespace

int Graphics_Shader_RegisterHandleType() {
  return Handle_RegisterType(HANDLETYPE_SHADER, sizeof(SHADERHANDLEDATA), kShaderHandleMax,
                             Graphics_Shader_InitRecord, Graphics_Shader_DeleteRecord, nullptr,
                             u"Shader");
}

int Graphics_Shader_InitRecord(HANDLEHEAD* record) {
  auto* shader = reinterpret_cast<SHADERHANDLEDATA*>(record);
  shader->backend = &shader->backendPart;
  return 0;
}

int Graphics_Shader_DeleteRecord(HANDLEHEAD* record) {
  auto* shader = reinterpret_cast<SHADERHANDLEDATA*>(record);
  const int handle = record->handle;
  for (int32_t* slot :
       {&UserShaders.vertexShader, &UserShaders.extraShader, &UserShaders.pixelShader}) {
    if (*slot == handle) *slot = 0;
  }
  MemFree(shader->codeCopy);
  shader->codeCopy = nullptr;
  Graphics_Platform_ReleaseShader(shader);
  return 0;
}

SHADERHANDLEDATA* Graphics_Shader_GetInfo(int handle, int noWait) {
  return Handle_GetRecordOfType<SHADERHANDLEDATA>(handle, HANDLETYPE_SHADER, noWait);
}

int Graphics_Shader_CreateHandle(int kind, const void* code, int size, int option, int async,
                                 void* context) {
  if (!GraphSystem.Initialized || !Graphics_Platform_HasDevice() ||
      !GraphSystem.ProgrammableShaders)
    return -1;
  return Graphics_Shader_CreateHandleOnDevice(kind, code, size, option, async, context);
}

int Graphics_Shader_CreateHandleOnDevice(int kind, const void* code, int size, int option,
                                         int async, void* context) {
  if (code == nullptr || size <= 0) return -1;
  const int handle = Handle_Allocate(HANDLETYPE_SHADER, context != nullptr ? 1 : 0, -1);
  if (handle == -1) return -1;
  Handle_GetRecordAs<SHADERHANDLEDATA>(handle)->kind = kind;
  if (async && context == nullptr) {
    if (QueueCreateJob(handle, kind, code, size, option) != 0) {
      Handle_Release(handle);
      return -1;
    }
    return handle;
  }
  const int result = Graphics_Platform_CreateShader(handle, kind, code, size, option, context);
  // A handle made inside a job leaves its loading state either way: releasing it while it
  // still counts as loading would wait for itself.
  if (context != nullptr) Handle_EndAsyncLoad(handle);
  if (result < 0) {
    Handle_Release(handle);
    return -1;
  }
  return handle;
}

int CreatePixelShaderFromMem(const void* code, int size) {
  return Graphics_Shader_CreateHandle(kShaderKindPixel, code, size, 0, GetAsyncLoadFlag(),
                                      nullptr);
}

int SelectUserPixelShader(int handle) {
  return SelectShader(handle, kShaderKindPixel, &UserShaders.pixelShader);
}

int SelectUserVertexShader(int handle) {
  return SelectShader(handle, kShaderKindVertex, &UserShaders.vertexShader);
}

int SetShaderTexture(int slot, int handle) {
  if (slot < 0 || slot >= kShaderTextureSlots) return -1;
  if (handle == -1) {
    UserShaders.textures[slot] = 0;
    return 0;
  }
  if (Graphics_Image_GetGraphInfo(handle) == nullptr &&
      Graphics_ShadowMap_GetInfo(handle) == nullptr)
    return -1;
  UserShaders.textures[slot] = handle;
  return 0;
}

int GetShaderModelVersion() { return Graphics_Platform_GetShaderModelVersion(); }

}  // namespace ZeRad
