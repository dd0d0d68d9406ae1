// Software images: creation, views, release and clearing of MEMIMG descriptors over shared
// stores, the draw-state setters and the arithmetic tables of the software renderer.
#include "library/soft/memimg.h"

#include "library/core/memory.h"
#include "library/image/color_pack.h"
#include "library/image/pixel_convert.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace ZeRad {

// Drawing state and lookup tables sit here as globals next to the image code. A descriptor holds
// its own size and pixel pointer, while the memory, format and palette sit in a store that counts
// its users, so views share pixels and the last release frees them. Creation picks a format by
// kind and flags, and both blits clip first and then hand the pixels to one converter. The
// arithmetic tables hold zeros until MemImg_InitTables has run.
int32_t MemImg_DefaultKind = 0;
MemImgRect MemImg_DrawArea = {0, 0, 0, 0};
int32_t MemImg_BlendMode = 0;
int32_t MemImg_BlendParam = 255;
uint32_t MemImg_DrawBright = 0xFFFFFF;
// MemImg_InitTables does not fill this one: it stays all zero until MemImg_SetBorderParam is
// called.
uint8_t MemImg_BlendImageWeight[256];
// Indexed by weight first, then by the value that the weight favours, then by the other value.
uint8_t MemImg_MixTable6[64][64][64];
int32_t MemImg_ProductTable[256][256];
int32_t MemImg_SignedMulTable[256][512];

namespace {

// Two halves of 1024 bytes, each with room for 256 entries of 4 bytes. The copy points into the
// same block, so freeing the palette frees both and the copy must not be freed by itself.
constexpr size_t kPaletteBlockBytes = 2048;
constexpr size_t kPaletteCopyOffset = 1024;

}  // namespace

// Stores, pixel buffers and drawing scratch come from the library allocator.
void* MemImg_Allocate(uint64_t bytes, bool zeroed) {
  // The allocator takes a 32-bit size, so callers multiply in 64 bits and a product that is too
  // large fails here instead of wrapping to a small block.
  if (bytes > UINT32_MAX) return nullptr;
  // An image of zero width or height still asks for one byte, which lets callers read a null
  // result as failure.
  const auto size = static_cast<uint32_t>(bytes == 0 ? 1 : bytes);
  return zeroed ? MemAllocZeroed(size, __FILE__, __LINE__) : MemAlloc(size, __FILE__, __LINE__);
}

void MemImg_Free(void* block) {
  if (block != nullptr) MemFree(block);
}

// The palette flag outranks the kind, since a pixel is then a one-byte index. Kind 16 with alpha
// takes 4 bytes because the alpha lies above the 16 colour bits. An unknown kind gives 0.
int MemImg_StoreBytesPerPixel(int kind, int paletteFlag, int alphaFlag) {
  if (paletteFlag) return 1;
  switch (kind) {
    case kMemImgKind16: return alphaFlag ? 4 : 2;
    case kMemImgKind32: return 4;
    case kMemImgKindGray8: return 1;
    case kMemImgKindGray16: return 2;
    default: return 0;
  }
}

