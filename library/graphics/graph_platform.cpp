// The graph creation dispatchers over the back-end selector.
#include "library/graphics/graph_platform.h"

#include "library/d3d11/d3d11_texture.h"
#include "library/d3d9/d3d9_platform.h"
#include "library/d3d9/d3d9_texture.h"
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

int Graphics_Platform_ConvertImageForTexture(const GRAPHSOURCE* source, const BASEIMAGE* color,
                                             const BASEIMAGE* alpha, int* convertColor,
                                             int* convertAlpha) {
  // Without a device nothing can take block-compressed pixels as they are.
  if (convertColor != nullptr) *convertColor = 1;
  if (convertAlpha != nullptr) *convertAlpha = 1;
  if (Graphics_BackendSelector == kGraphicsBackendD3D11) {
    if (convertColor != nullptr) *convertColor = Graphics_D3D11_NeedsDecompression(source, color);
    if (convertAlpha != nullptr) *convertAlpha = Graphics_D3D11_NeedsDecompression(source, alpha);
    return 0;
  }
  if (Graphics_BackendSelector == kGraphicsBackendD3D9 && source != nullptr)
    return Graphics_D3D9_GetImageDecompressFlags(source, color != nullptr ? color->ColorFormat.Format : 0, convertColor,
                                                 alpha != nullptr && alpha->Pixels != nullptr ? alpha->ColorFormat.Format : -1,
                                                 convertAlpha);
  return NoDevice();
}

int Graphics_Platform_UploadImageToTexture(const RECT* srcRect, int x, int y, GRAPHINFO* graph,
                                           const BASEIMAGE* color, const BASEIMAGE* alpha,
                                           int blendFlag, int keyFlag, int wholeSource,
                                           int asyncContext) {
  if (Graphics_BackendSelector == kGraphicsBackendD3D11)
    return Graphics_D3D11_Image_TransferToGraph(srcRect, x, y, graph, color, alpha, blendFlag,
                                                keyFlag, wholeSource, asyncContext);
  if (Graphics_BackendSelector == kGraphicsBackendD3D9)
    return Graphics_D3D9_Image_TransferToGraph(srcRect, x, y, graph, color, alpha, blendFlag, keyFlag, wholeSource,
                                               asyncContext);
  return NoDevice();
}

int Graphics_Platform_CopyGraphRect(int source, int surface, int mipLevel, int x1, int y1, int x2, int y2,
                                    int destX, int destY, GRAPHINFO* dest) {
  if (Graphics_BackendSelector == kGraphicsBackendD3D9)
    return Graphics_D3D9_CopyGraphRect(dest, source >= 0 ? Graphics_Image_GetGraphInfo(source) : nullptr, surface, x1, y1, x2,
                                       y2, destX, destY);
  if (Graphics_BackendSelector != kGraphicsBackendD3D11) return NoDevice();
  return Graphics_D3D11_Graph_CopyFromScreen(dest, Graphics_Image_GetGraphInfo(source), surface, mipLevel, x1, y1,
                                             x2, y2, destX, destY);
}

}  // namespace ZeRad
