// The graphics front end on the software renderer: graph records and sub-graphs, texture
// splitting, draw state, clip areas, the fit rectangle, span builders, capture and the draw
// scripts against their golden pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>
#include <filesystem>
#include <string>

#include "library/core/base_functions.h"
#include "library/core/memory.h"
#include "library/graphics/graphics_fixture.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_software.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shadow_map.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/png_libpng.h"
#include "library/system/library_init.h"

namespace ZeRad {
namespace {

class GraphicsTest : public GraphicsAloneTest {
 protected:

  int MakeGraph(int w, int h, uint32_t argb = 0xFF336699) {
    BASEIMAGE image{};
    EXPECT_EQ(CreateARGB8BaseImage(w, h, &image), 0);
    auto* p = static_cast<uint32_t*>(image.Pixels);
    for (int i = 0; i < image.Pitch / 4 * h; ++i) p[i] = argb;
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 1, 0);
    FreeBaseImage(&image);
    return graph;
  }
};

TEST_F(GraphicsTest, StartChoosesSoftwareWhenNoDeviceExists) {
  EXPECT_EQ(Graphics_BackendSelector, kGraphicsBackendSoftware);
  EXPECT_EQ(IsHardwareRendering(), 0);
  EXPECT_EQ(GraphSystem.RenderTargetCount, 1);
  EXPECT_TRUE(MemImg_IsValid(&Graphics_SoftScreen));
  EXPECT_EQ(Graphics_Start(), 0);            // a second start changes nothing
  EXPECT_EQ(SetUseHardwareRendering(0), -1);  // pre-start settings are refused now
  EXPECT_EQ(SelectGraphicsBackend(4), -1);
}

TEST_F(GraphicsTest, SplitTextureSizes) {
  int sizes[kGraphMaxTexturePieces];
  ASSERT_EQ(Graphics_Image_SplitTextureSizes(5000, 4096, 0, sizes), 2);
  EXPECT_EQ(sizes[0], 4096);
  EXPECT_EQ(sizes[1], 1024);
  ASSERT_EQ(Graphics_Image_SplitTextureSizes(4096, 4096, 0, sizes), 1);
  EXPECT_EQ(sizes[0], 4096);
  Graphics_TextureCaps.powerOfTwoOnly = 1;
  ASSERT_EQ(Graphics_Image_SplitTextureSizes(300, 4096, 0, sizes), 1);
  EXPECT_EQ(sizes[0], 512);
  Graphics_TextureCaps.powerOfTwoOnly = 0;
}

TEST_F(GraphicsTest, TexturePiecesOfAHardwareSource) {
  GRAPHCREATE_PARAM p;
  Graphics_Image_InitCreateParam(&p);
  p.maxTextureSize = 4096;
  GRAPHTEXPIECE pieces[kGraphMaxTexturePieces];
  ASSERT_EQ(Graphics_Image_LayOutTexturePieces(&p, 5000, 300, 0, pieces), 2);
  EXPECT_EQ(pieces[1].x, 4096);
  EXPECT_EQ(pieces[1].textureWidth, 1024);
  EXPECT_EQ(pieces[1].usedWidth, 904);
  EXPECT_EQ(pieces[1].usedHeight, 300);
  p.drawable = 1;
  EXPECT_EQ(Graphics_Image_LayOutTexturePieces(&p, 5000, 300, 0, pieces), -1);
  p.drawable = 0;
  // A device that takes only squares gets the rest of a wide piece as squares to its right.
  Graphics_TextureCaps.squareOnly = 1;
  ASSERT_EQ(Graphics_Image_LayOutTexturePieces(&p, 300, 100, 0, pieces), 3);
  Graphics_TextureCaps.squareOnly = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pieces[i].x, 100 * i);
    EXPECT_EQ(pieces[i].textureWidth, 100);
    EXPECT_EQ(pieces[i].textureHeight, 100);
  }
}

// A device of small textures (256) splits an image past 8192 pixels into more than 32 pieces a
// side: every pixel still lies in a piece, and an image that would need more pieces than a
// graph holds is refused, not cut short.
TEST_F(GraphicsTest, TexturePiecesCoverATallImageOnSmallTextures) {
  GRAPHCREATE_PARAM p;
  Graphics_Image_InitCreateParam(&p);
  p.maxTextureSize = 256;
  GRAPHTEXPIECE pieces[kGraphMaxTexturePieces];
  for (const int height : {8193, 9000, 16000}) {
    const int count = Graphics_Image_LayOutTexturePieces(&p, 300, height, 0, pieces);
    ASSERT_GT(count, 0) << height;
    int64_t covered = 0;
    for (int i = 0; i < count; ++i) {
      EXPECT_LE(pieces[i].textureHeight, 256) << height;
      covered += int64_t{pieces[i].usedWidth} * pieces[i].usedHeight;
    }
    EXPECT_EQ(covered, int64_t{300} * height) << height;
  }
  EXPECT_EQ(Graphics_Image_LayOutTexturePieces(&p, 1, 256 * kGraphMaxTexturePieces + 1, 0, pieces), -1);
  EXPECT_EQ(Graphics_Image_LayOutTexturePieces(&p, 2048, 9000, 0, pieces), -1);  // 8 x 36 pieces
}

TEST_F(GraphicsTest, SubGraphsShareTheSourceAndClipToIt) {
  const int parent = MakeGraph(64, 32);
  ASSERT_NE(parent, -1);
  EXPECT_EQ(CreateSubGraph(64, 0, 8, 8, parent), -1);
  const int sub = CreateSubGraph(40, 8, 100, 8, parent);
  ASSERT_NE(sub, -1);
  int w = 0, h = 0;
  EXPECT_EQ(GetGraphDimensions(sub, &w, &h), 0);
  EXPECT_EQ(w, 24);
  const int subsub = CreateSubGraph(4, 2, 8, 4, sub);
  GRAPHINFO* info = Graphics_Image_GetGraphInfo(subsub);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->useX, 44);
  EXPECT_EQ(info->useY, 10);
  EXPECT_EQ(info->source->userCount, 3);
  int deleted = -1;
  ASSERT_EQ(SetGraphDeletedFlag(parent, &deleted), 0);
  EXPECT_EQ(ReleaseHandle(parent), 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(info->source->userCount, 2);
  EXPECT_EQ(DrawGraphAt(0, 0, subsub, 0), 0);
  EXPECT_EQ(DrawGraphAt(0, 0, parent, 0), -1);
}

