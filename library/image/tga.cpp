// TGA reading. Colour maps are bounded to 256 entries, RLE packets to the pixel count and the
// data; a colour map or plain pixel data that ends early fails the read and refuses the file,
// while run-length data that ends early leaves the rest of the image zero.
#include "library/image/tga.h"

#include <cstring>
#include <vector>

#include "library/image/image_bytes.h"
#include "library/image/image_memory.h"

namespace ZeRad {

int BaseImage_Decode_Tga(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly) {
  const ImageBytes in(file);
  if (!in.Has(0, 18)) return -1;
  bool footer = false;
  if (in.size() >= 26) {
    const uint64_t at = in.size() - 26;
    footer = std::memcmp(in.data() + at + 8, "TRUEVISION-XFILE.\0", 18) == 0 && in.U32(at) == 0;
  }
  const int idLength = in.U8(0);
  const int type = in.U8(2);
  const int firstEntry = in.U16(3);
  const int mapLength = in.U16(5);
  const int mapBits = in.U8(7);
  const int width = in.U16(12);
  const int height = in.U16(14);
  const int depth = in.U8(16);
  const int descriptor = in.U8(17);
  if (type != 1 && type != 2 && type != 9 && type != 10) return -1;
  if (in.U16(8) != 0 || in.U16(10) != 0 || width > 32768 || height > 32768) return -1;
  // Colour indices are single bytes whatever the pixel depth says (files with wider indices are
  // not read as such); the pixel depth decides only a true-colour file's colours.
  const bool mapped = type == 1 || type == 9;
  const int colorBits = mapped ? mapBits : depth;
  if (colorBits != 16 && colorBits != 24 && colorBits != 32) return -1;
  const int bpp = colorBits / 8;

  COLORFORMAT& f = image->ColorFormat;
  if (colorBits == 16) SetupX1R5G5B5ColorFormat(&f);
  if (colorBits == 24) SetupFullColorFormat(&f);
  if (colorBits == 32) SetupARGB8ColorFormat(&f);
  image->Width = width;
  image->Height = height;
  image->Pitch = width * bpp;
  if (formatOnly) return 0;

  uint64_t pos = 18 + static_cast<uint64_t>(idLength);
  std::vector<uint8_t> map;
  if (mapped) {
    // The file's entries land from the first-entry index on; those past 256 are dropped.
    map.assign(256u * bpp, 0);
    const uint64_t fileMapBytes = static_cast<uint64_t>(mapLength) * bpp;
    if (!in.Has(pos, fileMapBytes)) return -1;
    for (int i = 0; i < mapLength; ++i) {
      const int entry = firstEntry + i;
      if (entry < 256) in.CopyOut(&map[static_cast<size_t>(entry) * bpp], pos + static_cast<uint64_t>(i) * bpp, bpp);
    }
    pos += fileMapBytes;
  } else if (in.U8(1) == 1) {
    // A true-colour file may still carry a colour map before its pixels: skip it.
    pos += static_cast<uint64_t>(mapLength) * ((mapBits + 7) / 8);
  }
  const uint64_t pixelCount = static_cast<uint64_t>(width) * height;
  const uint64_t outBytes = pixelCount * bpp;
  if (!in.Has(pos, 1) && pixelCount != 0) return -1;
  if ((type == 1 && !in.Has(pos, pixelCount)) || (type == 2 && !in.Has(pos, outBytes))) return -1;
  auto* out = static_cast<uint8_t*>(ImageMem_AllocZeroed(outBytes));
  if (out == nullptr) return -1;
  const int valueBytes = mapped ? 1 : bpp;
  const auto store = [&](uint64_t index, uint64_t from) {
    if (mapped) {
      std::memcpy(out + index * bpp, &map[static_cast<size_t>(in.U8(from)) * bpp], static_cast<size_t>(bpp));
    } else {
      in.CopyOut(out + index * bpp, from, static_cast<uint64_t>(bpp));
    }
  };
  if (type == 1 || type == 2) {
    if (type == 2) {
      in.CopyOut(out, pos, outBytes);
    } else {
      for (uint64_t i = 0; i < pixelCount; ++i) store(i, pos + i);
    }
  } else {
    const uint64_t end = footer ? in.size() - 26 : in.size();
    uint64_t i = 0;
    while (i < pixelCount && pos < end) {
      const uint8_t h = in.U8(pos++);
      uint64_t count = (h & 0x7Fu) + 1u;
      if (count > pixelCount - i) count = pixelCount - i;
      if (h & 0x80) {
        if (pos + valueBytes > end) break;
        for (uint64_t k = 0; k < count; ++k) store(i + k, pos);
        pos += valueBytes;
      } else {
        for (uint64_t k = 0; k < count && pos + valueBytes <= end; ++k, pos += valueBytes) {
          store(i + k, pos);
        }
      }
      i += count;
    }
  }
  const bool topFirst = (descriptor & 0x20) != 0;
  const bool rightToLeft = (descriptor & 0x10) != 0;
  if (!topFirst || rightToLeft) {
    auto* turned = static_cast<uint8_t*>(ImageMem_Alloc(outBytes));
    if (turned == nullptr) {
      ImageMem_Free(out);
      return -1;
    }
    const uint64_t rowBytes = static_cast<uint64_t>(width) * bpp;
    for (int y = 0; y < height; ++y) {
      const int sy = topFirst ? y : height - 1 - y;
      if (!rightToLeft) {
        std::memcpy(turned + y * rowBytes, out + sy * rowBytes, static_cast<size_t>(rowBytes));
        continue;
      }
      for (int x = 0; x < width; ++x) {
        const int sx = rightToLeft ? width - 1 - x : x;
        std::memcpy(turned + (static_cast<uint64_t>(y) * width + x) * bpp,
                    out + (static_cast<uint64_t>(sy) * width + sx) * bpp, static_cast<size_t>(bpp));
      }
    }
    ImageMem_Free(out);
    out = turned;
  }
  image->Pixels = out;
  return 0;
}

}  // namespace ZeRad
