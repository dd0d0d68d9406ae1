// What the image draws of the hardware back ends share: the vertex formats of their 2D batches,
// a quad's corners, the blend piece that goes with a graph's piece, the clamp of a corner into
// the draw area, and the six vertices a quad becomes.
#pragma once

#include <cstdint>

#include "library/graphics/graph_handle.h"

namespace ZeRad {

// A textured 2D vertex, already on the screen.
struct VERTEX2D_TEX {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(VERTEX2D_TEX) == 28);

// The same with the blend image's texture coordinates before the graph's.
struct VERTEX2D_BLENDTEX {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float bu, bv, u, v;
};
static_assert(sizeof(VERTEX2D_BLENDTEX) == 40);

// One corner of a quad: where it lands, its texture coordinates, and where it lies inside the
// graph (for the blend image's coordinates).
struct QUAD_CORNER {
  float x, y, u, v, gx, gy;
};

// The blend graph's piece drawn with the graph's piece `index`: the piece of the same index when
// both are divided alike, else the first; none without a blend graph.
const GRAPHDRAWPIECE* Graphics_Hardware_BlendPiece(const GRAPHINFO* graph, const GRAPHINFO* blend,
                                                   int index);

// Moves a corner lying outside the area (left, top, right, bottom) onto its edge, its texture
// coordinates and its place in the graph with it so that it keeps its texel and its blend-image
// pixel; the piece's texture is drawn scaled by (sx, sy).
void Graphics_Hardware_ClampCorner(QUAD_CORNER* corner, const float area[4],
                                   const GRAPHTEXPIECE& texture, float sx, float sy);

// How a batch takes a quad's vertices: with the blend image's coordinates or without, and the
// colours and the blend texture's inverse size the back end keeps.
struct QUAD_VERTEX_STYLE {
  bool withBlend;
  uint32_t diffuse, specular;
  float blendInvWidth, blendInvHeight;
};

// Writes a quad's six vertices, triangles TL-TR-BL and BR-BL-TR, into room for them. The blend
// image's coordinates start at the blend piece's first corner and are fixed on the screen (blend
// position mode 1) or follow the graph.
void Graphics_Hardware_WriteQuad(void* out, const QUAD_CORNER corners[4],
                                 const GRAPHDRAWPIECE* blendPiece, const QUAD_VERTEX_STYLE& style);

}  // namespace ZeRad
