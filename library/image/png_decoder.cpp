// Own PNG decoding: chunk walk bounded by the data, rows inflated in turn into two row buffers
// (the data must inflate to exactly the rows), unfiltering with a loop per filter type and pixel
// size, conversion per layout.
#include "library/image/png_decoder.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "library/image/image_bytes.h"
#include "library/image/image_memory.h"

namespace ZeRad {

const uint8_t PngGrayExpandTables[3][16] = {
    {0, 255},
    {0, 85, 170, 255},
    {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255},
};

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

constexpr uint32_t Tag(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

struct Chunk {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

struct FreeDeleter {
  void operator()(void* p) const { ImageMem_Free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

inline int Paeth(int a, int b, int c) {
  const int p = b - c;
  const int q = a - c;
  const int pa = p < 0 ? -p : p;
  const int pb = q < 0 ? -q : q;
  const int pc = (p + q) < 0 ? -(p + q) : (p + q);
  const int ab = pb < pa ? b : a;
  const int abMin = pb < pa ? pb : pa;
  return pc < abMin ? c : ab;
}

// The filters with the pixel step known at compile time (1..8 bytes), so each loop is tight.
template <size_t Bpp>
bool UnfilterFixed(int type, uint8_t* row, const uint8_t* prev, size_t n) {
  switch (type) {
    case 0:
      return true;
    case 1:
      for (size_t i = Bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - Bpp]);
      return true;
    case 2:
      if (prev != nullptr) {
        for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
      }
      return true;
    case 3:
      if (prev == nullptr) {
        for (size_t i = Bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + (row[i - Bpp] >> 1));
      } else {
        for (size_t i = 0; i < Bpp && i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + (prev[i] >> 1));
        for (size_t i = Bpp; i < n; ++i) {
          row[i] = static_cast<uint8_t>(row[i] + ((row[i - Bpp] + prev[i]) >> 1));
        }
      }
      return true;
    case 4:
      if (prev == nullptr) {
        for (size_t i = Bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - Bpp]);
      } else {
        for (size_t i = 0; i < Bpp && i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
        for (size_t i = Bpp; i < n; ++i) {
          row[i] = static_cast<uint8_t>(row[i] + Paeth(row[i - Bpp], prev[i], prev[i - Bpp]));
        }
      }
      return true;
    default:
      return false;
  }
}

using UnfilterFn = bool (*)(int, uint8_t*, const uint8_t*, size_t);

// Undoes one row's filter in place; prev is the previous unfiltered row or null on the first row.
// Returns false for a filter type above 4 (the row is then left as it is).
UnfilterFn PickUnfilter(size_t bpp) {
  static constexpr UnfilterFn table[8] = {UnfilterFixed<1>, UnfilterFixed<2>, UnfilterFixed<3>, UnfilterFixed<4>,
                                          UnfilterFixed<5>, UnfilterFixed<6>, UnfilterFixed<7>, UnfilterFixed<8>};
  return table[bpp - 1];
}

// Inflates the IDAT chunks where they lie, a requested number of bytes at a time.
class RowInflater {
 public:
  explicit RowInflater(const ImageBytes& in) : in_(in) { std::memset(&z_, 0, sizeof(z_)); }
  ~RowInflater() {
    if (started_) inflateEnd(&z_);
  }
  RowInflater(const RowInflater&) = delete;
  RowInflater& operator=(const RowInflater&) = delete;

  bool Start() {
    started_ = inflateInit(&z_) == Z_OK;
    return started_;
  }

  // Fills exactly n bytes; false when the data ends early or does not inflate.
  bool Fill(uint8_t* dst, size_t n) {
    z_.next_out = dst;
    z_.avail_out = static_cast<uInt>(n);
    while (z_.avail_out > 0) {
      if (ended_) return false;
      if (z_.avail_in == 0 && !NextIdat()) return false;
      const int result = inflate(&z_, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        ended_ = true;
      } else if (result != Z_OK && !(result == Z_BUF_ERROR && z_.avail_in == 0)) {
        return false;
      }
    }
    return true;
  }

  // True when the stream ends here: nothing more inflates out of the remaining data.
  bool FinishExact() {
    uint8_t extra;
    while (!ended_) {
      z_.next_out = &extra;
      z_.avail_out = 1;
      if (z_.avail_in == 0 && !NextIdat()) return false;
      const int result = inflate(&z_, Z_NO_FLUSH);
      if (z_.avail_out == 0) return false;
      if (result == Z_STREAM_END) {
        ended_ = true;
      } else if (result != Z_OK && !(result == Z_BUF_ERROR && z_.avail_in == 0)) {
        return false;
      }
    }
    return true;
  }

 private:
  bool NextIdat() {
    while (in_.Has(pos_, 8)) {
      const uint32_t length = in_.U32BE(pos_);
      const uint32_t type = in_.U32BE(pos_ + 4);
      const uint64_t at = pos_;
      if (type == Tag('I', 'E', 'N', 'D')) return false;
      pos_ += 12 + static_cast<uint64_t>(length);
      // An image-data chunk without data is allowed by the format and adds nothing to the
      // stream; given to inflate, it would answer that it made no progress (Z_BUF_ERROR), and
      // a sound image would be refused for it.
      if (type == Tag('I', 'D', 'A', 'T') && length > 0) {
        z_.next_in = const_cast<Bytef*>(in_.data() + at + 8);
        z_.avail_in = length;
        return true;
      }
    }
    return false;
  }

  const ImageBytes& in_;
  z_stream z_;
  uint64_t pos_ = 8;
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace

bool Png_HasSignature(std::span<const uint8_t> file) {
  return file.size() >= 8 && std::memcmp(file.data(), kSignature, 8) == 0;
}

int BaseImage_Decode_PngMemory(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly) {
  if (!Png_HasSignature(file)) return -1;
  const ImageBytes in(file);
  Chunk ihdr, plte, trns;
  bool haveIdat = false;
  bool haveEnd = false;
  uint64_t pos = 8;
  while (in.Has(pos, 8)) {
    const uint32_t length = in.U32BE(pos);
    const uint32_t type = in.U32BE(pos + 4);
    if (!in.Has(pos + 8, static_cast<uint64_t>(length) + 4)) break;
    const uint8_t* data = in.data() + pos + 8;
    if (type == Tag('I', 'H', 'D', 'R')) {
      if (ihdr.data != nullptr) return -1;
      ihdr = {data, length};
    } else if (type == Tag('P', 'L', 'T', 'E')) {
      if (plte.data != nullptr) return -1;
      plte = {data, length};
    } else if (type == Tag('t', 'R', 'N', 'S')) {
      trns = {data, length};
    } else if (type == Tag('I', 'D', 'A', 'T')) {
      haveIdat = true;
    } else if (type == Tag('I', 'E', 'N', 'D')) {
      haveEnd = true;
      break;
    }
    pos += 12 + static_cast<uint64_t>(length);
  }
  if (!haveEnd || ihdr.data == nullptr || !haveIdat || ihdr.length < 13) return -1;
  const ImageBytes h(std::span<const uint8_t>(ihdr.data, ihdr.length));
  const uint32_t width = h.U32BE(0);
  const uint32_t height = h.U32BE(4);
  const int depth = h.U8(8);
  const int colorType = h.U8(9);
  if (h.U8(10) != 0 || h.U8(11) != 0 || h.U8(12) != 0) return -1;
  if (width == 0 || height == 0 || width > kBaseImageMaxSide || height > kBaseImageMaxSide) return -1;
  int samples;
  switch (colorType) {
    case 0:
    case 3:
      if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return -1;
      samples = 1;
      break;
    case 2: samples = 3; break;
    case 4: samples = 2; break;
    case 6: samples = 4; break;
    default: return -1;
  }
  if (colorType != 0 && colorType != 3 && depth != 8 && depth != 16) return -1;
  if (colorType == 3 && plte.data == nullptr) return -1;
  // A tRNS too short for a grey or an RGB key holds no key: its bytes would be read past the
  // chunk, into its check sum.
  const bool keyed = trns.data != nullptr && (colorType == 0 || colorType == 2) &&
                     trns.length >= (colorType == 0 ? 2u : 6u);

  COLORFORMAT& f = image->ColorFormat;
  int outBpp;
  if (colorType == 0 && !keyed) {
    SetupGrayColorFormat(&f);
    outBpp = 1;
  } else if (colorType == 2 && !keyed) {
    SetupFullColorFormat(&f);
    outBpp = 3;
  } else if (colorType == 3) {
    const bool alpha = trns.data != nullptr;
    SetupPAL8ColorFormat(&f, alpha ? 1 : 0);
    const uint32_t entries = plte.length / 3 > 256 ? 256 : plte.length / 3;
    f.MaxPaletteIndex = static_cast<int32_t>(entries) - 1;
    for (uint32_t i = 0; i < entries; ++i) {
      f.Palette[i][0] = plte.data[3 * i + 2];
      f.Palette[i][1] = plte.data[3 * i + 1];
      f.Palette[i][2] = plte.data[3 * i];
    }
    for (uint32_t i = 0; i < 256; ++i) {
      f.Palette[i][3] = !alpha ? 0 : (i < trns.length ? trns.data[i] : 255);
    }
    outBpp = 1;
  } else {
    SetupARGB8ColorFormat(&f);
    outBpp = 4;
  }
  image->Width = static_cast<int32_t>(width);
  image->Height = static_cast<int32_t>(height);
  image->Pitch = static_cast<int32_t>(static_cast<int64_t>(width) * outBpp);
  if (formatOnly) return 0;

  const uint64_t bitsPerPixel = static_cast<uint64_t>(samples) * depth;
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * bitsPerPixel + 7) >> 3;
  const uint64_t outSize = static_cast<uint64_t>(image->Pitch) * height;
  if ((rowBytes + 1) * height > 0xFFFFFFFFull) return -1;
  // Two rows of filtered data (the current one and the one above); the rows are inflated one at
  // a time so the whole filtered image never needs to be held.
  Buffer rows(static_cast<uint8_t*>(ImageMem_Alloc(2 * (rowBytes + 1))));
  Buffer out(static_cast<uint8_t*>(ImageMem_Alloc(outSize)));
  if (!rows || !out) return -1;
  RowInflater inflater(in);
  if (!inflater.Start()) return -1;

  const size_t filterBpp = bitsPerPixel >= 8 ? static_cast<size_t>(bitsPerPixel / 8) : 1;
  const bool packed = depth < 8;
  const int keyGrey = keyed && colorType == 0 ? trns.data[depth == 16 ? 0 : 1] : -1;
  const int keyR = keyed && colorType == 2 ? trns.data[depth == 16 ? 0 : 1] : -1;
  const int keyG = keyed && colorType == 2 ? trns.data[depth == 16 ? 2 : 3] : -1;
  const int keyB = keyed && colorType == 2 ? trns.data[depth == 16 ? 4 : 5] : -1;
  const size_t step = depth == 16 ? 2 : 1;  // bytes per sample; the high byte comes first
  const UnfilterFn unfilter = PickUnfilter(filterBpp);
  const uint8_t* prev = nullptr;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = rows.get() + (y & 1) * (rowBytes + 1);
    if (!inflater.Fill(row, static_cast<size_t>(rowBytes + 1))) return -1;
    const int type = row[0];
    uint8_t* data = row + 1;
    const bool known = unfilter(type, data, prev, static_cast<size_t>(rowBytes));
    prev = data;
    uint8_t* o = out.get() + static_cast<uint64_t>(y) * static_cast<uint64_t>(image->Pitch);
    if (!known && !packed) {
      // The row's output is written zero, and the row below predicts from that, not from the
      // raw bytes of a row it never saw reconstructed.
      std::memset(o, 0, static_cast<size_t>(image->Pitch));
      std::memset(data, 0, static_cast<size_t>(rowBytes));
      continue;
    }
    if (packed) {
      const int mask = (1 << depth) - 1;
      const uint8_t* expand = PngGrayExpandTables[depth == 1 ? 0 : depth == 2 ? 1 : 2];
      for (uint32_t x = 0; x < width; ++x) {
        const uint64_t bit = static_cast<uint64_t>(x) * depth;
        const int sample = (data[bit >> 3] >> (8 - depth - static_cast<int>(bit & 7))) & mask;
        if (colorType == 3) {
          o[x] = static_cast<uint8_t>(sample);
        } else if (!keyed) {
          o[x] = expand[sample];
        } else {
          uint8_t* p = o + 4 * static_cast<uint64_t>(x);
          p[0] = p[1] = p[2] = expand[sample];
          p[3] = sample == keyGrey ? 0 : 255;
        }
      }
      continue;
    }
    switch (colorType) {
      case 0:
        if (!keyed) {
          for (uint32_t x = 0; x < width; ++x) o[x] = data[x * step];
        } else {
          for (uint32_t x = 0; x < width; ++x, o += 4) {
            const uint8_t g = data[x * step];
            o[0] = o[1] = o[2] = g;
            o[3] = g == keyGrey ? 0 : 255;
          }
        }
        break;
      case 3:
        for (uint32_t x = 0; x < width; ++x) o[x] = data[x * step];
        break;
      case 2:
        if (!keyed) {
          const uint8_t* s = data;
          for (uint32_t x = 0; x < width; ++x, o += 3, s += 3 * step) {
            o[0] = s[2 * step];
            o[1] = s[step];
            o[2] = s[0];
          }
        } else {
          const uint8_t* s = data;
          for (uint32_t x = 0; x < width; ++x, o += 4, s += 3 * step) {
            o[0] = s[2 * step];
            o[1] = s[step];
            o[2] = s[0];
            o[3] = (s[0] == keyR && s[step] == keyG && s[2 * step] == keyB) ? 0 : 255;
          }
        }
        break;
      case 4: {
        const uint8_t* s = data;
        for (uint32_t x = 0; x < width; ++x, o += 4, s += 2 * step) {
          o[0] = o[1] = o[2] = s[0];
          o[3] = s[step];
        }
        break;
      }
      case 6: {
        const uint8_t* s = data;
        if (step == 1) {
          for (uint32_t x = 0; x < width; ++x, o += 4, s += 4) {
            o[0] = s[2];
            o[1] = s[1];
            o[2] = s[0];
            o[3] = s[3];
          }
        } else {
          for (uint32_t x = 0; x < width; ++x, o += 4, s += 8) {
            o[0] = s[4];
            o[1] = s[2];
            o[2] = s[0];
            o[3] = s[6];
          }
        }
        break;
      }
      default:
        break;
    }
  }
  // The data must end exactly with the last row.
  if (!inflater.FinishExact()) return -1;
  image->Pixels = out.release();
  return 0;
}

}  // namespace ZeRad
