// DirectDraw Surface files: reading plain, table-coded and block-compressed images with their
// mip levels and cube faces, and writing plain images.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "library/image/base_image.h"

namespace ZeRad {

int BaseImage_Decode_Dds(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly);
// Encodes images (face after face, each face's levels from the largest) as a DDS file.
int BaseImage_Encode_Dds(const BASEIMAGE* images, int cubeFlag, int mipCount,
                         std::vector<uint8_t>* out);
int SaveBaseImageToDds(const char16_t* path, const BASEIMAGE* images, int cubeFlag, int mipCount);

}  // namespace ZeRad
