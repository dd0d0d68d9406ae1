// The Direct3D 11 back end's operations on the front end's shader, constant, vertex and index
// buffer and shadow-map handles, which the back-end dispatch forwards to (library/d3d11 carries
// them out). Records are passed as opaque pointers: the back ends own their layout.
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
void Graphics_D3D11_ApplyShadowMapTextures();
int Graphics_D3D11_ReleaseShadowMap(void* shadowMap);

}  // namespace ZeRad
