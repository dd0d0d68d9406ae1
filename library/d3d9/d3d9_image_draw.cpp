// Image drawing of the Direct3D 9 back end (see d3d9_image_draw.h).
#include "library/d3d9/d3d9_image_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "library/core/base_functions.h"
#include "library/d3d9/d3d9_blend.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_draw.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_vertex.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/hardware_quad.h"
#include "library/graphics/shadow_map.h"

namespace ZeRad {

namespace {


using Corner9 = QUAD_CORNER;

// Collects the draw flags for one image draw; trans counts as set for any nonzero value. A graph
// without a source adds no alpha flags, so it is drawn as if its format had neither alpha channel
// nor alpha test.
uint32_t ImageFlags9(const GRAPHINFO* g, int trans, bool integer) {
  uint32_t flags = kD3D9DrawImage | (trans ? kD3D9DrawTrans : 0u) | (integer ? kD3D9DrawInteger : 0u);
  if (g->source != nullptr && g->source->format.alphaChannel) flags |= kD3D9DrawImageAlpha;
  if (g->source != nullptr && g->source->format.alphaTest) flags |= kD3D9DrawImageAlphaTest;
  return flags;
}

IDirect3DTexture9* TextureOf(const GRAPHDRAWPIECE& piece) { return Graphics_D3D9_PieceTexture(piece.texturePiece); }

// Binds a piece (and its blend piece) and re-applies the stage blend when a texture changed.
void BindPiece(const GRAPHDRAWPIECE& piece, const GRAPHDRAWPIECE* blendPiece, bool reapply) {
  Graphics_D3D9_StateCache_SetDrawTexture(TextureOf(piece));
  // A blend piece without a texture leaves the blend texture as it is. The size goes along because
  // blend coordinates are in pixels and EmitQuad scales them by the inverse width and height held
  // in the cache.
  if (blendPiece != nullptr && blendPiece->texturePiece != nullptr)
    Graphics_D3D9_StateCache_SetBlendTexture(TextureOf(*blendPiece), blendPiece->texturePiece->textureWidth,
                                             blendPiece->texturePiece->textureHeight);
  // The first piece passes reapply as false, since the full preparation follows it. Later pieces
  // have no preparation of their own, so the stage blend is renewed here, but only when a texture
  // or stage setting really changed.
  if (reapply && (D3D9Cache().StageSettingsDirty || D3D9Cache().TextureChanged)) Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 1);
}

// Appends a quad in the batch's vertex type.
void EmitQuad(const Corner9 c[4], const GRAPHDRAWPIECE* blendPiece) {
  // One quad is two triangles, hence six list vertices. The append returns the place to write
  // them, so the quad must be written in full before anything else is appended.
  uint8_t* out = Graphics_D3D9_VertexBatch_Append(D3DPT_TRIANGLELIST, 6);
  Graphics_Hardware_WriteQuad(out, c, blendPiece,
                              {D3D9Cache().BatchVertexType == 2, D3D9Cache().DrawColor, 0xFFFFFFFF, D3D9Cache().BlendTextureInvWidth,
                               D3D9Cache().BlendTextureInvHeight});
}

// The common frame: scene, flags, preparation, then every piece through map(piece, corner).
template <class Map>
int DrawPieces(GRAPHINFO* g, GRAPHINFO* blend, uint32_t flags, Map map) {
  // Checked before any state is touched: a graph without pieces is an error here, not an empty
  // draw, and the pieces()[0] access below depends on it.
  if (Graphics_D3D9_GetDevice() == nullptr || g == nullptr || g->drawPieceCount < 1) return -1;
  if (!D3D9Cache().InScene) Graphics_D3D9_BeginScene();
  // The first piece is bound before the preparation so that the preparation already sees the
  // textures it has to work with.
  BindPiece(g->drawPieces()[0], Graphics_Hardware_BlendPiece(g, blend, 0), false);
  Graphics_D3D9_PrepareDrawIfNeeded(flags);
  for (int i = 0; i < g->drawPieceCount; ++i) {
    const GRAPHDRAWPIECE& piece = g->drawPieces()[i];
    const GRAPHDRAWPIECE* blendPiece = Graphics_Hardware_BlendPiece(g, blend, i);
    if (i > 0) BindPiece(piece, blendPiece, true);
    // A piece mixed with a blend image goes after any queued model geometry.
    if (blendPiece != nullptr) Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::flushModelDraws);
    Corner9 c[4];
    // map is called four times for each piece, with k in the order top left, top right, bottom
    // left, bottom right. It has to give corner k by itself, without relying on the calls before
    // it.
    for (int k = 0; k < 4; ++k) c[k] = map(piece, k);
    EmitQuad(c, blendPiece);
  }
  return 0;
}

