// Direct3D 11 model vertex and index buffers: the shared buffers of a model base, the
// per-instance buffers of shape meshes, the shape update and the CPU skinning of free bones.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/draw_state.h"
#include "library/model/model_buffer_records.h"
#include "library/model/model_d3d11.h"
#include "library/model/model_system.h"
#include "library/model/model_vertex_source.h"

namespace ZeRad {

// Turns the source records of a model base into Direct3D 11 buffers and keeps the moving vertices
// up to date. The set-up of a base gives its triangle lists room in shared records, creates the
// buffers, fills CPU images, uploads them and then sets up the instances. Instance set-up needs
// those records for the vertex stride, and marks new buffers dirty so that the shape update fills
// them. Free-bone lists take their shaped positions from a CPU array, are skinned here and are
// written back into the shared buffer. The work buffer below is scratch space shared by the shape
// updates of all models.
MV1_D3D11_WORKBUFFER MV1_D3D11_WorkBuffer{};

namespace {

constexpr const char* kModelD3D11BuffersSource = "ViVezizD3D11";

using Record = MODELBASE_VERTEXBUFFER_D3D11;

// Vertex class of a triangle list (-1: not built).
int VertexClass(const MODELBASE_TRIANGLELIST& list, bool packDraw) {
  // The class is the first index into the base's record lists and also sets the vertex size: 0 has
  // no blend data, 1 has four bone slots with weights, 2 has eight.
  switch (list.vertexType) {
    // A rigid list drawn in packs needs blend data after all, since the bone slot is what tells
    // one copy in the batch from the next.
    case kMV1VertexRigid: return packDraw ? 1 : 0;
    case kMV1VertexSkin4: return 1;
    case kMV1VertexSkin8: return 2;
    // Skinned on the CPU before the upload, so the buffer carries no bone slots or weights.
    case kMV1VertexFreeBone: return 0;
    default: return -1;
  }
}

int TangentFlag(const MODELBASE_TRIANGLELIST& list) {
  // Used both as an array index and as a size switch, so it has to stay 0 or 1. A list without a
  // material counts as having no normal layer.
  return list.container->material != nullptr && list.container->material->normalLayerNum > 0 ? 1 : 0;
}

void DetachLists(MODELBASE_HANDLE_DATA* base, const Record* record) {
  for (int i = 0; i < base->triangleListNum; ++i) {
    MODELBASE_TRIANGLELIST& t = base->triangleList[i];
    // A null record detaches all lists of the base; otherwise those placed in other records are
    // left alone.
    if (record != nullptr && t.vertexBufferD3D11 != record) continue;
    t.vertexBufferD3D11 = nullptr;
    t.vBufStartVertex = t.vBufStartIndex = t.vBufStartOutlineIndex = 0;
  }
}

// The pointers are cleared because this runs twice on a normal life cycle: once after the upload
// and again when the record is released.
void FreeCpu(Record* r) {
  if (r->cpuVertices != nullptr) MemFree(r->cpuVertices);
  if (r->cpuIndices != nullptr) MemFree(r->cpuIndices);
  r->cpuVertices = nullptr;
  r->cpuIndices = nullptr;
}

void ReleaseAllRecords(MODELBASE_HANDLE_DATA* base, int async) {
  for (auto& byClass : base->vertexBufferD3D11)
    for (auto& list : byClass) {
      Record* r = list.first;
      while (r != nullptr) {
        // Read before the record is freed below, as the link lives inside it.
        Record* next = r->next;
        FreeCpu(r);
        // A release from a loading thread is of buffers no draw has bound.
        if (!async) {
          Graphics_D3D11_StateCache_ForgetBuffer(r->pair.vertex);
          Graphics_D3D11_StateCache_ForgetBuffer(r->pair.index);
        }
        // Set-up can fail halfway and come here with a record that has one buffer, both or
        // neither, hence the separate null checks.
        if (r->pair.vertex != nullptr) DxApi_ID3D11Buffer_Release_AnyThread(r->pair.vertex, async);
        if (r->pair.index != nullptr) DxApi_ID3D11Buffer_Release_AnyThread(r->pair.index, async);
        MemFree(r);
        r = next;
      }
      list = {};
    }
  base->vertexBufferTotal = 0;
  // The lists still point at the records just freed, and a later draw or update would follow those
  // pointers.
  DetachLists(base, nullptr);
}

ID3D11Buffer* MakeBuffer(uint32_t bytes, UINT bind, int async) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = bytes;
  // Default usage is what lets the contents arrive later through UpdateSubresource; no initial
  // data is given at creation.
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = bind;
  ID3D11Buffer* buffer = nullptr;
  // A negative result is a failed HRESULT. Callers see null and do not learn the reason.
  if (DxApi_ID3D11Device_CreateBuffer_AnyThread(&desc, nullptr, &buffer, async) < 0) return nullptr;
  return buffer;
}

int Upload(ID3D11Buffer* buffer, uint32_t from, uint32_t to, const void* data, int async) {
  // For a buffer the box counts bytes from left up to, but not including, right. The other two
  // extents must be 0 to 1, because an empty box copies nothing.
  const D3D11_BOX box{from, 0, 0, to, 1, 1};
  return DxApi_ID3D11DeviceContext_UpdateSubresource_AnyThread(buffer, 0, &box, data, 0, 0, async);
}

// One triangle-list vertex as the shared buffer holds it; position from `position`, blend data
// from the source record (offset by `boneOffset` slots), none for `noBlend`.
uint8_t* WriteListVertex(uint8_t* cursor, const MODELBASE_TRIANGLELIST& list, int i, const float* position,
                         int tangent, bool noBlend, int boneOffset, bool packRigid, int copy) {
  const MODELBASE_MESH& mesh = *list.container;
  const MODELBASE_FRAME& frame = *mesh.container;
  const MV1_MESH_VERTEX& v = MV1_MeshVertexAt(mesh, list.meshVertexIndex[i]);
  // Normals belong to the frame, not the mesh, so they are found through the index stored in the
  // mesh vertex.
  const MV1_MESH_NORMAL& nt = frame.normal[v.normalIndex];
  const int uvSets = mesh.uvSetUnitNum > 2 ? 2 : mesh.uvSetUnitNum;
  static constexpr float kZero[2] = {0.0f, 0.0f};
  const float* uv0 = uvSets >= 1 ? v.uvs[0] : kZero;
  // The vertex has room for two texture coordinate pairs. A mesh with one set repeats it in the
  // second pair, a mesh with none gets zeros, and sets past the second are dropped.
  const float* uv1 = uvSets >= 2 ? v.uvs[0] + 2 : uvSets == 1 ? v.uvs[0] : kZero;
  const uint8_t* source = MV1_SourceRecords(list) + static_cast<size_t>(i) * MV1_SourceStride(list);
  uint8_t indices[4] = {}, indices2[4] = {};
  float weights[4] = {}, weights2[4] = {};
  // A pointer left null makes MV1_D3D11_WriteVertex leave the field out entirely, which is how the
  // written size follows the vertex class.
  const uint8_t* i1 = nullptr;
  const uint8_t* i2 = nullptr;
  const float* w1 = nullptr;
  const float* w2 = nullptr;
  auto slots = [&](const uint8_t* from, uint8_t* out) {
    // Slots are stored times three, as a 3x4 matrix has three rows. For copy 2 of a list using 5
    // bones the offset is 10, so source slot 3 becomes (3 + 10) * 3 = 39. The result has to fit a
    // byte, which limits slot plus offset to 85.
    for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>((from[k] + boneOffset) * 3);
  };
  if (packRigid) {
    // Copy number n follows matrix n alone: copy 4 gets index 12 with weight 1, and the other
    // three weights stay 0.
    indices[0] = static_cast<uint8_t>(copy * 3);
    weights[0] = 1.0f;
    i1 = indices;
    w1 = weights;
  } else if (!noBlend && list.vertexType == kMV1VertexSkin4) {
    slots(source + 44, indices);
    std::memcpy(weights, source, 16);
    i1 = indices;
    w1 = weights;
  } else if (!noBlend && list.vertexType == kMV1VertexSkin8) {
    // An eight-bone record keeps its weights together in the first 32 bytes, but its slots in two
    // groups, at 44 and 60. The first group sits where the four-bone record has its own.
    slots(source + 44, indices);
    slots(source + 60, indices2);
    std::memcpy(weights, source, 16);
    std::memcpy(weights2, source + 16, 16);
    i1 = indices;
    w1 = weights;
    i2 = indices2;
    w2 = weights2;
  }
  // Passed as a pointer to three consecutive floats, like the tangent and binormal below.
  const float* normal = &nt.normal.x;
  return MV1_D3D11_WriteVertex(cursor, position, normal, v.diffuse, v.specular, uv0, uv1,
                               tangent ? &nt.tangent.x : nullptr, tangent ? &nt.binormal.x : nullptr, i1, w1, i2,
                               w2);
}

const float* SourcePosition(const MODELBASE_TRIANGLELIST& list, int i) {
  return reinterpret_cast<const float*>(MV1_SourceRecords(list) + static_cast<size_t>(i) * MV1_SourceStride(list) +
                                        MV1_SourcePositionOffset(list.vertexType));
}

// Whether the list's buffer holds a copy of its vertices for each instance of a pack batch: a
// free-bone list draws once, skinned on the CPU, in a pack-drawn base as in any other.
bool PackCopies(const MODELBASE_TRIANGLELIST& list, bool pack) {
  return pack && list.vertexType != kMV1VertexFreeBone;
}

// The copies of a list's vertices its buffer holds.
int CopiesOf(const MODELBASE_TRIANGLELIST& list, bool pack) {
  // At least one copy is counted even when packDrawMaxNum is still zero, so sizes worked out from
  // this do not vanish for lack of a batch limit.
  return PackCopies(list, pack) ? std::max(list.packDrawMaxNum, 1) : 1;
}

// Writes the list's vertices as the shared buffer holds them, every pack copy with its own bone
// slots; positions from `shaped` (the instance's shape vertices, 6 floats a mesh vertex) or the
// source records.
uint8_t* WriteListVertices(uint8_t* cursor, const MODELBASE_TRIANGLELIST& t, bool pack, const float* shaped) {
  // These flags must agree with the class and tangent index that chose the record. The cursor
  // advances by the bytes written, not by the stride, so a mismatch would shift all later
  // vertices.
  const int tangent = TangentFlag(t);
  const bool packRigid = pack && t.vertexType == kMV1VertexRigid;
  const bool noBlend = t.vertexType == kMV1VertexRigid || t.vertexType == kMV1VertexFreeBone;
  for (int copy = 0; copy < CopiesOf(t, pack); ++copy)
    for (int v = 0; v < t.vertexNum; ++v)
      cursor = WriteListVertex(cursor, t, v, shaped != nullptr ? shaped + t.meshVertexIndex[v] * 6 : SourcePosition(t, v),
                               tangent, noBlend && !packRigid, copy * t.useBoneNum, packRigid, copy);
  return cursor;
}

}  // namespace

