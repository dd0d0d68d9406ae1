// The software draw path: the legs of the draw calls and shape calls when a graph lives in a
// software image, each turned into one or a few rasterizer calls on the current software target
// with the current software blend image; the span table of thick outlines; ClipRectToRect.
#pragma once

#include <cstdint>

#include "library/graphics/graph_handle.h"

namespace ZeRad {

int ClipRectToRect(RECT* rect, const RECT* clip);

int Graphics_Software_DrawGraph(int x, int y, GRAPHINFO* graph, int trans);
int Graphics_Software_DrawStretched(int x1, int y1, int x2, int y2, GRAPHINFO* graph, int trans);
int Graphics_Software_DrawQuad(float x1, float y1, float x2, float y2, float x3, float y3,
                               float x4, float y4, GRAPHINFO* graph, int trans);
int Graphics_Software_DrawQuadInt(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                  GRAPHINFO* graph, int trans);
int Graphics_Software_DrawRotated(float x, float y, double scale, double angle, GRAPHINFO* graph,
                                  int trans, int reverseX, int reverseY);
int Graphics_Software_DrawRotatedFast(float x, float y, float scale, float angle,
                                      GRAPHINFO* graph, int trans, int reverseX, int reverseY);
int Graphics_Software_DrawTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY,
                                double scale, double angle, GRAPHINFO* graph, int trans);
int Graphics_Software_FillRect(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Software_DrawRectOutline(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Software_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Software_FillQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                               uint32_t colour, int fill);
int Graphics_Software_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3,
                                   uint32_t colour, int fill);
int Graphics_Software_DrawCircle(int x, int y, int radius, uint32_t colour, int fill, int a,
                                 int b);
int Graphics_Software_DrawOval(int x, int y, int rx, int ry, uint32_t colour, int fill, int a,
                               int b);
int Graphics_Software_DrawCircleThick(int x, int y, int radius, uint32_t colour, int thickness);
int Graphics_Software_DrawOvalThick(int x, int y, int rx, int ry, uint32_t colour,
                                    int thickness);

// One row of the span table of thick outlines.
struct OUTLINE_SPAN {
  int16_t outerLeft, outerRight, holeLeft, holeRight, flags;
};

// Frees the span table of the thick outlines and the blend bytes of a plain graph used as a
// blend image (graphics end).
void Graphics_Software_FreeWorkBuffers();

// The tile grid of the tiled draw: count per side (odd), start corner and edge vectors. False
// when there is nothing to draw.
struct TILE_GRID {
  int count;
  double startX, startY;
  double ax, ay, bx, by;
};
bool Graphics_Draw_TileGrid(int x1, int y1, int x2, int y2, int scrollX, int scrollY,
                            double scale, double angle, int width, int height, TILE_GRID* grid);

// The walk of the tiled draw, the same for both legs: drawTile(px, py) at the first corner of
// each tile of the grid, row by row; a tile's other corners lie at + (ax, ay), + (bx, by) and
// + both.
template <typename DrawTile>
void Graphics_Draw_ForEachTile(const TILE_GRID& grid, DrawTile drawTile) {
  double rowX = grid.startX, rowY = grid.startY;
  for (int row = 0; row < grid.count; ++row) {
    double px = rowX, py = rowY;
    for (int col = 0; col < grid.count; ++col) {
      drawTile(px, py);
      px += grid.ax;
      py += grid.ay;
    }
    rowX += grid.bx;
    rowY += grid.by;
  }
}

// The clip area of a tiled draw: the draw's rectangle while the tiles are drawn, whatever the
// caller's was, and the caller's again after.
class TiledClipArea {
 public:
  TiledClipArea(int x1, int y1, int x2, int y2);
  ~TiledClipArea();
  TiledClipArea(const TiledClipArea&) = delete;
  TiledClipArea& operator=(const TiledClipArea&) = delete;

 private:
  RECT saved_;
};

}  // namespace ZeRad