// Placed and stretched draws: corner position = corner * scale + origin, clipped against the
// area unless the graph's rectangle lies inside it.
int DrawScaled(GRAPHINFO* g, GRAPHINFO* blend, uint32_t flags, const RECT& box, float x0, float y0, float sx,
               float sy, const float area[4]) {
  const RECT& clip = DrawSettings.ClipArea;
  // Touching the border still counts as inside: with a clip area of 0 to 640, a box from 600 to
  // 640 skips the clamping and one from 601 to 641 does not. The test saves the clamp on every
  // corner of the common, fully visible draw.
  const bool inside = clip.left <= box.left && clip.top <= box.top && box.right <= clip.right && box.bottom <= clip.bottom;
  return DrawPieces(g, blend, flags, [&](const GRAPHDRAWPIECE& piece, int k) {
    const GRAPHDRAWVERTEX& v = piece.vertices[k];
    // With a scale of 2 and an origin of 99.5, a corner at x = 32 lands on 163.5. The last two
    // values keep the unscaled place in the graph, which serves for the blend image's coordinates.
    Corner9 c{v.x * sx + x0, v.y * sy + y0, v.u, v.v, v.x, v.y};
    if (!inside && piece.texturePiece != nullptr)
      Graphics_Hardware_ClampCorner(&c, area, *piece.texturePiece, sx, sy);
    return c;
  });
}

// Prepares the draw and draws caller-supplied textured 2D vertices at once.
int PrepareAndDrawVertices(uint32_t flags, const SCREENVERTEX* vertices, int count, int primitive) {
  // The order matters: the preparation comes first, then the vertex format is selected, then the
  // draw. The vertices are read straight from the caller's memory during the call, so they need
  // not outlive it.
  Graphics_D3D9_PrepareDrawIfNeeded(flags);
  Graphics_D3D9_SelectBatchVertexFormat(2);
  DxApi_IDirect3DDevice9_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitive),
                                         static_cast<UINT>(Graphics_D3D9_PrimitiveCount(primitive, count)), vertices,
                                         sizeof(SCREENVERTEX));
  GraphSystem.DrawCallCount += 1;
  return 0;
}

// Equality within 0.01, tested from both sides so that the order of the arguments makes no
// difference; 10.005 and 10 are near, 10.02 and 10 are not.
bool Near(float a, float b) { return a == b || (a >= b - 0.01f && a < b + 0.01f) || (b >= a - 0.01f && b < a + 0.01f); }
bool Whole(float v) {
  // The fraction can sit just above 0 or just below 1 after rounding, so both ends count as whole:
  // 4.9995 leaves 0.9995 and passes, 2.5 leaves 0.5 and fails. The absolute value makes negative
  // positions work the same way.
  const float f = std::fabs(v - std::trunc(v));
  return f < 0.001f || f > 0.999f;
}

}  // namespace

// The integer x and y only build the box for the clip test; the corners come from xf and yf. Half
// a pixel is taken off because Direct3D 9 puts pixel centres on whole coordinates: a graph at 100
// starts at 99.5, the left edge of pixel 100.
int Graphics_D3D9_DrawGraphAt(int x, int y, float xf, float yf, GRAPHINFO* graph, GRAPHINFO* blend, int trans,
                              int integerPosition) {
  if (Graphics_D3D9_GetDevice() == nullptr || graph == nullptr) return -1;
  const RECT box{x, y, x + graph->width, y + graph->height};
  return DrawScaled(graph, blend, ImageFlags9(graph, trans, integerPosition != 0), box, xf - 0.5f, yf - 0.5f, 1.0f, 1.0f,
                    DrawSettings.ClipAreaF);
}

int Graphics_D3D9_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                     GRAPHINFO* graph, GRAPHINFO* blend, int trans, int integerRequest) {
  if (Graphics_D3D9_GetDevice() == nullptr || graph == nullptr) return -1;
  // A rectangle without width or height is refused by its integer corners, even if the float
  // corners differ.
  if (x1 == x2 || y1 == y2) return -1;
  // Corners given in reverse make the scale negative and so mirror the image: a 64 pixel wide
  // graph from 100 to 228 gets 2, from 228 to 100 it gets -2.
  const float sx = (x2f - x1f) / graph->widthf, sy = (y2f - y1f) / graph->heightf;
  const bool integer = integerRequest != 0 && DrawSettings.SamplingMode != 1;
  // Sorted, because a mirrored draw has its corners reversed and the clip test expects left before
  // right and top before bottom.
  const RECT box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  const float* a = DrawSettings.ClipAreaF;
  // The corners carry the half-pixel shift, so the area they are clamped to is shifted by the same
  // amount.
  const float area[4] = {a[0] - 0.5f, a[1] - 0.5f, a[2] - 0.5f, a[3] - 0.5f};
  return DrawScaled(graph, blend, ImageFlags9(graph, trans, integer), box, x1f - 0.5f, y1f - 0.5f, sx, sy, area);
}