int MV1_D3D11_GetVertexSize(int tangent, int vertexClass) {
  // Position and normal take 24 bytes, the two colours 8 and the two coordinate sets 32, which
  // makes 64; tangent and binormal add 24. A blend set is 4 bytes of slots and 16 of weights, so
  // an eight-bone vertex with tangents is 88 + 40 = 128. Keep this in step with
  // MV1_D3D11_WriteVertex.
  int size = tangent ? 88 : 64;
  if (vertexClass == 1) size += 20;
  if (vertexClass == 2) size += 40;
  return size;
}

uint8_t* MV1_D3D11_WriteVertex(uint8_t* cursor, const float* position, const float* normal, uint32_t diffuse,
                               uint32_t specular, const float* uv0, const float* uv1, const float* tangent,
                               const float* binormal, const uint8_t* indices, const float* weights,
                               const uint8_t* indices2, const float* weights2) {
  // Missing data is written as zeros and still takes its room, so the fields after it keep their
  // offsets.
  auto put = [&](const void* data, size_t bytes) {
    if (data != nullptr)
      std::memcpy(cursor, data, bytes);
    else
      std::memset(cursor, 0, bytes);
    cursor += bytes;
  };
  auto colour = [&](uint32_t word) {
    uint8_t b[4];
    std::memcpy(b, &word, 4);
    // Swaps the first and third byte. On a little-endian machine 0xFF102030 lies in memory as 30
    // 20 10 FF and is written as 10 20 30 FF.
    const uint8_t rgba[4] = {b[2], b[1], b[0], b[3]};
    put(rgba, 4);
  };
  auto uv = [&](const float* pair) {
    // A pair is widened to four floats, with 1 in the last two.
    const float values[4] = {pair != nullptr ? pair[0] : 0.0f, pair != nullptr ? pair[1] : 0.0f, 1.0f, 1.0f};
    put(values, 16);
  };
  put(position, 12);
  put(normal, 12);
  colour(diffuse);
  colour(specular);
  uv(uv0);
  uv(uv1);
  // The presence of the tangent decides for both vectors: a tangent with a null binormal writes
  // twelve zero bytes for the latter.
  if (tangent != nullptr) {
    put(tangent, 12);
    put(binormal, 12);
  }
  // Unlike the fields before them, blend sets are omitted when absent, which gives the three
  // vertex classes their different lengths.
  if (indices != nullptr) {
    put(indices, 4);
    put(weights, 16);
  }
  if (indices2 != nullptr) {
    put(indices2, 4);
    put(weights2, 16);
  }
  return cursor;
}

