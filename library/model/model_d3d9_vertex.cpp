// Direct3D 9 model CPU vertex processing: the fixed-function vertex arrays, CPU skinning, the
// toon lighting and the outline vertices.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/core/memory.h"
#include "library/d3d9/d3d9_shader.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/graphics/camera.h"
#include "library/model/model_d3d9.h"
#include "library/model/model_system.h"
#include "library/model/model_vertex_source.h"

namespace ZeRad {

namespace {

// Builds and refreshes, in system memory, the vertices that Direct3D 9 takes from the CPU. The
// setup functions allocate a list's main array, with colours and texture coordinates filled in,
// and its outline array. Each update then writes positions and normals over the first 24 bytes of
// every vertex, by skinning or from a shape copy. The toon lighting and the outline writer read
// those 24 bytes back, so they must run after the position update. Functions that need an array
// return without work while it is null.
constexpr const char* kModelD3D9VertexSource = "ViVezizD3D9";

// A mesh without a material counts as not toon, so the vertex size functions accept one.
bool IsToon(const MODELBASE_MESH& mesh) {
  return mesh.material != nullptr && (mesh.material->type == 1 || mesh.material->type == 2);
}

// CPU skinning of kinds 1 to 3 into the CPU vertex array, blended in T (the front end's
// precision). Kinds 1 and 2 address the list's bones through their fixed 4 or 8 slots; free
// bones address the frame's whole table with every pair of the vertex, up to the list's count
// or a bone of -1. A bone outside its table adds nothing.
template <typename T>
void SkinVertices(MODELBASE_TRIANGLELIST* list, MODEL_FRAME* frame, const uint8_t* source) {
  // Each vertex is handled alone: its matrices are blended by weight, then applied to the source
  // position and normal. Results go to bytes 0 to 23 of the output vertex; the colours at 24 and
  // 28 and the texture coordinates from 32 stay untouched.
  const int kind = list->vertexType;
  const int stride = list->d3d9CpuVertexStride;
  const int sourceStride = MV1_SourceStride(*list);
  const void* bones[kMV1BoneBufferMatrices];
  int boneCount = 0;
  if (kind != kMV1VertexFreeBone) {
    // Capped at the size of the local array; boneOf answers null for a slot past the cap, so such
    // a bone adds nothing.
    boneCount = std::min(list->useBoneNum, kMV1BoneBufferMatrices);
    for (int b = 0; b < boneCount; ++b) bones[b] = MV1_ListBoneMatrix(*frame, *list, b);
  }
  const int frameBones = frame->baseData->skinBoneNum;
  // Free-bone records hold as many pairs as the list's maximum, so this count also bounds how far
  // into a record the loop reads.
  const int pairs = kind == kMV1VertexFreeBone ? list->maxBoneNum : kind == kMV1VertexSkin4 ? 4 : 8;
  auto boneOf = [&](int index) -> const void* {
    if (kind == kMV1VertexFreeBone) return index >= 0 && index < frameBones ? frame->skinBoneMatrix[index] : nullptr;
    return index >= 0 && index < boneCount ? bones[index] : nullptr;
  };
  for (int v = 0; v < list->vertexNum; ++v) {
    const uint8_t* record = source + static_cast<size_t>(v) * sourceStride;
    // Pair k of the vertex: (bone, weight).
    auto pairAt = [&](int k, int* bone, float* weight) {
      if (kind == kMV1VertexFreeBone) {
        // Free-bone pairs start at byte 32, eight bytes each: pair 2 has its bone at 48 and its
        // weight at 52.
        int32_t b;
        std::memcpy(&b, record + 32 + 8 * k, 4);
        std::memcpy(weight, record + 36 + 8 * k, 4);
        *bone = b;
      } else {
        // Weights lie together from byte 0, while the bone bytes are in two groups: slots 0 to 3
        // at 44 to 47, slots 4 to 7 at 60 to 63.
        std::memcpy(weight, record + 4 * k, 4);
        *bone = k < 4 ? record[44 + k] : record[60 + k - 4];
      }
    };
    MV1_BoneBlend<T> blend;
    int bone = 0;
    float weight = 0.0f;
    if (pairs > 0) pairAt(0, &bone, &weight);
    // A first weight of exactly 1 means one bone moves the vertex, so the remaining pairs are not
    // read.
    if (pairs > 0 && weight == 1.0f) {
      if (const void* b = boneOf(bone)) blend.Add(b, 1.0f);
    } else {
      for (int k = 0; k < pairs; ++k) {
        pairAt(k, &bone, &weight);
        // The end mark is tested from the second pair on; a first bone of -1 is instead dropped by
        // boneOf.
        if (k > 0 && kind == kMV1VertexFreeBone && bone == -1) break;
        if (k > 0 && weight == 0.0f) continue;
        if (const void* b = boneOf(bone)) blend.Add(b, weight);
      }
    }
    // Where position and normal sit depends on the kind, because the weights or pairs take up
    // different parts of the record.
    const auto* p = reinterpret_cast<const float*>(record + MV1_SourcePositionOffset(kind));
    const auto* n = reinterpret_cast<const float*>(record + MV1_SourceNormalOffset(kind));
    auto* out = reinterpret_cast<float*>(list->d3d9CpuVertex + static_cast<size_t>(v) * stride);
    float position[3], normal[3];
    blend.Apply(p, n, position, normal);
    std::memcpy(out, position, 12);
    std::memcpy(out + 3, normal, 12);
  }
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector is left as it is, which avoids a division by zero for degenerate normals and for a
// vertex at the eye.
void Normalize3(float* v) {
  const float length = std::sqrt(Dot3(v, v));
  if (length > 0.0f)
    for (int i = 0; i < 3; ++i) v[i] /= length;
}

// v (w = 0) through the view matrix's 3x3 part.
void ViewRotate(const float view[4][4], const float* v, float* out) {
  for (int c = 0; c < 3; ++c) out[c] = v[0] * view[0][c] + v[1] * view[1][c] + v[2] * view[2][c];
}

// A colour channel already scaled to 0..255, truncated to a byte. Material and light values come
// from model data and the front end unchecked: values outside end at the nearer bound, and one
// that is not a number at 0, before any conversion to an integer.
uint8_t ScaledByte(float v) { return v > 0.0f ? static_cast<uint8_t>(std::min(v, 255.0f)) : 0; }

// Truncates rather than rounds: 0.5 becomes 127.5 and then 127.
uint8_t Byte(float v) { return ScaledByte(v * 255.0f); }

}  // namespace

// The number of texture coordinate sets copied from the mesh, which also decides the stride;
// allocation and filling must both use it so that they agree.
int MV1_D3D9_CpuVertexUVSets(const MODELBASE_MESH& mesh) {
  int sets = std::clamp(mesh.uvSetUnitNum, 0, kMV1D3D9MaxUVSets);
  // The toon lighting writes sets 1 and 2: a toon vertex always has room for them.
  if (IsToon(mesh)) sets = std::max(sets, 1);
  return sets;
}

// 32 bytes of position, normal and two colours, plus 16 for each set and 32 more. One set gives 80
// bytes, with room at offsets 32, 48 and 64; no set gives 64 bytes, too short for the toon write
// at 64.
int MV1_D3D9_CpuVertexStride(const MODELBASE_MESH& mesh) { return (MV1_D3D9_CpuVertexUVSets(mesh) + 4) * 16; }

// Does nothing when the array exists, so it can be called before each use. Skinned lists leave
// here with zero positions and normals, which MV1_D3D9_UpdateCpuPositions fills in.
bool MV1_D3D9_SetupMeshVertexArray(MODELBASE_TRIANGLELIST* list) {
  if (list->d3d9CpuVertex != nullptr) return true;
  const MODELBASE_MESH& mesh = *list->container;
  const int sets = MV1_D3D9_CpuVertexUVSets(mesh);
  // The sets the mesh really has. A toon mesh with none still gets one set, and that one must be
  // zeros instead of a read from the mesh.
  const int own = std::clamp(mesh.uvSetUnitNum, 0, kMV1D3D9MaxUVSets);
  const int stride = MV1_D3D9_CpuVertexStride(mesh);
  uint32_t bytes = 0;
  if (!MV1_VertexBytes(list->vertexNum, stride, &bytes)) return false;
  list->d3d9CpuVertexStride = static_cast<uint16_t>(stride);
  auto* array = static_cast<uint8_t*>(MemAllocZeroed(bytes, kModelD3D9VertexSource, __LINE__));
  if (array == nullptr) return false;
  const uint8_t* source = MV1_AlignedSource(list->positionData);
  for (int v = 0; v < list->vertexNum; ++v) {
    uint8_t* out = array + static_cast<size_t>(v) * stride;
    // Several list vertices can share one mesh vertex: colours and coordinates come through the
    // index, positions from the list's own records.
    const MV1_MESH_VERTEX& mv = MV1_MeshVertexAt(mesh, list->meshVertexIndex[v]);
    std::memcpy(out + 24, &mv.diffuse, 4);
    std::memcpy(out + 28, &mv.specular, 4);
    for (int k = 0; k < sets; ++k) {
      const float uv[4] = {k < own ? mv.uvs[k][0] : 0.0f, k < own ? mv.uvs[k][1] : 0.0f, 1.0f, 1.0f};
      std::memcpy(out + 32 + 16 * k, uv, 16);
    }
    // Rigid records are 32 bytes, with the position at 0 and the normal at 16. They are copied
    // once here, since without shapes no later update writes them.
    if (list->vertexType == kMV1VertexRigid) {
      const uint8_t* record = source + static_cast<size_t>(v) * 32;
      std::memcpy(out, record, 12);
      std::memcpy(out + 12, record + 16, 12);
    }
  }
  // Stored after filling, so a failed setup leaves the pointer null and the next call tries again.
  list->d3d9CpuVertex = array;
  return true;
}

bool MV1_D3D9_SetupOutlineVertexArray(MODELBASE_TRIANGLELIST* list) {
  if (list->d3d9OutlineVertex != nullptr) return true;
  // One vertex more than needed, so that 16-byte vertices still fit after moving to the first
  // aligned address: 100 vertices take 1616 bytes and use 1600.
  auto* array = static_cast<uint8_t*>(MemAllocZeroed(static_cast<uint32_t>((list->vertexNum + 1) * 16), kModelD3D9VertexSource, __LINE__));
  if (array == nullptr) return false;
  list->d3d9OutlineVertex = array;
  if (list->vertexType == kMV1VertexRigid) {
    const float width = 0.0f;  // every outline draw rewrites the vertices with its own width
    const uint8_t* source = MV1_AlignedSource(list->positionData);
    uint8_t* out = MV1_D3D9_OutlineVertices(list);
    for (int v = 0; v < list->vertexNum; ++v) {
      const auto* p = reinterpret_cast<const float*>(source + static_cast<size_t>(v) * 32);
      const float q[3] = {p[0] + p[4] * width, p[1] + p[5] * width, p[2] + p[6] * width};
      std::memcpy(out + 16 * v, q, 12);
    }
  }
  return true;
}

// The address for reading and writing. The list keeps the unaligned pointer, because that is the
// one MemFree must get.
uint8_t* MV1_D3D9_OutlineVertices(const MODELBASE_TRIANGLELIST* list) {
  return const_cast<uint8_t*>(MV1_AlignedSource(list->d3d9OutlineVertex));
}

// Clearing the pointers lets a second call pass without freeing twice, and lets the setup
// functions build the arrays anew.
int MV1_D3D9_ReleaseCPUVertexArrays(MODELBASE_TRIANGLELIST* list) {
  if (list->d3d9CpuVertex != nullptr) MemFree(list->d3d9CpuVertex);
  if (list->d3d9OutlineVertex != nullptr) MemFree(list->d3d9OutlineVertex);
  list->d3d9CpuVertex = nullptr;
  list->d3d9OutlineVertex = nullptr;
  return 0;
}

// A non-null shape replaces the list's own records as the source and must have the same layout,
// weights and bones included.
void MV1_D3D9_UpdateCpuPositions(MODELBASE_TRIANGLELIST* list, MODEL_FRAME* frame, const uint8_t* shape,
                                 int doublePrecision) {
  if (list->d3d9CpuVertex == nullptr) return;
  const int kind = list->vertexType;
  const int stride = list->d3d9CpuVertexStride;
  const int sourceStride = MV1_SourceStride(*list);
  const uint8_t* source = shape != nullptr ? MV1_AlignedSource(shape) : MV1_AlignedSource(list->positionData);
  if (kind == kMV1VertexRigid) {
    // The positions from the setup still hold, so a rigid list without shapes needs no work. With
    // a shape, the positions are replaced and the normals stay those of the setup.
    if (shape == nullptr) return;
    for (int v = 0; v < list->vertexNum; ++v)
      std::memcpy(list->d3d9CpuVertex + static_cast<size_t>(v) * stride, source + static_cast<size_t>(v) * sourceStride, 12);
    return;
  }
  if (doublePrecision)
    SkinVertices<double>(list, frame, source);
  else
    SkinVertices<float>(list, frame, source);
}

// Blends each changed frame's shapes, then passes the new positions to every triangle list of its
// shape meshes: into the list's own vertex buffer where it has one, otherwise into a memory copy
// of the source records.
void MV1_D3D9_UpdateShapes(int modelHandle) {
  MODEL_HANDLE_DATA* model = MV1_BeginShapeUpdate(modelHandle);
  if (model == nullptr) return;
  MODELBASE_HANDLE_DATA* base = model->baseData;
  for (int f = 0; f < base->frameNum; ++f) {
    if (!MV1_BlendFrameShapes(model, f)) continue;
    const MODELBASE_FRAME& bf = base->frame[f];
    bool writeAgain = false;
    for (int m = 0; m < bf.meshNum; ++m) {
      const MODELBASE_MESH& mesh = bf.mesh[m];
      // The instance's mesh has the same index as the base mesh in the model-wide array, not its
      // index within the frame.
      MODEL_MESH& own = model->mesh[&mesh - base->mesh];
      if (!mesh.shape || own.shapeVertex == nullptr) continue;
      for (int l = 0; l < mesh.triangleListNum; ++l) {
        const MODELBASE_TRIANGLELIST& list = mesh.triangleList[l];
        if (MV1_D3D9_ListMayUseOwnBuffer(list)) {
          const MV1ShapeBufferWrite written = MV1_D3D9_WriteShapeBuffer(list, own.triangleList[l], own.shapeVertex,
                                                                       base->usePackDraw != 0);
          writeAgain |= written == MV1ShapeBufferWrite::kLockFailed;
          // Both a written buffer and a failed lock end the work for this list; the memory copy is
          // for lists that have no buffer.
          if (written != MV1ShapeBufferWrite::kNoBuffer) continue;
        }
        uint8_t*& copy = own.triangleList[l].d3d9ShapeSource;
        const int stride = MV1_SourceStride(list);
        const size_t bytes = static_cast<size_t>(stride) * list.vertexNum;
        if (copy == nullptr) {
          // Allocated 16 bytes longer and used from its first aligned address, as the source.
          copy = static_cast<uint8_t*>(MemAlloc(static_cast<uint32_t>(bytes + 16), kModelD3D9VertexSource, __LINE__));
          if (copy == nullptr) continue;
          // The whole record is copied once, so normals, weights and bones are in place and later
          // updates need to replace just the 12 position bytes.
          std::memcpy(const_cast<uint8_t*>(MV1_AlignedSource(copy)), MV1_AlignedSource(list.positionData), bytes);
        }
        uint8_t* records = const_cast<uint8_t*>(MV1_AlignedSource(copy));
        // Blended vertices are six floats apart and indexed by mesh vertex; the first three floats
        // are the position.
        for (int v = 0; v < list.vertexNum; ++v)
          std::memcpy(records + static_cast<size_t>(v) * stride + MV1_SourcePositionOffset(list.vertexType),
                      own.shapeVertex + list.meshVertexIndex[v] * 6, 12);
      }
    }
    // A buffer that could not be locked keeps the previous shape: the frame's shapes are blended
    // and written again with the next update rather than lost until the rates change.
    if (writeAgain) {
      model->frame[f].shapeDirty = 1;
      model->shapeChangeFlag = 1;
    }
  }
}

// Takes positions and normals from the main array, so that array must already hold the pose being
// drawn.
void MV1_D3D9_WriteOutlineVertices(MODELBASE_TRIANGLELIST* list, float width, const COLOR_F& colour) {
  if (list->d3d9CpuVertex == nullptr || list->d3d9OutlineVertex == nullptr) return;
  // Packed as alpha, red, green, blue with full alpha: (1, 0.5, 0) gives 0xFFFF7F00.
  const uint32_t argb = 0xFF000000u | (uint32_t{Byte(colour.r)} << 16) | (uint32_t{Byte(colour.g)} << 8) | Byte(colour.b);
  uint8_t* out = MV1_D3D9_OutlineVertices(list);
  for (int v = 0; v < list->vertexNum; ++v) {
    const auto* c = reinterpret_cast<const float*>(list->d3d9CpuVertex + static_cast<size_t>(v) * list->d3d9CpuVertexStride);
    // Moves the vertex along its normal; the shift equals the width when the normal has length 1.
    const float q[3] = {c[0] + c[3] * width, c[1] + c[4] * width, c[2] + c[5] * width};
    std::memcpy(out + 16 * v, q, 12);
    std::memcpy(out + 16 * v + 12, &argb, 4);
  }
}

// Scales a colour so that its largest channel is 1 and the ratios stay: (0.5, 0.25, 0.1) gives
// about (1, 0.5, 0.2). Black and grey give white, so they leave a colour multiplied by the result
// unchanged.
void MV1_D3D9_MaximumBrightnessRGB(float r, float g, float b, float* outR, float* outG, float* outB) {
  if (r + g + b < 1e-5f) {
    *outR = *outG = *outB = 1.0f;
    return;
  }
  float* out[3] = {outR, outG, outB};
  const float in[3] = {r, g, b};
  // hi, mid, lo by the comparison order: r above g only when strictly greater, and so on.
  int hi, mid, lo;
  if (r > g) {
    if (r > b) {
      hi = 0;
      if (g > b) mid = 1, lo = 2; else mid = 2, lo = 1;
    } else {
      hi = 2, mid = 0, lo = 1;
    }
  } else {
    if (g > b) {
      hi = 1;
      if (r > b) mid = 0, lo = 2; else mid = 2, lo = 0;
    } else {
      hi = 2, mid = 1, lo = 0;
    }
  }
  // The sum test above ensures that the largest channel is positive, so dividing by it below is
  // defined.
  const float range = in[hi] - in[lo];
  if (range < 1e-5f) {
    *outR = *outG = *outB = 1.0f;
    return;
  }
  *out[hi] = 1.0f;
  *out[lo] = 1.0f - range / in[hi];
  *out[mid] = 1.0f - (1.0f - (in[mid] - in[lo]) / range) * range / in[hi];
}

// Reads the lights and constants as currently set, so they must be in place before the call. At
// most four enabled lights are taken.
void MV1_D3D9_ToonInputsFromDevice(MV1_D3D9_TOON_INPUTS* out) {
  *out = MV1_D3D9_TOON_INPUTS{};
  // The value the device sees: the top layer that uses the register, else the device's copy.
  const D3D9SHADERCONSTS& constants = Graphics_D3D9_ShaderConstants;
  auto reg = [&](int r) {
    const uint8_t top = constants.TopLayer[kD3D9ConstVertexFloat][r];
    const auto& values = top != kD3D9NoLayer ? constants.Layers[kD3D9ConstVertexFloat][top].Values
                                             : constants.Current[kD3D9ConstVertexFloat].Values;
    return reinterpret_cast<const float*>(values[r]);
  };
  std::memcpy(out->globalAmbient, reg(1), 12);
  std::memcpy(out->diffuse, reg(11), 16);
  std::memcpy(out->specular, reg(12), 16);
  out->power = reg(13)[0];
  const D3D9STATECACHE& cache = Graphics_D3D9_StateCache;
  for (int i = 0; i <= cache.MaxEnabledLight && i < kD3D9Lights && out->lightCount < 4; ++i) {
    if (!cache.LightEnable[i]) continue;
    // Registers are packed by enabled light, not by device index. With lights 1 and 3 on, n is 0
    // and 1, and their seven-register blocks start at 16 and 23.
    const int n = out->lightCount++;
    const D3DLIGHT9& l = cache.Lights[i];
    MV1_D3D9_TOON_LIGHT& t = out->lights[n];
    t.type = l.Type;
    t.position[0] = l.Position.x, t.position[1] = l.Position.y, t.position[2] = l.Position.z;
    t.direction[0] = l.Direction.x, t.direction[1] = l.Direction.y, t.direction[2] = l.Direction.z;
    // The cone test compares cosines, so the half angles are converted once here rather than for
    // every vertex.
    t.cosHalfPhi = std::cos(l.Phi / 2.0f);
    t.cosHalfTheta = std::cos(l.Theta / 2.0f);
    std::memcpy(t.diffuse, reg(16 + 7 * n), 12);
    std::memcpy(t.specular, reg(17 + 7 * n), 12);
    std::memcpy(t.ambient, reg(18 + 7 * n), 12);
    t.attenuation[0] = reg(19 + 7 * n)[2];
    t.attenuation[1] = reg(19 + 7 * n)[3];
    t.attenuation[2] = reg(20 + 7 * n)[0];
  }
  std::memcpy(out->view, &Camera.viewF, sizeof out->view);
}

// Lights every vertex on the CPU and stores colours plus the coordinates for the toon gradation
// textures. The mesh must have a material. Type 2 sums light colours and intensity separately; the
// other branch splits light into a hue, kept in the colour, and a strength, kept in the
// coordinate.
void MV1_D3D9_ComputeVertexColors(MODELBASE_TRIANGLELIST* list, int renormalise, const MATRIX4* world,
                                  const MV1_D3D9_TOON_INPUTS& in) {
  if (list->d3d9CpuVertex == nullptr) return;
  const MODELBASE_MESH& mesh = *list->container;
  const int type = mesh.material->type;
  const bool sphere = type == 2 && in.sphereMap;
  uint8_t cd[4], cs[4];
  for (int c = 0; c < 4; ++c) {
    cd[c] = Byte(in.diffuse[c]);
    cs[c] = Byte(in.specular[c]);
  }
  for (int v = 0; v < list->vertexNum; ++v) {
    uint8_t* vertex = list->d3d9CpuVertex + static_cast<size_t>(v) * list->d3d9CpuVertexStride;
    auto* f = reinterpret_cast<float*>(vertex);
    float P[3], N[3];
    // With a matrix, the position also takes the translation row, while the normal takes just the
    // 3x3 part. Without one, both are used as they stand.
    if (world != nullptr) {
      for (int c = 0; c < 3; ++c) {
        P[c] = f[0] * world->m[0][c] + f[1] * world->m[1][c] + f[2] * world->m[2][c] + world->m[3][c];
        N[c] = f[3] * world->m[0][c] + f[4] * world->m[1][c] + f[5] * world->m[2][c];
      }
      Normalize3(N);
    } else {
      std::memcpy(P, f, 12);
      std::memcpy(N, f + 3, 12);
    }
    // Blending several bone matrices can shorten a normal, which would darken the vertex.
    if (renormalise) Normalize3(N);
    float Nv[3];
    ViewRotate(in.view, N, Nv);
    // Towards the eye, in view space.
    float E[3];
    for (int c = 0; c < 3; ++c)
      E[c] = -(P[0] * in.view[0][c] + P[1] * in.view[1][c] + P[2] * in.view[2][c] + in.view[3][c]);
    Normalize3(E);
    float T = 0, dsum[3] = {}, asum[3] = {}, dint[3] = {}, dtot[3] = {}, ssum[3] = {};
    for (int i = 0; i < in.lightCount; ++i) {
      const MV1_D3D9_TOON_LIGHT& l = in.lights[i];
      float L[3], a = 1.0f, spot = 1.0f;
      if (l.type == D3DLIGHT_DIRECTIONAL) {
        for (int c = 0; c < 3; ++c) L[c] = -l.direction[c];
      } else {
        float V[3] = {l.position[0] - P[0], l.position[1] - P[1], l.position[2] - P[2]};
        const float d = std::sqrt(Dot3(V, V));
        for (int c = 0; c < 3; ++c) L[c] = d > 0.0f ? V[c] / d : 0.0f;
        // Falls with distance: factors 1, 0 and 0.01 at distance 10 give 1 / 2 = 0.5.
        a = 1.0f / (l.attenuation[0] + l.attenuation[1] * d + l.attenuation[2] * d * d);
        if (l.type == D3DLIGHT_SPOT) {
          const float rho = -Dot3(l.direction, L);
          float divisor = l.cosHalfTheta - l.cosHalfPhi;
          // Equal cone angles would divide zero by zero right on the edge; the small divisor gives
          // 0 there.
          if (std::fabs(divisor) < 1e-7f) divisor = 1e-7f;
          // Dark outside the outer cone, full inside the inner one, linear in the cosine between.
          // For cones of 90 and 60 degrees, a cosine of 0.8 gives (0.8 - 0.707) / (0.866 - 0.707),
          // about 0.58.
          spot = l.cosHalfPhi > rho ? 0.0f : rho > l.cosHalfTheta ? 1.0f : (rho - l.cosHalfPhi) / divisor;
        }
      }
      const float I = std::max(0.0f, Dot3(N, L));
      const float k = a * spot;
      for (int c = 0; c < 3; ++c) {
        if (type == 2) {
          dsum[c] += l.diffuse[c];
          asum[c] += l.ambient[c];
        } else {
          // The hue sum leaves ambient out, while the strength sum beside it includes it.
          dint[c] += l.diffuse[c] * I * k;
          dtot[c] += (l.diffuse[c] * I + l.ambient[c]) * k;
        }
      }
      if (type == 2) T += I * k;
      float Lv[3], minusL[3] = {-L[0], -L[1], -L[2]};
      ViewRotate(in.view, minusL, Lv);
      // Subtracting the reversed light direction adds the direction to the light, so H lies
      // halfway between eye and light in view space.
      float H[3] = {E[0] - Lv[0], E[1] - Lv[1], E[2] - Lv[2]};
      Normalize3(H);
      const float cosine = Dot3(H, Nv);
      // max(0, cos^power): an even whole power of a negative cosine is positive; a fractional
      // power of one has no real value (not a number), which adds nothing.
      const float raised = std::pow(cosine, in.power);
      const float s = raised > 0.0f ? raised : 0.0f;
      for (int c = 0; c < 3; ++c) ssum[c] += l.specular[c] * s * k;
    }
    // Vertex colours are read from the mesh, because those in the array were replaced by the
    // previous lighting pass.
    const MV1_MESH_VERTEX& mv = MV1_MeshVertexAt(mesh, list->meshVertexIndex[v]);
    uint8_t vd[4], vs[4];
    std::memcpy(vd, cd, 4);
    std::memcpy(vs, cs, 4);
    // Vertex colours are (blue, green, red, alpha) bytes; cd and cs are (r, g, b, a).
    if (mesh.useVertexDiffuseColor) {
      uint8_t b[4];
      std::memcpy(b, &mv.diffuse, 4);
      vd[0] = b[2], vd[1] = b[1], vd[2] = b[0], vd[3] = b[3];
    }
    if (mesh.useVertexSpecularColor) {
      uint8_t b[4];
      std::memcpy(b, &mv.specular, 4);
      vs[0] = b[2], vs[1] = b[1], vs[2] = b[0], vs[3] = b[3];
    }
    uint8_t outD[4], outS[4];
    float set1 = 0.0f, set2 = 0.0f;
    if (type == 2) {
      for (int c = 0; c < 3; ++c) {
        // Limited just below 255, so the byte is at most 254. A channel of 128 with light 0.5 and
        // ambient 0.1 in total gives 64 + 25.5, stored as 89.
        outD[c] = ScaledByte(std::min(vd[c] * dsum[c] + (in.globalAmbient[c] + asum[c]) * 255.0f, 254.9999f));
        outS[c] = ScaledByte(vs[c] * std::min(ssum[c], 254.9999f));
      }
      set1 = T;
      if (sphere) {
        // Maps the view-space normal from -1..1 to 0..1 with y turned over: a normal facing
        // straight along the view axis gives the centre (0.5, 0.5).
        const float two[2] = {Nv[0] * 0.5f + 0.5f, 0.5f - Nv[1] * 0.5f};
        std::memcpy(vertex + 64, two, 8);
      }
    } else {
      float bright[3], specularScale[3];
      MV1_D3D9_MaximumBrightnessRGB(dint[0], dint[1], dint[2], &bright[0], &bright[1], &bright[2]);
      MV1_D3D9_MaximumBrightnessRGB(ssum[0], ssum[1], ssum[2], &specularScale[0], &specularScale[1], &specularScale[2]);
      float m = 0.0f, k = 0.0f;
      for (int c = 0; c < 3; ++c) {
        outD[c] = ScaledByte(vd[c] * bright[c]);
        outS[c] = ScaledByte(vs[c] * specularScale[c]);
        // The strongest channel sets the position in the gradation; it is not limited here and can
        // pass 1.
        m = std::max(m, in.globalAmbient[c] + dtot[c]);
        k = std::max(k, ssum[c]);
      }
      set1 = m;
      set2 = k;
    }
    outD[3] = vd[3];
    outS[3] = vs[3];
    // Back to the blue, green, red, alpha byte order that the device reads; alpha is passed
    // through unlit.
    const uint8_t diffuse[4] = {outD[2], outD[1], outD[0], outD[3]};
    const uint8_t specular[4] = {outS[2], outS[1], outS[0], outS[3]};
    std::memcpy(vertex + 24, diffuse, 4);
    std::memcpy(vertex + 28, specular, 4);
    // The value goes into both coordinates, so a gradation running along either axis reads the
    // same.
    const float one[2] = {set1, set1};
    std::memcpy(vertex + 48, one, 8);
    if (type != 2) {
      const float two[2] = {set2, set2};
      std::memcpy(vertex + 64, two, 8);
    }
  }
}

}  // namespace ZeRad
