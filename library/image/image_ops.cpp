// Whole-image operations: reduction, mirroring, premultiplied alpha, fills and circles.
#include "library/image/image_ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "library/image/block_compression.h"
#include "library/image/color_pack.h"
#include "library/image/image_loader_chain.h"
#include "library/image/image_memory.h"
#include "library/image/pixel_convert.h"

namespace ZeRad {
namespace {

// The lowest byte comes first, so the bytes 34 12 read as 1234 in hex. At most four bytes fit the
// result. WritePixel uses the same order, which keeps the two exact inverses.
uint32_t ReadPixel(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
void WritePixel(uint8_t* p, int bytes, uint32_t v) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each channel is summed in its own field so that no carry spills into a neighbour. The shift
// divides by the pixel count, so n must be 1 << shiftDown. Results round down: 31, 30, 0 and 0
// give 61 >> 2 = 15, and a one-bit alpha stays set only when all the pixels have it set.
uint32_t Average(const COLORFORMAT& f, const uint32_t* px, int n, int shiftDown) {
  const uint32_t masks[4] = {f.RedMask, f.GreenMask, f.BlueMask, f.AlphaMask};
  const int shifts[4] = {f.RedShift, f.GreenShift, f.BlueShift, f.AlphaShift};
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    if (masks[c] == 0) continue;
    uint64_t sum = 0;
    for (int i = 0; i < n; ++i) sum += (px[i] & masks[c]) >> shifts[c];
    out |= static_cast<uint32_t>((sum >> shiftDown) << shifts[c]) & masks[c];
  }
  return out;
}

// Points outside the image are dropped here, so the circle code can pass coordinates without
// clipping them. The offset is computed in 64 bits so that a large image cannot overflow it.
void PutPoint(BASEIMAGE* image, int x, int y, uint32_t value) {
  if (x < 0 || y < 0 || x >= image->Width || y >= image->Height) return;
  const int bpp = image->ColorFormat.BytesPerPixel;
  WritePixel(static_cast<uint8_t*>(image->Pixels) + static_cast<int64_t>(y) * image->Pitch +
                 static_cast<int64_t>(x) * bpp,
             bpp, value);
}

// Each row is painted at most once, and the first span to reach it wins. Callers must therefore
// offer a row's widest span first.
void PutSpan(BASEIMAGE* image, std::vector<uint8_t>& done, int y, int x1, int x2, uint32_t value) {
  if (y < 0 || y >= image->Height || done[static_cast<size_t>(y)]) return;
  done[static_cast<size_t>(y)] = 1;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, image->Width - 1);
  for (int x = x1; x <= x2; ++x) PutPoint(image, x, y, value);
}

}  // namespace

// Sizes are those of the source area; a side of 1 stays 1 while the other side is halved, as the
// last mip levels need. An odd side other than 1 is refused, because its last pixel would have no
// partner.
int HalfScaleBlit(const COLORFORMAT* format, void* dst, int dstPitch, const void* src,
                  int srcPitch, int dstX, int dstY, int srcX, int srcY, int w, int h) {
  if ((w != 1 && (w & 1) != 0) || (h != 1 && (h & 1) != 0)) return -1;
  // An even size of nothing (or below) has no pixel to write or pair to average.
  if (w <= 0 || h <= 0) return 0;
  const int bits = format->ColorBits;
  // Only 16-bit and 32-bit pixels are averaged. A single pixel of another depth returns 0 with
  // nothing written.
  if (bits != 16 && bits != 32) return (w == 1 && h == 1) ? 0 : -1;
  const int bpp = bits / 8;
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  const auto at = [&](int x, int y) {
    return ReadPixel(s + static_cast<int64_t>(srcY + y) * srcPitch + static_cast<int64_t>(srcX + x) * bpp, bpp);
  };
  const auto put = [&](int x, int y, uint32_t v) {
    WritePixel(d + static_cast<int64_t>(dstY + y) * dstPitch + static_cast<int64_t>(dstX + x) * bpp, bpp, v);
  };
  if (w > 1 && h > 1) {
    for (int j = 0; j < h / 2; ++j) {
      for (int i = 0; i < w / 2; ++i) {
        // For i = 1 and j = 0 the source pixels are (2,0), (3,0), (2,1) and (3,1), and their
        // average goes to (1,0).
        const uint32_t px[4] = {at(2 * i, 2 * j), at(2 * i + 1, 2 * j), at(2 * i, 2 * j + 1),
                                at(2 * i + 1, 2 * j + 1)};
        put(i, j, Average(*format, px, 4, 2));
      }
    }
  } else if (w == 1 && h > 1) {
    for (int j = 0; j < h / 2; ++j) {
      const uint32_t px[2] = {at(0, 2 * j), at(0, 2 * j + 1)};
      put(0, j, Average(*format, px, 2, 1));
    }
  } else if (h == 1 && w > 1) {
    for (int i = 0; i < w / 2; ++i) {
      const uint32_t px[2] = {at(2 * i, 0), at(2 * i + 1, 0)};
      put(i, 0, Average(*format, px, 2, 1));
    }
  } else {
    put(0, 0, at(0, 0));
  }
  return 0;
}