// Raw pixel of a graph's software view.
uint32_t RawPixel(int graph, int x, int y) {
  const MEMIMG& v = Graphics_Image_GetGraphInfo(graph)->soft;
  uint32_t value = 0;
  std::memcpy(&value, v.pixels + y * v.store->pitch + x * v.store->bytesPerPixel,
              static_cast<size_t>(v.store->bytesPerPixel));
  return value;
}

TEST_F(GraphicsTest, FillReachesEveryKindOfSoftwareGraph) {
  // A graph with alpha takes the colour and the alpha, which the rasterizer cannot draw.
  const int alpha = MakeGraph(8, 8, 0x80FFFFFF);
  ASSERT_EQ(Graphics_Image_GetGraphInfo(alpha)->soft.store->alphaFlag, 1u);
  EXPECT_EQ(FillGraph(alpha, 10, 20, 30, 300), 0);
  EXPECT_EQ(RawPixel(alpha, 7, 7), 0xFF0A141Eu);
  // A piece fills only its own rectangle.
  const int piece = CreateSubGraph(2, 2, 3, 3, alpha);
  EXPECT_EQ(FillGraph(piece, 0, 0, 0, 0), 0);
  EXPECT_EQ(RawPixel(alpha, 3, 3), 0u);
  EXPECT_EQ(RawPixel(alpha, 5, 5), 0xFF0A141Eu);
  EXPECT_EQ(FillGraphRect(alpha, 6, 0, -2, 8, 0, 0, 0, 0), 0);  // empty, not x 4..6
  EXPECT_EQ(RawPixel(alpha, 5, 0), 0xFF0A141Eu);
  // A palette graph takes the nearest colour of its own palette.
  BASEIMAGE pal{};
  ASSERT_EQ(CreatePAL8BaseImage(4, 4, &pal, 0), 0);
  std::memset(pal.Pixels, 0, static_cast<size_t>(pal.Pitch) * 4);
  std::memset(pal.ColorFormat.Palette, 0, sizeof(pal.ColorFormat.Palette));
  pal.ColorFormat.Palette[7][2] = 200;  // entry 7: red 200, every other one black
  const int indexed = CreateGraphFromBaseImage(&pal, nullptr, 1, 0);
  FreeBaseImage(&pal);
  ASSERT_EQ(Graphics_Image_GetGraphInfo(indexed)->soft.store->paletteFlag, 1u);
  EXPECT_EQ(FillGraph(indexed, 190, 0, 0, 255), 0);
  EXPECT_EQ(RawPixel(indexed, 3, 3), 7u);
  // A plain graph wider than the draw area is filled whole when it is not the draw target.
  const int wide = CreateBlankGraph(700, 4);
  SetDrawClipArea(0, 0, 100, 100);
  EXPECT_EQ(FillGraph(wide, 0, 255, 0, 255), 0);
  EXPECT_EQ(RawPixel(wide, 699, 3) & 0xFFFFFF, 0x00FF00u);
  // As the draw target it keeps to its draw area.
  ASSERT_EQ(SetDrawTarget(wide), 0);
  SetDrawClipArea(0, 0, 10, 4);
  EXPECT_EQ(FillGraph(wide, 0, 0, 255, 255), 0);
  EXPECT_EQ(RawPixel(wide, 9, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(RawPixel(wide, 10, 0) & 0xFFFFFF, 0x00FF00u);
}

// A palette graph in subtract mode at parameter 0 still subtracts, with amounts 0: each covered
// screen pixel gets the guard bits of green and red and loses its fourth byte, through every
// draw that reaches the rasterizer (unscaled, stretched, turned, mirrored and on a quadrangle).
// A full-colour graph under the same state leaves the screen alone.
TEST_F(GraphicsTest, APaletteGraphSubtractsAmountsZeroAtParameterZero) {
  BASEIMAGE pal{};
  ASSERT_EQ(CreatePAL8BaseImage(4, 4, &pal, 0), 0);
  std::memset(pal.Pixels, 0, static_cast<size_t>(pal.Pitch) * 4);
  std::memset(pal.ColorFormat.Palette, 255, sizeof(pal.ColorFormat.Palette[0]));  // entry 0 white
  const int indexed = CreateGraphFromBaseImage(&pal, nullptr, 1, 0);
  FreeBaseImage(&pal);
  ASSERT_EQ(Graphics_Image_GetGraphInfo(indexed)->soft.store->paletteFlag, 1u);
  const int direct = MakeGraph(4, 4, 0xFFFFFFFF);
  SetBlendMode(3, 0);
  struct Draw {
    const char* name;
    int (*draw)(int graph);
    int x, y;
  };
  const Draw draws[] = {
      {"unscaled", [](int g) { return DrawGraphAt(100, 100, g, 0); }, 101, 101},
      {"stretched", [](int g) { return DrawGraphStretched(100, 100, 116, 116, g, 0); }, 108, 108},
      {"turned", [](int g) { return DrawGraphRotatedF(200, 200, 2.0, 0.5, g, 0); }, 200, 200},
      {"mirrored", [](int g) { return DrawGraphRotatedF(200, 200, 2.0, 0.0, g, 0, 1, 0); }, 200, 200},
      {"quadrangle", [](int g) { return DrawGraphQuadF(300, 300, 320, 300, 320, 320, 300, 320, g, 0); }, 310, 310},
  };
  const MemImgRect whole{0, 0, Graphics_SoftScreen.width, Graphics_SoftScreen.height};
  auto screenPixel = [](int x, int y) {
    uint32_t value = 0;
    std::memcpy(&value, Graphics_SoftScreen.pixels + y * Graphics_SoftScreen.store->pitch + x * 4, 4);
    return value;
  };
  for (const Draw& d : draws) {
    SCOPED_TRACE(d.name);
    MemImg_ClearRect(&Graphics_SoftScreen, &whole, 0x12345678);
    ASSERT_EQ(d.draw(indexed), 0);
    EXPECT_EQ(screenPixel(d.x, d.y), 0x00355778u);
    EXPECT_EQ(screenPixel(0, 0), 0x12345678u);
    MemImg_ClearRect(&Graphics_SoftScreen, &whole, 0x12345678);
    ASSERT_EQ(d.draw(direct), 0);
    EXPECT_EQ(screenPixel(d.x, d.y), 0x12345678u);
  }
}

// A software graph with alpha as the draw target takes stretched draws; a draw of the source's
// own size is the unscaled copy, which leaves such a target alone.
TEST_F(GraphicsTest, AGraphWithAlphaAsTheDrawTargetTakesStretchedDraws) {
  const int target = MakeGraph(8, 8, 0x80000000);
  ASSERT_EQ(Graphics_Image_GetGraphInfo(target)->soft.store->alphaFlag, 1u);
  const int red = CreateBlankGraph(2, 2, 0);
  ASSERT_EQ(FillGraph(red, 255, 0, 0, 255), 0);
  ASSERT_EQ(SetDrawTarget(target), 0);
  EXPECT_EQ(DrawGraphAt(0, 0, red, 0), 0);
  EXPECT_EQ(RawPixel(target, 1, 1), 0x80000000u);
  EXPECT_EQ(DrawGraphStretched(0, 0, 8, 8, red, 0), 0);
  EXPECT_EQ(RawPixel(target, 5, 5) & 0xFFFFFF, 0xFF0000u);
  SetDrawTarget(kDrawTargetBackScreen);
}

TEST_F(GraphicsTest, APaletteGraphKeysTheIndexOfTheTransparentColour) {
  ASSERT_EQ(SetTransparentColor(0, 255, 0), 0);
  for (const int bits : {32, 16}) {
    SCOPED_TRACE(bits);
    GraphCreate.ColorBits = bits;
    BASEIMAGE pal{};
    ASSERT_EQ(CreatePAL8BaseImage(4, 4, &pal, 0), 0);
    std::memset(pal.Pixels, 0, static_cast<size_t>(pal.Pitch) * 4);
    for (auto& entry : pal.ColorFormat.Palette) {
      entry[0] = entry[1] = entry[3] = 0;
      entry[2] = 200;  // red
    }
    pal.ColorFormat.Palette[5][1] = 255;  // entry 5: the key's green beside red...
    pal.ColorFormat.Palette[5][2] = 0;    // ...and without it
    const int indexed = CreateGraphFromBaseImage(&pal, nullptr, 1, 0);
    FreeBaseImage(&pal);
    GraphCreate.ColorBits = 0;
    const MEMIMG_STORE* store = Graphics_Image_GetGraphInfo(indexed)->soft.store;
    ASSERT_EQ(store->paletteFlag, 1u);
    EXPECT_EQ(store->kind, bits == 32 ? kMemImgKind32 : kMemImgKind16);
    EXPECT_EQ(store->colorKey, 5u);
  }
}

// A hardware source cut into a 3 x 2 grid of 100 x 50 texture pieces in 128 x 64 textures: a
// graph over all of them gets six draw pieces (the record grows past its four inline ones), a
// sub-graph inside one piece exactly one, and a sub-graph of that sub-graph keeps positions in
// the source and load positions in the loaded image.
TEST_F(GraphicsTest, DrawPiecesOfAHardwareSource) {
  GRAPHTEXPIECE pieces[6];
  for (int i = 0; i < 6; ++i)
    pieces[i] = GRAPHTEXPIECE{nullptr, (i % 3) * 100, (i / 3) * 50, 100, 50, 128, 64};
  GRAPHSOURCE source{};
  source.userCount = 1;
  source.format.hardwareTexture = 1;
  source.width = 300;
  source.height = 100;
  source.movie = -1;
  source.pieceCount = 6;
  source.pieces = pieces;
  const int graph = Handle_Allocate(HANDLETYPE_GRAPH, 0, -1);
  ASSERT_NE(graph, -1);
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph, 1);
  g->source = &source;
  g->width = 300;
  g->height = 100;
  g->widthf = 300.0f;
  g->heightf = 100.0f;
  g->loadX = 7;
  g->loadY = 3;
  ASSERT_EQ(Graphics_Image_BuildDrawPieces(graph), 0);
  g = Graphics_Image_GetGraphInfo(graph, 1);
  ASSERT_EQ(g->drawPieceCount, 6);
  const GRAPHDRAWPIECE& last = g->drawPieces()[5];
  EXPECT_EQ(last.x, 200);
  EXPECT_EQ(last.y, 50);
  EXPECT_EQ(last.textureX, 0);
  EXPECT_EQ(last.width, 100);
  EXPECT_EQ(last.texturePiece, &pieces[5]);
  EXPECT_FLOAT_EQ(last.vertices[3].x, 300.0f);
  EXPECT_FLOAT_EQ(last.vertices[3].u, 100.0f / 128.0f);
  EXPECT_FLOAT_EQ(last.vertices[3].v, 50.0f / 64.0f);
  // The anti-diagonal runs from (300, 0) to (0, 100): every corner of the last piece lies below
  // it; of the top-right piece only (200, 0) lies on or above it, the first piece lies wholly on or above it.
  for (int v = 0; v < 4; ++v) EXPECT_EQ(last.onDiagonal[v], 0) << v;
  const GRAPHDRAWPIECE& topRight = g->drawPieces()[2];
  EXPECT_EQ(topRight.onDiagonal[0], 1);
  EXPECT_EQ(topRight.onDiagonal[2], 0);
  for (int v = 0; v < 4; ++v) EXPECT_EQ(g->drawPieces()[0].onDiagonal[v], 1) << v;

  const int inside = CreateSubGraph(110, 10, 80, 30, graph);
  ASSERT_NE(inside, -1);
  GRAPHINFO* s = Graphics_Image_GetGraphInfo(inside);
  ASSERT_EQ(s->drawPieceCount, 1);
  EXPECT_EQ(s->drawPieces()[0].texturePiece, &pieces[1]);
  EXPECT_EQ(s->drawPieces()[0].textureX, 10);
  EXPECT_EQ(s->drawPieces()[0].textureY, 10);
  EXPECT_FLOAT_EQ(s->drawPieces()[0].vertices[0].u, 10.0f / 128.0f);
  const int nested = CreateSubGraph(5, 5, 100, 100, inside);
  ASSERT_NE(nested, -1);
  GRAPHINFO* n = Graphics_Image_GetGraphInfo(nested);
  EXPECT_EQ(n->useX, 115);
  EXPECT_EQ(n->useY, 15);
  EXPECT_EQ(n->loadX, 122);
  EXPECT_EQ(n->loadY, 18);
  EXPECT_EQ(n->width, 75);
  EXPECT_EQ(n->height, 25);
  EXPECT_EQ(source.userCount, 3);
  // The source is ours: take it back before the records go, so no back end is asked to free it.
  for (const int h : {nested, inside, graph}) {
    Graphics_Image_GetGraphInfo(h, 1)->source = nullptr;
    ReleaseHandle(h);
  }
}

// Releasing the graph that is the draw target sends drawing to the front screen.
TEST_F(GraphicsTest, DeletingTheDrawTargetDrawsOnTheFrontScreen) {
  const int target = CreateDrawableGraph(32, 32);
  ASSERT_NE(target, -1);
  ASSERT_EQ(SetDrawTarget(target), 0);
  EXPECT_EQ(ReleaseHandle(target), 0);
  EXPECT_EQ(DrawSettings.DrawTarget[0], kDrawTargetFrontScreen);
  EXPECT_EQ(DrawRectangle(0, 0, 4, 4, 0xFFFFFF, 1), 0);
}

TEST_F(GraphicsTest, SmallGraphQueries) {
  const int parent = MakeGraph(16, 8);
  // Float coordinates are held to the same bounds as the integers.
  EXPECT_EQ(CreateSubGraphF(4, 4.0f, 0, 0.0f, 4, 4.0f, 4, 4.0f, parent) != -1, true);
  EXPECT_EQ(CreateSubGraphF(4, 16.0f, 0, 0.0f, 4, 4.0f, 4, 4.0f, parent), -1);
  EXPECT_EQ(CreateSubGraphF(4, 4.0f, 0, -1.0f, 4, 4.0f, 4, 4.0f, parent), -1);
  // A ShadowMap handle answers the size queries like a graph.
  const int map = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  ASSERT_NE(map, -1);
  Graphics_ShadowMap_GetInfo(map)->width = 256;
  Graphics_ShadowMap_GetInfo(map)->height = 128;
  int w = 0, h = 0;
  EXPECT_EQ(GetGraphDimensions(map, &w, &h), 0);
  EXPECT_EQ(h, 128);
  EXPECT_EQ(GetGraphTextureDimensions(map, &w, nullptr), 0);
  EXPECT_EQ(w, 256);
  ReleaseHandle(map);
  EXPECT_EQ(GetGraphDimensions(map, &w, &h), -1);
  // The internal noise graph is made once and made again after the internal graphs go.
  const int noise = Graphics_Image_GetSsaoNoiseGraph();
  ASSERT_NE(noise, -1);
  EXPECT_EQ(Graphics_Image_GetSsaoNoiseGraph(), noise);
  EXPECT_EQ(GetGraphDimensions(noise, &w, &h), 0);
  EXPECT_EQ(w, 4);
  Graphics_Image_DeleteInternalGraphs();
  EXPECT_FALSE(Graphics_Image_IsValidGraph(noise));
  EXPECT_NE(Graphics_Image_GetSsaoNoiseGraph(), -1);
  EXPECT_NE(Graphics_Image_GetWhiteGraph(), -1);
}

TEST_F(GraphicsTest, ClipToTexturePieces) {
  GRAPHTEXPIECE tex{nullptr, 256, 0, 100, 64, 128, 64};
  GRAPHDRAWPIECE draw{};
  draw.x = 56;  // the piece starts 56 pixels into the graph, 10 texels into its texture
  draw.textureX = 10;
  draw.width = 90;
  draw.height = 64;
  const POINT offset{5, 0};
  RECT t{}, i{};
  ASSERT_EQ(Graphics_Image_ClipToSourceTexture(&draw, &offset, 40, 8, 50, 2, &t, &i, 0), 0);
  EXPECT_EQ(t, (RECT{10, 2, 44, 10}));
  EXPECT_EQ(i, (RECT{11, 0, 45, 8}));
  ASSERT_EQ(Graphics_Image_ClipToSourceTexture(&draw, &offset, 40, 8, 50, 2, &t, &i, 1), 0);
  EXPECT_EQ(t, (RECT{12, 4, 44, 12}));
  EXPECT_EQ(Graphics_Image_ClipToSourceTexture(&draw, nullptr, 6, 8, 50, 2, &t, &i, 0), -1);
  ASSERT_EQ(Graphics_Image_ClipToDrawPiece(&tex, nullptr, 20, 20, 300, 50, &t, &i, 0), 0);
  EXPECT_EQ(t, (RECT{44, 50, 64, 64}));
  EXPECT_EQ(i, (RECT{0, 0, 20, 14}));
  EXPECT_EQ(Graphics_Image_ClipToDrawPiece(&tex, nullptr, 20, 20, 356, 0, &t, &i, 0), -1);
}

TEST_F(GraphicsTest, DrawBaseImageLeavesNoGraphBehind) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(4, 4, &image), 0);
  std::memset(image.Pixels, 0x40, static_cast<size_t>(image.Pitch) * 4);
  const int before = GetGraphHandleCount();
  SetDrawClipArea(0, 0, 640, 480);
  EXPECT_EQ(DrawBaseImageAt(100, 50, &image), 0);
  EXPECT_EQ(ReadDrawTargetPixel(103, 53), 0x404040);
  EXPECT_EQ(ReadDrawTargetPixel(104, 53), 0);
  EXPECT_EQ(GetGraphHandleCount(), before);
  FreeBaseImage(&image);
}

