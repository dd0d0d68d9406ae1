// Software images: the descriptor (MEMIMG) and shared pixel store (MEMIMG_STORE) that the
// software renderer draws into, their creation, views, release and clearing, and the global
// draw state and arithmetic tables that the rasterizer reads while it draws.
#pragma once

#include <cstdint>

#include "library/image/base_image.h"
#include "library/image/color_format.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

// A rectangle {left, top, right, bottom}; right and bottom are exclusive.
using MemImgRect = RECT;

inline constexpr uint32_t kMemImgSetUpMark = 0x12345678u;

// Pixel kinds of a store.
enum : int32_t {
  kMemImgKind16 = 0,       // R5G6B5 (with alpha: 4 bytes, the word then the alpha byte)
  kMemImgKind32 = 1,       // X8R8G8B8 / A8R8G8B8
  kMemImgKindGray8 = 2,    // one byte, used for blend images
  kMemImgKindGray16 = 3,   // one 16-bit channel
};

struct MEMIMG_STORE {
  int32_t userCount;
  int32_t width;
  int32_t height;
  int32_t pitch;
  int32_t pitchShift;
  int32_t bytesPerPixel;
  const COLORFORMAT* colorFormat;
  int32_t colorKeyFlag;
  uint32_t colorKey;
  int32_t kind;
  uint32_t paletteFlag;
  int32_t paletteCount;
  uint32_t alphaFlag;
  int32_t alphaPlaneValid;
  int32_t runTableValid;
  int32_t externalPixels;
  void* palette;        // 256 entries in the store's pixel form
  void* paletteCopy;    // a second table, 1024 bytes after the first
  uint8_t* pixels;
  uint8_t* alphaPlane;  // never made in this system
  uint8_t* runTable;    // never made in this system
  // The size refusals (soft::SizeRefusal, with the size named) already logged for this image or
  // a view of it: a draw refused on every frame is logged once for the image's life, and the
  // marks go with it. Another view of the image (a derived graph of another size) is logged
  // with its own size, up to the number of marks.
  struct SizeRefusalMark {
    int32_t kind;
    int32_t width, height;
  };
  SizeRefusalMark sizeRefusalsLogged[8];
  int32_t sizeRefusalCount;
};

struct MEMIMG {
  uint32_t setUpMark;
  int32_t width;
  int32_t height;
  uint8_t* pixels;
  uint8_t* alphaPlane;
  MEMIMG_STORE* store;
};

// ---- Global draw state (main thread only) -------------------------------------------------
extern int32_t MemImg_DefaultKind;
extern MemImgRect MemImg_DrawArea;
extern int32_t MemImg_BlendMode;
extern int32_t MemImg_BlendParam;
extern uint32_t MemImg_DrawBright;
extern uint8_t MemImg_BlendImageWeight[256];
// [k][a][b] = (a * k + b * (63 - k)) / 63 for 6-bit channels.
extern uint8_t MemImg_MixTable6[64][64][64];
// [i][j] = (i * j) / 255.
extern int32_t MemImg_ProductTable[256][256];
// [i][j] = (i * (j - 255)) / 255 truncated toward zero; entry 511 unused. Index a row from its
// centre (entry 255) with a signed difference -255..255.
extern int32_t MemImg_SignedMulTable[256][512];
inline constexpr int kMemImgSignedCentre = 255;

// ---- Descriptors and stores ---------------------------------------------------------------
int MemImg_Create(MEMIMG* img, int width, int height, int pitch, uint32_t colorKey, int kind,
                  int paletteFlag, int alphaFlag, int extraBuffers, void* externalPixels);
int MemImg_CreateDefault(MEMIMG* img, int width, int height, int kind);
void MemImg_Release(MEMIMG* img);
// A descriptor that was set up and still has its store; asked by every draw, so inline.
inline int MemImg_IsValid(const MEMIMG* img) {
  return img != nullptr && img->setUpMark == kMemImgSetUpMark && img->store != nullptr ? 1 : 0;
}
void MemImg_MakeView(MEMIMG* out, const MEMIMG* src, int x, int y, int width, int height);
void MemImg_ClearRect(MEMIMG* img, const MemImgRect* rect, uint32_t value);
// The process-wide format of a pixel kind; null for a kind above 3.
const COLORFORMAT* MemImg_GetColorFormat(int kind, int alphaFlag, int paletteFlag);
// The raw pixel value of a colour in img's store: the packed colour with alpha for direct
// stores, the nearest entry of the store's own palette for palette stores, red for the
// single-channel kinds.
uint32_t MemImg_PackColor(const MEMIMG* img, int red, int green, int blue, int alpha);
// Converts a rectangle of src (whole src for null) into dest's format at (x, y).
void MemImg_Blit(MEMIMG* dest, const MEMIMG* src, const MemImgRect* srcRect, int x, int y);
// Copies image pixels (with an optional alpha image) into dest's store; negative on failure.
int MemImg_BlitBaseImage(const BASEIMAGE* image, const BASEIMAGE* alpha, MEMIMG* dest, int srcX,
                         int srcY, int width, int height, int destX, int destY, int keyFlag,
                         uint32_t keyColor);

// ---- Draw state setters -------------------------------------------------------------------
int MemImg_SetScreen32Bit(int kind);
int MemImg_SetDrawArea(const MemImgRect* rect);
// The parameter is clamped into 0..255.
int MemImg_SetBlendMode(int mode, int param);
int MemImg_SetDrawBright(uint32_t rgb);
void MemImg_SetBorderParam(int borderParam, int borderRange);
int MemImg_InitTables();

// Bytes per pixel of a store as the creation rules give them.
int MemImg_StoreBytesPerPixel(int kind, int paletteFlag, int alphaFlag);

// Allocation of stores, pixel buffers and per-call scratch. Returns null on failure.
void* MemImg_Allocate(uint64_t bytes, bool zeroed);
void MemImg_Free(void* block);

}  // namespace ZeRad