// Picks a centre (cx, cy) and a pivot inside the graph (hw, hh) by sampling mode, size and scale,
// then places each corner relative to them. The cases exist to keep edges on pixel borders, where
// an unscaled image stays sharp. The last parameter is not used.
int Graphics_D3D9_DrawGraphRotated(int x, int y, float xf, float yf, double scale, double angle, GRAPHINFO* graph,
                                   GRAPHINFO* blend, int trans, int reverseX, int reverseY, int) {
  if (Graphics_D3D9_GetDevice() == nullptr || graph == nullptr) return -1;
  if (scale == 0.0) return -1;
  // Mirroring is a negative scale about the pivot, applied before the rotation, so the image flips
  // along its own axes and not along the screen's.
  const float sx = static_cast<float>(reverseX ? -scale : scale);
  const float sy = static_cast<float>(reverseY ? -scale : scale);
  float sine = 0.0f, cosine = 1.0f;
  const bool rotate = angle != 0.0;
  if (rotate) SinCos(static_cast<float>(angle), &sine, &cosine);
  float cx, cy, hw, hh;
  bool snap = false;
  bool centred;  // the corners are symmetric about the centre
  // True when the float centre carries no fraction beyond the integer one, within 0.00001. Only
  // then can the parity of the size decide the alignment below.
  const bool sameCentre = std::fabs(xf - static_cast<float>(x)) < 0.00001f && std::fabs(yf - static_cast<float>(y)) < 0.00001f;
  // Any other sampling mode than 0 takes the exact float centre, with no snapping and no regard to
  // odd or even sizes.
  if (DrawSettings.SamplingMode != 0) {
    cx = xf - 0.5f;
    cy = yf - 0.5f;
    hw = graph->widthf * 0.5f;
    hh = graph->heightf * 0.5f;
    centred = true;
  } else if (sameCentre) {
    const bool evenW = graph->width % 2 == 0, evenH = graph->height % 2 == 0;
    if (scale != 1.0) {
      cx = static_cast<float>(x) - 0.5f;
      cy = static_cast<float>(y) - 0.5f;
      hw = static_cast<float>(graph->width) * 0.5f;
      hh = static_cast<float>(graph->height) * 0.5f;
      centred = true;
    } else if (evenW && evenH) {
      // Both sizes even: the centre lies between two pixels. A 64 pixel wide graph at 100 runs
      // from 67.5 to 131.5 and covers pixels 68 to 131 exactly.
      cx = static_cast<float>(x) - 0.5f;
      cy = static_cast<float>(y) - 0.5f;
      hw = static_cast<float>(graph->width / 2);
      hh = static_cast<float>(graph->height / 2);
      centred = false;
    } else if (!evenW && !evenH) {
      // Both sizes odd: the centre is the middle of a pixel, so no half is taken off it. A 65
      // pixel wide graph at 100 runs from 67.5 to 132.5, with pixel 100 in the middle.
      cx = static_cast<float>(x);
      cy = static_cast<float>(y);
      hw = static_cast<float>(graph->width) * 0.5f;
      hh = static_cast<float>(graph->height) * 0.5f;
      centred = true;
    } else {
      cx = static_cast<float>(x);
      cy = static_cast<float>(y);
      // With one even and one odd side, the even side's pivot moves by half a pixel so that both
      // axes end on half coordinates: 64 wide at 100 runs from 68.5 to 132.5. The pivot is then no
      // longer the graph's middle, so the corners may not be reflected and centred stays false.
      hw = static_cast<float>(graph->width) * 0.5f - (evenW ? 0.5f : 0.0f);
      hh = static_cast<float>(graph->height) * 0.5f - (evenH ? 0.5f : 0.0f);
      centred = false;
    }
  } else {
    // With a fractional centre the position is taken from the integer x and y. Whether half a
    // pixel must come off depends on where the edges land, which is known only after rotation, so
    // snap leaves it to the corner step.
    cx = static_cast<float>(x);
    cy = static_cast<float>(y);
    hw = static_cast<float>(graph->width) * 0.5f;
    hh = static_cast<float>(graph->height) * 0.5f;
    snap = true;
    centred = false;
  }
  auto place = [&](const GRAPHDRAWVERTEX& v) {
    const float dx = (v.x - hw) * sx, dy = (v.y - hh) * sy;
    if (!rotate) return Corner9{cx + dx, cy + dy, v.u, v.v, v.x, v.y};
    // Screen y grows downwards, so a positive angle turns the image clockwise: with a sine of 1
    // and a cosine of 0, a point to the right of the centre moves below it.
    return Corner9{cx + dx * cosine - dy * sine, cy + dx * sine + dy * cosine, v.u, v.v, v.x, v.y};
  };
  // Reflection works only if the centre is the middle of the piece itself, which a graph split
  // into several pieces cannot offer. With a centre of 99.5 and a top left x of 67.5, the bottom
  // right x becomes 131.5.
  const bool reflect = centred && graph->drawPieceCount == 1;
  return DrawPieces(graph, blend, ImageFlags9(graph, trans, false), [&](const GRAPHDRAWPIECE& piece, int k) {
    // All four corners are worked out for each k, because the snapping below compares the top left
    // corner with its neighbours, whichever corner is asked for.
    Corner9 corners[4];
    corners[0] = place(piece.vertices[0]);
    corners[1] = place(piece.vertices[1]);
    if (reflect) {
      // The lower corners are the upper ones reflected through the centre.
      const GRAPHDRAWVERTEX& br = piece.vertices[3];
      const GRAPHDRAWVERTEX& bl = piece.vertices[2];
      corners[3] = Corner9{2 * cx - corners[0].x, 2 * cy - corners[0].y, br.u, br.v, br.x, br.y};
      corners[2] = Corner9{2 * cx - corners[1].x, 2 * cy - corners[1].y, bl.u, bl.v, bl.x, bl.y};
    } else {
      corners[2] = place(piece.vertices[2]);
      corners[3] = place(piece.vertices[3]);
    }
    Corner9 out = corners[k];
    if (snap) {
      // A whole-pixel edge of a quad that stands axis-aligned moves onto the pixel grid.
      const float tlx = corners[0].x, tly = corners[0].y;
      // The top left corner decides for all four, so the quad moves as a whole and keeps its size.
      // Its x equals the bottom left's at 0 or 180 degrees and the top right's at 90 or 270. At
      // 100, a 64 wide graph starts at 68 and moves to 67.5; a 65 wide one already starts at 67.5
      // and stays.
      if ((Near(tlx, corners[2].x) || Near(tlx, corners[1].x)) && Whole(tlx)) out.x -= 0.5f;
      if ((Near(tly, corners[2].y) || Near(tly, corners[1].y)) && Whole(tly)) out.y -= 0.5f;
    }
    return out;
  });
}