// The descriptor must be zeroed or left from a failed creation, because its store pointer is read
// and one already set up is refused. The mark is set last, so after a failure the image does not
// count as valid, and a retry reuses the store that is still attached.
int MemImg_Create(MEMIMG* img, int width, int height, int pitch, uint32_t colorKey, int kind,
                  int paletteFlag, int alphaFlag, int extraBuffers, void* externalPixels) {
  if (img == nullptr || img->setUpMark == kMemImgSetUpMark) return -1;
  if (width < 0 || height < 0 || kind < 0 || kind > 3) return -1;
  if (kind >= kMemImgKindGray8) {
    paletteFlag = 0;
    alphaFlag = 0;
  }
  // A palette image has no room for alpha in its one-byte pixels, so the flag is dropped before
  // size and format are derived from it.
  if (paletteFlag) alphaFlag = 0;
  const int bpp = MemImg_StoreBytesPerPixel(kind, paletteFlag, alphaFlag);
  const int64_t rowBytes = int64_t{width} * bpp;
  // Pitch -1 rounds the row up to a multiple of 16: five 4-byte pixels are 20 bytes and give 32. A
  // pitch passed in is kept as it is, provided it covers the row.
  const int64_t pitchValue = pitch == -1 ? (rowBytes + 15) / 16 * 16 : pitch;
  if (pitchValue < rowBytes || pitchValue > std::numeric_limits<int32_t>::max()) return -1;

  if (img->store == nullptr) {
    img->store = static_cast<MEMIMG_STORE*>(MemImg_Allocate(sizeof(MEMIMG_STORE), true));
    if (img->store == nullptr) return -1;
  }
  MEMIMG_STORE* st = img->store;
  // A store left behind by a failed creation may still hold its palette block.
  MemImg_Free(st->palette);
  // Pixels supplied by the caller stay the caller's and are not freed.
  if (!st->externalPixels) MemImg_Free(st->pixels);
  *st = MEMIMG_STORE{};
  st->width = width;
  st->height = height;
  st->userCount = 1;
  st->colorKeyFlag = 1;
  st->colorKey = colorKey;
  st->kind = kind;
  st->paletteFlag = paletteFlag ? 1u : 0u;
  st->alphaFlag = alphaFlag ? 1u : 0u;
  st->bytesPerPixel = bpp;
  st->colorFormat = MemImg_GetColorFormat(kind, alphaFlag, paletteFlag);
  if (paletteFlag) {
    auto* block = static_cast<uint8_t*>(MemImg_Allocate(kPaletteBlockBytes, true));
    if (block == nullptr) return -1;
    st->palette = block;
    st->paletteCopy = block + kPaletteCopyOffset;
  }
  st->pitch = static_cast<int32_t>(pitchValue);
  // Finds the shift that can replace a multiplication by the pitch, or -1 when there is none. A
  // 20-byte row reaches 32, which equals its pitch, so the shift is 5; a 40-byte row reaches 64
  // but has pitch 48, so it is -1.
  const int64_t shiftBase = pitch == -1 ? rowBytes : pitch;
  int64_t power = 1;
  int shift = 0;
  while (power < shiftBase) {
    power <<= 1;
    ++shift;
  }
  st->pitchShift = power == pitchValue ? shift : -1;

  // The caller's buffer must hold pitch times height bytes and outlive every user of the store.
  if (externalPixels != nullptr) {
    st->pixels = static_cast<uint8_t*>(externalPixels);
    st->externalPixels = 1;
  } else {
    // The memory is not zeroed, so the pixels are undefined until something clears or draws them.
    st->pixels = static_cast<uint8_t*>(MemImg_Allocate(uint64_t(pitchValue) * uint64_t(height), false));
    if (st->pixels == nullptr) return -1;
  }
  if (extraBuffers) {
    const uint64_t plane = uint64_t(pitchValue) * uint64_t(height);
    // The same pitch and size as the pixels, so one byte offset addresses both planes. If this or
    // the run table cannot be had, its pointer stays null and creation still succeeds.
    if (alphaFlag) st->alphaPlane = static_cast<uint8_t*>(MemImg_Allocate(plane, true));
    if (kind != kMemImgKindGray8) {
      st->runTable = static_cast<uint8_t*>(
          MemImg_Allocate((uint64_t(width) + 5) * uint64_t(height), true));
    }
  }
  img->width = width;
  img->height = height;
  img->setUpMark = kMemImgSetUpMark;
  img->pixels = st->pixels;
  img->alphaPlane = st->alphaPlane;
  return 0;
}

// Wipes the descriptor without releasing it, so an image it still holds must be released first.
// Kind -1 stands for the kind last given to MemImg_SetScreen32Bit.
int MemImg_CreateDefault(MEMIMG* img, int width, int height, int kind) {
  if (img == nullptr) return -1;
  *img = MEMIMG{};
  return MemImg_Create(img, width, height, -1, 0, kind == -1 ? MemImg_DefaultKind : kind, 0, 0,
                       0, nullptr);
}

