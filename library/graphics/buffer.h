// Vertex, index and shader-constant buffers as the front end keeps them: their handle types and
// records, the lifetime hooks the handle manager calls, and the range-checked updates of a
// buffer's elements. Only a hardware back end realises these buffers; no operation of the
// library creates them, so the records exist for the back ends and the handle manager.
#pragma once

#include <cstdint>

#include "library/core/handle_manager.h"

namespace ZeRad {

inline constexpr int kVertexBufferHandleMax = 16384;
inline constexpr int kIndexBufferHandleMax = 16384;
inline constexpr int kShaderConstantBufferHandleMax = 32768;

// The back end's own part of a buffer record: its device objects.
struct BUFFER_BACKEND_PART {
  void* objects[4];
};

// The record of a VertexBuffer or IndexBuffer handle.
struct VERTEXBUFFERHANDLEDATA {
  HANDLEHEAD head;
  int32_t elementSize;   // bytes
  int32_t elementCount;
  void* systemCopy;      // the elements in system memory (MemAlloc block, freed with the record)
  BUFFER_BACKEND_PART* backend;
  BUFFER_BACKEND_PART backendPart;
};

// The record of a ShaderConstantBuffer handle.
struct SHADERCONSTANTBUFFERHANDLEDATA {
  HANDLEHEAD head;
  BUFFER_BACKEND_PART* backend;
  BUFFER_BACKEND_PART backendPart;
};

// Registers VertexBuffer and IndexBuffer (one hook pair serves both), or ShaderConstantBuffer.
int Graphics_Buffer_RegisterHandleTypes();
int Graphics_ShaderConstantBuffer_RegisterHandleType();

int Graphics_Buffer_InitRecord(HANDLEHEAD* record);
int Graphics_Buffer_DeleteRecord(HANDLEHEAD* record);
int Graphics_ShaderConstantBuffer_InitRecord(HANDLEHEAD* record);
int Graphics_ShaderConstantBuffer_DeleteRecord(HANDLEHEAD* record);

// The live record of a VertexBuffer (resp. IndexBuffer) handle, or null.
VERTEXBUFFERHANDLEDATA* Graphics_VertexBuffer_GetInfo(int handle);
VERTEXBUFFERHANDLEDATA* Graphics_IndexBuffer_GetInfo(int handle);

// Copies count elements from data into the buffer at element first and has the back end upload
// that range. -1 for an invalid handle, a range outside the buffer or a failed upload.
int UpdateVertexBufferData(int first, const void* data, int count, int vertexBuffer);
int UpdateIndexBufferData(int first, const void* data, int count, int indexBuffer);

}  // namespace ZeRad
