// Draw preparation and vertex batching of the Direct3D 11 back end.
#include "library/d3d11/d3d11_draw.h"

#include <cstring>

#include "library/core/async_load.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/d3d11/d3d11_constant_buffer.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_resources.h"
#include "library/d3d11/d3d11_shader.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/d3d11/d3d11_draw_target.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/camera.h"
#include "library/graphics/light.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/shadow_map.h"

namespace ZeRad {

// Collects vertices in a mapped dynamic buffer, draws ready-made vertex arrays through two growing
// buffers, and brings the cached Direct3D state in line with the front end's settings before a
// draw. A draw is prepared first, which picks shader, blend and vertex type. Vertices are then
// reserved, written and committed, and a flush unmaps the buffer, binds the state and draws. The
// batch record and the state cache are shared by all of this. Draw-setting setters flush before
// they store a new value, because vertices already batched belong to the old one.
D3D11VERTEXBATCH Graphics_D3D11_VertexBatch{};

namespace {

D3D11VERTEXBATCH& Batch() { return Graphics_D3D11_VertexBatch; }
// The front end's flush, which reaches the batch flush below.
void Flush() { Graphics_Platform_FlushVertices(0); }

// Changes only the processor-side image of the pixel constants and marks it dirty; nothing goes to
// the device here. Without the buffer the write is dropped silently, so callers need no check
// before the device objects exist.
void WritePixelBase(int offset, const void* data, size_t size) {
  D3D11CONSTBUFFER* b = Graphics_D3D11_ConstantBuffers.pixelBase;
  if (b == nullptr) return;
  std::memcpy(b->image + offset, data, size);
  b->dirty = 1;
}

// Maps only when nothing is mapped yet, but rewinds the cursor in either case, so call it only
// when the batched vertices are drawn or given up. Discard gives fresh memory, so draws already
// issued keep their data. If mapping fails, both mapped and cursor stay null.
void MapBatch() {
  D3D11VERTEXBATCH& b = Batch();
  if (b.buffer != nullptr && b.mapped == nullptr) {
    D3D11_MAPPED_SUBRESOURCE m{};
    if (DxApi_ID3D11DeviceContext_Map(b.buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &m) >= 0)
      b.mapped = static_cast<uint8_t*>(m.pData);
  }
  b.cursor = b.mapped;
}

// Direct3D 11 does not allow a draw from a buffer that is still mapped, so this comes before each
// batch draw. Clearing both pointers makes the next MapBatch take new memory instead of writing
// through a stale address.
void UnmapBatch() {
  D3D11VERTEXBATCH& b = Batch();
  if (b.mapped == nullptr) return;
  DxApi_ID3D11DeviceContext_Unmap_AnyThread(b.buffer, 0, 0);
  b.mapped = nullptr;
  b.cursor = nullptr;
}

// One flag of the draw-setting record: compare, flush, store, mark the choice dirty.
int SetChoiceFlag(int32_t& cached, int flag) {
  if (DxApi_NoD3D11Device()) return -1;
  if (D3D11Unchanged(cached == flag)) return 0;
  // The flush must come before the store: the vertices waiting in the batch were submitted under
  // the old flag and have to be drawn with it.
  Flush();
  cached = flag;
  D3D11Cache().changed = 1;
  D3D11Cache().selectionDirty = 1;
  return 0;
}


// Makes a dynamic buffer of (bytes + 16384) rounded up to 16, or keeps one that is big enough.
int GrowBuffer(ID3D11Buffer*& buffer, int32_t& size, int bytes, UINT bind, const char16_t* failure) {
  // The 16384 spare bytes let somewhat larger draws reuse the buffer. For example, 1000 bytes give
  // 17384, rounded up to 17392, and later requests up to 17392 return at once. On failure the
  // buffer is null and the size 0, so the next call tries again.
  if (buffer != nullptr && size >= bytes) return 0;
  ReleaseWith(buffer, DxApi_ID3D11Buffer_Release);
  size = 0;
  const UINT rounded = (static_cast<UINT>(bytes) + 16384 + 15) & ~15u;
  const D3D11_BUFFER_DESC desc{rounded, D3D11_USAGE_DYNAMIC, bind, D3D11_CPU_ACCESS_WRITE, 0, 0};
  if (DxApi_ID3D11Device_CreateBuffer(&desc, nullptr, &buffer) < 0) {
    buffer = nullptr;
    AppendLogFormatUtf16(failure, static_cast<int>(rounded));
    return -1;
  }
  size = static_cast<int32_t>(rounded);
  return 0;
}

// The caller must have made the buffer at least this large, as no size is checked here. Mapping
// with discard lets the same buffer serve many draws in a row without waiting for the earlier
// ones.
int Upload(ID3D11Buffer* buffer, const void* data, size_t bytes) {
  D3D11_MAPPED_SUBRESOURCE m{};
  if (DxApi_ID3D11DeviceContext_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &m) < 0) return -1;
  std::memcpy(m.pData, data, bytes);
  DxApi_ID3D11DeviceContext_Unmap_AnyThread(buffer, 0, 0);
  return 0;
}

// Layout, topology and shader of a ready-made draw.
void BindStandard(int type, D3D11_PRIMITIVE_TOPOLOGY topology) {
  Graphics_D3D11_StateCache_SetPrimitiveTopology(topology);
  Graphics_D3D11_StateCache_SetInputLayout(Graphics_D3D11_Shaders.layout[type]);
  Graphics_D3D11_StateCache_SetVertexShader(Graphics_D3D11_Shaders.vertex[type], 1);
  // A geometry shader left over from another draw would stay in the pipeline between the vertex
  // and pixel stages, so it is taken out when the cache holds one.
  if (D3D11Cache().geometryShader != nullptr) Graphics_D3D11_StateCache_ClearGeometryShader();
}

// Topology, layout and the standard 3D shaders chosen from the lights, fog and blend, for lit
// 3D vertices: what is batched goes out first, so that no later flush rebinds its shaders over
// the 3D ones.
int BindLit3D(D3D11_PRIMITIVE_TOPOLOGY topology) {
  Flush();
  // This set-up reports failure with 0, the opposite of the 0-for-success convention used in the
  // rest of these functions.
  if (Graphics_D3D11_Shader_Normal3DDraw_Setup() == 0) return -1;
  Graphics_D3D11_StateCache_SetPrimitiveTopology(topology);
  Graphics_D3D11_StateCache_SetInputLayout(Graphics_D3D11_Shaders.layout[5]);
  if (D3D11Cache().geometryShader != nullptr) Graphics_D3D11_StateCache_ClearGeometryShader();
  return 0;
}

}  // namespace

