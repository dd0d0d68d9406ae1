// The Direct3D 11 back end's pipeline state cache (D3D11STATECACHE). Every setter compares with
// the cached value and returns at once when nothing changes (unless the force flag is set);
// otherwise it flushes what is batched under the old state, stores the value, and either makes
// the device-context call at once (bindings) or marks a state object or constant buffer dirty for
// the next commit (rasterizer, depth-stencil, blend and sampler states, constant contents).
// State objects come from fixed tables, one per distinct description in the common domains.
#pragma once

#include <cstdint>

#include "library/graphics/light.h"
#include "platform/d3d/d3d11.h"

namespace ZeRad {

inline constexpr int kD3D11Samplers = 16;
inline constexpr int kD3D11SamplerTable = 11664;  // 18 filters x 6 x 6 x 6 addresses x 3 anisotropies
inline constexpr int kD3D11RasterizerTable = 64;
inline constexpr int kD3D11DepthStencilTable = 36;
inline constexpr int kD3D11BlendTable = 66;  // 33 modes x keep-destination-alpha
inline constexpr int kD3D11BlendModes = 33;

struct D3D11STATECACHE {
  int32_t changed;
  int32_t selectionDirty;
  int32_t force;
  // Fog and ambient.
  int32_t fogEnable, fogMode;
  uint32_t fogColor;
  float fogStart, fogEnd, fogDensity;
  float ambient[4];
  // Lights.
  int32_t lightMaxIndex;
  int32_t lightEnable[6];
  LIGHT_BLOCK lights[6];
  int32_t lighting, specular;
  MATERIAL_BLOCK material;
  float materialColor[4];  // the front end's material colour block (Material.typeParam) as sent
  int32_t vertexSwitch[2];
  int32_t drawMode;       // 0 point, 1 bilinear, 2 anisotropic, -1 mixed
  int32_t maxAnisotropy;  // -1 when the samplers differ
  // Samplers.
  int32_t samplerDirty[kD3D11Samplers];
  int32_t anySamplerDirty;
  D3D11_SAMPLER_DESC samplerDesc[kD3D11Samplers];
  ID3D11SamplerState* sampler[kD3D11Samplers];
  int32_t samplerOwned[kD3D11Samplers];
  D3D11_VIEWPORT viewport;
  // Rasterizer, depth-stencil, blend.
  int32_t rasterizerDirty;
  D3D11_RASTERIZER_DESC rasterizerDesc;
  ID3D11RasterizerState* rasterizer;
  int32_t rasterizerOwned;
  int32_t depthStencilDirty;
  D3D11_DEPTH_STENCIL_DESC depthStencilDesc;
  ID3D11DepthStencilState* depthStencil;
  int32_t depthStencilOwned;
  int32_t blendMode;  // -1 the cache's own description, 0..32
  int32_t blendParams[7];
  int32_t keepDestAlpha;
  int32_t blendDirty;
  D3D11_BLEND_DESC blendDesc;
  ID3D11BlendState* blend;
  int32_t blendOwned;
  float blendFactor[4];
  int32_t alphaTestFunc, alphaTestRef;
  D3D11_PRIMITIVE_TOPOLOGY topology;
  // Bound objects.
  ID3D11VertexShader* vertexShader;
  int32_t vertexShaderBase;
  ID3D11GeometryShader* geometryShader;
  ID3D11PixelShader* pixelShader;
  int32_t pixelShaderBase;
  ID3D11Buffer* indexBuffer;
  DXGI_FORMAT indexFormat;
  ID3D11InputLayout* inputLayout;
  ID3D11Buffer* vertexBuffer;
  UINT vertexStride;
  ID3D11Buffer* vsConstants[14];
  ID3D11Buffer* psConstants[14];
  ID3D11ShaderResourceView* psViews[128];
  // Render targets.
  ID3D11Texture2D* renderTargetTexture[8];
  D3D11_TEXTURE2D_DESC renderTargetDesc[8];
  ID3D11RenderTargetView* renderTargetView[8];
  ID3D11Texture2D* depthTexture;
  D3D11_TEXTURE2D_DESC depthDesc;
  ID3D11DepthStencilView* depthView;
  // Texture matrix.
  int32_t textureMatrixSet;
  float textureMatrix[16];
  // The draw settings the standard shader and blend choice is made from.
  uint32_t lastDrawFlags;
  int32_t textureChanged;
  int32_t drawBlendMode;
  int32_t drawBlendParams[7];
  int32_t alphaChannel, alphaTestFormat;  // of the image being drawn
  int32_t drawAlphaTestMode, drawAlphaTestRef;  // the front end's; mode -1 is the default
  int32_t pixelColorSwitch, pixelAlphaSwitch, pixelIntFlag, keepTargetAlpha;
  int32_t blendTextureKind;
  int32_t blendTextureParam[2];  // kind 0: ratio; kind 1: border parameter and range
  ID3D11ShaderResourceView* blendTextureView;
  ID3D11Texture2D* blendTexture;
  float blendTextureWidth, blendTextureHeight, blendTextureInvWidth, blendTextureInvHeight;
  ID3D11ShaderResourceView* drawTextureView;
  ID3D11Texture2D* drawTexture;
};
extern D3D11STATECACHE Graphics_D3D11_StateCache;
// The short name the folder's files use for it.
inline D3D11STATECACHE& D3D11Cache() { return Graphics_D3D11_StateCache; }
// A state set to what it already holds needs no device call, unless the cache is being forced.
inline bool D3D11Unchanged(bool same) { return same && !Graphics_D3D11_StateCache.force; }

// The state objects made so far (the tables), for tests and shut-down.
struct D3D11STATEOBJECTS {
  ID3D11SamplerState* samplers[kD3D11SamplerTable];
  ID3D11RasterizerState* rasterizers[kD3D11RasterizerTable];
  ID3D11DepthStencilState* depthStencils[kD3D11DepthStencilTable];
  ID3D11BlendState* blends[kD3D11BlendTable];
};
extern D3D11STATEOBJECTS Graphics_D3D11_StateObjects;

// The blend-mode table: the standard shader kind, the description and the alpha-only flag.
struct D3D11BLENDMODEROW {
  int shaderKind;
  BOOL enable;
  D3D11_BLEND src, dest;
  D3D11_BLEND_OP op;
  D3D11_BLEND srcAlpha, destAlpha;
  D3D11_BLEND_OP opAlpha;
  int alphaOnly;
};
const D3D11BLENDMODEROW& Graphics_D3D11_BlendModeRow(int mode);
// The blend description of a mode (0..32) with its parameters and keep-destination-alpha flag.
D3D11_BLEND_DESC Graphics_D3D11_MakeBlendDesc(int mode, const int32_t params[7], int keepDestAlpha);
// Table entries, -1 when the description lies outside the table's domain (a one-off object).
int Graphics_D3D11_SamplerTableIndex(const D3D11_SAMPLER_DESC& desc);
int Graphics_D3D11_RasterizerTableIndex(const D3D11_RASTERIZER_DESC& desc);
int Graphics_D3D11_DepthStencilTableIndex(const D3D11_DEPTH_STENCIL_DESC& desc);

int Graphics_D3D11_StateCache_SetCullMode(int frontEndMode);
int Graphics_D3D11_StateCache_SetFillMode(D3D11_FILL_MODE mode);
int Graphics_D3D11_StateCache_SetDepthBias(int bias);
int Graphics_D3D11_StateCache_SetDepthEnable(int flag);
int Graphics_D3D11_StateCache_SetDepthWriteEnable(int flag);
int Graphics_D3D11_StateCache_SetDepthFunc(D3D11_COMPARISON_FUNC func);
int Graphics_D3D11_StateCache_SetBlend(int mode, const int32_t params[7], int keepDestAlpha);
int Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER filter, int sampler);
int Graphics_D3D11_StateCache_SetDrawMode(int mode);
int Graphics_D3D11_StateCache_SetMaxAnisotropy(int value, int sampler);
int Graphics_D3D11_StateCache_SetTextureAddressU(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler);
int Graphics_D3D11_StateCache_SetTextureAddressV(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler);
int Graphics_D3D11_StateCache_SetTextureAddressW(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler);
int Graphics_D3D11_StateCache_SetTextureAddressUVW(D3D11_TEXTURE_ADDRESS_MODE u,
                                                   D3D11_TEXTURE_ADDRESS_MODE v,
                                                   D3D11_TEXTURE_ADDRESS_MODE w, int sampler);
