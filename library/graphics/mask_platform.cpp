// The mask layer's dispatchers over the back-end selector.
#include "library/graphics/mask_platform.h"

#include "library/d3d11/d3d11_mask.h"
#include "library/d3d9/d3d9_mask.h"
#include "library/graphics/graphics_system.h"

namespace ZeRad {

// Each operation: the hardware back end's, nothing in software.
#define PLAVO_MASK_CALL(d3d11, d3d9)            \
  switch (Graphics_BackendSelector) {          \
    case kGraphicsBackendD3D11: return d3d11;  \
    case kGraphicsBackendD3D9: return d3d9;    \
    default: return 0;                         \
  }

int Mask_Platform_KeepOldSurfaces() { PLAVO_MASK_CALL(Graphics_D3D11_Mask_CreateScreenPrepare(), Graphics_D3D9_Mask_SetAsideScreen()) }
int Mask_Platform_CreateSurfaces(int width, int height) {
  PLAVO_MASK_CALL(Graphics_D3D11_Mask_CreateScreen(width, height), Graphics_D3D9_Mask_CreateScreenTiming1(width, height))
}
int Mask_Platform_CopyOldSurfaces(int oldWidth, int oldHeight) {
  PLAVO_MASK_CALL(Graphics_D3D11_Mask_CreateScreenFinish(oldWidth, oldHeight), Graphics_D3D9_Mask_CreateScreenTiming2(oldWidth, oldHeight))
}
int Mask_Platform_ReleaseSurfaces() { PLAVO_MASK_CALL(Graphics_D3D11_Mask_ReleaseScreen(), Graphics_D3D9_Mask_ReleaseSurfaces()) }
int Mask_Platform_BeginDraw(const RECT* rect) { PLAVO_MASK_CALL(Graphics_D3D11_Mask_BeginDraw(rect), Graphics_D3D9_Mask_BeginDraw(rect)) }
int Mask_Platform_EndDraw(const RECT* rect) { PLAVO_MASK_CALL(Graphics_D3D11_Mask_EndDraw(rect), Graphics_D3D9_Mask_EndDraw(rect)) }
int Mask_Platform_Fill(int flag) { PLAVO_MASK_CALL(Graphics_D3D11_Mask_FillImage(), Graphics_D3D9_Mask_Fill(flag)) }
int Mask_Platform_ApplyState() { PLAVO_MASK_CALL(Graphics_D3D11_Mask_ApplyEnable(), Graphics_D3D9_Mask_ApplyEnabled()) }
int Mask_Platform_UpdateTexture(const RECT* rect) { PLAVO_MASK_CALL(Graphics_D3D11_Mask_UpdateImageRect(rect), Graphics_D3D9_Mask_UpdateImageTexture(rect)) }

}  // namespace ZeRad
