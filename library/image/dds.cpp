// DDS reading and writing. The reader keeps block data as it is, lays every level and face out
// as GetBaseImageDataSize counts them, zero-fills data that ends early, and refuses header
// sizes other than 124 and pitches that do not hold a row.
#include "library/image/dds.h"

#include <algorithm>
#include <cstring>

#include "library/core/log.h"
#include "library/image/block_compression.h"
#include "library/image/image_bytes.h"
#include "library/image/image_file_write.h"
#include "library/image/image_memory.h"

namespace ZeRad {
namespace {

// Converts between DDS files and BASEIMAGE records. Decoding checks the fixed header, settles the
// pixel format, works out the sizes of levels and faces, then copies them one after another into a
// single zeroed buffer. Two sizes run side by side there, the bytes a level takes in the file and
// the bytes it takes in the buffer, and they must not be mixed. Encoding writes a header from the
// first record and then the rows of the records in array order, decoding block data into temporary
// copies beforehand. Saving encodes in memory and then writes the file.
struct DdsFormatRow {
  int code;
  int floatFlag;
  int channels;
  int bits;
  uint32_t r, g, b, a;
};

// Each code is compared with the header's four-character field read as a number. Rows with a
// channel count use the channel form and leave the masks zero; the others give a bit count and
// masks. The codes BaseImage_Encode_Dds writes must stay in this table, or its files could not be
// read back.
constexpr DdsFormatRow kFormats[] = {
    {20, 0, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {21, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
    {22, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {23, 0, 0, 16, 0xF800, 0x7E0, 0x1F, 0},
    {24, 0, 0, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {25, 0, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {26, 0, 0, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {27, 0, 0, 8, 0xE0, 0x1C, 0x3, 0},
    {29, 0, 0, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {30, 0, 0, 16, 0xF00, 0xF0, 0xF, 0},
    {31, 0, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u},
    {32, 0, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u},
    {33, 0, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {34, 0, 2, 16, 0, 0, 0, 0},
    {35, 0, 0, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u},
    {36, 0, 4, 16, 0, 0, 0, 0},
    {81, 0, 1, 16, 0, 0, 0, 0},
    {111, 1, 1, 16, 0, 0, 0, 0},
    {112, 1, 2, 16, 0, 0, 0, 0},
    {113, 1, 4, 16, 0, 0, 0, 0},
    {114, 1, 1, 32, 0, 0, 0, 0},
    {115, 1, 2, 32, 0, 0, 0, 0},
    {116, 1, 4, 32, 0, 0, 0, 0},
};

// Puts the first character in the lowest byte, so 'D','X','T','1' gives 0x31545844. Going through
// uint8_t stops a negative char from spreading its sign bits.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// Counts halvings until both sides are 1, the first level included: 256 x 64 has 9 levels, and 5 x
// 3 has 3. A side that has reached 1 stays there while the other goes on shrinking.
int MaxLevels(int64_t w, int64_t h) {
  int levels = 1;
  while (w > 1 || h > 1) {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    ++levels;
  }
  return levels;
}

// Bytes of level i as stored in the file.
uint64_t FileLevelSize(const COLORFORMAT& f, int64_t w, int64_t h, int64_t pitch, int level) {
  if (f.Format != 0) {
    // The sides are rounded up to whole blocks before they are halved, which changes the result
    // for odd sizes: width 9 becomes 12, so level 1 is 6 pixels or 2 blocks wide, while 9 >> 1 = 4
    // would give only 1.
    const int64_t pw = (w + 3) / 4 * 4, ph = (h + 3) / 4 * 4;
    const int64_t lw = std::max<int64_t>(pw >> level, 1), lh = std::max<int64_t>(ph >> level, 1);
    return static_cast<uint64_t>(((lw + 3) / 4) * ((lh + 3) / 4) * (f.Format == 1 ? 8 : 16));
  }
  // Only the first level uses the pitch, which may include row padding; the later levels are
  // counted as tightly packed.
  if (level == 0) return static_cast<uint64_t>(pitch * h);
  const int64_t lw = std::max<int64_t>(w >> level, 1), lh = std::max<int64_t>(h >> level, 1);
  return static_cast<uint64_t>(lw * lh * f.BytesPerPixel);
}

// Bytes of level i in the image's buffer (each level after the first takes at least 8).
uint64_t SlotSize(uint64_t fileSize, int level) { return level == 0 ? fileSize : std::max<uint64_t>(fileSize, 8); }

}  // namespace

// Returns 0 on success and -1 when the file is refused. With formatOnly set it fills in the
// format, size and counts but reads no pixels. Existing Pixels are overwritten and not freed, so
// the caller must deal with them beforehand.
int BaseImage_Decode_Dds(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly) {
  const ImageBytes in(file);
  if (!in.Has(0, 8) || std::memcmp(in.data(), "DDS", 3) != 0) return -1;
  // The 128 bytes are the 4-byte signature plus the 124-byte header. Once they are known to be
  // present, the fixed offsets read below all lie inside the file.
  if (in.U32(4) != 124 || !in.Has(0, 128)) return -1;
  const uint32_t flags = in.U32(8);
  const int64_t height = in.U32(12);
  const int64_t width = in.U32(16);
  const uint32_t headerPitch = in.U32(20);
  const uint32_t fileMips = in.U32(28);
  const uint32_t pfFlags = in.U32(80);
  const uint32_t fourcc = in.U32(84);
  const uint32_t rgbBits = in.U32(88);
  const uint32_t masks[4] = {in.U32(92), in.U32(96), in.U32(100), in.U32(104)};
  const uint32_t caps = in.U32(108);
  const uint32_t caps2 = in.U32(112);
  // Limits both sides before they enter a size calculation or are narrowed to 32 bits.
  if (width <= 0 || height <= 0 || width > kBaseImageMaxSide || height > kBaseImageMaxSide) return -1;
  uint64_t dataAt = 128;

  COLORFORMAT& f = image->ColorFormat;
  // The record's format is cleared from here on, so a file refused later still leaves it changed.
  std::memset(&f, 0, sizeof(f));
  bool chosen = false;
  // Numeric codes are looked up only when the flags are exactly 4. They cannot be confused with
  // letter codes, which also fill the upper bytes.
  if (pfFlags == 4) {
    for (const DdsFormatRow& row : kFormats) {
      if (static_cast<uint32_t>(row.code) != fourcc) continue;
      if (row.channels != 0) {
        SetupColorFormat(&f, 0, 0, 0, 0, 0, row.channels, row.bits, row.floatFlag);
      } else {
        SetupColorFormat(&f, row.bits, row.r, row.g, row.b, row.a);
      }
      chosen = true;
      break;
    }
  }
  if (!chosen && (pfFlags & 4) != 0) {
    int kind = 0;
    if (fourcc == FourCC('D', 'X', '1', '0')) {
      if (!in.Has(128, 20)) return -1;
      const uint32_t dxgi = in.U32(128);
      // This extra header lies between the main header and the pixels, so the data starts at 148.
      // A value other than 98 or 99 leaves kind at 0 and falls through to the mask test.
      dataAt += 20;
      kind = dxgi == 98 ? COLORFORMAT_BC7 : dxgi == 99 ? COLORFORMAT_BC7_SRGB : 0;
    } else if (fourcc == FourCC('D', 'X', 'T', '1')) {
      kind = COLORFORMAT_DXT1;
    } else if (fourcc == FourCC('D', 'X', 'T', '2')) {
      kind = COLORFORMAT_DXT2;
    } else if (fourcc == FourCC('D', 'X', 'T', '3')) {
      kind = COLORFORMAT_DXT3;
    } else if (fourcc == FourCC('D', 'X', 'T', '4')) {
      kind = COLORFORMAT_DXT4;
    } else if (fourcc == FourCC('D', 'X', 'T', '5')) {
      kind = COLORFORMAT_DXT5;
    }
    if (kind != 0) {
      // Block formats are described as ARGB8 pixels with Format set on top, so the setup has to
      // run first.
      SetupARGB8ColorFormat(&f);
      f.Format = static_cast<uint8_t>(kind);
      // Bits per pixel of the compressed data: a 4x4 block of 8 bytes is 64 / 16 = 4 bits, and one
      // of 16 bytes is 8 bits.
      f.ColorBits = kind == COLORFORMAT_DXT1 ? 4 : 8;
      chosen = true;
    }
  }
  if (!chosen) {
    if ((pfFlags & 0x40) == 0) return -1;
    // These two mask patterns are the ones the encoder writes for one and two 8-bit channels, so
    // such images come back in channel form and not as masked pixels.
    if (rgbBits == 8 && masks[0] == 0xFF) {
      SetupColorFormat(&f, 0, 0, 0, 0, 0, 1, 8, 0);
    } else if (rgbBits == 16 && masks[0] == 0xFF00 && masks[1] == 0xFF) {
      SetupColorFormat(&f, 0, 0, 0, 0, 0, 2, 8, 0);
    } else {
      if (rgbBits != 8 && rgbBits != 16 && rgbBits != 24 && rgbBits != 32) return -1;
      SetupColorFormat(&f, static_cast<int>(rgbBits), masks[0], masks[1], masks[2], masks[3]);
    }
  }
  if (f.BytesPerPixel == 0) return -1;

  // Stays 0 unless the header flag and both caps bits announce levels; 0 stands for a single
  // level.
  int mips = 0;
  if ((flags & 0x20000) != 0 && (caps & 0x400008) == 0x400008) {
    // No more levels than the size has (down to 1 x 1): a texture cannot be made with more, and a
    // hostile count must not drive the level walk.
    mips = static_cast<int>(std::min<uint32_t>(fileMips, static_cast<uint32_t>(MaxLevels(width, height))));
  }
  // A cube needs the cube bit and all six face bits; with fewer faces marked, the file is read as
  // one image.
  const int faces = ((caps2 & 0x200) != 0 && (caps2 & 0xFC00) == 0xFC00) ? 6 : 1;

  int64_t pitch = 0;
  if (f.Format == 0) {
    const int64_t rowBytes = width * f.BytesPerPixel;
    // The header's pitch counts only when its flag is set. For a 24-bit image 100 pixels wide a
    // row is 300 bytes, so 304 is accepted and kept as the image's pitch.
    pitch = (flags & 0x8) != 0 ? static_cast<int64_t>(headerPitch) : rowBytes;
    if (pitch < rowBytes) return -1;
  }
  image->Width = static_cast<int32_t>(width);
  image->Height = static_cast<int32_t>(height);
  image->Pitch = static_cast<int32_t>(pitch);
  image->ImageCount = faces == 6 ? 6 : 0;
  image->MipCount = mips;
  if (formatOnly) {
    // The pitch belongs to the pixel read, which a format-only load does not make.
    image->Pitch = 0;
    image->Pixels = nullptr;
    return 0;
  }
  // One byte of pixel data is enough to go on; what is missing after it stays zero.
  if (!in.Has(dataAt, 1)) return -1;

  // Plain images with levels keep the levels the file reaches: the level in which the data ends
  // counts, its missing bytes zero, like any read cut short; the levels after it are dropped.
  const int levels = std::max(mips, 1);
  // The distance from one face to the next in the file. It covers the dropped levels too, because
  // it is about the file and not the buffer.
  uint64_t faceFileSize = 0;
  int reached = 0;
  for (int level = 0; level < levels; ++level) faceFileSize += FileLevelSize(f, width, height, pitch, level);
  if (f.Format == 0 && levels > 1) {
    uint64_t offset = dataAt;
    for (int level = 0; level < levels; ++level) {
      // For a single 64 x 64 image of 32 bits, level 0 takes 16384 bytes. With 100 bytes more than
      // that in the file, level 1 is reached and kept, but level 2 would start at 20480, so two
      // levels remain.
      if (!in.Has(offset, 1)) break;
      offset += FileLevelSize(f, width, height, pitch, level) * static_cast<uint64_t>(faces);
      reached = level + 1;
    }
    image->MipCount = std::max(reached, 1);
  }
  const int keptLevels = f.Format == 0 && levels > 1 ? image->MipCount : levels;

  uint64_t faceSlotSize = 0;
  for (int level = 0; level < keptLevels; ++level) {
    faceSlotSize += SlotSize(FileLevelSize(f, width, height, pitch, level), level);
  }
  const uint64_t total = faceSlotSize * static_cast<uint64_t>(faces);
  // The buffer must start zeroed: the bytes a short file does not supply and the padding of small
  // levels are never written.
  auto* out = static_cast<uint8_t*>(ImageMem_AllocZeroed(total));
  if (out == nullptr) return -1;
  uint64_t fileAt = dataAt;
  uint64_t slotAt = 0;
  for (int face = 0; face < faces; ++face) {
    uint64_t faceFileAt = fileAt;
    for (int level = 0; level < levels; ++level) {
      const uint64_t size = FileLevelSize(f, width, height, pitch, level);
      if (level < keptLevels) {
        in.CopyOut(out + slotAt, faceFileAt, size);
        // File and buffer positions advance separately: a 1 x 1 level of 32 bits is 4 bytes in the
        // file but takes 8 in the buffer. slotAt runs on across faces, so they follow each other
        // without gaps.
        slotAt += SlotSize(size, level);
      }
      faceFileAt += size;
    }
    fileAt += faceFileSize;
  }
  // The buffer now belongs to the image.
  image->Pixels = out;
  return 0;
}

// The array must hold one record for each level of each face: a cube with 3 levels needs 18.
// Decode reads all levels of one face before the next, so the records should be in that order. On
// failure, out may already hold part of a file.
int BaseImage_Encode_Dds(const BASEIMAGE* images, int cubeFlag, int mipCount,
                         std::vector<uint8_t>* out) {
  const BASEIMAGE& first = images[0];
  const COLORFORMAT& f = first.ColorFormat;
  if (f.Format != 0) {
    // Block data has no rows of pixels for the header to describe (read as rows of its masked
    // form it would run past its blocks): every record is written from a decoded copy, as the
    // PNG and JPEG writers do, and the caller's records stay as they were.
    const size_t count = static_cast<size_t>(cubeFlag ? 6 : 1) * static_cast<size_t>(mipCount > 1 ? mipCount : 1);
    // Copies the records but not the pixels, so each copy still points at the caller's data until
    // it is decoded.
    std::vector<BASEIMAGE> plain(images, images + count);
    int result = 0;
    // When the first record is block data the others must be too; a plain one makes the call fail.
    // After the first failure the rest are not decoded.
    for (BASEIMAGE& im : plain)
      if (result == 0 && (im.ColorFormat.Format == 0 || DecompressBaseImage(&im, 0) != 0)) result = -1;
    if (result == 0) result = BaseImage_Encode_Dds(plain.data(), cubeFlag, mipCount, out);
    // Frees just the buffers decoding made. Records that were not decoded still share the caller's
    // pointer and must be left alone, so this also holds after a failure halfway.
    for (size_t i = 0; i < count; ++i)
      if (plain[i].Pixels != images[i].Pixels) ImageMem_Free(plain[i].Pixels);
    return result;
  }
  if (first.Pixels == nullptr || first.Width <= 0 || first.Height <= 0) return -1;
  uint8_t header[128] = {};
  const auto put = [&header](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memcpy(header, "DDS ", 4);
  put(4, 124);
  // 0x100F includes the 0x8 bit that makes Decode use the pitch field, and 0x20000 is the bit it
  // requires before reading a level count.
  put(8, 0x100F | (mipCount > 1 ? 0x20000u : 0u));
  put(12, static_cast<uint32_t>(first.Height));
  put(16, static_cast<uint32_t>(first.Width));
  // The tight row size, not the image's own pitch, because the rows are written without their
  // padding.
  put(20, static_cast<uint32_t>(f.BytesPerPixel * first.Width));
  put(28, mipCount > 1 ? static_cast<uint32_t>(mipCount) : 0u);
  put(76, 32);
  // Kept in a variable because the alpha case below may add a bit before it is written. 0x401008
  // contains both bits Decode asks for before it accepts levels.
  uint32_t caps = mipCount > 1 ? 0x401008u : 0x1000u;
  if (f.ChannelCount != 0 && f.FloatFlag != 0) {
    int code;
    if (f.ChannelBits != 16 && f.ChannelBits != 32) {
      AppendLogUtf16(u"ＤＤＳセーブエラー：非対応のfloat型ビット数です\n");
      return -1;
    }
    switch (f.ChannelCount) {
      case 1: code = f.ChannelBits == 16 ? 111 : 114; break;
      case 2: code = f.ChannelBits == 16 ? 112 : 115; break;
      case 4: code = f.ChannelBits == 16 ? 113 : 116; break;
      default:
        AppendLogUtf16(u"ＤＤＳセーブエラー：非対応のfloat型チャンネル数です\n");
        return -1;
    }
    // Exactly 4, so that Decode looks the number up in kFormats.
    put(80, 4);
    put(84, static_cast<uint32_t>(code));
  } else if (f.ChannelCount != 0 && f.ChannelBits == 16) {
    // Only 1, 2 and 4 channels have a code; 3 channels of 16 bits are refused.
    const int code = f.ChannelCount == 1 ? 81 : f.ChannelCount == 2 ? 34 : f.ChannelCount == 4 ? 36 : 0;
    if (code == 0) {
      AppendLogUtf16(u"ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です\n");
      return -1;
    }
    put(80, 4);
    put(84, static_cast<uint32_t>(code));
  } else if (f.ChannelCount != 0 && f.ChannelBits == 8) {
    put(80, 0x40);
    static constexpr uint32_t kMasks[4][4] = {{0xFF, 0, 0, 0},
                                              {0xFF00, 0xFF, 0, 0},
                                              {0xFF0000, 0xFF00, 0xFF, 0},
                                              {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}};
    const int n = f.ChannelCount;
    // Checked before n - 1 is used as a row index into kMasks.
    if (n < 1 || n > 4) return -1;
    put(88, static_cast<uint32_t>(8 * n));
    for (int i = 0; i < 4; ++i) put(92 + 4 * i, kMasks[n - 1][i]);
  } else if (f.ChannelCount == 0) {
    put(80, f.AlphaWidth != 0 ? 0x41 : 0x40);
    if (f.AlphaWidth != 0) caps |= 0x2;
    put(88, f.ColorBits);
    put(92, f.RedMask);
    put(96, f.GreenMask);
    put(100, f.BlueMask);
    put(104, f.AlphaMask);
  } else {
    return -1;
  }
  put(108, caps);
  // 0xFE00 is the cube bit 0x200 together with the six face bits 0xFC00, the full set Decode tests
  // for.
  put(112, cubeFlag ? 0xFE00u : 0u);
  const int faces = cubeFlag ? 6 : 1;
  const int levels = mipCount > 1 ? mipCount : 1;
  // Growing the vector can throw when memory runs out; the exception is turned into the usual -1.
  try {
    out->assign(header, header + 128);
    for (int i = 0; i < faces * levels; ++i) {
      const BASEIMAGE& im = images[i];
      // The single header describes all records, so one with a different pixel size cannot be
      // stored alongside the first.
      if (im.Pixels == nullptr || im.ColorFormat.BytesPerPixel != f.BytesPerPixel) return -1;
      // Only the pixels of a row are copied: with a width of 100 at 24 bits and a pitch of 304,
      // 300 bytes go out and 4 are skipped.
      const size_t rowBytes = static_cast<size_t>(im.Width) * f.BytesPerPixel;
      const size_t before = out->size();
      for (int y = 0; y < im.Height; ++y) {
        const auto* row = static_cast<const uint8_t*>(im.Pixels) + static_cast<int64_t>(y) * im.Pitch;
        out->insert(out->end(), row, row + rowBytes);
      }
      if (levels > 1 && out->size() - before < 8) out->resize(before + 8, 0);
    }
  } catch (...) {
    return -1;
  }
  return 0;
}

// The file is encoded completely before the path is touched, so images that cannot be encoded
// leave an existing file as it was.
int SaveBaseImageToDds(const char16_t* path, const BASEIMAGE* images, int cubeFlag, int mipCount) {
  std::vector<uint8_t> bytes;
  if (BaseImage_Encode_Dds(images, cubeFlag, mipCount, &bytes) != 0) return -1;
  if (ImageFile_WriteAll(path, bytes) != 0) {
    AppendLogUtf16(u"ＤＤＳセーブ用ファイルのオープンに失敗しました\n");
    return -1;
  }
  return 0;
}

}  // namespace ZeRad