// Works for views and for the image first created, in whatever order they go: the memory lasts
// until the count reaches zero. Clearing the mark makes a second release of the same descriptor do
// nothing.
void MemImg_Release(MEMIMG* img) {
  if (img == nullptr || img->setUpMark != kMemImgSetUpMark) return;
  MEMIMG_STORE* st = img->store;
  if (st != nullptr && --st->userCount <= 0) {
    if (!st->externalPixels) MemImg_Free(st->pixels);
    MemImg_Free(st->alphaPlane);
    MemImg_Free(st->runTable);
    MemImg_Free(st->palette);
    MemImg_Free(st);
  }
  img->store = nullptr;
  img->setUpMark = 0;
}

// The rectangle is relative to src, which may itself be a view, and must lie wholly inside it;
// otherwise out is left untouched and nothing reports it. The previous contents of out are
// overwritten without a release. The view counts as a user, so it needs its own MemImg_Release and
// may outlive src.
void MemImg_MakeView(MEMIMG* out, const MEMIMG* src, int x, int y, int width, int height) {
  if (out == nullptr || !MemImg_IsValid(src)) return;
  if (x < 0 || y < 0 || width < 0 || height < 0) return;
  if (int64_t{x} + width > src->width || int64_t{y} + height > src->height) return;
  MEMIMG_STORE* st = src->store;
  // With 4-byte pixels and pitch 64, the point (3, 2) lies 12 + 128 = 140 bytes in.
  const int64_t offset = int64_t{x} * st->bytesPerPixel + int64_t{y} * st->pitch;
  out->width = width;
  out->height = height;
  out->setUpMark = kMemImgSetUpMark;
  out->pixels = src->pixels + offset;
  out->alphaPlane = src->alphaPlane != nullptr ? src->alphaPlane + offset : nullptr;
  out->store = st;
  ++st->userCount;
}

// The value is a raw store pixel, as MemImg_PackColor returns it, and its upper bits are dropped
// for narrower pixels. Right and bottom are exclusive, swapped edges are put in order, and a null
// rectangle means the whole image or view.
void MemImg_ClearRect(MEMIMG* img, const MemImgRect* rect, uint32_t value) {
  if (!MemImg_IsValid(img)) return;
  MemImgRect r = rect != nullptr ? *rect : MemImgRect{0, 0, img->width, img->height};
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  r.left = std::clamp(r.left, 0, img->width);
  r.right = std::clamp(r.right, 0, img->width);
  r.top = std::clamp(r.top, 0, img->height);
  r.bottom = std::clamp(r.bottom, 0, img->height);
  if (r.left == r.right || r.top == r.bottom) return;
  const int bpp = img->store->bytesPerPixel;
  for (int y = r.top; y < r.bottom; ++y) {
    uint8_t* row = img->pixels + int64_t{y} * img->store->pitch + int64_t{r.left} * bpp;
    const int n = r.right - r.left;
    switch (bpp) {
      case 1: std::memset(row, int(value & 0xFF), size_t(n)); break;
      case 2: {
        const auto v = uint16_t(value);
        // Copying bytes avoids an aligned 16-bit store, since a caller's pitch or buffer may put a
        // row at an odd address.
        for (int i = 0; i < n; ++i) std::memcpy(row + 2 * i, &v, 2);
        break;
      }
      case 4:
        for (int i = 0; i < n; ++i) std::memcpy(row + 4 * i, &value, 4);
        break;
      default: return;
    }
  }
}