// The plain counterpart of the rotated draw: one centre rule for every size and scale, no
// snapping, and FastSinCos for the angle. An angle of 0 goes through the same formula with sine 0
// and cosine 1.
int Graphics_D3D9_DrawGraphRotatedFast(float x, float y, float scale, float angle, GRAPHINFO* graph,
                                       GRAPHINFO* blend, int trans, int reverseX, int reverseY) {
  if (Graphics_D3D9_GetDevice() == nullptr || graph == nullptr) return -1;
  if (scale == 0.0f) return -1;
  const float cx = x - 0.5f, cy = y - 0.5f;
  const float hw = graph->widthf * 0.5f, hh = graph->heightf * 0.5f;
  const float sx = reverseX ? -scale : scale, sy = reverseY ? -scale : scale;
  float sine = 0.0f, cosine = 1.0f;
  if (angle != 0.0f) FastSinCos(angle, &sine, &cosine);
  return DrawPieces(graph, blend, ImageFlags9(graph, trans, false), [&](const GRAPHDRAWPIECE& piece, int k) {
    const GRAPHDRAWVERTEX& v = piece.vertices[k];
    const float dx = (v.x - hw) * sx, dy = (v.y - hh) * sy;
    return Corner9{cx + dx * cosine - dy * sine, cy + dx * sine + dy * cosine, v.u, v.v, v.x, v.y};
  });
}

