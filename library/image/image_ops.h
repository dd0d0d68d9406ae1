// Small operations on whole images: the 2x2 reduction for mip levels, mirroring, premultiplied
// alpha, filling, circles, and the name of an image file's companion alpha image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/image/base_image.h"

namespace ZeRad {

int HalfScaleBlit(const COLORFORMAT* format, void* dst, int dstPitch, const void* src,
                  int srcPitch, int dstX, int dstY, int srcX, int srcY, int srcWidth,
                  int srcHeight);
int MirrorBaseImageX(BASEIMAGE* image);
int MirrorBaseImageY(BASEIMAGE* image);
int ConvertBaseImageToPremultipliedAlpha(BASEIMAGE* image);
int FillBaseImage(BASEIMAGE* image, int red, int green, int blue, int alpha);
int FillRectBaseImage(BASEIMAGE* image, int x, int y, int width, int height, int red, int green,
                      int blue, int alpha);
int DrawCircleBaseImage(BASEIMAGE* image, int cx, int cy, int radius, int red, int green,
                        int blue, int alpha, int fill);
// Inserts "_a" before the last '.' of the path (or appends it). The output is always
// terminated; -1 when the whole name does not fit (then the caller has no alpha file).
int BaseImage_MakeAlphaFileName(const char16_t* path, char16_t* out, size_t outBytes);

}  // namespace ZeRad
