// BMP reading and writing and the bitmap conversions. The kinds the library keeps as they are
// (palette, 16/24/32-bit, the four known bit-field layouts, RLE) are decoded directly; every
// other depth, bit-field layout or header variant is drawn into a top-down 24-bit image by the
// software bitmap decoder below, which stands where the Windows graphics device interface did.
#include "library/image/bmp.h"

#include <cstring>
#include <vector>

#include "library/core/log.h"
#include "library/image/block_compression.h"
#include "library/image/color_pack.h"
#include "library/image/image_bytes.h"
#include "library/image/image_file_write.h"
#include "library/image/image_memory.h"
#include "library/image/pixel_convert.h"

namespace ZeRad {
namespace {

// Reads BMP bytes into a BASEIMAGE, writes an image back out as BMP and converts between an image
// and a bitmap header with its bits. The reader fills a BmpLayout from the header, then unpacks
// run-length data, widens 1- and 4-bit indices to bytes, copies rows as stored, or falls back to
// DecodeToRgb24, which ConvertDIBToBaseImage shares. Decoded rows run top first, with bottomUp
// choosing the stored row that feeds each. New pixel buffers come from the ImageMem allocators and
// are handed over only on success.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3;

// The header facts the decoders work from, filled from a file or from a BMP_INFO. Sizes are 64-bit
// so that products with a pitch do not overflow. Palette entries that are never filled stay zero,
// so an index that hits one gives black.
struct BmpLayout {
  int64_t width = 0;
  int64_t height = 0;  // absolute
  bool bottomUp = true;
  int bits = 0;
  uint32_t compression = 0;
  uint32_t masks[3] = {0, 0, 0};
  uint8_t palette[256][4] = {};  // {b, g, r, reserved}
  int paletteCount = 0;
};

// Rounds bits up to bytes, then bytes up to a multiple of four: 33 pixels of 1 bit need 5 bytes
// and take 8.
int64_t FilePitch(int64_t bits, int64_t width) {
  const int64_t bitsPerRow = bits * width;
  return (bitsPerRow / 8 + (bitsPerRow % 8 != 0 ? 1 : 0) + 3) / 4 * 4;
}

// Expects the absolute height; a negative one, which only marks a top-down bitmap, would be
// refused.
bool SizeOk(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kBaseImageMaxSide && height <= kBaseImageMaxSide;
}

// Decodes RLE8 or RLE4 data into one byte per pixel; the output must be zero-filled. Runs,
// literals and deltas that leave the image are clipped; the walk ends with the data.
void DecodeRle(const ImageBytes& in, uint64_t pos, int bits, const BmpLayout& L, uint8_t* out,
               int64_t pitch) {
  int64_t x = 0;
  // Stored rows may start at the bottom, but out is filled top first, so the walk starts at the
  // last row and moves up.
  int64_t row = L.bottomUp ? L.height - 1 : 0;
  const int64_t step = L.bottomUp ? -1 : 1;
  // x advances even when the pixel is clipped, so the pixels after it keep their true column.
  const auto put = [&](uint8_t value) {
    if (x >= 0 && x < L.width && row >= 0 && row < L.height) out[row * pitch + x] = value;
    ++x;
  };
  while (in.Has(pos, 2)) {
    const uint8_t n = in.U8(pos);
    const uint8_t v = in.U8(pos + 1);
    pos += 2;
    if (n != 0) {
      for (int i = 0; i < n; ++i) {
        // A 4-bit run alternates the two halves of v, high half first: length 3 with 0x5A gives 5,
        // 10, 5.
        put(bits == 8 ? v : static_cast<uint8_t>((i & 1) ? (v & 15) : (v >> 4)));
      }
      continue;
    }
    // A zero count makes the second byte a code: 0 ends the row, 1 ends the bitmap, 2 moves the
    // position, and 3 or more announces that many literal pixels.
    if (v == 0) {
      x = 0;
      row += step;
    } else if (v == 1) {
      return;
    } else if (v == 2) {
      if (!in.Has(pos, 2)) return;
      x += in.U8(pos);
      // The vertical move follows the storage direction, so it goes up in the output of a
      // bottom-up bitmap.
      row += step * in.U8(pos + 1);
      pos += 2;
    } else {
      // Two 4-bit pixels share a byte, so 5 literals take 3 bytes.
      const uint64_t bytes = bits == 8 ? v : (v + 1u) / 2u;
      if (!in.Has(pos, bytes)) return;
      for (int i = 0; i < v; ++i) {
        const uint8_t b = in.U8(pos + (bits == 8 ? i : i / 2));
        put(bits == 8 ? b : static_cast<uint8_t>((i & 1) ? (b & 15) : (b >> 4)));
      }
      // Literal data is padded to an even length: after 3 bytes the position moves by 4. Without
      // this the next pair would be read one byte off.
      pos += (bytes + 1) & ~uint64_t{1};
    }
    // Rows only ever move in the direction of step, so once the walk leaves the image it cannot
    // come back.
    if (row < 0 || row >= L.height) return;
  }
}

// Lowest set bit and run length of a mask.
void MaskShiftWidth(uint32_t mask, int* shift, int* width) {
  *shift = 0;
  *width = 0;
  // An empty mask has no set bit to find, and the search below would shift past bit 31.
  if (mask == 0) return;
  while (((mask >> *shift) & 1u) == 0) ++*shift;
  while (*shift + *width < 32 && ((mask >> (*shift + *width)) & 1u) != 0) ++*width;
}

// Scales a field of whatever width to 0..255 by truncating division: 16 in a 5-bit field gives
// 131, and an 8-bit field is unchanged. The arithmetic is 64-bit because a 32-bit field times 255
// would overflow. A channel with no mask reads as 0.
uint8_t MaskTo8(uint32_t v, uint32_t mask, int shift, int width) {
  if (width == 0) return 0;
  const uint64_t f = (v & mask) >> shift;
  return static_cast<uint8_t>(f * 255u / ((1ull << width) - 1u));
}

// The software bitmap decoder: any depth 1..32 with palette, default or bit-field masks, RLE8
// and RLE4, into a new top-down R8G8B8 image. -1 for what no bitmap describes.
int DecodeToRgb24(const ImageBytes& in, uint64_t dataOffset, const BmpLayout& L, BASEIMAGE* image,
                  int formatOnly) {
  const int bits = L.bits;
  const bool rle = L.compression == kBiRle8 || L.compression == kBiRle4;
  // Run-length data is tied to one depth, 8 bits for RLE8 and 4 bits for RLE4; a mixed pair is
  // refused.
  if (rle && bits != (L.compression == kBiRle8 ? 8 : 4)) return -1;
  if (!rle && L.compression != kBiRgb && L.compression != kBiBitFields) return -1;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return -1;
  }
  // Bit-field masks need a whole 2- or 4-byte pixel value to be applied to.
  if (L.compression == kBiBitFields && bits != 16 && bits != 32) return -1;
  const int64_t pitch = BaseImagePitch(L.width, 3);
  SetupFullColorFormat(&image->ColorFormat);
  image->Width = static_cast<int32_t>(L.width);
  image->Height = static_cast<int32_t>(L.height);
  // A format query gets the format and size but no pitch, as there is no buffer for it to
  // describe.
  if (formatOnly) {
    image->Pitch = 0;
    return 0;
  }
  auto* out = static_cast<uint8_t*>(ImageMem_AllocZeroed(static_cast<uint64_t>(pitch * L.height)));
  if (out == nullptr) {
    AppendLogUtf16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    return -1;
  }

