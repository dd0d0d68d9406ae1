// The YUV frame converters. Each walks the frame in the units of its chroma (groups of four,
// 2x2 blocks or pixel pairs), reads the chroma once per unit and leaves partial units untouched.
#include "library/image/yuv.h"

namespace ZeRad {
namespace {

// Converts packed and planar YUV frames to 32-bit pixels, or splits them into a luma plane and a
// plane of interleaved U and V. The Xrgb converters send each pixel through PutPixel, which
// locates it by the image's pitch and calls BaseImage_Yuv_ToRgb for the fixed-point sums. Packed
// formats share two loops driven by a table of byte positions, while NV11, NV12 and YV12 have
// their own because their chroma follows the luma. The caller must supply a complete source frame
// and destinations already allocated to fit; the converters return 0 in every case.
inline uint8_t Clamp15(int32_t sum) {
  if (sum < 0) return 0;
  // The limit is 255 * 32768, so a larger sum becomes 255 and the shift below yields at most 255.
  if (sum > 0x7F8000) return 255;
  return static_cast<uint8_t>(sum >> 15);
}

inline void PutPixel(BASEIMAGE* dst, int x, int y, int Y, int U, int V) {
  uint8_t* p = static_cast<uint8_t*>(dst->Pixels) + static_cast<int64_t>(y) * dst->Pitch + static_cast<int64_t>(x) * 4;
  BaseImage_Yuv_ToRgb(Y, U, V, p);
  // The colour conversion writes just three bytes; the fourth is set here to make the pixel
  // opaque.
  p[3] = 255;
}

// Byte positions of the packed layouts: Y0, U, Y1, V within a 4-byte group.
struct PackedLayout {
  int y0, u, y1, v;
};
constexpr PackedLayout kYUY2{0, 1, 2, 3};
constexpr PackedLayout kUYVY{1, 0, 3, 2};
// The fields are positions, not an order: the bytes run Y0, V, Y1, U, so u is 3 and v is 1.
constexpr PackedLayout kYVYU{0, 3, 2, 1};

int PackedToXrgb(const PackedLayout& L, const uint8_t* src, int w, int h, BASEIMAGE* dst) {
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = src + static_cast<int64_t>(y) * w * 2;
    // Both pixels of a pair use the same U and V. With w = 5, pairs start at x = 0 and 2 and the
    // fifth column is not written.
    for (int x = 0; x + 1 < w; x += 2, row += 4) {
      PutPixel(dst, x, y, row[L.y0], row[L.u], row[L.v]);
      PutPixel(dst, x + 1, y, row[L.y1], row[L.u], row[L.v]);
    }
  }
  return 0;
}

// Chroma is halved across but not down, so UV gets w bytes for each of the h rows, as large as the
// Y plane. Both planes are written without row padding.
int PackedToPlanes(const PackedLayout& L, const uint8_t* src, int w, int h, uint8_t* Y, uint8_t* UV) {
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = src + static_cast<int64_t>(y) * w * 2;
    uint8_t* yr = Y + static_cast<int64_t>(y) * w;
    uint8_t* uvr = UV + static_cast<int64_t>(y) * w;
    for (int x = 0; x + 1 < w; x += 2, row += 4) {
      yr[x] = row[L.y0];
      yr[x + 1] = row[L.y1];
      uvr[x] = row[L.u];
      uvr[x + 1] = row[L.v];
    }
  }
  return 0;
}

}  // namespace

// Full-range conversion with factors scaled by 32768: 1.772, 0.344, 0.714 and 1.402. The output
// order is blue, green, red. For y = 128, u = 128, v = 228, blue stays 128, green is 1854704 >> 15
// = 56, and red's sum of 8788304 passes the limit and becomes 255.
void BaseImage_Yuv_ToRgb(int y, int u, int v, uint8_t out[3]) {
  const int32_t Y = y * 32768;
  const int32_t U = u - 128;
  const int32_t V = v - 128;
  out[0] = Clamp15(Y + 58064 * U);
  out[1] = Clamp15(Y - 11272 * U - 23396 * V);
  out[2] = Clamp15(Y + 45940 * V);
}

// One U,V pair serves four pixels of a row, so a chroma row is w / 2 bytes. With w = 8, pixels 4
// to 7 take bytes 2 and 3 of it.
int BaseImage_Yuv_NV11ToXrgb(const uint8_t* src, int w, int h, BASEIMAGE* dst) {
  const uint8_t* uvPlane = src + static_cast<int64_t>(w) * h;
  for (int y = 0; y < h; ++y) {
    const uint8_t* yr = src + static_cast<int64_t>(y) * w;
    const uint8_t* uvr = uvPlane + static_cast<int64_t>(y) * (w / 2);
    for (int g = 0; g < w / 4; ++g) {
      const int U = uvr[2 * g], V = uvr[2 * g + 1];
      for (int k = 0; k < 4; ++k) PutPixel(dst, 4 * g + k, y, yr[4 * g + k], U, V);
    }
  }
  return 0;
}

int BaseImage_Yuv_NV12ToXrgb(const uint8_t* src, int w, int h, BASEIMAGE* dst) {
  const uint8_t* uvPlane = src + static_cast<int64_t>(w) * h;
  for (int by = 0; by < h / 2; ++by) {
    const uint8_t* uvr = uvPlane + static_cast<int64_t>(by) * w;
    for (int bx = 0; bx < w / 2; ++bx) {
      const int U = uvr[2 * bx], V = uvr[2 * bx + 1];
      for (int k = 0; k < 4; ++k) {
        // The low bit of k picks the column and the high bit the row of the 2x2 block, so k = 3 is
        // its lower right pixel.
        const int x = 2 * bx + (k & 1), y = 2 * by + (k >> 1);
        PutPixel(dst, x, y, src[static_cast<int64_t>(y) * w + x], U, V);
      }
    }
  }
  return 0;
}

