// Stand-ins for the hardware back ends' resource and draw operations that the back-end dispatch
// forwards to: shaders, constant, vertex and index buffers, shadow maps, depth buffers, the
// shader-model query. This machine has no Direct3D device, so every
// operation reports failure (-1), the device queries answer 0, and the operations that give no
// result do nothing. Records are passed as opaque pointers: the back ends own their layout.
#pragma once

namespace ZeRad {


int Graphics_D3D11_CreateShader(int handle, int kind, const void* code, int size, int option,
                                void* context);
int Graphics_D3D11_ReleaseShader(void* shader);
// Every Shader handle's object: released before the device goes, made again from the kept code
// on the new device.
int Graphics_D3D11_ReleaseShaderObjects();
int Graphics_D3D11_RestoreShaderObjects();
int Graphics_D3D11_ReleaseConstantBuffer(void* buffer);

int Graphics_D3D11_Buffer_UpdateRange(void* buffer, int first, const void* data, int count);
int Graphics_D3D11_ReleaseBuffer(void* buffer);

int Graphics_D3D11_SetShadowMapSlot(int slot, void* shadowMap);
void Graphics_D3D11_ApplyShadowMapParams();
void Graphics_D3D9_ApplyShadowMapParams();
void Graphics_D3D11_ApplyShadowMapTextures();
int Graphics_D3D11_ReleaseShadowMap(void* shadowMap);

}  // namespace ZeRad
