// The Direct3D 9 model renderer's CPU side: the fixed-function vertex arrays of a triangle list,
// the CPU skinning that fills them, the toon lighting into their colours and gradation
// coordinates, and the outline vertices.
#pragma once

#include <cstdint>

#include "library/model/model_records.h"
#include "platform/d3d/d3d9.h"

namespace ZeRad {

// UV sets a CPU vertex carries at most: the fixed-function format has eight texture-coordinate
// sets and the toon lighting keeps two of them.
inline constexpr int kMV1D3D9MaxUVSets = 6;

// The CPU vertex array's stride for a mesh: (UV sets + 4) x 16 bytes. A mesh with more UV sets
// than the format holds keeps the first six; a toon mesh gets room for the two sets its
// lighting writes even without UV sets of its own.
int MV1_D3D9_CpuVertexUVSets(const MODELBASE_MESH& mesh);
int MV1_D3D9_CpuVertexStride(const MODELBASE_MESH& mesh);

bool MV1_D3D9_SetupMeshVertexArray(MODELBASE_TRIANGLELIST* list);
bool MV1_D3D9_SetupOutlineVertexArray(MODELBASE_TRIANGLELIST* list);
int MV1_D3D9_ReleaseCPUVertexArrays(MODELBASE_TRIANGLELIST* list);
// The outline array's first 16-byte aligned vertex.
uint8_t* MV1_D3D9_OutlineVertices(const MODELBASE_TRIANGLELIST* list);

// Positions (and normals) of the CPU vertices before a software draw: shape positions for a
// rigid shape mesh, CPU skinning for the skinned kinds. `shape` is the instance's array in the
// source layout, or null.
void MV1_D3D9_UpdateCpuPositions(MODELBASE_TRIANGLELIST* list, MODEL_FRAME* frame, const uint8_t* shape,
                                 int doublePrecision);
// Outline vertices: position + normal x width, the outline colour.
void MV1_D3D9_WriteOutlineVertices(MODELBASE_TRIANGLELIST* list, float width, const COLOR_F& colour);

// The inputs of the toon lighting, as the back end keeps them for the device.
struct MV1_D3D9_TOON_LIGHT {
  D3DLIGHTTYPE type;
  float position[3], direction[3];
  float cosHalfPhi, cosHalfTheta;
  float diffuse[3], specular[3], ambient[3];
  float attenuation[3];
};
struct MV1_D3D9_TOON_INPUTS {
  float globalAmbient[3];  // global ambient x material ambient + material emissive
  float diffuse[4], specular[4];
  float power;
  int lightCount;  // at most 4
  MV1_D3D9_TOON_LIGHT lights[4];
  float view[4][4];
  int sphereMap;  // toon type 2 with a sphere map: set 2 takes the sphere coordinates
};
// Reads the inputs from the Direct3D 9 back end's constants and state cache.
void MV1_D3D9_ToonInputsFromDevice(MV1_D3D9_TOON_INPUTS* out);
void MV1_D3D9_ComputeVertexColors(MODELBASE_TRIANGLELIST* list, int renormalise, const MATRIX4* world,
                                  const MV1_D3D9_TOON_INPUTS& in);
void MV1_D3D9_MaximumBrightnessRGB(float r, float g, float b, float* outR, float* outG, float* outB);

// ---- buffers and shapes ----
// The shared buffers of a model base: one group of records per vertex format (skin class 0
// rigid, 1 up to 4 bones and pack-drawn rigid lists, 2 up to 8 bones; normal map; UV sets),
// each record a vertex and an index buffer for several triangle lists.
int MV1_D3D9_SetupVertexBuffers(int baseHandle, int flag, int async);
int MV1_D3D9_ReleaseVertexBuffers(int baseHandle);
// UV sets and stride of a buffer vertex.
int MV1_D3D9_BufferUVSets(const MODELBASE_MESH& mesh);
int MV1_D3D9_BufferStride(int skinClass, int normalMap, int uvSets);
// Per-instance dynamic buffers of shape meshes (their lists draw from them).
int MV1_D3D9_SetupInstanceVertexBuffers(int modelHandle, int async);
int MV1_D3D9_ReleaseInstanceVertexBuffers(int modelHandle);
// Whether the list's shaped vertices go to a buffer of its own (else to a CPU copy).
bool MV1_D3D9_ListMayUseOwnBuffer(const MODELBASE_TRIANGLELIST& list);
// Writes the list's vertices with the blended positions into the instance's buffer (for a
// pack-drawn model base, `pack`, once for each instance of a batch). kNoBuffer when it has none
// (the caller keeps a CPU copy); kLockFailed when the buffer could not be locked, so that the
// caller writes it again with the next update.
enum class MV1ShapeBufferWrite { kNoBuffer, kWritten, kLockFailed };
MV1ShapeBufferWrite MV1_D3D9_WriteShapeBuffer(const MODELBASE_TRIANGLELIST& list, MODEL_TRIANGLELIST& instance,
                                              const float* positions, bool pack);
// Blends the model's shapes and writes the shaped vertices into each shape list's own buffer,
// or its shaped positions into the list's CPU copy of its source records.
void MV1_D3D9_UpdateShapes(int modelHandle);

// ---- shaders ----
// The model shader package (model_shader_code.cpp): base64 text over the archive's LZ.
extern char MV1_D3D9_ModelPackageText[];

// ---- mesh drawing ----
struct D3D9BLENDDESC;
// The four model shader codes of a draw: taken from the back end's standard selection, the mesh
// adds its material's digits.
struct MV1_D3D9_SHADERCODES {
  int vertex, vertexTable, pixel, pixel2;
};
// Adds the material's digits (type, gradations, sphere map, second layer, normal map, specular,
// specular map) to the codes.
void MV1_D3D9_AddMaterialDigits(MV1_D3D9_SHADERCODES* codes, const MODEL_MATERIAL& material, int specular);
int MV1_D3D9_BeginModelDraw(MODEL_HANDLE_DATA* model);
void MV1_D3D9_DrawMesh(MODEL_MESH* mesh, int triangleList);
bool MV1_D3D9_SetupMeshRenderState(MV1_D3D9_SHADERCODES* codes, D3D9BLENDDESC* description, MODEL_MESH* mesh,
                                    int* specular);
void MV1_D3D9_SetupMeshMaterial(D3D9BLENDDESC* description, MODEL_MESH* mesh, int shaderWay, int specular);
void MV1_D3D9_SetupBlankTextureStages(D3D9BLENDDESC* description, MODEL_MESH* mesh, int shaderWay);
void MV1_D3D9_SetupOutlineMaterial(D3D9BLENDDESC* description, MODEL_MESH* mesh, float width);

}  // namespace ZeRad