// Works in passes over the whole base, because a record's buffers can be sized only once all lists
// have taken their room. If memory or a buffer cannot be had, everything made so far is released
// and the set-up flag stays clear, so a later call starts afresh.
void MV1_D3D11_SetupVertexBuffers(int baseHandle, int flag, int async) {
  // A base still loading is waited for, whatever the async flag: its lists are not complete
  // before. The flag only sends the buffer calls through the main thread; the instance set-up
  // alone lets it skip the wait. (The Direct3D 9 set-up skips it with the flag set; both are
  // reached only from a device's start-up, on the main thread, with the flag clear.)
  MODELBASE_HANDLE_DATA* base = MV1_GetModelBase(baseHandle, 0);
  if (base == nullptr || base->setupVertexBufferD3D11) return;
  base->vertexBufferFlag = flag;
  // Drops the chain heads without freeing anything. This relies on the flag checked above: while
  // it is clear, no records are left, as a failed set-up and a release both empty the chains.
  for (auto& byClass : base->vertexBufferD3D11)
    for (auto& list : byClass) list = {};
  base->vertexBufferTotal = 0;
  const bool pack = base->usePackDraw != 0;

  // Assign every buildable triangle list a record of its class and tangent flag.
  for (int i = 0; i < base->triangleListNum; ++i) {
    MODELBASE_TRIANGLELIST& t = base->triangleList[i];
    t.vertexBufferD3D11 = nullptr;
    const int cls = VertexClass(t, pack);
    if (cls < 0) continue;
    if (PackCopies(t, pack)) {
      // A batch must fit the bone buffer and keep its copies' indices within 16 bits: larger
      // batches are split into more draws.
      t.packDrawMaxNum = MV1_PackBatchLimit(t);
      // Not even one copy fits, so the list keeps a null record and the later passes skip it.
      if (t.packDrawMaxNum <= 0) continue;
    }
    // Has to come after the batch limit is set, because CopiesOf reads packDrawMaxNum.
    const int batch = CopiesOf(t, pack);
    Record* r = MV1_TakeRecordRoom(base->vertexBufferD3D11[cls][TangentFlag(t)], &Record::pair, t, batch,
                                   base->vertexBufferTotal, kModelD3D11BuffersSource);
    // Lists handled earlier already hold records, so the whole base is undone instead of being
    // left half built.
    if (r == nullptr) {
      ReleaseAllRecords(base, async);
      return;
    }
    t.vertexBufferD3D11 = r;
  }
  // A last record that received no indices is not made.
  for (auto& byClass : base->vertexBufferD3D11)
    for (auto& list : byClass) {
      // Direct3D 11 refuses a buffer of zero bytes, so an index-less record would make the
      // creation pass below fail and take the whole base with it.
      Record* r = list.last;
      if (r == nullptr || r->indexCount != 0) continue;
      MV1_UnlinkRecord(list, r);
      // Lists without indices may have been given this record, so they must let go of it before it
      // is freed.
      DetachLists(base, r);
      MemFree(r);
      base->vertexBufferTotal -= 1;
    }
  // Create the buffers and their CPU images.
  for (int cls = 0; cls < 3; ++cls)
    for (int tangent = 0; tangent < 2; ++tangent)
      for (Record* r = base->vertexBufferD3D11[cls][tangent].first; r != nullptr; r = r->next) {
        r->stride = MV1_D3D11_GetVertexSize(tangent, cls);
        const uint32_t vertexBytes = static_cast<uint32_t>(r->vertexCount) * r->stride;
        // Indices are 16 bits wide, hence two bytes for each.
        const uint32_t indexBytes = static_cast<uint32_t>(r->indexCount) * 2;
        r->pair.vertex = MakeBuffer(vertexBytes, D3D11_BIND_VERTEX_BUFFER, async);
        r->cpuVertices = static_cast<uint8_t*>(MemAlloc(vertexBytes, kModelD3D11BuffersSource, __LINE__));
        r->pair.index = MakeBuffer(indexBytes, D3D11_BIND_INDEX_BUFFER, async);
        r->cpuIndices = static_cast<uint16_t*>(MemAlloc(indexBytes, kModelD3D11BuffersSource, __LINE__));
        // The four results are tested together, since the release copes with a record in which
        // some are missing.
        if (r->pair.vertex == nullptr || r->cpuVertices == nullptr || r->pair.index == nullptr ||
            r->cpuIndices == nullptr) {
          ReleaseAllRecords(base, async);
          return;
        }
      }
  // Fill.
  for (int i = 0; i < base->triangleListNum; ++i) {
    MODELBASE_TRIANGLELIST& t = base->triangleList[i];
    Record* r = t.vertexBufferD3D11;
    if (r == nullptr) continue;
    const int batch = CopiesOf(t, pack);
    WriteListVertices(r->cpuVertices + static_cast<size_t>(t.vBufStartVertex) * r->stride, t, pack, nullptr);
    // Shifts the indices of a copy past the vertices of the copies before it: with 4 vertices,
    // index 3 in copy 2 becomes 3 + 2 * 4 = 11. The list's start vertex is not added, so a draw
    // has to supply it; a record can hold more vertices than 16 bits can count.
    auto copies = [&](const uint16_t* from, int count, int start) {
      uint16_t* out = r->cpuIndices + start;
      for (int copy = 0; copy < batch; ++copy)
        for (int k = 0; k < count; ++k) *out++ = static_cast<uint16_t>(from[k] + copy * t.vertexNum);
    };
    copies(t.index, t.indexNum, t.vBufStartIndex);
    // Outline indices start after the plain indices of all copies, so either set can be drawn as
    // one unbroken range.
    copies(t.toonOutlineIndex, t.toonOutlineIndexNum, t.vBufStartOutlineIndex);
  }
  // Upload.
  for (auto& byClass : base->vertexBufferD3D11)
    for (auto& list : byClass)
      for (Record* r = list.first; r != nullptr; r = r->next) {
        Upload(r->pair.vertex, 0, static_cast<uint32_t>(r->vertexCount) * r->stride, r->cpuVertices, async);
        Upload(r->pair.index, 0, static_cast<uint32_t>(r->indexCount) * 2, r->cpuIndices, async);
        // The images have no further use. Free-bone lists, which do change later, build a copy of
        // their own on their first update.
        FreeCpu(r);
      }
  // Set before the instances are handled, when the records and strides that they read are
  // complete.
  base->setupVertexBufferD3D11 = 1;
  // Instances still loading are passed over here.
  for (MODEL_HANDLE_DATA* m = base->firstInstance; m != nullptr; m = m->next)
    if (m->head.asyncLoadCount == 0) MV1_Platform_SetupInstanceVertexBuffers(m->head.handle, async);
}

