// Shape drawing of the Direct3D 9 back end (see d3d9_shape.h).
#include "library/d3d9/d3d9_shape.h"

#include <algorithm>
#include <cstring>

#include "library/core/log.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_draw.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_vertex.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_software.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/image/color_pack.h"
#include "library/soft/shape_walk.h"

namespace ZeRad {

namespace {


// Turns rectangles, lines, triangles, quadrangles, circles and ovals into untextured screen-space
// vertices for the device. The straight shapes other than quadrangles are appended to the shared
// vertex batch and wait there. Quadrangles and round shapes flush that batch first, so that
// earlier draws stay beneath them, then draw from memory at once. Round shapes are walked on the
// CPU into an AreaSink, which clips the pieces, collects them in work buffer 0 and draws them;
// work buffer 1 holds the per-row data. BeginShape must succeed before vertices are written or
// drawn, and colours are computed after it.
constexpr int kAreaVertices = 2000;
// Exactly 2000 vertices of 20 bytes, so this changes together with kAreaVertices or VERTEX2D.
constexpr uint32_t kAreaBytes = 40000;

// The untextured 2D vertex.
struct VERTEX2D {
  float x, y, z, rhw;
  DWORD diffuse;
};
// The size is also the stride given to DrawPrimitiveUP, so an added field would upset both the
// stride and the area size.
static_assert(sizeof(VERTEX2D) == 20);

// The common start of every shape: a scene, no draw texture, the untextured preparation.
bool BeginShape() {
  // Without a device nothing is touched, and the callers turn the false into -1.
  if (Graphics_D3D9_GetDevice() == nullptr) return false;
  if (!D3D9Cache().InScene) Graphics_D3D9_BeginScene();
  if (D3D9Cache().DrawTexture != nullptr) Graphics_D3D9_StateCache_SetDrawTexture(nullptr);
  Graphics_D3D9_PrepareDrawIfNeeded(kD3D9DrawVertexColor);
  return true;
}

// Writes vertex i of a batch run: position, z and (when colour is set) the colour; rhw is
// prefilled in the batch buffers.
void Put(uint8_t* base, int i, float x, float y, const DWORD* colour) {
  // A null colour leaves whatever diffuse value the batch buffer already held, so such a vertex
  // has no dependable colour of its own.
  auto* v = reinterpret_cast<VERTEX2D*>(base + i * kD3D9BatchStride[0]);
  v->x = x;
  v->y = y;
  v->z = DrawSettings.DrawZ;
  if (colour != nullptr) v->diffuse = *colour;
}

// The vertex area of circles and ovals: drawn every 2000 vertices and at the end.
class AreaSink {
 public:
  AreaSink(VERTEX2D* area, int primitive, DWORD colour, uint8_t* rows, bool offsets)
      : area_(area), primitive_(primitive), colour_(colour), rows_(rows), offsets_(offsets) {}
  // Whatever is left below 2000 vertices is drawn when the sink leaves scope, so work buffer 0
  // must stay untouched until then.
  ~AreaSink() { Draw(); }

  // Adds one horizontal line covering pixels first to last, both included, cut to the clip area.
  // Rows outside it are dropped before the row table is read, which keeps the index below the clip
  // bottom the table was sized by.
  void Span(int64_t row, int64_t first, int64_t last) {
    const RECT& a = DrawSettings.ClipArea;
    if (row < a.top || row >= a.bottom || first >= a.right || last < a.left) return;
    if (rows_ != nullptr) {
      // A filled shape draws a row once, at its first visible span; a second line over the same
      // pixels would show under blending.
      if (rows_[row]) return;
      rows_[row] = 1;
    }
    // Both offsets move x: DrawOffsetX the left end and DrawOffsetY the right end. The row's y is
    // not shifted.
    const float startOffset = offsets_ ? Graphics_D3D9_Device.DrawOffsetX : 0.0f;
    const float endOffset = offsets_ ? Graphics_D3D9_Device.DrawOffsetY : 0.0f;
    const int64_t start = std::max<int64_t>(first, a.left);
    // The end becomes exclusive. With a clip area of 0 to 640, a span from -5 to 10 gives a line
    // from 0 to 11.
    const int64_t end = std::min<int64_t>(last, a.right - 1) + 1;
    Add(static_cast<float>(start) + startOffset, static_cast<float>(row));
    Add(static_cast<float>(end) + endOffset, static_cast<float>(row));
  }
  void Point(int64_t x, int64_t y) {
    const RECT& a = DrawSettings.ClipArea;
    if (x < a.left || x >= a.right || y < a.top || y >= a.bottom) return;
    Add(static_cast<float>(x), static_cast<float>(y));
  }