// Corners 1 to 4 are top left, top right, bottom left and bottom right. A single piece takes them
// directly; several pieces each get their share of the quad by interpolation.
int Graphics_D3D9_DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                GRAPHINFO* graph, GRAPHINFO* blend, int trans) {
  if (Graphics_D3D9_GetDevice() == nullptr || graph == nullptr || graph->drawPieceCount < 1) return -1;
  // The blend path works on whole pixels, so the casts drop the fraction toward zero: 10.9 becomes
  // 10.
  if (DrawSettings.BlendImageGraph > 0 && blend != nullptr)
    return Graphics_D3D9_DrawGraphQuadBlend(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                                            static_cast<int>(y2), static_cast<int>(x3), static_cast<int>(y3),
                                            static_cast<int>(x4), static_cast<int>(y4), graph, blend, trans);
  if (!D3D9Cache().InScene) Graphics_D3D9_BeginScene();
  Graphics_D3D9_StateCache_SetDrawTexture(TextureOf(graph->drawPieces()[0]));
  Graphics_D3D9_PrepareDrawIfNeeded(ImageFlags9(graph, trans, false));
  if (graph->drawPieceCount == 1)
    return Graphics_D3D9_DrawPieceQuad(x1, y1, x2, y2, x3, y3, x4, y4, &graph->drawPieces()[0], 0);
  const double c[4][2] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  for (int i = 0; i < graph->drawPieceCount; ++i) {
    const GRAPHDRAWPIECE& piece = graph->drawPieces()[i];
    float m[4][2];
    for (int k = 0; k < 4; ++k) {
      // t runs down the left and right edges, w across between them. A corner at x = 256 of a 512
      // wide graph has w = 0.5. Pieces that share a corner get the same point from this, so no gap
      // opens between them.
      const double t = piece.vertices[k].y / static_cast<double>(graph->heightf);
      const double w = piece.vertices[k].x / static_cast<double>(graph->widthf);
      for (int a = 0; a < 2; ++a) {
        const double left = c[0][a] + t * (c[2][a] - c[0][a]);
        const double right = c[1][a] + t * (c[3][a] - c[1][a]);
        m[k][a] = static_cast<float>(left + w * (right - left));
      }
    }
    Graphics_D3D9_DrawPieceQuad(m[0][0], m[0][1], m[1][0], m[1][1], m[2][0], m[2][1], m[3][0], m[3][1], &piece, 0);
  }
  return 0;
}

// Neither begins the scene nor prepares the draw, so the caller has to do both first, as
// DrawGraphQuad does. It binds the piece's texture itself and then draws two triangles or a grid.
int Graphics_D3D9_DrawPieceQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                const GRAPHDRAWPIECE* piece, int noSubdivision) {
  if (Graphics_D3D9_GetDevice() == nullptr || piece == nullptr || piece->texturePiece == nullptr) return -1;
  Graphics_D3D9_StateCache_SetDrawTexture(TextureOf(*piece));
  Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 1);
  const float ax = x1, ay = y1, bx = x2, by = y2, cx = x3, cy = y3, dx = x4, dy = y4;
  // Cross products at the first and the last corner; their signs tell which way the quad is wound.
  // For (0,0), (10,0), (0,10), (10,10) both are 100, and swapping left and right makes both
  // negative.
  const float k1 = (cy - ay) * (bx - ax) - (by - ay) * (cx - ax);
  const float k2 = (cx - dx) * (by - dy) - (bx - dx) * (cy - dy);
  const GRAPHDRAWVERTEX& tl = piece->vertices[0];
  const GRAPHDRAWVERTEX& br = piece->vertices[3];
  const float tw = static_cast<float>(piece->texturePiece->textureWidth);
  const float th = static_cast<float>(piece->texturePiece->textureHeight);
  // Opposite sides that agree to within a pixel make a parallelogram, over which two triangles map
  // the texture evenly. On other shapes the texture would bend visibly along the diagonal, which
  // the finer grid below spreads out.
  const bool parallelogram = std::fabs((bx - ax) - (dx - cx)) < 1 && std::fabs((by - ay) - (dy - cy)) < 1 &&
                             std::fabs((cx - ax) - (dx - bx)) < 1 && std::fabs((cy - ay) - (dy - by)) < 1;
  if (noSubdivision || parallelogram) {
    // Pulled in by 1/16 texel so that no neighbouring texel bleeds in at the edges.
    const float lu = tl.u + 0.0625f / tw, ru = piece->vertices[1].u - 0.0625f / tw;
    const float tv = tl.v + 0.0625f / th, bv = piece->vertices[2].v - 0.0625f / th;
    Corner9 c[4] = {{ax, ay, lu, tv, tl.x, tl.y}, {bx, by, ru, tv, br.x, tl.y}, {cx, cy, lu, bv, tl.x, br.y},
                   {dx, dy, ru, bv, br.x, br.y}};
    if (k1 <= 0 && k2 <= 0) std::swap(c[1], c[2]);  // the same triangles, wound the other way
    EmitQuad(c, nullptr);
    return 0;
  }
  // An 8 x 8 grid; the texture coordinates are inset by a thousandth of a pixel's span except on
  // the texture's own border.
  const float spanX = br.x - tl.x != 0 ? (br.u - tl.u) / (br.x - tl.x) : 0.0f;
  const float spanY = br.y - tl.y != 0 ? (br.v - tl.v) / (br.y - tl.y) : 0.0f;
  const float insetL = tl.u < 0.000001f ? 0.0f : spanX * 0.001f;
  const float insetR = br.u > 0.99999f ? 0.0f : spanX * -0.001f;
  const float insetT = tl.v < 0.000001f ? 0.0f : spanY * 0.001f;
  const float insetB = br.v > 0.99999f ? 0.0f : spanY * -0.001f;
  const float u0 = tl.u + insetL, u1 = br.u + insetR, v0 = tl.v + insetT, v1 = br.v + insetB;
  // Shared by all calls, so its contents count only until the next call fills it; DrawGridStrips
  // draws from it before this function returns.
  static VERTEX2D_TEX grid[64];
  const DWORD colour = D3D9Cache().DrawColor;
  for (int r = 0; r < 8; ++r) {
    // Eight points span seven steps, so the division by 7 puts the last row and column exactly on
    // the quad's far corners.
    const float t = static_cast<float>(r) / 7.0f;
    const float lx = ax + t * (cx - ax), ly = ay + t * (cy - ay);
    const float rx = bx + t * (dx - bx), ry = by + t * (dy - by);
    for (int col = 0; col < 8; ++col) {
      const float w = static_cast<float>(col) / 7.0f;
      grid[r * 8 + col] = {lx + w * (rx - lx), ly + w * (ry - ly), DrawSettings.DrawZ, 1.0f, colour,
                           u0 + w * (u1 - u0), v0 + t * (v1 - v0)};
    }
  }
  return Graphics_D3D9_DrawGridStrips(grid, 8, 8);
}

