// The circle and oval walks shared by the software renderer and the hardware back ends: the
// midpoint walks that give an outline's points or a filled shape's row spans. A sink takes
// Point(x, y) and Span(y, first, last) (both ends inside the span) and does the clipping and
// the once-per-row bookkeeping. The insets leave out the last column or row (1 each).
#pragma once

#include <cstdint>
#include <cstdlib>

namespace ZeRad {

// Traces circles and ovals with integer error terms and hands each mirrored point or row to the
// sink. The circle walks one octant, cx up from 0 and cy down from radius; the oval walks a
// quarter, p down the longer axis and q out along the shorter. Sums are 64-bit, so a shape
// reaching past the int range does not wrap before the sink clips it.
template <class Sink>
void Shape_WalkCircle(int x, int y, int radius, bool fill, bool insetX, bool insetY, Sink& s) {
  const int64_t ix = insetX ? 1 : 0, iy = insetY ? 1 : 0;
  const int64_t X = x, Y = y;
  int64_t cx = 0, cy = radius, d = 3 - 2 * int64_t{radius};
  do {
    const bool down = d >= 0;
    if (fill) {
      // With insetY the lower row for cx 1 already lands on Y, so a separate centre row would
      // repeat it.
      if (cx == 0) {
        if (iy == 0) s.Span(Y, X - cy, X + cy - ix);
      } else {
        s.Span(Y + cx - iy, X - cy, X + cy - ix);
        s.Span(Y - cx, X - cy, X + cy - ix);
      }
      // Rows at distance cy wait until cy is about to drop, when cx is widest. Radius 3 gives
      // half-widths 3, 3, 2, 1 for rows 0 to 3, row 2 being sent twice.
      if (down) {
        s.Span(Y + cy - iy, X - cx, X + cx - ix);
        s.Span(Y - cy, X - cx, X + cx - ix);
      }
    } else if (cx == 0) {
      if (iy == 0) {
        s.Point(X - cy, Y);
        s.Point(X + cy - ix, Y);
      }
      if (ix == 0) {
        s.Point(X, Y + cy - iy);
        s.Point(X, Y - cy);
      }
    } else {
      s.Point(X - cy, Y + cx - iy);
      s.Point(X + cy - ix, Y + cx - iy);
      s.Point(X - cy, Y - cx);
      s.Point(X + cy - ix, Y - cx);
      s.Point(X - cx, Y + cy - iy);
      s.Point(X + cx - ix, Y + cy - iy);
      s.Point(X - cx, Y - cy);
      s.Point(X + cx - ix, Y - cy);
    }
    if (down) {
      --cy;
      d -= 4 * cy;
    }
    d += 4 * cx + 6;
    ++cx;
  } while (cy >= cx);
}

template <class Sink>
void Shape_WalkOval(int x, int y, int radiusX, int radiusY, bool fill, bool insetX, bool insetY, Sink& s) {
  const int64_t ix = insetX ? 1 : 0, iy = insetY ? 1 : 0;
  const int64_t X = x, Y = y;
  const int64_t rx = std::abs(int64_t{radiusX}), ry = std::abs(int64_t{radiusY});
  const bool horizontal = rx >= ry;
  const int64_t M = horizontal ? rx : ry, m = horizontal ? ry : rx;
  int64_t p = M, q = 0, d = 3 - 2 * M, e = 3 - 4 * M, acc = 0;
  // Neither radius may be 0, since m divides here. Each advanceQ adds m to acc, and q moves when
  // acc reaches k: for M 4 and m 2, k is 8 and q moves on every fourth call.
  const int64_t k = M * M / m;
  bool movedP = false, movedQ = false;
  auto step = [&] {
    movedP = movedQ = false;
    auto advanceQ = [&] {
      acc += m;
      if (acc >= k) {
        ++q;
        acc -= k;
        movedQ = true;
      }
    };
    if (d < 0) {
      advanceQ();
      d += 4 * q + 2;
      e += 4 * q;
    } else {
      --p;
      movedP = true;
      // Once e reaches 0, p falls alone and q gets no share of the step.
      if (e >= 0) {
        d -= 4 * p;
        e += 2 - 4 * p;
      } else {
        advanceQ();
        d += 4 * (q - p) + 2;
        e += 4 * (q - p) + 2;
      }
    }
  };
  if (horizontal) {
    if (fill) {
      if (iy == 0) s.Span(Y, X - M, X + M - ix);
      while (p >= 0) {
        step();
        // A row is sent when q first reaches it, while p is widest. Radii 4 and 2 give half-widths
        // 4, 3, 1 for rows 0 to 2.
        if (movedQ && p >= 0) {
          s.Span(Y + q - iy, X - p, X + p - ix);
          s.Span(Y - q, X - p, X + p - ix);
        }
      }
    } else {
      if (iy == 0) {
        s.Point(X - M, Y);
        s.Point(X + M - ix, Y);
      }
      while (p > 0) {
        step();
        if ((movedP || movedQ) && p > 0) {
          s.Point(X - p, Y + q - iy);
          s.Point(X + p - ix, Y + q - iy);
          s.Point(X - p, Y - q);
          s.Point(X + p - ix, Y - q);
        }
      }
      // At p 0 the left and right points would coincide, so the loop skips them and the final q
      // places the poles.
      if (ix == 0) {
        s.Point(X, Y - q);
        s.Point(X, Y + q - iy);
      }
    }
  } else if (fill) {
    while (p >= 0) {
      // Here p counts rows, so each waits until p is about to drop and q is widest.
      if (d >= 0) {
        s.Span(Y - p, X - q, X + q - ix);
        s.Span(Y + p - iy, X - q, X + q - ix);
      }
      step();
    }
  } else {
    if (ix == 0 && iy == 0) {
      s.Point(X, Y - M);
      s.Point(X, Y + M);
    }
    while (p > 0) {
      step();
      if ((movedP || movedQ) && p > 0) {
        s.Point(X + q - ix, Y - p);
        s.Point(X + q - ix, Y + p - iy);
        s.Point(X - q, Y - p);
        s.Point(X - q, Y + p - iy);
      }
    }
    // The side points need the final q, known only after the walk.
    if (ix == 0 && iy == 0) {
      s.Point(X - q, Y);
      s.Point(X + q, Y);
    }
  }
}

}  // namespace ZeRad