 private:
  void Add(float x, float y) {
    area_[count_++] = VERTEX2D{x, y, DrawSettings.DrawZ, 1.0f, colour_};
    // Spans add vertices in pairs and 2000 is even, so a full area never splits a line between two
    // draws.
    if (count_ == kAreaVertices) Draw();
  }
  void Draw() {
    if (count_ == 0) return;
    Graphics_D3D9_SelectBatchVertexFormat(1);
    DxApi_IDirect3DDevice9_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitive_),
                            static_cast<UINT>(Graphics_D3D9_PrimitiveCount(primitive_, count_)), area_, sizeof(VERTEX2D));
    GraphSystem.DrawCallCount += 1;
    count_ = 0;
  }
  VERTEX2D* area_;
  int primitive_;
  DWORD colour_;
  uint8_t* rows_;
  bool offsets_;
  int count_ = 0;
};

// Draws the batch and a pending model draw, then takes the vertex area: null when it cannot
// be had.
VERTEX2D* VertexArea() {
  // This just reserves and returns buffer 0; the callers flush the batch themselves beforehand.
  if (Graphics_WorkBuffer_Reserve(0, kAreaBytes) != 0) return nullptr;
  return static_cast<VERTEX2D*>(Graphics_WorkBuffer_Get(0));
}

// Rows are counted from 0, not from the clip top, so that a row number indexes the tables
// directly.
int RowCount() { return std::max<int>(DrawSettings.ClipArea.bottom, 0); }

// The per-row table of filled shapes; logs and answers null when it cannot be had.
uint8_t* RowTable() {
  const int rows = RowCount();
  if (Graphics_WorkBuffer_Reserve(1, static_cast<uint32_t>(rows > 0 ? rows : 1)) != 0) {
    AppendLogUtf16(u"メモリの確保に失敗しました in G_D3D_DrawCircle");
    return nullptr;
  }
  auto* rows_ = static_cast<uint8_t*>(Graphics_WorkBuffer_Get(1));
  // Zero means that the row is not drawn yet; at least one byte is reserved and cleared even when
  // there are no rows.
  std::memset(rows_, 0, static_cast<size_t>(rows > 0 ? rows : 1));
  return rows_;
}

// The thick rings: one or two lines per row from the span table.
int DrawThick(bool circle, int x, int y, int rx, int ry, uint32_t colour, int thickness) {
  // A thickness of 1 or less is refused with -1 and nothing is drawn.
  if (thickness <= 1) return -1;
  if (Graphics_D3D9_GetDevice() == nullptr) return -1;
  Graphics_D3D9_FlushVertexBatch(0);
  VERTEX2D* area = VertexArea();
  if (area == nullptr || !BeginShape()) return -1;
  const int rows = RowCount();
  const uint32_t bytes = static_cast<uint32_t>(std::max(rows, 1)) * sizeof(OUTLINE_SPAN);
  if (Graphics_WorkBuffer_Reserve(1, bytes) != 0) return -1;
  auto* table = static_cast<OUTLINE_SPAN*>(Graphics_WorkBuffer_Get(1));
  // Rows the span functions do not reach keep flags of 0, which the loop below skips.
  std::memset(table, 0, bytes);
  if (rows <= 0) return 0;
  if (circle) {
    Graphics_Draw_CircleThicknessSpans(x, y, rx, thickness, table);
  } else if (Graphics_Draw_OvalThicknessSpans(x, y, rx, ry, thickness, table) != 0) {
    return -1;
  }
  // No row table is passed, because a ring can need two lines in one row and the table would drop
  // the second.
  AreaSink sink(area, D3DPT_LINELIST, Graphics_D3D9_ShapeColor(colour), nullptr, false);
  const RECT& a = DrawSettings.ClipArea;
  for (int row = std::max<int>(a.top, 0); row < a.bottom; ++row) {
    const OUTLINE_SPAN& s = table[row];
    if (s.flags == 0) continue;
    // A row with a hole gives two lines. Outer edges 10 and 30 with hole edges 14 and 26 cover
    // pixels 10 to 14 and 26 to 30, since Span includes both ends; without a real gap one line
    // covers the whole row.
    if ((s.flags & 0xC) != 0 && s.holeLeft < s.holeRight) {
      sink.Span(row, s.outerLeft, s.holeLeft);
      sink.Span(row, s.holeRight, s.outerRight);
    } else {
      sink.Span(row, s.outerLeft, s.outerRight);
    }
  }
  return 0;
}

}  // namespace