// Takes rows of perRow VERTEX2D_TEX vertices, stored row after row, and joins them into triangle
// strips. The indices are 16 bit, so the grid may hold no more than 65536 vertices.
int Graphics_D3D9_DrawGridStrips(const void* vertices, int perRow, int rows) {
  if (perRow < 2 || rows < 2) return -1;
  IDirect3DDevice9* device = Graphics_D3D9_GetDevice();
  if (device == nullptr) return 0;
  // This draw bypasses the vertex batch, so what is still waiting there has to go out first to
  // keep the drawing order.
  Graphics_D3D9_StateCache_FlushBeforeChange();
  std::vector<uint16_t> indices;
  auto draw = [&] {
    // A strip of n indices makes n - 2 triangles, so fewer than three draw nothing.
    if (indices.size() < 3) return;
    Graphics_D3D9_SelectBatchVertexFormat(2);
    DxApi_IDirect3DDevice9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, static_cast<UINT>(perRow * rows),
                                   static_cast<UINT>(indices.size() - 2), indices.data(), D3DFMT_INDEX16, vertices,
                                   sizeof(VERTEX2D_TEX));
    GraphSystem.DrawCallCount += 1;
    indices.clear();
  };
  for (int r = 0; r + 1 < rows; ++r) {
    // Keeps a strip to about 1000 indices by drawing before a row that would exceed it. The
    // indices stay valid after a split because each call passes the whole vertex range. An 8 x 8
    // grid needs 7 * 16 + 6 * 2 = 124 and goes out in one call.
    if (!indices.empty() && indices.size() + static_cast<size_t>(perRow) * 2 + 2 > 1000) draw();
    if (!indices.empty()) {
      // Joins two rows by triangles without area: after ...15, 7 come 7 and 16, then the next row
      // starts with 16, 8. Adding exactly two indices also keeps the winding of the following
      // triangles unchanged.
      indices.push_back(indices.back());
      indices.push_back(static_cast<uint16_t>((r + 1) * perRow));
    }
    for (int i = 0; i < perRow; ++i) {
      indices.push_back(static_cast<uint16_t>((r + 1) * perRow + i));
      indices.push_back(static_cast<uint16_t>(r * perRow + i));
    }
  }
  draw();
  return 0;
}

