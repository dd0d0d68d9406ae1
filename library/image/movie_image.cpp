// The video sample conversions (see movie_image.h).
#include "library/image/movie_image.h"

#include <cmath>
#include <cstddef>
#include <algorithm>
#include <cstring>

namespace ZeRad {

namespace {

// Converts video samples to X8R8G8B8 or to separate Y and U,V planes with one loop nest for each
// target instead of one for each layout. MakeLayout reduces a sample to pointers, pitches, steps
// and shifts, and ToXrgb8 and ToPlanes read through those without looking at the kind again. The
// colour path also uses tables that BuildTables fills once, on the first call of YuvConvTables,
// and that are only read afterwards. The public functions just fix the kind. Arguments are checked
// before the first write, so a result of -1 leaves the output untouched.
YUVCONV_TABLES BuildTables() {
  YUVCONV_TABLES t{};
  // The range covers every possible sum. Blue reaches furthest: about -277 for Y 0 and U 0, and
  // 534 for Y 255 and U 255.
  for (int i = -512; i < 768; ++i) t.clamp[i + 512] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
  // 16384 is 2 to the 14th and must match the shift by 14 in ToXrgb8.
  const auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 16384.0)); };
  for (int i = 0; i < 256; ++i) {
    // Half a unit in the luma term rounds every sum to the nearest level.
    t.y[i] = fixed((i - 16) * 1.164) + 8192;
    // A chroma byte of 128 gives 0 in all four tables, so grey stays grey. The two green tables
    // hold positive factors, which ToXrgb8 subtracts.
    t.vToR[i] = fixed((i - 128) * 1.596);
    t.uToG[i] = fixed((i - 128) * 0.391);
    t.vToG[i] = fixed((i - 128) * 0.813);
    t.uToB[i] = fixed((i - 128) * 2.018);
  }
  return t;
}

// Where the samples of one layout lie: a pixel's Y at y + row x yPitch + x x yStep, its chroma
// at (x >> xShift, row >> yShift) in steps of cStep along rows of cPitch bytes.
struct Layout {
  const uint8_t* y;
  int yPitch, yStep;
  const uint8_t* u;
  const uint8_t* v;
  int cPitch, cStep;
  int xShift, yShift;
  // Rounded down for odd sizes, so a width of 5 with halved chroma has 2 samples across.
  int cWidth, cHeight;
};

// MakeLayout handles the packed kinds in its default branch, so a new kind without its own case
// would be read with the YVYU offsets.
enum class Kind { YV12, NV12, YUY2, UYVY, YVYU, NV11 };

