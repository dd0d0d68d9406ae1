// The mask layer's dispatchers over the back-end selector.
#include "library/graphics/mask_platform.h"

#include "library/graphics/graphics_system.h"

namespace ZeRad {

namespace {

// What a hardware case answers while its back end has no device; software has nothing to do.
int Dispatch() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return -1;
    case kGraphicsBackendD3D9: return -1;
    default: return 0;
  }
}

}  // namespace

int Mask_Platform_KeepOldSurfaces() { return Dispatch(); }
int Mask_Platform_CreateSurfaces(int, int) { return Dispatch(); }
int Mask_Platform_CopyOldSurfaces(int, int) { return Dispatch(); }
int Mask_Platform_ReleaseSurfaces() { return Dispatch(); }
int Mask_Platform_BeginDraw(const RECT*) { return Dispatch(); }
int Mask_Platform_EndDraw(const RECT*) { return Dispatch(); }
int Mask_Platform_Fill(int) { return Dispatch(); }
int Mask_Platform_ApplyState() { return Dispatch(); }
int Mask_Platform_UpdateTexture(const RECT*) { return Dispatch(); }

}  // namespace ZeRad