int Graphics_D3D9_DrawGraphQuadBlend(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPHINFO* graph,
                                     GRAPHINFO* blend, int trans) {
  if (Graphics_D3D9_GetDevice() == nullptr || graph == nullptr) return -1;
  // An upright rectangle, mirrored or not, needs no per-triangle mapping and goes to the stretched
  // draw, which also clips it.
  if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
    return Graphics_D3D9_DrawGraphStretched(x1, y1, x4, y4, static_cast<float>(x1), static_cast<float>(y1),
                                            static_cast<float>(x4), static_cast<float>(y4), graph, blend, trans, 1);
  Graphics_D3D9_StateCache_FlushBeforeChange();
  const float fx[4] = {static_cast<float>(x1), static_cast<float>(x2), static_cast<float>(x3), static_cast<float>(x4)};
  const float fy[4] = {static_cast<float>(y1), static_cast<float>(y2), static_cast<float>(y3), static_cast<float>(y4)};
  const float w = graph->widthf, h = graph->heightf;
  // The same winding test as k1 in DrawPieceQuad. For a quad wound the other way, the second and
  // third corners trade places, which 3 - k does below for 1 and 2.
  const bool flip = (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fy[1] - fy[0]) * (fx[2] - fx[0]) <= 0;
  return DrawPieces(graph, blend, ImageFlags9(graph, trans, true), [&](const GRAPHDRAWPIECE& piece, int k) {
    const int corner = flip && (k == 1 || k == 2) ? 3 - k : k;
    const GRAPHDRAWVERTEX& v = piece.vertices[corner];
    Corner9 c{0, 0, v.u, v.v, v.x, v.y};
    // The quad is treated as two triangles split from corner 2 to corner 3, and the flag picks the
    // one whose mapping applies: from corner 1 here, from corner 4 in the other branch. On the
    // split line itself, where v.x / w + v.y / h is 1, both give the same point, so the halves
    // meet without a gap.
    if (piece.onDiagonal[corner]) {
      c.x = fx[0] - 0.5f + v.x * (fx[1] - fx[0]) / w + v.y * (fx[2] - fx[0]) / h;
      c.y = fy[0] - 0.5f + v.x * (fy[1] - fy[0]) / w + v.y * (fy[2] - fy[0]) / h;
    } else {
      // Measured back from corner 4: a vertex at (w, h) lands exactly on it, less the half pixel.
      c.x = fx[3] - 0.5f + (v.x - w) * (fx[3] - fx[2]) / w + (v.y - h) * (fx[3] - fx[1]) / h;
      c.y = fy[3] - 0.5f + (v.x - w) * (fy[3] - fy[2]) / w + (v.y - h) * (fy[3] - fy[1]) / h;
    }
    return c;
  });
}

// Draws quads of four vertices each, in the order top left, top right, bottom left, bottom right,
// at the positions given, with no half-pixel shift. The graph must consist of one piece, since the
// caller's texture coordinates refer to a single texture. An empty list succeeds without drawing.
int Graphics_D3D9_DrawQuadList(const QUADLIST_REQUEST* request, GRAPHINFO* graph, GRAPHINFO* blend) {
  if (Graphics_D3D9_GetDevice() == nullptr || request == nullptr || graph == nullptr) return -1;
  if (graph->drawPieceCount != 1) return -1;
  if (request->quadCount <= 0 || request->vertices == nullptr) return 0;
  if (!D3D9Cache().InScene) Graphics_D3D9_BeginScene();
  const GRAPHDRAWPIECE& piece = graph->drawPieces()[0];
  const GRAPHDRAWPIECE* blendPiece = Graphics_Hardware_BlendPiece(graph, blend, 0);
  BindPiece(piece, blendPiece, false);
  Graphics_D3D9_PrepareDrawIfNeeded(ImageFlags9(graph, request->trans, false));
  // The piece was bound without renewing the stage blend, so a change still pending after the
  // preparation is applied here, once for all quads.
  if (D3D9Cache().StageSettingsDirty || D3D9Cache().TextureChanged) Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 1);
  const bool screen = DrawSettings.BlendImageExtra[2] == 1;
  for (int q = 0; q < request->quadCount; ++q) {
    const QUADLIST_VERTEX* v = request->vertices + 4 * q;
    Corner9 c[4];
    for (int k = 0; k < 4; ++k) {
      // Blend coordinates follow the quad on the screen, else the graph piece's own corners.
      const GRAPHDRAWVERTEX& own = piece.vertices[k];
      c[k] = Corner9{v[k].x, v[k].y, v[k].u, v[k].v, screen ? v[k].x : own.x, screen ? v[k].y : own.y};
    }
    EmitQuad(c, blendPiece);
  }
  return 0;
}

// Draws the caller's vertices at once, outside the batch. Without a graph, or with a piece index
// out of range, it goes on without a texture instead of failing.
int Graphics_D3D9_DrawUserVertices(const SCREENVERTEX* vertices, int count, int primitive, GRAPHINFO* graph,
                                   uint32_t flags, int threeD, int pieceIndex) {
  IDirect3DDevice9* device = Graphics_D3D9_GetDevice();
  if (device == nullptr || vertices == nullptr || count <= 0) return -1;
  Graphics_D3D9_StateCache_FlushBeforeChange();
  if (!D3D9Cache().InScene) Graphics_D3D9_BeginScene();
  // A blend texture left over from an earlier draw would otherwise stay bound, and these vertices
  // are drawn without a blend image.
  if (D3D9Cache().BlendTexture != nullptr) Graphics_D3D9_StateCache_SetBlendTexture(nullptr, 0, 0);
  // The two sets differ only in 0x880, the same bits that DrawFilterVertices takes away when
  // threeD is 0.
  flags |= threeD ? 0x58F8u : 0x5078u;
  if (graph != nullptr && pieceIndex >= 0 && pieceIndex < graph->drawPieceCount) {
    // The caller's own trans and integer bits are passed back in, so this only adds the image and
    // alpha flags.
    flags |= ImageFlags9(graph, (flags & kD3D9DrawTrans) != 0, (flags & kD3D9DrawInteger) != 0);
    Graphics_D3D9_StateCache_SetDrawTexture(TextureOf(graph->drawPieces()[pieceIndex]));
  } else {
    Graphics_D3D9_StateCache_SetDrawTexture(nullptr);
  }
  return PrepareAndDrawVertices(flags, vertices, count, primitive);
}