// ---- the batch ----

void Graphics_D3D11_VertexBatch_Start() {
  D3D11VERTEXBATCH& b = Batch();
  // The old buffer is unmapped while b.buffer still names it; once the pointer is replaced, the
  // unmap would go to the wrong buffer.
  UnmapBatch();
  b.buffer = Graphics_D3D11_DeviceObjects.standardVertexBuffer;
  b.diffuse = 0xFFFFFFFFu;
  b.skip = 0;
  b.count = 0;
  b.kind = 0;
  b.topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  MapBatch();
}

// Throws the pending vertices away without drawing them and rewinds the cursor. Kind, topology and
// colour stay as they were.
void Graphics_D3D11_VertexBatch_Reset() {
  D3D11VERTEXBATCH& b = Batch();
  b.count = 0;
  b.skip = 0;
  MapBatch();
}

// Writes the cache fields directly, with no flush and no comparison, so vertices still batched
// would be drawn with the cleared selection. The texture-changed mark makes the next full
// preparation choose the shader again.
void Graphics_D3D11_ClearDrawSelection() {
  D3D11STATECACHE& c = D3D11Cache();
  c.drawTextureView = nullptr;
  c.drawTexture = nullptr;
  c.blendTextureView = nullptr;
  c.blendTexture = nullptr;
  c.blendTextureWidth = c.blendTextureHeight = c.blendTextureInvWidth = c.blendTextureInvHeight = 0.0f;
  c.blendTextureKind = 0;
  c.blendTextureParam[0] = c.blendTextureParam[1] = 0;
  c.drawBlendMode = 0;
  std::memset(c.drawBlendParams, 0, sizeof c.drawBlendParams);
  c.alphaChannel = c.alphaTestFormat = 0;
  c.pixelColorSwitch = c.pixelAlphaSwitch = c.pixelIntFlag = c.keepTargetAlpha = 0;
  c.textureChanged = 1;
  const int32_t zero[8] = {};
  // Offset 36 holds the integer flag, 48 to 59 the three colour switch floats and 60 the alpha
  // switch. Zero bytes are both integer 0 and float 0.0, so one zero array serves them all.
  WritePixelBase(36, zero, 4);
  WritePixelBase(48, zero, 16);
}

// Releases the two general buffers, which belong to the batch record. The standard vertex buffer
// is only borrowed from the device objects, so it is unmapped and its pointer dropped, not
// released.
void Graphics_D3D11_VertexBatch_Release() {
  D3D11VERTEXBATCH& b = Batch();
  UnmapBatch();
  // The cache forgets the buffer before it is released, since a later buffer can be created at the
  // same address and would then look as if it were already bound.
  Graphics_D3D11_StateCache_ForgetBuffer(b.generalVertex);
  ReleaseWith(b.generalVertex, DxApi_ID3D11Buffer_Release);
  Graphics_D3D11_GeneralIndexBuffer_Release();
  b = D3D11VERTEXBATCH{};
}

int Graphics_D3D11_ApplyDrawColor() {
  Batch().diffuse = Graphics_D3D11_GetDiffuseColor();
  return 0;
}

// The result selects layout, shaders, stride and capacity together. Kind 0 gives types 0, 1 and 2
// for texture kinds 0, 1 and 2; another kind gives 3, 4 and 0. A texture kind outside 0 to 2
// counts as 0. Neither input may change while vertices of the old type are waiting.
int Graphics_D3D11_Batch_VertexType() {
  static constexpr int kTypes[2][3] = {{0, 1, 2}, {3, 4, 0}};
  const D3D11VERTEXBATCH& b = Batch();
  return kTypes[b.kind != 0 ? 1 : 0][b.textureKind >= 0 && b.textureKind < 3 ? b.textureKind : 0];
}

namespace {

// A loading thread's flush, handed to the main thread with the next batch kind.
struct FlushRequest : MAINTHREAD_REQUEST {
  int nextKind;
};

}  // namespace

// Runs on the main thread and passes async as 0, so the flush is carried out here and not handed
// over a second time.
int Graphics_D3D11_FlushVertexBatch_OnMainThread(MAINTHREAD_REQUEST* request) {
  return Graphics_D3D11_FlushVertexBatch(static_cast<FlushRequest*>(request)->nextKind, 0);
}

int Graphics_D3D11_FlushVertexBatch(int nextKind, int async) {
  // The device and its batch belong to the main thread: a loading thread's flush runs there,
  // and the loading thread waits for it.
  if (async) {
    // The request can live on this thread's stack only because the call below does not return
    // until the main thread has dealt with it.
    FlushRequest request{};
    request.callback = Graphics_D3D11_FlushVertexBatch_OnMainThread;
    request.nextKind = nextKind;
    return AsyncLoad_RequestMainThread(&request);
  }
  if (DxApi_NoD3D11Device()) return -1;
  D3D11VERTEXBATCH& b = Batch();
  // While the library ends nothing more is drawn: the batched vertices are dropped.
  if (b.count != 0 && !b.skip && b.buffer != nullptr && !IsEndRequested()) {
    // The type and count are taken before any state is touched, so the draw describes the vertices
    // as they were written.
    const int type = Graphics_D3D11_Batch_VertexType();
    const int count = b.count;
    // Cleared before the state calls, so that a flush reached from inside one of them finds an
    // empty batch and does not draw the same vertices twice.
    b.count = 0;
    UnmapBatch();
    BindStandard(type, b.topology);
    Graphics_D3D11_StateCache_SetVertexBuffer(b.buffer, kD3D11VertexStride[type]);
    // The setters above may only record what is wanted; the combined state objects are brought up
    // to date here, directly before the draw that needs them.
    Graphics_D3D11_StateObject_ApplyAll();
    DxApi_ID3D11DeviceContext_Draw(static_cast<UINT>(count), 0);
    ++GraphSystem.DrawCallCount;
  }
  // A negative nextKind keeps the current kind. A new kind takes effect only after the draw above,
  // because the vertex type depends on it.
  if (nextKind >= 0) b.kind = nextKind;
  // Covers the paths that did not draw: a skipped batch, a missing buffer or the library's end.
  // Their vertices are discarded here, and the buffer is mapped again for the next ones.
  b.count = 0;
  MapBatch();
  return 0;
}

