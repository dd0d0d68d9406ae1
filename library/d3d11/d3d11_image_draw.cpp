// Image drawing on Direct3D 11: each texture piece of a graph becomes a quad of the vertex
// batch; deformed images that are not parallelograms become a grid drawn at once.
#include "library/d3d11/d3d11_image_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_shader.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/hardware_quad.h"
#include "library/soft/shape_walk.h"

namespace ZeRad {

namespace {

using Corner = QUAD_CORNER;


uint32_t ImageFlags(const GRAPHINFO* g, int trans, bool integer) {
  uint32_t flags = kD3D11DrawImage | (trans ? uint32_t{kD3D11DrawTrans} : 0u) | (integer ? uint32_t{kD3D11DrawInteger} : 0u);
  if (g->source->format.alphaChannel) flags |= kD3D11DrawAlphaChannel;
  if (g->source->format.alphaTest) flags |= kD3D11DrawAlphaTest;
  return flags;
}

GRAPHTEX_D3D11* PieceTexture(const GRAPHDRAWPIECE& p) {
  return p.texturePiece != nullptr ? Graphics_D3D11_PieceTexture(p.texturePiece) : nullptr;
}

// Binds a piece's texture (and its blend piece's) and rebuilds the choice when either changed.
void BindPiece(const GRAPHDRAWPIECE& piece, const GRAPHDRAWPIECE* blendPiece, bool rebuild) {
  if (GRAPHTEX_D3D11* t = PieceTexture(piece); t != nullptr)
    Graphics_D3D11_StateCache_SetDrawTexture(t->view, t->texture);
  if (blendPiece != nullptr)
    if (GRAPHTEX_D3D11* t = PieceTexture(*blendPiece); t != nullptr)
      Graphics_D3D11_StateCache_SetBlendTexture(t->view, t->texture, blendPiece->texturePiece->textureWidth,
                                                blendPiece->texturePiece->textureHeight);
  if (rebuild && (D3D11Cache().selectionDirty || D3D11Cache().textureChanged)) Graphics_D3D11_StateCache_SetupStandardShader();
}

// Appends a quad in the batch's vertex format.
void EmitQuad(const Corner c[4], const GRAPHDRAWPIECE* blendPiece) {
  uint8_t* out = Graphics_D3D11_Batch_Reserve(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  if (out == nullptr) return;
  Graphics_Hardware_WriteQuad(out, c, blendPiece,
                              {Graphics_D3D11_Batch_VertexType() == 2, Graphics_D3D11_VertexBatch.diffuse, 0,
                               D3D11Cache().blendTextureInvWidth, D3D11Cache().blendTextureInvHeight});
  Graphics_D3D11_Batch_Commit(6);
}

// The draw of every piece: map(piece, corner index) gives the corner's place.
template <class Map>
int DrawPieces(GRAPHINFO* g, GRAPHINFO* blend, uint32_t flags, Map map) {
  if (DxApi_NoD3D11Device()) return -1;
  if (g->drawPieceCount < 1) return -1;
  BindPiece(g->drawPieces()[0], Graphics_Hardware_BlendPiece(g, blend, 0), false);
  Graphics_D3D11_PrepareDrawIfNeeded(flags);
  for (int i = 0; i < g->drawPieceCount; ++i) {
    const GRAPHDRAWPIECE& piece = g->drawPieces()[i];
    const GRAPHDRAWPIECE* blendPiece = Graphics_Hardware_BlendPiece(g, blend, i);
    if (i > 0) BindPiece(piece, blendPiece, true);
    Corner c[4];
    for (int k = 0; k < 4; ++k) {
      const GRAPHDRAWVERTEX& v = piece.vertices[k];
      // The map leaves the place in the graph at 0, or moved by the clamp into the draw area.
      c[k] = map(piece, v);
      c[k].gx += v.x;
      c[k].gy += v.y;
    }
    EmitQuad(c, blendPiece);
  }
  return 0;
}

// A placed or stretched draw: corners at (x0 + x * sx, y0 + y * sy), clipped to the draw area.
int DrawScaled(GRAPHINFO* g, GRAPHINFO* blend, uint32_t flags, RECT box, float x0, float y0, float sx, float sy) {
  const RECT& clip = DrawSettings.ClipArea;
  if (box.right <= clip.left || box.left >= clip.right || box.bottom <= clip.top || box.top >= clip.bottom)
    return 0;
  const bool inside =
      box.left >= clip.left && box.right <= clip.right && box.top >= clip.top && box.bottom <= clip.bottom;
  const float* area = DrawSettings.ClipAreaF;
  return DrawPieces(g, blend, flags, [&](const GRAPHDRAWPIECE& piece, const GRAPHDRAWVERTEX& v) {
    Corner c{x0 + v.x * sx, y0 + v.y * sy, v.u, v.v, 0, 0};
    if (!inside) Graphics_Hardware_ClampCorner(&c, area, *piece.texturePiece, sx, sy);
    return c;
  });
}

}  // namespace

int Graphics_D3D11_Image_Draw(int x, int y, float xf, float yf, GRAPHINFO* graph, GRAPHINFO* blend, int trans,
                              int intFlag) {
  if (DxApi_NoD3D11Device() || graph == nullptr) return -1;
  const RECT box{x, y, x + graph->width, y + graph->height};
  return DrawScaled(graph, blend, ImageFlags(graph, trans, intFlag != 0), box, xf, yf, 1.0f, 1.0f);
}

int Graphics_D3D11_Image_DrawStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                       GRAPHINFO* graph, GRAPHINFO* blend, int trans, int intFlag) {
  if (DxApi_NoD3D11Device() || graph == nullptr || x1 == x2 || y1 == y2) return -1;
  const bool integer = intFlag != 0 && DrawSettings.SamplingMode != 1;
  const RECT box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  const float sx = (x2f - x1f) / graph->widthf, sy = (y2f - y1f) / graph->heightf;
  return DrawScaled(graph, blend, ImageFlags(graph, trans, integer), box, x1f, y1f, sx, sy);
}

int Graphics_D3D11_Image_DrawRotated(int x, int y, float xf, float yf, double scale, double angle,
                                     GRAPHINFO* graph, GRAPHINFO* blend, int trans, int reverseX, int reverseY,
                                     int intFlag) {
  if (DxApi_NoD3D11Device() || graph == nullptr || scale == 0.0) return -1;
  float cx, cy, hw, hh;
  bool movedHalf = false;
  if (DrawSettings.SamplingMode == 0 || intFlag) {
    cx = static_cast<float>(x);
    cy = static_cast<float>(y);
    hw = static_cast<float>(graph->width) * 0.5f;
    hh = static_cast<float>(graph->height) * 0.5f;
    if (std::fabs(xf - cx) >= 1e-5f || std::fabs(yf - cy) >= 1e-5f) {
      cx += 0.5f;
      cy += 0.5f;
      movedHalf = true;
    } else if (scale == 1.0) {
      const bool oddW = graph->width % 2 != 0, oddH = graph->height % 2 != 0;
      if (oddW && oddH) {
        cx -= 0.5f;
        cy -= 0.5f;
      } else if (!oddW && !oddH) {
        hw = static_cast<float>(graph->width / 2);
        hh = static_cast<float>(graph->height / 2);
      } else if (oddW) {
        hw -= 0.5f;
      } else {
        hh -= 0.5f;
      }
    }
  } else {
    cx = xf;
    cy = yf;
    hw = graph->widthf * 0.5f;
    hh = graph->heightf * 0.5f;
  }
  const float sx = static_cast<float>(reverseX ? -scale : scale), sy = static_cast<float>(reverseY ? -scale : scale);
  const float a = static_cast<float>(angle);
  const float s = std::sin(a), c = std::cos(a);
  const bool rotate = angle != 0.0;
  const bool snap = movedHalf && rotate;
  auto place = [&](const GRAPHDRAWPIECE&, const GRAPHDRAWVERTEX& v) {
    const float dx = (v.x - hw) * sx, dy = (v.y - hh) * sy;
    return rotate ? Corner{cx + dx * c - dy * s, cy + dx * s + dy * c, v.u, v.v, 0, 0}
                  : Corner{cx + dx, cy + dy, v.u, v.v, 0, 0};
  };
  if (!snap) return DrawPieces(graph, blend, ImageFlags(graph, trans, false), place);
  // A quad that lands axis-aligned on half pixels is snapped back onto whole pixels.
  return DrawPieces(graph, blend, ImageFlags(graph, trans, false), [&](const GRAPHDRAWPIECE& piece,
                                                                       const GRAPHDRAWVERTEX& v) {
    Corner corners[4];
    for (int k = 0; k < 4; ++k) corners[k] = place(piece, piece.vertices[k]);
    Corner out = place(piece, v);
    const float tlx = corners[0].x, tly = corners[0].y;
    if ((std::fabs(tlx - corners[2].x) < 0.01f || std::fabs(tlx - corners[1].x) < 0.01f) &&
        std::fabs(tlx - std::round(tlx)) < 0.001f)
      out.x -= 0.5f;
    if ((std::fabs(tly - corners[2].y) < 0.01f || std::fabs(tly - corners[1].y) < 0.01f) &&
        std::fabs(tly - std::round(tly)) < 0.001f)
      out.y -= 0.5f;
    return out;
  });
}

int Graphics_D3D11_Image_DrawRotatedFast(float x, float y, float scale, float angle, GRAPHINFO* graph,
                                         GRAPHINFO* blend, int trans, int reverseX, int reverseY) {
  if (DxApi_NoD3D11Device() || graph == nullptr || scale == 0.0f) return -1;
  const float hw = graph->widthf * 0.5f, hh = graph->heightf * 0.5f;
  const float sx = reverseX ? -scale : scale, sy = reverseY ? -scale : scale;
  float s = 0.0f, c = 1.0f;
  FastSinCos(angle, &s, &c);
  return DrawPieces(graph, blend, ImageFlags(graph, trans, false), [&](const GRAPHDRAWPIECE&, const GRAPHDRAWVERTEX& v) {
    const float dx = (v.x - hw) * sx, dy = (v.y - hh) * sy;
    return Corner{x + dx * c - dy * s, y + dx * s + dy * c, v.u, v.v, 0, 0};
  });
}

// ---- deformed images ----

namespace {

struct Point {
  float x, y;
};

Point Lerp(Point a, Point b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

int DrawDeformedPiece(const Point p[4], const GRAPHDRAWPIECE& piece, bool simple) {
  BindPiece(piece, nullptr, true);
  const float tw = static_cast<float>(piece.texturePiece->textureWidth);
  const float th = static_cast<float>(piece.texturePiece->textureHeight);
  const GRAPHDRAWVERTEX& tl = piece.vertices[0];
  const GRAPHDRAWVERTEX& br = piece.vertices[3];
  auto near = [](float a, float b) { return std::fabs(a - b) < 1.0f; };
  const bool parallelogram = near(p[1].x - p[0].x, p[3].x - p[2].x) && near(p[1].y - p[0].y, p[3].y - p[2].y) &&
                             near(p[2].x - p[0].x, p[3].x - p[1].x) && near(p[2].y - p[0].y, p[3].y - p[1].y);
  if (parallelogram || simple) {
    // Pulled in by 1/16 texel, so that no neighbouring texel bleeds in at the edges.
    const float du = 0.0625f / tw, dv = 0.0625f / th;
    const Corner c[4] = {{p[0].x, p[0].y, tl.u + du, tl.v + dv, tl.x, tl.y},
                         {p[1].x, p[1].y, br.u - du, tl.v + dv, br.x, tl.y},
                         {p[2].x, p[2].y, tl.u + du, br.v - dv, tl.x, br.y},
                         {p[3].x, p[3].y, br.u - du, br.v - dv, br.x, br.y}};
    EmitQuad(c, nullptr);
    return 0;
  }
  // An 8 x 8 grid, with the texture coordinates inset a little except on the texture's border.
  const float spanU = br.u - tl.u, spanV = br.v - tl.v;
  const float pixelsX = std::max(1.0f, br.x - tl.x), pixelsY = std::max(1.0f, br.y - tl.y);
  const float insetL = tl.u < 1e-6f ? 0.0f : 0.001f * spanU / pixelsX;
  const float insetR = br.u > 0.99999f ? 0.0f : -0.001f * spanU / pixelsX;
  const float insetT = tl.v < 1e-6f ? 0.0f : 0.001f * spanV / pixelsY;
  const float insetB = br.v > 0.99999f ? 0.0f : -0.001f * spanV / pixelsY;
  const float u0 = tl.u + insetL, u1 = br.u + insetR, v0 = tl.v + insetT, v1 = br.v + insetB;
  constexpr int kSteps = 8;
  VERTEX2D_TEX grid[kSteps * kSteps];
  const uint32_t colour = Graphics_D3D11_VertexBatch.diffuse;
  for (int row = 0; row < kSteps; ++row) {
    const float ty = static_cast<float>(row) / (kSteps - 1);
    const Point left = Lerp(p[0], p[2], ty), right = Lerp(p[1], p[3], ty);
    for (int col = 0; col < kSteps; ++col) {
      const float tx = static_cast<float>(col) / (kSteps - 1);
      const Point at = Lerp(left, right, tx);
      grid[row * kSteps + col] = {at.x, at.y, DrawSettings.DrawZ, 1.0f, colour, u0 + (u1 - u0) * tx,
                                  v0 + (v1 - v0) * ty};
    }
  }
  return Graphics_D3D11_DrawGridStrips(grid, kSteps, kSteps);
}

}  // namespace

int Graphics_D3D11_DrawGridStrips(const void* grid, int columns, int rows) {
  if (DxApi_NoD3D11Device()) return -1;
  if (columns < 2 || rows < 2) return 0;
  Graphics_D3D11_FlushVertexBatch(0, 0);
  std::vector<uint16_t> indices;
  auto draw = [&] {
    const int result = Graphics_D3D11_GeneralBuffers_DrawIndexed(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, grid,
                                                                 columns * rows, indices.data(),
                                                                 static_cast<int>(indices.size()));
    indices.clear();
    return result;
  };
  // One strip per pair of neighbouring rows; strips of one draw are joined by repeating the
  // last index of one and the first of the next (degenerate triangles).
  for (int r = 0; r + 1 < rows; ++r) {
    if (!indices.empty() && indices.size() + static_cast<size_t>(columns) * 2 + 2 > 1000 && draw() != 0) return -1;
    const auto lower = [&](int c) { return static_cast<uint16_t>((r + 1) * columns + c); };
    const auto upper = [&](int c) { return static_cast<uint16_t>(r * columns + c); };
    if (!indices.empty()) {
      indices.push_back(indices.back());
      indices.push_back(lower(0));
    }
    for (int c = 0; c < columns; ++c) {
      indices.push_back(lower(c));
      indices.push_back(upper(c));
    }
  }
  return draw();
}

int Graphics_D3D11_Image_DrawDeformed(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                      float y4, GRAPHINFO* graph, GRAPHINFO* blend, int trans, int intFlag) {
  if (DxApi_NoD3D11Device() || graph == nullptr || graph->drawPieceCount < 1) return -1;
  // With a blend image the corners go to the whole-pixel draw, which maps each piece through the
  // affine map of its half.
  if (blend != nullptr)
    return Graphics_D3D11_Image_DrawTriangleMapped(
        static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2), static_cast<int>(x3),
        static_cast<int>(y3), static_cast<int>(x4), static_cast<int>(y4), graph, blend, trans, intFlag);
  const Point corners[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  BindPiece(graph->drawPieces()[0], nullptr, false);
  Graphics_D3D11_PrepareDrawIfNeeded(ImageFlags(graph, trans, false));
  if (graph->drawPieceCount == 1) return DrawDeformedPiece(corners, graph->drawPieces()[0], false);
  for (int i = 0; i < graph->drawPieceCount; ++i) {
    const GRAPHDRAWPIECE& piece = graph->drawPieces()[i];
    Point mapped[4];
    for (int k = 0; k < 4; ++k) {
      const float tx = piece.vertices[k].x / graph->widthf, ty = piece.vertices[k].y / graph->heightf;
      mapped[k] = Lerp(Lerp(corners[0], corners[2], ty), Lerp(corners[1], corners[3], ty), tx);
    }
    if (DrawDeformedPiece(mapped, piece, false) != 0) return -1;
  }
  return 0;
}

int Graphics_D3D11_Image_DrawTriangleMapped(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                            GRAPHINFO* graph, GRAPHINFO* blend, int trans, int intFlag) {
  if (DxApi_NoD3D11Device() || graph == nullptr || graph->drawPieceCount < 1) return -1;
  // An upright rectangle is a stretched draw.
  if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
    return Graphics_D3D11_Image_DrawStretched(x1, y1, x4, y4, static_cast<float>(x1), static_cast<float>(y1),
                                              static_cast<float>(x4), static_cast<float>(y4), graph, blend, trans, 1);
  const auto f = [](int v) { return static_cast<float>(v); };
  if (blend == nullptr)
    return Graphics_D3D11_Image_DrawDeformed(f(x1), f(y1), f(x2), f(y2), f(x3), f(y3), f(x4), f(y4), graph, nullptr,
                                             trans, intFlag);
  const float w = graph->widthf, h = graph->heightf;
  return DrawPieces(graph, blend, ImageFlags(graph, trans, true), [&](const GRAPHDRAWPIECE& piece,
                                                                      const GRAPHDRAWVERTEX& v) {
    const int k = static_cast<int>(&v - piece.vertices);
    Point at;
    if (piece.onDiagonal[k]) {
      at = {f(x1) + v.x * f(x2 - x1) / w + v.y * f(x3 - x1) / h, f(y1) + v.x * f(y2 - y1) / w + v.y * f(y3 - y1) / h};
    } else {
      at = {f(x4) + (v.x - w) * f(x4 - x3) / w + (v.y - h) * f(x4 - x2) / h,
            f(y4) + (v.x - w) * f(y4 - y3) / w + (v.y - h) * f(y4 - y2) / h};
    }
    return Corner{at.x, at.y, v.u, v.v, 0, 0};
  });
}

int Graphics_D3D11_Image_DrawQuadList(const QUADLIST_REQUEST* request, GRAPHINFO* graph, GRAPHINFO* blend) {
  if (DxApi_NoD3D11Device() || request == nullptr || graph == nullptr || graph->drawPieceCount != 1) return -1;
  if (request->quadCount <= 0) return 0;
  const GRAPHDRAWPIECE& piece = graph->drawPieces()[0];
  const GRAPHDRAWPIECE* blendPiece = Graphics_Hardware_BlendPiece(graph, blend, 0);
  BindPiece(piece, blendPiece, false);
  Graphics_D3D11_PrepareDrawIfNeeded(ImageFlags(graph, request->trans, false));
  for (int q = 0; q < request->quadCount; ++q) {
    const QUADLIST_VERTEX* v = request->vertices + static_cast<size_t>(q) * 4;
    Corner c[4];
    for (int k = 0; k < 4; ++k) c[k] = {v[k].x, v[k].y, v[k].u, v[k].v, v[k].x, v[k].y};
    EmitQuad(c, blendPiece);
  }
  return 0;
}

int Graphics_D3D11_DrawUserVertices2D(const SCREENVERTEX* vertices, int count, int topology, GRAPHINFO* graph,
                                      int trans) {
  if (DxApi_NoD3D11Device() || vertices == nullptr || count <= 0 || topology < 1 || topology > 5) return -1;
  Graphics_D3D11_FlushVertexBatch(0, 0);
  uint32_t flags = kD3D11DrawAddressModes | kD3D11DrawCull | (trans ? uint32_t{kD3D11DrawTrans} : 0u);
  if (graph != nullptr && graph->drawPieceCount > 0) {
    flags = ImageFlags(graph, trans, false) | kD3D11DrawAddressModes | kD3D11DrawCull;
    BindPiece(graph->drawPieces()[0], nullptr, false);
  } else if (D3D11Cache().drawTextureView != nullptr) {
    Graphics_D3D11_StateCache_SetDrawTexture(nullptr, nullptr);
  }
  Graphics_D3D11_PrepareDrawIfNeeded(flags);
  // Their colour bytes are blue, green, red, alpha: as the vertex colours are read in B8G8R8A8
  // order; in the other order the red and blue bytes change places on a copy.
  if (GraphSystem.VertexColorBGRA)
    return Graphics_D3D11_GeneralVertexBuffer_Draw(1, static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology), vertices,
                                                   count, 1);
  std::vector<SCREENVERTEX> swapped(vertices, vertices + count);
  for (SCREENVERTEX& v : swapped) std::swap(v.r, v.b);
  return Graphics_D3D11_GeneralVertexBuffer_Draw(1, static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology), swapped.data(),
                                                 count, 1);
}

