// Fuzz target: any bytes loaded from memory through the whole image loader chain on the
// library's memory streams, the platform decoder slot included, with the steps after a load
// (mirroring, block decoding, premultiplied alpha or the transparent-colour cut, bitmap output),
// then converted to A8R8G8B8.
#include <cstddef>
#include <cstdint>

#include "library/image/base_image.h"
#include "library/image/image_load.h"
#include "library/image/image_loader_chain.h"
#include "library/image/image_memory.h"
#include "library/image/pixel_convert.h"

// Hostile headers may ask for the largest images; a lower limit keeps each input fast. The image
// module starts as a game starts it, so that the platform decoder slot takes its turn after the
// library's own loaders.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ZeRad::ImageMem_SetLimitForTesting(16u << 20);
  ZeRad::BaseImage_InitializeManage();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ZeRad;
  if (size > 0xFFFFFFFFu) return 0;
  const uint8_t last = size > 0 ? data[size - 1] : 0;
  BASEIMAGE_LOAD_PARAMS params;
  InitBaseImageLoadParams(&params, 0);
  params.ConvertPremultipliedAlpha = last & 1;
  params.UseTransColor = (last >> 1) & 1;
  params.DecompressAfterLoad = (last >> 2) & 1;
  const int mirror = (last >> 3) & 1;
  if ((last >> 4) & 1) {
    BMP_INFO* header = nullptr;
    void* bits = nullptr;
    BASEIMAGE unused{};
    if (BaseImage_LoadFileOrMemory(&params, nullptr, data, static_cast<uint32_t>(size), 1, 1, mirror, 0,
                                   &unused, &header, &bits) == 0) {
      ImageMem_Free(bits);
      ImageMem_Free(header);
    }
    return 0;
  }
  BASEIMAGE image{};
  if (BaseImage_LoadFileOrMemory(&params, nullptr, data, static_cast<uint32_t>(size), 1, 0, mirror, 0,
                                 &image, nullptr, nullptr) != 0) {
    return 0;
  }
  BASEIMAGE argb{};
  if (image.Width > 0 && image.Height > 0 &&
      static_cast<int64_t>(image.Width) * image.Height <= (1 << 22) &&
      CreateARGB8BaseImage(image.Width, image.Height, &argb) == 0) {
    BlitBaseImageAt(0, 0, &image, &argb);
    FreeBaseImage(&argb);
  }
  FreeBaseImage(&image);
  return 0;
}
