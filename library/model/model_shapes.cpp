// The shape (morph) blending both renderers share: the blended position and normal of every
// vertex of a shape mesh, from the base vertices and the weighted deltas of the frame's shapes.
#include <cstring>

#include "library/model/model_system.h"

namespace ZeRad {

MODEL_HANDLE_DATA* MV1_BeginShapeUpdate(int modelHandle) {
  if (!MV1Man.initialised) return nullptr;
  // A model still loading is waited for before its shapes are read.
  MODEL_HANDLE_DATA* model = MV1_GetModel(modelHandle, 0);
  if (model == nullptr || model->baseData == nullptr || !model->shapeChangeFlag) return nullptr;
  model->shapeChangeFlag = 0;
  MODELBASE_HANDLE_DATA* base = model->baseData;
  // Back to the base positions and normals.
  for (int m = 0; m < base->meshNum; ++m) {
    MODELBASE_MESH& mesh = base->mesh[m];
    MODEL_MESH& own = model->mesh[m];
    if (!mesh.shape || own.shapeVertex == nullptr || !model->frame[mesh.container->index].shapeDirty) continue;
    for (int v = 0; v < mesh.vertexNum; ++v) {
      const auto& mv = *reinterpret_cast<const MV1_MESH_VERTEX*>(mesh.vertex + static_cast<size_t>(v) * mesh.vertUnitSize);
      std::memcpy(own.shapeVertex + v * 6,
                  mesh.container->position + static_cast<size_t>(mv.positionIndex) * mesh.container->posUnitSize, 12);
      std::memcpy(own.shapeVertex + v * 6 + 3, &mesh.container->normal[mv.normalIndex].normal, 12);
    }
  }
  return model;
}

bool MV1_BlendFrameShapes(MODEL_HANDLE_DATA* model, int frameIndex) {
  MODELBASE_HANDLE_DATA* base = model->baseData;
  MODELBASE_FRAME& bf = base->frame[frameIndex];
  MODEL_FRAME& frame = model->frame[frameIndex];
  if (bf.shapeNum == 0 || !frame.shapeDirty) return false;
  frame.shapeDirty = 0;
  if (model->shapeDisableFlag) return true;
  for (int s = 0; s < bf.shapeNum; ++s) {
    const MV1_SHAPE_STATE& state = frame.shapeState[s];
    float weight = state.rate;
    if (state.mode == 0) {
      for (int a = 0; a < model->attachSlotNum && frame.attach != nullptr; ++a) {
        const MV1_FRAME_ATTACH& at = frame.attach[a];
        if (!at.active || model->attachSlot[a].blockShapes || at.shapeRates == nullptr) continue;
        weight += at.blendRate * at.shapeRates[s];
      }
    } else if (state.mode != 1) {
      continue;
    }
    // Weights below 1e-7, negative ones included, change nothing.
    if (weight < 1e-7f) continue;
    const MODELBASE_SHAPE& shape = bf.shape[s];
    for (int e = 0; e < shape.meshNum; ++e) {
      const MV1_SHAPE_MESH& sm = shape.mesh[e];
      float* target = model->mesh[sm.targetMesh - base->mesh].shapeVertex;
      if (target == nullptr) continue;
      for (int v = 0; v < sm.vertexNum; ++v) {
        const MV1_SHAPE_VERTEX& d = sm.vertex[v];
        float* out = target + d.targetMeshVertex * 6;
        out[0] += d.position.x * weight;
        out[1] += d.position.y * weight;
        out[2] += d.position.z * weight;
        out[3] += d.normal.x * weight;
        out[4] += d.normal.y * weight;
        out[5] += d.normal.z * weight;
      }
    }
  }
  return true;
}

}  // namespace ZeRad
