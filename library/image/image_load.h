// Loading an image from a file or from a file image in memory through the library's streams:
// the load parameter record, the stream form of the loaders and the loader chain, the steps
// after a load, bitmap output and the companion alpha image.
#pragma once

#include <cstdint>

#include "library/files/stream_funcs.h"
#include "library/image/base_image.h"
#include "library/image/bmp.h"

namespace ZeRad {

// A stream as the loaders see it: the six stream functions and the stream value.
struct STREAM_ACCESS {
  STREAM_FUNCS Funcs;
  STREAM_VALUE Stream;
};

// Loaders of the long form (built-in and platform) and of the short form (additional ones).
using BASEIMAGE_LOADER = int (*)(STREAM_ACCESS* stream, BASEIMAGE* image, int formatOnly);
using BASEIMAGE_USER_LOADER = int (*)(STREAM_ACCESS* stream, BASEIMAGE* image);

inline constexpr int BASEIMAGE_USER_LOADER_MAX = 10;

struct BASEIMAGE_LOAD_PARAMS {
  BASEIMAGE_USER_LOADER UserLoaders[BASEIMAGE_USER_LOADER_MAX];
  int32_t UserLoaderCount;
  int32_t FormatOnly;
  FILE_SYSTEM_FUNCS FileSystem;
  STREAM_FUNCS FileStream;
  STREAM_FUNCS MemoryStream;
  int32_t ConvertPremultipliedAlpha;
  int32_t DecompressAfterLoad;
  int32_t UseTransColor;
  uint32_t TransColor;
};

int InitBaseImageLoadParams(BASEIMAGE_LOAD_PARAMS* params, int formatOnly);
int BaseImage_RunLoaderChain(const BASEIMAGE_LOAD_PARAMS* params, STREAM_ACCESS* stream,
                             BASEIMAGE* image);
// Loads from the path (fromMemory 0) or from the file image. With bitmapOutput the result comes
// as a bitmap header block (BMP_INFO, from the library allocator) and bits through the two out
// pointers instead of the image.
int BaseImage_LoadFileOrMemory(const BASEIMAGE_LOAD_PARAMS* params, const char16_t* path,
                               const void* fileImage, uint32_t fileImageSize, int fromMemory,
                               int bitmapOutput, int mirror, int keepTransColor,
                               BASEIMAGE* result, BMP_INFO** header, void** bits);
int BaseImage_LoadWithCurrentParams(const char16_t* path, const void* fileImage,
                                    uint32_t fileImageSize, int fromMemory, int bitmapOutput,
                                    int mirror, int keepTransColor, BASEIMAGE* result,
                                    BMP_INFO** header, void** bits);
// -1 the colour image failed; 0 both loaded; 1 the colour image loaded and the alpha image was
// not asked for, not found or not loadable.
int LoadBaseImageWithAlpha(const BASEIMAGE_LOAD_PARAMS* params, const char16_t* path,
                           const void* fileImage, uint32_t fileImageSize, int fromMemory,
                           const void* alphaFileImage, uint32_t alphaFileImageSize,
                           int alphaSource, BASEIMAGE* image, BASEIMAGE* alphaImage, int mirror,
                           int keepTransColor);

// The built-in loaders in their stream form.
int BaseImage_Load_Bmp(STREAM_ACCESS* stream, BASEIMAGE* image, int formatOnly);
int BaseImage_Load_Jpeg(STREAM_ACCESS* stream, BASEIMAGE* image, int formatOnly);
int BaseImage_Load_PngMemory(STREAM_ACCESS* stream, BASEIMAGE* image, int formatOnly);
int BaseImage_Load_PngLib(STREAM_ACCESS* stream, BASEIMAGE* image, int formatOnly);
int BaseImage_Load_Tga(STREAM_ACCESS* stream, BASEIMAGE* image, int formatOnly);
int BaseImage_Load_Dds(STREAM_ACCESS* stream, BASEIMAGE* image, int formatOnly);
int BaseImage_Load_Tiff(STREAM_ACCESS* stream, BASEIMAGE* image, int formatOnly);
int BaseImage_Load_Bgra(STREAM_ACCESS* stream, BASEIMAGE* image, int formatOnly);
int BaseImage_Load_Dbim(STREAM_ACCESS* stream, BASEIMAGE* image, int formatOnly);
int BaseImage_Load_Wic(STREAM_ACCESS* stream, BASEIMAGE* image, int formatOnly);

}  // namespace ZeRad