// Returns where the next n vertices go, flushing first when the kind, topology or room does not
// fit. The pending count plus n must stay strictly below the capacity: with a capacity of 100 and
// 96 waiting, 3 more fit but 4 cause a flush. n itself must fit an empty buffer, as a larger
// request is not split.
uint8_t* Graphics_D3D11_Batch_Reserve(int n, D3D11_PRIMITIVE_TOPOLOGY topology) {
  D3D11VERTEXBATCH& b = Batch();
  if (b.kind != 0 || b.topology != topology ||
      kD3D11BatchCapacity[Graphics_D3D11_Batch_VertexType()] <= b.count + n) {
    Graphics_D3D11_FlushVertexBatch(0, 0);
    b.topology = topology;
  }
  // The cursor can still be null after this when there is no buffer or the mapping failed, so the
  // caller has to test the returned pointer before writing.
  if (b.cursor == nullptr) MapBatch();
  return b.cursor;
}

// Call it after the vertices have been written at the reserved address, with no more than the
// reserved n and no change of vertex type in between. The cursor moves by the stride of the
// current type, so a change would leave cursor and count out of step.
void Graphics_D3D11_Batch_Commit(int n) {
  D3D11VERTEXBATCH& b = Batch();
  b.cursor += static_cast<size_t>(n) * kD3D11VertexStride[Graphics_D3D11_Batch_VertexType()];
  b.count += n;
}

// ---- general-purpose buffers ----

int Graphics_D3D11_GeneralVertexBuffer_Setup(int bytes) {
  D3D11VERTEXBATCH& b = Batch();
  // Tested here as well as in GrowBuffer, so that the cache forgets the buffer only when it is
  // really about to be replaced. A buffer that is kept also keeps its binding.
  if (b.generalVertex != nullptr && b.generalVertexSize >= bytes) return 0;
  Graphics_D3D11_StateCache_ForgetBuffer(b.generalVertex);
  return GrowBuffer(b.generalVertex, b.generalVertexSize, bytes, D3D11_BIND_VERTEX_BUFFER,
                    u"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )\n");
}

int Graphics_D3D11_GeneralIndexBuffer_Release() {
  D3D11VERTEXBATCH& b = Batch();
  Graphics_D3D11_StateCache_ForgetBuffer(b.generalIndex);
  ReleaseWith(b.generalIndex, DxApi_ID3D11Buffer_Release);
  b.generalIndexSize = 0;
  return 0;
}

int Graphics_D3D11_GeneralIndexBuffer_Setup(int bytes) {
  D3D11VERTEXBATCH& b = Batch();
  if (b.generalIndex != nullptr && b.generalIndexSize >= bytes) return 0;
  // The release also sets the size to 0, so GrowBuffer below always makes a new buffer when this
  // point is reached.
  Graphics_D3D11_GeneralIndexBuffer_Release();
  return GrowBuffer(b.generalIndex, b.generalIndexSize, bytes, D3D11_BIND_INDEX_BUFFER,
                    u"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )\n");
}

// Draws an array in one call without going through the batch. Only the lit path flushes the batch
// explicitly, so a caller that depends on drawing order should flush beforehand. The result is -1
// for a bad argument or a failed buffer, and nothing is drawn then.
int Graphics_D3D11_GeneralVertexBuffer_Draw(int type, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices,
                                            int count, int setShader) {
  if (DxApi_NoD3D11Device() || type < 0 || type > 6 || count <= 0) return -1;
  const int bytes = count * static_cast<int>(kD3D11VertexStride[type]);
  // A buffer that cannot grow draws nothing.
  if (Graphics_D3D11_GeneralVertexBuffer_Setup(bytes) != 0) return -1;
  D3D11VERTEXBATCH& b = Batch();
  if (Upload(b.generalVertex, vertices, static_cast<size_t>(bytes)) != 0) return -1;
  // In this function setShader matters for type 5 alone: it chooses between the shaders picked
  // from lights and fog and the fixed ones of the type. Other types get the standard vertex shader
  // either way, unlike in the indexed draw.
  if (setShader && type == 5) {
    if (BindLit3D(topology) != 0) return -1;
  } else {
    BindStandard(type, topology);
  }
  Graphics_D3D11_StateCache_SetVertexBuffer(b.generalVertex, kD3D11VertexStride[type]);
  Graphics_D3D11_StateObject_ApplyAll();
  DxApi_ID3D11DeviceContext_Draw(static_cast<UINT>(count), 0);
  ++GraphSystem.DrawCallCount;
  return 0;
}

// The short form for 16-bit indices, with the shaders chosen by the library.
int Graphics_D3D11_GeneralBuffers_DrawIndexed(int type, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices,
                                              int vertexCount, const uint16_t* indices, int indexCount) {
  return Graphics_D3D11_DrawIndexedUserData(type, topology, vertices, vertexCount, indices, indexCount,
                                            DXGI_FORMAT_R16_UINT, 1);
}

int Graphics_D3D11_DrawIndexedUserData(int type, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices,
                                       int vertexCount, const void* indices, int indexCount, DXGI_FORMAT indexFormat,
                                       int setShader) {
  // Index data is accepted in the two formats Direct3D 11 takes for index buffers. Types run from
  // 0 to 6 and index the stride, layout and shader tables directly, so the range check has to come
  // before them.
  if (DxApi_NoD3D11Device() || type < 0 || type > 6 || vertexCount <= 0 || indexCount <= 0 || vertices == nullptr ||
      indices == nullptr || (indexFormat != DXGI_FORMAT_R16_UINT && indexFormat != DXGI_FORMAT_R32_UINT))
    return -1;
  const int bytes = vertexCount * static_cast<int>(kD3D11VertexStride[type]);
  // 300 indices take 600 bytes in the 16-bit format and 1200 in the 32-bit one.
  const int indexBytes = indexCount * (indexFormat == DXGI_FORMAT_R32_UINT ? 4 : 2);
  // Buffers that cannot grow draw nothing.
  if (Graphics_D3D11_GeneralVertexBuffer_Setup(bytes) != 0 || Graphics_D3D11_GeneralIndexBuffer_Setup(indexBytes) != 0)
    return -1;
  D3D11VERTEXBATCH& b = Batch();
  // Both uploads come before any state is set, so a failed mapping returns with the pipeline state
  // untouched.
  if (Upload(b.generalVertex, vertices, static_cast<size_t>(bytes)) != 0 ||
      Upload(b.generalIndex, indices, static_cast<size_t>(indexBytes)) != 0)
    return -1;
  if (setShader && type == 5) {
    if (BindLit3D(topology) != 0) return -1;
  } else if (setShader) {
    BindStandard(type, topology);
  } else {
    // The caller's own shaders stay.
    Graphics_D3D11_StateCache_SetPrimitiveTopology(topology);
    Graphics_D3D11_StateCache_SetInputLayout(Graphics_D3D11_Shaders.layout[type]);
  }
  Graphics_D3D11_StateCache_SetVertexBuffer(b.generalVertex, kD3D11VertexStride[type]);
  Graphics_D3D11_StateCache_SetIndexBuffer(b.generalIndex, indexFormat);
  Graphics_D3D11_StateObject_ApplyAll();
  DxApi_ID3D11DeviceContext_DrawIndexed(static_cast<UINT>(indexCount), 0, 0);
  ++GraphSystem.DrawCallCount;
  return 0;
}

