// Image and shape drawing on Direct3D 11: the targets of the front end's hardware draw legs.
// Images and simple shapes append quads to the vertex batch; deformed images and circles draw
// ready-made vertices through the general-purpose buffers.
#pragma once

#include <cstdint>

#include "library/graphics/draw_graph.h"
#include "library/graphics/graph_handle.h"

namespace ZeRad {

int Graphics_D3D11_Image_Draw(int x, int y, float xf, float yf, GRAPHINFO* graph, GRAPHINFO* blend, int trans,
                              int intFlag);
int Graphics_D3D11_Image_DrawStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                       GRAPHINFO* graph, GRAPHINFO* blend, int trans, int intFlag);
// Corners top-left, top-right, bottom-left, bottom-right.
int Graphics_D3D11_Image_DrawDeformed(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                      float y4, GRAPHINFO* graph, GRAPHINFO* blend, int trans, int intFlag);
// Whole-pixel corners (top-left, top-right, bottom-left, bottom-right): an upright rectangle is
// a stretched draw, without a blend image a deformed one; with one each piece is one quad.
int Graphics_D3D11_Image_DrawTriangleMapped(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                            GRAPHINFO* graph, GRAPHINFO* blend, int trans, int intFlag);
int Graphics_D3D11_Image_DrawRotated(int x, int y, float xf, float yf, double scale, double angle,
                                     GRAPHINFO* graph, GRAPHINFO* blend, int trans, int reverseX, int reverseY,
                                     int intFlag);
int Graphics_D3D11_Image_DrawRotatedFast(float x, float y, float scale, float angle, GRAPHINFO* graph,
                                         GRAPHINFO* blend, int trans, int reverseX, int reverseY);
// Caller-made quads of one-piece graphs (four corners each, top-left, top-right, bottom-left,
// bottom-right) into the batch; -1 for a graph of several pieces.
int Graphics_D3D11_Image_DrawQuadList(const QUADLIST_REQUEST* request, GRAPHINFO* graph, GRAPHINFO* blend);
// Caller-made screen vertices (colour bytes blue, green, red, alpha) with a Direct3D primitive
// topology (1 point list .. 5 triangle strip), drawn at once; graph null draws untextured.
int Graphics_D3D11_DrawUserVertices2D(const SCREENVERTEX* vertices, int count, int topology, GRAPHINFO* graph,
                                      int trans);
// The 16-bit index strips of a grid of VTX2D_TEX vertices, columns x rows, drawn at once.
int Graphics_D3D11_DrawGridStrips(const void* grid, int columns, int rows);
// The blend image of the draws that follow (null for none), its kind and parameters.
int Graphics_D3D11_SetBlendImage(GRAPHINFO* blend, int kind, int param1, int param2);

int Graphics_D3D11_Shape_FillRect(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D11_Shape_RectOutline(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D11_Shape_Line(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D11_Shape_Triangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
int Graphics_D3D11_Shape_Quadrangle(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                    float y4, uint32_t colour, int fill);
int Graphics_D3D11_Shape_Circle(int x, int y, int radius, uint32_t colour, int fill);
int Graphics_D3D11_Shape_CircleThick(int x, int y, int radius, uint32_t colour, int thickness);
int Graphics_D3D11_Shape_Oval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill);
int Graphics_D3D11_Shape_OvalThick(int x, int y, int radiusX, int radiusY, uint32_t colour, int thickness);

}  // namespace ZeRad
