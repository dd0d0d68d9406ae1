// TIFF loading over client procedures that read the file image in memory. The strip buffer is
// sized from RowsPerStrip held to the image height, and libtiff's own allocations are capped.
#include "library/image/tiff.h"

#include <tiffio.h>

#include <cstring>

#include "library/image/image_loader_chain.h"
#include "library/image/image_memory.h"

namespace ZeRad {
namespace {

// Decodes a TIFF held in memory into a 32-bit ARGB image, top row first, by giving libtiff file
// callbacks that work on a byte span. The client record carries the span and the position shared
// by TiffRead and TiffSeek; it lives on the decoder's stack, so the TIFF handle has to be closed
// before the decoder returns. The decoder opens the file, reads its tags and fills in format and
// size, and stops there if only the format is wanted. Otherwise it converts strip by strip and
// hands over the pixels as the last step.
struct TiffClient {
  const uint8_t* data;
  uint64_t size;
  uint64_t position;
};

// Copies what is left when less remains than was asked for: with 100 bytes in the file and the
// position at 90, a request for 20 returns 10 and leaves the position at 100. The next read
// returns 0.
tmsize_t TiffRead(thandle_t h, void* buffer, tmsize_t size) {
  auto* c = static_cast<TiffClient*>(h);
  if (size <= 0 || c->position >= c->size) return 0;
  uint64_t n = static_cast<uint64_t>(size);
  if (n > c->size - c->position) n = c->size - c->position;
  std::memcpy(buffer, c->data + c->position, static_cast<size_t>(n));
  c->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t size) { return size; }

toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* c = static_cast<TiffClient*>(h);
  int64_t target;
  switch (whence) {
    case SEEK_CUR: target = static_cast<int64_t>(c->position) + static_cast<int64_t>(offset); break;
    case SEEK_END: target = static_cast<int64_t>(c->size) + static_cast<int64_t>(offset); break;
    default: target = static_cast<int64_t>(offset); break;
  }
  // A target outside the file is pulled to its nearer end, so the position stays within 0 to size,
  // and the caller is told where it really landed.
  if (target < 0) target = 0;
  if (static_cast<uint64_t>(target) > c->size) target = static_cast<int64_t>(c->size);
  c->position = static_cast<uint64_t>(target);
  return c->position;
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffClient*>(h)->size; }
// Returning 0 tells libtiff that no mapping is available, so it fetches its data through TiffRead.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

}  // namespace

int BaseImage_Decode_Tiff(std::span<const uint8_t> file, BASEIMAGE* image, int formatOnly) {
  // Both byte-order marks are a doubled letter: II for little-endian, MM for big-endian. The rest
  // of the header is left to libtiff.
  if (file.size() < 2 || file[0] != file[1] || (file[0] != 'I' && file[0] != 'M')) return -1;
  TiffClient client{file.data(), file.size(), 0};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return -1;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(ImageMem_Limit()));
  TIFF* tif = TIFFClientOpenExt("Read", "r", &client, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                TiffMap, TiffUnmap, options);
  TIFFOpenOptionsFree(options);
  if (tif == nullptr) return -1;
  uint32_t width = 0, height = 0, rowsPerStrip = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  if (TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) != 1) rowsPerStrip = height;
  if (width > kBaseImageMaxSide || height > kBaseImageMaxSide) {
    TIFFClose(tif);
    return -1;
  }
  // libtiff's default for a missing tag is the largest 32-bit value, meaning one strip for the
  // whole image. Holding it to the height keeps the buffer size bounded and the row loop from
  // overflowing.
  if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
  // libtiff's RGBA reading premultiplies unassociated alpha; such images are divided back so
  // that their colours come out as stored.
  uint16_t extraCount = 0;
  uint16_t* extraKinds = nullptr;
  // Only the first extra sample is looked at. The kinds array belongs to libtiff, so it must be
  // read before TIFFClose.
  const bool unassociated = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) == 1 &&
                            extraCount > 0 && extraKinds != nullptr &&
                            extraKinds[0] == EXTRASAMPLE_UNASSALPHA;
  SetupARGB8ColorFormat(&image->ColorFormat);
  image->Width = static_cast<int32_t>(width);
  image->Height = static_cast<int32_t>(height);
  image->Pitch = static_cast<int32_t>(width * 4);
  if (formatOnly) {
    TIFFClose(tif);
    return 0;
  }
  auto* strip = static_cast<uint32_t*>(ImageMem_Alloc(static_cast<uint64_t>(rowsPerStrip) * width * 4));
  auto* pixels = static_cast<uint8_t*>(ImageMem_Alloc(static_cast<uint64_t>(height) * width * 4));
  if (strip == nullptr || pixels == nullptr) {
    ImageMem_Free(strip);
    ImageMem_Free(pixels);
    TIFFClose(tif);
    // Format and size are already filled in by now, so a failure clears them rather than leave a
    // description without pixels.
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  // A file of no rows is an image of no rows (libtiff 4 refuses to open one before this).
  if (height == 0) {
    ImageMem_Free(strip);
    TIFFClose(tif);
    image->Pixels = pixels;
    return 0;
  }
  for (uint32_t row = 0; row < height; row += rowsPerStrip) {
    if (TIFFReadRGBAStrip(tif, row, strip) == 0) {
      ImageMem_Free(strip);
      ImageMem_Free(pixels);
      TIFFClose(tif);
      std::memset(image, 0, sizeof(*image));
      return -1;
    }
    const uint32_t rows = rowsPerStrip < height - row ? rowsPerStrip : height - row;
    for (uint32_t i = 0; i < rows; ++i) {
      const uint32_t* src = strip + static_cast<uint64_t>(i) * width;
      // libtiff delivers the rows of a strip bottom first, so each strip is turned over on its
      // own. With height 100 and 64 rows per strip, the second strip has 36 rows: its first goes
      // to row 99, its last to row 64.
      uint8_t* dst = pixels + (static_cast<uint64_t>(row) + rows - 1 - i) * width * 4;
      for (uint32_t x = 0; x < width; ++x, dst += 4) {
        const uint32_t v = src[x];
        dst[0] = static_cast<uint8_t>(TIFFGetB(v));
        dst[1] = static_cast<uint8_t>(TIFFGetG(v));
        dst[2] = static_cast<uint8_t>(TIFFGetR(v));
        dst[3] = static_cast<uint8_t>(TIFFGetA(v));
      }
    }
  }
  ImageMem_Free(strip);
  TIFFClose(tif);
  if (unassociated) {
    const auto& div = BaseImage_GetAlphaDivTable();
    for (uint64_t i = 0; i < static_cast<uint64_t>(width) * height; ++i) {
      uint8_t* p = pixels + 4 * i;
      const uint8_t a = p[3];
      // At alpha 0 no colour is left to recover, and at 255 premultiplying changed nothing.
      // Between them the table is indexed by colour, then alpha.
      if (a != 0 && a != 255) {
        p[0] = div[p[0]][a];
        p[1] = div[p[1]][a];
        p[2] = div[p[2]][a];
      }
    }
  }
  image->Pixels = pixels;
  return 0;
}

}  // namespace ZeRad