namespace {

COLORFORMAT MakeKindFormat(int kind, int alpha, int palette) {
  COLORFORMAT f{};
  if (kind == kMemImgKind16) {
    // With alpha the pixel grows to 32 bits: 5-6-5 colour in the low half and 8 bits of alpha in
    // bits 16 to 23.
    SetupColorFormat(&f, palette ? 8 : (alpha ? 32 : 16), 0xF800, 0x07E0, 0x001F, alpha ? 0xFF0000 : 0);
  } else if (kind == kMemImgKind32) {
    SetupColorFormat(&f, palette ? 8 : 32, 0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000u : 0);
  } else {
    // One channel read as grey with equal alpha.
    const uint8_t bytes = kind == kMemImgKindGray8 ? 1 : 2;
    const uint8_t width = uint8_t(8 * bytes);
    const uint32_t mask = kind == kMemImgKindGray8 ? 0xFFu : 0xFFFFu;
    f.BytesPerPixel = bytes;
    f.ColorBits = width;
    f.RedWidth = f.GreenWidth = f.BlueWidth = f.AlphaWidth = width;
    f.RedMask = f.GreenMask = f.BlueMask = f.AlphaMask = mask;
  }
  return f;
}

// Range of a rectangle inside [0, size) along one axis, moving its destination with it.
bool ClipSpan(int64_t& from, int64_t& length, int64_t& to, int64_t srcSize, int64_t dstSize) {
  // Each cut at the start shortens the span and moves both ends alike. From -3, length 10, to 2,
  // with sizes 20 and 8: the first step gives 0, 7 and 5, then the room left in the destination
  // cuts the length to 3. The second step can only raise from, so the first need not be repeated.
  if (from < 0) {
    length += from;
    to -= from;
    from = 0;
  }
  if (to < 0) {
    length += to;
    from -= to;
    to = 0;
  }
  length = std::min({length, srcSize - from, dstSize - to});
  return length > 0;
}

// The format of an image's store with the store's palette in it, for conversions.
COLORFORMAT FormatWithPalette(const MEMIMG_STORE* st) {
  // A copy is needed because the format is shared by all stores of the same kind and flags, while
  // the palette belongs to one store.
  COLORFORMAT f = *st->colorFormat;
  if (st->paletteFlag && st->palette != nullptr) {
    for (int i = 0; i < 256; ++i) {
      uint32_t v = 0;
      if (st->kind == kMemImgKind32) {
        std::memcpy(&v, static_cast<const uint8_t*>(st->palette) + 4 * i, 4);
        f.Palette[i][0] = uint8_t(v);
        f.Palette[i][1] = uint8_t(v >> 8);
        f.Palette[i][2] = uint8_t(v >> 16);
      } else {
        uint16_t w;
        std::memcpy(&w, static_cast<const uint8_t*>(st->palette) + 2 * i, 2);
        // Scales 5 and 6 bits to the full 0 to 255 range, in the order blue, green, red: a blue of
        // 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255.
        f.Palette[i][0] = uint8_t((w & 31) * 255 / 31);
        f.Palette[i][1] = uint8_t(((w >> 5) & 63) * 255 / 63);
        f.Palette[i][2] = uint8_t((w >> 11) * 255 / 31);
      }
      f.Palette[i][3] = 255;
    }
    f.MaxPaletteIndex = 255;
  }
  return f;
}

}  // namespace

// The formats are built on the first call and last as long as the program, so stores keep the bare
// pointer and do not free it. Kinds 0 and 1 index the table directly; the grey kinds ignore both
// flags.
const COLORFORMAT* MemImg_GetColorFormat(int kind, int alphaFlag, int paletteFlag) {
  if (kind < 0 || kind > 3) return nullptr;
  static const COLORFORMAT formats[2][2][2] = {
      {{MakeKindFormat(0, 0, 0), MakeKindFormat(0, 0, 1)}, {MakeKindFormat(0, 1, 0), MakeKindFormat(0, 1, 1)}},
      {{MakeKindFormat(1, 0, 0), MakeKindFormat(1, 0, 1)}, {MakeKindFormat(1, 1, 0), MakeKindFormat(1, 1, 1)}}};
  static const COLORFORMAT gray8 = MakeKindFormat(kMemImgKindGray8, 0, 0);
  static const COLORFORMAT gray16 = MakeKindFormat(kMemImgKindGray16, 0, 0);
  if (kind == kMemImgKindGray8) return &gray8;
  if (kind == kMemImgKindGray16) return &gray16;
  return &formats[kind][alphaFlag ? 1 : 0][paletteFlag ? 1 : 0];
}

uint32_t MemImg_PackColor(const MEMIMG* img, int red, int green, int blue, int alpha) {
  if (!MemImg_IsValid(img)) return 0;
  const MEMIMG_STORE* st = img->store;
  if (st->kind == kMemImgKindGray8) return uint32_t(red) & 0xFF;
  // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 255 becomes
  // 65535.
  if (st->kind == kMemImgKindGray16) return (uint32_t(red) & 0xFF) * 257;
  if (st->paletteFlag) {
    // The result depends on the palette entries at the time of the call, so a packed value can go
    // stale when the palette changes.
    const COLORFORMAT f = FormatWithPalette(st);
    return PackColorForFormat(&f, red, green, blue, alpha);
  }
  return PackColorForFormat(st->colorFormat, red, green, blue, alpha);
}

