// What the Direct3D 11 back end does not do yet: bind the shadow maps' textures for the draws
// (no shader samples them yet), so the call does nothing.
#include "platform/d3d/d3d_resources.h"

namespace ZeRad {

void Graphics_D3D11_ApplyShadowMapTextures() {}

}  // namespace ZeRad
