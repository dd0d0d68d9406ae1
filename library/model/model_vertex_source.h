// The source records of a triangle list as both renderers read them: 16-byte aligned records of
// a stride by vertex kind (rigid 32 bytes: position, normal at 16; up to 4 bones 48: weights,
// position at 16, normal at 32, bone numbers at 44; up to 8 bones 64: weights, normal at 32,
// bone numbers at 44 and 60, position at 48; free bones their own stride: position, normal at 16,
// (bone, weight) pairs from 32), and the mesh vertices they point into.
#pragma once

#include <cstdint>
#include <type_traits>

#include "library/model/model_records.h"

namespace ZeRad {

inline const uint8_t* MV1_AlignedSource(const uint8_t* p) {
  return reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t{15});
}

inline const uint8_t* MV1_SourceRecords(const MODELBASE_TRIANGLELIST& list) {
  return MV1_AlignedSource(list.positionData);
}

inline int MV1_SourceStride(const MODELBASE_TRIANGLELIST& list) {
  switch (list.vertexType) {
    case kMV1VertexRigid: return 32;
    case kMV1VertexSkin4: return 48;
    case kMV1VertexSkin8: return 64;
    default: return list.posUnitSize;
  }
}

inline int MV1_SourcePositionOffset(int kind) {
  return kind == kMV1VertexSkin4 ? 16 : kind == kMV1VertexSkin8 ? 48 : 0;
}
inline int MV1_SourceNormalOffset(int kind) {
  return kind == kMV1VertexRigid || kind == kMV1VertexFreeBone ? 16 : 32;
}

inline const MV1_MESH_VERTEX& MV1_MeshVertexAt(const MODELBASE_MESH& mesh, int index) {
  return *reinterpret_cast<const MV1_MESH_VERTEX*>(mesh.vertex + static_cast<size_t>(index) * mesh.vertUnitSize);
}

// The bone matrices of a skinned vertex blended on the CPU in the front end's precision: doubles
// from `MATRIX3X4_D` bones in double-precision mode, floats from `MATRIX3X4` bones otherwise, so
// that float mode rounds as the bones' own floats do.
template <typename T>
struct MV1_BoneBlend {
  using Bone = std::conditional_t<std::is_same_v<T, double>, MATRIX3X4_D, MATRIX3X4>;
  T m[3][4] = {};

  void Add(const void* bone, float weight) {
    const Bone& b = *static_cast<const Bone*>(bone);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] += static_cast<T>(weight) * b.m[r][c];
  }
  // The position (w 1) and the normal (w 0) through the blend, stored as floats.
  void Apply(const float* p, const float* n, float* outP, float* outN) const {
    for (int r = 0; r < 3; ++r) {
      outP[r] = static_cast<float>(m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3]);
      outN[r] = static_cast<float>(m[r][0] * n[0] + m[r][1] * n[1] + m[r][2] * n[2]);
    }
  }
};

// The instances one pack draw of the list may hold: as many as ask, but no more than the bone
// registers take and no more than keep the copies' 16-bit indices in range.
inline int MV1_PackBatchLimit(const MODELBASE_TRIANGLELIST& list) {
  const int bonesPerCopy = list.vertexType == kMV1VertexRigid ? 1 : list.useBoneNum;
  int most = bonesPerCopy > 0 ? kMV1BoneBufferMatrices / bonesPerCopy : 0;
  if (list.vertexNum > 0 && 65536 / list.vertexNum < most) most = 65536 / list.vertexNum;
  return list.packDrawMaxNum < most ? list.packDrawMaxNum : most;
}

}  // namespace ZeRad