// Copies without scaling, and both positions are relative to the images passed, views included.
// Parts outside either one are cut off.
void MemImg_Blit(MEMIMG* dest, const MEMIMG* src, const MemImgRect* srcRect, int x, int y) {
  if (!MemImg_IsValid(dest) || !MemImg_IsValid(src)) return;
  MemImgRect r = srcRect != nullptr ? *srcRect : MemImgRect{0, 0, src->width, src->height};
  int64_t sx = r.left, sy = r.top, w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
  int64_t dx = x, dy = y;
  if (!ClipSpan(sx, w, dx, src->width, dest->width) || !ClipSpan(sy, h, dy, src->height, dest->height)) return;
  const COLORFORMAT srcFormat = FormatWithPalette(src->store);
  // The pixel pointers below are already moved to the clipped corner, so the rectangle starts at
  // zero.
  const BLIT_RECT rc{0, 0, int32_t(w), int32_t(h)};
  const int sbpp = src->store->bytesPerPixel, dbpp = dest->store->bytesPerPixel;
  ConvertPixelsBlit(dest->pixels + dy * dest->store->pitch + dx * dbpp, dest->store->pitch,
                    dest->store->colorFormat, src->pixels + sy * src->store->pitch + sx * sbpp,
                    src->store->pitch, &srcFormat, nullptr, 0, nullptr, 0, 0, &rc, 0, 0, 0, 0, 0, 0,
                    0, 0);
}

// Loads a picture into the store and takes over its palette. Returns -1 for unusable input, 0 when
// clipping leaves nothing to convert, and otherwise the converter's result.
int MemImg_BlitBaseImage(const BASEIMAGE* image, const BASEIMAGE* alpha, MEMIMG* dest, int srcX,
                         int srcY, int width, int height, int destX, int destY, int keyFlag,
                         uint32_t keyColor) {
  if (image == nullptr || image->Pixels == nullptr || !MemImg_IsValid(dest)) return -1;
  MEMIMG_STORE* st = dest->store;
  int64_t sx = srcX, sy = srcY, w = width, h = height, dx = destX, dy = destY;
  // One source rectangle serves both images, so the alpha image has to cover the whole colour
  // image.
  if (alpha != nullptr && (alpha->Pixels == nullptr || alpha->Width < image->Width || alpha->Height < image->Height))
    return -1;
  int result = 0;
  if (ClipSpan(sx, w, dx, image->Width, st->width) && ClipSpan(sy, h, dy, image->Height, st->height)) {
    const BLIT_RECT rc{int32_t(sx), int32_t(sy), int32_t(sx + w), int32_t(sy + h)};
    const COLORFORMAT* df = st->colorFormat;
    // Coordinates are those of the whole store, whatever view dest is.
    if (st->kind == kMemImgKindGray8 || st->kind == kMemImgKindGray16) {
      result = ConvertPixelsBlit(st->pixels, st->pitch, df, image->Pixels, image->Pitch, &image->ColorFormat,
                                 nullptr, 0, nullptr, int(dx), int(dy), &rc, 0, 0, 0, 0, 1, 1, 0, 0);
    } else {
      result = ConvertPixelsBlit(st->pixels, st->pitch, df, image->Pixels, image->Pitch, &image->ColorFormat,
                                 alpha != nullptr ? alpha->Pixels : nullptr, alpha != nullptr ? alpha->Pitch : 0,
                                 alpha != nullptr ? &alpha->ColorFormat : nullptr, int(dx), int(dy), &rc, 0,
                                 keyFlag, keyColor & 0xFFFFFF, 0, 0, 0, 0, 0);
      // Leaves before the palette and the flags below are touched, so they still describe the
      // earlier picture.
      if (result < 0) return result;
      if (alpha == nullptr && st->paletteFlag) st->paletteCount = result + 1;
    }
  }
  // Runs even when clipping left no pixels to convert. The whole palette is replaced, so index
  // pixels already in the store change colour too.
  if (st->paletteFlag && st->palette != nullptr && st->kind <= kMemImgKind32) {
    auto* pal = static_cast<uint8_t*>(st->palette);
    for (int i = 0; i < 256; ++i) {
      const uint8_t* e = image->ColorFormat.Palette[i];
      if (st->kind == kMemImgKind32) {
        const uint32_t v = uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16;
        std::memcpy(pal + 4 * i, &v, 4);
      } else {
        // Drops the low bits: blue 255, green 128, red 64 become 31, 32 and 8, packed as 0x441F.
        const auto v = uint16_t((e[2] >> 3) << 11 | (e[1] >> 2) << 5 | e[0] >> 3);
        std::memcpy(pal + 2 * i, &v, 2);
      }
    }
    std::memcpy(st->paletteCopy, pal, st->kind == kMemImgKind32 ? 1024 : 512);
  }
  if (st->kind <= kMemImgKind32 && !st->alphaFlag) st->colorKeyFlag = keyFlag ? 1 : 0;
  // The alpha plane and run table no longer match the pixels. The marks lie in the store, so they
  // hold for all its views.
  st->alphaPlaneValid = 0;
  st->runTableValid = 0;
  return result;
}