// Only the pointer and size are known here, so the caller must make sure the sample holds all its
// rows, packed with no padding beyond the pitches set below.
bool MakeLayout(Kind kind, const void* sample, int width, int height, Layout* l) {
  if (sample == nullptr || width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
  const auto* base = static_cast<const uint8_t*>(sample);
  const size_t ySize = static_cast<size_t>(width) * height;
  switch (kind) {
    case Kind::YV12:
    case Kind::NV12:
      // Gives at least one chroma sample each way; with none, the limit of cWidth - 1 in ToXrgb8
      // would be -1.
      if (width < 2 || height < 2) return false;
      l->xShift = l->yShift = 1;
      l->y = base;
      l->yPitch = width;
      l->yStep = 1;
      if (kind == Kind::YV12) {
        l->cPitch = width / 2;
        l->cStep = 1;
        // V comes before U. At 640 x 480, V starts at byte 307200 and U at 307200 + 320 * 240 =
        // 384000.
        l->v = base + ySize;
        l->u = l->v + static_cast<size_t>(width / 2) * (height / 2);
      } else {
        l->cPitch = width;
        l->cStep = 2;
        l->u = base + ySize;
        l->v = l->u + 1;
      }
      break;
    case Kind::NV11:
      if (width < 4) return false;
      l->xShift = 2;
      l->yShift = 0;
      l->y = base;
      l->yPitch = width;
      l->yStep = 1;
      l->cPitch = width;
      l->cStep = 2;
      l->u = base + ySize;
      l->v = l->u + 1;
      break;
    default: {
      // Two pixels in four bytes: the width must be even.
      if (width < 2 || (width & 1) != 0) return false;
      l->xShift = 1;
      l->yShift = 0;
      l->yPitch = l->cPitch = width * 2;
      l->yStep = 2;
      l->cStep = 4;
      // Offsets of the first Y, U and V inside the four-byte group. For UYVY, pixel 3 has its Y at
      // 1 + 3 * 2 = 7, its U at 4 and its V at 6.
      const int yAt = kind == Kind::UYVY ? 1 : 0;
      const int uAt = kind == Kind::YUY2 ? 1 : kind == Kind::UYVY ? 0 : 3;
      const int vAt = kind == Kind::YUY2 ? 3 : kind == Kind::UYVY ? 2 : 1;
      l->y = base + yAt;
      l->u = base + uAt;
      l->v = base + vAt;
      break;
    }
  }
  l->cWidth = width >> l->xShift;
  l->cHeight = height >> l->yShift;
  return true;
}

// The image may be larger than the sample; only its top left part is then written. The masks put
// blue in the lowest byte, the order in which ToXrgb8 stores its bytes.
bool IsXrgb8(const BASEIMAGE* image, int width, int height) {
  if (image == nullptr || image->Pixels == nullptr || image->Width < width || image->Height < height) return false;
  const COLORFORMAT& f = image->ColorFormat;
  return f.ColorBits == 32 && f.FloatFlag == 0 && f.Format == 0 && f.RedMask == 0x00FF0000u && f.GreenMask == 0x0000FF00u &&
         f.BlueMask == 0x000000FFu && image->Pitch >= width * 4;
}

int ToXrgb8(Kind kind, const void* sample, int width, int height, BASEIMAGE* image) {
  Layout l{};
  if (!MakeLayout(kind, sample, width, height, &l) || !IsXrgb8(image, width, height)) return -1;
  const YUVCONV_TABLES& t = YuvConvTables();
  // Points at the entry for 0, so negative sums can index it directly.
  const uint8_t* clamp = t.clamp + 512;
  for (int row = 0; row < height; ++row) {
    const uint8_t* yRow = l.y + static_cast<ptrdiff_t>(row) * l.yPitch;
    // With an odd height the last row has no chroma row of its own and reuses the one above: for
    // height 5, row 4 gives 2, limited to 1.
    const int cy = std::min(row >> l.yShift, l.cHeight - 1);
    const uint8_t* uRow = l.u + static_cast<ptrdiff_t>(cy) * l.cPitch;
    const uint8_t* vRow = l.v + static_cast<ptrdiff_t>(cy) * l.cPitch;
    uint8_t* out = static_cast<uint8_t*>(image->Pixels) + static_cast<ptrdiff_t>(row) * image->Pitch;
    // Matches no real column, so the first pixel of each row loads its chroma.
    int lastC = -1;
    int32_t r = 0, g = 0, b = 0;
    for (int x = 0; x < width; ++x) {
      // The pixels that share a chroma sample share its products.
      const int cx = std::min(x >> l.xShift, l.cWidth - 1);
      if (cx != lastC) {
        const uint8_t u = uRow[cx * l.cStep], v = vRow[cx * l.cStep];
        r = t.vToR[v];
        g = -t.uToG[u] - t.vToG[v];
        b = t.uToB[u];
        lastC = cx;
      }
      const int32_t y = t.y[yRow[x * l.yStep]];
      // With neutral chroma, Y 16 gives 8192 >> 14 = 0 and Y 235 gives 4184736 >> 14 = 255.
      // Results outside 0 to 255 are cut by the table.
      out[4 * x + 0] = clamp[(y + b) >> 14];
      out[4 * x + 1] = clamp[(y + g) >> 14];
      out[4 * x + 2] = clamp[(y + r) >> 14];
      out[4 * x + 3] = 255;
    }
  }
  return 0;
}

// Splits the sample without changing any value. The output planes must not overlap the sample,
// because rows are copied with memcpy.
int ToPlanes(Kind kind, const void* sample, int width, int height, const MOVIE_PLANES* planes) {
  Layout l{};
  if (!MakeLayout(kind, sample, width, height, &l) || planes == nullptr || planes->y == nullptr || planes->uv == nullptr ||
      planes->yPitch < width || planes->uvPitch < l.cWidth * 2)
    return -1;
  for (int row = 0; row < height; ++row) {
    const uint8_t* in = l.y + static_cast<ptrdiff_t>(row) * l.yPitch;
    uint8_t* out = planes->y + static_cast<ptrdiff_t>(row) * planes->yPitch;
    if (l.yStep == 1) {
      std::memcpy(out, in, static_cast<size_t>(width));
    } else {
      for (int x = 0; x < width; ++x) out[x] = in[x * l.yStep];
    }
  }
  for (int row = 0; row < l.cHeight; ++row) {
    const uint8_t* u = l.u + static_cast<ptrdiff_t>(row) * l.cPitch;
    const uint8_t* v = l.v + static_cast<ptrdiff_t>(row) * l.cPitch;
    uint8_t* out = planes->uv + static_cast<ptrdiff_t>(row) * planes->uvPitch;
    for (int x = 0; x < l.cWidth; ++x) {
      // U is written first whatever the sample's order, since the layout already points at the
      // right bytes.
      out[2 * x] = u[x * l.cStep];
      out[2 * x + 1] = v[x * l.cStep];
    }
  }
  return 0;
}

}  // namespace

