// Rotated and scaled images of the software renderer: the direct scan of the turned image's
// bounding box (MemImg_DrawImageRotated), mirrored or not, and the image mapped onto a
// quadrangle as two textured triangles (MemImg_DrawImageQuad).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "library/soft/soft_draw.h"
#include "library/soft/soft_frame.h"
#include "library/soft/soft_kernels.h"
#include "library/soft/soft_span_simd.h"

namespace ZeRad {
namespace {

using namespace soft;

struct RotArgs {
  uint8_t* dst;
  ptrdiff_t dstPitch;
  int width;
  int height;
  const uint8_t* src;
  ptrdiff_t srcPitch;
  const uint8_t* blend;
  ptrdiff_t blendPitch;
  uint32_t widthLimit;
  uint32_t heightLimit;
  uint32_t u0, v0;
  uint32_t duRow, dvRow, duCol, dvCol;
  bool gather;  // the vector sampler may address this source
  DrawRows rows;
};

// Narrows [lo, hi) to the steps k of a row where the position start + k * step, taken modulo
// 2^32, is below limit (at most 2^31), and returns true. The positions are read as unsigned
// values or, for a row that starts left of or above the source and crosses zero, as signed
// ones. Returns false when under both readings they wrap around within the row; the row's
// pixels must then be tested one by one.
inline bool InsideRange(uint32_t start, int32_t step, uint32_t limit, int count, int& lo, int& hi) {
  const int64_t span = int64_t{step} * (count - 1);
  int64_t p0 = start;
  if (p0 + span < 0 || p0 + span >= (int64_t{1} << 32)) {
    p0 = int32_t(start);
    if (p0 + span < INT32_MIN || p0 + span > INT32_MAX) return false;
  }
  // Under either reading a position is inside when 0 <= p0 + k * step < limit.
  auto floorDiv = [](int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); };
  const int64_t lim = limit;
  int64_t a = 0, b = count;
  if (step == 0) {
    if (p0 < 0 || p0 >= lim) b = 0;
  } else if (step > 0) {
    a = -floorDiv(p0, step);               // the first k not below zero
    b = floorDiv(lim - 1 - p0, step) + 1;  // past the last k below the limit
  } else {
    const int64_t s = -int64_t{step};
    a = floorDiv(p0 - lim, s) + 1;  // the first k below the limit
    b = floorDiv(p0, s) + 1;        // past the last k not below zero
  }
  lo = int(std::clamp<int64_t>(std::max<int64_t>(lo, a), 0, count));
  hi = int(std::clamp<int64_t>(std::min<int64_t>(hi, b), 0, count));
  if (hi < lo) hi = lo;
  return true;
}

// One row of the turned image's box: its first pixel to draw, the source position (14.18) of
// that pixel and the pixel count. An exact row samples inside the source at every one of its
// pixels; any other row must test each pixel's position.
struct RotRow {
  uint8_t* dp;
  uint32_t u, v;
  int n;
  bool exact;
};

// Steps through the rows of the box and finds each row's exact range. The same for every
// scan loop, so it is built once, out of line, and the loops only draw the rows they are
// given: inlined into each of the 336 loops, the row set-up with the sanitized build's checks
// of each step was most of this file's code.
class RotRowWalk {
 public:
  RotRowWalk(const RotArgs& a, int pixelBytes)
      : a_(a), pixelBytes_(pixelBytes), drow_(a.dst), urow_(a.u0), vrow_(a.v0) {}
  // The next row: false after the last.
  bool Next(RotRow& row);

