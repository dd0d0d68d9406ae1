// Reading "BGRA" and "DBIM". A file that ends before the pixels or the palette it declares is
// refused, as a failed read. Stored sizes are checked against each other: a DBIM whose format
// fields contradict each other, or whose pitch does not hold a row, is refused; one whose stored
// data size is smaller than its format, pitch, levels and faces describe keeps zero for the rest.
#include "library/image/raw_image.h"

#include <cstring>

#include "library/image/image_bytes.h"
#include "library/image/image_memory.h"

namespace ZeRad {

int BaseImage_Decode_Bgra(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly) {
  const ImageBytes in(file);
  if (!in.Has(0, 16) || std::memcmp(in.data(), "BGRA", 4) != 0) return -1;
  const uint32_t sizes = in.U32(4);
  if (sizes != 0x08080808u && sizes != 0x10101010u) return -1;
  const int64_t width = in.U32(8);
  const int64_t height = in.U32(12);
  if (width > kBaseImageMaxSide || height > kBaseImageMaxSide) return -1;
  SetupARGB8ColorFormat(&image->ColorFormat);
  image->Width = static_cast<int32_t>(width);
  image->Height = static_cast<int32_t>(height);
  image->Pitch = static_cast<int32_t>(width * 4);
  if (formatOnly) return 0;
  const uint64_t pixelBytes = static_cast<uint64_t>(width * height) * (sizes == 0x08080808u ? 4 : 8);
  if (pixelBytes != 0 && !in.Has(16, pixelBytes)) return -1;
  auto* out = static_cast<uint8_t*>(ImageMem_Alloc(static_cast<uint64_t>(width * height * 4)));
  if (out == nullptr) return -1;
  if (sizes == 0x08080808u) {
    in.CopyOut(out, 16, static_cast<uint64_t>(width * height * 4));
  } else {
    for (int64_t y = 0; y < height; ++y) {
      for (int64_t x = 0; x < width; ++x) {
        const int64_t i = y * width + x;
        const uint64_t at = 16 + static_cast<uint64_t>(i) * 8;
        for (int c = 0; c < 4; ++c) out[i * 4 + c] = in.U8(at + 2 * c + 1);
      }
    }
  }
  image->Pixels = out;
  return 0;
}

int BaseImage_Decode_Dbim(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly) {
  const ImageBytes in(file);
  if (!in.Has(0, 41) || std::memcmp(in.data(), "DBIM", 4) != 0) return -1;
  std::memset(image, 0, sizeof(*image));
  COLORFORMAT& f = image->ColorFormat;
  const int32_t width = in.I32(4);
  const int32_t height = in.I32(8);
  const int32_t pitch = in.I32(12);
  const int32_t mipCount = in.I32(16);
  const int32_t imageCount = in.I32(20);
  const uint32_t dataOffset = in.U32(24);
  const uint32_t dataSize = static_cast<uint32_t>(in.U64(28));
  f.Format = in.U8(36);
  f.ChannelCount = in.U8(37);
  f.ChannelBits = in.U8(38);
  f.FloatFlag = in.U8(39);
  f.BytesPerPixel = in.U8(40);
  if (f.Format == 0 && (f.ChannelCount == 0 || f.ChannelBits == 0)) {
    if (!in.Has(41, 31)) return -1;
    f.ColorBits = in.U8(41);
    f.NoneShift = in.U8(42);
    f.NoneWidth = in.U8(43);
    f.RedWidth = in.U8(44);
    f.GreenWidth = in.U8(45);
    f.BlueWidth = in.U8(46);
    f.AlphaWidth = in.U8(47);
    f.RedShift = in.U8(48);
    f.GreenShift = in.U8(49);
    f.BlueShift = in.U8(50);
    f.AlphaShift = in.U8(51);
    f.RedMask = in.U32(52);
    f.GreenMask = in.U32(56);
    f.BlueMask = in.U32(60);
    f.AlphaMask = in.U32(64);
    f.NoneMask = in.U32(68);
    if (f.ColorBits <= 8) {
      if (!in.Has(72, 4)) return -1;
      const uint64_t entries = 1ull << f.ColorBits;
      if (!in.Has(76, entries * 4)) return -1;
      f.MaxPaletteIndex = in.I32(72);
      in.CopyOut(f.Palette, 76, entries * 4);
    }
  }
  // The stored fields must describe an image this library can hold.
  const bool plain = f.Format == 0;
  if (f.Format > 7 || width < 0 || height < 0 || width > kBaseImageMaxSide ||
      height > kBaseImageMaxSide || mipCount < 0 || mipCount > 32 ||
      (imageCount != 0 && imageCount != 6)) {
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  if (plain) {
    const bool channels = f.ChannelCount != 0 && f.ChannelBits != 0;
    const int expected = channels ? f.ChannelCount * f.ChannelBits / 8 : f.ColorBits / 8;
    const bool shiftsOk = f.RedShift < 32 && f.GreenShift < 32 && f.BlueShift < 32 && f.AlphaShift < 32 &&
                          f.RedWidth <= 32 && f.GreenWidth <= 32 && f.BlueWidth <= 32 && f.AlphaWidth <= 32;
    if (f.BytesPerPixel == 0 || f.BytesPerPixel != expected || !shiftsOk ||
        static_cast<int64_t>(pitch) < static_cast<int64_t>(width) * f.BytesPerPixel) {
      std::memset(image, 0, sizeof(*image));
      return -1;
    }
  }
  image->Width = width;
  image->Height = height;
  // A block-compressed image keeps its stored pitch too: its blocks are laid out by its size
  // alone, so nothing reads it.
  image->Pitch = pitch;
  image->MipCount = mipCount;
  image->ImageCount = imageCount;
  if (formatOnly) return 0;
  const int64_t needed = GetBaseImageDataSize(image);
  if (needed < 0 || !in.Has(dataOffset, 1) || !in.Has(dataOffset, dataSize)) {
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  // The buffer covers what the record describes even when the stored size is smaller.
  const uint64_t size = static_cast<uint64_t>(needed) > dataSize ? static_cast<uint64_t>(needed) : dataSize;
  auto* out = static_cast<uint8_t*>(ImageMem_AllocZeroed(size));
  if (out == nullptr) {
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  in.CopyOut(out, dataOffset, dataSize);
  image->Pixels = out;
  return 0;
}

}  // namespace ZeRad