int Graphics_D3D11_SetBlendImage(GRAPHINFO* blend, int kind, int param1, int param2) {
  if (DxApi_NoD3D11Device()) return -1;
  const int32_t params[2] = {param1, param2};
  // No graph, one that is not a hardware graph, or one without a draw piece to read (taken as no
  // graph rather than read past its piece list): no blend image at all.
  if (blend == nullptr || blend->source == nullptr || !blend->source->format.hardwareTexture ||
      blend->drawPieceCount < 1) {
    DrawSettings.BlendImageGraph = -1;
    Graphics_D3D11_StateCache_SetBlendTexture(nullptr, nullptr, 0, 0);
    return 0;
  }
  // A hardware graph stays the blend image also while its texture is gone (a lost device, until
  // the restore makes it anew): none is bound meanwhile, so no draw blends with the image set
  // before, and the draws bind their blend piece's texture themselves, so the first one after
  // the restore blends with it again.
  const GRAPHDRAWPIECE& piece = blend->drawPieces()[0];
  if (GRAPHTEX_D3D11* t = PieceTexture(piece); t != nullptr)
    Graphics_D3D11_StateCache_SetBlendTexture(t->view, t->texture, piece.texturePiece->textureWidth,
                                              piece.texturePiece->textureHeight);
  else
    Graphics_D3D11_StateCache_SetBlendTexture(nullptr, nullptr, 0, 0);
  return Graphics_D3D11_StateCache_SetBlendTextureParam(kind, params);
}