int MV1_D3D11_ReleaseVertexBuffers(int baseHandle) {
  MODELBASE_HANDLE_DATA* base = MV1_GetModelBase(baseHandle, 0);
  if (base == nullptr) return -1;
  if (!base->setupVertexBufferD3D11) return 0;
  // Releases without the async flag, so the state cache is told to forget the buffers as well.
  ReleaseAllRecords(base, 0);
  base->setupVertexBufferD3D11 = 0;
  // The instance buffers follow the stride and copy count of the shared ones, so they go together
  // with them.
  for (MODEL_HANDLE_DATA* m = base->firstInstance; m != nullptr; m = m->next)
    if (m->head.asyncLoadCount == 0) MV1_D3D11_ReleaseInstanceVertexBuffers(m->head.handle);
  return 0;
}

// Can be repeated: lists that already have their buffer or array are skipped, so a call after a
// partial failure adds what is lacking.
void MV1_D3D11_SetupInstanceVertexBuffers(int modelHandle, int async) {
  if (!MV1Man.initialised) return;
  MODEL_HANDLE_DATA* model = MV1_GetModel(modelHandle, async);
  if (model == nullptr || model->baseData == nullptr) return;
  MODELBASE_HANDLE_DATA* base = model->baseData;
  for (int f = 0; f < base->frameNum; ++f) {
    MODELBASE_FRAME& frame = base->frame[f];
    if (frame.shapeNum == 0) continue;
    for (int m = 0; m < frame.meshNum; ++m) {
      MODELBASE_MESH& mesh = frame.mesh[m];
      if (!mesh.shape) continue;
      // The frame's meshes lie inside the base's mesh array, so the pointer difference is the mesh
      // number, and the model's own array runs parallel to it.
      MODEL_MESH& own = model->mesh[&mesh - base->mesh];
      for (int l = 0; l < mesh.triangleListNum; ++l) {
        MODELBASE_TRIANGLELIST& t = mesh.triangleList[l];
        TRIANGLELIST_INSTANCE_BUFFERS_D3D11& b = own.triangleList[l].d3d11;
        if (t.vertexType == kMV1VertexFreeBone) {
          if (b.cpuPositions != nullptr) continue;
          uint32_t bytes = 0;
          // Three floats a vertex are enough, as the CPU skinning takes the normal from the source
          // record.
          if (!MV1_VertexBytes(t.vertexNum, 12, &bytes)) continue;
          b.cpuPositions = static_cast<float*>(MemAlloc(bytes, kModelD3D11BuffersSource, __LINE__));
          if (b.cpuPositions == nullptr) return;
        } else {
          // A list without a shared record has no stride to go by and is not drawn from these
          // buffers, so it gets none.
          if (b.vertex != nullptr || t.vertexBufferD3D11 == nullptr) continue;
          // A pack-drawn list's own vertices stand in for all of its place in the shared buffer.
          const int64_t vertices = int64_t{t.vertexNum} * CopiesOf(t, base->usePackDraw != 0);
          uint32_t bytes = 0;
          // The product is formed in 64 bits and checked before the cast, since vertices times
          // copies can exceed an int.
          if (vertices > INT32_MAX || !MV1_VertexBytes(static_cast<int>(vertices), t.vertexBufferD3D11->stride, &bytes))
            continue;
          b.vertex = MakeBuffer(bytes, D3D11_BIND_VERTEX_BUFFER, async);
          if (b.vertex == nullptr) return;
        }
        // The new memory has no contents yet. Both marks are set so that the next shape update
        // blends this frame and fills it.
        model->shapeChangeFlag = 1;
        model->frame[f].shapeDirty = 1;
      }
    }
  }
}

