// Flat-colour shapes of the software renderer: filled rectangles, one-pixel lines and line
// lists, and filled or outlined circles and ovals, each pixel blended by the current mode.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "library/soft/shape_walk.h"
#include "library/soft/soft_draw.h"
#include "library/soft/soft_frame.h"
#include "library/soft/soft_kernels.h"

namespace ZeRad {
namespace {

using namespace soft;

using SpanFn = void (*)(uint8_t* dp, int n, uint32_t colour, const DrawRows& r);

// Blends one colour over n pixels starting at dp. The vector part takes whole groups of four and
// leaves i at the first pixel it did not cover, so the scalar loop finishes the remainder, or the
// entire span for the other modes and formats.
template <Fmt F, int ModeIdx>
void FillSpan(uint8_t* dp, int n, uint32_t colour, const DrawRows& r) {
  constexpr int DB = kPixelBytes<F>;
  constexpr int Mode = kModes[ModeIdx];
  int i = 0;
#if defined(__SSE2__)
  if constexpr (F == Fmt::k32 && (Mode == 2 || Mode == 3)) {
    // A full-screen tone box: the packed add or subtract of one colour, four pixels at a time,
    // with the very operations of the one-pixel kernel.
    const uint32_t t = uint32_t(r.P[colour & 0xFF]) | uint32_t(r.P[(colour >> 8) & 0xFF]) << 8 |
                       uint32_t(r.P[(colour >> 16) & 0xFF]) << 16;
    // The lowest bits of green, red and byte 3. Each one records a carry or borrow out of the byte
    // below it.
    const __m128i carries = _mm_set1_epi32(0x01010100);
    for (; i + 4 <= n; i += 4) {
      __m128i* p = reinterpret_cast<__m128i*>(dp + 4 * i);
      const __m128i d = _mm_loadu_si128(p);
      __m128i out;
      if constexpr (Mode == 2) {
        // Green and red give up their lowest bit before the add, which leaves room for the carry
        // from the byte below.
        const __m128i tv = _mm_set1_epi32(int(t & 0x00FEFEFFu));
        const __m128i sum = _mm_add_epi32(tv, _mm_and_si128(d, _mm_set1_epi32(0x00FEFEFF)));
        const __m128i k = _mm_and_si128(sum, carries);
        const __m128i low = _mm_and_si128(_mm_or_si128(d, _mm_set1_epi32(int(t))), _mm_set1_epi32(0x00010100));
        // k - (k >> 8) turns a carry into 0xFF in the byte that overflowed: blue 200 + 100 = 300
        // sets bit 8, 0x100 - 0x01 = 0xFF, and the OR holds blue at 255.
        out = _mm_or_si128(_mm_or_si128(_mm_sub_epi32(k, _mm_srli_epi32(k, 8)), sum), low);
      } else {
        // The bits set in d are there to be borrowed. Blue 50 - 80 takes bit 8 away, so its mask
        // is 0 and blue becomes 0; blue 80 - 50 leaves bit 8, its mask is 0xFF and 30 stays. Byte
        // 3 comes out as 0.
        const __m128i x = _mm_sub_epi32(_mm_or_si128(d, carries), _mm_set1_epi32(int(t & 0xFEFEFEFFu)));
        const __m128i k = _mm_and_si128(x, carries);
        out = _mm_and_si128(_mm_sub_epi32(k, _mm_srli_epi32(k, 8)), x);
      }
      _mm_storeu_si128(p, out);
    }
  }
#endif
  for (dp += ptrdiff_t{i} * DB; i < n; ++i, dp += DB) Blend<F, Mode, 0, 0, false>(dp, colour, 0, 0, r);
}

template <int... I>
constexpr std::array<SpanFn, 14> MakeSpanTable(std::integer_sequence<int, I...>) {
  // Entries 0 to 6 are the 16-bit spans and 7 to 13 the 32-bit ones, each in kModes order.
  // SetUpFlat relies on this layout: a 32-bit draw with mode index 2 takes entry 9.
  return {(I < 7 ? &FillSpan<Fmt::k16, I % 7> : &FillSpan<Fmt::k32, I % 7>)...};
}
constexpr auto kSpanFns = MakeSpanTable(std::make_integer_sequence<int, 14>{});

// What one flat-colour draw needs: destination, clip, kernel and the folded colour.
struct Flat {
  uint8_t* pixels;
  ptrdiff_t pitch;
  int bpp;
  MemImgRect area;
  SpanFn span;
  uint32_t colour;
  DrawRows rows;