  uint32_t masks[3];
  if (L.compression == kBiBitFields) {
    std::memcpy(masks, L.masks, sizeof(masks));
  } else if (bits == 16) {
    masks[0] = 0x7C00; masks[1] = 0x3E0; masks[2] = 0x1F;
  } else {
    // These defaults matter for 32 bits only; 24-bit rows are copied as they are and smaller
    // depths go through the palette.
    masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF;
  }
  int shifts[3], widths[3];
  for (int i = 0; i < 3; ++i) MaskShiftWidth(masks[i], &shifts[i], &widths[i]);

  std::vector<uint8_t> indices;
  int64_t indexPitch = 0;
  // Run-length data cannot be read row by row, since rows have no fixed length and deltas can skip
  // ahead. It is expanded first into one index per pixel, already top first; skipped pixels keep
  // index 0.
  if (rle) {
    indexPitch = L.width;
    indices.assign(static_cast<size_t>(L.width * L.height), 0);
    DecodeRle(in, dataOffset, bits, L, indices.data(), indexPitch);
  }
  const int64_t filePitch = FilePitch(bits, L.width);
  std::vector<uint8_t> rowBuf(static_cast<size_t>(filePitch));
  for (int64_t y = 0; y < L.height; ++y) {
    uint8_t* dst = out + y * pitch;
    const uint8_t* src;
    if (rle) {
      src = indices.data() + y * indexPitch;
    } else {
      // With 10 bottom-up rows, output row 0 is stored row 9.
      const int64_t fileRow = L.bottomUp ? L.height - 1 - y : y;
      in.CopyOut(rowBuf.data(), dataOffset + static_cast<uint64_t>(fileRow * filePitch),
                 static_cast<uint64_t>(filePitch));
      src = rowBuf.data();
    }
    for (int64_t x = 0; x < L.width; ++x, dst += 3) {
      if (bits <= 8) {
        int index;
        if (rle) {
          index = src[x];
        } else {
          const int64_t bit = x * bits;
          // The leftmost pixel sits in the highest bits of its byte: for 2-bit pixels, x = 1
          // starts at bit 2 and is shifted down by 4; for 8-bit pixels the shift is 0.
          const int shift = 8 - bits - static_cast<int>(bit % 8);
          index = (src[bit / 8] >> shift) & ((1 << bits) - 1);
        }
        dst[0] = L.palette[index][0];
        dst[1] = L.palette[index][1];
        dst[2] = L.palette[index][2];
      } else if (bits == 24) {
        std::memcpy(dst, src + x * 3, 3);
      } else {
        const int bytes = bits / 8;
        uint32_t v = 0;
        // Pixel values are stored low byte first, in 2 or 4 bytes.
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(src[x * bytes + i]) << (8 * i);
        // The masks run red, green, blue while the output bytes run blue, green, red, so mask 0
        // feeds byte 2.
        dst[2] = MaskTo8(v, masks[0], shifts[0], widths[0]);
        dst[1] = MaskTo8(v, masks[1], shifts[1], widths[1]);
        dst[0] = MaskTo8(v, masks[2], shifts[2], widths[2]);
      }
    }
  }
  // The pitch and buffer are set together at the end, once all rows are written.
  image->Pitch = static_cast<int32_t>(pitch);
  image->Pixels = out;
  return 0;
}

// The palette is cleared here because SetupPaletteColorFormat leaves it alone; entries from copied
// up to 255 are then black. The fourth byte is forced to 0, so the file's reserved byte is not
// carried into the image.
void SetPaletteFormat(const BmpLayout& L, int copied, int maxIndex, COLORFORMAT* f) {
  SetupPaletteColorFormat(f);
  std::memset(f->Palette, 0, sizeof(f->Palette));
  for (int i = 0; i < copied; ++i) {
    std::memcpy(f->Palette[i], L.palette[i], 3);
    f->Palette[i][3] = 0;
  }
  f->MaxPaletteIndex = maxIndex;
}

}  // namespace

