// Shaders of the Direct3D 9 back end: the packed standard shaders (GLSL packages written by
// `plavo-tool shader-code` into d3d9_shader_code.cpp), the base shaders made from them when the
// device has shader model 2.0 or 3.0, and the layered cache of every shader constant register.
//
// Several users own constants at once (the fixed-function mirror of the state cache, the graph
// filters, the model renderer): each writes into its own layer, the highest active layer that
// uses a register supplies the value the device sees, and only registers whose visible value
// changes are sent.
#pragma once

#include <cstdint>

#include "platform/d3d/d3d9.h"

namespace ZeRad {

// Constant kinds.
enum : int {
  kD3D9ConstVertexFloat = 0,
  kD3D9ConstVertexInt = 1,
  kD3D9ConstVertexBool = 2,
  kD3D9ConstPixelFloat = 3,
  kD3D9ConstPixelInt = 4,
  kD3D9ConstPixelBool = 5,
  kD3D9ConstKinds = 6,
};
inline constexpr int kD3D9ConstLayers = 4;
inline constexpr int kD3D9ConstMaxRegisters = 256;
inline constexpr uint8_t kD3D9NoLayer = 255;

struct D3D9CONSTLAYER {
  uint16_t UsedRanges[256][2];  // [first, end) pairs, sorted, apart
  int32_t RangeCount;
  int32_t RegisterCount;
  int32_t ElementSize;
  uint8_t Values[256][16];  // bool kinds: 4 bytes a register, packed
};

struct D3D9SHADERCONSTS {
  int32_t LayerActive[kD3D9ConstLayers];
  int32_t ActiveMask;
  D3D9CONSTLAYER Layers[kD3D9ConstKinds][kD3D9ConstLayers];
  uint8_t UsedFlags[kD3D9ConstKinds][kD3D9ConstLayers][256];
  D3D9CONSTLAYER Current[kD3D9ConstKinds];  // what was last sent to the device
  uint8_t TopLayer[kD3D9ConstKinds][256];
};

extern D3D9SHADERCONSTS Graphics_D3D9_ShaderConstants;

void Graphics_D3D9_ShaderConstant_Clear(D3D9SHADERCONSTS* constants);
void Graphics_D3D9_ShaderConstant_SetRange(D3D9SHADERCONSTS* constants, int kind, int layer, int first,
                                           const void* values, int count, int markUsed);
int Graphics_D3D9_ShaderConstant_ResetRange(D3D9SHADERCONSTS* constants, int kind, int layer, int first, int count);
int Graphics_D3D9_ShaderConstant_SetActiveLayers(D3D9SHADERCONSTS* constants, int mask);
int Graphics_D3D9_ShaderConstant_UpdateUsedRanges(D3D9CONSTLAYER* layer, int add, int first, int count);
// Sends [first, first + count) (values null: from the top layers) when programmable shaders are
// in use, and keeps it as the device's copy in every case.
int Graphics_D3D9_ShaderConstant_Upload(D3D9SHADERCONSTS* constants, int kind, int first, const void* values,
                                        int count);

// The base shaders. Untextured: [stage kind][alpha channel]; textured: [blend-image kind][stage
// kind][ignore colour][ignore texture alpha][alpha channel]; the mask shaders by channel a, r, g,
// b and their reverse forms.
struct D3D9BASESHADERS {
  IDirect3DVertexShader9* base2DVertex;
  IDirect3DPixelShader9* untextured[7][2];
  IDirect3DPixelShader9* textured[4][7][2][2][2];
  IDirect3DPixelShader9* mask;
  IDirect3DPixelShader9* maskChannel[2][4];  // [reverse][a, r, g, b]
};
extern D3D9BASESHADERS Graphics_D3D9_Shaders;

// A packed shader: its byte code (a GLSL package) and size.
struct D3D9SHADERCODE {
  const uint8_t* code;
  uint32_t size;
};

int Graphics_D3D9_Shader_StartUp();
int Graphics_D3D9_ShaderPackage_Load();
int Graphics_D3D9_ShaderPackage_Free();
// The named shader of the base package, or {null, 0}.
D3D9SHADERCODE Graphics_D3D9_ShaderPackage_Find(const char* name);
int Graphics_D3D9_Shader_Release();
// Clears the constant record of the back end (every layer off; start-up then activates layer 0).
void Graphics_D3D9_ShaderConstant_ClearAll();
IDirect3DPixelShader9* Graphics_D3D9_Shader_GetBasePixelShader(int textured, int stageKind, int ignoreColor,
                                                               int ignoreTextureAlpha);
// The standard shader selection from the lights, fog and shadow maps (the model renderer reads
// the four words); nothing without programmable shaders.
void Graphics_D3D9_Shader_RefreshIndex();
extern int32_t Graphics_D3D9_ShaderIndex[4];

// The model shaders (library/model/model_d3d9_shader.cpp): binds the vertex and pixel shader of
// the model shader codes (a negative pixel code binds the vertex shader alone); 1 bound, 0 when
// programmable shaders are off or a shader cannot be made. The release drops the shaders made.
int Graphics_D3D9_SelectModelShaders(int vertexCode, int vertexTableIndex, int pixelCode, int pixelCode2);
int Graphics_D3D9_ReleaseModelShaders();

}  // namespace ZeRad