// Pixels are swapped in pairs from the two ends of each row, so the middle column of an odd width
// stays in place. An empty or block-compressed image gives -1; an unsupported pixel size gives 0
// and changes nothing.
int MirrorBaseImageX(BASEIMAGE* image) {
  if (image->Width == 0 || image->Height == 0) return -1;
  if (image->ColorFormat.Format != 0 || image->Pixels == nullptr) return -1;
  const int bpp = image->ColorFormat.BytesPerPixel;
  if (bpp < 1 || bpp > 4) return 0;
  auto* base = static_cast<uint8_t*>(image->Pixels);
  uint8_t tmp[4];
  for (int y = 0; y < image->Height; ++y) {
    uint8_t* row = base + static_cast<int64_t>(y) * image->Pitch;
    for (int i = 0; i < image->Width / 2; ++i) {
      uint8_t* a = row + static_cast<int64_t>(i) * bpp;
      uint8_t* b = row + static_cast<int64_t>(image->Width - 1 - i) * bpp;
      std::memcpy(tmp, a, bpp);
      std::memcpy(a, b, bpp);
      std::memcpy(b, tmp, bpp);
    }
  }
  return 0;
}

int MirrorBaseImageY(BASEIMAGE* image) {
  if (image->ColorFormat.Format != 0) return -1;
  const int bpp = image->ColorFormat.BytesPerPixel;
  if (bpp < 1 || bpp > 4 || image->Pixels == nullptr) return 0;
  // Only the visible pixels of a row are exchanged; any padding up to the pitch stays where it
  // was. With an odd height the middle row is its own partner and is not touched.
  const size_t rowBytes = static_cast<size_t>(image->Width) * bpp;
  std::vector<uint8_t> tmp(rowBytes);
  auto* base = static_cast<uint8_t*>(image->Pixels);
  for (int i = 0; i < image->Height / 2; ++i) {
    uint8_t* a = base + static_cast<int64_t>(i) * image->Pitch;
    uint8_t* b = base + static_cast<int64_t>(image->Height - 1 - i) * image->Pitch;
    std::memcpy(tmp.data(), a, rowBytes);
    std::memcpy(a, b, rowBytes);
    std::memcpy(b, tmp.data(), rowBytes);
  }
  return 0;
}

// Colour is scaled in place and nothing records that it was done, so a second call would darken
// the image again. An image without alpha is left unchanged.
int ConvertBaseImageToPremultipliedAlpha(BASEIMAGE* image) {
  if (image->ColorFormat.AlphaWidth == 0) return 0;
  if (image->ColorFormat.Format != 0 && DecompressBaseImage(image, 1) != 0) return -1;
  if (!IsARGB8ColorFormat(image->ColorFormat)) {
    BASEIMAGE converted{};
    if (CreateARGB8BaseImage(image->Width, image->Height, &converted) != 0) return -1;
    // The copy is filled before the old pixels are freed, and a failed allocation leaves the
    // caller's image intact.
    BlitBaseImageRect(0, 0, image->Width, image->Height, 0, 0, image, &converted);
    ImageMem_Free(image->Pixels);
    *image = converted;
  }
  const auto& mul = BaseImage_GetAlphaMulTable();
  auto* base = static_cast<uint8_t*>(image->Pixels);
  for (int y = 0; y < image->Height; ++y) {
    uint8_t* p = base + static_cast<int64_t>(y) * image->Pitch;
    for (int x = 0; x < image->Width; ++x, p += 4) {
      // The fourth byte is the alpha and selects a table row, which then scales the other three.
      // Alpha 128 turns 200 into 100, alpha 255 changes nothing and alpha 0 gives black.
      const uint8_t* row = mul[p[3]];
      p[0] = row[p[0]];
      p[1] = row[p[1]];
      p[2] = row[p[2]];
    }
  }
  return 0;
}

int FillBaseImage(BASEIMAGE* image, int red, int green, int blue, int alpha) {
  // An empty image has nothing to fill; the result is 0 either way.
  FillRectBaseImage(image, 0, 0, image->Width, image->Height, red, green, blue, alpha);
  return 0;
}

int FillRectBaseImage(BASEIMAGE* image, int x, int y, int w, int h, int red, int green, int blue,
                      int alpha) {
  // A rectangle that is empty, or that starts past the right or bottom edge, gives -1. One that
  // lies wholly to the left or above is found only after clipping and gives 0.
  if (x >= image->Width || w <= 0 || y >= image->Height || h <= 0) return -1;
  // The width must shrink before x is reset: x = -3 with w = 10 becomes x = 0 with w = 7.
  if (x < 0) { w += x; x = 0; }
  w = std::min(w, image->Width - x);
  if (y < 0) { h += y; y = 0; }
  h = std::min(h, image->Height - y);
  if (w <= 0 || h <= 0 || image->Pixels == nullptr) return 0;
  const int bpp = image->ColorFormat.BytesPerPixel;
  if (bpp < 1 || bpp > 4) return 0;
  // One-byte pixels take the low eight bits of red directly as their value; the other channels are
  // ignored.
  const uint32_t value = bpp == 1 ? static_cast<uint32_t>(red) & 0xFFu
                                  : PackColorForFormat(&image->ColorFormat, red, green, blue, alpha);
  auto* base = static_cast<uint8_t*>(image->Pixels);
  for (int row = 0; row < h; ++row) {
    uint8_t* p = base + static_cast<int64_t>(y + row) * image->Pitch + static_cast<int64_t>(x) * bpp;
    for (int col = 0; col < w; ++col, p += bpp) WritePixel(p, bpp, value);
  }
  return 0;
}