int Graphics_D3D11_StateCache_SetAlphaTestFunc(int func);
int Graphics_D3D11_StateCache_SetAlphaTestRef(int reference);
int Graphics_D3D11_StateCache_SetFactorColor(const float colour[4]);
int Graphics_D3D11_StateCache_SetPixelSwitch(int flag);
int Graphics_D3D11_StateCache_SetFogEnable(int flag);
// The front end's fog switch and mode, cached for the shader choice (flushing on a change).
int Graphics_D3D11_StoreFogEnable(int flag);
// Sends the front end's fog switch when it differs from the cached one.
int Graphics_D3D11_StateCache_ApplyFrontFog();
int Graphics_D3D11_StoreFogMode(int mode);
// The additive colour, 0..255 each, into the pixel-stage base buffer.
int Graphics_D3D11_SetDrawAddColor(int red, int green, int blue);
int Graphics_D3D11_StateCache_SetFogColor(uint32_t colour);
int Graphics_D3D11_StateCache_SetFogStartEnd(float start, float end);
int Graphics_D3D11_StateCache_UploadFog();
int Graphics_D3D11_StateCache_SetLighting(int flag);
int Graphics_D3D11_StateCache_SetLightEnable(int light, int flag);
int Graphics_D3D11_StateCache_SetLightState(int light, const LIGHT_BLOCK& block);
int Graphics_D3D11_StateCache_UploadLightColors();
int Graphics_D3D11_StateCache_SetMaterial(const MATERIAL_BLOCK& material);
int Graphics_D3D11_StateCache_SetSpecularEnable(int flag);
int Graphics_D3D11_StateCache_SetVertexSwitch1(int flag);
int Graphics_D3D11_StateCache_SetVertexSwitch2(int flag);
int Graphics_D3D11_StateCache_SetVertexFloat4(float value);
int Graphics_D3D11_StateCache_SetViewMatrix(const float matrix[16]);
int Graphics_D3D11_StateCache_SetWorldMatrix(const float matrix[16]);
int Graphics_D3D11_StateCache_SetDrawAreaMatrix(const float matrix[16]);
int Graphics_D3D11_StateCache_SetScreenMatrix(const float matrix[16]);
int Graphics_D3D11_StateCache_SetTextureMatrix(int flag, const float matrix[16]);
int Graphics_D3D11_StateCache_SetViewport(const D3D11_VIEWPORT& viewport);
int Graphics_D3D11_StateCache_SetViewportEasy(int x1, int y1, int x2, int y2);
int Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
int Graphics_D3D11_StateCache_SetInputLayout(ID3D11InputLayout* layout);
int Graphics_D3D11_StateCache_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride);
int Graphics_D3D11_StateCache_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format);
// Called before a vertex or index buffer is released: the cache stops naming it as bound. The
// simple transfer binds the cached vertex buffer again after its own draw, and a buffer made
// later at the same address would be taken for one already bound.
void Graphics_D3D11_StateCache_ForgetBuffer(ID3D11Buffer* buffer);
int Graphics_D3D11_StateCache_SetVertexShader(ID3D11VertexShader* shader, int base);
int Graphics_D3D11_StateCache_SetPixelShader(ID3D11PixelShader* shader, int base);
int Graphics_D3D11_StateCache_SetGeometryShader(ID3D11GeometryShader* shader);
// The shader object of a Shader handle of the matching kind (its load finished first), bound as
// a non-base shader; -1 for another kind, an invalid handle or a handle without its object.
int Graphics_D3D11_StateCache_SetVertexShaderByHandle(int handle);
int Graphics_D3D11_StateCache_SetPixelShaderByHandle(int handle);
int Graphics_D3D11_StateCache_SetGeometryShaderByHandle(int handle);
int Graphics_D3D11_StateCache_ResetVertexShader(int keepBase);
int Graphics_D3D11_StateCache_ClearGeometryShader();
int Graphics_D3D11_StateCache_SetVSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers);
int Graphics_D3D11_StateCache_SetPSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers);
int Graphics_D3D11_StateCache_SetPixelShaderResources(int first, int count,
                                                      ID3D11ShaderResourceView* const* views);
