// The mask layer's dispatchers over the active back end's table: each operation is the hardware
// back end's, nothing in software.
#include "library/graphics/mask_platform.h"

#include "library/graphics/graphics_backend.h"

namespace ZeRad {

int Mask_Platform_KeepOldSurfaces() { return Graphics_Backend().maskKeepOldSurfaces(); }
int Mask_Platform_CreateSurfaces(int width, int height) {
  return Graphics_Backend().maskCreateSurfaces(width, height);
}
int Mask_Platform_CopyOldSurfaces(int oldWidth, int oldHeight) {
  return Graphics_Backend().maskCopyOldSurfaces(oldWidth, oldHeight);
}
int Mask_Platform_ReleaseSurfaces() { return Graphics_Backend().maskReleaseSurfaces(); }
int Mask_Platform_BeginDraw(const RECT* rect) { return Graphics_Backend().maskBeginDraw(rect); }
int Mask_Platform_EndDraw(const RECT* rect) { return Graphics_Backend().maskEndDraw(rect); }
int Mask_Platform_Fill(int flag) { return Graphics_Backend().maskFill(flag); }
int Mask_Platform_ApplyState() { return Graphics_Backend().maskApplyState(); }
int Mask_Platform_UpdateTexture(const RECT* rect) { return Graphics_Backend().maskUpdateTexture(rect); }

}  // namespace ZeRad
