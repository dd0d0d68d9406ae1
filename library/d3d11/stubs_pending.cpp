// Stand-ins for the parts of the Direct3D 11 back end still to come, so that start-up, flip and
// shut-down run in their order meanwhile: the standard shaders and input layouts (our GLSL
// packages), the simple transfer's draw. Each answers as "nothing to do"; the flip presents the main target.
#include "library/core/handle_manager.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_window_target.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"

namespace ZeRad {


int Graphics_D3D11_Flip() {
  D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget();
  if (main == nullptr || main->swapChain == nullptr) return -1;
  return DxApi_IDXGISwapChain_Present(main->swapChain, Graphics_NoVSyncWait ? 0 : 1, 0) >= 0 ? 0 : -1;
}

}  // namespace ZeRad