  // Both ends are inclusive and are clipped in 64 bits before the length narrows to int: -5 to 700
  // in an area from 0 to 640 becomes 0 to 639, 640 pixels. The row is not checked, so callers must
  // pass a y inside the area.
  void Span(int64_t y, int64_t first, int64_t last) const {
    const int64_t a = std::max<int64_t>(first, area.left);
    const int64_t b = std::min<int64_t>(last, area.right - 1);
    if (a > b) return;
    span(pixels + y * pitch + a * bpp, int(b - a + 1), colour, rows);
  }
  void Point(int64_t x, int64_t y) const {
    if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) return;
    span(pixels + y * pitch + x * bpp, 1, colour, rows);
  }
};

// Sets up a flat draw: destination checks, clip, mode and the colour with the bright colour
// folded in (each channel times its bright byte, shifted right by 8).
bool SetUpFlat(MEMIMG* dest, uint32_t colour, Flat& f) {
  // The destination test must come first, since everything below reads through dest. On false, f
  // may be partly filled and must not be drawn with.
  if (!DestWritable(dest) || !DrawAreaIn(dest, f.area)) return false;
  f.rows = CurrentRows();
  const int modeIdx = ResolveMode(MemImg_BlendMode, f.rows.p, false);
  if (modeIdx < 0) return false;
  const MEMIMG_STORE* st = dest->store;
  const bool is32 = st->kind == kMemImgKind32;
  const uint32_t b = MemImg_DrawBright;
  // The 16-bit red channel is taken as colour >> 11 without a mask, so higher bits have to go
  // first.
  if (!is32) colour &= 0xFFFF;
  if (!BrightIsWhite(b)) {
    const uint32_t br = (b >> 16) & 0xFF, bg = (b >> 8) & 0xFF, bb = b & 0xFF;
    if (is32) {
      // A channel of 200 with a bright byte of 128 gives 25600 >> 8 = 100. Even a bright byte of
      // 255 would lower 255 to 254. Byte 3 is carried over unscaled.
      colour = (colour & 0xFF000000u) | ((((colour >> 16) & 0xFF) * br) >> 8) << 16 |
               ((((colour >> 8) & 0xFF) * bg) >> 8) << 8 | (((colour & 0xFF) * bb) >> 8);
    } else {
      colour = (((colour >> 11) * br) >> 8) << 11 | ((((colour >> 5) & 63) * bg) >> 8) << 5 |
               (((colour & 31) * bb) >> 8);
    }
  }
  f.colour = colour;
  f.pixels = dest->pixels;
  f.pitch = st->pitch;
  f.bpp = st->bytesPerPixel;
  f.span = kSpanFns[(is32 ? 7 : 0) + modeIdx];
  return true;
}

// Rows of a filled circle or oval that already hold their span.
class RowMarks {
 public:
  // Marks are indexed by the destination's own y, so the count is the area's bottom, not its
  // height. At least one byte is requested, and Span relies on the marks starting at zero.
  explicit RowMarks(int rows)
      : marks_(static_cast<uint8_t*>(MemImg_Allocate(uint64_t(rows > 0 ? rows : 1), true))) {}
  ~RowMarks() { MemImg_Free(marks_); }
  RowMarks(const RowMarks&) = delete;
  RowMarks& operator=(const RowMarks&) = delete;
  bool ok() const { return marks_ != nullptr; }
  // Draws the span when its row is inside the area and still free, marking the row.
  void Span(const Flat& f, int64_t y, int64_t first, int64_t last) {
    // The range test has to precede the read of marks_[y], which has no entry for rows outside it.
    if (y < f.area.top || y >= f.area.bottom || marks_[y]) return;
    // A span that misses the area sideways leaves its row free for a later one. Once a row is
    // marked, further spans are dropped, since a second blend would change its pixels again.
    if (last < first || last < f.area.left || first > f.area.right - 1) return;
    marks_[y] = 1;
    f.Span(y, first, last);
  }

