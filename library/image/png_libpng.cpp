// libpng loader and writer. libpng's errors leave through longjmp, so everything that lives
// across the setjmp point is a plain pointer released on both paths; no object with a
// destructor is alive there.
#include "library/image/png_libpng.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "library/image/block_compression.h"
#include "library/image/color_pack.h"
#include "library/image/image_file_write.h"
#include "library/image/image_memory.h"
#include "library/image/png_decoder.h"

namespace ZeRad {
namespace {

// Cursor over a PNG held in memory, handed to libpng as the I/O pointer of PngRead. It borrows the
// caller's bytes, and position never passes size, because PngRead checks the remainder before it
// advances.
struct PngReadSource {
  const uint8_t* data;
  size_t size;
  size_t position;
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<PngReadSource*>(png_get_io_ptr(png));
  // The remainder is compared instead of position + length, so a huge length cannot wrap the sum.
  // With size 100 and position 90, a request for 12 bytes finds 10 left and raises the error.
  // png_error does not return, so the copy below runs only when the bytes exist.
  if (src->size - src->position < length) png_error(png, "Read Error");
  std::memcpy(out, src->data + src->position, length);
  src->position += length;
}

// Warnings are dropped, so damage that libpng only warns about does not stop a load.
void PngWarning(png_structp, png_const_charp) {}
// libpng's fatal errors return to the setjmp point without printing.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Target of PngWrite. The vector belongs to the caller of the encoder and grows with each block
// that libpng emits.
struct PngWriteSink {
  std::vector<uint8_t>* out;
  int failed;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngWriteSink*>(png_get_io_ptr(png));
  try {
    sink->out->insert(sink->out->end(), data, data + length);
  } catch (...) {
    sink->failed = 1;
    png_error(png, "Write Error");
  }
}

// Bytes reach the vector at once, so there is nothing to flush. The empty function still has to be
// passed, because for a null one libpng falls back to its stdio flush, which would take the sink
// for a FILE.
void PngFlush(png_structp) {}

// Everything the loader allocates, released in one place on every path.
struct PngReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep* rows = nullptr;
  uint8_t* block = nullptr;
  uint8_t* pixels = nullptr;
  uint8_t* converted = nullptr;
};

// Frees whatever the state still owns. A buffer that moves on to another owner must have its field
// set to null first, or it would be freed here as well. The info pointer is passed only if it was
// created, since creation can fail between the two structs.
void Release(PngReadState* s) {
  ImageMem_Free(s->rows);
  ImageMem_Free(s->block);
  ImageMem_Free(s->pixels);
  ImageMem_Free(s->converted);
  if (s->png != nullptr) png_destroy_read_struct(&s->png, s->info != nullptr ? &s->info : nullptr, nullptr);
}

// The decoding itself, kept free of C++ objects with destructors because of the setjmp.
int DecodeWithLibpng(PngReadSource* source, BASEIMAGE* image, int formatOnly, PngReadState* s) {
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (s->png == nullptr) return -1;
  s->info = png_create_info_struct(s->png);
  if (s->info == nullptr) return -1;
  // A libpng error in any later call comes back here and returns -1. Allocations are stored in *s
  // as soon as they are made, not in locals, so the caller's Release still finds them after the
  // jump.
  if (setjmp(png_jmpbuf(s->png))) return -1;
  png_set_read_fn(s->png, source, PngRead);
  // Zero signature bytes are declared as consumed: the source starts at position 0 and libpng
  // reads the signature itself.
  png_set_sig_bytes(s->png, 0);
  // Must precede png_read_info, which then raises an error for a side above the limit, before any
  // pixel buffer is sized from it.
  png_set_user_limits(s->png, static_cast<png_uint_32>(kBaseImageMaxSide), static_cast<png_uint_32>(kBaseImageMaxSide));
  png_read_info(s->png, s->info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0;
  // Depth and colour type are taken as the file stores them. The code below relies on that: the
  // transforms deliver whole bytes, yet depth still tells whether grey samples need widening.
  png_get_IHDR(s->png, s->info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
  // The transforms must be requested before png_read_update_info, which works them into the row
  // size read below. Packing gives each 1, 2 or 4 bit sample its own byte, so a 10 pixel wide
  // 1-bit row takes 10 bytes, not 2.
  png_set_strip_16(s->png);
  png_set_packing(s->png);
  png_set_bgr(s->png);
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  const uint64_t rowBytes = png_get_rowbytes(s->png, s->info);
  const bool hasTrns = png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0;

  COLORFORMAT& f = image->ColorFormat;
  const bool keyed = hasTrns && (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB);
  // Wide images end up as four bytes per pixel: those with their own alpha channel and those whose
  // tRNS names one transparent colour. The others keep libpng's row layout.
  const bool wide = keyed || colorType == PNG_COLOR_TYPE_GRAY_ALPHA || colorType == PNG_COLOR_TYPE_RGB_ALPHA;
  switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
      SetupPaletteColorFormat(&f);
      std::memset(f.Palette, 0, sizeof(f.Palette));
      png_colorp palette = nullptr;
      int count = 0;
      png_get_PLTE(s->png, s->info, &palette, &count);
      if (count > 256) count = 256;
      for (int i = 0; i < count; ++i) {
        f.Palette[i][0] = palette[i].blue;
        f.Palette[i][1] = palette[i].green;
        f.Palette[i][2] = palette[i].red;
      }
      if (hasTrns) {
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        png_get_tRNS(s->png, s->info, &alpha, &alphaCount, nullptr);
        // tRNS may be shorter than the palette, and entries it does not cover are opaque. With 16
        // colours and 3 alpha values, entries 3 to 15 get 255, while those from 16 on keep the
        // zeros set above.
        for (int i = 0; i < count; ++i) f.Palette[i][3] = i < alphaCount ? alpha[i] : 255;
        f.AlphaWidth = 8;
        f.AlphaShift = 24;
        f.AlphaMask = 0xFF000000u;
        f.NoneMask = 0;
      }
      break;
    }
    case PNG_COLOR_TYPE_GRAY:
      if (keyed) SetupARGB8ColorFormat(&f); else SetupGrayColorFormat(&f);
      break;
    case PNG_COLOR_TYPE_RGB:
      if (keyed) SetupARGB8ColorFormat(&f); else SetupFullColorFormat(&f);
      break;
    default:
      SetupARGB8ColorFormat(&f);
      break;
  }
  image->Width = static_cast<int32_t>(width);
  image->Height = static_cast<int32_t>(height);
  image->Pitch = static_cast<int32_t>(wide ? static_cast<uint64_t>(width) * 4 : rowBytes);
  if (formatOnly) return 0;

  const uint64_t blockSize = rowBytes * height;
  s->rows = static_cast<png_bytep*>(ImageMem_Alloc(sizeof(png_bytep) * static_cast<uint64_t>(height)));
  s->block = static_cast<uint8_t*>(ImageMem_Alloc(blockSize));
  if (s->rows == nullptr || s->block == nullptr) return -1;
  // libpng writes through these row pointers into one contiguous block. For an interlaced image
  // png_read_image goes over the same rows once per pass, so the whole image has to be held.
  for (png_uint_32 y = 0; y < height; ++y) s->rows[y] = s->block + rowBytes * y;
  png_read_image(s->png, s->rows);
  // Reads on through the end chunk, so a fatal error after the pixels still fails the decode.
  png_read_end(s->png, nullptr);

  if (!wide) {
    // Grey samples of 1, 2 and 4 bits come out of the packing unscaled: widen them.
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) {
      // The table row follows the depth: a 2-bit sample 2 becomes 170, a 4-bit sample 2 becomes
      // 34. The mask with 15 keeps the index inside the 16 entries.
      const uint8_t* expand = PngGrayExpandTables[depth == 1 ? 0 : depth == 2 ? 1 : 2];
      for (uint64_t i = 0; i < blockSize; ++i) s->block[i] = expand[s->block[i] & 15];
    }
    // The block itself becomes the result. Clearing the field keeps Release from freeing it.
    s->pixels = s->block;
    s->block = nullptr;
    return 0;
  }
  const uint64_t outPitch = static_cast<uint64_t>(width) * 4;
  s->converted = static_cast<uint8_t*>(ImageMem_Alloc(outPitch * height));
  if (s->converted == nullptr) return -1;
  png_color_16p key = nullptr;
  if (keyed) png_get_tRNS(s->png, s->info, nullptr, nullptr, &key);
  const int samples = png_get_channels(s->png, s->info);
  for (png_uint_32 y = 0; y < height; ++y) {
    const uint8_t* src = s->block + rowBytes * y;
    uint8_t* dst = s->converted + outPitch * y;
    for (png_uint_32 x = 0; x < width; ++x, dst += 4) {
      const uint8_t* p = src + static_cast<uint64_t>(x) * samples;
      if (colorType == PNG_COLOR_TYPE_GRAY) {
        const uint8_t g = depth < 8 ? PngGrayExpandTables[depth == 1 ? 0 : depth == 2 ? 1 : 2][p[0] & 15] : p[0];
        dst[0] = dst[1] = dst[2] = g;
        // The key is compared with the sample as read, not with the widened g, because tRNS stores
        // it at the file's depth. At 4 bits, sample 3 is shown as 51 but matches key 3.
        dst[3] = p[0] == key->gray ? 0 : 255;
      } else if (colorType == PNG_COLOR_TYPE_RGB) {
        std::memcpy(dst, p, 3);
        // png_set_bgr has already swapped the pixel, so byte 0 is blue and is compared with the
        // key's blue.
        dst[3] = (p[0] == key->blue && p[1] == key->green && p[2] == key->red) ? 0 : 255;
      } else if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        dst[0] = dst[1] = dst[2] = p[0];
        dst[3] = p[1];
      } else {
        std::memcpy(dst, p, 4);
      }
    }
  }
  s->pixels = s->converted;
  s->converted = nullptr;
  return 0;
}

