// Draw preparation and vertex batching of the Direct3D 11 back end: the one batch of 2D
// vertices (D3D11VERTEXBATCH) that consecutive draws append to and a flush draws with a single
// Draw, the general-purpose buffers for ready-made vertices, the draw-setting setters of the
// state cache, the standard shader and blend choice, and the preparation that brings the cache
// in line with the front end's draw settings before a primitive.
#pragma once

#include <cstdint>

#include "platform/d3d/d3d11.h"
#include "library/core/async_load.h"

namespace ZeRad {

struct D3D11VERTEXBATCH {
  ID3D11Buffer* buffer;  // the standard vertex buffer, 65,536 bytes
  uint8_t* mapped;
  uint8_t* cursor;
  int32_t count;
  int32_t kind;         // 0 2D, 1 3D
  int32_t textureKind;  // 0 none, 1 one texture, 2 with a blend texture
  D3D11_PRIMITIVE_TOPOLOGY topology;
  uint32_t diffuse;
  int32_t skip;
  ID3D11Buffer* generalVertex;
  int32_t generalVertexSize;
  ID3D11Buffer* generalIndex;
  int32_t generalIndexSize;
};
extern D3D11VERTEXBATCH Graphics_D3D11_VertexBatch;

// Whole vertices of each standard format that fit in the batch buffer.
inline constexpr int kD3D11BatchCapacity[7] = {3276, 2340, 1638, 4096, 2730, 1365, 744};

// Draw flags.
enum : uint32_t {
  kD3D11DrawTrans = 0x1,
  kD3D11DrawInteger = 0x2,
  kD3D11DrawShape = 0x20,
  kD3D11DrawFog = 0x80,
  kD3D11DrawKeepBlend = 0x100,
  kD3D11DrawLighting = 0x200,
  kD3D11DrawSpecular = 0x400,
  kD3D11DrawDepth3D = 0x800,
  kD3D11DrawAddressModes = 0x1000,
  kD3D11DrawCull = 0x4000,
  kD3D11DrawImage = 0x8000,
  kD3D11DrawAlphaChannel = 0x10000,
  kD3D11DrawAlphaTest = 0x20000,
};

// Start-up and release of the batch (with the standard vertex buffer) and the general buffers.
void Graphics_D3D11_VertexBatch_Start();
void Graphics_D3D11_VertexBatch_Release();
// An empty batch at the start of its buffer, mapped when the buffer is there and not mapped yet.
void Graphics_D3D11_VertexBatch_Reset();
// Forgets the draw settings the standard choice was made from (textures, blend settings, the
// front end's switches) and zeroes the pixel-stage values those switches own; the next draw sends
// the front end's settings again.
void Graphics_D3D11_ClearDrawSelection();
// The vertex colour word of the current draw colour, blend parameter and brightness.
int Graphics_D3D11_ApplyDrawColor();

void Graphics_D3D11_PrepareDraw(uint32_t flags);
// PrepareDraw when the settings or flags changed since the last draw.
void Graphics_D3D11_PrepareDrawIfNeeded(uint32_t flags);
int Graphics_D3D11_FlushVertexBatch(int nextKind, int async);
// The main-thread side of a loading thread's flush: the request carries the next batch kind.
int Graphics_D3D11_FlushVertexBatch_OnMainThread(MAINTHREAD_REQUEST* request);
// Makes room for n vertices of the topology in the batch (flushing first where needed) and
// returns where they go; Commit advances past them. Null when the batch cannot be written.
uint8_t* Graphics_D3D11_Batch_Reserve(int n, D3D11_PRIMITIVE_TOPOLOGY topology);
void Graphics_D3D11_Batch_Commit(int n);
// The vertex format the batch writes (0..6).
int Graphics_D3D11_Batch_VertexType();

int Graphics_D3D11_GeneralVertexBuffer_Setup(int bytes);
int Graphics_D3D11_GeneralIndexBuffer_Setup(int bytes);
int Graphics_D3D11_GeneralIndexBuffer_Release();
int Graphics_D3D11_GeneralVertexBuffer_Draw(int type, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices,
                                            int count, int setShader);
// Caller-made vertices of a standard format with 16-bit (DXGI_FORMAT_R16_UINT) or 32-bit
// (DXGI_FORMAT_R32_UINT) indices through the general buffers; with the set-shader flag the
// format's standard shaders draw them (the standard 3D shaders for format 5), otherwise the
// bound ones.
int Graphics_D3D11_DrawIndexedUserData(int type, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices,
                                       int vertexCount, const void* indices, int indexCount, DXGI_FORMAT indexFormat,
                                       int setShader);
// Ready-made vertices with 16-bit indices through the general buffers, with the standard shaders.
int Graphics_D3D11_GeneralBuffers_DrawIndexed(int type, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices,
                                              int vertexCount, const uint16_t* indices, int indexCount);

int Graphics_D3D11_StateCache_SetDrawTexture(ID3D11ShaderResourceView* view, ID3D11Texture2D* texture);
int Graphics_D3D11_StateCache_SetBlendTexture(ID3D11ShaderResourceView* view, ID3D11Texture2D* texture,
                                              int width, int height);
int Graphics_D3D11_StateCache_SetBlendTextureParam(int kind, const int32_t* params);
int Graphics_D3D11_StateCache_SetDrawAlphaTest(int mode, int reference);
int Graphics_D3D11_StateCache_SetDrawBlendMode(int mode, const int32_t params[7], int alphaTestFormat,
                                               int alphaChannel);
int Graphics_D3D11_StateCache_SetPixelColorSwitch(int flag);
int Graphics_D3D11_StateCache_SetPixelAlphaSwitch(int flag);
int Graphics_D3D11_StateCache_SetPixelIntFlag(int flag);
int Graphics_D3D11_StateCache_SetKeepTargetAlpha(int flag);
int Graphics_D3D11_StateCache_SetTextureAddress(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler);
int Graphics_D3D11_StateCache_SetupStandardShader();
int Graphics_D3D11_ReapplyDrawSettings();

}  // namespace ZeRad