TEST_F(GraphicsTest, DeleteAllKeepsKeptGraphs) {
  const int kept = MakeGraph(4, 4);
  Graphics_Image_GetGraphInfo(kept)->keep = 1;
  SetCreateGraphDeletableFlag(0);
  const int fixed = MakeGraph(4, 4);
  SetCreateGraphDeletableFlag(1);
  const int plain = MakeGraph(4, 4);
  DeleteAllGraphs();
  EXPECT_TRUE(Graphics_Image_IsValidGraph(kept));
  EXPECT_TRUE(Graphics_Image_IsValidGraph(fixed));
  EXPECT_FALSE(Graphics_Image_IsValidGraph(plain));
}

TEST_F(GraphicsTest, DividedGraphPastTheBottomFailsAndFreesEveryPiece) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateARGB8BaseImage(32, 24, &image), 0);
  auto divide = [&](int pieceHeight, int* handles) {
    GRAPHLOAD_REQUEST r{};
    Graphics_Image_InitLoadParam(&r.param);
    r.colorImage = &image;
    r.pieceCount = 4;
    r.columns = r.rows = 2;
    r.pieceWidth = 16;
    r.pieceHeight = pieceHeight;
    r.handles = handles;
    return Graphics_Image_LoadDivGraph(&r, 0, 0);
  };
  const int before = GetGraphHandleCount();
  int handles[4] = {7, 7, 7, 7};
  EXPECT_EQ(divide(16, handles), -1);
  for (int h : handles) EXPECT_EQ(h, -1);
  EXPECT_EQ(GetGraphHandleCount(), before);
  EXPECT_EQ(divide(12, handles), 0);
  EXPECT_EQ(GetGraphHandleCount(), before + 4);
  // A handle list of the settings names the handles of the pieces; a short one is ignored.
  const int32_t wanted[4] = {3001, 3002, 3003, 3004};
  GraphCreate.HandleList = wanted;
  GraphCreate.HandleListCount = 3;
  ASSERT_EQ(divide(12, handles), 0);
  EXPECT_NE(handles[0] & kHandleIndexMask, 3001);
  GraphCreate.HandleListCount = 4;
  ASSERT_EQ(divide(12, handles), 0);
  GraphCreate.HandleList = nullptr;
  GraphCreate.HandleListCount = 0;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(handles[i] & kHandleIndexMask, wanted[i]);
  FreeBaseImage(&image);
}