// ---- shapes ----

namespace {

struct VTX2D_COLOR {
  float x, y, z, rhw;
  uint32_t colour;
};
static_assert(sizeof(VTX2D_COLOR) == 20);

// The batch's colour word with its red, green and blue scaled by the shape's colour.
uint32_t ShapeColour(uint32_t colour) {
  const uint32_t d = Graphics_D3D11_VertexBatch.diffuse;
  const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  // The colour word holds red in bits 16..23 in B8G8R8A8 order, in bits 0..7 otherwise.
  const bool bgra = GraphSystem.VertexColorBGRA != 0;
  const uint32_t hi = ((d >> 16) & 0xFF) * (bgra ? r : b) / 255, mid = ((d >> 8) & 0xFF) * g / 255,
                 lo = (d & 0xFF) * (bgra ? b : r) / 255;
  return (d & 0xFF000000u) | hi << 16 | mid << 8 | lo;
}

bool PrepareShape() {
  if (DxApi_NoD3D11Device()) return false;
  if (D3D11Cache().drawTextureView != nullptr) Graphics_D3D11_StateCache_SetDrawTexture(nullptr, nullptr);
  Graphics_D3D11_PrepareDrawIfNeeded(kD3D11DrawShape);
  return true;
}

void EmitColour(const float (*points)[2], int n, D3D11_PRIMITIVE_TOPOLOGY topology, uint32_t colour) {
  uint8_t* out = Graphics_D3D11_Batch_Reserve(n, topology);
  if (out == nullptr) return;
  auto* v = reinterpret_cast<VTX2D_COLOR*>(out);
  for (int i = 0; i < n; ++i) v[i] = {points[i][0], points[i][1], DrawSettings.DrawZ, 1.0f, colour};
  Graphics_D3D11_Batch_Commit(n);
}

void EmitRect(float l, float t, float r, float b, uint32_t colour) {
  const float q[6][2] = {{l, t}, {r, t}, {l, b}, {r, b}, {l, b}, {r, t}};
  EmitColour(q, 6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, colour);
}

void EmitLine(float x1, float y1, float x2, float y2, uint32_t colour) {
  const float l[2][2] = {{x1, y1}, {x2, y2}};
  EmitColour(l, 2, D3D11_PRIMITIVE_TOPOLOGY_LINELIST, colour);
}

// A one-pixel line between integer points, on pixel centres, pulled back a tenth at its end
// along an axis so that the last pixel is left out as the line rules want.
void PixelLine(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (x1 == x2 && y1 == y2) return;
  float ax = x1 + 0.5f, ay = y1 + 0.5f, bx = x2 + 0.5f, by = y2 + 0.5f;
  if (x1 == x2) {
    const float d = y1 < y2 ? -0.1f : 0.1f;
    ay += d;
    by += d;
  } else if (y1 == y2) {
    const float d = x1 < x2 ? -0.1f : 0.1f;
    ax += d;
    bx += d;
  }
  EmitLine(ax, ay, bx, by, colour);
}

}  // namespace

