// Constant buffers: creation under the ShaderConstantBuffer handle type's lock (loading threads
// create them too), deletion, upload of the dirty image, and the standard seven.
#include "library/d3d11/d3d11_constant_buffer.h"

#include <cstring>

#include "library/core/handle_manager.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/threads.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/dxapi_d3d11.h"

namespace ZeRad {

// Creates, uploads, binds and deletes constant buffers, each a record with its memory image in the
// same allocation. Records sit in a doubly linked list headed by g_list; creation and deletion
// change the list and g_count under the handle type's lock. Writers fill the image and set dirty,
// and an upload then sends the whole image to the GPU buffer and clears the flag. The seven
// standard buffers are made and removed together, so a failed start leaves none of them behind.
D3D11STANDARDCONSTBUFFERS Graphics_D3D11_ConstantBuffers{};

namespace {

D3D11CONSTBUFFER* g_list = nullptr;
int g_count = 0;

// The handle type's lock when the type is registered (it is while graphics runs).
class BufferTypeLock {
 public:
  // The type is looked up once and kept, so the destructor leaves exactly the lock that was
  // entered. An object of this class must not be copied, or the lock would be left twice.
  BufferTypeLock() : type_(Handle_GetType(HANDLETYPE_SHADERCONSTANTBUFFER)) {
    if (type_ != nullptr) Lock_Enter(&type_->lock, __FILE__, __LINE__);
  }
  ~BufferTypeLock() {
    if (type_ != nullptr) Lock_Leave(&type_->lock);
  }

 private:
  HANDLETYPE* type_;
};

}  // namespace

D3D11CONSTBUFFER* Graphics_D3D11_ConstantBuffer_Create(int size, int async) {
  BufferTypeLock lock;
  // Direct3D 11 accepts constant buffers only in 16-byte steps: 80 passes, 100 leaves a remainder
  // of 4 and is refused.
  if (size <= 0 || size % 16 != 0) {
    AppendLogUtf16(u"定数バッファのサイズは１６の倍数である必要があります\n");
    return nullptr;
  }
  auto* record = static_cast<D3D11CONSTBUFFER*>(
      ZERAD_ALLOC(static_cast<uint32_t>(sizeof(D3D11CONSTBUFFER) + size)));
  if (record == nullptr) {
    AppendLogUtf16(u"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
    return nullptr;
  }
  // Zeroing covers record and image together, so previous is null and dirty is 0 without further
  // assignments. The buffer gets no initial data: its contents are undefined until a writer sets
  // dirty and uploads.
  std::memset(record, 0, sizeof(D3D11CONSTBUFFER) + size);
  const D3D11_BUFFER_DESC desc{static_cast<UINT>(size), D3D11_USAGE_DEFAULT,
                               D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  if (DxApi_ID3D11Device_CreateBuffer_AnyThread(&desc, nullptr, &buffer, async) != S_OK ||
      buffer == nullptr) {
    AppendLogUtf16(u"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
    if (buffer != nullptr) DxApi_ID3D11Buffer_Release_AnyThread(buffer, async);
    MemFree(record);
    return nullptr;
  }
  record->size = size;
  record->buffer = buffer;
  // The image starts right behind the record, so freeing the record frees both and image must
  // never be freed by itself.
  record->image = reinterpret_cast<uint8_t*>(record + 1);
  // The new record becomes the list's head, and the former head, if there is one, points back to
  // it.
  record->next = g_list;
  if (g_list != nullptr) g_list->previous = record;
  g_list = record;
  ++g_count;
  return record;
}

int Graphics_D3D11_ConstantBuffer_Delete(D3D11CONSTBUFFER* record) {
  if (record == nullptr) return 0;
  BufferTypeLock lock;
  // The state cache forgets its bindings of this buffer (without a context call), so binding
  // the slot again later reaches the context.
  D3D11STATECACHE& cache = Graphics_D3D11_StateCache;
  // Both stages have 14 slots and one buffer may sit in several of them, so the loop does not stop
  // at the first match.
  for (int slot = 0; slot < 14; ++slot) {
    if (cache.vsConstants[slot] == record->buffer) cache.vsConstants[slot] = nullptr;
    if (cache.psConstants[slot] == record->buffer) cache.psConstants[slot] = nullptr;
  }
  if (record->buffer != nullptr) DxApi_ID3D11Buffer_Release(record->buffer);
  // Neighbours are joined around the record; if it was the head, g_list moves on to next. This
  // must come before the free, which invalidates both links.
  if (record->previous != nullptr) record->previous->next = record->next;
  if (record->next != nullptr) record->next->previous = record->previous;
  if (g_list == record) g_list = record->next;
  --g_count;
  MemFree(record);
  return 0;
}

int Graphics_D3D11_ConstantBuffer_SetPS(int first, int count, D3D11CONSTBUFFER* const* records) {
  // The last slot touched is first + count - 1: first 10 with count 4 ends at 13 and passes, count
  // 5 gives 15 and fails.
  if (first < 0 || count < 0 || first + count > 14 || (count > 0 && records == nullptr)) return -1;
  ID3D11Buffer* buffers[14] = {};
  // A null record binds no buffer to its slot.
  for (int i = 0; i < count; ++i) buffers[i] = records[i] != nullptr ? records[i]->buffer : nullptr;
  return Graphics_D3D11_StateCache_SetPSConstantBuffers(first, count, buffers);
}

int Graphics_D3D11_ConstantBuffer_Upload(D3D11CONSTBUFFER* record) {
  if (record == nullptr || !record->dirty) return 0;
  DxApi_ID3D11DeviceContext_UpdateSubresource(record->buffer, 0, nullptr, record->image, 0, 0);
  record->dirty = 0;
  return 0;
}

int Graphics_D3D11_ConstantBuffer_Count() { return g_count; }

int Graphics_D3D11_ConstantBuffer_CreateStandard() {
  AppendLogUtf16(u"各種シェーダー用定数バッファの作成.... ");
  D3D11STANDARDCONSTBUFFERS& b = Graphics_D3D11_ConstantBuffers;
  const struct {
    D3D11CONSTBUFFER** slot;
    int size;
  } order[] = {{&b.common, 768},     {&b.vertexBase, 256}, {&b.otherMatrix, 288},
               {&b.modelMatrix, 2592}, {&b.pixelBase, 80}, {&b.pixelExtra, 96},
               {&b.pixelFilter, 1280}};
  // Sizes must match what the shaders expect and be multiples of 16. If the third creation fails,
  // the clean-up deletes the first two; the later slots are still null, which the deletion
  // ignores.
  for (const auto& entry : order) {
    *entry.slot = Graphics_D3D11_ConstantBuffer_Create(entry.size, 0);
    if (*entry.slot == nullptr) {
      AppendLogUtf16(u"失敗\n");
      Graphics_D3D11_ConstantBuffer_TerminateStandard();
      return -1;
    }
  }
  AppendLogUtf16(u"成功\n");
  return 0;
}

int Graphics_D3D11_ConstantBuffer_TerminateStandard() {
  D3D11STANDARDCONSTBUFFERS& b = Graphics_D3D11_ConstantBuffers;
  for (D3D11CONSTBUFFER** slot : {&b.common, &b.vertexBase, &b.otherMatrix, &b.modelMatrix,
                                  &b.pixelBase, &b.pixelExtra, &b.pixelFilter}) {
    Graphics_D3D11_ConstantBuffer_Delete(*slot);
    *slot = nullptr;
  }
  return 0;
}

}  // namespace ZeRad