TEST_F(GraphicsTest, BlendAndBrightnessAreClamped) {
  SetBlendMode(1, 300);
  int mode, param;
  GetBlendMode(&mode, &param);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(param, 255);
  SetBlendMode(1, -4);
  GetBlendMode(nullptr, &param);
  EXPECT_EQ(param, 0);
  SetDrawBrightness(300, -1, 128);
  EXPECT_EQ(DrawSettings.DrawBright, 0xFF0080u);
  EXPECT_EQ(SetTextureAddressModes(1, 1, 16), 0);
  EXPECT_EQ(DrawSettings.AddressU[0], 3);
}

TEST_F(GraphicsTest, ClipAreaSwapsClampsAndEmpties) {
  struct Case {
    RECT in, out;
    int nothing;
  };
  const Case cases[] = {{{100, 50, 20, 10}, {20, 10, 100, 50}, 0},
                        {{-5, -5, 1000, 1000}, {0, 0, 640, 480}, 0},
                        {{30, 0, 30, 100}, {30, 0, 30, 100}, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(SetDrawClipArea(c.in.left, c.in.top, c.in.right, c.in.bottom), 0);
    RECT r;
    GetDrawClipArea(&r);
    EXPECT_EQ(r.left, c.out.left);
    EXPECT_EQ(r.top, c.out.top);
    EXPECT_EQ(r.right, c.out.right);
    EXPECT_EQ(r.bottom, c.out.bottom);
    EXPECT_EQ(DrawSettings.DrawNothing, c.nothing);
  }
  const int g = MakeGraph(8, 8);
  // With an empty clip area every draw returns 0 at once.
  EXPECT_EQ(DrawGraphAt(0, 0, g, 0), 0);
  SetDrawClipArea(0, 0, 640, 480);
  EXPECT_EQ(DrawGraphAt(0, 0, 12345, 0), -1);
}

TEST_F(GraphicsTest, ClipRectToRect) {
  RECT a{10, 10, 5, 20};
  const RECT clip{0, 0, 100, 100};
  ClipRectToRect(&a, &clip);
  EXPECT_EQ(a.right, 10);
  EXPECT_EQ(a.bottom, 20);
  RECT b{-50, -50, 200, 300};
  const RECT screen{0, 0, 640, 480};
  ClipRectToRect(&b, &screen);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.right, 200);
  EXPECT_EQ(b.bottom, 300);
}