int Graphics_D3D11_Shape_FillRect(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!PrepareShape()) return -1;
  RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  const RECT& clip = DrawSettings.ClipArea;
  r = {std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
       std::min(r.bottom, clip.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return 0;
  EmitRect(static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
           static_cast<float>(r.bottom), ShapeColour(colour));
  return 0;
}

int Graphics_D3D11_Shape_RectOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!PrepareShape()) return -1;
  if (x2 < x1 || y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const float l = static_cast<float>(x1), t = static_cast<float>(y1), r = static_cast<float>(x2),
              b = static_cast<float>(y2);
  const uint32_t c = ShapeColour(colour);
  EmitRect(l, t, r, t + 1, c);
  EmitRect(r - 1, t + 1, r, b, c);
  EmitRect(l, t + 1, l + 1, b, c);
  EmitRect(l + 1, b - 1, r - 1, b, c);
  return 0;
}

int Graphics_D3D11_Shape_Line(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!PrepareShape()) return -1;
  PixelLine(x1, y1, x2, y2, ShapeColour(colour));
  return 0;
}

int Graphics_D3D11_Shape_Triangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
  if (!PrepareShape()) return -1;
  const uint32_t c = ShapeColour(colour);
  // Only the flag 1 fills a triangle, as in the software renderer; any other value outlines it.
  if (fill != 1) {
    // The edges are drawn as single lines through the pixel centres, not along the integer
    // corners: a line on the pixel edges lights the row above or below by the rasterizer's tie
    // rule, and the outline would then leave the pixels the line draws and the software renderer
    // light.
    PixelLine(x1, y1, x2, y2, c);
    PixelLine(x2, y2, x3, y3, c);
    PixelLine(x3, y3, x1, y1, c);
    return 0;
  }
  const float t[3][2] = {{float(x1), float(y1)}, {float(x2), float(y2)}, {float(x3), float(y3)}};
  EmitColour(t, 3, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, c);
  return 0;
}

