// The graph draw calls: placed, stretched, part, mirrored, rotated, pivoted, quadrangle, tiled
// and blend-image draws, all through one draw template that validates the graph, prepares the
// blend image, brackets the mask layer and emulates subtraction where needed, then hands the
// draw to the hardware leg or the software leg.
#pragma once

#include <cstdint>

#include "library/graphics/graph_handle.h"

namespace ZeRad {

// One pre-transformed vertex of DrawVertexList2D.
struct SCREENVERTEX {
  float x, y, z, rhw;
  uint8_t b, g, r, a;
  float u, v;
};
static_assert(sizeof(SCREENVERTEX) == 28);

// The graph argument of DrawVertexList2D that draws without a texture.
inline constexpr int kVertexListNoGraph = -5;

// Vertices of DrawGraphQuadList, four per quad: top-left, top-right, bottom-left, bottom-right.
struct QUADLIST_VERTEX {
  float x, y, u, v;
};
struct QUADLIST_REQUEST {
  int32_t quadCount;
  const QUADLIST_VERTEX* vertices;
  int32_t graph;
  int32_t trans;
};

int DrawGraphAt(int x, int y, int graph, int trans);
int DrawGraphAtF(float x, float y, int graph, int trans);
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int trans);
int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int trans);
int DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                   float y4, int graph, int trans);
int Graphics_Draw_GraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                            float y4, int graph, int trans, int intFlag);
int DrawGraphReversed(int x, int y, int graph, int trans, int reverseX, int reverseY);
int DrawGraphReversedF(float x, float y, int graph, int trans, int reverseX, int reverseY);
int DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans,
                  int reverseX = 0, int reverseY = 0);
int DrawGraphPartF(float x, float y, int srcX, int srcY, int width, int height, int graph,
                   int trans, int reverseX = 0, int reverseY = 0);
int DrawGraphPartStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int width,
                           int height, int graph, int trans);
int DrawGraphPartStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY,
                            int width, int height, int graph, int trans);
int DrawGraphRotatedF(float x, float y, double scale, double angle, int graph, int trans,
                      int reverseX = 0, int reverseY = 0);
int DrawGraphRotatedFastF(float x, float y, float scale, float angle, int graph, int trans,
                          int reverseX = 0, int reverseY = 0);
int DrawGraphRotatedPivot(int x, int y, int pivotX, int pivotY, double scaleX, double scaleY,
                          double angle, int graph, int trans, int reverseX = 0, int reverseY = 0);
int DrawGraphRotatedPivotFast(int x, int y, int pivotX, int pivotY, float scaleX, float scaleY,
                              float angle, int graph, int trans, int reverseX = 0,
                              int reverseY = 0);
int Graphics_Draw_RotatedPivot(float x, float y, float pivotX, float pivotY, double scaleX,
                               double scaleY, double angle, int graph, int trans, int reverseX,
                               int reverseY, int halfPixel);
int Graphics_Draw_RotatedPivotFast(float x, float y, float pivotX, float pivotY, float scaleX,
                                   float scaleY, float angle, int graph, int trans, int reverseX,
                                   int reverseY, int halfPixel);
int DrawGraphTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale,
                   double angle, int graph, int trans);
// The tiled draw's hardware leg: the tile grid as quads on the back end, clipped to the
// rectangle.
int Graphics_Draw_TiledHardware(int x1, int y1, int x2, int y2, int scrollX, int scrollY,
                                double scale, double angle, GRAPHINFO* graph, GRAPHINFO* blend,
                                int trans);
int DrawGraphWithBlendImage(int x, int y, int graph, int trans, int blendGraph, int borderParam,
                            int borderRange);
// Textured quadrangles with free texture coordinates; the software renderer draws nothing.
int DrawGraphQuadList(const QUADLIST_REQUEST* request);
// Pre-transformed vertices (graph or kVertexListNoGraph); the software renderer draws nothing.
int DrawVertexList2D(const SCREENVERTEX* vertices, int count, int primitiveType, int graph,
                     int trans);
// The vertices DrawVertexList2D hands on: the caller's own when the brightness is white and the
// blend parameter full, else a copy in the reusable vertex buffer with the colours scaled by the
// brightness and the alpha by the blend parameter. Null when the buffer cannot grow.
const SCREENVERTEX* Graphics_Draw_PrepareVertexList(const SCREENVERTEX* vertices, int count);
// Frees the reusable vertex buffer; run when graphics ends.
void Graphics_Draw_FreeVertexListBuffer();

void FastSinCos(float angle, float* sine, float* cosine);

}  // namespace ZeRad