TEST_F(GraphicsTest, DrawTargetValidatesBeforeChanging) {
  const int plainGraph = MakeGraph(16, 16);
  GRAPHINFO* info = Graphics_Image_GetGraphInfo(plainGraph);
  info->source->format.drawable = 0;
  EXPECT_EQ(SetDrawTarget(plainGraph), -1);
  EXPECT_EQ(GetDrawTarget(), kDrawTargetBackScreen);
  EXPECT_EQ(SetDrawTarget(-7), -1);
  const int canvas = CreateDrawableGraph(32, 16, 0);
  ASSERT_NE(canvas, -1);
  ASSERT_EQ(SetDrawTarget(canvas), 0);
  RECT r;
  GetDrawClipArea(&r);
  EXPECT_EQ(r.right, 32);
  EXPECT_EQ(r.bottom, 16);
  ReleaseHandle(canvas);
  EXPECT_EQ(GetDrawTarget(), kDrawTargetFrontScreen);
}

TEST_F(GraphicsTest, FitRectangleAndOutputMapping) {
  DISPLAYMODEDATA modes[] = {{1920, 1080, 32, 60}};
  DISPLAYINFO display{};
  display.primary = 1;
  display.width = display.desktopWidth = 1920;
  display.height = display.desktopHeight = 1080;
  display.colorBits = 32;
  display.refreshRate = 60;
  display.modeCount = 1;
  display.modes = modes;
  Graphics_Display_SetForTesting(&display, 1);
  Screen.fullScreenMode = 0;
  ASSERT_EQ(Graphics_Screen_CalcFullScreenFitRect(), 0);
  EXPECT_EQ(Screen.fitRect.left, 240);
  EXPECT_EQ(Screen.fitRect.top, 0);
  EXPECT_EQ(Screen.fitRect.right, 1680);
  EXPECT_EQ(Screen.fitRect.bottom, 1080);
  int x, y;
  ASSERT_EQ(Graphics_Screen_ScreenToOutputPos(320, 240, &x, &y), 0);
  EXPECT_EQ(x, 960);
  EXPECT_EQ(y, 540);
  DISPLAYMODEDATA out;
  GetDisplayModeRecord(&out, 5, 0);
  EXPECT_EQ(out.width, -1);
  EXPECT_EQ(SetTargetDisplay(5), -1);
}