// Scales each channel by the matching one of DrawColor, rounding down, and takes the alpha from
// DrawColor unchanged. A red of 200 under a brightness of 128 gives 200 * 128 / 255 = 100.
uint32_t Graphics_D3D9_ShapeColor(uint32_t colour) {
  int r, g, b;
  UnpackScreenColor(colour, &r, &g, &b);
  const DWORD d = D3D9Cache().DrawColor;
  r = r * static_cast<int>((d >> 16) & 0xFF) / 255;
  g = g * static_cast<int>((d >> 8) & 0xFF) / 255;
  b = b * static_cast<int>(d & 0xFF) / 255;
  return (d & 0xFF000000u) | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

int Graphics_D3D9_FillRectangle(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!BeginShape()) return -1;
  // Corners may come in any order; right and bottom are exclusive, so equal coordinates make an
  // empty rectangle, which returns 0 without drawing.
  RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  ClipRectToRect(&r, &DrawSettings.ClipArea);
  if (r.right == r.left || r.bottom == r.top) return 0;
  const DWORD c = Graphics_D3D9_ShapeColor(colour);
  const float l = static_cast<float>(r.left), t = static_cast<float>(r.top), rr = static_cast<float>(r.right),
              b = static_cast<float>(r.bottom);
  uint8_t* v = Graphics_D3D9_VertexBatch_Append(D3DPT_TRIANGLELIST, 6);
  // Only vertices 0 and 3, the first of each triangle, get the colour. Direct3D 9 flat shading
  // takes a triangle's colour from its first vertex, so an even fill depends on that shade mode.
  Put(v, 0, l, t, &c);
  Put(v, 1, rr, t, nullptr);
  Put(v, 2, l, b, nullptr);
  Put(v, 3, rr, b, &c);
  Put(v, 4, l, b, nullptr);
  Put(v, 5, rr, t, nullptr);
  return 0;
}

int Graphics_D3D9_DrawRectangleOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!BeginShape()) return -1;
  int left = x1, top = y1, right = x2, bottom = y2;
  if (!(x2 >= x1 && y2 >= y1)) {
    left = x2;
    top = y2;
    right = x1;
    bottom = y1;
  }
  const DWORD c = Graphics_D3D9_ShapeColor(colour);
  // Four bands one pixel thick that do not overlap, so blending does not darken or brighten the
  // corners. For 10,10 to 20,20 the top band takes row 10, the side bands rows 11 to 19, and the
  // bottom band row 19 from x 11 to 18.
  const int bands[4][4] = {{left, top, right, top + 1},
                           {right - 1, top + 1, right, bottom},
                           {left, top + 1, left + 1, bottom},
                           {left + 1, bottom - 1, right - 1, bottom}};
  uint8_t* v = Graphics_D3D9_VertexBatch_Append(D3DPT_TRIANGLELIST, 24);
  for (int k = 0; k < 4; ++k) {
    const float bx0 = static_cast<float>(bands[k][0]), by0 = static_cast<float>(bands[k][1]);
    const float bx1 = static_cast<float>(bands[k][2]), by1 = static_cast<float>(bands[k][3]);
    const float xs[6] = {bx0, bx1, bx0, bx1, bx0, bx1};
    const float ys[6] = {by0, by0, by1, by1, by1, by0};
    for (int i = 0; i < 6; ++i) Put(v, 6 * k + i, xs[i], ys[i], &c);
  }
  return 0;
}

int Graphics_D3D9_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!BeginShape()) return -1;
  if (x1 == x2 && y1 == y2) return 0;
  float ex = static_cast<float>(x2), ey = static_cast<float>(y2);
  // A vertical or horizontal line ends 0.1 short of its end point, towards its start: y from 0 to
  // 10 ends at 9.9, and from 10 to 0 at 0.1. Sloping lines keep their exact end.
  if (x1 == x2) ey += y1 < y2 ? -0.1f : 0.1f;
  if (y1 == y2) ex += x1 < x2 ? -0.1f : 0.1f;
  const DWORD c = Graphics_D3D9_ShapeColor(colour);
  uint8_t* v = Graphics_D3D9_VertexBatch_Append(D3DPT_LINELIST, 2);
  Put(v, 0, static_cast<float>(x1), static_cast<float>(y1), &c);
  Put(v, 1, ex, ey, &c);
  return 0;
}

int Graphics_D3D9_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
  if (!BeginShape()) return -1;
  const DWORD c = Graphics_D3D9_ShapeColor(colour);
  const float p[3][2] = {{static_cast<float>(x1), static_cast<float>(y1)},
                         {static_cast<float>(x2), static_cast<float>(y2)},
                         {static_cast<float>(x3), static_cast<float>(y3)}};
  // Only the flag 1 fills a triangle, as in the software renderer; any other value outlines it.
  if (fill == 1) {
    // The sign gives the winding, positive being clockwise on a screen whose y grows downwards.
    // Corners (0,0), (10,0), (0,10) give 100, so cull mode 2 swaps the last two and mode 1 leaves
    // them. The caller's corner order thus does not decide the winding under either mode.
    const int64_t cross = int64_t{x2 - x1} * (y3 - y1) - int64_t{x3 - x1} * (y2 - y1);
    const int cull = DrawSettings.CullMode;
    const bool swap = (cull == 1 && cross <= 0) || (cull == 2 && cross >= 0);
    uint8_t* v = Graphics_D3D9_VertexBatch_Append(D3DPT_TRIANGLELIST, 3);
    Put(v, 0, p[0][0], p[0][1], &c);
    Put(v, 1, p[swap ? 2 : 1][0], p[swap ? 2 : 1][1], nullptr);
    Put(v, 2, p[swap ? 1 : 2][0], p[swap ? 1 : 2][1], nullptr);
    return 0;
  }
  static constexpr int kEdges[6] = {0, 1, 1, 2, 2, 0};
  uint8_t* v = Graphics_D3D9_VertexBatch_Append(D3DPT_LINELIST, 6);
  for (int i = 0; i < 6; ++i) Put(v, i, p[kEdges[i]][0], p[kEdges[i]][1], &c);
  return 0;
}