 private:
  const RotArgs& a_;
  const int pixelBytes_;
  int y_ = 0;
  uint8_t* drow_;
  uint32_t urow_, vrow_;
};

bool RotRowWalk::Next(RotRow& row) {
  if (y_ >= a_.height) return false;
  const int W = a_.width;
  int lo = 0, hi = W;
  row.exact = InsideRange(urow_, int32_t(a_.duCol), a_.widthLimit, W, lo, hi) &&
              InsideRange(vrow_, int32_t(a_.dvCol), a_.heightLimit, W, lo, hi);
  if (row.exact) {
    row.dp = drow_ + ptrdiff_t{lo} * pixelBytes_;
    row.u = urow_ + uint32_t(lo) * a_.duCol;
    row.v = vrow_ + uint32_t(lo) * a_.dvCol;
    row.n = hi - lo;
  } else {
    row.dp = drow_;
    row.u = urow_;
    row.v = vrow_;
    row.n = W;
  }
  ++y_;
  drow_ += a_.dstPitch;
  urow_ += a_.duRow;
  vrow_ += a_.dvRow;
  return true;
}

template <class C>
struct RotLoop {
  static void Run(const RotArgs& a) {
    constexpr int DB = kPixelBytes<C::F>;
    constexpr int TB = kTexelBytes<C::F, C::S>;
    const DrawRows r = a.rows;
    const uint32_t wl = a.widthLimit, hl = a.heightLimit;
    const uint32_t duCol = a.duCol, dvCol = a.dvCol;
    const uint8_t* const src = a.src;
    const ptrdiff_t srcPitch = a.srcPitch;
    const uint8_t* const blend = a.blend;
    const ptrdiff_t blendPitch = a.blendPitch;
    RotRowWalk rows(a, DB);
    for (RotRow row; rows.Next(row);) {
      uint8_t* dp = row.dp;
      uint32_t u = row.u, v = row.v;
      const int n = row.n;
      if (row.exact) {
        // Every pixel of the row's range samples inside the source and none outside it does.
#ifdef SOFT_HAVE_AVX2_SPAN
        if constexpr (C::F == Fmt::k32 && C::S == Src::Direct && C::Mode == 0 && !C::HasBlend &&
                      !C::Bright && !C::Trans) {
          if (a.gather) {
            SampleSpan32Avx2(dp, src, srcPitch, u, v, duCol, dvCol, n);
            continue;
          }
        }
#endif
        for (int x = 0; x < n; ++x, dp += DB, u += duCol, v += dvCol) {
          const ptrdiff_t tx = ptrdiff_t(u >> 18), ty = ptrdiff_t(v >> 18);
          const uint8_t* bp = nullptr;
          if constexpr (C::HasBlend) bp = blend + tx + ty * blendPitch;
          Plot<C>(dp, src + tx * TB + ty * srcPitch, bp, r);
        }
      } else {
        for (int x = 0; x < n; ++x, dp += DB, u += duCol, v += dvCol) {
          if (u >= wl || v >= hl) continue;
          const ptrdiff_t tx = ptrdiff_t(u >> 18), ty = ptrdiff_t(v >> 18);
          const uint8_t* bp = nullptr;
          if constexpr (C::HasBlend) bp = blend + tx + ty * blendPitch;
          Plot<C>(dp, src + tx * TB + ty * srcPitch, bp, r);
        }
      }
    }
  }
};

constexpr auto kRotLoops =
    MakeLoopTable<RotLoop, RotArgs>(std::make_integer_sequence<int, kLoopCount>{});

// Sine and cosine in double precision, kept in single precision.
void SinCosF(float angle, float& s, float& c) {
  s = float(std::sin(double(angle)));
  c = float(std::cos(double(angle)));
}

// A single-precision value in 14.18, truncated.
int32_t Fixed(float v) { return TruncToInt(double(v * 262144.0f)); }
int32_t Trunc(float v) { return TruncToInt(double(v)); }

}  // namespace

