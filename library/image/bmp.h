// Windows BMP files and device-independent bitmaps: the BMP reader, the BMP writer and the
// conversions between BASEIMAGE and a bitmap header with its pixel bits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "library/image/base_image.h"

namespace ZeRad {

// The 40-byte bitmap info header followed by up to 256 palette entries {b, g, r, 0} or three
// bit-field masks, as a device-independent bitmap describes its bits.
struct BMP_INFO {
  uint32_t Size;
  int32_t Width;
  int32_t Height;
  uint16_t Planes;
  uint16_t BitCount;
  uint32_t Compression;
  uint32_t SizeImage;
  int32_t XPelsPerMeter;
  int32_t YPelsPerMeter;
  uint32_t ClrUsed;
  uint32_t ClrImportant;
  uint8_t Colors[256][4];  // palette, or the red, green and blue masks in the first 12 bytes
};
static_assert(sizeof(BMP_INFO) == 1064);

int BaseImage_Decode_Bmp(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly);
// Encodes the image as a BMP file (8-bit with palette, else 24-bit). -1 when it cannot.
// An image of another colour depth gives 1 and no bytes.
int BaseImage_Encode_Bmp(const BASEIMAGE* image, std::vector<uint8_t>* out);
int SaveBaseImageToBmp(const char16_t* path, const BASEIMAGE* image);

// -1 failure, 1 the image owns a new pixel buffer, 0 the image points at the caller's bits.
int ConvertDIBToBaseImage(const BMP_INFO* info, const void* bits, BASEIMAGE* image, int copy);
// -1 out of memory, 0 the bits are the image's own buffer, 1 a new buffer.
int ConvertBaseImageToDIB(const BASEIMAGE* image, BMP_INFO* info, void** bits, int copy,
                          int fullColor);

}  // namespace ZeRad
