// The platform decoder slot of the loader chain. This system has no platform imaging decoder:
// the slot's loader refuses every stream, so the chain ends with the library's own loaders.
#pragma once

#include <cstdint>
#include <span>

#include "library/image/base_image.h"

namespace ZeRad {

int BaseImage_Decode_Wic(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly);
int BaseImage_Wic_Initialize();
int BaseImage_Wic_Terminate();

}  // namespace ZeRad