// ---- draw-setting setters ----

int Graphics_D3D11_StateCache_SetDrawTexture(ID3D11ShaderResourceView* view, ID3D11Texture2D* texture) {
  if (DxApi_NoD3D11Device()) return -1;
  // Bound only while its slot still holds it, as the blend image below.
  if (D3D11Unchanged(D3D11Cache().drawTextureView == view && D3D11Cache().psViews[0] == view)) return 0;
  // While the settings are being sent again the flush is left out; ReapplyDrawSettings has already
  // emptied the batch by then.
  if (!D3D11Cache().force) Flush();
  // Going between no texture and some texture changes which shader table applies, so the choice is
  // marked dirty. Swapping one texture for another only sets the texture-changed mark below,
  // though preparation reacts to either.
  if ((D3D11Cache().drawTextureView == nullptr) != (view == nullptr)) D3D11Cache().selectionDirty = 1;
  D3D11Cache().drawTextureView = view;
  D3D11Cache().drawTexture = texture;
  D3D11Cache().textureChanged = 1;
  D3D11Cache().changed = 1;
  Graphics_D3D11_StateCache_SetPixelShaderResources(0, 1, &view);
  return 0;
}

int Graphics_D3D11_StateCache_SetBlendTexture(ID3D11ShaderResourceView* view, ID3D11Texture2D* texture,
                                              int width, int height) {
  if (DxApi_NoD3D11Device()) return -1;
  // The image the cache names counts as bound only while its slot still holds it: a model draw
  // binds its own textures over the first slots, and every image drawn after one sampled the
  // model's texture (or none) there, in place of the image drawn before it (which came out white)
  // or of the blend image (until another one was set).
  if (D3D11Unchanged(D3D11Cache().blendTextureView == view && D3D11Cache().psViews[1] == view)) return 0;
  if (!D3D11Cache().force) Flush();
  // As with the draw texture, only the step between none and some affects the shader table.
  if ((D3D11Cache().blendTextureView == nullptr) != (view == nullptr)) D3D11Cache().selectionDirty = 1;
  D3D11Cache().blendTextureView = view;
  D3D11Cache().blendTexture = texture;
  // A null view or a size that is not positive leaves the old size in place, which also keeps the
  // divisions away from zero. A width of 256 stores 256 and 1/256, about 0.0039.
  if (view != nullptr && width > 0 && height > 0) {
    D3D11Cache().blendTextureWidth = static_cast<float>(width);
    D3D11Cache().blendTextureHeight = static_cast<float>(height);
    D3D11Cache().blendTextureInvWidth = 1.0f / static_cast<float>(width);
    D3D11Cache().blendTextureInvHeight = 1.0f / static_cast<float>(height);
  }
  D3D11Cache().textureChanged = 1;
  D3D11Cache().changed = 1;
  Graphics_D3D11_StateCache_SetPixelShaderResources(1, 1, &view);
  return 0;
}