int MV1_D3D11_ReleaseInstanceVertexBuffers(int modelHandle) {
  MODEL_HANDLE_DATA* model = MV1_GetModel(modelHandle);
  if (model == nullptr) return -1;
  if (model->baseData == nullptr || model->triangleList == nullptr) return 0;
  // Covers all lists of the model, with or without shapes; those that were given nothing hold null
  // pointers here.
  for (int i = 0; i < model->baseData->triangleListNum; ++i) {
    TRIANGLELIST_INSTANCE_BUFFERS_D3D11& b = model->triangleList[i].d3d11;
    if (b.cpuPositions != nullptr) MemFree(b.cpuPositions);
    b.cpuPositions = nullptr;
    Graphics_D3D11_StateCache_ForgetBuffer(b.vertex);
    if (b.vertex != nullptr) DxApi_ID3D11Buffer_Release(b.vertex);
    b.vertex = nullptr;
  }
  return 0;
}

void MV1_D3D11_UpdateShapes(int modelHandle) {
  MODEL_HANDLE_DATA* model = MV1_BeginShapeUpdate(modelHandle);
  if (model == nullptr) return;
  MODELBASE_HANDLE_DATA* base = model->baseData;
  for (int f = 0; f < base->frameNum; ++f) {
    // A frame that reports nothing blended keeps what its buffers already hold.
    if (!MV1_BlendFrameShapes(model, f)) continue;
    MODELBASE_FRAME& bf = base->frame[f];
    for (int m = 0; m < bf.meshNum; ++m) {
      MODELBASE_MESH& mesh = bf.mesh[m];
      if (!mesh.shape) continue;
      MODEL_MESH& own = model->mesh[&mesh - base->mesh];
      if (own.shapeVertex == nullptr) continue;
      for (int l = 0; l < mesh.triangleListNum; ++l) {
        MODELBASE_TRIANGLELIST& t = mesh.triangleList[l];
        TRIANGLELIST_INSTANCE_BUFFERS_D3D11& b = own.triangleList[l].d3d11;
        if (t.vertexType == kMV1VertexFreeBone) {
          if (b.cpuPositions == nullptr) continue;
          // A shape vertex is six floats, of which the first three are the position. The array is
          // ordered by list vertex, not mesh vertex, so skinning can read it straight through.
          for (int v = 0; v < t.vertexNum; ++v)
            std::memcpy(b.cpuPositions + v * 3, own.shapeVertex + t.meshVertexIndex[v] * 6, 12);
          continue;
        }
        if (b.vertex == nullptr || t.vertexBufferD3D11 == nullptr) continue;
        const bool pack = base->usePackDraw != 0;
        // Must give the same size as the instance set-up did, so packDrawMaxNum may not change
        // between the two, or the upload would not match the buffer.
        const int64_t vertices = int64_t{t.vertexNum} * CopiesOf(t, pack);
        uint32_t bytes = 0;
        if (vertices > INT32_MAX || !MV1_VertexBytes(static_cast<int>(vertices), t.vertexBufferD3D11->stride, &bytes) ||
            MV1_D3D11_SetupWorkBuffer(bytes) < 0)
          continue;
        // Rewrites the full vertices, since position shares the stride with the other fields. Just
        // the position comes from the shape; normals, colours and coordinates are taken from the
        // base again.
        WriteListVertices(MV1_D3D11_WorkBuffer.block, t, pack, own.shapeVertex);
        Upload(b.vertex, 0, bytes, MV1_D3D11_WorkBuffer.block, 0);
      }
    }
  }
}

