// The model system: the ModelBase and Model handle types with their start-up and shut-down, the
// hooks the graphics back ends call (device made, device going, flush before a state change),
// the built-in textures of the renderers, the model draw with its culling and mesh order, the
// releases of model data, and the dispatchers into the active renderer.
#pragma once

#include <cstdint>

#include "library/model/model_records.h"

namespace ZeRad {

struct MV1_MODEL_MANAGE {
  int32_t initialised;
  MODEL_MESH** drawWork;  // three lists of drawWorkCapacity entries
  int32_t drawWorkCapacity;
  void* workBuffer2;
  int32_t texNullWhiteGraph = -1;
  int32_t texNullBlackGraph = -1;
  int32_t toonDefaultGradGraph = -1;
  int32_t gradationGraph = -1;
  MODEL_HANDLE_DATA* pendingDraw;
  int32_t meshDrawMode;  // 0 all meshes, 1 semi-transparent only, 2 opaque only
  float maxAngle;
  int32_t cleared[8];
  int32_t clearedExtra;
  int32_t identityWorldSent;  // the renderers' flag: an identity world matrix went out
};
extern MV1_MODEL_MANAGE MV1Man;

// The bytes of `count` vertices of `stride` bytes each into *bytes; false when the count or the
// stride is negative or the product does not fit a 32-bit size, which no model can be given.
bool MV1_VertexBytes(int count, int stride, uint32_t* bytes);
int MV1_Initialize();
int MV1_ShutDown();
int DeleteAllModelHandles();
int MV1_DeleteAllModelBases();
int MV1_SetupAllVertexBuffers(int async);
int MV1_TerminateAllVertexBuffers();
int MV1_FlushPendingDraw();
int MV1_DrawModelCore(MODEL_HANDLE_DATA* model);
void MV1_UpdateMeshDrawState(MODEL_FRAME* frame, MODEL_MESH* mesh);
int MV1_DecideMeshSemiTransparent(int modelHandle, int meshIndex);
int MV1_DecideMeshSemiTransparentRecord(MODEL_MESH* mesh);
int MV1_CreateBuiltInTextures();
int MV1_FallbackToonGraph(int index);
int MV1_MakeGradationGraph();
int MV1_ReleaseAttachmentSlot(int modelHandle, int slot);
int MV1_FreeCachedBlocks(int modelHandle, int frameIndex, int meshIndex);
int MV1_FreeCachedBuffers(int modelHandle, int frameIndex, int first, int second, int meshIndex);
int MV1_ReleaseModelBase(HANDLEHEAD* record);
int MV1_ReleaseModel(HANDLEHEAD* record);
int MV1_ReleasePhysics(MODEL_HANDLE_DATA* model);
int MV1_DestroyPhysicsWorld(MV1_PHYSICS_WORLD* world);

// Shape blending: the first step resets the blended vertices of the dirty frames' shape meshes
// (null when nothing is to be done, the model's shapes-changed flag is cleared otherwise); the
// second blends one frame's shapes, true when the frame was dirty.
MODEL_HANDLE_DATA* MV1_BeginShapeUpdate(int modelHandle);
bool MV1_BlendFrameShapes(MODEL_HANDLE_DATA* model, int frameIndex);

// The renderers' matrix work. A frame or bone matrix as the vertex stage takes it: floats as they
// are; doubles converted, or multiplied by the view first (*viewFolded is set: the view then goes
// out as identity) unless a shadow map is in use (`shadow`, from the flag below).
MATRIX3X4 MV1_StageMatrix(const void* matrix, int shadow, bool* viewFolded);
// Double precision is on and a shadow-map slot is in use.
int MV1_DoublePrecisionShadowFlag();
// The skin-bone matrix that entry b of a 4-bone or 8-bone list's bone list names, or null when
// the entry lies outside the frame's skin-bone table: the model's records are not trusted to stay
// within it, and such a bone adds nothing to the vertices, as a free-bone pair outside it does.
const MATRIX3X4_D* MV1_ListBoneMatrix(const MODEL_FRAME& frame, const MODELBASE_TRIANGLELIST& list, int b);
// Such a bone in the bone registers: every element 0 (read as floats or as doubles), so that its
// weight adds nothing to the vertex's sum.
extern const MATRIX3X4_D kMV1ZeroBone;
// The outline width in world units that covers at least the material's minimum width on screen
// (its dot width, 1.125 pixels without one).
float MV1_OutlineWidth(const MODEL_FRAME& frame, const MODEL_MATERIAL& material);

// The record of a live handle of the type, or null.
MODELBASE_HANDLE_DATA* MV1_GetModelBase(int handle, int noWait = 1);
MODEL_HANDLE_DATA* MV1_GetModel(int handle, int noWait = 1);

// Model dispatchers into the active renderer; 0 in software mode.
int MV1_Platform_BeginModelDraw(MODEL_HANDLE_DATA* model);
int MV1_Platform_DrawMesh(MODEL_MESH* mesh, int triangleList);
int MV1_Platform_EndModelDraw();
int MV1_Platform_UpdateShapes(int modelHandle);
int MV1_Platform_SetupVertexBuffers(int baseHandle, int flag, int async);
int MV1_Platform_SetupInstanceVertexBuffers(int modelHandle, int async);
int MV1_Platform_OnModelBaseRelease(MODELBASE_HANDLE_DATA* base);
int MV1_Platform_ReleaseFreeBoneVertices(MODELBASE_TRIANGLELIST* list);
int MV1_Platform_ReleaseVertexBuffers(int baseHandle);
int MV1_Platform_ReleaseInstanceVertexBuffers(int modelHandle);
int MV1_Platform_ReleaseWorkBuffer();

}  // namespace ZeRad
