// Truevision TGA reading: colour-mapped and true-colour images, plain or run-length encoded,
// with 16-, 24- or 32-bit colours, returned top row first.
#pragma once

#include <cstdint>
#include <span>

#include "library/image/base_image.h"

namespace ZeRad {

int BaseImage_Decode_Tga(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly);

}  // namespace ZeRad
