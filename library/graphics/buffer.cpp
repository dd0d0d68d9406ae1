// Vertex, index and shader-constant buffer records: registration, lifetime hooks and the
// element updates, which copy into the system-memory copy and then have the back end upload
// the same range.
#include "library/graphics/buffer.h"

#include <cstring>

#include "library/core/memory.h"
#include "library/graphics/backend_dispatch.h"

namespace ZeRad {

namespace {

using UploadFn = int (*)(VERTEXBUFFERHANDLEDATA*, int, const void*, int);

// Checks, copy and upload shared by both buffer kinds; the caller picks the kind through the
// record it looks up and the upload function it passes. The copy comes first, so a failed upload
// returns -1 with the new elements already in the system copy.
int UpdateElements(VERTEXBUFFERHANDLEDATA* buffer, int first, const void* data, int count,
                   UploadFn upload) {
  if (buffer == nullptr || first < 0 || count < 0) return -1;
  // Added in 64 bits, because first = 2147483647 with count = 1 would overflow an int. With
  // elementCount 100, first = 90 allows a count of 10 but not 11.
  if (static_cast<int64_t>(first) + count > buffer->elementCount) return -1;
  if (count > 0) {
    if (data == nullptr || buffer->systemCopy == nullptr) return -1;
    const size_t size = static_cast<size_t>(buffer->elementSize);
    // Positions count elements, not bytes: elementSize 16, first 3 and count 2 write 32 bytes at
    // offset 48.
    std::memcpy(static_cast<uint8_t*>(buffer->systemCopy) + size * first, data, size * count);
  }
  // A count of 0 skips the pointer checks and the copy but still gets here, so the upload function
  // can be handed a null data pointer.
  return upload(buffer, first, data, count) < 0 ? -1 : 0;
}

}  // namespace

int Graphics_Buffer_RegisterHandleTypes() {
  if (Handle_RegisterType(HANDLETYPE_VERTEXBUFFER, sizeof(VERTEXBUFFERHANDLEDATA),
                          kVertexBufferHandleMax, Graphics_Buffer_InitRecord,
                          Graphics_Buffer_DeleteRecord, nullptr, u"VertexBuffer") != 0)
    return -1;
  return Handle_RegisterType(HANDLETYPE_INDEXBUFFER, sizeof(VERTEXBUFFERHANDLEDATA),
                             kIndexBufferHandleMax, Graphics_Buffer_InitRecord,
                             Graphics_Buffer_DeleteRecord, nullptr, u"IndexBuffer");
}

int Graphics_ShaderConstantBuffer_RegisterHandleType() {
  return Handle_RegisterType(HANDLETYPE_SHADERCONSTANTBUFFER,
                             sizeof(SHADERCONSTANTBUFFERHANDLEDATA),
                             kShaderConstantBufferHandleMax,
                             Graphics_ShaderConstantBuffer_InitRecord,
                             Graphics_ShaderConstantBuffer_DeleteRecord, nullptr,
                             u"ShaderConstantBuffer");
}

int Graphics_Buffer_InitRecord(HANDLEHEAD* record) {
  auto* buffer = reinterpret_cast<VERTEXBUFFERHANDLEDATA*>(record);
  // The pointer leads into this same record, so a record copied to another address would still
  // refer to the old place.
  buffer->backend = &buffer->backendPart;
  return 0;
}

// The system copy is released with the record: whoever filled the record handed it over.
int Graphics_Buffer_DeleteRecord(HANDLEHEAD* record) {
  auto* buffer = reinterpret_cast<VERTEXBUFFERHANDLEDATA*>(record);
  // The back end lets go of its objects while the record still has its system copy.
  Graphics_Platform_ReleaseBuffer(buffer);
  MemFree(buffer->systemCopy);
  buffer->systemCopy = nullptr;
  return 0;
}

int Graphics_ShaderConstantBuffer_InitRecord(HANDLEHEAD* record) {
  auto* buffer = reinterpret_cast<SHADERCONSTANTBUFFERHANDLEDATA*>(record);
  buffer->backend = &buffer->backendPart;
  return 0;
}

// This record type has no system copy, so only the back end's objects are released.
int Graphics_ShaderConstantBuffer_DeleteRecord(HANDLEHEAD* record) {
  Graphics_Platform_ReleaseConstantBuffer(
      reinterpret_cast<SHADERCONSTANTBUFFERHANDLEDATA*>(record));
  return 0;
}

VERTEXBUFFERHANDLEDATA* Graphics_VertexBuffer_GetInfo(int handle) {
  return Handle_GetRecordOfType<VERTEXBUFFERHANDLEDATA>(handle, HANDLETYPE_VERTEXBUFFER, 1);
}

// Both kinds share one record struct; the handle type passed here is what keeps a vertex buffer
// handle out of the index buffer path.
VERTEXBUFFERHANDLEDATA* Graphics_IndexBuffer_GetInfo(int handle) {
  return Handle_GetRecordOfType<VERTEXBUFFERHANDLEDATA>(handle, HANDLETYPE_INDEXBUFFER, 1);
}

int UpdateVertexBufferData(int first, const void* data, int count, int vertexBuffer) {
  return UpdateElements(Graphics_VertexBuffer_GetInfo(vertexBuffer), first, data, count,
                        Graphics_Platform_UpdateVertexBuffer);
}

int UpdateIndexBufferData(int first, const void* data, int count, int indexBuffer) {
  return UpdateElements(Graphics_IndexBuffer_GetInfo(indexBuffer), first, data, count,
                        Graphics_Platform_UpdateIndexBuffer);
}

}  // namespace ZeRad
