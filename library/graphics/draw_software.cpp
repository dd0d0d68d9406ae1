// The software legs of the draw and shape calls, on the rasterizer's entry points.
#include "library/graphics/draw_software.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "library/core/base_functions.h"
#include "library/core/memory.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/soft/soft_draw.h"

namespace ZeRad {

namespace {

// The most tiles per side of the tiled draw: enough for a one-pixel tile across a large screen,
// and a bound on the work whatever the scale.
constexpr int kMaxTilesPerSide = 4097;

// The span table of the thick outlines: one block of the library allocator, grown to the clip
// bottom and never shrunk, freed when graphics ends.
struct SpanTableBlock {
  OUTLINE_SPAN* rows = nullptr;
  int count = 0;
};
SpanTableBlock g_spans;

int32_t TruncSoft(double v) {
  if (!(v > -2147483648.0 && v < 2147483647.0)) return v > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(v);
}

// The whole pixel of a stretched copy's corner given in floats: floored, so that a tile keeps its
// size where it crosses the left or top edge. Taken toward zero, a corner at -0.5 went to 0
// while the opposite one at 15.5 went to 15, and a tile of 16 pixels at scale 1 was stretched
// onto 15, one texel left out. (A quadrangle's triangles draw the pixel at each span's end,
// so truncated corners move it by a pixel there but lose no texel.) At 0 and more the two are
// the same. A floored tile still starts a pixel left of (above) the hardware back ends' when its
// corner lies more than .5 above a whole pixel (-0.25, 3.75): they take the pixels whose centres
// lie inside, so a tile from -0.25 loses its texel 0 off the edge here and not there.
int32_t FloorSoft(double v) { return TruncSoft(std::floor(v)); }

MEMIMG* Target() { return Graphics_SoftTarget; }

// A graph that is no blend image, used as one, in the one byte a pixel that the rasterizer
// reads: its blue channel, as the hardware back ends read it. Made anew for every draw, so that
// it shows what the graph holds now; kept for the next draw while its size fits.
MEMIMG g_blendBytes{};

uint8_t BlueOf(const MEMIMG_STORE& st, const uint8_t* p) {
  const bool palette = st.paletteFlag == 1 && st.palette != nullptr;
  if (st.kind == kMemImgKind32) {
    return palette ? static_cast<const uint8_t*>(st.palette)[*p * 4] : p[0];
  }
  if (st.kind == kMemImgKind16) {
    uint16_t word;
    std::memcpy(&word, palette ? static_cast<const uint8_t*>(st.palette) + *p * 2 : p, 2);
    const int b = word & 0x1F;
    return static_cast<uint8_t>(b << 3 | b >> 2);
  }
  return st.kind == kMemImgKindGray16 ? p[1] : p[0];
}

const MEMIMG* Blend() {
  const MEMIMG* blend = Graphics_SoftBlend;
  if (blend == nullptr || !MemImg_IsValid(blend) || blend->store->kind == kMemImgKindGray8) return blend;
  MEMIMG& bytes = g_blendBytes;
  if (MemImg_IsValid(&bytes) && (bytes.width < blend->width || bytes.height < blend->height))
    MemImg_Release(&bytes);
  if (!MemImg_IsValid(&bytes) &&
      MemImg_CreateDefault(&bytes, blend->width, blend->height, kMemImgKindGray8) != 0)
    return nullptr;
  const MEMIMG_STORE& st = *blend->store;
  for (int y = 0; y < blend->height; ++y) {
    const uint8_t* from = blend->pixels + ptrdiff_t{y} * st.pitch;
    uint8_t* to = bytes.pixels + ptrdiff_t{y} * bytes.store->pitch;
    for (int x = 0; x < blend->width; ++x) to[x] = BlueOf(st, from + ptrdiff_t{x} * st.bytesPerPixel);
  }
  return &bytes;
}

// Lines drawn with the current blend parameter, as the outline draws use.
void DrawClosedLines(const int (*points)[2], int count, uint32_t colour) {
  MemImgLine lines[4];
  for (int i = 0; i < count; ++i) {
    const int j = (i + 1) % count;
    lines[i] = {points[i][0], points[i][1], points[j][0], points[j][1], colour,
                DrawSettings.BlendParam};
  }
  MemImg_DrawLines(Target(), lines, count);
}

// Grows the span table to the clip bottom and clears it; null when it cannot grow.
OUTLINE_SPAN* PrepareSpans() {
  const int rows = std::max(DrawSettings.ClipArea.bottom, 0);
  if (g_spans.count < rows) {
    void* grown = MemRealloc(g_spans.rows, static_cast<uint32_t>(rows) * sizeof(OUTLINE_SPAN),
                             "DoRedivida", 35925);
    if (grown == nullptr) return nullptr;
    g_spans.rows = static_cast<OUTLINE_SPAN*>(grown);
    g_spans.count = rows;
  }
  if (g_spans.rows == nullptr) return nullptr;
  std::fill(g_spans.rows, g_spans.rows + rows, OUTLINE_SPAN{});
  return g_spans.rows;
}

void DrawSpans(const OUTLINE_SPAN* table, uint32_t colour) {
  for (int y = DrawSettings.ClipArea.top; y < DrawSettings.ClipArea.bottom; ++y) {
    const OUTLINE_SPAN& s = table[y];
    if (s.flags == 0) continue;
    if ((s.flags & 12) != 0 && s.holeLeft < s.holeRight) {
      MemImg_DrawLine(Target(), s.outerLeft, y, s.holeLeft + 1, y, colour);
      MemImg_DrawLine(Target(), s.holeRight, y, s.outerRight + 1, y, colour);
    } else {
      MemImg_DrawLine(Target(), s.outerLeft, y, s.outerRight + 1, y, colour);
    }
  }
}

}  // namespace

void Graphics_Software_FreeWorkBuffers() {
  MemImg_Release(&g_blendBytes);
  MemFree(g_spans.rows);
  g_spans = SpanTableBlock{};
}

int ClipRectToRect(RECT* rect, const RECT* clip) {
  if (rect->right < rect->left) rect->right = rect->left;
  if (rect->bottom < rect->top) rect->bottom = rect->top;
  rect->bottom = std::clamp(rect->bottom, clip->top, clip->bottom);
  rect->top = std::clamp(rect->top, clip->top, clip->bottom);
  rect->right = std::clamp(rect->right, clip->left, clip->right);
  rect->left = std::clamp(rect->left, clip->left, clip->right);
  return 0;
}

int Graphics_Software_DrawGraph(int x, int y, GRAPHINFO* graph, int trans) {
  MemImg_DrawImage(Target(), &graph->soft, x, y, trans, Blend());
  return 0;
}

int Graphics_Software_DrawStretched(int x1, int y1, int x2, int y2, GRAPHINFO* graph,
                                    int trans) {
  const MemImgRect rect{x1, y1, x2, y2};
  MemImg_DrawImageStretched(Target(), &graph->soft, &rect, trans, Blend());
  return 0;
}

int Graphics_Software_DrawQuad(float x1, float y1, float x2, float y2, float x3, float y3,
                               float x4, float y4, GRAPHINFO* graph, int trans) {
  return Graphics_Software_DrawQuadInt(TruncSoft(x1), TruncSoft(y1), TruncSoft(x2), TruncSoft(y2), TruncSoft(x3),
                                       TruncSoft(y3), TruncSoft(x4), TruncSoft(y4), graph, trans);
}

int Graphics_Software_DrawQuadInt(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                  GRAPHINFO* graph, int trans) {
  const int w = graph->width, h = graph->height;
  const TriangleVertex first[3] = {{x1, y1, 0, 0}, {x2, y2, w, 0}, {x3, y3, 0, h}};
  const TriangleVertex second[3] = {{x2, y2, w, 0}, {x3, y3, 0, h}, {x4, y4, w, h}};
  MemImg_DrawTriangle(Target(), &graph->soft, first, trans, Blend(), 0);
  MemImg_DrawTriangle(Target(), &graph->soft, second, trans, Blend(), 0);
  return 0;
}

int Graphics_Software_DrawRotated(float x, float y, double scale, double angle, GRAPHINFO* graph,
                                  int trans, int reverseX, int reverseY) {
  MemImg_DrawImageRotated(Target(), &graph->soft, TruncSoft(x), TruncSoft(y), static_cast<float>(angle),
                          static_cast<float>(scale), static_cast<float>(scale), trans, reverseX,
                          reverseY, Blend());
  return 0;
}

int Graphics_Software_DrawRotatedFast(float x, float y, float scale, float angle,
                                      GRAPHINFO* graph, int trans, int reverseX, int reverseY) {
  MemImg_DrawImageRotated(Target(), &graph->soft, TruncSoft(x), TruncSoft(y), angle, scale, scale, trans,
                          reverseX, reverseY, Blend());
  return 0;
}

bool Graphics_Draw_TileGrid(int x1, int y1, int x2, int y2, int scrollX, int scrollY,
                            double scale, double angle, int width, int height, TILE_GRID* grid) {
  // A scale of zero or less would ask for an unbounded grid of empty tiles.
  if (!(scale > 0.0) || width < 1 || height < 1) return false;
  const float s32 = static_cast<float>(scale);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const int ox = scrollX % width;
  const int oy = scrollY % height;
  float sf, cf;
  SinCos(static_cast<float>(angle), &sf, &cf);
  const double s = sf, c = cf;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  grid->ax = w * c * s32;
  grid->ay = w * s * s32;
  grid->bx = -h * s * s32;
  grid->by = h * c * s32;
  const float dx = static_cast<float>(x2 - x1), dy = static_cast<float>(y2 - y1);
  const float diagonal = std::sqrt(dx * dx + dy * dy);
  const double n = diagonal / (std::min(width, height) * scale) + 2.0;
  int count = n >= kMaxTilesPerSide ? kMaxTilesPerSide : static_cast<int>(n);
  if (count % 2 == 0) ++count;
  const double cx = dx * 0.5 + x1, cy = dy * 0.5 + y1;
  const double sx0 = (-ox - (width * count) / 2) * static_cast<double>(s32);
  const double sy0 = (-oy - (height * count) / 2) * static_cast<double>(s32);
  grid->count = count;
  grid->startX = sx0 * c - sy0 * s + cx;
  grid->startY = sx0 * s + sy0 * c + cy;
  return true;
}

TiledClipArea::TiledClipArea(int x1, int y1, int x2, int y2) : saved_(DrawSettings.ClipArea) {
  SetDrawClipArea(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

TiledClipArea::~TiledClipArea() {
  SetDrawClipArea(saved_.left, saved_.top, saved_.right, saved_.bottom);
}

int Graphics_Software_DrawTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY,
                                double scale, double angle, GRAPHINFO* graph, int trans) {
  TILE_GRID g{};
  if (!Graphics_Draw_TileGrid(x1, y1, x2, y2, scrollX, scrollY, scale, angle, graph->width,
                              graph->height, &g))
    return 0;
  const TiledClipArea clip(x1, y1, x2, y2);
  if (DrawSettings.DrawNothing) return 0;
  Graphics_Draw_ForEachTile(g, [&](double px, double py) {
    if (angle == 0.0) {
      const MemImgRect r{FloorSoft(px), FloorSoft(py), FloorSoft(px + g.ax), FloorSoft(py + g.by)};
      MemImg_DrawImageStretched(Target(), &graph->soft, &r, trans, Blend());
      return;
    }
    Graphics_Software_DrawQuadInt(TruncSoft(px), TruncSoft(py), TruncSoft(px + g.ax), TruncSoft(py + g.ay),
                                  TruncSoft(px + g.bx), TruncSoft(py + g.by), TruncSoft(px + g.ax + g.bx),
                                  TruncSoft(py + g.ay + g.by), graph, trans);
  });
  return 0;
}

int Graphics_Software_FillRect(int x1, int y1, int x2, int y2, uint32_t colour) {
  const MemImgRect rect{x1, y1, x2, y2};
  MemImg_DrawFilledRect(Target(), &rect, colour);
  return 0;
}

int Graphics_Software_DrawRectOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
  const int r = x2 - 1, b = y2 - 1;
  const int points[4][2] = {{x1, y1}, {r, y1}, {r, b}, {x1, b}};
  DrawClosedLines(points, 4, colour);
  return 0;
}

int Graphics_Software_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour) {
  MemImg_DrawLine(Target(), x1, y1, x2, y2, colour);
  return 0;
}

