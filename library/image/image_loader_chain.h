// Image loading: the load settings, the chain of format loaders a file image is offered to,
// loading from a file or from memory with the steps after a load, the companion alpha image, and
// the image module's start-up with its lookup tables.
#pragma once

#include <cstdint>
#include <span>

#include "library/image/base_image.h"

namespace ZeRad {

// A format loader over the bytes of a whole file image. 0 when it recognised and decoded the
// format, anything else when it refused; on refusal it leaves nothing allocated in the result.
using BASEIMAGE_BYTES_LOADER = int (*)(std::span<const uint8_t> file, BASEIMAGE* image,
                                       int formatOnly);

struct BASEIMAGE_LOAD_SETTINGS {
  int32_t FormatOnly;
  int32_t ConvertPremultipliedAlpha;
  int32_t DecompressAfterLoad;
  int32_t UseTransColor;
  uint32_t TransColor;  // 0x00RRGGBB
};

// Runs the built-in loaders over a file image in the chain's order (BMP, JPEG, PNG own, PNG
// through libpng, TGA, DDS, TIFF, BGRA, DBIM, then the platform slot). 0 when one accepted,
// -1 when none did. Writes into *name the loader that took it (may be null).
int BaseImage_RunLoaderChainOnBytes(std::span<const uint8_t> file, BASEIMAGE* image,
                                    int formatOnly, const char** name = nullptr);

// The steps after a successful load: mirror (only when mirror is exactly 1), decompression,
// premultiplied alpha or transparent-colour cut-out. -1 frees the image's pixels.
int BaseImage_AfterLoad(const BASEIMAGE_LOAD_SETTINGS& settings, int mirror,
                        int keepTransColor, BASEIMAGE* image);

int BaseImage_InitializeManage();
int BaseImage_TerminateManage();

// Lookup tables of the module (built on first use if the module was not started).
using AlphaTable = uint8_t[256][256];
const AlphaTable& BaseImage_GetAlphaMulTable();
const AlphaTable& BaseImage_GetAlphaDivTable();
// Entry i for i in -512..767 (index i + 512): i held to 0..255.
const uint8_t* BaseImage_GetClampTable();
// Five tables of 256 values in 1/16384: V->red, U->green, V->green, U->blue, Y.
const int32_t (&BaseImage_GetYuvTables())[5][256];

// The load settings captured into every load request.
BASEIMAGE_LOAD_SETTINGS BaseImage_GetCurrentLoadSettings();
void BaseImage_SetUseTransColor(int flag);
void BaseImage_SetTransColor(uint32_t color);

}  // namespace ZeRad