namespace {

// A pair's bone index comes from the model's records: one outside the frame's table of `boneNum`
// bones adds nothing, as on Direct3D 9, instead of reading past the table. A list of no pairs per
// vertex reads none, not even the first (the record may end at the normal), as on Direct3D 9.
template <typename T>
void SkinFreeBoneVertex(const uint8_t* record, int pairs, MATRIX3X4_D* const* bones, int boneNum,
                        const float* position, float* outPosition, float* outNormal) {
  struct Pair {
    int32_t bone;
    float weight;
  };
  auto pairAt = [&](int k) {
    Pair p;
    // The record has the position at 0, the normal at 16 and the bone pairs from 32 on, eight
    // bytes apiece: pair 2 is at 32 + 2 * 8 = 48.
    std::memcpy(&p, record + 32 + k * 8, 8);
    return p;
  };
  MV1_BoneBlend<T> blend;
  auto add = [&](const Pair& p) {
    if (p.bone >= 0 && p.bone < boneNum) blend.Add(bones[p.bone], p.weight);
  };
  // A first weight of exactly 1 settles the vertex, and the remaining pairs are not looked at.
  if (pairs > 0 && pairAt(0).weight == 1.0f) {
    add(pairAt(0));
  } else {
    for (int k = 0; k < pairs; ++k) {
      const Pair p = pairAt(k);
      // Bone -1 ends the pairs from the second on. With (5, 0.75), (2, 0.25), (-1, 0) bones 5 and
      // 2 are blended and the loop stops. In first place it adds nothing, and the loop goes on.
      if (k > 0 && p.bone == -1) break;
      // A zero weight skips its own pair without ending the list, so pairs after it still count.
      if (p.weight == 0.0f) continue;
      add(p);
    }
  }
  blend.Apply(position, reinterpret_cast<const float*>(record + 16), outPosition, outNormal);
}

}  // namespace