 private:
  uint8_t* marks_;
};

// The software renderer's side of the circle and oval walks: points and row spans into the
// destination, each row once.
struct FlatSink {
  const Flat& f;
  RowMarks& marks;
  void Point(int64_t x, int64_t y) { f.Point(x, y); }
  void Span(int64_t y, int64_t first, int64_t last) { marks.Span(f, y, first, last); }
};

// Whether the bounding box of a circle or oval reaches the area at all; every span and point
// lies inside that box.
bool BoxMeetsArea(int64_t x, int64_t y, int64_t rx, int64_t ry, const MemImgRect& a) {
  // Box edges are inclusive while the area's right and bottom are exclusive. The 64-bit sums
  // cannot overflow for int inputs, and the radii must not be negative.
  return x + rx >= a.left && x - rx < a.right && y + ry >= a.top && y - ry < a.bottom;
}

}  // namespace

int MemImg_DrawFilledRect(MEMIMG* dest, const MemImgRect* rect, uint32_t colour) {
  Flat f{};
  if (!SetUpFlat(dest, colour, f)) return -1;
  // A null rect means the whole image. Swapped corners are put in order before clipping.
  MemImgRect r = rect != nullptr ? *rect : MemImgRect{0, 0, dest->width, dest->height};
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  ClipRect(r, f.area);
  if (r.left == r.right || r.top == r.bottom) return 0;
  for (int y = r.top; y < r.bottom; ++y) f.Span(y, r.left, r.right - 1);
  return 0;
}

int MemImg_DrawLine(MEMIMG* dest, int x1, int y1, int x2, int y2, uint32_t colour) {
  Flat f{};
  if (!SetUpFlat(dest, colour, f)) return -1;
  const int64_t L = f.area.left, T = f.area.top, R = f.area.right, B = f.area.bottom;
  if (std::min(y1, y2) >= B || std::min(x1, x2) >= R || std::max(y1, y2) < T ||
      std::max(x1, x2) < L)
    return 0;
  // Slopes are taken in double, so far-apart coordinates do not overflow int. An axis-parallel
  // line gets slope 0 in place of a division by zero.
  const double kx = y1 == y2 ? 0.0 : (double(x2) - x1) / (double(y2) - y1);
  const double ky = x1 == x2 ? 0.0 : (double(y2) - y1) / (double(x2) - x1);
  const double cy = y1 - x1 * ky;
  const double cx = x1 - y1 * kx;
  auto yAt = [&](int64_t t) { return int64_t(TruncToInt(double(t) * ky + cy)); };
  auto xAt = [&](int64_t t) { return int64_t(TruncToInt(double(t) * kx + cx)); };
  int64_t sx = x1, sy = y1, ex = x2, ey = y2;
  // The start moves onto the first pixel inside: from (-10, 0) to (10, 20) with L = 0, ky is 1 and
  // cy is 10, so it becomes (0, 10).
  if (sx < L) {
    sx = L;
    sy = yAt(sx);
  } else if (sx >= R) {
    sx = R - 1;
    sy = yAt(sx);
  }
  if (sy < T) {
    sy = T;
    sx = xAt(sy);
  } else if (sy >= B) {
    sy = B - 1;
    sx = xAt(sy);
  }
  // The end moves one pixel outside instead, because the loops below stop before drawing it;
  // clipping it to R - 1 would lose the last visible pixel.
  if (ex < L || ex >= R) {
    ex = ex < L ? L - 1 : R;
    ey = yAt(ex);
  }
  if (ey < T || ey >= B) {
    ey = ey < T ? T - 1 : B;
    ex = xAt(ey);
  }
  // Recomputing one coordinate can push the other back out. After the clamps the loops run at most
  // the area's width or height in steps.
  sx = std::clamp(sx, L, R - 1);
  sy = std::clamp(sy, T, B - 1);
  ex = std::clamp(ex, L - 1, R);
  ey = std::clamp(ey, T - 1, B);
  int64_t dx = ex - sx, dy = ey - sy;
  if (dx == 0 && dy == 0) return 0;
  const int64_t stepX = dx >= 0 ? 1 : -1, stepY = dy >= 0 ? 1 : -1;
  dx = dx < 0 ? -dx : dx;
  dy = dy < 0 ? -dy : dy;
  int64_t x = sx, y = sy;
  // The longer axis advances every step and e collects the shorter one, starting at half for
  // rounding. From (0, 0) to (4, 2) this draws (0, 0), (1, 1), (2, 1) and (3, 2).
  if (dx >= dy) {
    int64_t e = dx / 2;
    for (int64_t i = 0; i < dx; ++i) {
      f.Point(x, y);
      e += dy;
      x += stepX;
      if (e >= dx) {
        y += stepY;
        e -= dx;
      }
    }
  } else {
    int64_t e = dy / 2;
    for (int64_t i = 0; i < dy; ++i) {
      f.Point(x, y);
      e += dx;
      y += stepY;
      if (e >= dy) {
        x += stepX;
        e -= dy;
      }
    }
  }
  return 0;
}