int DrawCircleBaseImage(BASEIMAGE* image, int cx, int cy, int r, int red, int green, int blue,
                        int alpha, int fill) {
  const int bpp = image->ColorFormat.BytesPerPixel;
  if (bpp < 1 || bpp > 4 || image->Pixels == nullptr || image->ColorFormat.Format != 0) return -1;
  const uint32_t value = PackColorForFormat(&image->ColorFormat, red, green, blue, alpha);
  int x = 0;
  int y = r;
  // d is the decision value of the midpoint circle method and is 64-bit so that doubling a large
  // radius cannot overflow. For r = 3 it starts at -3, and the loop visits (0,3), (1,3) and (2,2).
  int64_t d = 3 - 2 * static_cast<int64_t>(r);
  if (!fill) {
    PutPoint(image, cx + r, cy, value);
    PutPoint(image, cx - r, cy, value);
    PutPoint(image, cx, cy + r, value);
    PutPoint(image, cx, cy - r, value);
    while (x <= y) {
      // At x = 0 the eight mirrored points fall on the four already drawn above, so they are
      // skipped.
      if (x >= 1) {
        PutPoint(image, cx + x, cy + y, value);
        PutPoint(image, cx - x, cy + y, value);
        PutPoint(image, cx + x, cy - y, value);
        PutPoint(image, cx - x, cy - y, value);
        PutPoint(image, cx + y, cy + x, value);
        PutPoint(image, cx - y, cy + x, value);
        PutPoint(image, cx + y, cy - x, value);
        PutPoint(image, cx - y, cy - x, value);
      }
      // A negative d keeps y for the next column; otherwise y moves one pixel towards the centre.
      // With r = 3, d goes from -3 to 3, and the step after that lowers y to 2.
      if (d < 0) {
        d += 4 * static_cast<int64_t>(x) + 6;
      } else {
        d += 4 * (static_cast<int64_t>(x) - y) + 10;
        --y;
      }
      ++x;
    }
    return 0;
  }
  // One flag per image row backs PutSpan's rule of painting a row once. Failure to allocate them
  // returns -1 before anything is drawn.
  std::vector<uint8_t> done;
  try {
    done.assign(static_cast<size_t>(std::max(image->Height, 0)), 0);
  } catch (...) {
    return -1;
  }
  PutSpan(image, done, cy, cx - r, cx + r, value);
  while (x <= y) {
    PutSpan(image, done, cy + x, cx - y, cx + y, value);
    PutSpan(image, done, cy - x, cx - y, cx + y, value);
    if (d < 0) {
      d += 4 * static_cast<int64_t>(x) + 6;
    } else {
      // The rows at distance y are painted only when y is about to change, because x has then
      // reached its largest value for them. Painting them earlier would mark them done with too
      // narrow a span.
      PutSpan(image, done, cy + y, cx - x, cx + x, value);
      PutSpan(image, done, cy - y, cx - x, cx + x, value);
      d += 4 * (static_cast<int64_t>(x) - y) + 10;
      --y;
    }
    ++x;
  }
  return 0;
}

// The mark "_a" goes before the last dot, or at the end when there is none: "pic.png" becomes
// "pic_a.png" and "pic" becomes "pic_a". The capacity is given in bytes and must hold the two
// added characters and the closing zero, so "pic.png" needs ten units.
int BaseImage_MakeAlphaFileName(const char16_t* path, char16_t* out, size_t outBytes) {
  const size_t capacity = outBytes / sizeof(char16_t);
  if (capacity == 0) return -1;
  size_t length = 0;
  size_t dot = static_cast<size_t>(-1);
  for (; path[length] != 0; ++length) {
    if (path[length] == u'.') dot = length;
  }
  const size_t insertAt = dot == static_cast<size_t>(-1) ? length : dot;
  // A name cut at the buffer's end would name another file (or, copied unbounded, run past the
  // buffer): a name that does not fit whole gives none.
  if (length + 2 + 1 > capacity) {
    out[0] = 0;
    return -1;
  }
  std::memcpy(out, path, insertAt * sizeof(char16_t));
  out[insertAt] = u'_';
  out[insertAt + 1] = u'a';
  std::memcpy(out + insertAt + 2, path + insertAt, (length - insertAt) * sizeof(char16_t));
  out[length + 2] = 0;
  return 0;
}

}  // namespace ZeRad
