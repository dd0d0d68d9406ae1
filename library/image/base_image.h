// BASEIMAGE, an image in ordinary memory: its pixel format, size, row pitch and pixels, with the
// creators, the view of a rectangle, the data size and release.
#pragma once

#include <cstdint>

#include "library/image/color_format.h"

namespace ZeRad {

struct BASEIMAGE {
  COLORFORMAT ColorFormat;
  int32_t Width;
  int32_t Height;
  int32_t Pitch;     // bytes from one row to the next (0 for block-compressed data)
  void* Pixels;      // owned unless the record came from DeriveBaseImage
  int32_t MipCount;  // 0 or 1: one level
  int32_t ImageCount;  // 0: one image; 6: a cube of six faces
};

int CreateBaseImageWithFormat(int width, int height, const COLORFORMAT* format, BASEIMAGE* image);
int CreateARGB8BaseImage(int width, int height, BASEIMAGE* image);
int CreateXRGB8BaseImage(int width, int height, BASEIMAGE* image);
int CreateRGB8BaseImage(int width, int height, BASEIMAGE* image);
int CreatePAL8BaseImage(int width, int height, BASEIMAGE* image, int alphaFlag);
int CreateARGBF32BaseImage(int width, int height, BASEIMAGE* image);
int FreeBaseImage(BASEIMAGE* image);
int DeriveBaseImage(const BASEIMAGE* source, int x1, int y1, int x2, int y2, BASEIMAGE* result);
// Size in bytes of all the pixel data the image holds (every level and face), -1 for an
// unknown block kind.
int64_t GetBaseImageDataSize(const BASEIMAGE* image);
int GetBaseImageMaxPaletteIndex(const BASEIMAGE* image);

// The row pitch the creators use: width x bytes per pixel rounded up to 4 bytes.
inline int64_t BaseImagePitch(int64_t width, int bytesPerPixel) {
  return (width * bytesPerPixel + 3) / 4 * 4;
}

}  // namespace ZeRad
