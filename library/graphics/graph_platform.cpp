// The graph creation dispatchers over the back-end selector.
#include "library/graphics/graph_platform.h"

#include "library/graphics/graphics_system.h"

namespace ZeRad {

namespace {

// What a hardware case answers while its back end has no device.
int NoDevice() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return -1;
    case kGraphicsBackendD3D9: return -1;
    default: return -1;  // a software source has no textures
  }
}

}  // namespace

int Graphics_Platform_ConvertImageForTexture(const GRAPHSOURCE*, const BASEIMAGE*,
                                             const BASEIMAGE*, int* convertColor,
                                             int* convertAlpha) {
  // Without a device nothing can take block-compressed pixels as they are.
  if (convertColor != nullptr) *convertColor = 1;
  if (convertAlpha != nullptr) *convertAlpha = 1;
  return NoDevice();
}

int Graphics_Platform_UploadImageToTexture(const RECT*, int, int, GRAPHINFO*, const BASEIMAGE*,
                                           const BASEIMAGE*, int, int, int, int) {
  return NoDevice();
}

int Graphics_Platform_CopyGraphRect(int, int, int, int, int, int, int, int, int, GRAPHINFO*) {
  return NoDevice();
}

}  // namespace ZeRad
