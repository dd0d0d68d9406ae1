// Triangles of the software renderer (MemImg_DrawTriangle): set-up in 14.18 fixed point,
// the row walk with its clipping, and one scan loop per source kind, blend mode and option,
// textured from a source image or filled with a flat colour.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "library/soft/soft_draw.h"
#include "library/soft/soft_frame.h"
#include "library/soft/soft_kernels.h"
#include "library/soft/soft_span_simd.h"

namespace ZeRad {
namespace {

using namespace soft;

constexpr int64_t kOne = 262144;   // 1.0 in 14.18
constexpr int64_t kHalf = 131072;  // half a pixel
// Vertex coordinates whose 14.18 form fits a signed 32-bit value.
constexpr int32_t kCoordMin = -8192;
constexpr int32_t kCoordMax = 8191;

// Rows and columns from 14.18 positions, rounding toward minus infinity: a division that
// truncates toward zero would walk a triangle above row 0 (or left of column 0) one row low and
// draw the middle vertex's row twice where its side changes edges.
inline int64_t Ip(int64_t a) { return a >> 18; }

struct Edge {
  int64_t x;
  int64_t y;
  int64_t step;
  int64_t rows;
};

inline Edge MakeEdge(int64_t py, int64_t qx, int64_t qy, int64_t startX) {
  Edge e{startX, py, 0, Ip(qy - py)};
  if (e.rows > 0) e.step = (qx - startX) / e.rows;
  return e;
}

// The edges of one triangle: each side has one edge or two.
struct TriEdges {
  Edge left[2];
  Edge right[2];
  int leftCount;
  int rightCount;
  int64_t topY;
};

bool SetUpEdges(const int64_t X[3], const int64_t Y[3], TriEdges& t) {
  int o[3] = {0, 1, 2};
  for (int i = 0; i < 2; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (Y[o[i]] > Y[o[j]]) std::swap(o[i], o[j]);
  const int T = o[0], M = o[1], B = o[2];
  t.topY = Y[T];
  if (Y[T] == Y[M]) {
    const int lt = X[T] <= X[M] ? T : M;
    const int rt = lt == T ? M : T;
    t.left[0] = MakeEdge(Y[lt], X[B], Y[B], X[lt]);
    t.right[0] = MakeEdge(Y[rt], X[B], Y[B], X[rt]);
    t.leftCount = t.rightCount = 1;
  } else if (Y[M] == Y[B]) {
    const int lb = X[M] <= X[B] ? M : B;
    const int rb = lb == M ? B : M;
    t.left[0] = MakeEdge(Y[T], X[lb], Y[lb], X[T]);
    t.right[0] = MakeEdge(Y[T], X[rb], Y[rb], X[T]);
    t.leftCount = t.rightCount = 1;
  } else {
    const double sMid = double(X[M] - X[T]) / (double(Y[M] - Y[T]) / 262144.0);
    const double sB = double(X[B] - X[T]) / (double(Y[B] - Y[T]) / 262144.0);
    const Edge longEdge = MakeEdge(Y[T], X[B], Y[B], X[T]);
    const Edge upper = MakeEdge(Y[T], X[M], Y[M], X[T]);
    if (sB > sMid) {
      t.right[0] = longEdge;
      t.left[0] = upper;
      t.left[1] = MakeEdge(Y[M], X[B], Y[B], X[M]);
      t.leftCount = 2;
      t.rightCount = 1;
    } else {
      t.left[0] = longEdge;
      t.right[0] = upper;
      t.right[1] = MakeEdge(Y[M], X[B], Y[B], X[M] + 1);
      t.leftCount = 1;
      t.rightCount = 2;
    }
  }
  for (int i = 0; i < t.leftCount; ++i)
    if (t.left[i].rows <= 0) return false;
  for (int i = 0; i < t.rightCount; ++i)
    if (t.right[i].rows <= 0) return false;
  return true;
}

struct TriArgs {
  TriEdges edges;
  MemImgRect area;
  uint8_t* dst;
  ptrdiff_t dstPitch;
  const uint8_t* src;
  ptrdiff_t srcPitch;
  const uint8_t* blend;
  ptrdiff_t blendPitch;
  uint32_t widthLimit;
  uint32_t heightLimit;
  uint32_t u0, v0;
  int32_t bx, by;
  uint32_t dudx, dudy, dvdx, dvdy;
  uint32_t colour;
  bool distinct;  // source and destination do not share pixels
  DrawRows rows;
};

// One part of a row inside the area: its first pixel, its pixel count, and the source position
// (14.18) of its first pixel.
struct TriSpan {
  uint8_t* dp;
  int32_t n;
  uint32_t u, v;
};

// Walks the rows of the triangle; each Next gives the next part of a row inside the area. The
// walk and each row's set-up are the same for every scan loop, so they are built once, out of
// line, and the loops only draw the parts they are given: inlined into each of the 350 loops,
// their 64-bit steps with the sanitized build's checks of each were most of this file's code.
class RowWalk {
 public:
  RowWalk(const TriArgs& a, int pixelBytes);
  // The next row part: false once the triangle ends.
  bool Next(TriSpan& span);

 private:
  const TriArgs& a_;
  const int pixelBytes_;
  bool done_ = false;
  int li_ = 0, ri_ = 0;
  int64_t row_;
  int64_t leftX_, leftStep_, leftRows_;
  int64_t rightX_, rightStep_, rightRows_;
  int64_t px_, count_;
};

RowWalk::RowWalk(const TriArgs& a, int pixelBytes)
    : a_(a),
      pixelBytes_(pixelBytes),
      row_(Ip(a.edges.topY)),
      leftX_(a.edges.left[0].x),
      leftStep_(a.edges.left[0].step),
      leftRows_(a.edges.left[0].rows),
      rightX_(a.edges.right[0].x),
      rightStep_(a.edges.right[0].step),
      rightRows_(a.edges.right[0].rows),
      px_(Ip(leftX_)),
      count_(Ip(rightX_) - px_) {}

bool RowWalk::Next(TriSpan& span) {
  const TriEdges& t = a_.edges;
  const MemImgRect& area = a_.area;
  while (!done_) {
    if (px_ < area.left) {
      count_ -= area.left - px_;
      px_ = area.left;
    }
    count_ += 1;
    const bool inside = row_ >= area.top && row_ < area.bottom && px_ < area.right && count_ > 0;
    if (inside) {
      const auto row = int32_t(row_), px = int32_t(px_);
      span.dp = a_.dst + ptrdiff_t{row} * a_.dstPitch + ptrdiff_t{px} * pixelBytes_;
      span.n = int32_t(std::min<int64_t>(count_, area.right - px_));
      span.u = a_.u0 + uint32_t(px - a_.bx) * a_.dudx + uint32_t(row - a_.by) * a_.dudy;
      span.v = a_.v0 + uint32_t(px - a_.bx) * a_.dvdx + uint32_t(row - a_.by) * a_.dvdy;
    }
    rightX_ += rightStep_;
    leftX_ += leftStep_;
    px_ = Ip(leftX_);
    count_ = Ip(rightX_) - px_;
    ++row_;
    --leftRows_;
    --rightRows_;
    if (leftRows_ == 0) {
      if (li_ + 1 >= t.leftCount) {
        done_ = true;
      } else {
        const Edge& e = t.left[++li_];
        leftX_ = e.x;
        leftStep_ = e.step;
        leftRows_ = e.rows;
        px_ = Ip(leftX_);
        row_ = Ip(e.y);
        count_ = Ip(rightX_) - px_;
      }
    }
    if (!done_ && rightRows_ == 0) {
      if (ri_ + 1 >= t.rightCount) {
        done_ = true;
      } else {
        const Edge& e = t.right[++ri_];
        rightX_ = e.x;
        rightStep_ = e.step;
        rightRows_ = e.rows;
        count_ = Ip(rightX_) - px_;
      }
    }
    if (inside) return true;
  }
  return false;
}

template <class C>
struct TriLoop {
  static void Run(const TriArgs& a) {
    constexpr int DB = kPixelBytes<C::F>;
    constexpr int TB = kTexelBytes<C::F, C::S>;
    const DrawRows r = a.rows;
    const uint32_t wl = a.widthLimit, hl = a.heightLimit;
    const uint32_t dudx = a.dudx, dvdx = a.dvdx;
    const uint8_t* const src = a.src;
    const ptrdiff_t srcPitch = a.srcPitch;
    RowWalk walk(a, DB);
    TriSpan s;
    if constexpr (kTexelRowSpan<C>) {
      // A row's texels are gathered first, so the source must not be the destination, whose
      // pixels the row before may have changed.
      if (a.distinct) {
        uint32_t texels[kTexelRowChunk];
        while (walk.Next(s)) {
          const int32_t n = s.n;
          uint32_t u = s.u, v = s.v;
          for (int32_t done = 0; done < n;) {
            const int m = std::min<int32_t>(n - done, kTexelRowChunk);
            for (int i = 0; i < m; ++i, u += dudx, v += dvdx) {
              texels[i] = u < wl && v < hl ? Load32(src + ptrdiff_t(u >> 18) * TB + ptrdiff_t(v >> 18) * srcPitch) : 0;
            }
            BlendTexelRow<C>(s.dp + ptrdiff_t{done} * DB, texels, m, r.p);
            done += m;
          }
        }
        return;
      }
    }
    const uint8_t* const blend = a.blend;
    const ptrdiff_t blendPitch = a.blendPitch;
    while (walk.Next(s)) {
      const int32_t n = s.n;
      uint8_t* dp = s.dp;
      uint32_t u = s.u, v = s.v;
      for (int32_t i = 0; i < n; ++i, dp += DB, u += dudx, v += dvdx) {
        if (u >= wl || v >= hl) continue;
        const ptrdiff_t tx = ptrdiff_t(u >> 18), ty = ptrdiff_t(v >> 18);
        const uint8_t* bp = nullptr;
        if constexpr (C::HasBlend) bp = blend + tx + ty * blendPitch;
        Plot<C>(dp, src + tx * TB + ty * srcPitch, bp, r);
      }
    }
  }
};

constexpr auto kTriLoops =
    MakeLoopTable<TriLoop, TriArgs>(std::make_integer_sequence<int, kLoopCount>{});

template <Fmt F, int ModeIdx>
void FlatTriLoop(const TriArgs& a) {
  constexpr int DB = kPixelBytes<F>;
  const DrawRows r = a.rows;
  const uint32_t c = a.colour;
  RowWalk walk(a, DB);
  for (TriSpan s; walk.Next(s);) {
    const int32_t n = s.n;
    uint8_t* dp = s.dp;
    for (int32_t i = 0; i < n; ++i, dp += DB) Blend<F, kModes[ModeIdx], 0, 0, false>(dp, c, 0, 0, r);
  }
}

using TriFn = void (*)(const TriArgs&);
template <int... I>
constexpr std::array<TriFn, 14> MakeFlatTable(std::integer_sequence<int, I...>) {
  return {(I < 7 ? &FlatTriLoop<Fmt::k16, I % 7> : &FlatTriLoop<Fmt::k32, I % 7>)...};
}
constexpr auto kFlatTriLoops = MakeFlatTable(std::make_integer_sequence<int, 14>{});

bool InRange(int32_t c) { return c >= kCoordMin && c <= kCoordMax; }

}  // namespace

void MemImg_DrawTriangle(MEMIMG* dest, const MEMIMG* src, const TriangleVertex vertices[3],
                         int trans, const MEMIMG* blend, uint32_t colour) {
  if (vertices == nullptr || !DestWritable(dest)) return;
  if (src != nullptr) {
    if (!SourceFits(src, dest) || !BlendFits(blend, src)) return;
    if (!SourceWithin(src, kMaxFixedSourceSide, SizeRefusal::Triangle)) return;
    if (src->store->colorKeyFlag == 0) trans = 0;
  }
  for (int i = 0; i < 3; ++i) {
    const TriangleVertex& p = vertices[i];
    if (!InRange(p.x) || !InRange(p.y)) return;
    if (src != nullptr && (!InRange(p.u) || !InRange(p.v))) return;
  }
  const int modeIdx = ResolveMode(MemImg_BlendMode, CurrentParam(),
                                   src != nullptr && src->store->paletteFlag == 1);
  if (modeIdx < 0) return;

  TriArgs a{};
  if (!DrawAreaIn(dest, a.area)) return;
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = int64_t{vertices[i].x} * kOne + kHalf;
    Y[i] = int64_t{vertices[i].y} * kOne + kHalf;
  }
  // Vertex order by x: L is the first of the leftmost vertices.
  int L = 0;
  for (int i = 1; i < 3; ++i)
    if (X[i] < X[L]) L = i;
  int M = L == 0 ? 1 : 0, R = 3 - L - M;
  if (X[M] > X[R]) std::swap(M, R);
  const TriangleVertex& vl = vertices[L];
  const TriangleVertex& vm = vertices[M];
  const TriangleVertex& vr = vertices[R];
  const int64_t dxM = int64_t{vm.x} - vl.x, dyM = int64_t{vm.y} - vl.y;
  const int64_t dxR = int64_t{vr.x} - vl.x, dyR = int64_t{vr.y} - vl.y;
  const int64_t det = dxR * dyM - dxM * dyR;
  if (det == 0) return;
  if (!SetUpEdges(X, Y, a.edges)) return;

