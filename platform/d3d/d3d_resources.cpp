// The hardware back ends' resource and draw operations on a machine without Direct3D: no device
// exists, so each operation that needs one fails and the queries answer "none".
#include "platform/d3d/d3d_resources.h"

namespace ZeRad {

void Graphics_D3D11_ApplyShadowMapTextures() {}

}  // namespace ZeRad
