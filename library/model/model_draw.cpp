// The model draw: inherited draw state of frames and meshes, the semi-transparency decision,
// and the per-frame culling and mesh order before the meshes go to the renderer.
#include <cmath>
#include <cstring>

#include "library/core/memory.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_movie.h"
#include "library/graphics/shadow_map.h"
#include "library/model/model_d3d11.h"
#include "library/model/model_system.h"

namespace ZeRad {

namespace {

// Draws a model by first bringing its inherited draw values up to date, then sorting its visible
// meshes into lists and passing them to the renderer. Opacity, visibility and colour scales flow
// from the model through parent frames to child frames and meshes. Change bits mark stale values,
// and a refresh also drops a mesh's cached semi-transparency decision, so effective values must be
// refreshed before they are read. The work array behind the lists belongs to MV1Man and is reused
// between draws. The last functions supply matrices, bones and outline widths in the precision the
// front end runs in.
void MultiplyColour(COLOR_F& out, const COLOR_F& a, const COLOR_F& b) {
  out = {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// The combining rule: colour scales from whichever side has them (their product when both),
// opacity multiplied, visibility only when both are visible.
void Combine(MV1_DRAW_MATERIAL& effective, const MV1_DRAW_MATERIAL& own, const MV1_DRAW_MATERIAL& parent) {
  if (own.useColorScale && parent.useColorScale) {
    MultiplyColour(effective.diffuseScale, own.diffuseScale, parent.diffuseScale);
    MultiplyColour(effective.ambientScale, own.ambientScale, parent.ambientScale);
    MultiplyColour(effective.specularScale, own.specularScale, parent.specularScale);
    MultiplyColour(effective.emissiveScale, own.emissiveScale, parent.emissiveScale);
    effective.useColorScale = 1;
  } else if (own.useColorScale || parent.useColorScale) {
    // One side has no scales of its own, so the other's are taken unmultiplied; the unused side's
    // scale fields may hold anything.
    const MV1_DRAW_MATERIAL& from = own.useColorScale ? own : parent;
    effective.diffuseScale = from.diffuseScale;
    effective.ambientScale = from.ambientScale;
    effective.specularScale = from.specularScale;
    effective.emissiveScale = from.emissiveScale;
    effective.useColorScale = 1;
  } else {
    // Both flags are 0 here and the four effective scales keep their old contents, so readers must
    // test useColorScale before using them.
    effective.useColorScale = own.useColorScale;
  }
  effective.opacityRate = parent.opacityRate * own.opacityRate;
  effective.visible = own.visible && parent.visible ? 1 : 0;
}

// Enough when just the mesh changed: its frame's effective values must already be current, because
// they are the parent side here.
void RefreshMesh(MODEL_MESH& mesh) {
  Combine(mesh.effective, mesh.own, mesh.container->effective);
  MV1_ChangeClear(mesh.drawChange);
  mesh.semiTransDecided = 0;
}

// Reads the parent's effective values, so parents must be refreshed first; a root frame takes the
// model's own drawMaterial instead. Change bits are not touched here: MV1_UpdateMeshDrawState
// clears them.
void RefreshFrame(MODEL_FRAME& frame) {
  const MV1_DRAW_MATERIAL& parent =
      frame.parent != nullptr ? frame.parent->effective : frame.container->drawMaterial;
  Combine(frame.effective, frame.own, parent);
  for (int i = 0; i < frame.meshNum; ++i) {
    Combine(frame.mesh[i].effective, frame.mesh[i].own, frame.effective);
    frame.mesh[i].semiTransDecided = 0;
  }
}

// Depth first with an explicit stack: after a frame its next sibling (when siblings are
// wanted) and then its first child, so the stack holds one frame per level plus one.
void RefreshTree(MODEL_FRAME* top, bool withSiblings) {
  constexpr int kStack = 1024;
  MODEL_FRAME* stack[kStack];
  int depth = 0;
  stack[depth++] = top;
  bool first = true;
  while (depth > 0) {
    MODEL_FRAME* frame = stack[--depth];
    RefreshFrame(*frame);
    // The sibling goes on the stack before the child, so the child comes off first: for A with
    // child B and sibling C the order is A, B, C. The first frame's siblings are skipped unless
    // asked for, as they lie outside the changed subtree.
    if ((!first || withSiblings) && frame->next != nullptr && depth < kStack) stack[depth++] = frame->next;
    first = false;
    if (frame->firstChild != nullptr && depth < kStack) stack[depth++] = frame->firstChild;
  }
}

}  // namespace

// Called with a frame, or with a null frame and a mesh whose container then stands in; two nulls
// do nothing. If the frame itself is stale, its subtree refresh covers the mesh too, so no
// separate mesh refresh follows.
void MV1_UpdateMeshDrawState(MODEL_FRAME* frame, MODEL_MESH* mesh) {
  if (frame == nullptr) {
    if (mesh == nullptr) return;
    frame = mesh->container;
  }
  if (!MV1_ChangeIsSet(frame->drawChange)) {
    if (mesh != nullptr) RefreshMesh(*mesh);
    return;
  }
  MODEL_HANDLE_DATA* model = frame->container;
  uint32_t* bits = frame->drawChange.target;
  // Bit 0 selects the refresh of the whole hierarchy: the mask's words are zeroed in one go, and
  // the walk starts at the root above frame 0 and takes in that root's siblings.
  if ((bits[0] & 1u) != 0) {
    std::memset(bits, 0, static_cast<size_t>(frame->drawChange.maskWords) * 4);
    MODEL_FRAME* root = &model->frame[0];
    while (root->parent != nullptr) root = root->parent;
    RefreshTree(root, true);
    return;
  }
  // Climbs while the parent is stale as well, since refreshing from below would combine with
  // outdated parent values. Clearing the top frame's bits must go with refreshing everything under
  // it.
  MODEL_FRAME* top = frame;
  while (top->parent != nullptr && MV1_ChangeIsSet(top->parent->drawChange)) top = top->parent;
  MV1_ChangeClear(top->drawChange);
  RefreshTree(top, false);
}

// Returns 1 for semi-transparent and 0 for opaque, and caches the answer. In this code just the
// refresh functions clear semiTransDecided, so a change to blend, material or texture values must
// clear it separately to take effect.
int MV1_DecideMeshSemiTransparentRecord(MODEL_MESH* mesh) {
  if (MV1_ChangeIsSet(mesh->drawChange)) MV1_UpdateMeshDrawState(nullptr, mesh);
  if (mesh->semiTransDecided) return mesh->semiTrans;
  const MODEL_MATERIAL& material = *mesh->material;
  const MODELBASE_MESH& base = *mesh->baseData;
  auto decide = [&]() -> int {
    // A mesh value of -1 defers to the material. Opaque needs mode 1 with parameter 255; a mesh
    // with mode -1 over a material with mode 1 and parameter 128 is already semi-transparent.
    const int blend = mesh->drawBlendMode != -1 ? mesh->drawBlendMode : material.drawBlendMode;
    if (blend != 1) return 1;
    const int param = mesh->drawBlendParam != -1 ? mesh->drawBlendParam : material.drawBlendParam;
    if (param != 255) return 1;
    // With vertex colours the alpha comes from the vertices, so neither the material's alpha nor
    // the diffuse scale is consulted.
    if (base.useVertexDiffuseColor) {
      if (base.notOneDiffuseAlpha) return 1;
    } else {
      if (material.diffuse.a != 1.0f) return 1;
      if (mesh->effective.useColorScale && mesh->effective.diffuseScale.a != 1.0f) return 1;
    }
    // The rate is a product down the hierarchy: a parent at 0.5 makes a mesh with its own 1.0
    // semi-transparent.
    if (mesh->effective.opacityRate != 1.0f) return 1;
    if (material.diffuseLayerNum > 0) {
      // Looks at the first diffuse layer alone. The graph is picked in order of precedence: user,
      // replacement, separate alpha graph, then the base graph.
      const MODEL_TEXTURE& t = mesh->container->container->texture[material.diffuseLayer[0].texture];
      int graph = t.useUserGraph ? t.userGraph
                  : t.useReplaceGraph ? t.replaceGraph
                  : t.baseData->useAlphaGraph ? t.baseData->alphaGraphHandle
                                              : t.baseData->graphHandle;
      GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph, 1);
      // An alpha channel in the format is enough, even if its texels are all opaque. A graph that
      // cannot be resolved leaves the mesh opaque.
      if (g != nullptr && g->source != nullptr && g->source->format.alphaChannel) return 1;
    }
    return 0;
  };
  mesh->semiTrans = static_cast<uint8_t>(decide());
  mesh->semiTransDecided = 1;
  return mesh->semiTrans;
}

// Gives -1 for an unknown model or an index out of range, so callers must not treat the result as
// a plain boolean.
int MV1_DecideMeshSemiTransparent(int modelHandle, int meshIndex) {
  MODEL_HANDLE_DATA* model = MV1_GetModel(modelHandle);
  if (model == nullptr || model->baseData == nullptr || meshIndex < 0 || meshIndex >= model->baseData->meshNum)
    return -1;
  return MV1_DecideMeshSemiTransparentRecord(&model->mesh[meshIndex]);
}

namespace {

// The frame's box corners through its matrix, in the front end's precision: a double matrix
// that brings a box from far away back near the origin would lose the box in floats.
bool FrameOutsideView(const MODEL_FRAME& frame) {
  const MODELBASE_FRAME& b = *frame.baseData;
  MATRIX4 m;
  const bool doubles = DrawSettings.MatrixDouble != 0;
  // The float and double matrices share storage in a union, so just the member matching the
  // current mode may be read.
  if (!doubles) Matrix3x4ToMatrix(&m, &frame.localWorldMatrix);
  const MATRIX3X4_D& d = frame.localWorldMatrixD;
  VECTOR3 corners[8];
  for (int i = 0; i < 8; ++i) {
    // The bits of i choose maximum or minimum per axis: i = 5 (binary 101) gives maximum x,
    // minimum y, maximum z.
    const VECTOR3 local{(i & 1) ? b.maxPosition.x : b.minPosition.x, (i & 2) ? b.maxPosition.y : b.minPosition.y,
                        (i & 4) ? b.maxPosition.z : b.minPosition.z};
    if (!doubles) {
      TransformVector(&corners[i], &local, &m);
      continue;
    }
    auto row = [&](int r) {
      return static_cast<float>(d.m[r][0] * local.x + d.m[r][1] * local.y + d.m[r][2] * local.z + d.m[r][3]);
    };
    corners[i] = {row(0), row(1), row(2)};
  }
  return Graphics_Camera_IsBoxOutsideView(corners) != 0;
}

// The pointer difference is an index only if the mesh's material lies in the material array of the
// same base model.
int MaterialIndex(const MODEL_MESH* mesh) {
  return static_cast<int>(mesh->baseData->material - mesh->container->container->baseData->material);
}

}  // namespace

int MV1_DrawModelCore(MODEL_HANDLE_DATA* model) {
  if (!MV1Man.initialised) return -1;
  MODELBASE_HANDLE_DATA* base = model->baseData;
  for (int i = 0; i < base->textureNum; ++i) {
    const MODEL_TEXTURE& t = model->texture[i];
    if (!t.useUserGraph) continue;
    GRAPHINFO* g = Graphics_Image_GetGraphInfo(t.userGraph, 1);
    if (g != nullptr && g->source != nullptr && g->source->movie > 0) UpdateMovieFrame(g->source->movie, 0);
  }
  // One block holds three lists, each with room for every mesh. It grows but does not shrink, and
  // old contents are not copied because the lists are refilled on each draw. If allocation fails,
  // the old block stays in place and nothing is drawn.
  if (MV1Man.drawWorkCapacity < base->meshNum) {
    void* grown = MemAlloc(static_cast<uint32_t>(sizeof(MODEL_MESH*) * 3 * base->meshNum), "ViVeziz", 459);
    if (grown == nullptr) return -1;
    if (MV1Man.drawWork != nullptr) MemFree(MV1Man.drawWork);
    MV1Man.drawWork = static_cast<MODEL_MESH**>(grown);
    MV1Man.drawWorkCapacity = base->meshNum;
  }
  // Offsets use the capacity, not this model's mesh count: after a 40-mesh model, a 10-mesh one
  // still has its lists at 0, 40 and 80.
  MODEL_MESH** lists[3] = {MV1Man.drawWork, MV1Man.drawWork + MV1Man.drawWorkCapacity,
                           MV1Man.drawWork + 2 * MV1Man.drawWorkCapacity};
  int counts[3] = {0, 0, 0};
  if (base->shapeNum > 0) MV1_Platform_UpdateShapes(model->head.handle);
  int addR = 0, addG = 0, addB = 0;
  // Saved here and put back after the last mesh, so colours set while drawing do not carry over to
  // the caller.
  GetDrawAdditiveColor(&addR, &addG, &addB);
  MV1_Platform_BeginModelDraw(model);
  for (int f = 0; f < base->frameNum; ++f) {
    MODEL_FRAME& frame = model->frame[f];
    if (frame.meshNum == 0) continue;
    if (MV1_ChangeIsSet(frame.drawChange)) MV1_UpdateMeshDrawState(&frame, nullptr);
    if (!frame.effective.visible) continue;
    // Culling is skipped for pack drawing, whose instances have matrices of their own, and for
    // shadow maps, since a frame outside the view can still cast a shadow into it.
    if (!base->usePackDraw && !DrawSettings.DrawingShadowMap && frame.baseData->validMaxMinPosition &&
        FrameOutsideView(frame))
      continue;
    for (int m = 0; m < frame.meshNum; ++m) {
      MODEL_MESH* mesh = &frame.mesh[m];
      if (MV1_ChangeIsSet(mesh->drawChange)) MV1_UpdateMeshDrawState(nullptr, mesh);
      if (!mesh->effective.visible) continue;
      // Insertion sort into the first list by material index, stable for equal keys: 2, 0, 2, 1
      // becomes 0, 1, 2, 2. Semi-transparency is not decided for such models, so their meshes are
      // drawn in the opaque pass.
      if (base->sortByMaterial) {
        const int key = MaterialIndex(mesh);
        int at = counts[0];
        while (at > 0 && MaterialIndex(lists[0][at - 1]) > key) --at;
        std::memmove(lists[0] + at + 1, lists[0] + at, sizeof(MODEL_MESH*) * (counts[0] - at));
        lists[0][at] = mesh;
        counts[0] += 1;
        continue;
      }
      const int semi = MV1_DecideMeshSemiTransparentRecord(mesh);
      const int list = semi == 0 ? 0 : mesh->baseData->semiTransState == 0 ? 1 : 2;
      lists[list][counts[list]++] = mesh;
    }
  }
  // Mode 0 draws both passes, 2 just the first list and 1 just the semi-transparent lists. Opaque
  // meshes go first so that blended ones have them as background.
  if (MV1Man.meshDrawMode == 0 || MV1Man.meshDrawMode == 2)
    for (int i = 0; i < counts[0]; ++i) MV1_Platform_DrawMesh(lists[0][i], -1);
  if (MV1Man.meshDrawMode == 0 || MV1Man.meshDrawMode == 1)
    for (int l = 1; l < 3; ++l)
      for (int i = 0; i < counts[l]; ++i) MV1_Platform_DrawMesh(lists[l][i], -1);
  MV1_Platform_EndModelDraw();
  SetDrawAdditiveColor(addR, addG, addB);
  model->drawRequested = 0;
  return 0;
}

namespace {

// The front end's double view matrix in 3x4 form.
MATRIX3X4_D ViewRows() {
  MATRIX3X4_D v;
  MatrixDoubleToMatrix3x4Double(&v, &Camera.view);
  return v;
}

}  // namespace

// The untyped matrix must be floats or doubles to match DrawSettings.MatrixDouble. viewFolded is
// written only when the view has been multiplied in, so the caller must start it at false and must
// not apply the view again once it is true.
MATRIX3X4 MV1_StageMatrix(const void* matrix, int shadow, bool* viewFolded) {
  MATRIX3X4 out;
  if (!DrawSettings.MatrixDouble) {
    std::memcpy(&out, matrix, sizeof out);
    return out;
  }
  const auto* d = static_cast<const MATRIX3X4_D*>(matrix);
  if (shadow) {
    Matrix3x4DoubleToFloat(&out, d);
    return out;
  }
  // The view is applied before narrowing so that large translations cancel in doubles: x =
  // 10000000.25 seen from 10000000 gives 0.25, while a float at that size would already have lost
  // the fraction.
  const MATRIX3X4_D v = ViewRows();
  MATRIX3X4_D r;
  MultiplyMatrix3x4Double(&r, d, &v);
  Matrix3x4DoubleToFloat(&out, &r);
  *viewFolded = true;
  return out;
}

const MATRIX3X4_D kMV1ZeroBone{};

// Maps a list's bone slot to the frame's matrix, or null when the stored index is outside the
// frame's table. The slot b itself is not checked, so it must be below useBoneNum.
const MATRIX3X4_D* MV1_ListBoneMatrix(const MODEL_FRAME& frame, const MODELBASE_TRIANGLELIST& list, int b) {
  const int32_t index = list.useBone[b];
  return index >= 0 && index < frame.baseData->skinBoneNum ? frame.skinBoneMatrix[index] : nullptr;
}

int MV1_DoublePrecisionShadowFlag() {
  if (!DrawSettings.MatrixDouble) return 0;
  for (int h : ShadowMapSlots.handles)
    if (h != 0) return 1;
  return 0;
}

// Widens an outline that would be too thin on screen and never narrows one. The width is measured
// at the frame's origin, so all of the frame's meshes with the same material get the same result.
float MV1_OutlineWidth(const MODEL_FRAME& frame, const MODEL_MATERIAL& material) {
  double x, y, z;
  if (DrawSettings.MatrixDouble) {
    x = frame.localWorldMatrixD.m[0][3];
    y = frame.localWorldMatrixD.m[1][3];
    z = frame.localWorldMatrixD.m[2][3];
  } else {
    x = frame.localWorldMatrix.m[0][3];
    y = frame.localWorldMatrix.m[1][3];
    z = frame.localWorldMatrix.m[2][3];
  }
  float width = material.outLineWidth;
  const VECTOR3_D s0 = ProjectWorldToScreenD(x, y, z);
  // Steps sideways along the camera's horizontal axis, so the x distance between the two
  // projections is the width in pixels.
  const VECTOR3_D s1 = ProjectWorldToScreenD(x + width * Camera.view.m[0][0], y + width * Camera.view.m[1][0],
                                             z + width * Camera.view.m[2][0]);
  const double d = std::fabs(s0.x - s1.x);
  const double minimum = material.outLineDotWidth < 1e-7f ? 1.125 : material.outLineDotWidth;
  // A width of 0.5 covering 0.25 pixels with a minimum of 1 becomes 2. Below 1e-8 pixels a fixed
  // factor replaces the division, which would otherwise blow up or divide by zero.
  if (d < minimum) width = d < 1e-8 ? width * 1e7f : width * static_cast<float>(minimum / d);
  return width;
}

}  // namespace ZeRad