  const ZeRad::MEMIMG_STORE* ds = dest->store;
  a.dst = dest->pixels;
  a.dstPitch = ds->pitch;
  a.rows = RowsFor(src);
  const Fmt fmt = FormatOf(ds);

  if (src == nullptr) {
    // The bright colour is folded into the flat colour once.
    const DrawRows& r = a.rows;
    if (fmt == Fmt::k16) {
      const uint32_t c = colour & 0xFFFF;
      a.colour = uint32_t(r.BR[c >> 11]) << 11 | uint32_t(r.BG[(c >> 5) & 63]) << 5 |
                 uint32_t(r.BB[c & 31]);
    } else {
      a.colour = (colour & 0xFF000000u) | uint32_t(r.BR[(colour >> 16) & 0xFF]) << 16 |
                 uint32_t(r.BG[(colour >> 8) & 0xFF]) << 8 | uint32_t(r.BB[colour & 0xFF]);
    }
    kFlatTriLoops[(fmt == Fmt::k32 ? 7 : 0) + modeIdx](a);
    return;
  }

  const int64_t duM = int64_t{vm.u} - vl.u, dvM = int64_t{vm.v} - vl.v;
  const int64_t duR = int64_t{vr.u} - vl.u, dvR = int64_t{vr.v} - vl.v;
  auto gradient = [det](int64_t numerator) {
    return uint32_t(TruncToInt(double(numerator) * 262144.0 / double(det)));
  };
  a.dudx = gradient(duR * dyM - duM * dyR);
  a.dudy = gradient(duM * dxR - duR * dxM);
  a.dvdx = gradient(dvR * dyM - dvM * dyR);
  a.dvdy = gradient(dvM * dxR - dvR * dxM);
  a.bx = int32_t(Ip(X[L]));
  a.by = int32_t(Ip(Y[L]));
  a.u0 = uint32_t(vl.u) << 18;
  a.v0 = uint32_t(vl.v) << 18;

  const MEMIMG_STORE* ss = src->store;
  a.distinct = ss != ds;
  a.src = src->pixels;
  a.srcPitch = ss->pitch;
  a.widthLimit = uint32_t(src->width) << 18;
  a.heightLimit = uint32_t(src->height) << 18;
  if (blend != nullptr) {
    a.blend = blend->pixels;
    a.blendPitch = blend->store->pitch;
  }
  const bool bright = !BrightIsWhite(MemImg_DrawBright);
  kTriLoops[LoopIndex(fmt, SourceForm(ss), modeIdx, blend != nullptr, bright, trans != 0)](a);
}

}  // namespace ZeRad
