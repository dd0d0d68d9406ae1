// Image drawing of the Direct3D 9 back end: a graph (one or more texture pieces) drawn as
// textured triangles into the vertex batch, unscaled, stretched, rotated, or mapped onto a free
// quadrangle (a grid of triangle strips where it is no parallelogram). Vertices carry the
// half-pixel shift that puts texel centres on pixel centres; a blend image gets coordinates of
// its own in the second texture-coordinate set.
#pragma once

#include <cstdint>

#include "library/graphics/draw_graph.h"
#include "library/graphics/graph_handle.h"

namespace ZeRad {

int Graphics_D3D9_DrawGraphAt(int x, int y, float xf, float yf, GRAPHINFO* graph, GRAPHINFO* blend,
                              int trans, int integerPosition);
int Graphics_D3D9_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f,
                                     float x2f, float y2f, GRAPHINFO* graph, GRAPHINFO* blend,
                                     int trans, int integerRequest);
int Graphics_D3D9_DrawGraphRotated(int x, int y, float xf, float yf, double scale, double angle,
                                   GRAPHINFO* graph, GRAPHINFO* blend, int trans, int reverseX,
                                   int reverseY, int wholePixel);
int Graphics_D3D9_DrawGraphRotatedFast(float x, float y, float scale, float angle,
                                       GRAPHINFO* graph, GRAPHINFO* blend, int trans, int reverseX,
                                       int reverseY);
// Corners top-left, top-right, bottom-left, bottom-right.
int Graphics_D3D9_DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3,
                                float x4, float y4, GRAPHINFO* graph, GRAPHINFO* blend, int trans);
int Graphics_D3D9_DrawGraphQuadBlend(int x1, int y1, int x2, int y2, int x3, int y3, int x4,
                                     int y4, GRAPHINFO* graph, GRAPHINFO* blend, int trans);
int Graphics_D3D9_DrawPieceQuad(float x1, float y1, float x2, float y2, float x3, float y3,
                                float x4, float y4, const GRAPHDRAWPIECE* piece, int noSubdivision);
// Quads of their own positions and texture coordinates from a one-piece graph.
int Graphics_D3D9_DrawQuadList(const QUADLIST_REQUEST* request, GRAPHINFO* graph, GRAPHINFO* blend);
// Caller-supplied textured 2D vertices drawn at once, after the batched vertices and any queued
// model geometry: with a graph's piece as texture (and the graph's alpha kind) or none.
int Graphics_D3D9_DrawUserVertices(const SCREENVERTEX* vertices, int count, int primitive,
                                   GRAPHINFO* graph, uint32_t flags, int threeD, int piece);
// The same for vertices laid out as a filter pass would give them: the texture is a graph's
// piece, or with shadowMap set the texture of the ShadowMap handle passed as source;
// fillCoordinates gives every six vertices the piece's corners (mirrored by the reverse flags).
// The back end's own filter passes draw their strips through the filter shaders instead
// (d3d9_filter.cpp), so nothing in the library calls it today.
int Graphics_D3D9_DrawFilterVertices(SCREENVERTEX* vertices, int count, int primitive, intptr_t source,
                                     uint32_t flags, int fillCoordinates, int threeD, int reverseX,
                                     int reverseY, int piece, int shadowMap);
// The front end's vertex-list draw: 2D, the graph's first piece, the trans flag.
int Graphics_D3D9_DrawVertexList2D(const SCREENVERTEX* vertices, int count, int primitive,
                                   GRAPHINFO* graph, int trans, int, int, int, int);
// A grid of textured 2D vertices (n per row, m rows) as indexed triangle strips.
int Graphics_D3D9_DrawGridStrips(const void* vertices, int perRow, int rows);

}  // namespace ZeRad