// Returns 0 with the image filled, or -1. With formatOnly set, the format and size are filled in
// and no pixel buffer is made. Some fields may already be written when -1 comes back, so the image
// must not be used then.
int BaseImage_Decode_Bmp(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly) {
  const ImageBytes in(file);
  // 54 bytes cover the file header and the smallest info header, so the fixed offsets read below
  // lie inside the data.
  if (!in.Has(0, 14 + 40) || in.U8(0) != 'B' || in.U8(1) != 'M') return -1;
  const uint32_t dataOffset = in.U32(10);
  const uint32_t headerSize = in.U32(14);
  BmpLayout L;
  const int32_t width = in.I32(18);
  const int32_t height = in.I32(22);
  L.width = width;
  L.bottomUp = height > 0;
  // The negation is done in 64 bits, as the lowest 32-bit value has no positive counterpart in 32
  // bits.
  L.height = height < 0 ? -static_cast<int64_t>(height) : height;
  L.bits = in.U16(28);
  L.compression = in.U32(30);
  // A file of no rows is an image of no rows for the kinds kept as they stand in the file; the
  // kinds that are unpacked or drawn need rows (checked at each below).
  const bool noRows = L.height == 0;
  if (!SizeOk(L.width, noRows ? 1 : L.height)) return -1;
  // The palette follows the info header, at the size its size field gives, not always after 40
  // bytes: newer writers put larger headers (108 and 124 bytes) before it, and a palette read
  // from 54 would take their header fields for colours. The bit-field masks lie at 54 both after
  // a 40-byte header and inside the larger headers, whose first fields after 40 they are.
  if (L.bits >= 1 && L.bits <= 8) {
    // A size field below 40 counts as 40, so the palette never starts before byte 54; a size of
    // 124 puts it at 138.
    const uint64_t paletteAt = 14 + static_cast<uint64_t>(headerSize < 40 ? 40 : headerSize);
    // At most 8 bits reach this point, so the count is at most 256 and fits the table.
    L.paletteCount = 1 << L.bits;
    for (int i = 0; i < L.paletteCount; ++i) {
      in.CopyOut(L.palette[i], paletteAt + 4u * static_cast<uint64_t>(i), 4);
    }
  }
  if (L.compression == kBiBitFields) {
    for (int i = 0; i < 3; ++i) L.masks[i] = in.U32(54 + 4u * static_cast<uint64_t>(i));
  }
  // A format query may be given just the start of a file, so the pixel offset is checked only when
  // pixels are wanted.
  if (!formatOnly && dataOffset >= in.size()) return -1;

  const int64_t filePitch = FilePitch(L.bits, L.width);
  image->MipCount = 0;
  image->ImageCount = 0;
  COLORFORMAT& f = image->ColorFormat;

  // Run-length encoded palette images.
  if ((L.compression == kBiRle8 && L.bits == 8) || (L.compression == kBiRle4 && L.bits == 4)) {
    if (noRows) return -1;
    const bool rle8 = L.compression == kBiRle8;
    SetPaletteFormat(L, rle8 ? 256 : 16, 255, &f);
    // RLE4 is unpacked to a byte per pixel, so its pitch follows the width and not the 4-bit file
    // pitch: width 5 gives 8, where the file pitch would be 4.
    const int64_t pitch = rle8 ? filePitch : (L.width + 3) / 4 * 4;
    image->Width = width;
    image->Height = static_cast<int32_t>(L.height);
    image->Pitch = static_cast<int32_t>(pitch);
    if (formatOnly) return 0;
    // Zero-filled because deltas, early row ends and data that stops short leave pixels unwritten;
    // these show palette entry 0.
    auto* out = static_cast<uint8_t*>(ImageMem_AllocZeroed(static_cast<uint64_t>(pitch * L.height)));
    if (out == nullptr) return -1;
    DecodeRle(in, dataOffset, L.bits, L, out, pitch);
    image->Pixels = out;
    return 0;
  }
  // What is left with a run-length kind has a depth that does not match it.
  if (L.compression == kBiRle8 || L.compression == kBiRle4) return -1;

  // 1- and 4-bit palette images unpacked to one byte per pixel.
  if (L.compression == kBiRgb && (L.bits == 1 || L.bits == 4)) {
    if (noRows) return -1;
    SetPaletteFormat(L, L.bits == 1 ? 2 : 16, 15, &f);
    const int64_t pitch = (L.width + 3) / 4 * 4;
    image->Width = width;
    image->Height = static_cast<int32_t>(L.height);
    image->Pitch = static_cast<int32_t>(pitch);
    if (formatOnly) return 0;
    auto* out = static_cast<uint8_t*>(ImageMem_AllocZeroed(static_cast<uint64_t>(pitch * L.height)));
    if (out == nullptr) return -1;
    std::vector<uint8_t> row(static_cast<size_t>(filePitch));
    for (int64_t y = 0; y < L.height; ++y) {
      const int64_t fileRow = L.bottomUp ? L.height - 1 - y : y;
      in.CopyOut(row.data(), dataOffset + static_cast<uint64_t>(fileRow * filePitch),
                 static_cast<uint64_t>(filePitch));
      uint8_t* dst = out + y * pitch;
      for (int64_t x = 0; x < L.width; ++x) {
        // High bits come first: at 1 bit, x = 9 is bit 6 of byte 1; at 4 bits, an even x takes the
        // upper half of its byte.
        dst[x] = L.bits == 1 ? static_cast<uint8_t>((row[x / 8] >> (7 - x % 8)) & 1)
                             : static_cast<uint8_t>((x & 1) ? (row[x / 2] & 15) : (row[x / 2] >> 4));
      }
    }
    image->Pixels = out;
    return 0;
  }

  // Kinds kept as they are in the file, rows turned top first.
  bool direct = false;
  if (L.compression == kBiRgb && (L.bits == 8 || L.bits == 24 || L.bits == 32 || L.bits == 16)) {
    direct = true;
    if (L.bits == 8) SetPaletteFormat(L, 256, 255, &f);
    if (L.bits == 24) SetupFullColorFormat(&f);
    if (L.bits == 32) SetupARGB8ColorFormat(&f);
    if (L.bits == 16) SetupX1R5G5B5ColorFormat(&f);
  } else if (L.compression == kBiBitFields && (L.bits == 16 || L.bits == 32)) {
    const uint32_t r = L.masks[0], g = L.masks[1], b = L.masks[2];
    if (L.bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) {
      SetupXRGB8ColorFormat(&f);
      direct = true;
    } else if (L.bits == 32 && r == 0xFF000000u && g == 0xFF0000 && b == 0xFF00) {
      // No fixed setter has this layout, with colour in the upper three bytes, so the general
      // constructor derives the shifts 24, 16 and 8 and marks the low byte as unused.
      SetupColorFormat(&f, 32, r, g, b, 0);
      direct = true;
    } else if (L.bits == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F) {
      SetupR5G6B5ColorFormat(&f);
      direct = true;
    } else if (L.bits == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F) {
      SetupX1R5G5B5ColorFormat(&f);
      direct = true;
    }
  }
  // Here are 2-bit images, bit fields with other masks, and depths or kinds that DecodeToRgb24
  // itself refuses.
  if (!direct) {
    if (noRows) return -1;
    // The fields set above are dropped, so the fallback starts from an empty image.
    std::memset(image, 0, sizeof(*image));
    return DecodeToRgb24(in, dataOffset, L, image, formatOnly);
  }
  image->Width = width;
  image->Height = static_cast<int32_t>(L.height);
  image->Pitch = static_cast<int32_t>(filePitch);
  if (formatOnly) return 0;
  // One row at least, so that an image of no rows still has its own pixel buffer.
  auto* out = static_cast<uint8_t*>(ImageMem_Alloc(static_cast<uint64_t>(filePitch * (noRows ? 1 : L.height))));
  if (out == nullptr) return -1;
  for (int64_t y = 0; y < L.height; ++y) {
    const int64_t fileRow = L.bottomUp ? L.height - 1 - y : y;
    // The image pitch equals the file pitch, so a row is copied whole with its padding.
    in.CopyOut(out + y * filePitch, dataOffset + static_cast<uint64_t>(fileRow * filePitch),
               static_cast<uint64_t>(filePitch));
  }
  image->Pixels = out;
  return 0;
}

