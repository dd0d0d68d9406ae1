// The mask layer's dispatchers over the back-end selector.
#include "library/graphics/mask_platform.h"

#include "library/d3d11/d3d11_mask.h"
#include "library/graphics/graphics_system.h"

namespace ZeRad {

// Each operation: the Direct3D 11 back end's, no device on Direct3D 9, nothing in software.
#define PLAVO_MASK_D3D11(call)                 \
  switch (Graphics_BackendSelector) {          \
    case kGraphicsBackendD3D11: return call;   \
    case kGraphicsBackendD3D9: return -1;      \
    default: return 0;                         \
  }

int Mask_Platform_KeepOldSurfaces() { PLAVO_MASK_D3D11(Graphics_D3D11_Mask_CreateScreenPrepare()) }
int Mask_Platform_CreateSurfaces(int width, int height) {
  PLAVO_MASK_D3D11(Graphics_D3D11_Mask_CreateScreen(width, height))
}
int Mask_Platform_CopyOldSurfaces(int oldWidth, int oldHeight) {
  PLAVO_MASK_D3D11(Graphics_D3D11_Mask_CreateScreenFinish(oldWidth, oldHeight))
}
int Mask_Platform_ReleaseSurfaces() { PLAVO_MASK_D3D11(Graphics_D3D11_Mask_ReleaseScreen()) }
int Mask_Platform_BeginDraw(const RECT* rect) { PLAVO_MASK_D3D11(Graphics_D3D11_Mask_BeginDraw(rect)) }
int Mask_Platform_EndDraw(const RECT* rect) { PLAVO_MASK_D3D11(Graphics_D3D11_Mask_EndDraw(rect)) }
int Mask_Platform_Fill(int) { PLAVO_MASK_D3D11(Graphics_D3D11_Mask_FillImage()) }
int Mask_Platform_ApplyState() { PLAVO_MASK_D3D11(Graphics_D3D11_Mask_ApplyEnable()) }
int Mask_Platform_UpdateTexture(const RECT* rect) { PLAVO_MASK_D3D11(Graphics_D3D11_Mask_UpdateImageRect(rect)) }

}  // namespace ZeRad
