// JPEG through libjpeg: the loader (grey, RGB and CMYK images) and the JPEG writer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "library/image/base_image.h"

namespace ZeRad {

int BaseImage_Decode_Jpeg(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly);
int BaseImage_Encode_Jpeg(const BASEIMAGE* image, int quality, std::vector<uint8_t>* out);
// Writes the image's colour (alpha dropped) as a baseline JPEG. 0 or -1.
int SaveBaseImageToJpeg(const char16_t* path, const BASEIMAGE* image, int quality, int option);

}  // namespace ZeRad
