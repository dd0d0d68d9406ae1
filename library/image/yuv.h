// YUV video frames to colour (BT.601, full range, in units of 1/32768) or to a luma plane and an
// interleaved chroma plane, for the six frame layouts movies arrive in.
#pragma once

#include <cstdint>

#include "library/image/base_image.h"

namespace ZeRad {

// One pixel of the colour formula; out is {blue, green, red}.
void BaseImage_Yuv_ToRgb(int y, int u, int v, uint8_t out[3]);

int BaseImage_Yuv_NV11ToXrgb(const uint8_t* src, int width, int height, BASEIMAGE* dst);
int BaseImage_Yuv_NV12ToXrgb(const uint8_t* src, int width, int height, BASEIMAGE* dst);
int BaseImage_Yuv_YV12ToXrgb(const uint8_t* src, int width, int height, BASEIMAGE* dst);
int BaseImage_Yuv_YUY2ToXrgb(const uint8_t* src, int width, int height, BASEIMAGE* dst);
int BaseImage_Yuv_UYVYToXrgb(const uint8_t* src, int width, int height, BASEIMAGE* dst);
int BaseImage_Yuv_YVYUToXrgb(const uint8_t* src, int width, int height, BASEIMAGE* dst);

int BaseImage_Yuv_NV11ToPlanes(const uint8_t* src, int width, int height, uint8_t* y, uint8_t* uv);
int BaseImage_Yuv_NV12ToPlanes(const uint8_t* src, int width, int height, uint8_t* y, uint8_t* uv);
int BaseImage_Yuv_YV12ToPlanes(const uint8_t* src, int width, int height, uint8_t* y, uint8_t* uv);
int BaseImage_Yuv_YUY2ToPlanes(const uint8_t* src, int width, int height, uint8_t* y, uint8_t* uv);
int BaseImage_Yuv_UYVYToPlanes(const uint8_t* src, int width, int height, uint8_t* y, uint8_t* uv);
int BaseImage_Yuv_YVYUToPlanes(const uint8_t* src, int width, int height, uint8_t* y, uint8_t* uv);

}  // namespace ZeRad