int Graphics_D3D11_Shape_Quadrangle(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                    float y4, uint32_t colour, int fill) {
  if (!PrepareShape()) return -1;
  const uint32_t c = ShapeColour(colour);
  if (!fill) {
    EmitLine(x1, y1, x2, y2, c);
    EmitLine(x2, y2, x3, y3, c);
    EmitLine(x3, y3, x4, y4, c);
    EmitLine(x4, y4, x1, y1, c);
    return 0;
  }
  const float t[6][2] = {{x1, y1}, {x2, y2}, {x4, y4}, {x3, y3}, {x4, y4}, {x2, y2}};
  EmitColour(t, 6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, c);
  return 0;
}

}  // namespace ZeRad

// ---- circles and ovals ----

namespace ZeRad {

namespace {

// Collects the points of an outline or the row spans of a filled or thick shape as vertices and
// draws them at once, 2000 at a time.
class ShapeVertices {
 public:
  ShapeVertices(D3D11_PRIMITIVE_TOPOLOGY topology, uint32_t colour) : topology_(topology), colour_(colour) {
    const RECT& a = DrawSettings.ClipArea;
    rowDone_.assign(static_cast<size_t>(std::max<LONG>(a.bottom, 0)), 0);
    vertices_.reserve(kGroup);
  }
  ~ShapeVertices() { Draw(); }
  ShapeVertices(const ShapeVertices&) = delete;
  ShapeVertices& operator=(const ShapeVertices&) = delete;