// The thick outlines keep their span table in one block of the library allocator: made at the
// first ring, reused by the next, and given back when graphics ends.
TEST_F(GraphicsTest, ThickOutlinesReuseOneSpanBlockUntilTheEnd) {
  SetDrawClipArea(0, 0, 640, 480);
  const int before = GetAllocCount();
  EXPECT_EQ(DrawCircleShape(100, 100, 20, 0xFFFFFF, 0, 3), 0);
  EXPECT_EQ(GetAllocCount(), before + 1);
  EXPECT_EQ(DrawOvalShape(200, 100, 30, 10, 0xFFFFFF, 0, 4), 0);
  EXPECT_EQ(GetAllocCount(), before + 1);
  EXPECT_NE(ReadDrawTargetPixel(80, 100), 0);
  EXPECT_EQ(ReadDrawTargetPixel(100, 100), 0);
  Graphics_End();
  EXPECT_LT(GetAllocCount(), before + 1);
}

TEST_F(GraphicsTest, CircleAndOvalSpans) {
  std::vector<OUTLINE_SPAN> table(480);
  SetDrawClipArea(0, 0, 640, 480);
  Graphics_Draw_CircleThicknessSpans(100, 100, 10, 3, table.data());
  EXPECT_EQ(table[100].outerLeft, 89);
  EXPECT_EQ(table[100].outerRight, 111);
  EXPECT_EQ(table[100].holeLeft, 91);
  EXPECT_EQ(table[100].holeRight, 109);
  EXPECT_EQ(Graphics_Draw_OvalThicknessSpans(100, 100, 3, 10, 8, table.data()), -1);
  // A clip area starting at row 100 keeps every row above it untouched.
  std::fill(table.begin(), table.end(), OUTLINE_SPAN{});
  SetDrawClipArea(0, 100, 640, 200);
  Graphics_Draw_CircleThicknessSpans(300, 100, 50, 3, table.data());
  for (int y = 0; y < 100; ++y) EXPECT_EQ(table[y].flags, 0) << y;
  EXPECT_NE(table[100].flags, 0);
}

