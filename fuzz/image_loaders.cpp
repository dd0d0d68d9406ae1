// Fuzz target: any bytes through the whole image loader chain, then the steps a loaded image
// goes through (conversion to A8R8G8B8 with block decoding, premultiplied alpha, mirroring).
#include <cstddef>
#include <cstdint>
#include <span>

#include "library/image/base_image.h"
#include "library/image/image_loader_chain.h"
#include "library/image/image_memory.h"
#include "library/image/pixel_convert.h"

// Hostile headers may ask for the largest images; a lower limit keeps each input fast.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ZeRad::ImageMem_SetLimitForTesting(16u << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ZeRad;
  BASEIMAGE image{};
  if (BaseImage_RunLoaderChainOnBytes(std::span<const uint8_t>(data, size), &image, 0) != 0) return 0;
  BASEIMAGE argb{};
  if (image.Width > 0 && image.Height > 0 && image.Width * static_cast<int64_t>(image.Height) <= (1 << 22) &&
      CreateARGB8BaseImage(image.Width, image.Height, &argb) == 0) {
    BlitBaseImageAt(0, 0, &image, &argb);
    FreeBaseImage(&argb);
  }
  BASEIMAGE_LOAD_SETTINGS settings{};
  settings.ConvertPremultipliedAlpha = 1;
  settings.UseTransColor = size & 1;
  BaseImage_AfterLoad(settings, 1, 0, &image);
  FreeBaseImage(&image);
  return 0;
}
