// The library's own PNG decoder for file images held in memory: non-interlaced images of every
// colour type, inflated and unfiltered row by row into the output format. What it does
// not take (interlaced images, data of an unexpected length, unusual headers) it refuses, and the
// loader chain then offers the file to the libpng loader.
#pragma once

#include <cstdint>
#include <span>

#include "library/image/base_image.h"

namespace ZeRad {

int BaseImage_Decode_PngMemory(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly);

// Widening of packed grey samples to 8 bits: index by depth 1, 2 or 4.
extern const uint8_t PngGrayExpandTables[3][16];

// True when the bytes start with the PNG signature.
bool Png_HasSignature(std::span<const uint8_t> file);

}  // namespace ZeRad