int MemImg_DrawImageRotated(MEMIMG* dest, const MEMIMG* src, int cx, int cy, float angle,
                            float scaleX, float scaleY, int trans, int reverseX, int reverseY,
                            const MEMIMG* blend) {
  if (!DestWritable(dest) || !SourceFits(src, dest) || !BlendFits(blend, src)) return -1;
  if (!SourceWithin(src, kMaxFixedSourceSide, SizeRefusal::Rotated)) return -1;
  if (!std::isfinite(angle) || !std::isfinite(scaleX) || !std::isfinite(scaleY)) return -1;
  if (scaleX == 0.0f || scaleY == 0.0f) return -1;
  const MEMIMG_STORE* ss = src->store;
  if (ss->colorKeyFlag == 0) trans = 0;

  float sinF, cosF;
  SinCosF(angle, sinF, cosF);
  const int32_t sinA = Fixed(sinF), cosA = Fixed(cosF);
  const float hw = float(uint32_t(src->width)) * scaleX * 0.5f;
  const float hh = float(uint32_t(src->height)) * scaleY * 0.5f;
  const float fc = float(cosA), fs = float(sinA);
  const uint32_t A = uint32_t(Trunc(fc * hw - fs * hh));
  const uint32_t B = uint32_t(Trunc(fc * hh + fs * hw));
  const uint32_t A2 = uint32_t(Trunc(fc * hw + fs * hh));
  const uint32_t B2 = uint32_t(Trunc(fc * hh - fs * hw));
  const uint32_t X = uint32_t(cx) << 18, Y = uint32_t(cy) << 18;
  // Where the source's top-left, bottom-left, bottom-right and top-right corners go.
  const int32_t px[4] = {int32_t(X - A), int32_t(X - A2), int32_t(X + A), int32_t(X + A2)};
  const int32_t py[4] = {int32_t(Y - B), int32_t(Y + B2), int32_t(Y + B), int32_t(Y - B2)};

  int32_t minX = px[0], maxX = px[0], minY = py[0], maxY = py[0];
  for (int i = 1; i < 4; ++i) {
    minX = std::min(minX, px[i]);
    maxX = std::max(maxX, px[i]);
    minY = std::min(minY, py[i]);
    maxY = std::max(maxY, py[i]);
  }
  MemImgRect area;
  if (!DrawAreaIn(dest, area)) return 0;
  MemImgRect box{minX / 262144 - 2, minY / 262144 - 2, maxX / 262144 + 4, maxY / 262144 + 4};
  ClipRect(box, area);
  if (box.left == box.right || box.top == box.bottom) return 0;
  const int modeIdx = ResolveMode(MemImg_BlendMode, CurrentParam(), ss->paletteFlag == 1);
  if (modeIdx < 0) return 0;

  float sinNF, cosNF;
  SinCosF(-angle, sinNF, cosNF);
  const uint32_t sinN = uint32_t(Fixed(sinNF)), cosN = uint32_t(Fixed(cosNF));
  const uint32_t HW = uint32_t(src->width / 2) << 18;
  const uint32_t HH = uint32_t(src->height / 2) << 18;
  const uint32_t dxTop = uint32_t(box.left) - uint32_t(cx);
  const uint32_t dyTop = uint32_t(box.top) - uint32_t(cy);
  const uint32_t dyBelow = uint32_t(box.bottom) - uint32_t(cy);
  // Products wrap in 32 bits, as the 14.18 positions do.
  auto mapU = [&](uint32_t dx, uint32_t dy) {
    return uint32_t(Trunc(float(int32_t(dx * cosN - dy * sinN)) / scaleX)) + HW;
  };
  auto mapV = [&](uint32_t dx, uint32_t dy) {
    return uint32_t(Trunc(float(int32_t(dy * cosN + dx * sinN)) / scaleY)) + HH;
  };
  const int H = box.bottom - box.top;
  RotArgs a{};
  a.u0 = mapU(dxTop, dyTop);
  a.v0 = mapV(dxTop, dyTop);
  a.duRow = uint32_t(int32_t(mapU(dxTop, dyBelow) - a.u0) / H);
  a.dvRow = uint32_t(int32_t(mapV(dxTop, dyBelow) - a.v0) / H);
  a.duCol = uint32_t(Trunc(fc / scaleX));
  a.dvCol = uint32_t(Trunc(float(int32_t(sinN)) / scaleY));
  // A mirrored image is the same scan reading the source mirrored: position p becomes
  // size - 1 unit - p, so that each pixel takes the texel mirrored from the one it would take
  // unmirrored, every pixel drawn once. (Drawn as a quadrangle of two triangles, it lay one
  // pixel off, as the triangles sample the pixel's corner, which mirrored is the texel's far
  // edge, and the pixels along their shared diagonal were blended twice.)
  const uint32_t widthLimit = uint32_t(src->width) << 18, heightLimit = uint32_t(src->height) << 18;
  if (reverseX) {
    a.u0 = widthLimit - 1 - a.u0;
    a.duRow = 0u - a.duRow;
    a.duCol = 0u - a.duCol;
  }
  if (reverseY) {
    a.v0 = heightLimit - 1 - a.v0;
    a.dvRow = 0u - a.dvRow;
    a.dvCol = 0u - a.dvCol;
  }

  const MEMIMG_STORE* ds = dest->store;
  a.width = box.right - box.left;
  a.height = H;
  a.dstPitch = ds->pitch;
  a.dst = dest->pixels + ptrdiff_t{box.top} * ds->pitch + ptrdiff_t{box.left} * ds->bytesPerPixel;
  a.src = src->pixels;
  a.srcPitch = ss->pitch;
  a.widthLimit = widthLimit;
  a.heightLimit = heightLimit;
  if (blend != nullptr) {
    a.blend = blend->pixels;
    a.blendPitch = blend->store->pitch;
  }
  a.rows = RowsFor(src);
  a.gather = SoftHasAvx2() && ss != ds && ss->pitch % 4 == 0 &&
             int64_t{ss->pitch / 4} * src->height + src->width < (int64_t{1} << 31);
  const bool bright = !BrightIsWhite(MemImg_DrawBright);
  kRotLoops[LoopIndex(FormatOf(ss), SourceForm(ss), modeIdx, blend != nullptr, bright,
                      trans != 0)](a);
  return 0;
}

