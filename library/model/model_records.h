// The records of the model system: shared model data (MODELBASE_HANDLE_DATA with its frames,
// meshes, materials, textures and triangle lists) and model instances (MODEL_HANDLE_DATA with
// their own frames, meshes, materials, textures and per-triangle-list buffers), as the model
// draw, the renderers and the releases read them. Nothing in the library loads a model: a
// builder (a loader, or a test) fills these records and hands their blocks to the model's
// owned-block fields, which the releases free.
#pragma once

#include <cstdint>

#include "library/core/handle_manager.h"
#include "library/core/vector_math.h"
#include "platform/d3d/d3d11.h"
#include "platform/d3d/d3d9.h"

namespace ZeRad {

struct COLOR_F {
  float r, g, b, a;
};

struct MODELBASE_HANDLE_DATA;
struct MODELBASE_MESH;
struct MODELBASE_FRAME;
struct MODEL_HANDLE_DATA;
struct MODEL_FRAME;
struct MODEL_MESH;

// Vertex kinds of a triangle list and material types.
inline constexpr int kMV1VertexRigid = 0;
inline constexpr int kMV1VertexSkin4 = 1;
inline constexpr int kMV1VertexSkin8 = 2;
inline constexpr int kMV1VertexFreeBone = 3;
inline constexpr int kMV1BoneBufferMatrices = 54;

// One record of a change-bit array: the own bit and the bits of itself and everything below.
struct MV1_CHANGE_INFO {
  uint32_t* target;     // the model's array
  int32_t bit;          // own bit number
  int32_t maskWords;    // words of the mask, from word 0
  const uint32_t* mask;
};
bool MV1_ChangeIsSet(const MV1_CHANGE_INFO& info);
void MV1_ChangeSet(const MV1_CHANGE_INFO& info);
void MV1_ChangeClear(const MV1_CHANGE_INFO& info);

// ---- shared model data ----

struct MODELBASE_TEXTURE {
  int32_t graphHandle;
  int32_t noImage;
  int32_t useAlphaGraph;
  int32_t alphaGraphHandle;
};

struct MODELBASE_MATERIAL {
  int32_t type;  // 0 normal, 1 and 2 toon, 3 to 8 further shader types
  int32_t normalLayerNum;
  int32_t normalLayer;  // texture index of the normal map
};

// A shared vertex and index buffer pair of the Direct3D 11 renderer.
struct MODELBASE_VERTEXBUFFER_D3D11 {
  int32_t vertexCount;
  int32_t indexCount;
  uint8_t* cpuVertices;
  uint16_t* cpuIndices;
  int32_t stride;
  struct Pair {
    ID3D11Buffer* vertex;
    ID3D11Buffer* index;
  }* buffers;
  MODELBASE_VERTEXBUFFER_D3D11* next;
  MODELBASE_VERTEXBUFFER_D3D11* previous;
  Pair pair;
};

// A shared vertex and index buffer pair of the Direct3D 9 renderer: the triangle lists of one
// vertex format (skin class, normal map, UV set count) up to the record's limits.
struct MODELBASE_VERTEXBUFFER_D3D9 {
  int32_t vertexCount;
  int32_t indexCount;
  uint8_t* vertexWrite;  // the locked buffers while they are filled
  uint16_t* indexWrite;
  int32_t stride;
  struct Triple {
    DWORD fvf;  // 0 for the formats drawn through a vertex declaration
    IDirect3DVertexBuffer9* vertex;
    IDirect3DIndexBuffer9* index;
  }* buffers;
  MODELBASE_VERTEXBUFFER_D3D9* next;
  MODELBASE_VERTEXBUFFER_D3D9* previous;
  Triple triple;
};

struct MODELBASE_TRIANGLELIST {
  MODELBASE_MESH* container;
  uint16_t vertexType;     // kMV1Vertex*
  uint16_t posUnitSize;    // bytes of one free-bone source record
  int32_t vertexNum;
  int32_t maxBoneNum;      // bone pairs per free-bone vertex
  int32_t useBoneNum;      // bones of the list
  const int32_t* useBone;  // indices into the frame's skin-bone table
  const int32_t* meshVertexIndex;
  uint8_t updatedThisDraw;
  uint8_t* cpuVertexCopy;  // free bones: the skinned vertices
  uint16_t d3d9CpuVertexStride;
  uint8_t* d3d9CpuVertex;   // the Direct3D 9 fixed-function vertices
  uint8_t* d3d9OutlineVertex;
  const uint8_t* positionData;  // source records (see the renderer for their forms)
  uint16_t indexNum;
  const uint16_t* index;
  uint16_t toonOutlineIndexNum;
  const uint16_t* toonOutlineIndex;
  int32_t packDrawMaxNum;
  MODELBASE_VERTEXBUFFER_D3D11* vertexBufferD3D11;
  MODELBASE_VERTEXBUFFER_D3D9* vertexBufferD3D9;
  // Where the list stands in the active renderer's record (only one device lives at a time).
  int32_t vBufStartVertex;
  int32_t vBufStartIndex;
  int32_t vBufStartOutlineIndex;
};

// A mesh vertex: position and normal indexes into the frame's tables, colours as
// (blue, green, red, alpha) bytes, then the UV pairs.
struct MV1_MESH_VERTEX {
  int32_t positionIndex;
  int32_t normalIndex;
  uint32_t diffuse;
  uint32_t specular;
  float uvs[1][2];  // uvSetUnitNum pairs; the record's size is the mesh's vertUnitSize
};

struct MODELBASE_MESH {
  MODELBASE_FRAME* container;
  MODELBASE_MATERIAL* material;
  int32_t useVertexDiffuseColor;
  int32_t useVertexSpecularColor;
  uint8_t notOneDiffuseAlpha;  // the vertex colours hold translucent alpha
  uint8_t semiTransState;      // 0: the first semi-transparent list, else the second
  uint8_t backCulling;         // 1 back faces, 2 front faces, other none
  uint8_t shape;
  int32_t triangleListNum;
  MODELBASE_TRIANGLELIST* triangleList;
  int32_t uvSetUnitNum;
  int32_t vertexNum;
  int32_t vertUnitSize;
  uint8_t* vertex;  // MV1_MESH_VERTEX records of vertUnitSize bytes
};

struct MV1_MESH_NORMAL {
  VECTOR3 normal, tangent, binormal;
};

struct MV1_SHAPE_VERTEX {
  int32_t targetMeshVertex;
  VECTOR3 position;
  VECTOR3 normal;
};

struct MV1_SHAPE_MESH {
  MODELBASE_MESH* targetMesh;
  int32_t vertexNum;
  const MV1_SHAPE_VERTEX* vertex;
};

struct MODELBASE_SHAPE {
  int32_t meshNum;
  const MV1_SHAPE_MESH* mesh;
};

struct MODELBASE_FRAME {
  int32_t index;
  VECTOR3 maxPosition, minPosition;
  int32_t validMaxMinPosition;  // 0: the bounding box cannot be used for culling
  int32_t meshNum;
  MODELBASE_MESH* mesh;
  int32_t skinBoneNum;
  int32_t shapeNum;
  const MODELBASE_SHAPE* shape;
  int32_t posUnitSize;   // stride of the position table (position first)
  const uint8_t* position;
  const MV1_MESH_NORMAL* normal;
};

struct MODELBASE_HANDLE_DATA {
  HANDLEHEAD head;
  int32_t refCount;  // the own handle's reference and one per model
  int32_t ownHandleReleased;
  MODEL_HANDLE_DATA* firstInstance;
  MODEL_HANDLE_DATA* lastInstance;
  int32_t instanceNum;
  int32_t frameNum;
  MODELBASE_FRAME* frame;
  int32_t meshNum;
  MODELBASE_MESH* mesh;
  int32_t materialNum;
  MODELBASE_MATERIAL* material;
  int32_t textureNum;
  MODELBASE_TEXTURE* texture;
  int32_t triangleListNum;
  MODELBASE_TRIANGLELIST* triangleList;
  int32_t shapeNum;  // shapes of the whole model
  int32_t physicsNum;
  int32_t usePackDraw;
  int32_t packDrawMatrixUnitNum;    // matrices of one pack instance
  int32_t packDrawFrameMatrixIndex;  // first frame matrix within a pack instance
  int32_t sortByMaterial;
  // Direct3D 11 buffers.
  int32_t setupVertexBufferD3D11;
  int32_t vertexBufferFlag;
  int32_t vertexBufferTotal;
  struct BufferList {
    MODELBASE_VERTEXBUFFER_D3D11* first;
    MODELBASE_VERTEXBUFFER_D3D11* last;
    int32_t count;
  } vertexBufferD3D11[3][2];
  // Direct3D 9 buffers, by [skin class][normal map][UV sets 0-8].
  int32_t setupVertexBufferD3D9;
  int32_t vertexBufferD3D9Total;
  struct BufferListD3D9 {
    MODELBASE_VERTEXBUFFER_D3D9* first;
    MODELBASE_VERTEXBUFFER_D3D9* last;
    int32_t count;
  } vertexBufferD3D9[3][2][9];
  // Blocks the release frees (library allocator).
  void* dataBlock;
};

// ---- model instances ----

struct MODEL_TEXTURE {
  MODELBASE_TEXTURE* baseData;
  int32_t useReplaceGraph;
  int32_t replaceGraph;
  int32_t ignoreSphereReplace;
  int32_t useUserGraph;
  int32_t userGraph;
  int32_t addressModeU, addressModeV;  // D3D11_TEXTURE_ADDRESS_MODE
  float scaleU, scaleV;
  int32_t filterMode;  // 0 point, 1 linear, 2 anisotropic
  int32_t ownImageLoaded;
  int32_t ownGraph;
};

struct MV1_MATERIAL_LAYER {
  int32_t texture;
  int32_t blendType;
};

struct MODEL_MATERIAL {
  MODELBASE_MATERIAL* baseData;
  COLOR_F diffuse, ambient, specular, emissive;
  float power;
  float typeParam[4];
  int32_t diffuseLayerNum;
  MV1_MATERIAL_LAYER diffuseLayer[2];
  int32_t specularLayerNum;
  int32_t specularLayer;
  int32_t diffuseGradTexture, specularGradTexture, sphereMapTexture;
  int32_t diffuseGradBlendType, specularGradBlendType, sphereMapBlendType;
  float outLineWidth, outLineDotWidth;
  COLOR_F outLineColor;
  int32_t useAlphaTest, alphaFunc, alphaRef;
  int32_t drawBlendMode, drawBlendParam;
  int32_t drawAddColorR, drawAddColorG, drawAddColorB;
};

// The draw values a frame or mesh owns and the effective ones it inherits.
struct MV1_DRAW_MATERIAL {
  int32_t visible;
  int32_t useColorScale;
  COLOR_F diffuseScale, ambientScale, specularScale, emissiveScale;
  float opacityRate;
};

struct TRIANGLELIST_INSTANCE_BUFFERS_D3D11 {
  float* cpuPositions;    // free bones with shapes: the shaped positions, 3 floats a vertex
  ID3D11Buffer* vertex;   // other kinds with shapes: the shaped vertices
};

struct MODEL_TRIANGLELIST {
  TRIANGLELIST_INSTANCE_BUFFERS_D3D11 d3d11;
  uint8_t* d3d9ShapeSource;  // Direct3D 9: the shaped source records (the list's source layout)
  IDirect3DVertexBuffer9* d3d9Vertex;  // Direct3D 9: the shaped vertices in the shared format
};

struct MV1_SHAPE_STATE {
  int32_t mode;  // 0 with the animations, 1 the rate alone
  float rate;
};

// One attachment entry of a frame: an animation driving it.
struct MV1_FRAME_ATTACH {
  uint8_t active;
  float blendRate;
  const float* shapeRates;  // one per shape of the frame
};

struct MODEL_MESH {
  MODEL_FRAME* container;
  MODELBASE_MESH* baseData;
  MODEL_MATERIAL* material;
  MV1_DRAW_MATERIAL own;
  MV1_DRAW_MATERIAL effective;
  MV1_CHANGE_INFO drawChange;
  uint8_t semiTransDecided;
  uint8_t semiTrans;
  MODEL_TRIANGLELIST* triangleList;  // one per triangle list of the base mesh
  int32_t drawBlendMode, drawBlendParam;  // -1: the material's
  float* shapeVertex;  // position and normal per mesh vertex (6 floats)
  void* cachedBlocks;
  void* cachedBuffer[2];
  uint8_t cachedBufferValid[2];
};

struct MODEL_FRAME {
  MODEL_HANDLE_DATA* container;
  MODELBASE_FRAME* baseData;
  MODEL_FRAME* parent;
  MODEL_FRAME* firstChild;
  MODEL_FRAME* next;
  MV1_DRAW_MATERIAL own;
  MV1_DRAW_MATERIAL effective;
  uint8_t shapeDirty;
  MV1_CHANGE_INFO drawChange;
  MV1_CHANGE_INFO transformChange;
  union {
    MATRIX3X4 localWorldMatrix;
    MATRIX3X4_D localWorldMatrixD;
  };
  int32_t textureTransformOn;
  MATRIX4 textureMatrix;
  MATRIX3X4_D** skinBoneMatrix;  // entries of the model's bone-matrix array
  MV1_SHAPE_STATE* shapeState;
  MV1_FRAME_ATTACH* attach;  // one per attachment slot of the model
  int32_t meshNum;
  MODEL_MESH* mesh;
  void* cachedBlocks;
  void* cachedBuffer[2][2];
  uint8_t cachedBufferValid[2][2];
};

struct MV1_ATTACH_SLOT {
  uint8_t use;
  uint8_t blockShapes;
  int32_t frameNum;
  int32_t* frames;  // frames the attachment drives (allocated, freed at release)
};

// Bullet objects owned by a model with physics (deleted through their virtual destructors).
struct MV1_PHYSICS_BODY {
  int32_t notOwned;
  void* object;  // btCollisionObject owned by the body
  void* link[2];
};
struct MV1_PHYSICS_JOINT {
  int32_t notOwned;
  void* constraint;
};
struct MV1_PHYSICS_WORLD {
  // 0 collision configuration, 1 dispatcher, 2 broadphase, 3 solver, 4 the dynamics world,
  // 5 the ground shape.
  void* object[6];
};

struct MODEL_HANDLE_DATA {
  HANDLEHEAD head;
  MODELBASE_HANDLE_DATA* baseData;
  int32_t baseDataHandle;
  MODEL_HANDLE_DATA* previous;
  MODEL_HANDLE_DATA* next;
  MV1_DRAW_MATERIAL drawMaterial;  // the model's own values, inherited by the root frames
  MODEL_FRAME* frame;
  MODEL_MESH* mesh;
  MODEL_MATERIAL* material;
  MODEL_TEXTURE* texture;
  int32_t textureAllocated;
  MODEL_TRIANGLELIST* triangleList;
  MATRIX3X4_D* skinBoneMatrix;  // bone matrices (floats at the start when double is off)
  int32_t packDrawNum;
  const MATRIX3X4* packDrawMatrix;
  uint8_t usePremultipliedAlpha;
  int32_t skipNormalPass;
  int32_t outlineOff;
  int32_t zEnable, zWriteEnable, zFunc, zBias;
  uint8_t wireFrame;
  int32_t maxAnisotropy;
  int32_t drawRequested;
  uint8_t shapeChangeFlag;
  uint8_t shapeDisableFlag;
  int32_t attachNum;
  int32_t attachSlotNum;
  MV1_ATTACH_SLOT* attachSlot;
  uint32_t* drawChangeBits;
  uint32_t* transformChangeBits;
  int32_t physicsOn;
  MV1_PHYSICS_BODY* physicsBody;
  int32_t physicsBodyNum;
  MV1_PHYSICS_JOINT* physicsJoint;
  int32_t physicsJointNum;
  MV1_PHYSICS_WORLD physicsWorld;
  void* cachedBlocks;
  void* cachedBuffer[2][2];
  uint8_t cachedBufferValid[2][2];
  // Blocks the release frees (library allocator).
  void* dataBlock;
};

// The Live2D model record.
struct LIVE2DMODEL_HANDLE_DATA {
  HANDLEHEAD head;
  int32_t value0, value1;
  float scale0, scale1;
  int32_t value2, value3;
  void* model;  // the framework's model object
};

}  // namespace ZeRad
