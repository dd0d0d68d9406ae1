// Direct3D 9 model vertex and index buffers: the shared buffers of a model base (one group of
// records per vertex format), the per-instance dynamic buffers of shape meshes, and writing the
// shaped vertices into them.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "library/core/memory.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/graphics_system.h"
#include "library/model/model_buffer_records.h"
#include "library/model/model_d3d9.h"
#include "library/model/model_system.h"
#include "library/model/model_vertex_source.h"

namespace ZeRad {

namespace {

constexpr const char* kModelD3D9BuffersSource = "ViVezizD3D9";

using Record9 = MODELBASE_VERTEXBUFFER_D3D9;
using List = MODELBASE_HANDLE_DATA::BufferListD3D9;

int SkinClass(const MODELBASE_TRIANGLELIST& list, bool pack) {
  switch (list.vertexType) {
    case kMV1VertexRigid: return pack ? 1 : 0;
    case kMV1VertexSkin4: return 1;
    case kMV1VertexSkin8: return 2;
    default: return -1;  // free bones are skinned on the CPU
  }
}

int NormalMapFlag(const MODELBASE_MESH& mesh) {
  return mesh.material != nullptr && mesh.material->normalLayerNum > 0 ? 1 : 0;
}

void ForEachRecord(MODELBASE_HANDLE_DATA* base, auto&& visit) {
  for (auto& byClass : base->vertexBufferD3D9)
    for (auto& byNormal : byClass)
      for (List& list : byNormal)
        for (Record9* r = list.first; r != nullptr;) {
          Record9* next = r->next;
          visit(list, r);
          r = next;
        }
}

void DetachLists9(MODELBASE_HANDLE_DATA* base, const Record9* record) {
  for (int i = 0; i < base->triangleListNum; ++i) {
    MODELBASE_TRIANGLELIST& t = base->triangleList[i];
    if (record != nullptr && t.vertexBufferD3D9 != record) continue;
    t.vertexBufferD3D9 = nullptr;
    t.vBufStartVertex = t.vBufStartIndex = t.vBufStartOutlineIndex = 0;
  }
}

void ReleaseBuffers(Record9* r, int async) {
  if (r->vertexWrite != nullptr) DxApi_D3D9Buffer_Unlock_AnyThread(r->triple.vertex, async);
  if (r->indexWrite != nullptr) DxApi_D3D9Buffer_Unlock_AnyThread(r->triple.index, async);
  r->vertexWrite = nullptr;
  r->indexWrite = nullptr;
  DxApi_D3D9_ReleaseAndClear(r->triple.vertex, async);
  DxApi_D3D9_ReleaseAndClear(r->triple.index, async);
}

// Empties every list (the records themselves are left alone).
void ClearLists(MODELBASE_HANDLE_DATA* base) {
  for (auto& byClass : base->vertexBufferD3D9)
    for (auto& byNormal : byClass)
      for (List& list : byNormal) list = {};
  base->vertexBufferD3D9Total = 0;
}

void ReleaseAllRecords9(MODELBASE_HANDLE_DATA* base, int async) {
  ForEachRecord(base, [&](List&, Record9* r) {
    ReleaseBuffers(r, async);
    MemFree(r);
  });
  ClearLists(base);
  DetachLists9(base, nullptr);
}

// Hardware drawing of models: the front end draws through the device and the device transforms
// vertices itself or runs vertex shaders.
bool HardwareUsable() {
  return GraphSystem.HardwareActive && (Graphics_D3D9_Device.HardwareVertexProcessing ||
                                        Graphics_D3D9_Device.VertexShader20Usable);
}

// Writes one vertex of the list in its record's format; the position from `position`, bone
// offsets raised by `boneShift` registers (pack copies).
uint8_t* WriteVertex(uint8_t* out, const MODELBASE_TRIANGLELIST& list, int v, const float* position, int skinClass,
                     int normalMap, int uvSets, bool packRigid, int boneShift) {
  const MODELBASE_MESH& mesh = *list.container;
  const MV1_MESH_VERTEX& mv = MV1_MeshVertexAt(mesh, list.meshVertexIndex[v]);
  const MV1_MESH_NORMAL& n = mesh.container->normal[mv.normalIndex];
  const uint8_t* source = MV1_SourceRecords(list) + static_cast<size_t>(v) * MV1_SourceStride(list);
  auto put = [&](const void* data, size_t bytes) {
    std::memcpy(out, data, bytes);
    out += bytes;
  };
  put(position, 12);
  if (skinClass >= 1) {
    const int slots = skinClass == 2 ? 8 : 4;
    uint8_t offsets[8] = {};
    float weights[8] = {};
    if (packRigid) {
      weights[0] = 1.0f;
    } else {
      std::memcpy(weights, source, sizeof(float) * static_cast<size_t>(slots));
      for (int k = 0; k < slots; ++k) offsets[k] = k < 4 ? source[44 + k] : source[60 + k - 4];
    }
    for (int k = 0; k < slots; ++k) offsets[k] = static_cast<uint8_t>(offsets[k] * 3 + boneShift);
    put(offsets, static_cast<size_t>(slots));
    put(weights, sizeof(float) * static_cast<size_t>(slots));
  }
  if (normalMap) {
    put(&n.tangent, 12);
    put(&n.binormal, 12);
  }
  put(&n.normal, 12);
  put(&mv.diffuse, 4);
  put(&mv.specular, 4);
  const int own = std::clamp(mesh.uvSetUnitNum, 0, 8);
  for (int k = 0; k < uvSets; ++k) {
    // A mesh with one set repeats it as the second.
    const int from = own == 0 ? -1 : std::min(k, own - 1);
    const float uv[4] = {from >= 0 ? mv.uvs[from][0] : 0.0f, from >= 0 ? mv.uvs[from][1] : 0.0f, 1.0f, 1.0f};
    put(uv, 16);
  }
  return out;
}

// The record's format of a list.
struct Format {
  int skinClass, normalMap, uvSets;
};
Format FormatOf(const MODELBASE_TRIANGLELIST& list, bool pack) {
  const MODELBASE_MESH& mesh = *list.container;
  return {SkinClass(list, pack), NormalMapFlag(mesh), MV1_D3D9_BufferUVSets(mesh)};
}

// Writes the list's vertices (all pack copies) at `out`; positions from `positions` (blended
// shape positions, 6 floats a mesh vertex) or the source records.
void WriteListVertices9(uint8_t* out, const MODELBASE_TRIANGLELIST& list, bool pack, int copies,
                       const float* positions) {
  const Format f = FormatOf(list, pack);
  const bool packRigid = pack && list.vertexType == kMV1VertexRigid;
  const int stride = MV1_D3D9_BufferStride(f.skinClass, f.normalMap, f.uvSets);
  for (int copy = 0; copy < copies; ++copy)
    for (int v = 0; v < list.vertexNum; ++v) {
      const float* p = positions != nullptr
                           ? positions + list.meshVertexIndex[v] * 6
                           : reinterpret_cast<const float*>(MV1_SourceRecords(list) +
                                                            static_cast<size_t>(v) * MV1_SourceStride(list) +
                                                            MV1_SourcePositionOffset(list.vertexType));
      const int shift = 3 * copy * (packRigid ? 1 : list.useBoneNum);
      uint8_t* end = WriteVertex(out, list, v, p, f.skinClass, f.normalMap, f.uvSets, packRigid, shift);
      // The rest of a rigid vertex without normal map stays empty.
      std::memset(end, 0, static_cast<size_t>(out + stride - end));
      out += stride;
    }
}

}  // namespace

int MV1_D3D9_BufferUVSets(const MODELBASE_MESH& mesh) {
  // The normal pass binds the vertex declaration of two UV sets whatever the mesh has, so a mesh
  // without sets gets two (of zeros) as one with a single set does: a buffer without them would
  // be read two sets past each vertex, into the next one and, for the last, past its end.
  return std::max(std::clamp(mesh.uvSetUnitNum, 0, 8), 2);
}

int MV1_D3D9_BufferStride(int skinClass, int normalMap, int uvSets) {
  static constexpr int kBase[3][2] = {{64, 56}, {52, 76}, {72, 96}};
  return kBase[skinClass][normalMap] + 16 * uvSets;
}

int MV1_D3D9_SetupVertexBuffers(int baseHandle, int flag, int async) {
  if (!HardwareUsable()) return 0;
  MODELBASE_HANDLE_DATA* base = MV1_GetModelBase(baseHandle, async);
  if (base == nullptr) return -1;
  if (base->setupVertexBufferD3D9) return 0;
  base->vertexBufferFlag = flag;
  ClearLists(base);
  const bool pack = base->usePackDraw != 0;

  // Every list takes room in the open record of its format, or opens the next one.
  for (int i = 0; i < base->triangleListNum; ++i) {
    MODELBASE_TRIANGLELIST& t = base->triangleList[i];
    t.vertexBufferD3D9 = nullptr;
    const Format f = FormatOf(t, pack);
    if (f.skinClass < 0) continue;
    if (pack) {
      t.packDrawMaxNum = MV1_PackBatchLimit(t);
      if (t.packDrawMaxNum <= 0) continue;
    }
    const int copies = pack ? t.packDrawMaxNum : 1;
    List& list = base->vertexBufferD3D9[f.skinClass][f.normalMap][std::min(f.uvSets, 8)];
    Record9* r = MV1_TakeRecordRoom(list, &Record9::triple, t, copies, base->vertexBufferD3D9Total, kModelD3D9BuffersSource);
    if (r == nullptr) {
      ReleaseAllRecords9(base, async);
      return -1;
    }
    t.vertexBufferD3D9 = r;
  }
  ForEachRecord(base, [&](List& list, Record9* r) {
    if (r->indexCount != 0) return;
    MV1_UnlinkRecord(list, r);
    DetachLists9(base, r);
    MemFree(r);
    base->vertexBufferD3D9Total -= 1;
  });

  // Buffers, locked whole. Without programmable shaders only the rigid format without normal
  // map gets buffers (with its FVF), though the draw then takes the CPU arrays; the other
  // records get none.
  bool failed = false;
  for (int cls = 0; cls < 3 && !failed; ++cls)
    for (int normalMap = 0; normalMap < 2 && !failed; ++normalMap)
      for (int uv = 0; uv < 9 && !failed; ++uv)
        for (Record9* r = base->vertexBufferD3D9[cls][normalMap][uv].first; r != nullptr && !failed; r = r->next) {
          if (GraphSystem.ProgrammableShaders != 1 && (cls != 0 || normalMap != 0)) continue;
          r->stride = MV1_D3D9_BufferStride(cls, normalMap, uv);
          if (cls == 0 && normalMap == 0) {
            r->triple.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                            (static_cast<DWORD>(uv) << D3DFVF_TEXCOUNT_SHIFT);
            for (int k = 0; k < uv; ++k) r->triple.fvf |= D3DFVF_TEXCOORDSIZE4(k);
          }
          void* vertices = nullptr;
          void* indices = nullptr;
          failed = DxApi_IDirect3DDevice9_CreateVertexBuffer_AnyThread(
                       static_cast<UINT>(r->vertexCount * r->stride), D3DUSAGE_WRITEONLY, r->triple.fvf,
                       D3DPOOL_DEFAULT, &r->triple.vertex, async) != 0 ||
                   FAILED(DxApi_D3D9Buffer_Lock_AnyThread(r->triple.vertex, 0, 0, &vertices, 0, async));
          r->vertexWrite = static_cast<uint8_t*>(vertices);
          failed = failed ||
                   DxApi_IDirect3DDevice9_CreateIndexBuffer_AnyThread(static_cast<UINT>(r->indexCount * 2),
                                                                     D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                                     D3DPOOL_DEFAULT, &r->triple.index, async) != 0 ||
                   FAILED(DxApi_D3D9Buffer_Lock_AnyThread(r->triple.index, 0, 0, &indices, 0, async));
          r->indexWrite = static_cast<uint16_t*>(indices);
        }
  if (failed) {
    ReleaseAllRecords9(base, async);
    return -1;
  }

  // Vertices and indices of every list whose record has buffers.
  for (int i = 0; i < base->triangleListNum; ++i) {
    const MODELBASE_TRIANGLELIST& t = base->triangleList[i];
    const Record9* r = t.vertexBufferD3D9;
    if (r == nullptr || r->vertexWrite == nullptr || r->indexWrite == nullptr) continue;
    const int copies = pack ? t.packDrawMaxNum : 1;
    WriteListVertices9(r->vertexWrite + static_cast<size_t>(t.vBufStartVertex) * r->stride, t, pack, copies, nullptr);
    auto write = [&](const uint16_t* from, int count, int start) {
      uint16_t* out = r->indexWrite + start;
      for (int copy = 0; copy < copies; ++copy)
        for (int k = 0; k < count; ++k) *out++ = static_cast<uint16_t>(from[k] + copy * t.vertexNum);
    };
    write(t.index, t.indexNum, t.vBufStartIndex);
    write(t.toonOutlineIndex, t.toonOutlineIndexNum, t.vBufStartOutlineIndex);
  }
  // Records left without buffers go (their lists draw on the CPU); the others are unlocked.
  ForEachRecord(base, [&](List& list, Record9* r) {
    if (r->triple.vertex != nullptr && r->triple.index != nullptr) {
      DxApi_D3D9Buffer_Unlock_AnyThread(r->triple.vertex, async);
      DxApi_D3D9Buffer_Unlock_AnyThread(r->triple.index, async);
      r->vertexWrite = nullptr;
      r->indexWrite = nullptr;
      return;
    }
    MV1_UnlinkRecord(list, r);
    ReleaseBuffers(r, async);
    DetachLists9(base, r);
    MemFree(r);
    base->vertexBufferD3D9Total -= 1;
  });
  base->setupVertexBufferD3D9 = 1;
  for (MODEL_HANDLE_DATA* m = base->firstInstance; m != nullptr; m = m->next)
    if (m->head.asyncLoadCount == 0) MV1_Platform_SetupInstanceVertexBuffers(m->head.handle, async);
  return 0;
}

int MV1_D3D9_ReleaseVertexBuffers(int baseHandle) {
  MODELBASE_HANDLE_DATA* base = MV1_GetModelBase(baseHandle, 0);
  if (base == nullptr) return -1;
  if (!base->setupVertexBufferD3D9) return 0;
  ReleaseAllRecords9(base, 0);
  base->setupVertexBufferD3D9 = 0;
  for (MODEL_HANDLE_DATA* m = base->firstInstance; m != nullptr; m = m->next)
    if (m->head.asyncLoadCount == 0) MV1_Platform_ReleaseInstanceVertexBuffers(m->head.handle);
  return 0;
}

bool MV1_D3D9_ListMayUseOwnBuffer(const MODELBASE_TRIANGLELIST& list) {
  if (list.vertexType == kMV1VertexRigid) return HardwareUsable();
  return list.vertexType != kMV1VertexFreeBone && GraphSystem.ProgrammableShaders == 1;
}

int MV1_D3D9_SetupInstanceVertexBuffers(int modelHandle, int async) {
  if (!HardwareUsable() && GraphSystem.ProgrammableShaders != 1) return 0;
  if (!MV1Man.initialised) return -1;
  MODEL_HANDLE_DATA* model = MV1_GetModel(modelHandle, async);
  if (model == nullptr || model->baseData == nullptr) return -1;
  MODELBASE_HANDLE_DATA* base = model->baseData;
  for (int f = 0; f < base->frameNum; ++f) {
    const MODELBASE_FRAME& frame = base->frame[f];
    if (frame.shapeNum == 0) continue;
    for (int m = 0; m < frame.meshNum; ++m) {
      const MODELBASE_MESH& mesh = frame.mesh[m];
      if (!mesh.shape) continue;
      MODEL_MESH& own = model->mesh[&mesh - base->mesh];
      for (int l = 0; l < mesh.triangleListNum; ++l) {
        const MODELBASE_TRIANGLELIST& t = mesh.triangleList[l];
        MODEL_TRIANGLELIST& instance = own.triangleList[l];
        const Record9* r = t.vertexBufferD3D9;
        if (!MV1_D3D9_ListMayUseOwnBuffer(t) || instance.d3d9Vertex != nullptr || r == nullptr) continue;
        // A pack-drawn list's buffer holds a copy of its vertices for every instance of a batch,
        // as its place in the shared buffer does.
        const int copies = base->usePackDraw ? std::max(t.packDrawMaxNum, 1) : 1;
        const int64_t vertices = int64_t{t.vertexNum} * copies;
        uint32_t bytes = 0;
        if (vertices > INT32_MAX || !MV1_VertexBytes(static_cast<int>(vertices), r->stride, &bytes)) continue;
        // A failed buffer leaves the list's shapes to the CPU copy.
        if (DxApi_IDirect3DDevice9_CreateVertexBuffer_AnyThread(bytes,
                                                                D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, r->triple.fvf,
                                                                D3DPOOL_DEFAULT, &instance.d3d9Vertex, async) != 0)
          instance.d3d9Vertex = nullptr;
        model->shapeChangeFlag = 1;
        model->frame[f].shapeDirty = 1;
      }
    }
  }
  return 0;
}

int MV1_D3D9_ReleaseInstanceVertexBuffers(int modelHandle) {
  // A model still loading is waited for: its load may still be making these buffers.
  MODEL_HANDLE_DATA* model = MV1_GetModel(modelHandle, 0);
  if (model == nullptr) return -1;
  if (model->baseData == nullptr || model->triangleList == nullptr) return 0;
  for (int i = 0; i < model->baseData->triangleListNum; ++i) {
    MODEL_TRIANGLELIST& t = model->triangleList[i];
    if (t.d3d9Vertex == nullptr && t.d3d9ShapeSource == nullptr) continue;
    DxApi_D3D9_ReleaseAndClear(t.d3d9Vertex);
    if (t.d3d9ShapeSource != nullptr) MemFree(t.d3d9ShapeSource);
    t.d3d9ShapeSource = nullptr;
    // The shaped vertices went with them: the next draw blends the list's frame again, whether
    // the list gets a buffer of its own or a CPU copy then.
    model->frame[model->baseData->triangleList[i].container->container->index].shapeDirty = 1;
    model->shapeChangeFlag = 1;
  }
  return 0;
}

MV1ShapeBufferWrite MV1_D3D9_WriteShapeBuffer(const MODELBASE_TRIANGLELIST& list, MODEL_TRIANGLELIST& instance,
                                              const float* positions, bool pack) {
  if (instance.d3d9Vertex == nullptr || list.vertexBufferD3D9 == nullptr) return MV1ShapeBufferWrite::kNoBuffer;
  void* out = nullptr;
  if (FAILED(DxApi_D3D9Buffer_Lock(instance.d3d9Vertex, 0, 0, &out, D3DLOCK_DISCARD)))
    return MV1ShapeBufferWrite::kLockFailed;
  WriteListVertices9(static_cast<uint8_t*>(out), list, pack, pack ? std::max(list.packDrawMaxNum, 1) : 1, positions);
  DxApi_D3D9Buffer_Unlock(instance.d3d9Vertex);
  return MV1ShapeBufferWrite::kWritten;
}

}  // namespace ZeRad
