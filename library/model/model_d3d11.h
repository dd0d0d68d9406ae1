// The Direct3D 11 model renderer: per-model state, mesh drawing with its material, texture and
// matrix work (model_d3d11_draw.cpp), the shader choice (model_d3d11_shader.cpp), and the
// vertex and index buffers, shapes and CPU skinning (model_d3d11_buffers.cpp).
#pragma once

#include <cstdint>

#include "library/model/model_records.h"
#include "platform/d3d/d3d11.h"

namespace ZeRad {

// ---- mesh drawing ----
int MV1_D3D11_BeginModelDraw(MODEL_HANDLE_DATA* model);
void MV1_D3D11_DrawMesh(MODEL_MESH* mesh, int triangleList);
int MV1_D3D11_EndModelDraw();
bool MV1_D3D11_SetupMeshMaterial(MODEL_MESH* mesh);
void MV1_D3D11_SetupMeshTextures(MODEL_MESH* mesh);
void MV1_D3D11_SetupOutlineMaterial(MODEL_MESH* mesh, float width);
void MV1_D3D11_SetMeshWorldMatrix(const void* localWorld, int shadow);
void MV1_D3D11_SetSkinMatrices(MODEL_FRAME* frame, MODELBASE_TRIANGLELIST* list, int shadow);
ID3D11ShaderResourceView* MV1_D3D11_GetGraphView(int graph);
ID3D11ShaderResourceView* MV1_D3D11_GetWhiteTextureView();
ID3D11ShaderResourceView* MV1_D3D11_GetTextureView(const MODEL_TEXTURE* texture);
// out := a x b for row-vector matrices in 3x4 form; out must not be a or b.
MATRIX3X4_D* MultiplyMatrix3x4Double(MATRIX3X4_D* out, const MATRIX3X4_D* a, const MATRIX3X4_D* b);
// The blend mode sent for a material blend mode, or -1 when the blend state stays as it is.
int MV1_D3D11_BlendModeFor(int materialMode, int premultiplied);

// ---- shader choice ----
// The model shader tables: byte code from the model package, objects made on first use.
struct MV1_D3D11_SHADERS {
  int32_t loaded;
  uint8_t* image;
};
// The model shader package (model_shader_code.cpp): base64 text over the archive's LZ.
extern char MV1_D3D11_ModelPackageText[];
int MV1_D3D11_ShaderSetup(MODEL_MESH* mesh, int vertexKind, int outline);
// Index arithmetic of the choice, for tests: which table and entry a choice takes.
struct MV1_D3D11_SHADERCHOICE {
  int vertexTable, vertexEntry;
  int pixelTable, pixelEntry;
  int layout;
  int perPixel;
};
int MV1_D3D11_ChooseShaders(MODEL_MESH* mesh, int vertexKind, int outline, MV1_D3D11_SHADERCHOICE* out);
int Graphics_D3D11_ShaderPackage_LoadModel();
int Graphics_D3D11_ShaderPackage_ReleaseModel();
// Frees the unpacked model package (back-end termination).
void Graphics_D3D11_ShaderPackage_FreeModel();
int Graphics_D3D11_InputLayout_Model_Create(int tangent, int vertexClass);

// ---- buffers, shapes, skinning ----
void MV1_D3D11_SetupVertexBuffers(int baseHandle, int flag, int async);
int MV1_D3D11_ReleaseVertexBuffers(int baseHandle);
void MV1_D3D11_SetupInstanceVertexBuffers(int modelHandle, int async);
int MV1_D3D11_ReleaseInstanceVertexBuffers(int modelHandle);
void MV1_D3D11_UpdateShapes(int modelHandle);
int MV1_D3D11_UpdateFreeBoneVertices(MODELBASE_FRAME* baseFrame, MODELBASE_TRIANGLELIST* list, MODEL_FRAME* frame,
                                     MODEL_TRIANGLELIST* instance);
int MV1_D3D11_ReleaseFreeBoneVertices(MODELBASE_TRIANGLELIST* list);
uint8_t* MV1_D3D11_WriteVertex(uint8_t* cursor, const float* position, const float* normal, uint32_t diffuse,
                               uint32_t specular, const float* uv0, const float* uv1, const float* tangent,
                               const float* binormal, const uint8_t* indices, const float* weights,
                               const uint8_t* indices2, const float* weights2);
int MV1_D3D11_GetVertexSize(int tangent, int vertexClass);
int MV1_D3D11_SetupWorkBuffer(uint32_t bytes);
int MV1_D3D11_ReleaseWorkBuffer();
// The work buffer, for the shape update.
struct MV1_D3D11_WORKBUFFER {
  uint8_t* block;
  uint32_t size;
};
extern MV1_D3D11_WORKBUFFER MV1_D3D11_WorkBuffer;
// The CPU skinning of one free-bone vertex: p and n through the weighted bone matrices of the
// table of `boneNum` entries.
void MV1_D3D11_SkinVertex(const uint8_t* record, int pairs, MATRIX3X4_D* const* bones, int boneNum,
                          int doublePrecision, const float* position, float* outPosition, float* outNormal);

}  // namespace ZeRad
