// Soft images: 32-bit images in ordinary memory held by SoftImage handles, a place to keep a
// copy of the draw target without a texture; graphs are made from them when they are drawn.
#pragma once

#include "library/core/handle_manager.h"
#include "library/image/base_image.h"

namespace ZeRad {

inline constexpr int kSoftImageHandleMax = 8192;

struct SOFTIMAGE {
  HANDLEHEAD head;
  BASEIMAGE image;
};

int SoftImage_Initialize();
int SoftImage_Terminate();
// The library start-up's entry points.
int SoftImage_InitializeManage();
int SoftImage_TerminateManage();
int CreateSoftImageXRGB8(int width, int height);
int CaptureDrawTargetToSoftImage(int x1, int y1, int x2, int y2, int handle);
int ReleaseSoftImage(int handle);
int DeleteAllSoftImages();
int CreateGraphFromSoftImage(int handle);
// The record of a valid handle (after its load), or null.
SOFTIMAGE* SoftImage_Get(int handle);

}  // namespace ZeRad