TEST_F(GraphicsTest, DrawnPixelsReachTheTargetAndCapture) {
  SetDrawClipArea(0, 0, 640, 480);
  EXPECT_EQ(FillRectangle(10, 10, 20, 20, PackScreenColor(255, 0, 0)), 0);
  EXPECT_EQ(ReadDrawTargetPixel(15, 15), 0xFF0000);
  EXPECT_EQ(ReadDrawTargetPixel(640, 0), -1);
  EXPECT_EQ(DrawRectangleOutline(30, 30, 40, 40, PackScreenColor(0, 255, 0)), 0);
  EXPECT_EQ(ReadDrawTargetPixel(39, 39), 0x00FF00);
  EXPECT_EQ(ReadDrawTargetPixel(40, 40), 0);
  EXPECT_EQ(Graphics_Draw_ThickLine(5, 5, 5, 5, PackScreenColor(1, 2, 3), 4), 0);
  EXPECT_EQ(ReadDrawTargetPixel(5, 5), 0);
  EXPECT_EQ(DrawGraphTiled(0, 0, 64, 64, 0, 0, 0.0, 0.0, MakeGraph(4, 4), 0), 0);
  EXPECT_EQ(ReadDrawTargetPixel(1, 1), 0);
  EXPECT_EQ(SaveDrawTargetRect(0, 0, 0, 10, u"unused.png", 2, 0, 0, 6), -1);
  EXPECT_EQ(SaveDrawTargetRect(0, 0, 641, 10, u"unused.png", 2, 0, 0, 6), -1);
  EXPECT_EQ(SaveDrawTargetRect(0, 0, 10, 10, u"/nonexistent-dir/x.png", 2, 0, 0, 6), -1);
  BASEIMAGE small{};
  ASSERT_EQ(CreateXRGB8BaseImage(9, 10, &small), 0);
  EXPECT_EQ(GetDrawTargetImage(0, 0, 10, 10, &small), -1);
  FreeBaseImage(&small);
  ASSERT_EQ(FlipScreen(), 0);
  std::vector<uint32_t> frame;
  int w = 0, h = 0;
  ASSERT_TRUE(Graphics_GetHeadlessFrame(&frame, &w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(frame[15 * 640 + 15], 0xFF0000u);
}

// Mirrored and part draws put each source column where its mirror belongs: a graph of eight
// columns whose red channel names the column.
TEST_F(GraphicsTest, MirroredAndPartDrawsPlaceEachColumn) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateARGB8BaseImage(8, 2, &image), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x] =
          0xFF000000u | static_cast<uint32_t>(10 + 30 * x) << 16;
  const int g = CreateGraphFromBaseImage(&image, nullptr, 1, 0);
  FreeBaseImage(&image);
  // The screen's conversion may lose one step of red: round to the nearest column.
  auto column = [](int x, int y) { return ((ReadDrawTargetPixel(x, y) >> 16) - 10 + 15) / 30; };
  // Columns 2..5 stretched mirrored over x 0..20, five pixels each; nothing past the part.
  ASSERT_EQ(DrawGraphPartStretched(20, 0, 0, 2, 2, 0, 4, 2, g, 0), 0);
  EXPECT_EQ(column(2, 0), 5);
  EXPECT_EQ(column(17, 1), 2);
  EXPECT_EQ(ReadDrawTargetPixel(21, 0), 0);
  ASSERT_EQ(DrawGraphPartStretched(100, 10, 120, 12, 2, 0, 4, 2, g, 0), 0);
  EXPECT_EQ(column(100, 10), 2);
  EXPECT_EQ(column(119, 11), 5);
  ASSERT_EQ(DrawGraphReversedF(10.0f, 20.0f, g, 0, 1, 0), 0);
  EXPECT_EQ(column(10, 20), 7);
  EXPECT_EQ(column(17, 21), 0);
  ASSERT_EQ(DrawGraphReversed(10, 30, g, 0, 0, 1), 0);
  EXPECT_EQ(column(10, 30), 0);
  ASSERT_EQ(DrawGraphPartF(30.0f, 40.0f, 1, 0, 3, 2, g, 0, 1, 0), 0);
  EXPECT_EQ(column(30, 40), 3);
  EXPECT_EQ(column(32, 41), 1);
  EXPECT_EQ(ReadDrawTargetPixel(33, 40), 0);
  // The float part draws fail only for an invalid graph: an empty part, or one that lies
  // outside the graph, has nothing to draw. The stretched one refuses an empty size.
  EXPECT_EQ(DrawGraphPartF(0.0f, 0.0f, 0, 0, 0, 2, g, 0), 0);
  EXPECT_EQ(DrawGraphPartF(50.0f, 50.0f, 8, 0, 3, 2, g, 0), 0);
  EXPECT_EQ(DrawGraphPartStretchedF(50.0f, 50.0f, 60.0f, 60.0f, 0, 5, 3, 2, g, 0), 0);
  EXPECT_EQ(ReadDrawTargetPixel(50, 50), 0);
  EXPECT_EQ(DrawGraphPartStretchedF(0.0f, 0.0f, 4.0f, 4.0f, 0, 0, 3, -1, g, 0), -1);
  const int gone = CreateSubGraph(0, 0, 2, 2, g);
  ReleaseHandle(gone);
  EXPECT_EQ(DrawGraphPartF(0.0f, 0.0f, 0, 0, 1, 1, gone, 0), -1);
  EXPECT_EQ(DrawGraphPartStretchedF(0.0f, 0.0f, 4.0f, 4.0f, 0, 0, 1, 1, gone, 0), -1);
}