void MV1_D3D11_SkinVertex(const uint8_t* record, int pairs, MATRIX3X4_D* const* bones, int boneNum,
                          int doublePrecision, const float* position, float* outPosition, float* outNormal) {
  // The flag picks the type the blend is computed in; positions and normals go in and come out as
  // floats either way.
  if (doublePrecision)
    SkinFreeBoneVertex<double>(record, pairs, bones, boneNum, position, outPosition, outNormal);
  else
    SkinFreeBoneVertex<float>(record, pairs, bones, boneNum, position, outPosition, outNormal);
}

int MV1_D3D11_UpdateFreeBoneVertices(MODELBASE_FRAME* baseFrame, MODELBASE_TRIANGLELIST* list, MODEL_FRAME* frame,
                                     MODEL_TRIANGLELIST* instance) {
  // The list belongs to the base and has one place in the shared buffer, so it holds one
  // instance's pose at a time. The flag has to be cleared before another instance or pose is
  // drawn.
  if (list->updatedThisDraw) return 0;
  Record* r = list->vertexBufferD3D11;
  if (r == nullptr) return 0;
  const int stride = r->stride;
  // Made on the first update with colours, coordinates and tangents filled in. Later updates
  // overwrite the first 24 bytes of a vertex, its position and normal, and leave the rest.
  if (list->cpuVertexCopy == nullptr) {
    uint32_t bytes = 0;
    if (!MV1_VertexBytes(list->vertexNum, stride, &bytes)) return -1;
    list->cpuVertexCopy = static_cast<uint8_t*>(MemAlloc(bytes, kModelD3D11BuffersSource, __LINE__));
    if (list->cpuVertexCopy == nullptr) return -1;
    uint8_t* cursor = list->cpuVertexCopy;
    for (int v = 0; v < list->vertexNum; ++v)
      cursor = WriteListVertex(cursor, *list, v, SourcePosition(*list, v), TangentFlag(*list), true, 0, false, 0);
  }
  MATRIX3X4_D* local[kMV1BoneBufferMatrices];
  MATRIX3X4_D* const* bones = frame->skinBoneMatrix;
  if (baseFrame->skinBoneNum < kMV1BoneBufferMatrices) {
    // Copies the pointers, not the matrices, so the bones still read the frame's current values. A
    // larger table is used in place.
    std::memcpy(local, frame->skinBoneMatrix, sizeof(MATRIX3X4_D*) * baseFrame->skinBoneNum);
    bones = local;
  }
  const int doublePrecision = DrawSettings.MatrixDouble;
  const float* shaped = instance != nullptr ? instance->d3d11.cpuPositions : nullptr;
  for (int v = 0; v < list->vertexNum; ++v) {
    const uint8_t* record = MV1_SourceRecords(*list) + static_cast<size_t>(v) * list->posUnitSize;
    // Shaped positions are packed three floats a vertex; without them the position is read from
    // the start of the source record.
    const float* p = shaped != nullptr ? shaped + v * 3 : reinterpret_cast<const float*>(record);
    auto* out = reinterpret_cast<float*>(list->cpuVertexCopy + static_cast<size_t>(v) * stride);
    MV1_D3D11_SkinVertex(record, list->maxBoneNum, bones, baseFrame->skinBoneNum, doublePrecision, p, out, out + 3);
  }
  // Limits the upload to this list's bytes, because other lists share the buffer. Starting at
  // vertex 100 with 50 vertices and a stride of 64, it covers bytes 6400 to 9600.
  const D3D11_BOX box{static_cast<UINT>(list->vBufStartVertex * stride), 0, 0,
                      static_cast<UINT>((list->vBufStartVertex + list->vertexNum) * stride), 1, 1};
  DxApi_ID3D11DeviceContext_UpdateSubresource(r->pair.vertex, 0, &box, list->cpuVertexCopy, 0, 0);
  // Set last, so an early return for lack of memory leaves the list to be tried again.
  list->updatedThisDraw = 1;
  return 0;
}

