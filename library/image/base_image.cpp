// Creation, views, sizing and release of BASEIMAGE records.
#include "library/image/base_image.h"

#include <cstring>

#include "library/image/image_memory.h"

namespace ZeRad {
namespace {

int Allocate(int width, int height, BASEIMAGE* image) {
  image->Width = width;
  image->Height = height;
  image->Pixels = nullptr;
  if (width < 0 || height < 0 || width > kBaseImageMaxSide || height > kBaseImageMaxSide) {
    return -1;
  }
  const int64_t pitch = BaseImagePitch(width, image->ColorFormat.BytesPerPixel);
  image->Pitch = static_cast<int32_t>(pitch);
  image->Pixels = ImageMem_Alloc(static_cast<uint64_t>(pitch) * static_cast<uint64_t>(height));
  if (image->Pixels == nullptr) return -1;
  image->MipCount = 0;
  image->ImageCount = 0;
  return 0;
}

// Bytes of one level of a w x h image; block kinds count whole 4x4 blocks.
int64_t LevelSize(const COLORFORMAT& f, int64_t w, int64_t h, int64_t pitch) {
  if (f.Format == 0) return pitch * h;
  const int64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
  return blocks * (f.Format == COLORFORMAT_DXT1 ? 8 : 16);
}

}  // namespace

int CreateBaseImageWithFormat(int width, int height, const COLORFORMAT* format, BASEIMAGE* image) {
  std::memcpy(&image->ColorFormat, format, sizeof(COLORFORMAT));
  return Allocate(width, height, image);
}

int CreateARGB8BaseImage(int width, int height, BASEIMAGE* image) {
  SetupARGB8ColorFormat(&image->ColorFormat);
  return Allocate(width, height, image);
}

int CreateXRGB8BaseImage(int width, int height, BASEIMAGE* image) {
  SetupXRGB8ColorFormat(&image->ColorFormat);
  return Allocate(width, height, image);
}

int CreateRGB8BaseImage(int width, int height, BASEIMAGE* image) {
  SetupFullColorFormat(&image->ColorFormat);
  return Allocate(width, height, image);
}

int CreatePAL8BaseImage(int width, int height, BASEIMAGE* image, int alphaFlag) {
  SetupPAL8ColorFormat(&image->ColorFormat, alphaFlag);
  return Allocate(width, height, image);
}

int CreateARGBF32BaseImage(int width, int height, BASEIMAGE* image) {
  SetupARGBF32ColorFormat(&image->ColorFormat);
  return Allocate(width, height, image);
}

int FreeBaseImage(BASEIMAGE* image) {
  if (image->Pixels != nullptr) ImageMem_Free(image->Pixels);
  std::memset(image, 0, sizeof(*image));
  return 0;
}

int DeriveBaseImage(const BASEIMAGE* source, int x1, int y1, int x2, int y2, BASEIMAGE* result) {
  if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || x2 > source->Width || y2 > source->Height) {
    return -1;
  }
  // A view of one level only: an image holding smaller levels or faces after level 0 has no
  // rectangle that stands for all of it.
  if (source->ColorFormat.Format != 0 || source->MipCount > 1 || source->ImageCount != 0) {
    return -1;
  }
  std::memcpy(result, source, sizeof(*result));
  result->Width = x2 - x1;
  result->Height = y2 - y1;
  result->Pixels = static_cast<uint8_t*>(source->Pixels) +
                   static_cast<int64_t>(x1) * source->ColorFormat.BytesPerPixel +
                   static_cast<int64_t>(y1) * source->Pitch;
  return 0;
}

int64_t GetBaseImageDataSize(const BASEIMAGE* image) {
  const COLORFORMAT& f = image->ColorFormat;
  if (f.Format > 7) return -1;
  int64_t w = image->Width;
  int64_t h = image->Height;
  int64_t total = LevelSize(f, w, h, image->Pitch);
  if (image->MipCount >= 2) {
    // Smaller levels as the loaders lay them out: block levels from the sizes padded to whole
    // blocks, plain levels packed rows; each level takes at least 8 bytes.
    if (f.Format != 0) {
      w = (w + 3) / 4 * 4;
      h = (h + 3) / 4 * 4;
    }
    for (int level = 1; level < image->MipCount; ++level) {
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
      int64_t size = LevelSize(f, w, h, w * f.BytesPerPixel);
      if (size < 8) size = 8;
      total += size;
    }
  }
  if (image->ImageCount > 1) total *= image->ImageCount;
  return total;
}

int GetBaseImageMaxPaletteIndex(const BASEIMAGE* image) {
  const COLORFORMAT& f = image->ColorFormat;
  if (f.Format != 0 || f.BytesPerPixel != 1) return -1;
  int best = 0;
  const auto* row = static_cast<const uint8_t*>(image->Pixels);
  for (int y = 0; y < image->Height; ++y, row += image->Pitch) {
    for (int x = 0; x < image->Width; ++x) {
      if (row[x] == 255) return 255;
      if (row[x] > best) best = row[x];
    }
  }
  return best;
}

}  // namespace ZeRad