// source is a shadow map handle when shadowMap is set, otherwise a GRAPHINFO pointer cast to an
// integer. With fillCoordinates nonzero, the caller's array is written to, so it must be
// modifiable.
int Graphics_D3D9_DrawFilterVertices(SCREENVERTEX* vertices, int count, int primitive, intptr_t source,
                                     uint32_t flags, int fillCoordinates, int threeD, int reverseX, int reverseY,
                                     int pieceIndex, int shadowMap) {
  IDirect3DDevice9* device = Graphics_D3D9_GetDevice();
  if (device == nullptr || vertices == nullptr || count <= 0) return -1;
  flags |= 0x58F8u;
  // Only the value 1 drops these bits; other nonzero values still fill the coordinates. With 1 and
  // threeD at 0, 0x58F8 shrinks to 0x1000. Bits the caller passed in are cleared too, so this has
  // to come before the image flags are added.
  if (fillCoordinates == 1) flags &= ~0x4078u;
  if (!threeD) flags &= ~0x880u;
  IDirect3DTexture9* texture = nullptr;
  const GRAPHDRAWPIECE* piece = nullptr;
  if (shadowMap) {
    auto* record = Handle_GetRecordOfType<SHADOWMAPHANDLEDATA>(static_cast<int>(source), HANDLETYPE_SHADOWMAP, 0);
    // Leaves before the batch is flushed or any texture is changed, so a dead handle has no effect
    // on the drawing state.
    if (record == nullptr || record->backend == nullptr) return -1;
    texture = static_cast<IDirect3DTexture9*>(record->backend->objects[0]);
  } else {
    auto* graph = reinterpret_cast<GRAPHINFO*>(source);
    if (graph != nullptr && pieceIndex >= 0 && pieceIndex < graph->drawPieceCount) {
      piece = &graph->drawPieces()[pieceIndex];
      texture = TextureOf(*piece);
      flags |= ImageFlags9(graph, (flags & kD3D9DrawTrans) != 0, (flags & kD3D9DrawInteger) != 0);
    }
  }
  Graphics_D3D9_StateCache_FlushBeforeChange();
  if (!D3D9Cache().InScene) Graphics_D3D9_BeginScene();
  if (D3D9Cache().BlendTexture != nullptr) Graphics_D3D9_StateCache_SetBlendTexture(nullptr, 0, 0);
  Graphics_D3D9_StateCache_SetDrawTexture(texture);
  if (fillCoordinates && piece != nullptr) {
    // TL, TR, BL, BR, BL, TR of the piece, mirrored where asked.
    const GRAPHDRAWVERTEX* pv = piece->vertices;
    // Mirroring swaps the texture coordinates and leaves the positions alone, so the quad stays
    // where the caller put it.
    const float left = reverseX ? pv[1].u : pv[0].u, right = reverseX ? pv[0].u : pv[1].u;
    const float top = reverseY ? pv[2].v : pv[0].v, bottom = reverseY ? pv[0].v : pv[2].v;
    const float us[6] = {left, right, left, right, left, right};
    const float vs[6] = {top, top, bottom, bottom, bottom, top};
    // Only whole groups of six are filled: of 14 vertices the first 12 get new coordinates and the
    // last two keep theirs.
    for (int i = 0; i + 6 <= count; i += 6)
      for (int k = 0; k < 6; ++k) {
        vertices[i + k].u = us[k];
        vertices[i + k].v = vs[k];
      }
  }
  return PrepareAndDrawVertices(flags, vertices, count, primitive);
}

// A 2D draw with the graph's first piece; the four unnamed parameters have no effect.
int Graphics_D3D9_DrawVertexList2D(const SCREENVERTEX* vertices, int count, int primitive, GRAPHINFO* graph,
                                   int trans, int, int, int, int) {
  return Graphics_D3D9_DrawUserVertices(vertices, count, primitive, graph, trans ? kD3D9DrawTrans : 0u, 0, 0);
}

}  // namespace ZeRad
