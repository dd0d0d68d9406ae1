// The Direct3D 9 back end's 2D vertex batch and vertex declarations. Image and shape draws write
// pretransformed vertices into one of three static buffers (untextured, textured, textured with a
// blend image) and the batch is drawn with one DrawPrimitiveUP when a state change, another
// primitive type, a full buffer or an explicit flush asks for it. The declarations are the model
// vertex formats and the two of the user-shader draw, made when programmable shaders are in use.
#pragma once

#include <cstdint>

#include "library/core/async_load.h"
#include "platform/d3d/d3d9.h"

namespace ZeRad {

// FVF codes of the three batch vertex types.
inline constexpr DWORD kD3D9FvfUntextured = 0x44;
inline constexpr DWORD kD3D9FvfTextured = 0x144;
inline constexpr DWORD kD3D9FvfBlend = 0x2c4;

// z = 0 and rhw = 1 in every slot of the three buffers, specular 0xFFFFFFFF in the blend type's.
void Graphics_D3D9_VertexBatch_Prepare();
// Empties the batch and makes it of the given vertex type (write pointer at its buffer start).
void Graphics_D3D9_VertexBatch_Reset(int type);
// Makes the batch of the given vertex type, drawing what it holds of another type first.
void Graphics_D3D9_VertexBatch_SetType(int type);
// Room for count vertices of the primitive type: draws the batch first when it holds another
// primitive or would reach its capacity; returns where the vertices go and counts them.
uint8_t* Graphics_D3D9_VertexBatch_Append(int primitive, int count);
// The primitive count of n vertices of a type (integer division; unknown types 0).
int Graphics_D3D9_PrimitiveCount(int primitive, int vertices);

int Graphics_D3D9_FlushVertexBatch(int async);
int Graphics_D3D9_FlushVertexBatch_MainThreadCallback(MAINTHREAD_REQUEST* request);
void Graphics_D3D9_SelectBatchVertexFormat(int index);

int Graphics_D3D9_VertexDeclarations_Build();
int Graphics_D3D9_VertexDeclarations_Release();

}  // namespace ZeRad
