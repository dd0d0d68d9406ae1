// The quads of the hardware back ends' image draws (see hardware_quad.h).
#include "library/graphics/hardware_quad.h"

#include <algorithm>

#include "library/graphics/draw_state.h"

namespace ZeRad {

const GRAPHDRAWPIECE* Graphics_Hardware_BlendPiece(const GRAPHINFO* graph, const GRAPHINFO* blend,
                                                   int index) {
  if (blend == nullptr || blend->drawPieceCount < 1) return nullptr;
  return blend->drawPieceCount == graph->drawPieceCount ? &blend->drawPieces()[index]
                                                        : &blend->drawPieces()[0];
}

void Graphics_Hardware_ClampCorner(QUAD_CORNER* corner, const float area[4],
                                   const GRAPHTEXPIECE& texture, float sx, float sy) {
  QUAD_CORNER& c = *corner;
  const float tw = static_cast<float>(texture.textureWidth) * sx;
  const float th = static_cast<float>(texture.textureHeight) * sy;
  // The place inside the graph moves with the texel, so that a blend image following the graph
  // is cut with it rather than squeezed into what is left.
  const float x = std::clamp(c.x, area[0], area[2]), y = std::clamp(c.y, area[1], area[3]);
  if (x != c.x) {
    c.u += (x - c.x) / tw;
    c.gx += (x - c.x) / sx;
    c.x = x;
  }
  if (y != c.y) {
    c.v += (y - c.y) / th;
    c.gy += (y - c.y) / sy;
    c.y = y;
  }
}

void Graphics_Hardware_WriteQuad(void* out, const QUAD_CORNER corners[4],
                                 const GRAPHDRAWPIECE* blendPiece,
                                 const QUAD_VERTEX_STYLE& style) {
  static constexpr int kOrder[6] = {0, 1, 2, 3, 2, 1};
  const float z = DrawSettings.DrawZ;
  if (!style.withBlend) {
    auto* v = static_cast<VERTEX2D_TEX*>(out);
    for (int k = 0; k < 6; ++k) {
      const QUAD_CORNER& p = corners[kOrder[k]];
      v[k] = {p.x, p.y, z, 1.0f, style.diffuse, p.u, p.v};
    }
    return;
  }
  const bool screen = DrawSettings.BlendImageExtra[2] == 1;
  const float ox = static_cast<float>(DrawSettings.BlendImageExtra[0]);
  const float oy = static_cast<float>(DrawSettings.BlendImageExtra[1]);
  const GRAPHDRAWVERTEX origin =
      blendPiece != nullptr ? blendPiece->vertices[0] : GRAPHDRAWVERTEX{};
  // The blend coordinates start at the blend piece's own place in its texture (origin.u, .v):
  // a blend image that is a sub-graph, or a piece that does not begin at its texture's corner,
  // would otherwise be read from the texture's top-left, outside its own pixels.
  auto* v = static_cast<VERTEX2D_BLENDTEX*>(out);
  for (int k = 0; k < 6; ++k) {
    const QUAD_CORNER& p = corners[kOrder[k]];
    const float bx = screen ? p.x - origin.x - ox : p.gx - origin.x + ox;
    const float by = screen ? p.y - origin.y - oy : p.gy - origin.y + oy;
    v[k] = {p.x,  p.y, z, 1.0f, style.diffuse, style.specular, origin.u + bx * style.blendInvWidth,
            origin.v + by * style.blendInvHeight, p.u, p.v};
  }
}

}  // namespace ZeRad