// Encoding, likewise free of objects with destructors across the setjmp.
int EncodeWithLibpng(const BASEIMAGE* image, bool alpha, int level, PngWriteSink* sink, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (png == nullptr) return -1;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return -1;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return -1;
  }
  png_set_write_fn(png, sink, PngWrite, PngFlush);
  // Lets libpng choose among all filter types row by row, which costs encoding time and usually
  // gives smaller files.
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image->Width), static_cast<png_uint_32>(image->Height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return sink->failed ? -1 : 0;
}

// Whether a chunk before the end mark declares more bytes than the file has left. libpng
// allocates a side chunk's declared length before reading it (a damaged length in a file of a
// few hundred bytes asked for 1.9 GB) and fails on the short read afterwards anyway, so such a
// file is refused first. The image data is read piece by piece and is left to libpng.
bool Png_HasOverlongChunk(std::span<const uint8_t> file) {
  // Starts behind the 8 signature bytes, which the caller has already checked.
  uint64_t at = 8;
  while (at + 8 <= file.size()) {
    const uint8_t* chunk = file.data() + at;
    const uint64_t length =
        (uint64_t{chunk[0]} << 24) | (uint64_t{chunk[1]} << 16) | (uint64_t{chunk[2]} << 8) | chunk[3];
    if (std::memcmp(chunk + 4, "IEND", 4) == 0) return false;
    // Cannot go below zero, as the loop condition guarantees 8 bytes at this position. In a 100
    // byte file, a text chunk at 33 declaring 1000 bytes has 59 left; 1000 plus 4 for the check
    // sum exceeds that, so the file is refused.
    const uint64_t left = file.size() - at - 8;
    if (std::memcmp(chunk + 4, "IDAT", 4) != 0 && length + 4 > left) return true;
    // Steps over length, type, data and check sum. An overlong IDAT carries the position past the
    // end, which finishes the loop with false.
    at += 12 + length;
  }
  return false;
}

}  // namespace

