// Constant buffers of the Direct3D 11 back end (D3D11CONSTBUFFER): a memory image that the state
// cache, draw code and filters write, uploaded to its ID3D11Buffer when dirty. The seven standard
// buffers live from start-up to shut-down at fixed slots.
#pragma once

#include <cstdint>

#include "platform/d3d/d3d11.h"

namespace ZeRad {

struct D3D11CONSTBUFFER {
  int32_t size;  // bytes, a multiple of 16
  ID3D11Buffer* buffer;
  uint8_t* image;  // the bytes after the record, zero at creation
  int32_t dirty;
  D3D11CONSTBUFFER* next;
  D3D11CONSTBUFFER* previous;
};

struct D3D11STANDARDCONSTBUFFERS {
  D3D11CONSTBUFFER* common;       // 768 bytes: lights, material, fog
  D3D11CONSTBUFFER* vertexBase;   // 256: draw-area, screen, view and world matrices, switches
  D3D11CONSTBUFFER* otherMatrix;  // 288
  D3D11CONSTBUFFER* modelMatrix;  // 2592
  D3D11CONSTBUFFER* pixelBase;    // 80: factor colour, alpha test, additive colour
  D3D11CONSTBUFFER* pixelExtra;   // 96
  D3D11CONSTBUFFER* pixelFilter;  // 1280
};
extern D3D11STANDARDCONSTBUFFERS Graphics_D3D11_ConstantBuffers;

// Null on failure (size not a multiple of 16, no memory, no buffer), with its log line.
D3D11CONSTBUFFER* Graphics_D3D11_ConstantBuffer_Create(int size, int async);
int Graphics_D3D11_ConstantBuffer_Delete(D3D11CONSTBUFFER* record);
int Graphics_D3D11_ConstantBuffer_Upload(D3D11CONSTBUFFER* record);
// Binds the records' buffers to pixel-stage slots first .. first + count - 1 through the state
// cache; -1 when they would pass slot 13.
int Graphics_D3D11_ConstantBuffer_SetPS(int first, int count, D3D11CONSTBUFFER* const* records);
int Graphics_D3D11_ConstantBuffer_CreateStandard();
int Graphics_D3D11_ConstantBuffer_TerminateStandard();
// Live records in the back end's list.
int Graphics_D3D11_ConstantBuffer_Count();

}  // namespace ZeRad
