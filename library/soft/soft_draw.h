// The software rasterizer's drawing calls: unscaled and stretched image copies, rotated
// images and image quadrangles, triangles, and flat-colour rectangles, lines, circles and
// ovals, all into a MEMIMG under the current software draw state (draw area, blend mode and
// parameter, bright colour, blend-image weights).
#pragma once

#include <cstdint>

#include "library/soft/memimg.h"

namespace ZeRad {

// One triangle corner: destination pixel (x, y) and source pixel (u, v).
struct TriangleVertex {
  int32_t x;
  int32_t y;
  int32_t u;
  int32_t v;
};

struct MemImgPoint {
  int32_t x;
  int32_t y;
};

// One record of a line list; the last field is not read.
struct MemImgLine {
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
  uint32_t colour;
  int32_t param;
};

// Draws src unscaled with its top-left pixel at (x, y). trans asks for colour-key or alpha
// transparency; blend is an optional blend image at least as large as src.
void MemImg_DrawImage(MEMIMG* dest, const MEMIMG* src, int x, int y, int trans,
                      const MEMIMG* blend);

// Draws src scaled into rect; right < left or bottom < top mirror the image.
void MemImg_DrawImageStretched(MEMIMG* dest, const MEMIMG* src, const MemImgRect* rect,
                               int trans, const MEMIMG* blend);

// Draws src turned by angle (radians, clockwise on screen) and scaled about (cx, cy).
int MemImg_DrawImageRotated(MEMIMG* dest, const MEMIMG* src, int cx, int cy, float angle,
                            float scaleX, float scaleY, int trans, int reverseX, int reverseY,
                            const MEMIMG* blend);

// Draws src mapped onto the quadrangle whose points take the source's top-left, top-right,
// bottom-left and bottom-right corners.
int MemImg_DrawImageQuad(MEMIMG* dest, const MEMIMG* src, const MemImgPoint points[4],
                         int trans, const MEMIMG* blend);

// Draws one triangle, textured from src or, with src null, in the flat colour.
void MemImg_DrawTriangle(MEMIMG* dest, const MEMIMG* src, const TriangleVertex vertices[3],
                         int trans, const MEMIMG* blend, uint32_t colour);

// Flat-colour shapes; colours are in the destination's pixel format.
int MemImg_DrawFilledRect(MEMIMG* dest, const MemImgRect* rect, uint32_t colour);
int MemImg_DrawLine(MEMIMG* dest, int x1, int y1, int x2, int y2, uint32_t colour);
void MemImg_DrawLines(MEMIMG* dest, const MemImgLine* lines, int count);
int MemImg_DrawCircle(MEMIMG* dest, int x, int y, int radius, uint32_t colour, int fill,
                      int insetX, int insetY);
int MemImg_DrawOval(MEMIMG* dest, int x, int y, int radiusX, int radiusY, uint32_t colour,
                    int fill, int insetX, int insetY);

}  // namespace ZeRad