int BaseImage_Decode_PngLib(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly) {
  if (!Png_HasSignature(file)) return -1;
  if (Png_HasOverlongChunk(file)) {
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  PngReadSource source{file.data(), file.size(), 0};
  PngReadState state;
  const int result = DecodeWithLibpng(&source, image, formatOnly, &state);
  if (result == 0 && !formatOnly) {
    // Ownership of the pixels passes to the image before Release runs. In a format-only call there
    // are none, and only the header fields are filled.
    image->Pixels = state.pixels;
    state.pixels = nullptr;
  }
  Release(&state);
  if (result != 0) std::memset(image, 0, sizeof(*image));
  return result;
}

int BaseImage_Encode_Png(const BASEIMAGE* source, int compressionLevel, std::vector<uint8_t>* out) {
  BASEIMAGE image = *source;
  if (image.Width <= 0 || image.Height <= 0 || image.Pixels == nullptr) return -1;
  // The colour type follows the format as given; a block-compressed image is read through a
  // decoded copy, leaving the caller's image as it was.
  const bool alpha = image.ColorFormat.AlphaWidth != 0;
  if (image.ColorFormat.Format != 0 && DecompressBaseImage(&image, 0) != 0) return -1;
  const DecodedCopy decoded(image, *source);
  const int channels = alpha ? 4 : 3;
  const uint64_t rowBytes = static_cast<uint64_t>(image.Width) * channels;
  auto* rows = static_cast<png_bytep*>(ImageMem_AllocZeroed(sizeof(png_bytep) * static_cast<uint64_t>(image.Height)));
  auto* block = static_cast<uint8_t*>(ImageMem_Alloc(rowBytes * image.Height));
  int result = -1;
  if (rows != nullptr && block != nullptr) {
    for (int y = 0; y < image.Height; ++y) {
      rows[y] = block + rowBytes * y;
      for (int x = 0; x < image.Width; ++x) {
        int r = 0, g = 0, b = 0, a = 0;
        // Reading pixel by pixel brings any source format to R, G, B order, which is what libpng
        // expects without a swap.
        GetBaseImagePixel(&image, x, y, &r, &g, &b, &a);
        uint8_t* p = rows[y] + static_cast<uint64_t>(x) * channels;
        p[0] = static_cast<uint8_t>(r);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(b);
        if (alpha) p[3] = static_cast<uint8_t>(a);
      }
    }
    // Cleared only once both buffers exist, so earlier failures leave the caller's vector as it
    // was. A failure during encoding can leave part of a file in it.
    out->clear();
    PngWriteSink sink{out, 0};
    result = EncodeWithLibpng(&image, alpha, compressionLevel, &sink, rows);
  }
  ImageMem_Free(rows);
  ImageMem_Free(block);
  return result;
}

int BaseImage_Save_Png(const char16_t* widePath, const char* narrowPath, const BASEIMAGE* image,
                       int compressionLevel) {
  char16_t converted[512];
  const char16_t* path = ImageFile_ChoosePath(widePath, narrowPath, converted);
  if (path == nullptr) return -1;
  std::vector<uint8_t> bytes;
  // The PNG is built completely in memory first, so a failed encode never reaches the file write.
  if (BaseImage_Encode_Png(image, compressionLevel, &bytes) != 0) return -1;
  return ImageFile_WriteAll(path, bytes);
}

int SaveBaseImageToPng(const char16_t* path, const BASEIMAGE* image, int compressionLevel) {
  return BaseImage_Save_Png(path, nullptr, image, compressionLevel);
}

}  // namespace ZeRad
