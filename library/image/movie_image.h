// Conversions of one uncompressed video sample, as a video renderer receives it, into an
// X8R8G8B8 image or into the two planes a pixel shader converts (an 8-bit Y plane and an
// interleaved U,V plane). The layouts are the packed and planar YUV forms of video samples:
//   YV12  Y plane (pitch width), then V and U planes of half width and half height
//   NV12  Y plane, then interleaved U,V pairs at half width and half height (pitch width)
//   NV11  Y plane, then interleaved U,V pairs at a quarter width and full height
//   YUY2  Y0 U Y1 V, UYVY  U Y0 V Y1, YVYU  Y0 V Y1 U (two pixels in four bytes)
// The colours are BT.601 video range through fixed-point tables.
#pragma once

#include <cstdint>

#include "library/image/base_image.h"

namespace ZeRad {

// The YUV tables: 14-bit fixed-point BT.601 factors per byte value and a clamp table that takes
// indices -512..767.
struct YUVCONV_TABLES {
  uint8_t clamp[1280];  // clamp[i + 512]
  int32_t y[256];       // (y - 16) x 1.164
  int32_t vToR[256];    // (v - 128) x 1.596
  int32_t uToG[256];    // (u - 128) x 0.391
  int32_t vToG[256];    // (v - 128) x 0.813
  int32_t uToB[256];    // (u - 128) x 2.018
};
const YUVCONV_TABLES& YuvConvTables();

// Each converts a sample of width x height pixels into image (X8R8G8B8, at least that size).
// -1 when the image is not X8R8G8B8 or too small, or the size does not suit the layout (a
// 4:2:0 or 4:2:2 layout needs at least 2 pixels in each halved direction, NV11 4 across).
int MovieImage_YV12ToXRGB8(const void* sample, int width, int height, BASEIMAGE* image);
int MovieImage_NV12ToXRGB8(const void* sample, int width, int height, BASEIMAGE* image);
int MovieImage_YUY2ToXRGB8(const void* sample, int width, int height, BASEIMAGE* image);
int MovieImage_UYVYToXRGB8(const void* sample, int width, int height, BASEIMAGE* image);
int MovieImage_YVYUToXRGB8(const void* sample, int width, int height, BASEIMAGE* image);
int MovieImage_NV11ToXRGB8(const void* sample, int width, int height, BASEIMAGE* image);

// The planes a sample splits into: Y at the sample's size, and U,V pairs at the layout's chroma
// size (4:2:0 half by half, 4:2:2 half by full, NV11 quarter by full).
struct MOVIE_PLANES {
  uint8_t* y;
  int32_t yPitch;
  uint8_t* uv;
  int32_t uvPitch;
};
int MovieImage_YV12ToPlanes(const void* sample, int width, int height, const MOVIE_PLANES* planes);
int MovieImage_NV12ToPlanes(const void* sample, int width, int height, const MOVIE_PLANES* planes);
int MovieImage_YUY2ToPlanes(const void* sample, int width, int height, const MOVIE_PLANES* planes);
int MovieImage_UYVYToPlanes(const void* sample, int width, int height, const MOVIE_PLANES* planes);
int MovieImage_YVYUToPlanes(const void* sample, int width, int height, const MOVIE_PLANES* planes);
int MovieImage_NV11ToPlanes(const void* sample, int width, int height, const MOVIE_PLANES* planes);

}  // namespace ZeRad
