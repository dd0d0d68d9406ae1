// Windows DIB sections made from images: a bitmap header with its bits drawn into a new
// section, and an image file (or file image in memory) loaded straight into one. The window
// code uses them for its region and tool-bar bitmaps.
#pragma once

#include "library/image/bmp.h"
#include "library/image/color_format.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

// Draws the bits (described by the header) into a new top-down section: an 8-bit source gives
// an 8-bit section with its palette, any other a 24-bit one, unless a wanted format says
// otherwise (a wanted 32-bit full-colour format is lowered to 24 bits and rewritten to R8G8B8).
// With mirror the image is flipped left-right. Null on failure.
HBITMAP CreateDIBGraph(const BMP_INFO* header, const void* bits, int mirror, COLORFORMAT* wanted);
HBITMAP CreateDIBFromImage(const char16_t* path, const void* fileImage, int fileImageSize,
                           int fromMemory, int mirror, COLORFORMAT* wanted);
HBITMAP CreateDIBFromImageFile(const char16_t* path, int mirror, COLORFORMAT* wanted);

}  // namespace ZeRad