int Graphics_D3D11_StateCache_SetBlendTextureParam(int kind, const int32_t* params) {
  if (DxApi_NoD3D11Device()) return -1;
  // The first parameter counts for kinds up to 1 and the second for kind 1 only; the others are
  // stored as 0. Kind 2 with 128 and 64 therefore becomes 0 and 0, and a later change of those
  // unused values causes no flush.
  const int32_t p0 = kind <= 1 && params != nullptr ? params[0] : 0;
  const int32_t p1 = kind == 1 && params != nullptr ? params[1] : 0;
  if (D3D11Unchanged(D3D11Cache().blendTextureKind == kind && D3D11Cache().blendTextureParam[0] == p0 && D3D11Cache().blendTextureParam[1] == p1))
    return 0;
  if (!D3D11Cache().force) Flush();
  D3D11Cache().blendTextureKind = kind;
  D3D11Cache().blendTextureParam[0] = p0;
  D3D11Cache().blendTextureParam[1] = p1;
  D3D11Cache().changed = 1;
  D3D11Cache().selectionDirty = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetDrawAlphaTest(int mode, int reference) {
  if (DxApi_NoD3D11Device()) return -1;
  if (D3D11Unchanged(D3D11Cache().drawAlphaTestMode == mode && D3D11Cache().drawAlphaTestRef == reference)) return 0;
  // Flushed without looking at the force flag, unlike the texture setters, so the batch has to be
  // empty when this runs during a restore.
  Flush();
  D3D11Cache().drawAlphaTestMode = mode;
  D3D11Cache().drawAlphaTestRef = reference;
  D3D11Cache().changed = 1;
  D3D11Cache().selectionDirty = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetDrawBlendMode(int mode, const int32_t params[7], int alphaTestFormat,
                                               int alphaChannel) {
  if (DxApi_NoD3D11Device()) return -1;
  const int32_t zero[7] = {};
  // Null stands for seven zeros, so that comparing and storing work the same way and null after
  // seven zeros counts as unchanged.
  const int32_t* p = params != nullptr ? params : zero;
  if (D3D11Unchanged(D3D11Cache().drawBlendMode == mode && std::memcmp(D3D11Cache().drawBlendParams, p, sizeof zero) == 0 &&
           D3D11Cache().alphaTestFormat == alphaTestFormat && D3D11Cache().alphaChannel == alphaChannel))
    return 0;
  Flush();
  D3D11Cache().drawBlendMode = mode;
  std::memcpy(D3D11Cache().drawBlendParams, p, sizeof zero);
  D3D11Cache().alphaTestFormat = alphaTestFormat;
  D3D11Cache().alphaChannel = alphaChannel;
  D3D11Cache().changed = 1;
  D3D11Cache().selectionDirty = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetPixelColorSwitch(int flag) {
  const int result = SetChoiceFlag(D3D11Cache().pixelColorSwitch, flag);
  const float v = flag ? 1.0f : 0.0f, three[3] = {v, v, v};
  // Written after SetChoiceFlag, whose flush must still draw with the old constants. A result of 0
  // also covers an unchanged flag, in which case the same three floats are written again at bytes
  // 48 to 59.
  if (result == 0) WritePixelBase(48, three, 12);
  return result;
}

int Graphics_D3D11_StateCache_SetPixelAlphaSwitch(int flag) {
  const int result = SetChoiceFlag(D3D11Cache().pixelAlphaSwitch, flag);
  const float v = flag ? 1.0f : 0.0f;
  // The fourth float, directly after the three colour switches.
  if (result == 0) WritePixelBase(60, &v, 4);
  return result;
}

int Graphics_D3D11_StateCache_SetPixelIntFlag(int flag) {
  const int result = SetChoiceFlag(D3D11Cache().pixelIntFlag, flag);
  const int32_t v = flag ? 1 : 0;
  // Stored as an integer, not as a float like the two switches above, so the shader constant must
  // be read as one.
  if (result == 0) WritePixelBase(36, &v, 4);
  return result;
}

// Has no shader constant of its own. SetupStandardShader reads the cached value and passes it on
// with the blend state.
int Graphics_D3D11_StateCache_SetKeepTargetAlpha(int flag) { return SetChoiceFlag(D3D11Cache().keepTargetAlpha, flag); }

int Graphics_D3D11_StateCache_SetTextureAddress(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler) {
  if (DxApi_NoD3D11Device() || sampler >= kD3D11Samplers) return -1;
  // A negative sampler means all of them. The early return needs every sampler to have this mode
  // on all three axes; one that differs sends the call on for the whole set. For a single sampler
  // no comparison is made here.
  if (sampler < 0 && !D3D11Cache().force) {
    bool all = true;
    for (const D3D11_SAMPLER_DESC& d : D3D11Cache().samplerDesc)
      all = all && d.AddressU == mode && d.AddressV == mode && d.AddressW == mode;
    if (all) return 0;
  }
  return Graphics_D3D11_StateCache_SetTextureAddressUVW(mode, mode, mode, sampler);
}

// ---- the standard shader and blend choice ----

int Graphics_D3D11_StateCache_SetupStandardShader() {
  if (DxApi_NoD3D11Device()) return -1;
  D3D11STATECACHE& c = D3D11Cache();
  D3D11VERTEXBATCH& b = Batch();
  // Both marks are cleared before the choice begins, so one raised again by a setter further down
  // is kept for the next draw.
  c.selectionDirty = 0;
  c.textureChanged = 0;
  if (b.mapped == nullptr) MapBatch();
  const bool texture = c.drawTextureView != nullptr;
  // The blend image counts only together with a draw texture; without one, the untextured branch
  // ignores it.
  const bool blendTexture = texture && c.blendTextureView != nullptr;
  const int blendKind = c.blendTextureKind;
  int mode = c.drawBlendMode;
  if (mode == 3) mode = 16;  // subtraction in hardware
  if (mode == 0 && texture) {
    // Mode 0 becomes mode 1 when the picture needs its alpha. With no blend image that is an alpha
    // channel; with one it is kind 1 in every case, and kinds 0 and 2 when the picture has an
    // alpha channel or an alpha-test format.
    if (!blendTexture ? c.alphaChannel != 0
                      : blendKind == 1 || ((blendKind == 0 || blendKind == 2) && (c.alphaChannel || c.alphaTestFormat)))
      mode = 1;
  }
  // The alpha test follows the mode's own row, also where the blend state below stands in for it.
  const D3D11BLENDMODEROW& testRow = Graphics_D3D11_BlendModeRow(mode);
  // On a graph with an alpha channel, no blending is drawn as a blend that replaces (one, zero):
  // the device reads the alpha factors only while blending is on, so with it off the setting
  // that keeps the target's alpha went unheard and every such draw overwrote the graph's alpha.
  if (mode == 0 && DrawSettings.TargetHasAlpha) mode = 14;
  const D3D11BLENDMODEROW& row = Graphics_D3D11_BlendModeRow(mode);
  const int kind = row.shaderKind;
  // A mode of -1 means the caller set no alpha test, which leaves the choice to the picture's
  // format and the blend mode.
  const bool explicitTest = c.drawAlphaTestMode != -1;
  int testFunc = 0, testRef = -1;  // function 0: no test
  bool factorSet = false;
  float factor[4] = {0, 0, 0, 0};
  ID3D11PixelShader* shader = nullptr;
  const int textureKind = texture ? (blendTexture ? 2 : 1) : 0;
  // The texture kind decides the vertex type and so the stride. It is settled here, before
  // vertices are reserved, and an empty batch starts again at the front of the buffer.
  if (b.textureKind != textureKind) {
    b.textureKind = textureKind;
    if (b.count == 0) MapBatch();
  }
  // Recomputed on each choice, so a skip set by one blend image does not outlast it.
  b.skip = 0;
  if (!texture) {
    if (explicitTest) {
      testFunc = c.drawAlphaTestMode;
      testRef = c.drawAlphaTestRef;
    }
    // Two entries for each shader kind, the second index part picking the alpha-test variant: kind
    // 3 starts at entry 6.
    shader = Graphics_D3D11_Shaders.noTexture[kind * 2 + Graphics_D3D11_IsAlphaTestVariant(testFunc != 0, testFunc)];
  } else {
    int table = 0;
    bool opaque = !c.alphaChannel && !c.alphaTestFormat && !c.depthStencilDesc.DepthEnable;
    if (!blendTexture) {
      // The order is the priority: a test set by the caller wins, then the one for an alpha-test
      // format, then the one that belongs to the blend mode.
      if (explicitTest) {
        testFunc = c.drawAlphaTestMode;
        testRef = c.drawAlphaTestRef;
      } else if (c.alphaTestFormat) {
        testFunc = 5;
        testRef = 16;
      } else if (testRow.enable && testRow.alphaOnly) {
        // Only the modes that blend by alpha alone leave texels of alpha 0 out. Multiplying
        // (mode 4) takes no alpha, so it multiplies by a transparent texel's colour too; the
        // software renderer multiplies there too, by a product its alpha weighs (black at 0).
        testFunc = 5;
        testRef = 0;
      }
    } else {
      // Table 0 is for pictures without a blend image, so the blend kinds start at table 1.
      table = 1 + blendKind;
      if (c.depthStencilDesc.DepthEnable) opaque = true;
      if (blendKind == 0) {
        if (explicitTest) {
          testFunc = c.drawAlphaTestMode;
          testRef = c.drawAlphaTestRef;
        } else if (c.alphaChannel || c.alphaTestFormat || testRow.enable) {
          testFunc = 5;
          testRef = 0;
        }
        factor[0] = factor[1] = factor[2] = 1.0f;
        // The first parameter, 0 to 255, becomes the fourth factor: 128 gives about 0.502.
        factor[3] = static_cast<float>(c.blendTextureParam[0]) / 255.0f;
        factorSet = true;
      } else if (blendKind == 1) {
        const int h = c.blendTextureParam[0], r = c.blendTextureParam[1];
        // At 255 nothing of the picture would show, so the flush drops its vertices instead of
        // drawing them.
        b.skip = h == 255 ? 1 : 0;
        factorSet = true;
        // A range of 0 or 1 is a hard edge, done by alpha test alone with h as the reference. A
        // reference of 0 is raised to 1 when the picture carries alpha. Mode 0 reaches only the
        // blend call below, since the shader kind was taken from the earlier row.
        if (r <= 1) {
          testFunc = 7;
          testRef = h == 0 && (c.alphaChannel || c.alphaTestFormat) ? 1 : h;
          mode = 0;
          factor[2] = 1.0f;
        } else {
          float s, x;
          // As h goes from 0 to 255, x falls from width/255 to -1, crossing 0 where hp is 256.
          // With r 64 and h 0, x is 64/255, about 0.251. With h 128, hp is 642, the rest is 638 *
          // 255 / 1024 = 158, and x is -97/255, about -0.38. The integer divisions truncate at
          // each step.
          if (r <= 64 || r <= 128) {
            const int span = r <= 64 ? 1280 : 768, width = r <= 64 ? 64 : 128, rest = r <= 64 ? 1024 : 512;
            s = r <= 64 ? 4.0f : 2.0f;
            const int hp = h * span / 255;
            x = hp <= 256 ? static_cast<float>((256 - hp) * width / 256) / 255.0f
                          : static_cast<float>(255 - (span - hp) * 255 / rest) / -255.0f;
          } else {
            // For wider ranges x falls evenly from 1 at h 0 to -1 at h 255. With h 64, hp is 128,
            // v is 127 and x is about 0.498. Both branches scale to 255 before the division, so x
            // stays within -1 to 1.
            s = 1.0f;
            const int hp = h * 512 / 255;
            const int v = (512 - hp - 256) * 255 / 256;
            x = v >= 0 ? static_cast<float>(v) / 255.0f : static_cast<float>(255 - (512 - hp) * 255 / 256) / -255.0f;
          }
          factor[2] = s;
          factor[3] = x;
        }
      } else if (explicitTest) {
        testFunc = c.drawAlphaTestMode;
        testRef = c.drawAlphaTestRef;
      } else if (testRow.enable) {
        testFunc = 5;
        testRef = 0;
      }
    }
    // Each table holds seven shader kinds of eight variants, hence 56. Table 2, kind 0, with the
    // colour switch on and opaque set, gives 112 + 4 + 2 = 118, plus the alpha-test variant. A new
    // variant has to keep this layout in step with the code that fills the table.
    const int index = table * 56 + kind * 8 + 4 * (c.pixelColorSwitch ? 1 : 0) + 2 * (opaque ? 1 : 0) +
                      Graphics_D3D11_IsAlphaTestVariant(testFunc != 0, testFunc);
    shader = Graphics_D3D11_Shaders.texture[index];
  }
  // The shadow maps in use, for the shaders that sample them.
  if (ShadowMapSlots.count != 0) Graphics_D3D11_BindShadowMapViews();
  const int32_t keep = c.keepTargetAlpha;
  // With no test only the reference is sent, as -1; the cached function keeps its last value
  // because function 0 is not passed on.
  if (testFunc == 0) testRef = -1;
  Graphics_D3D11_StateCache_SetAlphaTestRef(testRef);
  if (testFunc != 0) Graphics_D3D11_StateCache_SetAlphaTestFunc(testFunc);
  if (factorSet) Graphics_D3D11_StateCache_SetFactorColor(factor);
  Graphics_D3D11_StateCache_SetBlend(mode, c.drawBlendParams, keep);
  Graphics_D3D11_StateCache_SetPixelShader(shader, 1);
  return 0;
}

// ---- preparation ----

void Graphics_D3D11_PrepareDraw(uint32_t flags) {
  if (DxApi_NoD3D11Device()) return;
  D3D11STATECACHE& c = D3D11Cache();
  c.changed = 0;
  DrawSettings_Changed = 0;
  // Lighting: lit draws take the front end's lights, sent again when they changed.
  if ((flags & kD3D11DrawLighting) != 0 && !LightSystem.lightingDisabled) {
    if (LightSystem.lightsChanged)
      Graphics_Light_ApplySettings();
    else if (!c.lighting)
      Graphics_D3D11_StateCache_SetLighting(1);
  } else if (c.lighting) {
    Graphics_D3D11_StateCache_SetLighting(0);
  }
  // The mark is taken down before the material is sent, so a change raised during the call is not
  // lost.
  if (Material.changed) {
    Material.changed = 0;
    Graphics_D3D11_StateCache_SetMaterial(Material.block);
  }
  // The front end says "from the material" and the shader switch "from the vertex", so the value
  // is turned round: 0 becomes 1. The specular switch below works the same way.
  const int diffuseFromVertex = DrawSettings.DiffuseFromMaterial == 0 ? 1 : 0;
  if (c.vertexSwitch[0] != diffuseFromVertex) Graphics_D3D11_StateCache_SetVertexSwitch1(diffuseFromVertex);
  const int specularFromVertex = DrawSettings.SpecularFromMaterial == 0 ? 1 : 0;
  if (c.vertexSwitch[1] != specularFromVertex) Graphics_D3D11_StateCache_SetVertexSwitch2(specularFromVertex);
  const int specular = (flags & kD3D11DrawSpecular) != 0 && !DrawSettings.SpecularOff ? 1 : 0;
  if (c.specular != specular) Graphics_D3D11_StateCache_SetSpecularEnable(specular);
  // Depth: the 2D or 3D set of the front end's settings.
  const bool threeD = (flags & kD3D11DrawDepth3D) != 0;
  const int enable = threeD ? DrawSettings.ZEnable3D : DrawSettings.ZEnable2D;
  if (enable) {
    if (!c.depthStencilDesc.DepthEnable) Graphics_D3D11_StateCache_SetDepthEnable(1);
    const int write = threeD ? DrawSettings.ZWrite3D : DrawSettings.ZWrite2D;
    if ((c.depthStencilDesc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL) != (write != 0))
      Graphics_D3D11_StateCache_SetDepthWriteEnable(write);
    const auto func = static_cast<D3D11_COMPARISON_FUNC>(threeD ? DrawSettings.ZFunc3D : DrawSettings.ZFunc2D);
    // Direct3D's comparison functions start at 1, so a 0 in the settings leaves the current
    // function alone.
    if (func != 0 && c.depthStencilDesc.DepthFunc != func) Graphics_D3D11_StateCache_SetDepthFunc(func);
    const int bias = threeD ? DrawSettings.DepthBias3D : DrawSettings.DepthBias2D;
    if (c.rasterizerDesc.DepthBias != bias) Graphics_D3D11_StateCache_SetDepthBias(bias);
  } else {
    if (c.depthStencilDesc.DepthEnable) Graphics_D3D11_StateCache_SetDepthEnable(0);
    // With the depth test off, writing is turned off as well. This changes the description
    // directly and not through a setter, so the flush, the dirty mark and the changed mark have to
    // be done by hand.
    if (c.depthStencilDesc.DepthWriteMask != D3D11_DEPTH_WRITE_MASK_ZERO) {
      Flush();
      c.depthStencilDirty = 1;
      c.depthStencilDesc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
      c.changed = 1;
    }
  }
  const auto fill = static_cast<D3D11_FILL_MODE>(DrawSettings.FillMode);
  // Only Direct3D's two fill modes are let through; another value in the settings keeps the
  // current one.
  if ((fill == D3D11_FILL_WIREFRAME || fill == D3D11_FILL_SOLID) && c.rasterizerDesc.FillMode != fill)
    Graphics_D3D11_StateCache_SetFillMode(fill);
  const int fog = (flags & kD3D11DrawFog) != 0 ? DrawSettings.FogEnable : 0;
  if (c.fogEnable != fog) Graphics_D3D11_StateCache_SetFogEnable(fog);
  // A draw with the keep-blend flag brings its own blending and shaders, so the blend mode, the
  // alpha test and the standard shader choice are all left as they are.
  if ((flags & kD3D11DrawKeepBlend) == 0) {
    int alphaChannel = 0, alphaTest = 0;
    if ((flags & (kD3D11DrawImage | kD3D11DrawTrans)) == (kD3D11DrawImage | kD3D11DrawTrans) &&
        (flags & (kD3D11DrawAlphaChannel | kD3D11DrawAlphaTest)) != 0) {
      // Blend modes other than 0 and 8, and non-integer drawing with sampling mode 1, need real
      // blending even for a picture that only asked for an alpha test. In mode 0 with the integer
      // flag such a picture gets alpha test 1 and channel 0; with sampling mode 1 and no integer
      // flag it gets channel 1 and test 0.
      const int mode = DrawSettings.BlendMode;
      if ((mode != 0 && mode != 8) || ((flags & kD3D11DrawInteger) == 0 && DrawSettings.SamplingMode == 1)) {
        alphaChannel = 1;
      } else {
        alphaChannel = (flags & kD3D11DrawAlphaChannel) != 0;
        alphaTest = (flags & kD3D11DrawAlphaTest) != 0;
      }
    }
    if (c.pixelColorSwitch != DrawSettings.ColorFromVertex)
      Graphics_D3D11_StateCache_SetPixelColorSwitch(DrawSettings.ColorFromVertex);
    if (c.keepTargetAlpha != DrawSettings.KeepTargetAlpha)
      Graphics_D3D11_StateCache_SetKeepTargetAlpha(DrawSettings.KeepTargetAlpha);
    const int32_t* params = DrawSettings.Blend32;
    if (c.drawBlendMode != DrawSettings.BlendMode || std::memcmp(c.drawBlendParams, params, sizeof c.drawBlendParams) != 0 ||
        c.alphaChannel != alphaChannel || c.alphaTestFormat != alphaTest)
      Graphics_D3D11_StateCache_SetDrawBlendMode(DrawSettings.BlendMode, params, alphaTest, alphaChannel);
    if (c.drawAlphaTestMode != DrawSettings.AlphaTestMode || c.drawAlphaTestRef != DrawSettings.AlphaTestRef)
      Graphics_D3D11_StateCache_SetDrawAlphaTest(DrawSettings.AlphaTestMode, DrawSettings.AlphaTestRef);
    // Comes after the blend and alpha-test setters, because it reads what they stored and their
    // changes raise the mark tested here. The depth state above also has to be settled first, as
    // the shader choice depends on it.
    if (c.selectionDirty || c.textureChanged || (GraphSystem.ProgrammableShaders && !c.pixelShaderBase))
      Graphics_D3D11_StateCache_SetupStandardShader();
  }
  if (c.drawMode != DrawSettings.SamplingMode) Graphics_D3D11_StateCache_SetDrawMode(DrawSettings.SamplingMode);
  if (c.maxAnisotropy != DrawSettings.MaxAnisotropy)
    Graphics_D3D11_StateCache_SetMaxAnisotropy(DrawSettings.MaxAnisotropy, -1);
  if ((flags & kD3D11DrawCull) != 0) {
    const D3D11_CULL_MODE cached = c.rasterizerDesc.CullMode;
    // The front end counts its cull modes differently from Direct3D, so the cached mode is
    // translated back before comparing: back is 1, front is 2 and none is 0.
    const int frontEndCull = cached == D3D11_CULL_FRONT ? 2 : cached == D3D11_CULL_BACK ? 1 : 0;
    if (frontEndCull != DrawSettings.CullMode) Graphics_D3D11_StateCache_SetCullMode(DrawSettings.CullMode);
  } else if (c.rasterizerDesc.CullMode != D3D11_CULL_NONE) {
    // Changed directly in the description, so the batch is flushed and the marks are set here.
    Flush();
    c.rasterizerDirty = 1;
    c.rasterizerDesc.CullMode = D3D11_CULL_NONE;
    c.changed = 1;
  }
  // Draws that do not ask for the game's address modes clamp the first four samplers. The later
  // ones are left alone, and only U and V are compared.
  if ((flags & kD3D11DrawAddressModes) == 0) {
    for (int s = 0; s < 4; ++s)
      if (c.samplerDesc[s].AddressU != D3D11_TEXTURE_ADDRESS_CLAMP ||
          c.samplerDesc[s].AddressV != D3D11_TEXTURE_ADDRESS_CLAMP)
        Graphics_D3D11_StateCache_SetTextureAddressUVW(D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                                                       D3D11_TEXTURE_ADDRESS_CLAMP, s);
  } else {
    for (int s = 0; s < kD3D11Samplers; ++s) {
      const auto u = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(DrawSettings.AddressU[s]);
      const auto v = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(DrawSettings.AddressV[s]);
      const bool changes = c.samplerDesc[s].AddressU != u || c.samplerDesc[s].AddressV != v;
      // Equal modes go out in one call, with W following U. Otherwise just the axis that differs
      // is sent, and W stays as it was.
      if (u == v && changes) {
        Graphics_D3D11_StateCache_SetTextureAddressUVW(u, v, u, s);
        continue;
      }
      if (c.samplerDesc[s].AddressU != u) Graphics_D3D11_StateCache_SetTextureAddressU(u, s);
      if (c.samplerDesc[s].AddressV != v) Graphics_D3D11_StateCache_SetTextureAddressV(v, s);
    }
  }
  // The texture transform the front end set and has not sent yet.
  if (!Camera.TextureTransformSent) {
    Graphics_D3D11_StateCache_SetTextureMatrix(Camera.useTextureTransform, &Camera.textureTransform.m[0][0]);
    Camera.TextureTransformSent = 1;
    c.changed = 1;
  }
  // The state-changed flag is not cleared again here: a change made while preparing (a held-back
  // model draw that a setter above flushed sets its own blend and asks for a new choice) must
  // bring the next draw through the preparation.
  c.lastDrawFlags = flags;
}

// The cheap test made per draw. A full preparation runs when the front end changed a setting, when
// the cache was changed behind it, or when the flags differ from those of the last preparation,
// for example on going from a 2D to a 3D draw.
void Graphics_D3D11_PrepareDrawIfNeeded(uint32_t flags) {
  if (DrawSettings_Changed || D3D11Cache().changed || D3D11Cache().lastDrawFlags != flags) Graphics_D3D11_PrepareDraw(flags);
}

int Graphics_D3D11_ReapplyDrawSettings() {
  if (DxApi_NoD3D11Device()) return -1;
  D3D11STATECACHE& c = D3D11Cache();
  // Has to be read before the view is cleared below, as it records that a textured shader was in
  // use and must be chosen again.
  if (c.drawTextureView != nullptr) c.selectionDirty = 1;
  // Raised so that the setters below, which are handed values the cache already holds, send them
  // to the new device instead of returning early.
  c.force = 1;
  c.textureChanged = 1;
  c.drawTextureView = nullptr;
  c.drawTexture = nullptr;
  c.changed = 1;
  c.alphaChannel = c.alphaTestFormat = 0;
  // Emptied before the first setter runs: several of them flush even while force is set, and would
  // otherwise draw vertices left over from the old device.
  Batch().count = 0;
  // The new device's batch starts with opaque white: the draw colour the game set (its
  // brightness and blend parameter) is made again, as its setters return early on equal values.
  Graphics_D3D11_ApplyDrawColor();
  // A copy is needed because the setter copies its argument into this same cache array with
  // memcpy, which must not be given overlapping memory.
  const int32_t params[7] = {c.drawBlendParams[0], c.drawBlendParams[1], c.drawBlendParams[2], c.drawBlendParams[3],
                             c.drawBlendParams[4], c.drawBlendParams[5], c.drawBlendParams[6]};
  Graphics_D3D11_StateCache_SetDrawBlendMode(c.drawBlendMode, params, 0, 0);
  Graphics_D3D11_StateCache_SetPixelColorSwitch(c.pixelColorSwitch);
  Graphics_D3D11_StateCache_SetPixelAlphaSwitch(c.pixelAlphaSwitch);
  Graphics_D3D11_StateCache_SetPixelIntFlag(c.pixelIntFlag);
  Graphics_D3D11_StateCache_SetKeepTargetAlpha(c.keepTargetAlpha);
  // A negative value means no anisotropy has been set, so there is nothing to restore.
  if (c.maxAnisotropy >= 0) Graphics_D3D11_StateCache_SetMaxAnisotropy(c.maxAnisotropy, -1);
  Graphics_D3D11_StateCache_SetPrimitiveTopology(c.topology);
  // The address modes the game set: the cache went back to its start values with the old device,
  // and the front end's setter returns early on the modes it already holds, so the samplers no
  // draw sets for itself (4 to 15, a user shader's) kept clamping for good.
  for (int s = 0; s < kD3D11Samplers; ++s)
    if (Graphics_D3D11_StateCache_SetTextureAddressUVW(static_cast<D3D11_TEXTURE_ADDRESS_MODE>(DrawSettings.AddressU[s]),
                                                       static_cast<D3D11_TEXTURE_ADDRESS_MODE>(DrawSettings.AddressV[s]),
                                                       static_cast<D3D11_TEXTURE_ADDRESS_MODE>(DrawSettings.AddressW[s]),
                                                       s) != 0)
      break;
  Graphics_D3D11_StateCache_SetTextureMatrix(Camera.useTextureTransform, &Camera.textureTransform.m[0][0]);
  Camera.TextureTransformSent = 1;
  // The fog, matrices and lights of the front end, as a new device has none of them.
  Graphics_D3D11_StoreFogEnable(DrawSettings.FogEnable);
  Graphics_D3D11_StoreFogMode(DrawSettings.FogMode);
  Graphics_D3D11_StateCache_SetFogColor(static_cast<uint32_t>(DrawSettings.FogColor));
  Graphics_D3D11_StateCache_SetFogStartEnd(DrawSettings.FogStart, DrawSettings.FogEnd);
  // The additive colour lives in the pixel stage's buffer, made again zero with the device.
  Graphics_D3D11_SetDrawAddColor(DrawSettings.AdditiveColor[0], DrawSettings.AdditiveColor[1],
                                 DrawSettings.AdditiveColor[2]);
  Graphics_D3D11_StateCache_SetWorldMatrix(&Camera.worldF.m[0][0]);
  Graphics_D3D11_StateCache_SetViewMatrix(&Camera.viewF.m[0][0]);
  Graphics_D3D11_UpdateScreenMatrix();
  // Only marked here; the material itself is sent by the next PrepareDraw.
  Material.changed = 1;
  LightSystem.forceResend = 1;
  Graphics_Light_ApplySettings();
  // Lowered before the last step, so that ordinary comparing and flushing are back in force once
  // this returns.
  c.force = 0;
  Graphics_D3D11_StateCache_ReapplyAll();
  return 0;
}

}  // namespace ZeRad
