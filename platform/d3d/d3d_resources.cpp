// The hardware back ends' resource and draw operations on a machine without Direct3D: no device
// exists, so each operation that needs one fails and the queries answer "none".
#include "platform/d3d/d3d_resources.h"

namespace ZeRad {

namespace {

constexpr int kNoDevice = -1;

}  // namespace

int Graphics_D3D9_GetShaderModelVersion() { return 0; }

int Graphics_D3D9_CreateShader(int, int, const void*, int, int, void*) { return kNoDevice; }
int Graphics_D3D9_ReleaseShader(void*) { return kNoDevice; }
int Graphics_D3D9_RefreshShaderUse() { return kNoDevice; }

int Graphics_D3D9_UpdateVertexBuffer(void*, int, const void*, int) { return kNoDevice; }
int Graphics_D3D9_UpdateIndexBuffer(void*, int, const void*, int) { return kNoDevice; }
int Graphics_D3D9_ReleaseBuffer(void*) { return kNoDevice; }

int Graphics_D3D9_SetShadowMapSlot(int, void*) { return kNoDevice; }
void Graphics_D3D11_ApplyShadowMapParams() {}
void Graphics_D3D9_ApplyShadowMapParams() {}
void Graphics_D3D11_ApplyShadowMapTextures() {}
void Graphics_D3D9_ApplyShadowMapTextures() {}
int Graphics_D3D9_ReleaseShadowMap(void*) { return kNoDevice; }

}  // namespace ZeRad
