// The device operations of graph creation: whether images must be decompressed for a source's
// textures, the upload of image pixels into them and the copy between two graphs. Each calls the
// table of the back end chosen at start-up; software sources never reach these.
#pragma once

#include "library/graphics/graph_handle.h"
#include "library/image/base_image.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

// Sets *convertColor and *convertAlpha to 1 where the image must be decompressed first.
int Graphics_Platform_ConvertImageForTexture(const GRAPHSOURCE* source, const BASEIMAGE* color,
                                             const BASEIMAGE* alpha, int* convertColor,
                                             int* convertAlpha);
int Graphics_Platform_UploadImageToTexture(const RECT* srcRect, int x, int y, GRAPHINFO* graph,
                                           const BASEIMAGE* color, const BASEIMAGE* alpha,
                                           int blendFlag, int keyFlag, int wholeSource,
                                           int asyncContext);
int Graphics_Platform_CopyGraphRect(int source, int surface, int mipLevel, int x1, int y1,
                                    int x2, int y2, int destX, int destY, GRAPHINFO* dest);

}  // namespace ZeRad