int Graphics_Software_FillQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                               uint32_t colour, int fill) {
  if (fill == 1) {
    const TriangleVertex a[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x4, y4, 0, 0}};
    const TriangleVertex b[3] = {{x3, y3, 0, 0}, {x4, y4, 0, 0}, {x2, y2, 0, 0}};
    MemImg_DrawTriangle(Target(), nullptr, a, 0, Blend(), colour);
    MemImg_DrawTriangle(Target(), nullptr, b, 0, Blend(), colour);
    return 0;
  }
  const int points[4][2] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  DrawClosedLines(points, 4, colour);
  return 0;
}

int Graphics_Software_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3,
                                   uint32_t colour, int fill) {
  if (fill == 1) {
    const TriangleVertex v[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
    MemImg_DrawTriangle(Target(), nullptr, v, 0, Blend(), colour);
    return 0;
  }
  const int points[3][2] = {{x1, y1}, {x2, y2}, {x3, y3}};
  DrawClosedLines(points, 3, colour);
  return 0;
}

int Graphics_Software_DrawCircle(int x, int y, int radius, uint32_t colour, int fill, int a,
                                 int b) {
  MemImg_DrawCircle(Target(), x, y, radius, colour, fill, a, b);
  return 0;
}

int Graphics_Software_DrawOval(int x, int y, int rx, int ry, uint32_t colour, int fill, int a,
                               int b) {
  MemImg_DrawOval(Target(), x, y, rx, ry, colour, fill, a, b);
  return 0;
}

int Graphics_Software_DrawCircleThick(int x, int y, int radius, uint32_t colour, int thickness) {
  OUTLINE_SPAN* table = PrepareSpans();
  if (table == nullptr) return -1;
  Graphics_Draw_CircleThicknessSpans(x, y, radius, thickness, table);
  DrawSpans(table, colour);
  return 0;
}

int Graphics_Software_DrawOvalThick(int x, int y, int rx, int ry, uint32_t colour,
                                    int thickness) {
  OUTLINE_SPAN* table = PrepareSpans();
  if (table == nullptr) return -1;
  if (Graphics_Draw_OvalThicknessSpans(x, y, rx, ry, thickness, table) != 0) return -1;
  DrawSpans(table, colour);
  return 0;
}

}  // namespace ZeRad
