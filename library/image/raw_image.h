// The library's two raw image formats: "BGRA" (a headed block of 8- or 16-bit BGRA pixels) and
// "DBIM" (a dump of a BASEIMAGE record with its pixel format and pixel data).
#pragma once

#include <cstdint>
#include <span>

#include "library/image/base_image.h"

namespace ZeRad {

int BaseImage_Decode_Bgra(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly);
int BaseImage_Decode_Dbim(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly);

}  // namespace ZeRad
