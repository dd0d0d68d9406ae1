// The graph creation dispatchers over the active back end's table.
#include "library/graphics/graph_platform.h"

#include "library/graphics/graphics_backend.h"

namespace ZeRad {

// Both outputs are optional. Each is set to 1 before the same pointers go to the back end, so a
// back end that writes nothing leaves the answer at decompressing both images.
int Graphics_Platform_ConvertImageForTexture(const GRAPHSOURCE* source, const BASEIMAGE* color,
                                             const BASEIMAGE* alpha, int* convertColor,
                                             int* convertAlpha) {
  // Without a device nothing can take block-compressed pixels as they are.
  if (convertColor != nullptr) *convertColor = 1;
  if (convertAlpha != nullptr) *convertAlpha = 1;
  return Graphics_Backend().convertImageForTexture(source, color, alpha, convertColor, convertAlpha);
}

// The table is fetched anew on each call and the back end's result is handed back unchanged, so
// callers must read it by that back end's rules.
int Graphics_Platform_UploadImageToTexture(const RECT* srcRect, int x, int y, GRAPHINFO* graph,
                                           const BASEIMAGE* color, const BASEIMAGE* alpha,
                                           int blendFlag, int keyFlag, int wholeSource,
                                           int asyncContext) {
  return Graphics_Backend().uploadImageToTexture(srcRect, x, y, graph, color, alpha, blendFlag,
                                                 keyFlag, wholeSource, asyncContext);
}

// The source is named by a number but the target by its record, so the caller must have looked
// dest up already.
int Graphics_Platform_CopyGraphRect(int source, int surface, int mipLevel, int x1, int y1, int x2, int y2,
                                    int destX, int destY, GRAPHINFO* dest) {
  return Graphics_Backend().copyGraphRect(source, surface, mipLevel, x1, y1, x2, y2, destX, destY,
                                          dest);
}

}  // namespace ZeRad
