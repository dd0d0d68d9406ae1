// The draw template and the graph draw calls.
#include "library/graphics/draw_graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "library/core/base_functions.h"
#include "library/core/memory.h"
#include "library/movie/movie.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_software.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"

namespace ZeRad {

namespace {

int32_t Trunc(double v) {
  if (!(v > -2147483648.0 && v < 2147483647.0)) return v > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(v);
}

// Which steps of the template a call runs: every graph draw runs them all except the tiled
// draw, which leaves out the DrawNothing test, the software blend-image check, the movie
// advance and the 2D switch (its legs set their own clip area and switch to 2D themselves).
enum class Steps { All, Tiled };

// The whole template for a graph draw. `box` is computed only when a bracket needs it.
template <typename BoxFn, typename Hardware, typename Software>
int RunDraw(int graph, Steps steps, bool clampBox, BoxFn box, Hardware hardware,
            Software software) {
  const bool all = steps == Steps::All;
  if (all && DrawSettings.DrawNothing) return 0;
  Graphics_Draw_WaitIfInactive();
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  if (g == nullptr) return -1;
  // The software leg reads the image view further into the record: fetch its lines beside the
  // source pointer's instead of after it (a map draws thousands of graphs a frame).
  __builtin_prefetch(&g->soft);
  __builtin_prefetch(&g->soft.store);
  GRAPHSOURCE* source = g->source;
  if (source == nullptr) return -1;
  GRAPHINFO* blend = nullptr;
  if (DrawSettings.BlendImageGraph >= 1) {
    blend = Graphics_Image_GetGraphInfo(DrawSettings.BlendImageGraph);
    if (all && Graphics_Image_CheckSoftBlendImage(g) != 0) return -1;
  }
  if (all) {
    // A graph that a movie feeds shows the movie's current frame; a failed advance keeps the
    // frame it has.
    if (source->movie != -1) UpdateMovieFrame(source->movie, 0);
    Graphics_Draw_Enter2D();
  }
  return Graphics_Draw_RunLegs(
      source->format.hardwareTexture != 0, clampBox, [&] { return box(g); },
      [&] { return hardware(g, blend); }, [&] { return software(g); });
}

// A mirrored draw: the placed draw without reversal, else the stretched draw with the corners
// swapped on each reversed axis. T is the caller's coordinate type.
template <typename T>
int DrawReversedAs(T x, T y, T w, T h, int graph, int trans, int reverseX, int reverseY,
                   int (*placed)(T, T, int, int), int (*stretched)(T, T, T, T, int, int)) {
  if (!reverseX && !reverseY) return placed(x, y, graph, trans);
  const T x1 = reverseX ? x + w : x, x2 = reverseX ? x : x + w;
  const T y1 = reverseY ? y + h : y, y2 = reverseY ? y : y + h;
  return stretched(x1, y1, x2, y2, graph, trans);
}

// One axis of the part-stretched draw: where the whole graph's edges land so that the part
// [src, src + partSize) fills the span between a1 and a2, mirrored when a2 < a1.
void PartStretchedAxis(int a1, int a2, int src, int graphSize, int partSize, int* out1,
                       int* out2) {
  const int lo = std::min(a1, a2), hi = std::max(a1, a2);
  const double scale = static_cast<double>(hi - lo) / partSize;
  if (a2 < a1) {
    *out1 = hi + Trunc(src * scale);
    *out2 = hi - Trunc((graphSize - src) * scale);
  } else {
    *out1 = lo - Trunc(src * scale);
    *out2 = lo + Trunc((graphSize - src) * scale);
  }
}

// Draws through a temporary sub-graph of the source rectangle, released afterwards. Only an
// invalid graph fails; a rectangle that gives no sub-graph has nothing to draw, and the result
// is 0 whatever the draw gives.
template <typename Draw>
int DrawThroughSubGraph(int srcX, int srcY, int width, int height, int graph, Draw draw) {
  if (Graphics_Image_GetGraphInfo(graph) == nullptr) return -1;
  const int sub = CreateSubGraph(srcX, srcY, width, height, graph);
  if (sub == -1) return 0;
  draw(sub);
  Handle_Release(sub);
  return 0;
}

// The box around a graph of w x h rotated about (cx, cy): the four corners at integer halves
// from the centre, turned by (s, c) and scaled, widened by 5 on every side. T is the precision
// the draw computes in.
template <typename T>
RECT RotatedBox(int w, int h, T cx, T cy, T s, T c, T scale) {
  const int xs[2] = {-(w / 2), w - w / 2}, ys[2] = {-(h / 2), h - h / 2};
  T minX = std::numeric_limits<T>::max(), minY = minX;
  T maxX = std::numeric_limits<T>::lowest(), maxY = maxX;
  for (int px : xs) {
    for (int py : ys) {
      const T X = (px * c - py * s) * scale + cx, Y = (py * c + px * s) * scale + cy;
      minX = std::min(minX, X);
      maxX = std::max(maxX, X);
      minY = std::min(minY, Y);
      maxY = std::max(maxY, Y);
    }
  }
  return RECT{Trunc(minX - 5), Trunc(minY - 5), Trunc(maxX + 5), Trunc(maxY + 5)};
}

// Truncated bounds widened by `margin`, kept inside the i32 range.
RECT WidenedBox(double minX, double minY, double maxX, double maxY, int margin) {
  auto widen = [](int32_t v, int64_t by) {
    return static_cast<int32_t>(std::clamp<int64_t>(v + by, INT32_MIN, INT32_MAX));
  };
  return RECT{widen(Trunc(minX), -margin), widen(Trunc(minY), -margin),
              widen(Trunc(maxX), margin), widen(Trunc(maxY), margin)};
}

RECT QuadListBox(const QUADLIST_REQUEST& request) {
  const int64_t n = static_cast<int64_t>(request.quadCount) * 4;
  if (n <= 0) return RECT{0, 0, 0, 0};
  float minX = request.vertices[0].x, maxX = minX;
  float minY = request.vertices[0].y, maxY = minY;
  for (int64_t i = 1; i < n; ++i) {
    const QUADLIST_VERTEX& v = request.vertices[i];
    minX = std::min(minX, v.x);
    maxX = std::max(maxX, v.x);
    minY = std::min(minY, v.y);
    maxY = std::max(maxY, v.y);
  }
  return WidenedBox(minX, minY, maxX, maxY, 1);
}

// The reusable vertex buffer of DrawVertexList2D: grows, never shrinks, lives until the end.
struct VertexListBuffer {
  SCREENVERTEX* data = nullptr;
  uint64_t bytes = 0;
};
VertexListBuffer g_vertexList;

RECT OrderedBox(int x1, int y1, int x2, int y2) {
  return RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Saves the clip area, narrows it to a rectangle within the saved one, and restores it. The
// part draw restores through the setter while the mask is active; the part-stretched draw
// always copies the saved area back, so the caller's requested area stays as it was.
struct ClipScope {
  RECT saved;
  float savedF[4];
  bool throughSetterUnderMask;
  explicit ClipScope(RECT wanted, bool throughSetter = true)
      : saved(DrawSettings.ClipArea), throughSetterUnderMask(throughSetter) {
    std::memcpy(savedF, DrawSettings.ClipAreaF, sizeof(savedF));
    ClipRectToRect(&wanted, &saved);
    DrawSettings.ClipArea = wanted;
    MemImg_SetDrawArea(&DrawSettings.ClipArea);
    DrawSettings.ClipAreaF[0] = static_cast<float>(wanted.left);
    DrawSettings.ClipAreaF[1] = static_cast<float>(wanted.top);
    DrawSettings.ClipAreaF[2] = static_cast<float>(wanted.right);
    DrawSettings.ClipAreaF[3] = static_cast<float>(wanted.bottom);
  }
  ~ClipScope() {
    if (throughSetterUnderMask && Mask_IsActive()) {
      SetDrawClipArea(saved.left, saved.top, saved.right, saved.bottom);
      return;
    }
    DrawSettings.ClipArea = saved;
    MemImg_SetDrawArea(&DrawSettings.ClipArea);
    std::memcpy(DrawSettings.ClipAreaF, savedF, sizeof(savedF));
  }
};

}  // namespace

// The table sine of the library core for angles within +-10 radians: the angle scaled to table
// steps plus 1.5 x 2^23 leaves the rounded step count in the low bits of the float. The library
// start-up builds the table; graphics started without it build it here at the first use, as
// an empty table would turn every scaled, turned graph into a point (sin(pi / 2) is its check).
void FastSinCos(float angle, float* sine, float* cosine) {
  if (angle > 10.0f || angle < -10.0f) {
    SinCos(angle, sine, cosine);
    return;
  }
  if (SineTable[SINE_TABLE_SIZE / 4] == 0.0f) InitSineTable();
  const float t = angle * 10430.378f + 12582912.0f;
  uint32_t bits;
  std::memcpy(&bits, &t, 4);
  const uint32_t index = bits & 0xFFFF;
  *sine = SineTable[index];
  *cosine = SineTable[(index + 16384) & 0xFFFF];
}

namespace {

// The placed draw at whole pixel (ix, iy), where the software leg and the box put it, and at
// (fx, fy) for the hardware leg; intFlag tells the back end the position was given whole.
int DrawPlaced(int ix, int iy, float fx, float fy, int intFlag, int graph, int trans) {
  return RunDraw(
      graph, Steps::All, true,
      [&](GRAPHINFO* g) { return RECT{ix, iy, ix + g->width, iy + g->height}; },
      [&](GRAPHINFO* g, GRAPHINFO* b) {
        return Graphics_Platform_DrawGraph(ix, iy, fx, fy, g, b, trans, intFlag);
      },
      [&](GRAPHINFO* g) { return Graphics_Software_DrawGraph(ix, iy, g, trans); });
}

// The stretched draw between whole-pixel corners and, for the hardware leg, exact ones; as the
// placed draw. The software leg draws between its own whole-pixel corners `soft`.
int DrawStretchedBetween(int ix1, int iy1, int ix2, int iy2, float fx1, float fy1, float fx2,
                         float fy2, const RECT& soft, int intFlag, int graph, int trans) {
  return RunDraw(
      graph, Steps::All, true, [&](GRAPHINFO*) { return OrderedBox(ix1, iy1, ix2, iy2); },
      [&](GRAPHINFO* g, GRAPHINFO* b) {
        return Graphics_Platform_DrawStretched(ix1, iy1, ix2, iy2, fx1, fy1, fx2, fy2, g, b,
                                               trans, intFlag);
      },
      [&](GRAPHINFO* g) {
        return Graphics_Software_DrawStretched(soft.left, soft.top, soft.right, soft.bottom, g,
                                               trans);
      });
}

int32_t FloorToPixel(double v) { return Trunc(std::floor(v)); }

}  // namespace

// DrawGraphAt and DrawGraphQuadList ask whether the graphics system is up, not the library:
// the draw needs the graphics, not the rest of the library. The two differ while a screen-mode
// change takes the graphics down and up again inside a started library, and in a program that
// starts the graphics alone.
int DrawGraphAt(int x, int y, int graph, int trans) {
  if (!GraphSystem.Initialized) return -1;
  return DrawPlaced(x, y, static_cast<float>(x), static_cast<float>(y), 1, graph, trans);
}

int DrawGraphAtF(float x, float y, int graph, int trans) {
  return DrawPlaced(Trunc(x), Trunc(y), x, y, 0, graph, trans);
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int trans) {
  return DrawStretchedBetween(x1, y1, x2, y2, static_cast<float>(x1), static_cast<float>(y1),
                              static_cast<float>(x2), static_cast<float>(y2),
                              RECT{x1, y1, x2, y2}, 1, graph, trans);
}

// The software renderer stretches between floored corners: taken toward zero, a graph across
// the left or top edge (16 pixels from -0.5 to 15.5 went to 0 .. 15) was drawn a pixel narrower
// at its own size, squeezed, one texel left out. Floored, it keeps its size wherever it lies;
// at 0 and more the two are the same. It starts on the pixel below its corner, where the
// hardware back ends (which take the pixels whose centres lie inside) start it only for a
// fraction of .5 or less above that pixel: from -0.25 or 3.75 the software copy lies a pixel
// left of theirs, so at -0.25 its texel 0 falls off the edge where they show it in column 0.
int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int trans) {
  const RECT soft{FloorToPixel(x1), FloorToPixel(y1), FloorToPixel(x2), FloorToPixel(y2)};
  return DrawStretchedBetween(Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2), x1, y1, x2, y2, soft, 0,
                              graph, trans);
}

