// The shape calls through the shape form of the draw template, and the span builders of thick
// circle and oval outlines.
#include "library/graphics/draw_shape.h"

#include <algorithm>
#include <cmath>

#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"

namespace ZeRad {

namespace {

// The shape template from the 2D switch on: the caller has already checked DrawNothing, waited
// while the window is inactive and made its own early returns.
template <typename Hardware, typename Software>
int RunShape(RECT box, Hardware hardware, Software software) {
  // Graphics_Draw_ThickLine picks its own leg for slanted lines, so it repeats this call there
  // instead of going through RunShape.
  Graphics_Draw_Enter2D();
  return Graphics_Draw_RunLegs(
      GraphSystem.HardwareActive != 0, true, [&] { return box; }, hardware, software);
}

// How far a thick ring reaches beyond its radius: the mask and the subtractive emulation must
// cover the whole ring, not only the thin outline's box.
int RingExtra(int thickness) { return thickness > 1 ? thickness / 2 : 0; }

// Merges candidate ends into one row of the span table.
void Merge(OUTLINE_SPAN* table, int row, int left, int right, bool inner) {
  // The table is indexed by absolute screen row, so this test also keeps the index inside a table
  // that reaches ClipArea.bottom. Columns are not clipped here, just limited to what int16_t
  // holds.
  if (row < DrawSettings.ClipArea.top || row >= DrawSettings.ClipArea.bottom) return;
  OUTLINE_SPAN& s = table[row];
  const auto l = static_cast<int16_t>(std::clamp(left, -32768, 32767));
  const auto r = static_cast<int16_t>(std::clamp(right, -32768, 32767));
  // Outer candidates widen the span and hole candidates narrow it. The flag bits record which ends
  // already hold a value, so the caller must hand in rows with flags cleared, or stale ends would
  // take part in the comparison. Outer and hole use separate bits and fields, so the order of the
  // two traces does not matter.
  if (!inner) {
    if (!(s.flags & 1) || l < s.outerLeft) s.outerLeft = l;
    if (!(s.flags & 2) || r > s.outerRight) s.outerRight = r;
    s.flags |= 3;
  } else {
    if (!(s.flags & 4) || l > s.holeLeft) s.holeLeft = l;
    if (!(s.flags & 8) || r < s.holeRight) s.holeRight = r;
    s.flags |= 12;
  }
}

// Walks one eighth of the circle with an integer error term and mirrors it into four rows per
// step. A row can be offered several widths: with radius 3, row cy + 3 gets half-widths 0 and then
// 1, of which Merge keeps 1 for the outer edge and 0 for the hole. A negative radius fails the
// loop test at once and leaves the table untouched.
void TraceCircle(OUTLINE_SPAN* table, int cx, int cy, int radius, bool inner) {
  int x = 0, y = radius, d = 3 - 2 * radius;
  while (x <= y) {
    Merge(table, cy + y, cx - x, cx + x, inner);
    Merge(table, cy - y, cx - x, cx + x, inner);
    Merge(table, cy + x, cx - y, cx + y, inner);
    Merge(table, cy - x, cx - y, cx + y, inner);
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      // The error term needs y as it was before the decrement, so these two lines cannot be
      // swapped.
      d += 4 * (x - y) + 10;
      --y;
    }
    ++x;
  }
}

// The accumulator that moves the minor-axis coordinate of the ellipse walks.
struct MinorStep {
  int r, m, acc;
  // Returns the coordinate after one tentative step and the accumulator it would leave.
  int Try(int coord, int* nextAcc) const {
    // Every try adds r, and the coordinate moves by one each time the sum reaches m. With r = 5, m
    // = 20 and acc = 5, the third accepted try moves it. The method changes no member; the walk
    // stores nextAcc when it accepts the step and drops it otherwise.
    int a = acc + r;
    if (a >= m) {
      a -= m;
      ++coord;
    }
    *nextAcc = a;
    return coord;
  }
};

void TraceEllipse(OUTLINE_SPAN* table, int cx, int cy, int a, int b, bool inner) {
  const bool vertical = b > a;
  int big = vertical ? b : a;
  const int small = vertical ? a : b;
  // The ratio small / m approximates (small / big) squared: radii 10 and 5 give m = 20 and a ratio
  // of 1/4. The smaller radius must not be zero, which Graphics_Draw_OvalThicknessSpans checks
  // beforehand.
  const int m = big * big / small;
  int over = 0;
  MinorStep step{small, m, small};
  // This happens when both radii are equal. The accumulator then starts at 0 and each try moves
  // the minor coordinate by one, so the walk begins one step in.
  if (!(small < m)) {
    step.acc = small - m;
    over = 1;
  }
  if (vertical) {
    int y, t, u;
    if (3 - 2 * big < 0) {
      y = big;
      t = 4 * over + 3 - 4 * big;
      u = 4 * over - 2 * big + 5;
    } else {
      y = big - 1;
      t = 4 * (over + 1 - big) + 5 - 4 * big;
      u = 4 * (over + 1 - big) - 2 * big + 5;
    }
    int x = over, v = 4 * y;
    while (y >= 0) {
      int nextAcc;
      const int nx = step.Try(x, &nextAcc);
      // The signs of u and t choose between three moves: x alone, y with x, or y alone. Rows are
      // merged just before y drops, so each row is offered the x reached by then, and v stays
      // equal to 4 * y.
      if (u < 0) {
        const int q = 4 * nx;
        u += q + 2;
        t += q;
        x = nx;
        step.acc = nextAcc;
      } else {
        Merge(table, cy - y, cx - x, cx + x, inner);
        Merge(table, cy + y, cx - x, cx + x, inner);
        --y;
        if (t < 0) {
          const int q = 4 * (nx - y);
          t += q + 2;
          u += q + 2;
          v -= 4;
          x = nx;
          step.acc = nextAcc;
        } else {
          t += 6 - v;
          u -= v - 4;
          v -= 4;
        }
      }
    }
    return;
  }
  // The centre row gets its full width here because the loop below merges a row when y moves on to
  // it, and y normally starts at 0.
  Merge(table, cy, cx - big, cx + big, inner);
  int t = 3 - 4 * big, u, emit;
  if (3 - 2 * big < 0) {
    t += 4 * over;
    emit = over;
    u = 4 * over - 2 * big + 5;
  } else {
    t += 4 * (over - big + 1) + 2;
    emit = 1;
    u = 4 * (over - big + 1) - 2 * big + 5;
    --big;
  }
  int y = over, k = 4 * big;
  while (big > 0) {
    if (emit) {
      Merge(table, cy + y, cx - big, cx + big, inner);
      Merge(table, cy - y, cx - big, cx + big, inner);
    }
    int nextAcc;
    const int ny = step.Try(y, &nextAcc);
    // The half-width never grows during this walk, so the first point on a new row is its widest
    // and later points on that row are skipped.
    emit = ny != y ? 1 : 0;
    if (u < 0) {
      t += 4 * ny;
      u += 4 * ny + 2;
      y = ny;
      step.acc = nextAcc;
    } else {
      --big;
      if (t < 0) {
        k -= 4;
        t += 4 * (ny - big) + 2;
        u += 4 * (ny - big) + 2;
        y = ny;
        step.acc = nextAcc;
      } else {
        emit = 0;
        t += 6 - k;
        k -= 4;
        u -= k;
      }
    }
  }
  // The half-width is 0 by now, so both end rows are offered the single column cx. That cannot
  // shrink an outer span already stored, but it narrows a hole to that column.
  Merge(table, cy - y, cx + big, cx + big, inner);
  Merge(table, cy + y, cx - big, cx - big, inner);
}

}  // namespace

