// The platform decoder slot of the loader chain, over gdk-pixbuf: it decodes GIF and icons, which
// none of the library's own loaders reads, the first frame of an animation; a picture over the
// image limits is refused before it is decoded.
#pragma once

#include <cstdint>
#include <span>

#include "library/image/base_image.h"

namespace ZeRad {

int BaseImage_Decode_Wic(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly);
int BaseImage_Wic_Initialize();
int BaseImage_Wic_Terminate();

}  // namespace ZeRad