int Graphics_D3D9_DrawQuadShape(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                uint32_t colour, int fill) {
  if (!BeginShape()) return -1;
  // This draw bypasses the batch, so queued vertices must go out first to keep the drawing order.
  Graphics_D3D9_FlushVertexBatch(0);
  const DWORD c = Graphics_D3D9_ShapeColor(colour);
  const float z = DrawSettings.DrawZ;
  const VERTEX2D p1{x1, y1, z, 1.0f, c}, p2{x2, y2, z, 1.0f, c}, p3{x3, y3, z, 1.0f, c}, p4{x4, y4, z, 1.0f, c};
  Graphics_D3D9_SelectBatchVertexFormat(1);
  if (fill) {
    // The corner at p1 decides the winding, and the one at p3 decides when p1, p2 and p4 lie on
    // one line. Swapping p2 and p4 keeps the strip's shared diagonal and so the same area, but
    // reverses both triangles.
    const float w = (x2 - x1) * (y4 - y1) - (y2 - y1) * (x4 - x1);
    const float a = (y2 - y3) * (x4 - x3) - (x2 - x3) * (y4 - y3);
    const bool swap = w < 0 || (w == 0 && a <= 0);
    const VERTEX2D strip[4] = {p1, swap ? p4 : p2, swap ? p2 : p4, p3};
    DxApi_IDirect3DDevice9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(VERTEX2D));
  } else {
    // The first corner is repeated to close the outline: five vertices, four lines.
    const VERTEX2D strip[5] = {p1, p2, p3, p4, p1};
    DxApi_IDirect3DDevice9_DrawPrimitiveUP(D3DPT_LINESTRIP, 4, strip, sizeof(VERTEX2D));
  }
  GraphSystem.DrawCallCount += 1;
  return 0;
}

int Graphics_D3D9_DrawCircleShape(int x, int y, int radius, uint32_t colour, int fill, int, int) {
  if (Graphics_D3D9_GetDevice() == nullptr) return -1;
  Graphics_D3D9_FlushVertexBatch(0);
  VERTEX2D* area = VertexArea();
  if (area == nullptr || !BeginShape()) return -1;
  uint8_t* rows = nullptr;
  if (fill && (rows = RowTable()) == nullptr) return -1;
  // A filled circle uses line pairs and the row table, an outline single points and no table. The
  // sink draws its remainder on return, after the walk has finished.
  AreaSink sink(area, fill ? D3DPT_LINELIST : D3DPT_POINTLIST, Graphics_D3D9_ShapeColor(colour), rows, true);
  Shape_WalkCircle(x, y, radius, fill != 0, false, false, sink);
  return 0;
}

int Graphics_D3D9_DrawOvalShape(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int, int) {
  if (Graphics_D3D9_GetDevice() == nullptr) return -1;
  // A zero radius is refused here before the batch is flushed, unlike in the circle function,
  // which passes its radius on unchecked.
  if (radiusX == 0 || radiusY == 0) return -1;
  Graphics_D3D9_FlushVertexBatch(0);
  VERTEX2D* area = VertexArea();
  if (area == nullptr || !BeginShape()) return -1;
  uint8_t* rows = nullptr;
  if (fill && (rows = RowTable()) == nullptr) return -1;
  AreaSink sink(area, fill ? D3DPT_LINELIST : D3DPT_POINTLIST, Graphics_D3D9_ShapeColor(colour), rows, true);
  Shape_WalkOval(x, y, radiusX, radiusY, fill != 0, false, false, sink);
  return 0;
}

int Graphics_D3D9_DrawCircleThick(int x, int y, int radius, uint32_t colour, int thickness) {
  return DrawThick(true, x, y, radius, radius, colour, thickness);
}

int Graphics_D3D9_DrawOvalThick(int x, int y, int radiusX, int radiusY, uint32_t colour, int thickness) {
  return DrawThick(false, x, y, radiusX, radiusY, colour, thickness);
}

}  // namespace ZeRad