// Returns 0 with the file in out, 1 when the colour layout has no BMP form here, or -1 on failure.
// It works on a shallow copy of the source, and freeOld 0 keeps the caller's pixels when that copy
// is decompressed.
int BaseImage_Encode_Bmp(const BASEIMAGE* source, std::vector<uint8_t>* out) {
  BASEIMAGE image = *source;
  // A reference into the local copy: after the decompression below it describes the decoded
  // pixels, not the compressed ones.
  const COLORFORMAT& f = image.ColorFormat;
  if (image.Pixels == nullptr || image.Width <= 0 || image.Height <= 0) return -1;
  // Block-compressed data has no rows of pixels to copy (taken by its colour bits, its bytes
  // would land in the file as palette indices): the file is written from a decoded copy, as the
  // PNG and JPEG writers do, and the caller's image stays as it was.
  if (f.Format != 0 && DecompressBaseImage(&image, 0) != 0) return -1;
  const DecodedCopy decoded(image, *source);
  // Formats described by channels carry no colour masks to write from.
  if (f.ChannelCount != 0) return 1;
  const int colorBits = f.ColorBits;
  if (colorBits != 8 && colorBits != 16 && colorBits != 24 && colorBits != 32) return 1;
  const bool pal = colorBits == 8;
  // Width 5 gives 8 bytes a row with a palette and 16 bytes, from 15, in 24-bit colour.
  const int64_t pitch = pal ? (static_cast<int64_t>(image.Width) + 3) / 4 * 4
                            : (static_cast<int64_t>(image.Width) * 3 + 3) / 4 * 4;
  // The headers take 14 + 40 = 54 bytes, and a palette adds 256 * 4 = 1024.
  const uint32_t offset = pal ? 1078 : 54;
  const uint64_t total = offset + static_cast<uint64_t>(pitch) * image.Height;
  // The file's size field has 32 bits.
  if (total > 0xFFFFFFFFull) return -1;
  try {
    // The zero fill also serves as the row padding and as the header fields not written below,
    // such as compression 0.
    out->assign(static_cast<size_t>(total), 0);
  } catch (...) {
    AppendLogUtf16(u"グラフィック保存用メモリの確保に失敗しました\n");
    return -1;
  }
  uint8_t* p = out->data();
  const auto put16 = [](uint8_t* at, uint32_t v) { at[0] = static_cast<uint8_t>(v); at[1] = static_cast<uint8_t>(v >> 8); };
  const auto put32 = [](uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
  };
  p[0] = 'B';
  p[1] = 'M';
  put32(p + 2, static_cast<uint32_t>(total));
  put32(p + 10, offset);
  put32(p + 14, 40);
  put32(p + 18, static_cast<uint32_t>(image.Width));
  // A positive height declares the rows bottom first, which is why the loop below writes row y at
  // Height - 1 - y.
  put32(p + 22, static_cast<uint32_t>(image.Height));
  put16(p + 26, 1);
  put16(p + 28, pal ? 8 : 24);
  if (pal) {
    for (int i = 0; i < 256; ++i) {
      std::memcpy(p + 54 + i * 4, f.Palette[i], 3);
      p[54 + i * 4 + 3] = 0;
    }
  }
  const auto* pixels = static_cast<const uint8_t*>(image.Pixels);
  for (int y = 0; y < image.Height; ++y) {
    const uint8_t* src = pixels + static_cast<int64_t>(y) * image.Pitch;
    uint8_t* dst = p + offset + static_cast<int64_t>(image.Height - 1 - y) * pitch;
    if (pal) {
      // Only Width bytes are copied, as the image's own pitch may differ from the file's.
      std::memcpy(dst, src, static_cast<size_t>(image.Width));
      continue;
    }
    const int bpp = f.BytesPerPixel;
    // With blue in the lowest byte the pixel already has BMP byte order; with red there, bytes 0
    // and 2 change places.
    const bool rgbOuter = f.RedMask == 0xFF0000 && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF;
    const bool bgrOuter = f.RedMask == 0xFF && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF0000;
    for (int x = 0; x < image.Width; ++x, dst += 3) {
      const uint8_t* s = src + static_cast<int64_t>(x) * bpp;
      if (bpp == 4 && bgrOuter) {
        dst[0] = s[2]; dst[1] = s[1]; dst[2] = s[0];
      } else if ((bpp == 4 || bpp == 3) && rgbOuter) {
        dst[0] = s[0]; dst[1] = s[1]; dst[2] = s[2];
      } else if (bpp == 2) {
        const uint32_t v = static_cast<uint32_t>(s[0] | s[1] << 8);
        const auto top = [v](uint32_t mask, int shift, int width) -> uint8_t {
          if (width == 0) return 0;
          const uint32_t field = (v & mask) >> shift;
          // Fields are widened by shifting, not by the division MaskTo8 uses: a 5-bit 31 becomes
          // 248 here and 255 there. A 16-bit image written and read back can therefore change
          // slightly.
          return static_cast<uint8_t>(width <= 8 ? field << (8 - width) : field >> (width - 8));
        };
        dst[0] = top(f.BlueMask, f.BlueShift, f.BlueWidth);
        dst[1] = top(f.GreenMask, f.GreenShift, f.GreenWidth);
        dst[2] = top(f.RedMask, f.RedShift, f.RedWidth);
      } else {
        int r = 0, g = 0, b = 0;
        // Remaining layouts, such as 24-bit with red in the lowest byte, are fetched pixel by
        // pixel.
        GetBaseImagePixel(&image, x, y, &r, &g, &b, nullptr);
        dst[0] = static_cast<uint8_t>(b); dst[1] = static_cast<uint8_t>(g); dst[2] = static_cast<uint8_t>(r);
      }
    }
  }
  return 0;
}