int Graphics_Draw_GraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                            float y4, int graph, int trans, int intFlag) {
  return RunDraw(
      graph, Steps::All, false,
      [&](GRAPHINFO*) {
        return RECT{Trunc(std::min({x1, x2, x3, x4})), Trunc(std::min({y1, y2, y3, y4})),
                    Trunc(std::max({x1, x2, x3, x4})), Trunc(std::max({y1, y2, y3, y4}))};
      },
      [&](GRAPHINFO* g, GRAPHINFO* b) {
        return Graphics_Platform_DrawQuad(x1, y1, x2, y2, x4, y4, x3, y3, g, b, trans, intFlag);
      },
      [&](GRAPHINFO* g) {
        return Graphics_Software_DrawQuad(x1, y1, x2, y2, x4, y4, x3, y3, g, trans);
      });
}

int DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                   float y4, int graph, int trans) {
  return Graphics_Draw_GraphQuad(x1, y1, x2, y2, x3, y3, x4, y4, graph, trans, 0);
}

int DrawGraphReversed(int x, int y, int graph, int trans, int reverseX, int reverseY) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  if (g == nullptr) return -1;
  return DrawReversedAs<int>(x, y, g->width, g->height, graph, trans, reverseX, reverseY,
                             DrawGraphAt, DrawGraphStretched);
}

