// The Direct3D 9 back end's state cache (D3D9STATECACHE): every device state the back end sets.
// A setter compares with the cached value and returns at once when nothing changes (unless Force
// is set); a real change first draws the batched vertices (and a pending model draw) so that they
// keep the state they were queued under, then reaches the device, stores the value and marks the
// cache Changed. Many setters also mirror fixed-function state into layer 0 of the shader-constant
// cache, so that the library's shaders see the same lights, material, fog and matrices.
#pragma once

#include <cstdint>

#include "library/d3d9/d3d9_device.h"
#include "platform/d3d/d3d9.h"

namespace ZeRad {

inline constexpr int kD3D9Stages = 16;
inline constexpr int kD3D9Samplers = 16;
inline constexpr int kD3D9Lights = 256;

// Vertex types of the 2D batch: 0 untextured, 1 textured, 2 textured with a blend image.
inline constexpr int kD3D9BatchStride[3] = {20, 28, 40};
inline constexpr int kD3D9BatchCapacity[3] = {3225, 2340, 1638};

// One texture stage as the stage blend describes it; -1 in a 16-bit field leaves it as it is.
struct D3D9BLENDSTAGE {
  intptr_t Texture;  // an IDirect3DBaseTexture9, or a Graph / ShadowMap handle
  int32_t TexCoordIndex;
  int32_t ResultIsTemp;
  int16_t AlphaArg1, AlphaArg2, AlphaOp;
  int16_t ColorArg1, ColorArg2, ColorOp;
};

// A complete blend and texture-stage description; -1 factors are left as they are.
struct D3D9BLENDDESC {
  int32_t AlphaTestEnable, AlphaRef, AlphaFunc;
  int32_t AlphaBlendEnable, SeparateAlphaBlendEnable;
  DWORD TextureFactor;
  int32_t SrcBlend, DestBlend, BlendOp;
  int32_t SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;
  int32_t StageCount;
  D3D9BLENDSTAGE Stages[kD3D9Stages];
};

// The blend and alpha-test render states last sent by the stage blend.
struct D3D9APPLIEDBLEND {
  int32_t AlphaTestEnable, AlphaRef, AlphaFunc;
  int32_t AlphaBlendEnable, SeparateAlphaBlendEnable;
  DWORD TextureFactor;
  int32_t SrcBlend, DestBlend, BlendOp;
  int32_t SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;
};

struct D3D9STAGESTATE {
  IDirect3DBaseTexture9* Texture;
  int32_t TexCoordIndex;
  int32_t ResultIsTemp;
  int16_t AlphaArg1, AlphaArg2, AlphaOp;
  int16_t ColorArg1, ColorArg2, ColorOp;
};

struct D3D9STATECACHE {
  IDirect3DVertexDeclaration9* UserShaderDeclarations[2];
  IDirect3DVertexDeclaration9* VertexDeclarations[2][3][9];
  uint32_t PreparedDrawFlags;
  int32_t Changed;
  // Draw settings (written by the draw-setting setters, read by the stage blend).
  int32_t AlphaImage, AlphaTestImage;
  int32_t AlphaTestMode, AlphaTestRef;
  int32_t BlendMode;
  int32_t BlendParams[7];
  int32_t StageSettingsDirty;
  int32_t TextureChanged;
  int32_t BlendModifierA, BlendModifierB;
  int32_t VertexColor;
  int32_t AlphaChannel;
  int32_t UserShaderMarkers;
  int32_t BlendGraphMode, BlendRatio, BorderParam, BorderRange;
  float BlendTextureWidth, BlendTextureHeight, BlendTextureInvWidth, BlendTextureInvHeight;
  IDirect3DTexture9* DrawTexture;
  IDirect3DTexture9* BlendTexture;
  int32_t Force;
  // The vertex batch.
  uint8_t* BatchWritePointer;
  uint8_t* BatchBuffers[3];
  int32_t BatchVertexCount;
  int32_t BatchVertexType;
  int32_t BatchPrimitive;
  DWORD DrawColor;  // the diffuse word the draws write (alpha = blend parameter, brightness)
  int32_t InScene;
  int32_t BatchBorderFull;
  // Blending and texture stages.
  D3D9APPLIEDBLEND AppliedBlend;
  int32_t UsedStageCount;
  D3D9STAGESTATE Stages[kD3D9Stages];
  // Rasterizer and pipeline state.
  int32_t CullMode;  // front end's: 0 none, 1 counter-clockwise, 2 clockwise
  int32_t DepthBias;
  int32_t DrawMode;  // 0 nearest, 1 bilinear, 2 anisotropic, 3 set sampler by sampler
  float TextureFactorColor[4];
  int32_t FillMode;
  int32_t FogEnable, FogVertexMode;
  DWORD FogColor;
  float FogStart, FogEnd, FogDensity;
  float Ambient[4];
  int32_t MaxEnabledLight;
  int32_t LightEnable[kD3D9Lights];
  D3DLIGHT9 Lights[kD3D9Lights];
  int32_t Lighting;
  D3DMATERIAL9 Material;
  float MaterialParams[4];
  int32_t DiffuseFromVertex, SpecularFromVertex;
  int32_t AllSamplersAnisotropy;
  int32_t Anisotropy[kD3D9Samplers], MagFilter[kD3D9Samplers], MinFilter[kD3D9Samplers],
      MipFilter[kD3D9Samplers];
  RECT Scissor;
  DWORD FVF;
  IDirect3DIndexBuffer9* IndexBuffer;
  int32_t VertexShaderIsBase, PixelShaderIsBase;
  IDirect3DPixelShader9* PixelShader;
  IDirect3DVertexDeclaration9* VertexDeclaration;
  IDirect3DVertexShader9* VertexShader;
  IDirect3DVertexBuffer9* VertexBuffer;
  UINT VertexStride;
  int32_t ShadeMode;
  IDirect3DSurface9* RenderTargets[8];
  int32_t AddressU[kD3D9Samplers], AddressV[kD3D9Samplers], AddressW[kD3D9Samplers];
  int32_t TexTransformEnable[kD3D9Stages];
  D3DMATRIX TexTransform[kD3D9Stages];
  int32_t SpecularEnable;
  D3DVIEWPORT9 Viewport;
  int32_t DepthEnable, DepthFunc, DepthWrite;
};
extern D3D9STATECACHE Graphics_D3D9_StateCache;
// The short name the folder's files use for it.
inline D3D9STATECACHE& D3D9Cache() { return Graphics_D3D9_StateCache; }

// The device, or null. Every device call of the back end goes through it.
IDirect3DDevice9* Graphics_D3D9_GetDevice();
// Draws the batched vertices and a pending model draw before a state change.
void Graphics_D3D9_StateCache_FlushBeforeChange();

int Graphics_D3D9_StateCache_SetCullMode(int mode);
int Graphics_D3D9_StateCache_SetDepthBias(int bias);
int Graphics_D3D9_StateCache_SetDepthEnable(int mode);
int Graphics_D3D9_StateCache_SetDepthFunc(int func);
int Graphics_D3D9_StateCache_SetDepthWriteEnable(int flag);
int Graphics_D3D9_StateCache_SetFillMode(int mode);
int Graphics_D3D9_StateCache_SetShadeMode(int mode);
int Graphics_D3D9_StateCache_SetSpecularEnable(int flag);
int Graphics_D3D9_StateCache_SetLighting(int flag);
int Graphics_D3D9_StateCache_SetDiffuseFromVertex(int flag);
int Graphics_D3D9_StateCache_SetSpecularFromVertex(int flag);
int Graphics_D3D9_StateCache_SetFogEnable(int flag);
int Graphics_D3D9_StateCache_SetFogVertexMode(int mode);
int Graphics_D3D9_StateCache_SetFogColor(DWORD colour);
int Graphics_D3D9_StateCache_SetFogStartEnd(float start, float end);
int Graphics_D3D9_StateCache_SetFogDensity(float density);
int Graphics_D3D9_StateCache_SetAmbient(DWORD colour);
// params: the front end's four material-type words, or null for zeros.
int Graphics_D3D9_StateCache_SetMaterial(const D3DMATERIAL9& material, const float* params);
int Graphics_D3D9_StateCache_SetLight(int index, const D3DLIGHT9& light);
int Graphics_D3D9_StateCache_SetLightEnable(int index, int flag);
int Graphics_D3D9_StateCache_SetMaxAnisotropy(int value, int sampler);
int Graphics_D3D9_StateCache_SetDrawMode(int mode);
// kind: 16 mag, 17 min, 18 mip.
int Graphics_D3D9_StateCache_SetSamplerFilter(int sampler, int kind, int filter);
int Graphics_D3D9_StateCache_SetTextureAddressU(int mode, int sampler);
int Graphics_D3D9_StateCache_SetTextureAddressV(int mode, int sampler);
int Graphics_D3D9_StateCache_SetTextureAddressW(int mode, int sampler);
int Graphics_D3D9_StateCache_SetTextureAddress(int mode, int sampler);
int Graphics_D3D9_StateCache_SetTextureAddressUVW(int u, int v, int w, int sampler);
int Graphics_D3D9_StateCache_SetTextureTransform(int flag, const D3DMATRIX& matrix, int stage);
int Graphics_D3D9_StateCache_ResetTexCoordIndex();
int Graphics_D3D9_StateCache_SetRenderTarget(IDirect3DSurface9* surface, int index);
int Graphics_D3D9_StateCache_SetViewport(const D3DVIEWPORT9& viewport);
int Graphics_D3D9_StateCache_SetViewportRect(int left, int top, int right, int bottom);
int Graphics_D3D9_StateCache_SetScissorRect(const RECT& rect);
int Graphics_D3D9_StateCache_SetViewMatrix(const D3DMATRIX& matrix);
int Graphics_D3D9_StateCache_SetWorldMatrix(const D3DMATRIX& matrix);
// The projection of the fixed-function transform (the 2D draws are pretransformed).
int Graphics_D3D9_StateCache_SetProjectionMatrix(const D3DMATRIX& matrix);
int Graphics_D3D9_StateCache_SetFVF(DWORD code);
int Graphics_D3D9_StateCache_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
int Graphics_D3D9_StateCache_SetVertexDeclarationByType(int group, int subType, int variant);
int Graphics_D3D9_StateCache_SetVertexBuffer(IDirect3DVertexBuffer9* buffer, UINT stride);
int Graphics_D3D9_StateCache_SetIndexBuffer(IDirect3DIndexBuffer9* buffer);
int Graphics_D3D9_StateCache_SetVertexShader(IDirect3DVertexShader9* shader, int base);
int Graphics_D3D9_StateCache_SetPixelShader(IDirect3DPixelShader9* shader, int base);
int Graphics_D3D9_StateCache_SetVertexShaderByHandle(int handle);
int Graphics_D3D9_StateCache_SetPixelShaderByHandle(int handle);
int Graphics_D3D9_StateCache_ResetVertexShader(int keepBase);
int Graphics_D3D9_StateCache_ResetPixelShader(int keepBase);
// Readies a plain fixed-function draw from user memory (no depth test, no shaders, no vertex
// or index buffer) and returns the opaque blend of such a draw over stageCount stages, whose
// stages the caller fills before handing it to SetStageBlend.
D3D9BLENDDESC Graphics_D3D9_StateCache_PlainDraw(int stageCount);

int Graphics_D3D9_StateCache_Initialize();
int Graphics_D3D9_StateCache_SetBaseState();
int Graphics_D3D9_StateCache_Refresh();
int Graphics_D3D9_StateCache_ReapplyAll();
void Graphics_D3D9_StateCache_UpdateLightingConstants();
int Graphics_D3D9_SyncFogEnable();

// What the state cache uses of the shader layer (d3d9_shader.*): the constant cache's layers,
// the standard shader selection and the base pixel shaders of the 2D draws.
void Graphics_D3D9_ShaderConstant_SetRange(D3D9SHADERCONSTS* constants, int kind, int layer,
                                           int first, const void* values, int count,
                                           int markUsed);
int Graphics_D3D9_ShaderConstant_Upload(D3D9SHADERCONSTS* constants, int kind, int first,
                                        const void* values, int count);
int Graphics_D3D9_ShaderConstant_SetActiveLayers(D3D9SHADERCONSTS* constants, int mask);
void Graphics_D3D9_Shader_RefreshIndex();
// The base pixel shader of a 2D draw: untextured by stage kind, or textured by stage kind,
// ignore-colour and ignore-texture-alpha; null when the shader layer has none.
IDirect3DPixelShader9* Graphics_D3D9_Shader_GetBasePixelShader(int textured, int stageKind,
                                                               int ignoreColor,
                                                               int ignoreTextureAlpha);

}  // namespace ZeRad
