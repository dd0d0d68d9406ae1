// The library's one pixel-format conversion: ConvertPixelsBlit copies a rectangle between any
// two COLORFORMATs (palette, 16/24/32-bit masks, 8-bit channels, 16-bit channels, half floats,
// floats), with an optional alpha image, colour key, dither and alpha-only output; plus its
// clipped front ends for BASEIMAGEs.
#pragma once

#include <cstdint>

#include "library/image/base_image.h"

namespace ZeRad {

// A rectangle, right and bottom exclusive (the layout of a Windows RECT).
struct BLIT_RECT {
  int32_t left, top, right, bottom;
};

// Result 0, -1, or for an 8-bit to 8-bit index copy the highest index copied. The caller keeps
// the rectangle inside the source (and the alpha image) and the destination.
int ConvertPixelsBlit(void* dstPixels, int dstPitch, const COLORFORMAT* dstFormat,
                      const void* srcPixels, int srcPitch, const COLORFORMAT* srcFormat,
                      const void* alphaPixels, int alphaPitch, const COLORFORMAT* alphaFormat,
                      int dstX, int dstY, const BLIT_RECT* srcRect, int mirror, int keyFlag,
                      uint32_t keyColor, int ditherMode, int clearColor, int alphaFromRed,
                      int reserved, int paletteRemap);

int BlitBaseImageRect(int srcX, int srcY, int width, int height, int dstX, int dstY,
                      BASEIMAGE* source, BASEIMAGE* destination);
int BlitBaseImageAt(int dstX, int dstY, BASEIMAGE* source, BASEIMAGE* destination);
int ZeroBaseImageRect(BASEIMAGE* image, int x, int y, int width, int height);

}  // namespace ZeRad