void Graphics_Draw_ClampBox(RECT* box) {
  const RECT& c = DrawSettings.ClipArea;
  // Boxes already inside the clip area are left alone. An ordered box wholly outside collapses
  // onto the nearest edge: with a clip of 0 to 640, 700 to 800 becomes 640 to 640.
  if (box->left >= c.left && box->top >= c.top && box->right <= c.right &&
      box->bottom <= c.bottom)
    return;
  box->left = std::clamp(box->left, c.left, c.right);
  box->right = std::clamp(box->right, c.left, c.right);
  box->top = std::clamp(box->top, c.top, c.bottom);
  box->bottom = std::clamp(box->bottom, c.top, c.bottom);
}

int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t colour, int fill) {
  return fill != 0 ? FillRectangle(x1, y1, x2, y2, colour)
                   : DrawRectangleOutline(x1, y1, x2, y2, colour);
}

int FillRectangle(int x1, int y1, int x2, int y2, uint32_t colour) {
  // Tested before the wait, so a call with drawing switched off returns at once even while the
  // window is inactive.
  if (DrawSettings.DrawNothing) return 0;
  Graphics_Draw_WaitIfInactive();
  return RunShape(
      RECT{x1, y1, x2, y2},
      [&] { return Graphics_Platform_FillRect(x1, y1, x2, y2, colour); },
      [&] { return Graphics_Software_FillRect(x1, y1, x2, y2, colour); });
}

int DrawRectangleOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (DrawSettings.DrawNothing) return 0;
  Graphics_Draw_WaitIfInactive();
  return RunShape(
      RECT{x1, y1, x2, y2},
      [&] { return Graphics_Platform_DrawRectOutline(x1, y1, x2, y2, colour); },
      [&] { return Graphics_Software_DrawRectOutline(x1, y1, x2, y2, colour); });
}

int DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) {
  // Graphics_Draw_ThickLine sends widths of 1 or less back here as 1, so the two functions cannot
  // call each other endlessly.
  if (thickness > 1) return Graphics_Draw_ThickLine(x1, y1, x2, y2, colour, thickness);
  if (DrawSettings.DrawNothing) return 0;
  Graphics_Draw_WaitIfInactive();
  const int t = thickness;
  // The ends may come in any order. A line from (10, 5) to (2, 5) with thickness 1 gives left 1,
  // top 4, right 12, bottom 7.
  const RECT box{std::min(x1, x2) - t, std::min(y1, y2) - t, std::max(x1, x2) + t + 1,
                 std::max(y1, y2) + t + 1};
  return RunShape(
      box, [&] { return Graphics_Platform_DrawLine(x1, y1, x2, y2, colour); },
      [&] { return Graphics_Software_DrawLine(x1, y1, x2, y2, colour); });
}

int Graphics_Draw_ThickLine(int x1, int y1, int x2, int y2, uint32_t colour, int t) {
  if (t <= 1) return DrawLineSegment(x1, y1, x2, y2, colour, 1);
  const int h = t / 2;
  // An odd width centres exactly on the pixel line, so upright and level lines become plain
  // rectangles: t = 3 at x1 = 10 fills from 9 to 12. FillRectangle does its own state check, wait
  // and 2D switch, which is why these returns come first.
  if (t % 2 == 1) {
    if (x1 == x2) return FillRectangle(x1 - h, y1, x1 + t - h, y2, colour);
    if (y1 == y2) return FillRectangle(x1, y1 - h, x2, y1 + t - h, colour);
  }
  Graphics_Draw_WaitIfInactive();
  Graphics_Draw_Enter2D();
  // Equal ends give no direction to widen the line in.
  if (x1 == x2 && y1 == y2) return 0;
  const float dx = static_cast<float>(x2 - x1), dy = static_cast<float>(y2 - y1);
  const float k = (t * 0.5f) / std::sqrt(dx * dx + dy * dy);
  const float ox = k * dy, oy = -k * dx;
  if (GraphSystem.HardwareActive) {
    Graphics_Platform_FillQuad(x1 + ox, y1 + oy, x2 + ox, y2 + oy, x2 - ox, y2 - oy, x1 - ox,
                               y1 - oy, colour, 1);
  } else {
    Graphics_Software_FillQuad(
        static_cast<int>(x1 + ox), static_cast<int>(y1 + oy), static_cast<int>(x2 + ox),
        static_cast<int>(y2 + oy), static_cast<int>(x2 - ox), static_cast<int>(y2 - oy),
        static_cast<int>(x1 - ox), static_cast<int>(y1 - oy), colour, 1);
  }
  return 0;
}