  void Point(int64_t x, int64_t y) {
    const RECT& a = DrawSettings.ClipArea;
    if (x < a.left || x >= a.right || y < a.top || y >= a.bottom) return;
    Add(static_cast<float>(x) + 0.1f, static_cast<float>(y) + 0.1f);
  }
  // A row from first to last inclusive, once per row (the widest comes first).
  void Span(int64_t y, int64_t first, int64_t last) {
    const RECT& a = DrawSettings.ClipArea;
    if (y < a.top || y >= a.bottom || rowDone_[static_cast<size_t>(y)]) return;
    if (last < first || last < a.left || first > a.right - 1) return;
    rowDone_[static_cast<size_t>(y)] = 1;
    Line(y, first, last, 0.2f);
  }
  // A span without the row bookkeeping (thick outlines give each row its spans themselves).
  void Line(int64_t y, int64_t first, int64_t last, float dy) {
    const RECT& a = DrawSettings.ClipArea;
    first = std::max<int64_t>(first, a.left);
    last = std::min<int64_t>(last, a.right - 1) + 1;
    if (last <= first) return;
    Add(static_cast<float>(first) + 0.1f, static_cast<float>(y) + dy);
    Add(static_cast<float>(last) + 0.1f, static_cast<float>(y) + dy);
  }