// Render target of a slot (0..7) with its view; -1 for a slot above 7 or without a device.
int Graphics_D3D11_StateCache_SetRenderTarget(ID3D11Texture2D* texture,
                                              ID3D11RenderTargetView* view, int slot);
int Graphics_D3D11_StateCache_SetDepthStencil(ID3D11Texture2D* texture,
                                              ID3D11DepthStencilView* view);
// Sends the cached targets when every bound texture (and the depth texture) has one size.
int Graphics_D3D11_StateCache_CommitRenderTargets();
// Builds or reuses the dirty state objects and uploads the dirty standard constant buffers.
int Graphics_D3D11_StateObject_ApplyAll();
int Graphics_D3D11_StateCache_Commit();
int Graphics_D3D11_StateCache_ApplyBaseState();
int Graphics_D3D11_StateObject_ReleaseBlend();
int Graphics_D3D11_StateObject_ReleaseDepthStencil();
int Graphics_D3D11_StateObject_ReleaseRasterizer();
int Graphics_D3D11_StateObject_ReleaseSampler();
// Writes the start values of the cached descriptions (no device calls).
void Graphics_D3D11_StateCache_SetStartValues();
// Forgets every bound object (shut-down): a later start-up begins from nothing.
void Graphics_D3D11_StateCache_Clear();

}  // namespace ZeRad
