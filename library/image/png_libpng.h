// PNG through libpng: the loader for what the own decoder refuses (interlaced images, data of an
// unexpected length) and the PNG writer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "library/image/base_image.h"

namespace ZeRad {

int BaseImage_Decode_PngLib(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly);
int BaseImage_Encode_Png(const BASEIMAGE* image, int compressionLevel, std::vector<uint8_t>* out);
// Writes the image as PNG (RGBA when it has alpha, else RGB) to the wide path, or when that is
// null to the narrow path. 0 or -1.
int BaseImage_Save_Png(const char16_t* widePath, const char* narrowPath, const BASEIMAGE* image,
                       int compressionLevel);
int SaveBaseImageToPng(const char16_t* path, const BASEIMAGE* image, int compressionLevel);

}  // namespace ZeRad