const YUVCONV_TABLES& YuvConvTables() {
  // Initialised once even if several threads arrive together; the reference stays valid until the
  // program ends.
  static const YUVCONV_TABLES tables = BuildTables();
  return tables;
}

int MovieImage_YV12ToXRGB8(const void* s, int w, int h, BASEIMAGE* i) { return ToXrgb8(Kind::YV12, s, w, h, i); }
int MovieImage_NV12ToXRGB8(const void* s, int w, int h, BASEIMAGE* i) { return ToXrgb8(Kind::NV12, s, w, h, i); }
int MovieImage_YUY2ToXRGB8(const void* s, int w, int h, BASEIMAGE* i) { return ToXrgb8(Kind::YUY2, s, w, h, i); }
int MovieImage_UYVYToXRGB8(const void* s, int w, int h, BASEIMAGE* i) { return ToXrgb8(Kind::UYVY, s, w, h, i); }
int MovieImage_YVYUToXRGB8(const void* s, int w, int h, BASEIMAGE* i) { return ToXrgb8(Kind::YVYU, s, w, h, i); }
int MovieImage_NV11ToXRGB8(const void* s, int w, int h, BASEIMAGE* i) { return ToXrgb8(Kind::NV11, s, w, h, i); }

// The plane sizes depend on the kind. At 640 x 480 the U,V plane needs a pitch of 640 and 240 rows
// for YV12 or NV12, 640 and 480 rows for the packed kinds, and 320 and 480 rows for NV11.
int MovieImage_YV12ToPlanes(const void* s, int w, int h, const MOVIE_PLANES* p) { return ToPlanes(Kind::YV12, s, w, h, p); }
int MovieImage_NV12ToPlanes(const void* s, int w, int h, const MOVIE_PLANES* p) { return ToPlanes(Kind::NV12, s, w, h, p); }
int MovieImage_YUY2ToPlanes(const void* s, int w, int h, const MOVIE_PLANES* p) { return ToPlanes(Kind::YUY2, s, w, h, p); }
int MovieImage_UYVYToPlanes(const void* s, int w, int h, const MOVIE_PLANES* p) { return ToPlanes(Kind::UYVY, s, w, h, p); }
int MovieImage_YVYUToPlanes(const void* s, int w, int h, const MOVIE_PLANES* p) { return ToPlanes(Kind::YVYU, s, w, h, p); }
int MovieImage_NV11ToPlanes(const void* s, int w, int h, const MOVIE_PLANES* p) { return ToPlanes(Kind::NV11, s, w, h, p); }

}  // namespace ZeRad