int DrawCircleShape(int x, int y, int r, uint32_t colour, int fill, int thickness) {
  if (DrawSettings.DrawNothing) return 0;
  Graphics_Draw_WaitIfInactive();
  if (r < 0) return 0;
  const int e = RingExtra(thickness);
  const RECT box{x - r - 1 - e, y - r - 1 - e, x + r + 1 + e, y + r + 1 + e};
  // Fill matters just for thickness 1. Other values take the ring route, which is not given the
  // fill flag.
  if (thickness == 1) {
    return RunShape(
        box, [&] { return Graphics_Platform_DrawCircle(x, y, r, colour, fill, 0, 0); },
        [&] { return Graphics_Software_DrawCircle(x, y, r, colour, fill, 0, 0); });
  }
  return RunShape(
      box, [&] { return Graphics_Platform_DrawCircleThick(x, y, r, colour, thickness); },
      [&] { return Graphics_Software_DrawCircleThick(x, y, r, colour, thickness); });
}

int DrawOvalShape(int x, int y, int rx, int ry, uint32_t colour, int fill, int thickness) {
  if (DrawSettings.DrawNothing) return 0;
  Graphics_Draw_WaitIfInactive();
  // Unlike the circle, which accepts radius 0, an oval needs both radii positive.
  if (rx <= 0 || ry <= 0) return 0;
  const int e = RingExtra(thickness);
  const RECT box{x - rx - 1 - e, y - ry - 1 - e, x + rx + 1 + e, y + ry + 1 + e};
  if (thickness == 1) {
    return RunShape(
        box, [&] { return Graphics_Platform_DrawOval(x, y, rx, ry, colour, fill, 0, 0); },
        [&] { return Graphics_Software_DrawOval(x, y, rx, ry, colour, fill, 0, 0); });
  }
  return RunShape(
      box, [&] { return Graphics_Platform_DrawOvalThick(x, y, rx, ry, colour, thickness); },
      [&] { return Graphics_Software_DrawOvalThick(x, y, rx, ry, colour, thickness); });
}

int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                      int fill) {
  if (DrawSettings.DrawNothing) return 0;
  Graphics_Draw_WaitIfInactive();
  const RECT box{std::min({x1, x2, x3}), std::min({y1, y2, y3}), std::max({x1, x2, x3}),
                 std::max({y1, y2, y3})};
  return RunShape(
      box, [&] { return Graphics_Platform_DrawTriangle(x1, y1, x2, y2, x3, y3, colour, fill); },
      [&] { return Graphics_Software_DrawTriangle(x1, y1, x2, y2, x3, y3, colour, fill); });
}

int Graphics_Draw_CircleThicknessSpans(int cx, int cy, int radius, int thickness,
                                       OUTLINE_SPAN* table) {
  const int d = thickness / 2;
  const int even = thickness % 2 == 0 ? 1 : 0;
  TraceCircle(table, cx, cy, radius + d, false);
  // Adding 1 for even widths makes the radii, counted with both ends, number exactly the
  // thickness: radius 10 gives 9 to 12 for thickness 4 and 8 to 12 for thickness 5. If the inner
  // radius falls below 0, no hole is recorded.
  TraceCircle(table, cx, cy, radius - d + even, true);
  return 0;
}

int Graphics_Draw_OvalThicknessSpans(int cx, int cy, int rx, int ry, int thickness,
                                     OUTLINE_SPAN* table) {
  const int d = thickness / 2;
  const int even = thickness % 2 == 0 ? 1 : 0;
  const int orx = rx + d, ory = ry + d, irx = rx - d + even, iry = ry - d + even;
  // Fails before the table is touched. Radii 10 and 2 with thickness 5 give iry = 0 and return -1,
  // whereas the circle version would still trace its outer edge.
  if (orx <= 0 || ory <= 0 || irx <= 0 || iry <= 0) return -1;
  TraceEllipse(table, cx, cy, orx, ory, false);
  TraceEllipse(table, cx, cy, irx, iry, true);
  return 0;
}

}  // namespace ZeRad