int DrawGraphReversedF(float x, float y, int graph, int trans, int reverseX, int reverseY) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  if (g == nullptr) return -1;
  return DrawReversedAs<float>(x, y, g->widthf, g->heightf, graph, trans, reverseX, reverseY,
                               DrawGraphAtF, DrawGraphStretchedF);
}

int DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans,
                  int reverseX, int reverseY) {
  if (width <= 0 || height <= 0) return -1;
  ClipScope clip(RECT{x, y, x + width, y + height});
  if (!reverseX && !reverseY) return DrawGraphAt(x - srcX, y - srcY, graph, trans);
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  if (g == nullptr) return -1;
  const int dx = reverseX ? x + srcX + width - g->width : x - srcX;
  const int dy = reverseY ? y + srcY + height - g->height : y - srcY;
  return DrawGraphReversed(dx, dy, graph, trans, reverseX, reverseY);
}

int DrawGraphPartF(float x, float y, int srcX, int srcY, int width, int height, int graph,
                   int trans, int reverseX, int reverseY) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  if (g == nullptr || g->source == nullptr) return -1;
  // An empty part has nothing to draw.
  if (width <= 0 || height <= 0) return 0;
  // A hardware graph in one texture piece draws the part as one textured quad, without a
  // temporary sub-graph.
  const GRAPHTEXPIECE* piece = g->drawPieceCount == 1 ? g->drawPieces()[0].texturePiece : nullptr;
  if (g->source->format.hardwareTexture && piece != nullptr && piece->textureWidth > 0 &&
      piece->textureHeight > 0) {
    float X1 = x, X2 = x + static_cast<float>(width);
    float Y1 = y, Y2 = y + static_cast<float>(height);
    if (reverseX) std::swap(X1, X2);
    if (reverseY) std::swap(Y1, Y2);
    const float tw = static_cast<float>(piece->textureWidth);
    const float th = static_cast<float>(piece->textureHeight);
    const int tx = srcX + g->drawPieces()[0].textureX, ty = srcY + g->drawPieces()[0].textureY;
    const float uL = tx / tw, uR = (tx + width) / tw, vT = ty / th, vB = (ty + height) / th;
    const QUADLIST_VERTEX quad[4] = {
        {X1, Y1, uL, vT}, {X2, Y1, uR, vT}, {X1, Y2, uL, vB}, {X2, Y2, uR, vB}};
    const QUADLIST_REQUEST request{1, quad, graph, trans};
    DrawGraphQuadList(&request);
    return 0;
  }
  return DrawThroughSubGraph(srcX, srcY, width, height, graph, [&](int sub) {
    if (reverseX || reverseY) return DrawGraphReversedF(x, y, sub, trans, reverseX, reverseY);
    return DrawGraphAtF(x, y, sub, trans);
  });
}

int DrawGraphPartStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int width,
                           int height, int graph, int trans) {
  if (width <= 0 || height <= 0) return -1;
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  if (g == nullptr) return -1;
  const int minX = std::min(x1, x2), maxX = std::max(x1, x2);
  const int minY = std::min(y1, y2), maxY = std::max(y1, y2);
  ClipScope clip(RECT{minX, minY, maxX, maxY}, false);
  int X1, X2, Y1, Y2;
  PartStretchedAxis(x1, x2, srcX, g->width, width, &X1, &X2);
  PartStretchedAxis(y1, y2, srcY, g->height, height, &Y1, &Y2);
  return DrawGraphStretched(X1, Y1, X2, Y2, graph, trans);
}

int DrawGraphPartStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY,
                            int width, int height, int graph, int trans) {
  if (width <= 0 || height <= 0) return -1;
  return DrawThroughSubGraph(srcX, srcY, width, height, graph, [&](int sub) {
    return DrawGraphStretchedF(x1, y1, x2, y2, sub, trans);
  });
}

int DrawGraphRotatedF(float x, float y, double scale, double angle, int graph, int trans,
                      int reverseX, int reverseY) {
  return RunDraw(
      graph, Steps::All, true,
      [&](GRAPHINFO* g) {
        float s, c;
        SinCos(static_cast<float>(angle), &s, &c);
        return RotatedBox<double>(g->width, g->height, Trunc(x), Trunc(y), s, c, scale);
      },
      [&](GRAPHINFO* g, GRAPHINFO* b) {
        return Graphics_Platform_DrawRotated(Trunc(x), Trunc(y), x, y, scale, angle, g, b, trans,
                                             reverseX, reverseY, 0);
      },
      [&](GRAPHINFO* g) {
        return Graphics_Software_DrawRotated(x, y, scale, angle, g, trans, reverseX, reverseY);
      });
}

