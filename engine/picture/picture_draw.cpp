// Placement and drawing of one picture: images whole, by cell, by cut rectangle, stretched,
// rotated or on four corners; window frames and shapes; texts through the renderer. The
// placement is also stored for the mouse test and the property read-out.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/picture/game_picture_list.h"
#include "engine/picture/game_picture_object.h"
#include "engine/core/game_screen_state.h"
#include "engine/picture/picture_internal.h"
#include "engine/picture/screen_mask.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/image/color_pack.h"

namespace {

// Turns one picture's stored state into a position on screen and draws it. DrawPicture works in
// order: it blends start and target values by the frames left, adds the timed effects, places the
// picture by its kind, applies map scroll and looping, stores the drawn rectangle, and only then
// touches the library's drawing state. Positions are kept in game pixels and multiplied by the
// window scale at the library calls. The target and start copies must get the same effect shares
// before they are blended, because the placement boxes are built from both.
constexpr double kPi = 3.14159265358979323846;

// The library blend mode of each picture blend mode.
int LibraryBlendMode(int32_t mode) {
  // Picture modes outside 0 to 4 fall back to library mode 0, the same mode DrawPicture leaves set
  // when it is done.
  switch (mode) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return 11;
    case 4: return 10;
    default: return 0;
  }
}

struct Box {
  double left, top, centreX, centreY;
};

// Finds the top left corner and the centre of a box whose anchor point lies at X, Y. Zooms are
// percentages, so the centre is half the zoomed size further on, hence the 200. With a width of
// 200, a zoom of 50 and an anchor fraction of 0.5, left is X - 50 and the centre is X again.
Box PlaceBox(double X, double Y, int anchor, double w, double h, double zx, double zy) {
  const auto [fx, fy] = AnchorFractions(anchor);
  const double left = X - fx * w * zx / 100, top = Y - fy * h * zy / 100;
  return {left, top, left + w * zx / 200, top + h * zy / 200};
}

// The place of a moving value with `left` of `duration` frames left. The product is taken before
// the division: the share left as one quotient (left / duration) lies a little below the whole
// at times, and the value truncated from it one short (49 x (1 / 49) is not 1).
double Lerp(double target, double start, int32_t left, int32_t duration) {
  // With all frames left this gives the start, with none left the target. From 0 to 100 with 5 of
  // 20 frames left it gives 100 - 100 * 5 / 20 = 75. The duration must not be 0.
  return target + (start - target) * left / duration;
}

// The point zoom and offset of the effects on one drawn coordinate.
double ZoomAbout(double c, int64_t p, int64_t m, int64_t o) {
  // The distance from the zoom point p grows by m percent and the offset o is added afterwards,
  // unzoomed. For c = 150, p = 100, m = 200 and o = 10 the result is 150 + 50 + 10 = 210. The
  // fraction of c is dropped first and the division is in whole numbers.
  const int64_t ci = TruncToInt(c);
  return static_cast<double>(ci + (ci - p) * (m - 100) / 100 + o);
}

}  // namespace