int MemImg_DrawImageQuad(MEMIMG* dest, const MEMIMG* src, const MemImgPoint points[4],
                         int trans, const MEMIMG* blend) {
  if (points == nullptr || !DestWritable(dest) || !SourceFits(src, dest)) return -1;
  if (!SourceWithin(src, kMaxFixedSourceSide, SizeRefusal::Triangle)) return -1;
  MemImgPoint p[4];
  for (int i = 0; i < 4; ++i) p[i] = points[i];
  int64_t minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
  for (int i = 1; i < 4; ++i) {
    minX = std::min<int64_t>(minX, p[i].x);
    maxX = std::max<int64_t>(maxX, p[i].x);
    minY = std::min<int64_t>(minY, p[i].y);
    maxY = std::max<int64_t>(maxY, p[i].y);
  }
  MemImgRect area;
  if (!DrawAreaIn(dest, area)) return 0;
  const int64_t left = std::clamp<int64_t>(minX - 2, area.left, area.right);
  const int64_t right = std::clamp<int64_t>(maxX + 4, area.left, area.right);
  const int64_t top = std::clamp<int64_t>(minY - 2, area.top, area.bottom);
  const int64_t bottom = std::clamp<int64_t>(maxY + 4, area.top, area.bottom);
  if (left == right || top == bottom) return 0;
  const int32_t w = src->width, h = src->height;
  const TriangleVertex first[3] = {{p[0].x, p[0].y, 0, 0}, {p[1].x, p[1].y, w, 0},
                                   {p[2].x, p[2].y, 0, h}};
  const TriangleVertex second[3] = {{p[1].x, p[1].y, w, 0}, {p[2].x, p[2].y, 0, h},
                                    {p[3].x, p[3].y, w, h}};
  MemImg_DrawTriangle(dest, src, first, trans, blend, 0);
  MemImg_DrawTriangle(dest, src, second, trans, blend, 0);
  return 0;
}

}  // namespace ZeRad