// The V plane comes before the U plane, each a quarter of the luma size. In a 4x4 frame luma fills
// bytes 0 to 15, V starts at 16 and U at 20.
int BaseImage_Yuv_YV12ToXrgb(const uint8_t* src, int w, int h, BASEIMAGE* dst) {
  const uint8_t* vPlane = src + static_cast<int64_t>(w) * h;
  const uint8_t* uPlane = vPlane + static_cast<int64_t>(w / 2) * (h / 2);
  for (int by = 0; by < h / 2; ++by) {
    for (int bx = 0; bx < w / 2; ++bx) {
      const int64_t c = static_cast<int64_t>(by) * (w / 2) + bx;
      const int U = uPlane[c], V = vPlane[c];
      for (int k = 0; k < 4; ++k) {
        const int x = 2 * bx + (k & 1), y = 2 * by + (k >> 1);
        PutPixel(dst, x, y, src[static_cast<int64_t>(y) * w + x], U, V);
      }
    }
  }
  return 0;
}

int BaseImage_Yuv_YUY2ToXrgb(const uint8_t* src, int w, int h, BASEIMAGE* dst) { return PackedToXrgb(kYUY2, src, w, h, dst); }
int BaseImage_Yuv_UYVYToXrgb(const uint8_t* src, int w, int h, BASEIMAGE* dst) { return PackedToXrgb(kUYVY, src, w, h, dst); }
int BaseImage_Yuv_YVYUToXrgb(const uint8_t* src, int w, int h, BASEIMAGE* dst) { return PackedToXrgb(kYVYU, src, w, h, dst); }

// The source planes already have the wanted arrangement, so this is a copy made group by group,
// which leaves columns beyond the last full group of four alone. UV rows are w / 2 bytes apart
// here, not w.
int BaseImage_Yuv_NV11ToPlanes(const uint8_t* src, int w, int h, uint8_t* Y, uint8_t* UV) {
  const uint8_t* uvPlane = src + static_cast<int64_t>(w) * h;
  for (int y = 0; y < h; ++y) {
    for (int g = 0; g < w / 4; ++g) {
      for (int k = 0; k < 4; ++k) Y[static_cast<int64_t>(y) * w + 4 * g + k] = src[static_cast<int64_t>(y) * w + 4 * g + k];
      UV[static_cast<int64_t>(y) * (w / 2) + 2 * g] = uvPlane[static_cast<int64_t>(y) * (w / 2) + 2 * g];
      UV[static_cast<int64_t>(y) * (w / 2) + 2 * g + 1] = uvPlane[static_cast<int64_t>(y) * (w / 2) + 2 * g + 1];
    }
  }
  return 0;
}

// One chroma row covers two luma rows, so UV receives h / 2 rows spaced w bytes apart.
int BaseImage_Yuv_NV12ToPlanes(const uint8_t* src, int w, int h, uint8_t* Y, uint8_t* UV) {
  const uint8_t* uvPlane = src + static_cast<int64_t>(w) * h;
  for (int by = 0; by < h / 2; ++by) {
    for (int bx = 0; bx < w / 2; ++bx) {
      for (int k = 0; k < 4; ++k) {
        const int64_t at = static_cast<int64_t>(2 * by + (k >> 1)) * w + 2 * bx + (k & 1);
        Y[at] = src[at];
      }
      const int64_t c = static_cast<int64_t>(by) * w + 2 * bx;
      UV[c] = uvPlane[c];
      UV[c + 1] = uvPlane[c + 1];
    }
  }
  return 0;
}

int BaseImage_Yuv_YV12ToPlanes(const uint8_t* src, int w, int h, uint8_t* Y, uint8_t* UV) {
  const uint8_t* vPlane = src + static_cast<int64_t>(w) * h;
  const uint8_t* uPlane = vPlane + static_cast<int64_t>(w / 2) * (h / 2);
  for (int by = 0; by < h / 2; ++by) {
    for (int bx = 0; bx < w / 2; ++bx) {
      for (int k = 0; k < 4; ++k) {
        const int64_t at = static_cast<int64_t>(2 * by + (k >> 1)) * w + 2 * bx + (k & 1);
        Y[at] = src[at];
      }
      // Interleaves the two quarter planes into the U,V order that the NV12 version produces. In a
      // 4x4 frame, block by = 1, bx = 0 reads index 2 of each plane and writes UV bytes 4 and 5.
      const int64_t c = static_cast<int64_t>(by) * (w / 2) + bx;
      UV[static_cast<int64_t>(by) * w + 2 * bx] = uPlane[c];
      UV[static_cast<int64_t>(by) * w + 2 * bx + 1] = vPlane[c];
    }
  }
  return 0;
}

// The packed versions fill h chroma rows, twice as many as NV12 and YV12, so the UV buffer must be
// sized by format.
int BaseImage_Yuv_YUY2ToPlanes(const uint8_t* src, int w, int h, uint8_t* Y, uint8_t* UV) { return PackedToPlanes(kYUY2, src, w, h, Y, UV); }
int BaseImage_Yuv_UYVYToPlanes(const uint8_t* src, int w, int h, uint8_t* Y, uint8_t* UV) { return PackedToPlanes(kUYVY, src, w, h, Y, UV); }
int BaseImage_Yuv_YVYUToPlanes(const uint8_t* src, int w, int h, uint8_t* Y, uint8_t* UV) { return PackedToPlanes(kYVYU, src, w, h, Y, UV); }

}  // namespace ZeRad