// Works out the placement on each call, but draws only when the argument is true. An erased or
// unloaded picture returns at once and keeps the drawn rectangle it had before.
void Game_PictureObject::DrawPicture(bool draw) {
  if (erased || notLoaded) return;
  // The duration divides in every blend below, so it is raised to at least 1 in the field itself.
  if (duration < 1) duration = 1;
  // While the picture is being erased, the frames left time its fade and no longer its move.
  // Making the starts equal to the targets keeps it still, since blending two equal values gives
  // that value at any frame.
  if (erasing) {
    xStart = x;
    yStart = y;
    zoomXStart = zoomX;
    zoomYStart = zoomY;
    angleStart = angle;
    cornerXStart = cornerX;
    cornerYStart = cornerY;
  }
  const int32_t L = std::max(0, framesLeft), D = duration;
  const int r = std::max(1, WindowScale);
  const std::array<int32_t, 3> T = EffectColourOffset();

  // Geometry contributions of the effects, on local copies of the targets and starts.
  double tx = x, sx = xStart, ty = y, sy = yStart;
  // The effects change these copies only. Writing the sums back to the fields would add the same
  // effect again on the next frame.
  double tzx = zoomX, szx = zoomXStart, tzy = zoomY, szy = zoomYStart;
  int64_t tang = angle, sang = angleStart, top = opacity, sop = opacityStart;
  std::array<double, 4> tcx = cornerX, scx = cornerXStart, tcy = cornerY, scy = cornerYStart;
  const PictureEffects& e = effects;
  int64_t ox = TimedValue(e.offset[kPairTargetX], e.offset[kPairStartX], e.offset[kPairLeft], e.offset[kPairDuration]);
  int64_t oy = TimedValue(e.offset[kPairTargetY], e.offset[kPairStartY], e.offset[kPairLeft], e.offset[kPairDuration]);
  // Each swing is a triangle: zero at counter 0 and at twice the half length, full in the middle.
  // With an amplitude of 10 and a half of 5, counter 7 gives 10 - 2 * 10 / 5 = 6.
  // StepPictureEffects lowers the swing count when the counter runs out, so the odd and even test
  // turns the direction round for the next swing.
  if (e.shake[kShakeSwings] > 0) {
    const int64_t d = (e.shake[kShakeSwings] % 2 != 0) ? 1 : -1;
    const int64_t t = e.shake[kShakeCounter], h = std::max(e.shake[kShakeHalf], 1);
    auto swing = [&](int64_t amp) { return (t < h ? t * amp / h : amp - (t - h) * amp / h) * d; };
    ox += swing(e.shake[kShakeAmpX]);
    oy += swing(e.shake[kShakeAmpY]);
  }
  int64_t px = 0, py = 0, pm = 100;
  // The zoom stays at the neutral 100 percent unless one end of the change differs from it. Once
  // no frames are left the targets are taken as they are.
  if (e.pointZoom[kPointPctTarget] != 100 || e.pointZoom[kPointPctStart] != 100) {
    const int32_t left = e.pointZoom[kPointLeft], dur = e.pointZoom[kPointDuration];
    if (left <= 0) {
      px = e.pointZoom[kPointTargetX];
      py = e.pointZoom[kPointTargetY];
      pm = e.pointZoom[kPointPctTarget];
    } else {
      px = TimedValue(e.pointZoom[kPointTargetX], e.pointZoom[kPointStartX], left, dur);
      py = TimedValue(e.pointZoom[kPointTargetY], e.pointZoom[kPointStartY], left, dur);
      pm = TimedValue(e.pointZoom[kPointPctTarget], e.pointZoom[kPointPctStart], left, dur);
    }
  }
  // The extra zoom is a factor on the picture's own zoom: 150 makes a zoom of 80 into 120. It goes
  // on target and start alike, so the blend between them is scaled as a whole.
  if (effectActive[1]) {
    const auto& z = e.extraZoom;
    const double ex = TimedValue(z[kPairTargetX], z[kPairStartX], z[kPairLeft], z[kPairDuration]) / 100.0;
    const double ey = TimedValue(z[kPairTargetY], z[kPairStartY], z[kPairLeft], z[kPairDuration]) / 100.0;
    tzx *= ex;
    szx *= ex;
    tzy *= ey;
    szy *= ey;
  }
  // The breath adds percentage points to the zoom, rising to the full amplitude at the half length
  // and falling back to zero. With a half of 30 and an amplitude of 10, counter 45 gives a weight
  // of 15 and adds 5. A counter below zero is the pause between breaths and adds nothing.
  if (e.breath[kBreathHalf] > 0 && e.breath[kBreathCounter] >= 0) {
    const int64_t half = e.breath[kBreathHalf];
    const int64_t w = half - std::llabs(e.breath[kBreathCounter] - half);
    const double gx = static_cast<double>(e.breath[kBreathAmpX] * w / half);
    const double gy = static_cast<double>(e.breath[kBreathAmpY] * w / half);
    tzx += gx;
    szx += gx;
    tzy += gy;
    szy += gy;
  }
  if (effectActive[2]) {
    const auto& a = e.angleOffset;
    const auto& o = e.opacityOffset;
    const int64_t da = TimedValue(a[kOneTarget], a[kOneStart], a[kOneLeft], a[kOneDuration]);
    const int64_t dop = TimedValue(o[kOneTarget], o[kOneStart], o[kOneLeft], o[kOneDuration]);
    tang += da;
    sang += da;
    top += dop;
    sop += dop;
  }
  // The blended zoom and angle must be taken after the effects above and before the rotation
  // offset below, which is scaled and turned by both.
  const double zx = Lerp(tzx, szx, L, D), zy = Lerp(tzy, szy, L, D);
  const int64_t ang = tang + (sang - tang) * L / D;
  // The offset turns with the picture: it is scaled by the current zoom, rotated by the current
  // angle and cut to whole pixels. Angles are in tenths of a degree, so an offset of (100, 0) at
  // angle 900 moves the picture by (0, 100). The four corners get the same shift as the single
  // position.
  if (effectActive[0]) {
    const auto& ro = e.rotation;
    const double rpx = TimedValue(ro[kPairTargetX], ro[kPairStartX], ro[kPairLeft], ro[kPairDuration]);
    const double rpy = TimedValue(ro[kPairTargetY], ro[kPairStartY], ro[kPairLeft], ro[kPairDuration]);
    const double a = static_cast<double>(ang) * kPi / 1800;
    const double dx = std::trunc((rpx * zx * std::cos(a) - rpy * zy * std::sin(a)) / 100);
    const double dy = std::trunc((rpx * zx * std::sin(a) + rpy * zy * std::cos(a)) / 100);
    tx += dx;
    sx += dx;
    ty += dy;
    sy += dy;
    for (size_t i = 0; i < 4; ++i) {
      tcx[i] += dx;
      scx[i] += dx;
      tcy[i] += dy;
      scy[i] += dy;
    }
  }

  // Placement.
  const bool rotated = tang != sang || tang % 3600 != 0;
  const bool shape = isSized && shapeKind >= 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, cx = 0, cy = 0;
  std::array<double, 4> qx{}, qy{};
  enum class Kind { Plain, Rotated, Quad, Window, Text } kind;
  const double cellW = partWidth, cellH = partHeight;
  if (isString) {
    kind = Kind::Text;
    // The start box uses the start anchor and start size, so a picture that changes either while
    // moving glides from its old box to its new one.
    const Box tb = PlaceBox(tx, ty, anchor, cellW, cellH, tzx, tzy);
    const Box sb = PlaceBox(sx, sy, anchorStart, partWidthStart, partHeightStart, szx, szy);
    cx = Lerp(tb.centreX, sb.centreX, L, D);
    cy = Lerp(tb.centreY, sb.centreY, L, D);
  } else if (isSized) {
    kind = Kind::Window;
    const double w = divisionsX, h = divisionsY;
    const Box tb = PlaceBox(tx, ty, anchor, w, h, tzx, tzy);
    const Box sb = PlaceBox(sx, sy, anchorStart, w, h, szx, szy);
    const double sw = zx * w / 100, sh = zy * h / 100;
    // Anchors 3 and 4 blend the right edge and derive the left from it; the others do the reverse.
    // The rounding of the size then falls on the far edge, and the anchored edge does not tremble
    // while the size changes. Anchors 2, 4 and 6 do the same with the bottom edge.
    if (anchor == 3 || anchor == 4) {
      x2 = std::trunc(Lerp(tb.left + w * tzx / 100, sb.left + w * szx / 100, L, D));
      x1 = std::trunc(x2 - sw);
    } else {
      x1 = std::trunc(Lerp(tb.left, sb.left, L, D));
      x2 = std::trunc(x1 + sw);
    }
    if (anchor == 2 || anchor == 4 || anchor == 6) {
      y2 = std::trunc(Lerp(tb.top + h * tzy / 100, sb.top + h * szy / 100, L, D));
      y1 = std::trunc(y2 - sh);
    } else {
      y1 = std::trunc(Lerp(tb.top, sb.top, L, D));
      y2 = std::trunc(y1 + sh);
    }
    // A negative zoom turns the edges round. Frames need them in rising order, but shapes keep the
    // turned order because it carries their direction: swapping only x would flip the slope of a
    // line.
    if (!shape) {
      if (x1 > x2) std::swap(x1, x2);
      if (y1 > y2) std::swap(y1, y2);
    }
  } else if (fourPoint) {
    kind = Kind::Quad;
    int64_t sumX = 0, sumY = 0;
    for (size_t i = 0; i < 4; ++i) {
      qx[i] = std::trunc(Lerp(tcx[i], scx[i], L, D));
      qy[i] = std::trunc(Lerp(tcy[i], scy[i], L, D));
      sumX += static_cast<int64_t>(qx[i]);
      sumY += static_cast<int64_t>(qy[i]);
    }
    // The pivot is the mean of the four corners in whole pixels. The corners are turned about it
    // first and zoomed from it afterwards, so with unequal zooms the stretch follows the screen
    // axes and not the turned picture.
    cx = static_cast<double>(sumX / 4);
    cy = static_cast<double>(sumY / 4);
    const double a = static_cast<double>(ang) * kPi / 1800;
    for (size_t i = 0; i < 4; ++i) {
      const double dx = qx[i] - cx, dy = qy[i] - cy;
      double rx = std::trunc(cx + std::cos(a) * dx - std::sin(a) * dy);
      double ry = std::trunc(cy + std::sin(a) * dx + std::cos(a) * dy);
      // The target zoom with the effects' share: the extra zoom and the breath reach four
      // corners too.
      qx[i] = std::trunc(cx + (rx - cx) * tzx / 100);
      qy[i] = std::trunc(cy + (ry - cy) * tzy / 100);
    }
  } else {
    const Box tb = PlaceBox(tx, ty, anchor, cellW, cellH, tzx, tzy);
    const Box sb = PlaceBox(sx, sy, anchorStart, partWidthStart, partHeightStart, szx, szy);
    if (rotated) {
      kind = Kind::Rotated;
      cx = Lerp(tb.centreX, sb.centreX, L, D);
      cy = Lerp(tb.centreY, sb.centreY, L, D);
    } else {
      kind = Kind::Plain;
      x1 = std::trunc(Lerp(tb.left, sb.left, L, D));
      y1 = std::trunc(Lerp(tb.top, sb.top, L, D));
      x2 = std::trunc(x1 + zx * cellW / 100);
      y2 = std::trunc(y1 + zy * cellH / 100);
    }
  }

  // Pictures on the map scroll with it, and take a wrapped copy's place on a looping map.
  auto shiftAll = [&](double dx, double dy) {
    // Every form of the position is moved, whichever one the current kind uses, so the steps below
    // need not know the kind.
    x1 += dx;
    x2 += dx;
    cx += dx;
    y1 += dy;
    y2 += dy;
    cy += dy;
    for (size_t i = 0; i < 4; ++i) {
      qx[i] += dx;
      qy[i] += dy;
    }
  };
  if (followsMap) {
    shiftAll(-MapScrollPixelsX(), -MapScrollPixelsY());
    // The stored shift records the loop jumps alone, not the scroll.
    drawShiftX = drawShiftY = 0;
    const double screenW = ScreenWidth / r, screenH = ScreenHeight / r;
    // The point tested for wrapping depends on the kind: the centre for rotated and four-corner
    // pictures, the left or top edge for images and windows, and the same edge of the unrotated
    // box for texts.
    auto reference = [&](bool horizontal) {
      if (kind == Kind::Quad) return horizontal ? cx : cy;
      if (kind == Kind::Rotated || kind == Kind::Text) {
        if (kind == Kind::Text) return horizontal ? cx - cellW * zx / 200 : cy - cellH * zy / 200;
        return horizontal ? cx : cy;
      }
      return horizontal ? x1 : y1;
    };
    const PictureMapView map = CurrentPictureMap();
    for (int pass = 0; pass < 2; ++pass) {
      if (map.loopX) {
        const double mapW = static_cast<double>(map.width) * TileSize;
        // On a map narrower than the screen the limit moves left by half the spare width. With a
        // screen of 320 and a map of 240 it is -40, so a picture at -50 moves to 190. The two
        // passes allow a jump of up to two map widths.
        const double m = -std::max(0.0, (screenW - mapW) / 2);
        if (reference(true) < m) {
          shiftAll(mapW, 0);
          drawShiftX += static_cast<int32_t>(mapW);
        } else if (reference(true) > screenW) {
          shiftAll(-mapW, 0);
          drawShiftX -= static_cast<int32_t>(mapW);
        }
      }
      if (map.loopY) {
        const double mapH = static_cast<double>(map.height) * TileSize;
        const double m = -std::max(0.0, (screenH - mapH) / 2);
        if (reference(false) < m) {
          shiftAll(0, mapH);
          drawShiftY += static_cast<int32_t>(mapH);
        } else if (reference(false) > screenH) {
          shiftAll(0, -mapH);
          drawShiftY -= static_cast<int32_t>(mapH);
        }
      }
    }
  }

  // The point zoom and the offset.
  double textScale = 1.0;
  // Texts keep their position here; drawKind adds the offset and scales them by the point zoom.
  // The others are skipped when nothing applies, as ZoomAbout would cut the fraction off a rotated
  // picture's centre.
  if (kind == Kind::Text) {
    textScale = pm / 100.0;
  } else if (pm != 100 || ox != 0 || oy != 0) {
    x1 = ZoomAbout(x1, px, pm, ox);
    x2 = ZoomAbout(x2, px, pm, ox);
    y1 = ZoomAbout(y1, py, pm, oy);
    y2 = ZoomAbout(y2, py, pm, oy);
    cx = ZoomAbout(cx, px, pm, ox);
    cy = ZoomAbout(cy, py, pm, oy);
    for (size_t i = 0; i < 4; ++i) {
      qx[i] = ZoomAbout(qx[i], px, pm, ox);
      qy[i] = ZoomAbout(qy[i], py, pm, oy);
    }
  }

  // The drawn rectangle: rotated images and texts store their unrotated box.
  if (kind == Kind::Rotated || kind == Kind::Text) {
    const double w = cellW * zx / 100, h = cellH * zy / 100;
    drawnLeft = cx - w / 2;
    drawnTop = cy - h / 2;
    drawnRight = drawnLeft + w;
    drawnBottom = drawnTop + h;
  } else if (kind == Kind::Quad) {
    drawnCornerX = qx;
    drawnCornerY = qy;
    // A four-corner picture also stores the upright rectangle around its corners, since they may
    // lie in any order after a turn.
    drawnLeft = *std::min_element(qx.begin(), qx.end());
    drawnRight = *std::max_element(qx.begin(), qx.end());
    drawnTop = *std::min_element(qy.begin(), qy.end());
    drawnBottom = *std::max_element(qy.begin(), qy.end());
  } else {
    drawnLeft = x1;
    drawnRight = x2;
    drawnTop = y1;
    drawnBottom = y2;
  }

  int32_t cellGraph = -1;
  // Cells count from 1 and the list from 0. A running cell animation overrides the pattern, and a
  // number past the last cell is held to the last. Zero or less draws nothing, but the placement
  // above is already stored by then.
  if (!isString && !isSized) {
    int64_t cell = pattern;
    if (e.cellAnim[kCellPeriod] > 0) cell = e.cellAnim[kCellCurrent];
    cell = std::min<int64_t>(cell, CellCount());
    if (cell <= 0) return;
    cellGraph = divisionGraphs[static_cast<size_t>(cell - 1)];
  }
  const int64_t shownOpacity = top + (sop - top) * L / D;
  if (shownOpacity <= 0) return;
  // Only upright images are skipped for lying off the screen; the other kinds go on to be drawn.
  // Minimum and maximum are needed because a negative zoom can put x2 left of x1.
  if (kind == Kind::Plain) {
    const double sw = ScreenWidth / r, sh = ScreenHeight / r;
    if (std::min(x1, x2) > sw || std::min(y1, y2) > sh || std::max(x1, x2) < 0 || std::max(y1, y2) < -10) return;
  }
  // Every return lies above this point or on it. Past it the library state is changed, so a return
  // added further down would skip the reset at the end.
  if (!draw) return;

  g_ScreenMask.SetScreenMaskEnabled(maskUse);
  const int previousSampling = ZeRad::DrawSettings.SamplingMode;
  if (samplingMode == 1) ZeRad::SetDrawFilterMode(0);
  int64_t a = shownOpacity;
  // An erased picture fades from its target opacity in step with the frames left: 200 with 5 of 20
  // left gives 50.
  if (erasing) a = static_cast<int64_t>(top) * L / D;
  const int alpha = static_cast<int>(std::clamp<int64_t>(a, 0, 255));
  ZeRad::SetBlendMode(LibraryBlendMode(blendMode), alpha);
  drawnOpacity = alpha;

  std::array<int64_t, 3> colourNow{};
  for (size_t i = 0; i < 3; ++i) colourNow[i] = TimedValue(color[i], colorStart[i], L, D);
  std::array<int, 3> bright{};
  // From data version 306 on, pictures with a negative number are darkened with the screen tone.
  // Only negative tones count: -55 gives a factor of 200, so a brightness of 255 falls to 200.
  const bool toned = number < 0 && CurrentDataVersion() >= 306;
  for (size_t i = 0; i < 3; ++i) {
    int64_t b = std::min<int64_t>(255, colourNow[i] + 255 + T[i]);
    if (toned) {
      const int64_t f = g_ScreenState.tone[i] <= 0 ? 255 + g_ScreenState.tone[i] : 255;
      b = b * f / 255;
    }
    bright[i] = static_cast<int>(std::max<int64_t>(b, 0));
  }
  ZeRad::SetDrawBrightness(bright[0], bright[1], bright[2]);

  // Draws the picture once with the brightness and blend now set. It runs a second time for
  // brightened pictures, so it must not change the placement.
  auto drawKind = [&]() {
    switch (kind) {
      case Kind::Text: {
        const double ar = static_cast<double>(ang) * kPi / 1800;
        const double w = cellW * zx / 100 * textScale, h = cellH * zy / 100 * textScale;
        // The renderer starts from the text's top left corner, while the placement holds the
        // centre. The corner is therefore turned about the centre: for a box of 100 by 20 at angle
        // 900 it lands 10 right of and 50 above the centre.
        const double lx = -w / 2, ly = -h / 2;
        textRenderer.originX = static_cast<float>((cx + ox + std::cos(ar) * lx - std::sin(ar) * ly) * r);
        textRenderer.originY = static_cast<float>((cy + oy + std::sin(ar) * lx + std::cos(ar) * ly) * r);
        // The renderer lays its text out in screen pixels already (its fonts and pen steps
        // grow with the screen scale): the owner's scale is the zoom alone.
        textRenderer.DrawRendererText(zx * 0.01 * pm / 100, zy * 0.01 * pm / 100, true, ar);
        break;
      }
      case Kind::Window:
        if (shape) {
          const int X1 = TruncToInt(x1 * r), Y1 = TruncToInt(y1 * r), X2 = TruncToInt(x2 * r), Y2 = TruncToInt(y2 * r);
          // Shapes are drawn in white so that the brightness set above gives them their colour.
          const uint32_t white = ZeRad::PackScreenColor(255, 255, 255);
          switch (shapeKind) {
            case 0: ZeRad::DrawRectangle(X1, Y1, X2, Y2, white, shapeFilled); break;
            case 1: ZeRad::DrawLineSegment(X1, Y1, X2, Y2, white, 1); break;
            case 2:
              ZeRad::DrawOvalShape((X1 + X2) / 2, (Y1 + Y2) / 2, std::abs(X2 - X1) / 2, std::abs(Y2 - Y1) / 2, white,
                                   shapeFilled, 1);
              break;
            case 3:
              // The parameter picks the edge that holds the tip: 1 is Y2, 2 is X1, 3 is X2 and 4
              // is Y1. Other values draw nothing.
              switch (shapeParam) {
                case 1: ZeRad::DrawTriangleShape(X1, Y1, X2, Y1, (X1 + X2) / 2, Y2, white, shapeFilled); break;
                case 2: ZeRad::DrawTriangleShape(X2, Y1, X2, Y2, X1, (Y1 + Y2) / 2, white, shapeFilled); break;
                case 3: ZeRad::DrawTriangleShape(X1, Y1, X1, Y2, X2, (Y1 + Y2) / 2, white, shapeFilled); break;
                case 4: ZeRad::DrawTriangleShape(X1, Y2, X2, Y2, (X1 + X2) / 2, Y1, white, shapeFilled); break;
                default: break;
              }
              break;
            case 4:
            case 5: {
              // The parameter's six decimal digits are two colours, three channels each, with 29
              // levels to a digit and 9 capped at 255. So 900009 runs from (255, 0, 0) to (0, 0,
              // 255).
              int digits[6];
              int32_t v = std::clamp(shapeParam, 0, 999999);
              for (int i = 5; i >= 0; --i) {
                digits[i] = v % 10;
                v /= 10;
              }
              const int A[3] = {std::min(digits[0] * 29, 255), std::min(digits[1] * 29, 255), std::min(digits[2] * 29, 255)};
              const int B[3] = {std::min(digits[3] * 29, 255), std::min(digits[4] * 29, 255), std::min(digits[5] * 29, 255)};
              const bool across = shapeKind == 4;
              const int64_t n = (across ? std::llabs(static_cast<int64_t>(X2) - X1) : std::llabs(static_cast<int64_t>(Y2) - Y1)) / r;
              // One strip is drawn per game pixel, each as wide as the window scale. The first
              // strip has the first colour exactly, the last stops one step short of the second.
              // With no length the loop does not run, so n never divides as 0.
              for (int64_t i = 0; i < n; ++i) {
                int c[3];
                for (int k = 0; k < 3; ++k) c[k] = static_cast<int>(A[k] - (A[k] - B[k]) * i / n);
                const uint32_t colour = ZeRad::PackScreenColor(c[0], c[1], c[2]);
                if (across) {
                  ZeRad::DrawRectangle(static_cast<int>(X1 + i * r), Y1, static_cast<int>(X1 + (i + 1) * r), Y2, colour, 1);
                } else {
                  ZeRad::DrawRectangle(X1, static_cast<int>(Y1 + i * r), X2, static_cast<int>(Y1 + (i + 1) * r), colour, 1);
                }
              }
              break;
            }
            default: break;
          }
        } else if (divisionGraphs.size() >= 9) {
          // The frame is cut in three rows of three cells, numbered from 1. The corners keep the
          // size of the first cell whatever the zoom, and the edges and the middle fill what is
          // left.
          int cwInt = 0, chInt = 0;
          ZeRad::GetGraphDimensions(divisionGraphs[0], &cwInt, &chInt);
          const double cw = cwInt, ch = chInt;
          auto part = [&](int division, double ax, double ay, double bx, double by, bool tiled, int scrollX, int scrollY) {
            const int g = divisionGraphs[static_cast<size_t>(division - 1)];
            if (tiled) {
              ZeRad::DrawGraphTiled(TruncToInt(ax * r), TruncToInt(ay * r), TruncToInt(bx * r), TruncToInt(by * r), scrollX,
                                    scrollY, r, 0, g, 1);
            } else {
              ZeRad::DrawGraphStretchedF(static_cast<float>(ax * r), static_cast<float>(ay * r), static_cast<float>(bx * r),
                                         static_cast<float>(by * r), g, 1);
            }
          };
          part(1, x1, y1, x1 + cw, y1 + ch, false, 0, 0);
          part(3, x2 - cw, y1, x2, y1 + ch, false, 0, 0);
          part(7, x1, y2 - ch, x1 + cw, y2, false, 0, 0);
          part(9, x2 - cw, y2 - ch, x2, y2, false, 0, 0);
          const bool tiled = frameMode != 0;
          // The scroll centres the tiles between the corners. With cells of 16 and 40 between
          // them, the remainder of 56 by 32 is 24 and its half is 12, which is also (40 - 16) / 2.
          // An empty cell size gets 0, as a remainder by zero has no value.
          const int scrollH = cwInt > 0 ? static_cast<int>(std::fmod(x2 - cw - x1, 2 * cw) / 2) : 0;
          const int scrollV = chInt > 0 ? static_cast<int>(std::fmod(y2 - ch - y1, 2 * ch) / 2) : 0;
          part(4, x1, y1 + ch, x1 + cw, y2 - ch, tiled, 0, scrollV);
          part(6, x2 - cw, y1 + ch, x2, y2 - ch, tiled, 0, scrollV);
          part(2, x1 + cw, y1, x2 - cw, y1 + ch, tiled, scrollH, 0);
          part(5, x1 + cw, y1 + ch, x2 - cw, y2 - ch, tiled, scrollH, scrollV);
          part(8, x1 + cw, y2 - ch, x2 - cw, y2, tiled, scrollH, 0);
        }
        break;
      default: {
        int g = cellGraph;
        int cut = -1;
        // The cut, the pivot and the turned scales are in the graph's pixels: a capture holds
        // `s` of them to a game pixel.
        const int s = ImagePixelScale();
        // The cut is taken from the current cell, not from the whole image. The handle lives for
        // this one drawing and is released below; a second pass makes its own.
        if (cutEnabled) {
          cut = ZeRad::CreateSubGraph(cutX * s, cutY * s, cutWidth * s, cutHeight * s, cellGraph);
          g = cut;
        }
        const double ar = static_cast<double>(ang) * kPi / 1800;
        if (kind == Kind::Plain) {
          ZeRad::DrawGraphStretched(TruncToInt(x1 * r), TruncToInt(y1 * r), TruncToInt(x2 * r), TruncToInt(y2 * r), g, 1);
        } else if (kind == Kind::Rotated) {
          if (CurrentDataVersion() >= 230) {
            // The scale turns graph pixels into screen pixels: with r = 2 and s = 2 a zoom of 100
            // draws the graph at its own size. The pivot is the middle of the cell.
            ZeRad::DrawGraphRotatedPivotFast(TruncToInt(cx * r), TruncToInt(cy * r), partWidth / 2 * s, partHeight / 2 * s,
                                             static_cast<float>(zx * 0.01 * r / s * pm / 100),
                                             static_cast<float>(zy * 0.01 * r / s * pm / 100), static_cast<float>(ar),
                                             g, 1, 0, 0);
          } else {
            // This call takes a single scale for both directions. The vertical zoom is used when
            // the horizontal target is 100, otherwise the horizontal one.
            const double z = (zoomX == 100 ? zy : zx) * pm / 100;
            double dcx = cx, dcy = cy;
            if (anchor == 5 || anchor == 6) {
              dcx = tx + cellW * tzx / 200;
              dcy = drawnTop;
            }
            ZeRad::DrawGraphRotatedF(static_cast<float>(dcx * r), static_cast<float>(dcy * r), z * 0.01 * r / s, ar, g, 1,
                                     0, 0);
          }
        } else {
          // The corners go to the library in the order 0, 1, 3, 2; the stored corners keep their
          // own order.
          ZeRad::DrawGraphQuadF(static_cast<float>(qx[0] * r), static_cast<float>(qy[0] * r), static_cast<float>(qx[1] * r),
                                static_cast<float>(qy[1] * r), static_cast<float>(qx[3] * r), static_cast<float>(qy[3] * r),
                                static_cast<float>(qx[2] * r), static_cast<float>(qy[2] * r), g, 1);
        }
        if (cut != -1) ZeRad::ReleaseHandle(cut);
        break;
      }
    }
  };
  drawKind();

  bool secondPass = false;
  // The first pass cannot go above full brightness, so a positive colour needs a second one. A
  // colour of 60 gives 255 in the first pass and 60 in the second, where a negative channel counts
  // as 0. Target and start are both tested, so a change between them keeps its second pass
  // throughout.
  for (size_t i = 0; i < 3; ++i) {
    if (static_cast<int64_t>(color[i]) + T[i] > 0 || static_cast<int64_t>(colorStart[i]) + T[i] > 0) secondPass = true;
  }
  if (secondPass) {
    for (size_t i = 0; i < 3; ++i) bright[i] = static_cast<int>(std::clamp<int64_t>(colourNow[i] + T[i], 0, 255));
    ZeRad::SetDrawBrightness(bright[0], bright[1], bright[2]);
    ZeRad::SetBlendMode(2, alpha);
    drawKind();
  }
  // Blend mode, brightness and a changed sampling mode go back to neutral or to their earlier
  // value, so they do not carry over to whatever is drawn next.
  ZeRad::SetBlendMode(0, 255);
  ZeRad::SetDrawBrightness(255, 255, 255);
  if (samplingMode == 1) ZeRad::SetDrawFilterMode(previousSampling);
}