int DrawGraphRotatedFastF(float x, float y, float scale, float angle, int graph, int trans,
                          int reverseX, int reverseY) {
  return RunDraw(
      graph, Steps::All, true,
      [&](GRAPHINFO* g) {
        float s, c;
        FastSinCos(angle, &s, &c);
        return RotatedBox<float>(g->width, g->height, static_cast<float>(Trunc(x)),
                                 static_cast<float>(Trunc(y)), s, c, scale);
      },
      [&](GRAPHINFO* g, GRAPHINFO* b) {
        return Graphics_Platform_DrawRotatedFast(Trunc(x), Trunc(y), x, y, scale, angle, g, b,
                                                 trans, reverseX, reverseY, 0);
      },
      [&](GRAPHINFO* g) {
        return Graphics_Software_DrawRotatedFast(x, y, scale, angle, g, trans, reverseX,
                                                 reverseY);
      });
}

namespace {

// The pivoted draw in precision T: double with the library sine for the plain call, float with
// the table sine for the fast one.
template <typename T>
int RotatedPivotAs(float x, float y, float px, float py, T sx, T sy, T angle, int graph,
                   int trans, int reverseX, int reverseY, int halfPixel) {
  constexpr bool kFast = std::is_same_v<T, float>;
  int wi, hi;
  if (GetGraphDimensions(graph, &wi, &hi) != 0) return -1;
  const float w = static_cast<float>(wi), h = static_cast<float>(hi);
  if (angle == 0 && sx == 1 && sy == 1)
    return DrawGraphReversedF(x - px, y - py, graph, trans, reverseX, reverseY);
  if (angle == 0) {
    float X1 = static_cast<float>(x - sx * px), Y1 = static_cast<float>(y - sy * py);
    float X2 = static_cast<float>(w * sx + X1), Y2 = static_cast<float>(h * sy + Y1);
    if (reverseX) std::swap(X1, X2);
    if (reverseY) std::swap(Y1, Y2);
    return DrawGraphStretchedF(X1, Y1, X2, Y2, graph, trans);
  }
  T s, c;
  if constexpr (kFast) {
    FastSinCos(angle, &s, &c);
  } else {
    float sf, cf;
    SinCos(static_cast<float>(angle), &sf, &cf);
    s = sf;
    c = cf;
  }
  if (sx == 1 && sy == 1) {
    // The graph's centre turns about the pivot.
    const T dx = w * T(0.5) - px, dy = h * T(0.5) - py;
    const float cx = static_cast<float>(c * dx - s * dy + x);
    const float cy = static_cast<float>(c * dy + s * dx + y);
    if constexpr (kFast) {
      return DrawGraphRotatedFastF(cx, cy, 1.0f, angle, graph, trans, reverseX, reverseY);
    } else {
      return DrawGraphRotatedF(cx, cy, 1.0, angle, graph, trans, reverseX, reverseY);
    }
  }
  const T L = -(sx * px), R = (w - px) * sx, Top = -(sy * py), B = (h - py) * sy;
  const T corners[4][2] = {{L, Top}, {R, Top}, {L, B}, {R, B}};
  float X[4], Y[4];
  for (int k = 0; k < 4; ++k) {
    X[k] = static_cast<float>(c * corners[k][0] - s * corners[k][1] + x);
    Y[k] = static_cast<float>(c * corners[k][1] + s * corners[k][0] + y);
  }
  static const int kOrder[4][4] = {{0, 1, 3, 2}, {1, 0, 2, 3}, {2, 3, 1, 0}, {3, 2, 0, 1}};
  const int* o = kOrder[(reverseX ? 1 : 0) + (reverseY ? 2 : 0)];
  float q[8];
  for (int k = 0; k < 4; ++k) {
    q[2 * k] = X[o[k]];
    q[2 * k + 1] = Y[o[k]];
  }
  if (halfPixel && !GraphSystem.NoHalfPixelOffset)
    for (float& v : q) v -= 0.5f;
  return Graphics_Draw_GraphQuad(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], graph, trans, 1);
}