// A graph stretched or tiled at its own size from float corners shows each of its texels once,
// the texel under each pixel's centre (for corners up to half a pixel past a whole one),
// wherever it lies: also across the screen's left and top edges, where whole pixels taken toward
// zero narrowed it by one pixel and left a texel out. A 16 x 16 graph whose every texel has its
// own colour (red the column, green the row).
TEST_F(GraphicsTest, OwnSizeFloatDrawsShowEveryTexelOnce) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(16, 16, &image), 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x] =
          0xFF000080u | uint32_t(x * 16 + 8) << 16 | uint32_t(y * 16 + 8) << 8;
  const int g = CreateGraphFromBaseImage(&image, nullptr, 1, 0);
  FreeBaseImage(&image);
  struct Case {
    const char* name;
    int (*draw)(int graph);
    float left, top;  // the graph's top-left corner
  };
  const Case cases[] = {
      {"stretched across the edges", [](int gr) { return DrawGraphStretchedF(-0.5f, -0.5f, 15.5f, 15.5f, gr, 0); }, -0.5f, -0.5f},
      {"stretched across the left edge", [](int gr) { return DrawGraphStretchedF(-3.75f, 10.0f, 12.25f, 26.0f, gr, 0); }, -3.75f, 10.0f},
      {"stretched inside", [](int gr) { return DrawGraphStretchedF(100.5f, 50.5f, 116.5f, 66.5f, gr, 0); }, 100.5f, 50.5f},
      // A region 15 pixels wide centres its tiles on x 7.5: the middle tile spans -0.5 to 15.5.
      {"tiled across the edges", [](int gr) { return DrawGraphTiled(0, 0, 15, 15, 0, 0, 1.0, 0.0, gr, 0); }, -0.5f, -0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetDrawClipArea(0, 0, 640, 480);
    ASSERT_EQ(FillRectangle(0, 0, 640, 480, 0), 0);
    ASSERT_EQ(c.draw(g), 0);
    int wrong = 0, firstX = -1, firstY = -1, got = 0, want = 0;
    const int x0 = int(std::floor(c.left)), y0 = int(std::floor(c.top));
    for (int y = std::max(y0, 0); y < y0 + 17; ++y)
      for (int x = std::max(x0, 0); x < x0 + 17; ++x) {
        // The texel under the pixel's centre, or none past the graph's right or lower edge.
        const int tx = int(std::floor(x + 0.5f - c.left)), ty = int(std::floor(y + 0.5f - c.top));
        const int expect = tx >= 0 && tx < 16 && ty >= 0 && ty < 16 ? tx | ty << 4 : -1;
        const int p = ReadDrawTargetPixel(x, y);
        const int shown = (p & 0xFF) == 0x80 ? (p >> 16 & 0xFF) / 16 | (p >> 8 & 0xFF) / 16 << 4 : -1;
        if (shown == expect) continue;
        if (wrong++ == 0) {
          firstX = x;
          firstY = y;
          got = shown;
          want = expect;
        }
      }
    EXPECT_EQ(wrong, 0) << "first at (" << firstX << ", " << firstY << "): texel " << got << " for " << want;
  }
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Each draw script renders exactly its committed golden picture.
TEST(DrawScripts, MatchGoldenPictures) {
  const char* tool = std::getenv("PLAVO_TOOL");
  const char* source = std::getenv("PLAVO_SOURCE_DIR");
  if (tool == nullptr || source == nullptr) GTEST_SKIP() << "run through ctest";
  const std::filesystem::path dir = std::filesystem::path(source) / "tests/fixtures/graphics";
  const auto temp = std::filesystem::temp_directory_path() / "plavo_draw_scripts";
  std::filesystem::create_directories(temp);
  for (const char* name : {"blend_modes", "sheet_stretch", "shapes", "drawable", "mask_stamp", "mask_graph", "image_glyphs", "device_loss"}) {
    const auto out = temp / (std::string(name) + ".png");
    const std::string command = std::string(tool) + " draw " +
                                (dir / (std::string(name) + ".txt")).string() + " " +
                                out.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << name;
    BASEIMAGE got{}, want{};
    ASSERT_EQ(BaseImage_Decode_PngLib(ReadFile(out), &got, 0), 0) << name;
    ASSERT_EQ(BaseImage_Decode_PngLib(ReadFile(dir / (std::string(name) + ".png")), &want, 0), 0)
        << name;
    ASSERT_EQ(got.Width, want.Width);
    ASSERT_EQ(got.Height, want.Height);
    int differing = 0;
    for (int y = 0; y < got.Height; ++y)
      differing += std::memcmp(static_cast<uint8_t*>(got.Pixels) + y * got.Pitch,
                               static_cast<uint8_t*>(want.Pixels) + y * want.Pitch,
                               got.Width * got.ColorFormat.BytesPerPixel) != 0;
    EXPECT_EQ(differing, 0) << name;
    FreeBaseImage(&got);
    FreeBaseImage(&want);
  }
}

}  // namespace
}  // namespace ZeRad

namespace ZeRad {
namespace {

TEST(TileGrid, CountAndScroll) {
  TILE_GRID g{};
  ASSERT_TRUE(Graphics_Draw_TileGrid(0, 0, 640, 480, 0, 0, 1.0, 0.0, 32, 32, &g));
  EXPECT_EQ(g.count, 27);
  TILE_GRID s{};
  ASSERT_TRUE(Graphics_Draw_TileGrid(0, 0, 640, 480, 40, 0, 1.0, 0.0, 32, 32, &s));
  EXPECT_DOUBLE_EQ(s.startX, g.startX - 8);
  EXPECT_FALSE(Graphics_Draw_TileGrid(0, 0, 640, 480, 0, 0, 0.0, 0.0, 32, 32, &s));
  EXPECT_FALSE(Graphics_Draw_TileGrid(0, 0, 640, 480, 0, 0, -1.0, 0.0, 32, 32, &s));
  // The edge vectors take the library's sine of the angle (double precision, then single), which
  // the single-precision sine misses by a unit in the last place at this angle.
  TILE_GRID t{};
  ASSERT_TRUE(Graphics_Draw_TileGrid(0, 0, 640, 480, 0, 0, 1.0, 0.68, 32, 32, &t));
  float sine, cosine;
  SinCos(0.68f, &sine, &cosine);
  EXPECT_DOUBLE_EQ(t.ay, 32.0 * sine);
  EXPECT_DOUBLE_EQ(t.ax, 32.0 * cosine);
}

TEST(OvalSpans, HorizontalWalk) {
  // The outer ellipse of half-axes 10 and 5 around (0, 0), read from a table offset by 20 rows.
  RegisterGraphicsAreaHooks();
  SetUseHardwareRendering(0);
  SetWaitForVSync(0);
  ASSERT_EQ(SetScreenMode(64, 48, 32, 60), 0);
  ASSERT_EQ(Graphics_Start(), 0);
  SetDrawTarget(kDrawTargetBackScreen);
  std::vector<OUTLINE_SPAN> table(48);
  // Thickness 1: outer radii stay 10 and 5, inner ones are 10 and 5 as well.
  ASSERT_EQ(Graphics_Draw_OvalThicknessSpans(20, 20, 10, 5, 1, table.data()), 0);
  EXPECT_EQ(table[20 - 5].outerLeft, 18);
  EXPECT_EQ(table[20 - 5].outerRight, 22);
  EXPECT_EQ(table[20 + 5].outerLeft, 18);
  EXPECT_EQ(table[20 - 4].outerLeft, 14);
  EXPECT_EQ(table[20 + 4].outerRight, 26);
  EXPECT_EQ(table[20].outerLeft, 10);
  EXPECT_EQ(table[20].outerRight, 30);
  Graphics_End();
}

}  // namespace
}  // namespace ZeRad
