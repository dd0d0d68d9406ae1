// Shape drawing of the Direct3D 9 back end: filled and outlined rectangles, lines and triangles
// through the vertex batch; quadrangles drawn at once; circles and ovals (and their thick rings)
// rasterised on the CPU into one horizontal line per row or one point per outline pixel, so that
// they cover exactly the pixels the software renderer does.
#pragma once

#include <cstdint>

namespace ZeRad {

// The caller's colour under the draw brightness and blend parameter, as a vertex colour.
uint32_t Graphics_D3D9_ShapeColor(uint32_t colour);

int Graphics_D3D9_FillRectangle(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawRectangleOutline(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                                    int fill);
int Graphics_D3D9_DrawQuadShape(float x1, float y1, float x2, float y2, float x3, float y3,
                                float x4, float y4, uint32_t colour, int fill);
int Graphics_D3D9_DrawCircleShape(int x, int y, int radius, uint32_t colour, int fill, int a,
                                  int b);
int Graphics_D3D9_DrawCircleThick(int x, int y, int radius, uint32_t colour, int thickness);
int Graphics_D3D9_DrawOvalShape(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill,
                                int a, int b);
int Graphics_D3D9_DrawOvalThick(int x, int y, int radiusX, int radiusY, uint32_t colour,
                                int thickness);

}  // namespace ZeRad