// The pivoted draw given in whole pixels: a graph neither turned nor scaled takes the
// whole-pixel mirrored draw, anything else the pivoted draw with the half-pixel shift.
template <typename T>
int RotatedPivotAtPixel(int x, int y, int px, int py, T sx, T sy, T angle, int graph, int trans,
                        int reverseX, int reverseY) {
  if (angle == 0 && sx == 1 && sy == 1)
    return DrawGraphReversed(x - px, y - py, graph, trans, reverseX, reverseY);
  return RotatedPivotAs<T>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(px),
                           static_cast<float>(py), sx, sy, angle, graph, trans, reverseX,
                           reverseY, 1);
}

}  // namespace

int DrawGraphRotatedPivot(int x, int y, int pivotX, int pivotY, double scaleX, double scaleY,
                          double angle, int graph, int trans, int reverseX, int reverseY) {
  return RotatedPivotAtPixel<double>(x, y, pivotX, pivotY, scaleX, scaleY, angle, graph, trans,
                                     reverseX, reverseY);
}

int DrawGraphRotatedPivotFast(int x, int y, int pivotX, int pivotY, float scaleX, float scaleY,
                              float angle, int graph, int trans, int reverseX, int reverseY) {
  return RotatedPivotAtPixel<float>(x, y, pivotX, pivotY, scaleX, scaleY, angle, graph, trans,
                                    reverseX, reverseY);
}