int MV1_D3D11_ReleaseFreeBoneVertices(MODELBASE_TRIANGLELIST* list) {
  if (list->cpuVertexCopy != nullptr) MemFree(list->cpuVertexCopy);
  // A null pointer makes the next update build the copy anew from the source records.
  list->cpuVertexCopy = nullptr;
  return 0;
}

int MV1_D3D11_SetupWorkBuffer(uint32_t bytes) {
  MV1_D3D11_WORKBUFFER& w = MV1_D3D11_WorkBuffer;
  // The block grows and does not shrink here. Growing discards the old contents, so callers must
  // fill it after this call and not keep the old pointer.
  if (w.size >= bytes) return 0;
  if (w.block != nullptr) MemFree(w.block);
  w.block = nullptr;
  // Cleared before the allocation, so a failure leaves an empty buffer instead of a size with no
  // block behind it.
  w.size = 0;
  // Adds 16384 spare bytes and rounds up to a multiple of 16, so slightly larger requests need no
  // new block: 100 bytes give 16499 / 16 = 1031, times 16 = 16496.
  const uint32_t size = (bytes + 16399) / 16 * 16;
  w.block = static_cast<uint8_t*>(MemAlloc(size, kModelD3D11BuffersSource, __LINE__));
  if (w.block == nullptr) {
    AppendLogFormatUtf16(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )", static_cast<int>(size));
    return -1;
  }
  w.size = size;
  return 0;
}

int MV1_D3D11_ReleaseWorkBuffer() {
  MV1_D3D11_WORKBUFFER& w = MV1_D3D11_WorkBuffer;
  if (w.block != nullptr) MemFree(w.block);
  w.block = nullptr;
  // With the size back at zero the next request allocates again, so the buffer can be used after a
  // release.
  w.size = 0;
  return 0;
}

}  // namespace ZeRad