 private:
  static constexpr size_t kGroup = 2000;
  void Add(float x, float y) {
    vertices_.push_back({x, y, DrawSettings.DrawZ, 1.0f, colour_});
    if (vertices_.size() >= kGroup) Draw();
  }
  void Draw() {
    if (vertices_.empty()) return;
    Graphics_D3D11_GeneralVertexBuffer_Draw(0, topology_, vertices_.data(), static_cast<int>(vertices_.size()), 1);
    vertices_.clear();
  }

  D3D11_PRIMITIVE_TOPOLOGY topology_;
  uint32_t colour_;
  std::vector<uint8_t> rowDone_;
  std::vector<VTX2D_COLOR> vertices_;
};

bool PrepareRound() {
  if (!PrepareShape()) return false;
  Graphics_D3D11_FlushVertexBatch(0, 0);
  return true;
}

// The spans of a thick outline's table, left and right of a hole where the row has one.
void DrawSpanTable(const OUTLINE_SPAN* table, uint32_t colour) {
  ShapeVertices lines(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, colour);
  for (LONG y = std::max<LONG>(DrawSettings.ClipArea.top, 0); y < DrawSettings.ClipArea.bottom; ++y) {
    const OUTLINE_SPAN& s = table[y];
    if (s.flags == 0) continue;
    if ((s.flags & 12) != 0 && s.holeLeft < s.holeRight) {
      lines.Line(y, s.outerLeft, s.holeLeft, 0.1f);
      lines.Line(y, s.holeRight, s.outerRight, 0.1f);
    } else {
      lines.Line(y, s.outerLeft, s.outerRight, 0.1f);
    }
  }
}

std::vector<OUTLINE_SPAN>& SpanTable() {
  static std::vector<OUTLINE_SPAN> table;
  table.assign(static_cast<size_t>(std::max<LONG>(DrawSettings.ClipArea.bottom, 0)), OUTLINE_SPAN{});
  return table;
}

}  // namespace

int Graphics_D3D11_Shape_Circle(int x, int y, int radius, uint32_t colour, int fill) {
  if (!PrepareRound()) return -1;
  ShapeVertices sink(fill ? D3D11_PRIMITIVE_TOPOLOGY_LINELIST : D3D11_PRIMITIVE_TOPOLOGY_POINTLIST,
                     ShapeColour(colour));
  Shape_WalkCircle(x, y, radius, fill != 0, false, false, sink);
  return 0;
}

int Graphics_D3D11_Shape_Oval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill) {
  if (!PrepareRound()) return -1;
  if (radiusX == 0 || radiusY == 0) return 0;
  ShapeVertices sink(fill ? D3D11_PRIMITIVE_TOPOLOGY_LINELIST : D3D11_PRIMITIVE_TOPOLOGY_POINTLIST,
                     ShapeColour(colour));
  Shape_WalkOval(x, y, radiusX, radiusY, fill != 0, false, false, sink);
  return 0;
}

int Graphics_D3D11_Shape_CircleThick(int x, int y, int radius, uint32_t colour, int thickness) {
  if (!PrepareRound()) return -1;
  std::vector<OUTLINE_SPAN>& table = SpanTable();
  if (table.empty()) return 0;
  Graphics_Draw_CircleThicknessSpans(x, y, radius, thickness, table.data());
  DrawSpanTable(table.data(), ShapeColour(colour));
  return 0;
}

int Graphics_D3D11_Shape_OvalThick(int x, int y, int radiusX, int radiusY, uint32_t colour, int thickness) {
  if (!PrepareRound()) return -1;
  std::vector<OUTLINE_SPAN>& table = SpanTable();
  if (table.empty()) return 0;
  if (Graphics_Draw_OvalThicknessSpans(x, y, radiusX, radiusY, thickness, table.data()) != 0) return 0;
  DrawSpanTable(table.data(), ShapeColour(colour));
  return 0;
}

}  // namespace ZeRad
