// Decoding of block-compressed images (DXT1 to DXT5) into A8R8G8B8, in place.
#pragma once

#include <cstdint>

#include "library/image/base_image.h"

namespace ZeRad {

// Turns a block-compressed image into A8R8G8B8 (level 0 of every face). freeOld 1 releases the
// old pixel buffer. 0 for plain images (nothing done), -1 for BC7 or unknown kinds and when
// memory runs out (the image is then unchanged).
int DecompressBaseImage(BASEIMAGE* image, int freeOld);

// Decodes one 4x4 block of the given kind (1..5) into 16 texels {b, g, r, a}, row by row.
void DecodeColorBlock(int kind, const uint8_t* block, uint8_t texels[16][4]);

}  // namespace ZeRad
