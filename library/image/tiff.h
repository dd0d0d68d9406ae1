// TIFF through libtiff: the first image of a file, decoded strip by strip into A8R8G8B8.
#pragma once

#include <cstdint>
#include <span>

#include "library/image/base_image.h"

namespace ZeRad {

int BaseImage_Decode_Tiff(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly);

}  // namespace ZeRad
