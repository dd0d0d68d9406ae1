// The hardware back ends' resource and draw operations on a machine without Direct3D: no device
// exists, so each operation that needs one fails and the queries answer "none".
#include "platform/d3d/d3d_resources.h"

namespace ZeRad {

namespace {

constexpr int kNoDevice = -1;

}  // namespace




int Graphics_D3D9_SetShadowMapSlot(int, void*) { return kNoDevice; }
void Graphics_D3D11_ApplyShadowMapTextures() {}
void Graphics_D3D9_ApplyShadowMapTextures() {}
int Graphics_D3D9_ReleaseShadowMap(void*) { return kNoDevice; }

}  // namespace ZeRad
