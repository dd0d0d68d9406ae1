// JPEG through libjpeg: the loader (grey, RGB and CMYK images) and the JPEG writer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "library/image/base_image.h"

namespace ZeRad {

int BaseImage_Decode_Jpeg(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly);
int BaseImage_Encode_Jpeg(const BASEIMAGE* image, int quality, std::vector<uint8_t>* out);
// Writes the image's colour (alpha dropped) as a baseline JPEG to the wide path, or when that is
// null to the narrow path. The option is not used. 0 or -1.
int BaseImage_Save_Jpeg(const char16_t* widePath, const char* narrowPath, const BASEIMAGE* image,
                        int quality, int option);
int SaveBaseImageToJpeg(const char16_t* path, const BASEIMAGE* image, int quality, int option);

}  // namespace ZeRad