int SaveBaseImageToBmp(const char16_t* path, const BASEIMAGE* image) {
  std::vector<uint8_t> bytes;
  // Encoding finishes before the path is touched, so a failed encode leaves an existing file
  // alone.
  const int result = BaseImage_Encode_Bmp(image, &bytes);
  if (result == 1) return 0;  // a depth the format cannot hold: nothing written
  if (result != 0) return -1;
  if (ImageFile_WriteAll(path, bytes) != 0) {
    AppendLogUtf16(u"ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
    return -1;
  }
  return 0;
}

// Only top-down bitmaps, marked by a negative height, can share their bits, since image rows run
// top first. Bottom-up and palette bitmaps go through the decoder and get a new buffer even when
// copy is 0, so the caller must look at the result to know who owns the pixels.
int ConvertDIBToBaseImage(const BMP_INFO* info, const void* bits, BASEIMAGE* image, int copy) {
  std::memset(image, 0, sizeof(*image));
  const int64_t width = info->Width;
  const int64_t height = info->Height < 0 ? -static_cast<int64_t>(info->Height) : info->Height;
  if (!SizeOk(width, height) || bits == nullptr) return -1;
  COLORFORMAT& f = image->ColorFormat;
  const int bitCount = info->BitCount;
  bool direct = false;
  if (info->Height < 0 && info->Compression == kBiBitFields && (bitCount == 16 || bitCount == 24 || bitCount == 32)) {
    uint32_t masks[3];
    // With bit fields, the first 12 bytes of Colors hold masks and not palette entries.
    std::memcpy(masks, info->Colors, sizeof(masks));
    SetupColorFormat(&f, bitCount, masks[0], masks[1], masks[2], 0);
    direct = true;
  } else if (info->Height < 0 && info->Compression == kBiRgb && bitCount == 16) {
    SetupX1R5G5B5ColorFormat(&f);
    RecalcColorFormatNoneMask(&f);
    direct = true;
  } else if (info->Height < 0 && info->Compression == kBiRgb && bitCount == 24) {
    SetupFullColorFormat(&f);
    RecalcColorFormatNoneMask(&f);
    direct = true;
  } else if (info->Height < 0 && info->Compression == kBiRgb && bitCount == 32) {
    // A top-down 32-bit bitmap without bit fields holds blue, green, red and an unused byte.
    SetupXRGB8ColorFormat(&f);
    direct = true;
  }
  if (direct) {
    const int64_t pitch = BaseImagePitch(width, bitCount / 8);
    image->Width = static_cast<int32_t>(width);
    image->Height = static_cast<int32_t>(height);
    image->Pitch = static_cast<int32_t>(pitch);
    if (!copy) {
      // The image only borrows the caller's memory here: the bits must outlive it and must not be
      // released through it.
      image->Pixels = const_cast<void*>(bits);
      return 0;
    }
    image->Pixels = ImageMem_Alloc(static_cast<uint64_t>(pitch * height));
    if (image->Pixels == nullptr) return -1;
    std::memcpy(image->Pixels, bits, static_cast<size_t>(pitch * height));
    return 1;
  }
  // Everything else through the software bitmap decoder, over the bits as one span.
  BmpLayout L;
  L.width = width;
  L.height = height;
  L.bottomUp = info->Height > 0;
  L.bits = bitCount;
  L.compression = info->Compression;
  if (bitCount >= 1 && bitCount <= 8) {
    L.paletteCount = 1 << bitCount;
    // The full table for the depth is copied whatever ClrUsed says, so Colors must hold that many
    // entries.
    std::memcpy(L.palette, info->Colors, static_cast<size_t>(L.paletteCount) * 4);
  }
  // Palette and masks share the same bytes. Both are copied, and the depth and compression decide
  // which one the decoder reads.
  std::memcpy(L.masks, info->Colors, sizeof(L.masks));
  uint64_t size = 0;
  if (info->Compression == kBiRle8 || info->Compression == kBiRle4) {
    // The length of run-length data does not follow from the width and height, so the caller must
    // have filled in SizeImage.
    size = info->SizeImage;
  } else {
    size = static_cast<uint64_t>(FilePitch(bitCount, width) * height);
  }
  const ImageBytes in(std::span<const uint8_t>(static_cast<const uint8_t*>(bits), static_cast<size_t>(size)));
  if (DecodeToRgb24(in, 0, L, image, 0) != 0) {
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  return 1;
}

int ConvertBaseImageToDIB(const BASEIMAGE* image, BMP_INFO* info, void** bits, int copy,
                          int fullColor) {
  std::memset(info, 0, sizeof(*info));
  info->Size = 40;
  info->Width = image->Width;
  // The negative height declares the rows top first, so they can be shared or copied without
  // turning them over.
  info->Height = -image->Height;
  info->Planes = 1;
  info->Compression = kBiRgb;
  const COLORFORMAT& f = image->ColorFormat;
  const int64_t w = image->Width;
  const int64_t h = image->Height;
  const auto* src = static_cast<const uint8_t*>(image->Pixels);
  // With fullColor set, a palette image skips this branch and is expanded to 24 bits below.
  if (f.ColorBits == 8 && f.BytesPerPixel == 1 && !fullColor) {
    info->BitCount = 8;
    std::memcpy(info->Colors, f.Palette, sizeof(info->Colors));
    const int64_t pitch = (w + 3) / 4 * 4;
    // A bitmap header has no pitch field: readers assume rows padded to four bytes, so the buffer
    // can be shared only when the image's pitch is exactly that.
    if (!copy && image->Pitch == pitch) {
      *bits = image->Pixels;
      return 0;
    }
    auto* out = static_cast<uint8_t*>(ImageMem_AllocZeroed(static_cast<uint64_t>(pitch * h)));
    if (out == nullptr) return -1;
    for (int64_t y = 0; y < h; ++y) std::memcpy(out + y * pitch, src + y * image->Pitch, static_cast<size_t>(w));
    *bits = out;
    return 1;
  }
  info->BitCount = 24;
  const int64_t pitch = (w * 3 + 3) / 4 * 4;
  // Only this layout matches 24-bit bitmap bytes as it stands; others are converted by the blit
  // below.
  const bool rgb24 = f.Format == 0 && f.ChannelCount == 0 && f.ColorBits == 24 &&
                     f.RedMask == 0xFF0000 && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF;
  if (rgb24 && !copy && image->Pitch == pitch) {
    *bits = image->Pixels;
    return 0;
  }
  auto* out = static_cast<uint8_t*>(ImageMem_AllocZeroed(static_cast<uint64_t>(pitch * h)));
  if (out == nullptr) return -1;
  if (rgb24) {
    // Copied row by row because the two pitches may differ; the padding stays zero.
    for (int64_t y = 0; y < h; ++y) std::memcpy(out + y * pitch, src + y * image->Pitch, static_cast<size_t>(w * 3));
  } else if (w > 0 && h > 0) {
    COLORFORMAT rgb;
    SetupFullColorFormat(&rgb);
    const BLIT_RECT rc{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    ConvertPixelsBlit(out, static_cast<int>(pitch), &rgb, image->Pixels, image->Pitch, &f, nullptr,
                      0, nullptr, 0, 0, &rc, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  *bits = out;
  return 1;
}

}  // namespace ZeRad