int Graphics_Draw_RotatedPivot(float x, float y, float px, float py, double sx, double sy,
                               double angle, int graph, int trans, int reverseX, int reverseY,
                               int halfPixel) {
  return RotatedPivotAs<double>(x, y, px, py, sx, sy, angle, graph, trans, reverseX, reverseY,
                                halfPixel);
}

int Graphics_Draw_RotatedPivotFast(float x, float y, float px, float py, float sx, float sy,
                                   float angle, int graph, int trans, int reverseX, int reverseY,
                                   int halfPixel) {
  return RotatedPivotAs<float>(x, y, px, py, sx, sy, angle, graph, trans, reverseX, reverseY,
                               halfPixel);
}

int Graphics_Draw_TiledHardware(int x1, int y1, int x2, int y2, int scrollX, int scrollY,
                                double scale, double angle, GRAPHINFO* graph, GRAPHINFO* blend,
                                int trans) {
  TILE_GRID grid{};
  if (!Graphics_Draw_TileGrid(x1, y1, x2, y2, scrollX, scrollY, scale, angle, graph->width,
                              graph->height, &grid))
    return 0;
  {
    const TiledClipArea clip(x1, y1, x2, y2);
    // A new clip area leaves the 2D projection, here and again when the caller's comes back.
    Graphics_Draw_Enter2D();
    // The grid corners go to the back end unshifted, whatever its pixel centres.
    Graphics_Draw_ForEachTile(grid, [&](double px, double py) {
      Graphics_Platform_DrawQuad(
          static_cast<float>(px), static_cast<float>(py), static_cast<float>(px + grid.ax),
          static_cast<float>(py + grid.ay), static_cast<float>(px + grid.bx),
          static_cast<float>(py + grid.by), static_cast<float>(px + grid.ax + grid.bx),
          static_cast<float>(py + grid.ay + grid.by), graph, blend, trans, 1);
    });
  }
  Graphics_Draw_Enter2D();
  return 0;
}

int DrawGraphTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale,
                   double angle, int graph, int trans) {
  // An empty rectangle draws nothing, but only a valid graph answers 0.
  if (x1 == x2 || y1 == y2) {
    Graphics_Draw_WaitIfInactive();
    GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
    return g == nullptr || g->source == nullptr ? -1 : 0;
  }
  return RunDraw(
      graph, Steps::Tiled, true, [&](GRAPHINFO*) { return RECT{x1, y1, x2, y2}; },
      [&](GRAPHINFO* g, GRAPHINFO* b) {
        return Graphics_Draw_TiledHardware(x1, y1, x2, y2, scrollX, scrollY, scale, angle, g, b,
                                           trans);
      },
      [&](GRAPHINFO* g) {
        return Graphics_Software_DrawTiled(x1, y1, x2, y2, scrollX, scrollY, scale, angle, g,
                                           trans);
      });
}

int DrawGraphWithBlendImage(int x, int y, int graph, int trans, int blendGraph, int borderParam,
                            int borderRange) {
  const int savedGraph = DrawSettings.BlendImageGraph;
  const int savedParam = DrawSettings.BlendImageBorderParam;
  const int savedRange = DrawSettings.BlendImageBorderRange;
  SetBlendImageGraph(blendGraph, 1, borderParam, borderRange);
  DrawGraphAt(x, y, graph, trans);
  SetBlendImageGraph(savedGraph, 1, savedParam, savedRange);
  return 0;
}