// The kind is stored unchecked; MemImg_Create refuses one outside 0 to 3 when it is used.
int MemImg_SetScreen32Bit(int kind) {
  MemImg_DefaultKind = kind;
  return 0;
}

// Null keeps the current area. The rectangle is not clipped to an image here.
int MemImg_SetDrawArea(const MemImgRect* rect) {
  if (rect != nullptr) MemImg_DrawArea = *rect;
  return 0;
}

int MemImg_SetBlendMode(int mode, int param) {
  MemImg_BlendMode = mode;
  MemImg_BlendParam = std::clamp(param, 0, 255);
  return 0;
}

int MemImg_SetDrawBright(uint32_t rgb) {
  MemImg_DrawBright = rgb;
  return 0;
}

// Builds a ramp about borderRange + 1 levels wide that moves up the index as borderParam grows.
// With range 63 and parameter 128, s is 640 and k is -384: index 96 gives 0, 100 gives 16, and 160
// reaches 256, clamped to 255. Parameter 0 gives 255 throughout, and 256 gives 0 throughout.
void MemImg_SetBorderParam(int borderParam, int borderRange) {
  const int n = borderRange + 1;
  // A range of -1 or less would divide by zero or a negative number, so the table becomes full
  // weight instead.
  if (n <= 0) {
    std::fill(std::begin(MemImg_BlendImageWeight), std::end(MemImg_BlendImageWeight), uint8_t{255});
    return;
  }
  const int64_t s = (int64_t{65536 / n} + 256) * borderParam / 256;
  const int64_t k = 256 - s;
  for (int i = 0; i < 256; ++i) {
    const int64_t v = int64_t{i} * 256 / n + k;
    MemImg_BlendImageWeight[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
  }
}

// Has to run before anything reads the three tables; running it again writes the same values.
int MemImg_InitTables() {
  for (int i = 0; i < 256; ++i) {
    // The column is the signed factor plus 255, covering -255 to 255, and division truncates
    // toward zero: row 100, column 127 is 100 * -128 / 255 = -50. Column 511 matches no factor and
    // is set to 0.
    for (int j = 0; j < 511; ++j) MemImg_SignedMulTable[i][j] = i * (j - 255) / 255;
    MemImg_SignedMulTable[i][511] = 0;
    for (int j = 0; j < 256; ++j) MemImg_ProductTable[i][j] = i * j / 255;
  }
  for (int k = 0; k < 64; ++k)
    for (int a = 0; a < 64; ++a)
      for (int b = 0; b < 64; ++b) MemImg_MixTable6[k][a][b] = uint8_t((a * k + b * (63 - k)) / 63);
  // Weight 63 yields a and weight 0 yields b; weight 21 with a = 60 and b = 0 gives 1260 / 63 =
  // 20.
  return 0;
}

}  // namespace ZeRad