// Each line sets up its own draw, and one that fails does not stop the rest. As end points are
// left out, lines joined end to start do not blend the shared pixel twice.
void MemImg_DrawLines(MEMIMG* dest, const MemImgLine* lines, int count) {
  if (lines == nullptr) return;
  for (int i = 0; i < count; ++i) {
    const MemImgLine& l = lines[i];
    MemImg_DrawLine(dest, l.x1, l.y1, l.x2, l.y2, l.colour);
  }
}

int MemImg_DrawCircle(MEMIMG* dest, int x, int y, int radius, uint32_t colour, int fill,
                      int insetX, int insetY) {
  if (radius < 0 || !DestWritable(dest)) return -1;
  MemImgRect area;
  if (!DrawAreaIn(dest, area)) return 0;
  if (!BoxMeetsArea(x, y, radius, radius, area)) return 0;
  // Outlines get a single byte of marks, so a walk without fill must draw through Point and not
  // Span.
  RowMarks marks(fill ? area.bottom : 0);
  if (fill && !marks.ok()) return -1;
  Flat f{};
  // The destination and area have already passed, which leaves an unusable mode as the reason to
  // return 0 here.
  if (!SetUpFlat(dest, colour, f)) return 0;
  FlatSink sink{f, marks};
  Shape_WalkCircle(x, y, radius, fill != 0, insetX != 0, insetY != 0, sink);
  return 0;
}

int MemImg_DrawOval(MEMIMG* dest, int x, int y, int radiusX, int radiusY, uint32_t colour,
                    int fill, int insetX, int insetY) {
  if (radiusX == 0 || radiusY == 0 || !DestWritable(dest)) return -1;
  MemImgRect area;
  if (!DrawAreaIn(dest, area)) return 0;
  // Negative radii are accepted: the box test uses their size, widened first so that the lowest
  // int has an absolute value, while the walk receives them signed.
  if (!BoxMeetsArea(x, y, std::abs(int64_t{radiusX}), std::abs(int64_t{radiusY}), area)) return 0;
  RowMarks marks(fill ? area.bottom : 0);
  if (fill && !marks.ok()) return -1;
  Flat f{};
  if (!SetUpFlat(dest, colour, f)) return 0;
  FlatSink sink{f, marks};
  Shape_WalkOval(x, y, radiusX, radiusY, fill != 0, insetX != 0, insetY != 0, sink);
  return 0;
}

}  // namespace ZeRad