int DrawGraphQuadList(const QUADLIST_REQUEST* request) {
  if (!GraphSystem.Initialized || request == nullptr) return -1;
  if (request->quadCount < 0 || (request->quadCount > 0 && request->vertices == nullptr))
    return -1;
  return RunDraw(
      request->graph, Steps::All, false, [&](GRAPHINFO*) { return QuadListBox(*request); },
      [&](GRAPHINFO* g, GRAPHINFO* b) { return Graphics_Platform_DrawQuadList(request, g, b); },
      [](GRAPHINFO*) { return 0; });
}

const SCREENVERTEX* Graphics_Draw_PrepareVertexList(const SCREENVERTEX* vertices, int count) {
  const uint32_t bright = DrawSettings.DrawBright;
  const int r = (bright >> 16) & 0xFF, g = (bright >> 8) & 0xFF, b = bright & 0xFF;
  const bool scaleColour = r != 255 || g != 255 || b != 255;
  const bool scaleAlpha = DrawSettings.BlendMode != 0 && DrawSettings.BlendParam != 255;
  if ((!scaleColour && !scaleAlpha) || count <= 0) return vertices;
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(SCREENVERTEX);
  if (bytes > UINT32_MAX) return nullptr;
  if (g_vertexList.bytes < bytes) {
    Graphics_Draw_FreeVertexListBuffer();
    g_vertexList.data = static_cast<SCREENVERTEX*>(
        MemAlloc(static_cast<uint32_t>(bytes), "DoRedivida", 15329));
    if (g_vertexList.data == nullptr) return nullptr;
    g_vertexList.bytes = bytes;
  }
  const int alpha = DrawSettings.BlendMode == 0 ? 255 : std::clamp(DrawSettings.BlendParam, 0, 255);
  for (int i = 0; i < count; ++i) {
    SCREENVERTEX v = vertices[i];
    v.b = static_cast<uint8_t>(MemImg_ProductTable[v.b][b]);
    v.g = static_cast<uint8_t>(MemImg_ProductTable[v.g][g]);
    v.r = static_cast<uint8_t>(MemImg_ProductTable[v.r][r]);
    v.a = static_cast<uint8_t>(MemImg_ProductTable[v.a][alpha]);
    g_vertexList.data[i] = v;
  }
  return g_vertexList.data;
}

void Graphics_Draw_FreeVertexListBuffer() {
  MemFree(g_vertexList.data);
  g_vertexList = VertexListBuffer{};
}

int DrawVertexList2D(const SCREENVERTEX* vertices, int count, int primitiveType, int graph,
                     int trans) {
  if (count <= 0) return 0;
  if (vertices == nullptr) return -1;
  Graphics_Draw_WaitIfInactive();
  GRAPHINFO* g = nullptr;
  bool hwTexture = GraphSystem.HardwareActive != 0;
  if (graph != kVertexListNoGraph) {
    g = Graphics_Image_GetGraphInfo(graph);
    if (g == nullptr || g->source == nullptr) return -1;
    hwTexture = g->source->format.hardwareTexture != 0;
    if (g->source->movie != -1) UpdateMovieFrame(g->source->movie, 0);
  }
  const SCREENVERTEX* list = Graphics_Draw_PrepareVertexList(vertices, count);
  if (list == nullptr) return -1;
  Graphics_Draw_Enter2D();
  return Graphics_Draw_RunLegs(
      hwTexture, false, [] { return DrawSettings.ClipArea; },
      [&] {
        return Graphics_Platform_DrawVertexList2D(list, count, primitiveType, g, trans, 0, 0, 0,
                                                  0);
      },
      [] { return 0; });
}

}  // namespace ZeRad
