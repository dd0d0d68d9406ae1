// Every public drawing, transfer, filter, draw-setting, mask, text and screen-read call of the
// library, with its flags, blend modes and filter types, drawn from the same small source images
// on the software renderer, Direct3D 9 and Direct3D 11 (our stand-ins over OpenGL, Mesa's
// llvmpipe on this process's private Xvfb), read back and compared pixel by pixel. Each back end
// starts once and draws every row; the rows are then compared with each other.
//
// Tolerance: a channel may differ by the rounding of a blend (each row states it: 2 unless its
// formula rounds in more steps). A row of slanted or scaled shapes also lets pixels differ on
// an edge of either picture (a pixel whose neighbours differ from it by more than the
// tolerance), up to the number the row allows: the back ends place the edges of slanted shapes
// by other rules. A row whose difference the library's design sets keeps its place in the table
// with that reason and the back ends it sets apart; their picture must then really differ, so
// that a reason that no longer holds shows. When a row fails, the three pictures side by side
// (colour above, alpha below, four times enlarged) stay in the test's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fixtures/file_bytes.h"
#include "fixtures/hardware_library.h"
#include "library/filter/filter_test_support.h"
#include "library/filter/graph_filter.h"
#include "library/filter/hardware_filter_fixture.h"
#include "library/font/font.h"
#include "library/font/font_record.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/image_load.h"
#include "library/image/png_libpng.h"
#include "library/system/library_init.h"

namespace {

using namespace ZeRad;
using filter_test::Image;

enum Backend { kSoftware, kD3D9, kD3D11, kBackendCount };
const char* const kBackendNames[kBackendCount] = {"software", "d3d9", "d3d11"};
constexpr unsigned Bit(Backend b) { return 1u << b; }

constexpr int kScreen = 32;

// At a border range of 64 the software renderer's border table steepens the blend value by
// 256 / 65 from 95.5 on, the hardware back ends' factor by 4 from 97 on: up to 6 levels of
// weight apart, on the wipe's ramp only (its edge), and alike wherever the wipe is whole or
// nothing. The blend-image rows of range 64 let that many pixels differ.
constexpr int kWipeRampPixels = 8;

// The graphs every row draws from, made anew on each back end from the same pixels.
struct Sources {
  int sprite = -1;     // 16 x 16 with alpha: four flat quadrants, opaque, 160, 0 and 64
  int keyed = -1;      // 16 x 16 without alpha, with a block of the transparent colour
  int blendImage = -1; // 32 x 32 grey ramp, loaded as a blend image
  int plainRamp = -1;  // the same ramp as a plain graph
  int gradient = -1;   // 64 x 1 colour ramp of the gradient-map filter
  int uv = -1;         // 16 x 16 UV plane of the Y/UV conversions
  int plainFont = -1;  // 12-pixel fonts of the text rows: one bit a pixel, smoothed, smoothed with an edge
  int smoothFont = -1;
  int edgedFont = -1;
};

// One row: what it calls, how it is drawn and read, and what it allows.
struct Row {
  std::string kind;  // "graph", "shape", "blend mode", "transfer", "filter", "blend"
  std::string name;  // begins with the public call's name
  std::function<int(const Sources&, Image*)> run;
  int tolerance = 2;
  int edges = 0;      // pixels on an edge that may differ beyond the tolerance
  bool alpha = true;  // compare the alpha channel (not for targets without one)
  // A known difference: the back ends it takes out of the comparison, why, and whether it is a
  // fault noted and left as it is (else the library's design sets it).
  unsigned apart = 0;
  std::string reason;
  bool fault = false;
};

struct Outcome {
  int result = 0;
  Image picture;
};

// ---- pictures ----

uint32_t Argb(int a, int r, int g, int b) { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

Image Quadrants() {
  Image img{16, 16, std::vector<uint32_t>(256)};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      img.at(x, y) = y < 8 ? (x < 8 ? Argb(255, 224, 48, 32) : Argb(160, 32, 192, 64))
                           : (x < 8 ? Argb(0, 32, 64, 224) : Argb(64, 240, 240, 200));
  return img;
}

// Opaque, with the default transparent colour (magenta) in a block.
Image KeyedPicture() {
  Image img{16, 16, std::vector<uint32_t>(256)};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      img.at(x, y) = (x >= 4 && x < 10 && y >= 5 && y < 11) ? 0xFFFF00FFu
                     : x < 8                                  ? Argb(255, 40, 160, 200)
                                                              : Argb(255, 200, 120, 40);
  return img;
}

BASEIMAGE ToBaseImage(const Image& img, bool alpha) {
  BASEIMAGE b{};
  if (alpha)
    CreateARGB8BaseImage(img.width, img.height, &b);
  else
    CreateXRGB8BaseImage(img.width, img.height, &b);
  for (int y = 0; y < img.height; ++y)
    std::memcpy(static_cast<uint8_t*>(b.Pixels) + int64_t(y) * b.Pitch, &img.pixels[size_t(y) * img.width],
                size_t(img.width) * 4);
  return b;
}

// An 8-bit alpha plane as an image whose blue channel carries it (the separate alpha image).
Image AlphaPlane(int w, int h) {
  Image img{w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = x < w / 2 ? (y < h / 2 ? 255 : 0) : 96;
      img.at(x, y) = Argb(255, v, v, v);
    }
  return img;
}

// A drawable graph; one with alpha is made through the create settings, as the software
// renderer refuses CreateDrawableGraph's alpha flag.
int MakeDrawable(int width, int height, bool alpha) {
  GRAPHCREATE_PARAM p{};
  Graphics_Image_InitDrawableCreateParam(&p, 32, alpha ? 1 : 0);
  return Graphics_Image_MakeGraphWithParam(&p, width, height);
}

int GraphFrom(const Image& img, bool alpha) {
  BASEIMAGE b = ToBaseImage(img, alpha);
  const int graph = CreateGraphFromBaseImage(&b, nullptr);
  FreeBaseImage(&b);
  return graph;
}

// Reads a rectangle of the back screen, or a whole graph, as A8R8G8B8.
Image ReadTarget(int target) {
  int w = kScreen, h = kScreen;
  if (target != kDrawTargetBackScreen) GetGraphDimensions(target, &w, &h);
  Image out{w, h, std::vector<uint32_t>(size_t(w) * h)};
  const RECT whole{0, 0, w, h};
  BASEIMAGE view{}, argb{};
  if (Graphics_Screen_LockToBaseImage(&whole, &view, target, 0, 0, 1, 0) != 0) return Image{};
  CreateARGB8BaseImage(w, h, &argb);
  BlitBaseImageRect(0, 0, w, h, 0, 0, &view, &argb);
  Graphics_Screen_UnlockBaseImage();
  for (int y = 0; y < h; ++y)
    std::memcpy(&out.pixels[size_t(y) * w], static_cast<uint8_t*>(argb.Pixels) + int64_t(y) * argb.Pitch,
                size_t(w) * 4);
  FreeBaseImage(&argb);
  return out;
}

// The background every draw row starts from: two flat halves, dark and light, so that each
// blend mode shows on both.
void PaintBackground() {
  SetDrawTarget(kDrawTargetBackScreen);
  SetDrawClipArea(0, 0, kScreen, kScreen);
  SetBlendMode(0, 255);
  SetDrawBrightness(255, 255, 255);
  FillRectangle(0, 0, kScreen / 2, kScreen, PackScreenColor(32, 64, 96));
  FillRectangle(kScreen / 2, 0, kScreen, kScreen, PackScreenColor(192, 160, 128));
}

// A row that draws on the back screen under a blend mode and parameter.
Row ScreenRow(std::string kind, std::string name, int mode, int param, std::function<int(const Sources&)> draw) {
  Row row;
  row.kind = std::move(kind);
  row.name = std::move(name);
  row.alpha = false;
  row.run = [mode, param, draw](const Sources& s, Image* out) {
    PaintBackground();
    SetBlendMode(mode, param);
    const int result = draw(s);
    SetBlendMode(0, 255);
    SetDrawBrightness(255, 255, 255);
    SetDrawFilterMode(0);
    *out = ReadTarget(kDrawTargetBackScreen);
    return result;
  };
  return row;
}

std::string Flags(int trans, int rx = -1, int ry = -1) {
  std::string s = " trans " + std::to_string(trans);
  if (rx >= 0) s += " reverse " + std::to_string(rx) + std::to_string(ry);
  return s;
}

// ---- the rows ----

void AddGraphRows(std::vector<Row>& rows) {
  for (int t = 0; t < 2; ++t) {
    const std::string f = Flags(t);
    rows.push_back(ScreenRow("graph", "DrawGraphAt" + f, 1, 255, [t](const Sources& s) { return DrawGraphAt(5, 7, s.sprite, t); }));
    rows.push_back(ScreenRow("graph", "DrawGraphAt keyed" + f, 1, 255, [t](const Sources& s) { return DrawGraphAt(5, 7, s.keyed, t); }));
    rows.push_back(ScreenRow("graph", "DrawGraphAtF" + f, 1, 255, [t](const Sources& s) { return DrawGraphAtF(5.25f, 7.25f, s.sprite, t); }));
    Row r = ScreenRow("graph", "DrawGraphStretched" + f, 1, 255, [t](const Sources& s) { return DrawGraphStretched(2, 3, 30, 21, s.sprite, t); });
    r.edges = 40;
    rows.push_back(r);
    r = ScreenRow("graph", "DrawGraphStretched mirrored" + f, 1, 255, [t](const Sources& s) { return DrawGraphStretched(30, 21, 2, 3, s.sprite, t); });
    r.edges = 40;
    rows.push_back(r);
    r = ScreenRow("graph", "DrawGraphStretchedF" + f, 1, 255, [t](const Sources& s) { return DrawGraphStretchedF(2.25f, 3.25f, 30.25f, 21.25f, s.sprite, t); });
    r.edges = 40;
    rows.push_back(r);
    r = ScreenRow("graph", "DrawGraphQuadF" + f, 1, 255, [t](const Sources& s) {
      return DrawGraphQuadF(4, 2, 28, 6, 30, 29, 2, 24, s.sprite, t);
    });
    r.edges = 90;
    rows.push_back(r);
    r = ScreenRow("graph", "DrawGraphRotatedF" + f, 1, 255, [t](const Sources& s) { return DrawGraphRotatedF(16, 16, 1.5, 0.5, s.sprite, t); });
    r.edges = 90;
    rows.push_back(r);
    r = ScreenRow("graph", "DrawGraphRotatedFastF" + f, 1, 255, [t](const Sources& s) { return DrawGraphRotatedFastF(16, 16, 1.5f, 0.5f, s.sprite, t); });
    r.edges = 90;
    rows.push_back(r);
    r = ScreenRow("graph", "DrawGraphRotatedPivot" + f, 1, 255, [t](const Sources& s) {
      return DrawGraphRotatedPivot(16, 16, 4, 4, 1.25, 0.75, -0.4, s.sprite, t);
    });
    r.edges = 90;
    rows.push_back(r);
    r = ScreenRow("graph", "DrawGraphRotatedPivotFast" + f, 1, 255, [t](const Sources& s) {
      return DrawGraphRotatedPivotFast(16, 16, 4, 4, 1.25f, 0.75f, -0.4f, s.sprite, t);
    });
    r.edges = 90;
    rows.push_back(r);
    r = ScreenRow("graph", "DrawGraphTiled" + f, 1, 255, [t](const Sources& s) { return DrawGraphTiled(2, 3, 29, 30, 5, 3, 0.5, 0.0, s.sprite, t); });
    r.edges = 60;
    rows.push_back(r);
    r = ScreenRow("graph", "DrawGraphTiled turned" + f, 1, 255, [t](const Sources& s) { return DrawGraphTiled(2, 3, 29, 30, 5, 3, 0.75, 0.3, s.sprite, t); });
    r.edges = 200;
    rows.push_back(r);
    for (const int range : {0, 64, 200}) {
      r = ScreenRow("graph", "DrawGraphWithBlendImage range " + std::to_string(range) + f, 1, 255,
                    [t, range](const Sources& s) { return DrawGraphWithBlendImage(5, 7, s.sprite, t, s.blendImage, 128, range); });
      r.edges = range == 64 ? kWipeRampPixels : 0;
      rows.push_back(r);
    }
    r = ScreenRow("graph", "DrawGraphWithBlendImage of a plain graph" + f, 1, 255, [t](const Sources& s) {
      return DrawGraphWithBlendImage(5, 7, s.sprite, t, s.plainRamp, 128, 64);
    });
    r.edges = kWipeRampPixels;
    rows.push_back(r);
    for (int rx = 0; rx < 2; ++rx)
      for (int ry = 0; ry < 2; ++ry) {
        const std::string fr = Flags(t, rx, ry);
        if (rx + ry > 0) {
          rows.push_back(ScreenRow("graph", "DrawGraphReversed" + fr, 1, 255, [=](const Sources& s) { return DrawGraphReversed(5, 7, s.sprite, t, rx, ry); }));
          rows.push_back(ScreenRow("graph", "DrawGraphReversedF" + fr, 1, 255, [=](const Sources& s) { return DrawGraphReversedF(5.25f, 7.25f, s.sprite, t, rx, ry); }));
          r = ScreenRow("graph", "DrawGraphRotatedF" + fr, 1, 255, [=](const Sources& s) { return DrawGraphRotatedF(16, 16, 1.0, 0.0, s.sprite, t, rx, ry); });
          rows.push_back(r);
        }
        rows.push_back(ScreenRow("graph", "DrawGraphPart" + fr, 1, 255, [=](const Sources& s) { return DrawGraphPart(6, 4, 3, 2, 11, 12, s.sprite, t, rx, ry); }));
        rows.push_back(ScreenRow("graph", "DrawGraphPartF" + fr, 1, 255, [=](const Sources& s) { return DrawGraphPartF(6.25f, 4.25f, 3, 2, 11, 12, s.sprite, t, rx, ry); }));
      }
    r = ScreenRow("graph", "DrawGraphPartStretched" + f, 1, 255, [t](const Sources& s) { return DrawGraphPartStretched(1, 2, 31, 30, 3, 2, 11, 12, s.sprite, t); });
    r.edges = 60;
    rows.push_back(r);
    r = ScreenRow("graph", "DrawGraphPartStretchedF" + f, 1, 255, [t](const Sources& s) {
      return DrawGraphPartStretchedF(1.25f, 2.25f, 31.25f, 30.25f, 3, 2, 11, 12, s.sprite, t);
    });
    r.edges = 60;
    rows.push_back(r);

    r = ScreenRow("graph", "DrawGraphQuadList" + f, 1, 255, [t](const Sources& s) {
      static const QUADLIST_VERTEX v[8] = {{2, 2, 0, 0},     {14, 4, 1, 0},    {3, 15, 0, 1},    {15, 14, 1, 1},
                                           {18, 18, 0, 0.5f}, {30, 18, 1, 0.5f}, {18, 30, 0, 1}, {30, 30, 1, 1}};
      const QUADLIST_REQUEST request{2, v, s.sprite, t};
      return DrawGraphQuadList(&request);
    });
    r.edges = 40;
    rows.push_back(r);
    r = ScreenRow("graph", "DrawVertexList2D" + f, 1, 255, [t](const Sources& s) {
      auto vertex = [](float x, float y, float u, float v, uint8_t a) { return SCREENVERTEX{x, y, 0, 1, 255, 255, 255, a, u, v}; };
      const SCREENVERTEX v[6] = {vertex(3, 3, 0, 0, 255),  vertex(29, 5, 1, 0, 200), vertex(4, 28, 0, 1, 255),
                                 vertex(29, 5, 1, 0, 200), vertex(4, 28, 0, 1, 255), vertex(28, 29, 1, 1, 100)};
      return DrawVertexList2D(v, 6, 4 /* triangle list */, s.sprite, t);
    });
    r.edges = 60;
    rows.push_back(r);
  }
  Row r = ScreenRow("graph", "DrawVertexList2D without a graph", 1, 255, [](const Sources&) {
    const SCREENVERTEX v[3] = {{3, 3, 0, 1, 0, 0, 255, 255, 0, 0}, {29, 8, 0, 1, 0, 255, 0, 255, 0, 0}, {10, 29, 0, 1, 255, 0, 0, 128, 0, 0}};
    return DrawVertexList2D(v, 3, 4, kVertexListNoGraph, 1);
  });
  r.edges = 40;
  r.tolerance = 3;
  rows.push_back(r);
  rows.push_back(ScreenRow("graph", "DrawBaseImageAt", 1, 255, [](const Sources&) {
    BASEIMAGE b = ToBaseImage(Quadrants(), true);
    const int result = DrawBaseImageAt(5, 7, &b);
    FreeBaseImage(&b);
    return result;
  }));
  // The draw settings every graph call obeys: brightness and the smoother sampling.
  rows.push_back(ScreenRow("graph", "DrawGraphAt brightness", 1, 255, [](const Sources& s) {
    SetDrawBrightness(255, 128, 64);
    return DrawGraphAt(5, 7, s.sprite, 1);
  }));
  r = ScreenRow("graph", "DrawGraphStretched bilinear", 1, 255, [](const Sources& s) {
    SetDrawFilterMode(1);
    return DrawGraphStretched(2, 3, 30, 21, s.sprite, 1);
  });
  r.edges = 40;
  rows.push_back(r);
}

void AddShapeRows(std::vector<Row>& rows) {
  const uint32_t colour = PackScreenColor(250, 200, 40);
  auto add = [&](const std::string& name, int edges, std::function<int()> draw) {
    Row r = ScreenRow("shape", name, 1, 255, [draw](const Sources&) { return draw(); });
    r.edges = edges;
    rows.push_back(r);
  };
  for (int fill = 0; fill < 2; ++fill) {
    const std::string f = " fill " + std::to_string(fill);
    add("DrawRectangle" + f, 0, [=] { return DrawRectangle(3, 4, 27, 22, colour, fill); });
    add("DrawCircleShape" + f, 40, [=] { return DrawCircleShape(16, 15, 11, colour, fill); });
    add("DrawOvalShape" + f, 40, [=] { return DrawOvalShape(16, 15, 13, 7, colour, fill); });
  }
  for (int fill = 0; fill < 3; ++fill)
    add("DrawTriangleShape fill " + std::to_string(fill), 40, [=] { return DrawTriangleShape(3, 3, 29, 12, 8, 29, colour, fill); });
  add("DrawCircleShape thickness 4", 60, [=] { return DrawCircleShape(16, 15, 11, colour, 0, 4); });
  add("DrawOvalShape thickness 3", 60, [=] { return DrawOvalShape(16, 15, 13, 7, colour, 0, 3); });
  add("FillRectangle", 0, [=] { return FillRectangle(3, 4, 27, 22, colour); });
  add("DrawRectangleOutline", 0, [=] { return DrawRectangleOutline(3, 4, 27, 22, colour); });
  add("DrawLineSegment level", 0, [=] { return DrawLineSegment(2, 9, 29, 9, colour); });
  add("DrawLineSegment upright", 0, [=] { return DrawLineSegment(9, 2, 9, 29, colour); });
  add("DrawLineSegment slanted", 30, [=] { return DrawLineSegment(2, 3, 29, 25, colour); });
  add("DrawLineSegment thickness 3", 60, [=] { return DrawLineSegment(2, 3, 29, 25, colour, 3); });
}

// Every blend mode with a parameter that shows it, on an image draw and on a shape.
void AddBlendModeRows(std::vector<Row>& rows) {
    for (int mode = 0; mode <= 32; ++mode) {
    for (int param : {255, 160}) {
      const std::string m = " mode " + std::to_string(mode) + " param " + std::to_string(param);
      Row image = ScreenRow("blend mode", "DrawGraphAt" + m, mode, param, [](const Sources& s) { return DrawGraphAt(5, 7, s.sprite, 1); });
      Row shape = ScreenRow("blend mode", "FillRectangle" + m, mode, param, [](const Sources&) {
        return FillRectangle(3, 4, 27, 22, PackScreenColor(250, 200, 40));
      });
      // The subtraction rounds twice where the hardware emulates it by inverting the target.
      image.tolerance = shape.tolerance = mode == 3 ? 3 : 2;
      rows.push_back(image);
      rows.push_back(shape);
    }
  }
  // Onto a target with alpha, where mode 0 copies the source's alpha as mode 14 does.
  for (int mode : {0, 1, 2, 14}) {
    Row r;
    r.kind = "blend mode";
    r.name = "DrawGraphAt onto a drawable graph with alpha mode " + std::to_string(mode);
    r.run = [mode](const Sources& s, Image* out) {
      const int target = MakeDrawable(kScreen, kScreen, true);
      FillGraph(target, 30, 90, 150, 200);
      SetDrawTarget(target);
      SetBlendMode(mode, 200);
      const int result = DrawGraphAt(5, 7, s.sprite, 1);
      SetBlendMode(0, 255);
      SetDrawTarget(kDrawTargetBackScreen);
      *out = ReadTarget(target);
      ReleaseHandle(target);
      return result;
    };
    rows.push_back(r);
  }
}

void AddTransferRows(std::vector<Row>& rows) {
  struct Dest {
    const char* name;
    bool drawable;
    bool alpha;
  };
  const Dest dests[] = {{"plain with alpha", false, true}, {"plain", false, false}, {"drawable with alpha", true, true}, {"drawable", true, false}};
  auto makeDest = [](const Dest& d) {
    GRAPHCREATE_PARAM p{};
    if (d.drawable)
      Graphics_Image_InitDrawableCreateParam(&p, 32, d.alpha ? 1 : 0);
    else
      Graphics_Image_InitPlainCreateParam(&p, 32, d.alpha ? 1 : 0, 0);
    const int graph = Graphics_Image_MakeGraphWithParam(&p, 16, 16);
    FillGraph(graph, 90, 30, 120, 255);
    return graph;
  };
  auto finish = [](int graph, Image* out) {
    *out = ReadTarget(graph);
    ReleaseHandle(graph);
  };
  for (const Dest& d : dests)
    for (int key = 0; key < 2; ++key)
      for (int withAlpha = 0; withAlpha < 2; ++withAlpha)
        for (int whole = 0; whole < 2; ++whole) {
          Row r;
          r.kind = "transfer";
          r.name = std::string("Graphics_Image_TransferBaseImageToGraph into ") + d.name + " key " + std::to_string(key) +
                   (withAlpha ? " with an alpha image" : "") + " whole " + std::to_string(whole);
          r.alpha = d.alpha;
          r.run = [=](const Sources&, Image* out) {
            const int graph = makeDest(d);
            BASEIMAGE color = ToBaseImage(KeyedPicture(), false);
            BASEIMAGE alpha = ToBaseImage(AlphaPlane(16, 16), false);
            const RECT rect{2, 3, 14, 15};
            const int result = Graphics_Image_TransferBaseImageToGraph(&rect, 3, 1, graph, &color, withAlpha ? &alpha : nullptr,
                                                                       0, key, whole);
            FreeBaseImage(&color);
            FreeBaseImage(&alpha);
            finish(graph, out);
            return result;
          };
          rows.push_back(r);
        }
  for (int key = 0; key < 2; ++key) {
    Row r;
    r.kind = "transfer";
    r.name = "TransferImageToGraph use transparent colour " + std::to_string(key);
    r.run = [=](const Sources&, Image* out) {
      const int graph = makeDest(dests[0]);
      SetUseTransColor(key);
      BASEIMAGE color = ToBaseImage(KeyedPicture(), true);
      const int result = TransferImageToGraph(nullptr, nullptr, nullptr, 0, &color, nullptr, 2, 1, graph);
      SetUseTransColor(1);
      FreeBaseImage(&color);
      finish(graph, out);
      return result;
    };
    rows.push_back(r);
    r.name = "TransferImageRectToGraph use transparent colour " + std::to_string(key);
    r.run = [=](const Sources&, Image* out) {
      const int graph = makeDest(dests[2]);
      SetUseTransColor(key);
      BASEIMAGE color = ToBaseImage(KeyedPicture(), true);
      BASEIMAGE alpha = ToBaseImage(AlphaPlane(16, 16), false);
      const RECT rect{1, 2, 13, 16};
      const int result = TransferImageRectToGraph(nullptr, nullptr, nullptr, 0, &color, &alpha, &rect, 4, 0, graph);
      SetUseTransColor(1);
      FreeBaseImage(&color);
      FreeBaseImage(&alpha);
      finish(graph, out);
      return result;
    };
    rows.push_back(r);
  }
  for (const Dest& d : dests) {
    Row r;
    r.kind = "transfer";
    r.alpha = d.alpha;
    r.name = std::string("FillGraph ") + d.name;
    r.run = [=](const Sources&, Image* out) {
      const int graph = makeDest(d);
      const int result = FillGraph(graph, 200, 100, 50, 128);
      finish(graph, out);
      return result;
    };
    rows.push_back(r);
    r.name = std::string("FillGraphRect ") + d.name;
    r.run = [=](const Sources&, Image* out) {
      const int graph = makeDest(d);
      const int result = FillGraphRect(graph, 3, 2, 9, 11, 200, 100, 50, 128);
      finish(graph, out);
      return result;
    };
    rows.push_back(r);
  }
  {
    Row r;
    r.kind = "transfer";
    r.name = "CreateDrawableGraph with alpha";
    r.run = [=](const Sources&, Image* out) {
      const int graph = CreateDrawableGraph(16, 16, 1);
      if (graph < 0) return -1;
      FillGraphRect(graph, 2, 3, 8, 9, 200, 100, 50, 128);
      finish(graph, out);
      return 0;
    };
    rows.push_back(r);
  }
  for (int mirror = 0; mirror < 2; ++mirror)
    for (int alpha = 0; alpha < 2; ++alpha) {
      Row r;
      r.kind = "transfer";
      r.name = "CreateGraphFromBaseImage mirror " + std::to_string(mirror) + (alpha ? " with an alpha image" : "");
      r.run = [=](const Sources&, Image* out) {
        BASEIMAGE color = ToBaseImage(KeyedPicture(), true);
        BASEIMAGE a = ToBaseImage(AlphaPlane(16, 16), false);
        const int graph = CreateGraphFromBaseImage(&color, alpha ? &a : nullptr, 1, mirror);
        FreeBaseImage(&color);
        FreeBaseImage(&a);
        if (graph < 0) return -1;
        finish(graph, out);
        return 0;
      };
      rows.push_back(r);
    }
  // The same pixels as PNG files and file images, whole and divided.
  auto png = [] {
    static std::vector<uint8_t> bytes = [] {
      BASEIMAGE b = ToBaseImage(KeyedPicture(), false);
      SaveBaseImageToPng(u"draw-table-source.png", &b, 1);
      FreeBaseImage(&b);
      return plavo_test::ReadFileBytes("draw-table-source.png");
    }();
    return bytes;
  };
  {
    Row r;
    r.kind = "transfer";
    r.name = "CreateGraphFromImageMem";
    r.run = [=](const Sources&, Image* out) {
      const std::vector<uint8_t> bytes = png();
      const int graph = CreateGraphFromImageMem(bytes.data(), uint32_t(bytes.size()));
      if (graph < 0) return -1;
      finish(graph, out);
      return 0;
    };
    rows.push_back(r);
    r.name = "CreateDivGraphFromImageMem";
    r.run = [=](const Sources&, Image* out) {
      const std::vector<uint8_t> bytes = png();
      int handles[4] = {-1, -1, -1, -1};
      const int result = CreateDivGraphFromImageMem(bytes.data(), uint32_t(bytes.size()), 4, 2, 2, 8, 8, handles);
      // The four cells side by side in one picture.
      *out = Image{32, 8, std::vector<uint32_t>(256)};
      for (int i = 0; i < 4; ++i) {
        const Image cell = ReadTarget(handles[i]);
        for (int y = 0; y < 8 && !cell.pixels.empty(); ++y)
          for (int x = 0; x < 8; ++x) out->at(i * 8 + x, y) = cell.at(x, y);
        ReleaseHandle(handles[i]);
      }
      return result;
    };
    rows.push_back(r);
    r.name = "LoadDivGraphFile";
    r.run = [=](const Sources&, Image* out) {
      png();
      int handles[2] = {-1, -1};
      const int result = LoadDivGraphFile(u"draw-table-source.png", 2, 2, 1, 8, 16, handles);
      *out = Image{16, 16, std::vector<uint32_t>(256)};
      for (int i = 0; i < 2; ++i) {
        const Image cell = ReadTarget(handles[i]);
        for (int y = 0; y < 16 && !cell.pixels.empty(); ++y)
          for (int x = 0; x < 8; ++x) out->at(i * 8 + x, y) = cell.at(x, y);
        ReleaseHandle(handles[i]);
      }
      return result;
    };
    rows.push_back(r);
  }
}

// Runs a filter on a fresh 32 x 32 graph with alpha holding the photo-like picture (or its
// premultiplied form) and reads the graph back.
Row FilterRow(const std::string& name, bool pma, int tolerance, int allowed, std::function<int(const Sources&, int graph)> apply) {
  Row r;
  r.kind = "filter";
  r.name = name;
  r.tolerance = tolerance;
  r.edges = allowed;
  r.run = [=](const Sources& s, Image* out) {
    const Image photo = filter_test::PhotoLikeImage(kScreen, kScreen);
    const int graph = GraphFrom(pma ? filter_test::Premultiplied(photo) : photo, true);
    const int result = apply(s, graph);
    *out = ReadTarget(graph);
    ReleaseHandle(graph);
    return result;
  };
  return r;
}

void AddFilterRows(std::vector<Row>& rows) {
  // The cases the hardware filter suites already hold, with their tolerances.
  for (const filter_test::HardwareFilterCase& c : filter_test::HardwareFilterCases()) {
    auto apply = c.apply;
    rows.push_back(FilterRow("ApplyGraphFilter " + c.name, c.pma, c.tolerance, c.allowed, [apply](const Sources&, int g) { return apply(g); }));
  }
  rows.push_back(FilterRow("ApplyGraphFilter hsb_shift", false, 6, 0, [](const Sources&, int g) { return ApplyGraphFilter(g, kFilterHSB, 2, 90, 60, -30); }));
  rows.push_back(FilterRow("ApplyGraphFilter hsb_shift_pma", true, 6, 0, [](const Sources&, int g) { return ApplyGraphFilter(g, kFilterPmaFirst + 2, 2, 90, 60, -30); }));
  rows.push_back(FilterRow("ApplyGraphFilter bright_clip_pma_less", true, 1, 40, [](const Sources&, int g) { return ApplyGraphFilter(g, kFilterPmaFirst, 2, 128, 1, 0xFF0000, 200); }));
  rows.push_back(FilterRow("ApplyGraphFilter brightness_scale_pma", true, 6, 0, [](const Sources&, int g) { return ApplyGraphFilter(g, kFilterPmaFirst + 1, 40, 200); }));
  rows.push_back(FilterRow("ApplyGraphFilter two_color_pma", true, 1, 40, [](const Sources&, int g) { return ApplyGraphFilter(g, kFilterPmaFirst + 5, 120, 0x102030, 255, 0xF0E0D0, 128); }));
  rows.push_back(FilterRow("ApplyGraphFilter replacement_pma", true, 0, 0, [](const Sources&, int g) { return ApplyGraphFilter(g, kFilterPmaFirst + 7, 255, 255, 255, 255, 0, 0, 255, 255); }));
  for (int reverse = 0; reverse < 2; ++reverse) {
    // A step of the 64 colours of the gradient is 4 or 8 in a channel; the premultiplied form
    // also leaves the colour of the pixels of alpha 0 (a column of the picture) to the back end.
    rows.push_back(FilterRow("ApplyGraphFilter gradient_map reverse " + std::to_string(reverse), false, 8, 0,
                             [reverse](const Sources& s, int g) { return ApplyGraphFilter(g, kFilterGradientMap, s.gradient, reverse); }));
    rows.push_back(FilterRow("ApplyGraphFilter gradient_map_pma reverse " + std::to_string(reverse), true, 8, kScreen,
                             [reverse](const Sources& s, int g) { return ApplyGraphFilter(g, kFilterPmaFirst + 6, s.gradient, reverse); }));
  }
  // The Y/UV conversions, exact on every back end (whole-number arithmetic everywhere): the
  // types with alpha in the right half take the left half.
  rows.push_back(FilterRow("ApplyGraphFilter yuv", false, 0, 0, [](const Sources&, int g) { return ApplyGraphFilter(g, kFilterYUVToRGB); }));
  rows.push_back(FilterRow("ApplyGraphFilter yuv_with_uv", false, 0, 0,
                           [](const Sources& s, int g) { return ApplyGraphFilter(g, kFilterYUVToRGBWithUV, s.uv); }));
  rows.push_back(FilterRow("ApplyGraphFilterRect yuv_right_alpha", false, 0, 0, [](const Sources&, int g) {
    return ApplyGraphFilterRect(g, g, 0, 0, kScreen / 2, kScreen, 0, 0, kFilterYUVToRGBRRA);
  }));
  rows.push_back(FilterRow("ApplyGraphFilterRect yuv_right_alpha_with_uv", false, 0, 0, [](const Sources& s, int g) {
    return ApplyGraphFilterRect(g, g, 0, 0, kScreen / 2, kScreen, 0, 0, kFilterYUVToRGBRRAWithUV, s.uv);
  }));
  // Into another graph and at another place.
  auto intoDrawable = [](int w, int h, std::function<int(int source, int dest)> apply) {
    return [=](const Sources&, Image* out) {
      const int source = GraphFrom(filter_test::PhotoLikeImage(kScreen, kScreen), true);
      const int dest = MakeDrawable(w, h, true);
      FillGraph(dest, 16, 32, 64, 128);
      const int result = apply(source, dest);
      *out = ReadTarget(dest);
      ReleaseHandle(source);
      ReleaseHandle(dest);
      return result;
    };
  };
  auto add = [&](const std::string& name, int w, int h, int tolerance, std::function<int(int, int)> apply) {
    Row r;
    r.kind = "filter";
    r.name = name;
    r.tolerance = tolerance;
    r.run = intoDrawable(w, h, apply);
    rows.push_back(r);
  };
  add("ApplyGraphFilterToGraph mono", kScreen, kScreen, 2, [](int s, int d) { return ApplyGraphFilterToGraph(s, d, kFilterMono, -30, 50); });
  add("ApplyGraphFilterToGraph gauss", kScreen, kScreen, 2, [](int s, int d) { return ApplyGraphFilterToGraph(s, d, kFilterGauss, 8, 200); });
  add("ApplyGraphFilterToGraph down_scale", kScreen, kScreen, 2, [](int s, int d) { return ApplyGraphFilterToGraph(s, d, kFilterDownScale, 2); });
  add("ApplyGraphFilterToGraph bicubic", 48, 40, 4, [](int s, int d) { return ApplyGraphFilterToGraph(s, d, kFilterBicubic, 48, 40); });
  add("ApplyGraphFilterToGraph lanczos3", 48, 40, 4, [](int s, int d) { return ApplyGraphFilterToGraph(s, d, kFilterLanczos3, 48, 40); });
  add("ApplyGraphFilterRect invert", kScreen, kScreen, 0, [](int s, int d) { return ApplyGraphFilterRect(s, d, 4, 3, 24, 20, 9, 11, kFilterInvert); });
  add("ApplyGraphFilterRect level", kScreen, kScreen, 3, [](int s, int d) { return ApplyGraphFilterRect(s, d, 4, 3, 24, 20, 9, 11, kFilterLevel, 30, 220, 150, 10, 240); });
  Row r = FilterRow("ApplyGraphFilter ssao", false, 3, 0, [](const Sources& s, int g) {
    return ApplyGraphFilter(g, kFilterSSAO, s.blendImage, 1.0, 0.5, 0.2, 0.1, 0x000000, 1.0, -1);
  });
  rows.push_back(r);
  r = FilterRow("ApplyGraphFilter float_color_scale", false, 3, 0, [](const Sources&, int g) {
    return ApplyGraphFilter(g, kFilterFloatColorScale, 0.5, 0.75, 1.0, 1.0, 0.1, 0.0, 0.0, 0.0);
  });
  rows.push_back(r);
}

// The two-graph blends: every type, in place on the source.
void AddBlendRows(std::vector<Row>& rows) {
  for (int type = 0; type < kBlendTypeCount; ++type) {
    const bool mix = type == kBlendRGBAMix || type == kBlendRGBAMixPma;
    const bool pma = type >= kBlendPmaFirst;
    Row r;
    r.kind = "blend";
    r.name = "GraphFilter_Dispatch blend type " + std::to_string(type);
    r.tolerance = mix ? 0 : 3;
    // A division by a small alpha meets another rounding step at a pixel or two.
    r.edges = mix ? 0 : 2;
    r.run = [=](const Sources&, Image* out) {
      const Image photo = filter_test::PhotoLikeImage(kScreen, kScreen);
      const int graph = GraphFrom(pma ? filter_test::Premultiplied(photo) : photo, true);
      const int second = GraphFrom(filter_test::RandomImage(kScreen, kScreen, 11), true);
      const int result = GraphFilter_Dispatch(1, graph, second, graph, 200, type, 0, 0, kScreen, kScreen, 0, 0, 0, 0, 0, 0, 0,
                                              0, 2, 5, 0, 3);
      *out = ReadTarget(graph);
      ReleaseHandle(graph);
      ReleaseHandle(second);
      return result;
    };
    rows.push_back(r);
  }
}

// ---- the draw settings, the mask layer, text and the screen's reads ----

// A row that draws on a drawable graph with alpha, filled first, and reads it whole.
Row TargetRow(std::string kind, std::string name, std::function<int(const Sources&)> draw) {
  Row r;
  r.kind = std::move(kind);
  r.name = std::move(name);
  r.run = [draw](const Sources& s, Image* out) {
    const int target = MakeDrawable(kScreen, kScreen, true);
    FillGraph(target, 30, 90, 150, 200);
    SetDrawTarget(target);
    SetBlendMode(1, 255);
    const int result = draw(s);
    SetBlendMode(0, 255);
    SetDrawTarget(kDrawTargetBackScreen);
    *out = ReadTarget(target);
    ReleaseHandle(target);
    return result;
  };
  return r;
}

// The settings every draw obeys beside the blend mode, each around an image draw or a shape.
void AddSettingRows(std::vector<Row>& rows) {
  const uint32_t colour = PackScreenColor(250, 200, 40);
  for (const int mode : {0, 1, 2}) {
    const std::string m = " mode " + std::to_string(mode);
    rows.push_back(ScreenRow("setting", "SetDrawAdditiveColor DrawGraphAt" + m, mode, 160, [](const Sources& s) {
      SetDrawAdditiveColor(60, 30, 90);
      const int result = DrawGraphAt(5, 7, s.sprite, 1);
      SetDrawAdditiveColor(0, 0, 0);
      return result;
    }));
    rows.push_back(ScreenRow("setting", "SetDrawAdditiveColor FillRectangle" + m, mode, 160, [colour](const Sources&) {
      SetDrawAdditiveColor(60, 30, 90);
      const int result = FillRectangle(3, 4, 27, 22, colour);
      SetDrawAdditiveColor(0, 0, 0);
      return result;
    }));
  }
  rows.push_back(ScreenRow("setting", "SetDrawBrightness FillRectangle", 1, 200, [colour](const Sources&) {
    SetDrawBrightness(128, 255, 64);
    return FillRectangle(3, 4, 27, 22, colour);
  }));
  // The blend modifiers: the target's alpha kept, and the draw colour for an image's colour.
  rows.push_back(TargetRow("setting", "SetDrawBlendModifiers keep target alpha", [](const Sources& s) {
    SetDrawBlendModifiers(1, 0);
    const int result = DrawGraphAt(5, 7, s.sprite, 1);
    SetDrawBlendModifiers(0, 0);
    return result;
  }));
  rows.push_back(ScreenRow("setting", "SetDrawBlendModifiers colour from vertex", 1, 255, [](const Sources& s) {
    SetDrawBlendModifiers(0, 1);
    SetDrawBrightness(200, 100, 50);
    const int result = DrawGraphAt(5, 7, s.sprite, 1);
    SetDrawBlendModifiers(0, 0);
    return result;
  }));
  // Onto a target with alpha, where mode 0 writes the draw colour's alpha.
  rows.push_back(TargetRow("setting", "SetDrawBlendParamAsAlpha mode 0", [](const Sources& s) {
    SetBlendMode(0, 128);
    SetDrawBlendParamAsAlpha(1);
    const int result = DrawGraphAt(5, 7, s.keyed, 0);
    SetDrawBlendParamAsAlpha(0);
    return result;
  }));
  // The alpha test against the sprite's four alphas (255, 160, 0 and 64).
  const struct {
    const char* name;
    int mode, ref;
  } tests[] = {{"greater 100", 5, 100}, {"less 100", 2, 100}, {"always", 8, 0}, {"greater-or-equal 160", 7, 160}};
  for (const auto& t : tests)
    for (const int mode : {0, 1}) {
      const int m = t.mode, ref = t.ref;
      rows.push_back(ScreenRow("setting", std::string("SetAlphaTestMode ") + t.name + " mode " + std::to_string(mode), mode, 255,
                               [m, ref](const Sources& s) {
                                 SetAlphaTestMode(m, ref);
                                 const int result = DrawGraphAt(5, 7, s.sprite, 1);
                                 SetAlphaTestMode(-1, 0);
                                 return result;
                               }));
    }
  // The three kinds of blend image: ratio (type 0), border (type 1), and multiplied (type 2).
  const struct {
    int type, param1, param2;
  } blends[] = {{0, 0, 0}, {0, 128, 0}, {0, 255, 0}, {1, 128, 64}, {1, 64, 0}, {2, 0, 0}};
  for (const auto& b : blends)
    for (int t = 0; t < 2; ++t) {
      const int type = b.type, p1 = b.param1, p2 = b.param2;
      Row r = ScreenRow("setting",
                        "SetBlendImageGraph type " + std::to_string(type) + " param " + std::to_string(p1) + " " +
                            std::to_string(p2) + Flags(t),
                        1, 255, [=](const Sources& s) {
                          const int set = SetBlendImageGraph(s.blendImage, type, p1, p2);
                          const int result = DrawGraphAt(5, 7, s.sprite, t);
                          SetBlendImageGraph(-1, 0);
                          return set != 0 ? set : result;
                        });
      r.edges = type == 1 && p2 == 64 ? kWipeRampPixels : 0;
      rows.push_back(r);
    }
  rows.push_back(ScreenRow("setting", "SetBlendImageGraphWithBorder", 1, 255, [](const Sources& s) {
    const int set = SetBlendImageGraphWithBorder(s.blendImage, 96, 128);
    const int result = DrawGraphAt(5, 7, s.sprite, 1);
    SetBlendImageGraph(-1, 0);
    return set != 0 ? set : result;
  }));
  rows.push_back(ScreenRow("setting", "SetDrawClipArea", 1, 255, [](const Sources& s) {
    SetDrawClipArea(8, 9, 18, 20);
    const int result = DrawGraphStretched(2, 3, 30, 21, s.sprite, 1);
    SetDrawClipArea(0, 0, kScreen, kScreen);
    return result;
  }));
  rows.push_back(ScreenRow("setting", "SetTransparentColor", 1, 255, [](const Sources&) {
    // The orange half of the keyed picture becomes the transparent colour of a graph made now.
    int r = 0, g = 0, b = 0;
    GetTransparentColor(&r, &g, &b);
    SetTransparentColor(200, 120, 40);
    const int graph = GraphFrom(KeyedPicture(), false);
    SetTransparentColor(r, g, b);
    const int result = DrawGraphAt(5, 7, graph, 1);
    ReleaseHandle(graph);
    return result;
  }));
  for (const int address : {1, 2, 3}) {
    Row r = ScreenRow("setting", "SetTextureAddressModes " + std::to_string(address), 1, 255, [address](const Sources& s) {
      SetTextureAddressModes(address, address, -1);
      const SCREENVERTEX v[6] = {{4, 4, 0, 1, 255, 255, 255, 255, -0.5f, -0.5f}, {28, 4, 0, 1, 255, 255, 255, 255, 1.5f, -0.5f},
                                 {4, 28, 0, 1, 255, 255, 255, 255, -0.5f, 1.5f},  {28, 4, 0, 1, 255, 255, 255, 255, 1.5f, -0.5f},
                                 {4, 28, 0, 1, 255, 255, 255, 255, -0.5f, 1.5f},  {28, 28, 0, 1, 255, 255, 255, 255, 1.5f, 1.5f}};
      const int result = DrawVertexList2D(v, 6, 4, s.sprite, 1);
      SetTextureAddressModes(1, 1, -1);
      return result;
    });
    r.edges = 60;
    rows.push_back(r);
  }
  // Clearing with the background colour, a rectangle and the whole target.
  for (const bool whole : {false, true}) {
    rows.push_back(ScreenRow("setting", whole ? "ClearWholeDrawTarget" : "ClearDrawTarget rect", 1, 255, [whole](const Sources&) {
      const BACKGROUND_COLOR kept = Graphics_BackgroundColor;
      Graphics_BackgroundColor.r = 70;
      Graphics_BackgroundColor.g = 140;
      Graphics_BackgroundColor.b = 210;
      const RECT rect{4, 6, 20, 25};
      const int result = whole ? ClearWholeDrawTarget() : ClearDrawTarget(&rect);
      Graphics_BackgroundColor = kept;
      return result;
    }));
  }
}

// A mask image: a block of 0 bytes (drawing lands) in a field of 0xFF, with a stripe of 0x80.
BASEIMAGE MaskPicture() {
  Image img{20, 14, std::vector<uint32_t>(20 * 14)};
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const int v = x >= 4 && x < 14 && y >= 3 && y < 11 ? 0 : y == 12 ? 0x80 : 0xFF;
      img.at(x, y) = Argb(255, 0, 0, v);
    }
  return ToBaseImage(img, false);
}

// Draws an image and a shape through the mask layer set up by `stamp`, then takes the layer away.
Row MaskRow(const std::string& name, std::function<int(const Sources&)> stamp) {
  Row r = ScreenRow("mask", name, 1, 255, [stamp](const Sources& s) {
    if (CreateMaskLayer() != 0) return -100;
    const int result = stamp(s);
    FillRectangle(1, 20, 31, 31, PackScreenColor(250, 200, 40));
    DrawGraphAt(5, 7, s.sprite, 1);
    SetMaskReverse(0);
    SetMaskGraph(0, 0);
    DeleteMaskLayer();
    return result;
  });
  return r;
}

void AddMaskRows(std::vector<Row>& rows) {
  for (int fill = 0; fill < 2; ++fill)
    rows.push_back(MaskRow("FillMaskLayer " + std::to_string(fill), [fill](const Sources&) { return FillMaskLayer(fill); }));
  for (int mode = 0; mode < 3; ++mode)
    for (int fill = 0; fill < 2; ++fill)
      rows.push_back(MaskRow("StampMask mode " + std::to_string(mode) + " on fill " + std::to_string(fill),
                             [mode, fill](const Sources&) {
                               BASEIMAGE image = MaskPicture();
                               const int mask = Mask_CreateFromBaseImage(&image);
                               FreeBaseImage(&image);
                               FillMaskLayer(fill);
                               const int result = StampMask(-3, 5, mask, mode);
                               ReleaseHandle(mask);
                               return result;
                             }));
  rows.push_back(MaskRow("LoadMaskFile", [](const Sources&) {
    BASEIMAGE image = MaskPicture();
    SaveBaseImageToPng(u"draw-table-mask.png", &image, 1);
    FreeBaseImage(&image);
    const int mask = LoadMaskFile("draw-table-mask.png");
    if (mask < 0) return -1;
    FillMaskLayer(1);
    const int result = StampMask(6, 2, mask, 2);
    ReleaseHandle(mask);
    return result;
  }));
  rows.push_back(MaskRow("SetMaskEnabled 0", [](const Sources&) {
    FillMaskLayer(1);
    return SetMaskEnabled(0);
  }));
  rows.push_back(MaskRow("SetMaskReverse", [](const Sources&) {
    BASEIMAGE image = MaskPicture();
    const int mask = Mask_CreateFromBaseImage(&image);
    FreeBaseImage(&image);
    FillMaskLayer(0);
    StampMask(3, 4, mask, 2);
    ReleaseHandle(mask);
    return SetMaskReverse(1);
  }));
  for (int channel = 0; channel < 4; ++channel)
    rows.push_back(MaskRow("SetMaskGraph channel " + std::to_string(channel), [channel](const Sources& s) {
      return SetMaskGraph(s.plainRamp, channel);
    }));
}

void AddTextRows(std::vector<Row>& rows) {
  const unsigned ink = 0xFFF0C040u, edge = 0xFF2040E0u;
  auto add = [&](const std::string& name, int edges, std::function<int(const Sources&)> draw) {
    Row r = ScreenRow("text", name, 1, 255, draw);
    r.edges = edges;
    // The software renderer's memory cache keeps 17 levels of a smoothed glyph's coverage, the
    // texture cache 65: a level's step is 16 in 255.
    if (name.find("smooth") != std::string::npos || name.find("Wide") != std::string::npos) r.tolerance = 18;
    rows.push_back(r);
  };
  add("DrawStringWithFont plain", 0, [=](const Sources& f) { return DrawStringWithFont(2, 3, "Ab", ink, f.plainFont, 0, 0); });
  add("DrawStringWithFont smooth", 0, [=](const Sources& f) { return DrawStringWithFont(2, 3, "Ab", ink, f.smoothFont, 0, 0); });
  add("DrawStringWithFont edged", 0, [=](const Sources& f) { return DrawStringWithFont(2, 3, "Ab", ink, f.edgedFont, edge, 0); });
  add("DrawStringWithFont vertical", 0, [=](const Sources& f) { return DrawStringWithFont(20, 2, "Ab", ink, f.plainFont, 0, 1); });
  add("DrawStringWithFontWide", 0, [=](const Sources& f) { return DrawStringWithFontWide(2, 3, u"Ab", -1, ink, f.smoothFont, 0, 0); });
  add("DrawStringDefaultFont", 0, [=](const Sources&) { return DrawStringDefaultFont(1, 2, "Ab", ink, edge); });
  add("DrawFormattedText", 0, [=](const Sources&) { return DrawFormattedText(1, 2, ink, "%d", 42); });
  add("DrawScaledStringWithFont", 60, [=](const Sources& f) {
    return DrawScaledStringWithFont(1.0f, 2.0f, 1.5, 2.0, "Ab", ink, f.smoothFont, 0, 0);
  });
  add("DrawScaledStringWithFont edged", 90, [=](const Sources& f) {
    return DrawScaledStringWithFont(1.0f, 2.0f, 1.5, 2.0, "Ab", ink, f.edgedFont, edge, 0);
  });
  add("DrawScaledStringWithFontWideF", 60, [=](const Sources& f) {
    return DrawScaledStringWithFontWideF(1.25f, 2.25f, 2.0, 1.5, u"Ab", -1, ink, f.plainFont, 0, 0);
  });
  add("DrawScaledStringWithFontWide", 60, [=](const Sources& f) {
    return DrawScaledStringWithFontWide(1, 2, 2.0, 1.5, u"Ab", -1, ink, f.plainFont, 0, 0);
  });
  add("DrawRotatedStringWithFont", 90, [=](const Sources& f) {
    return DrawRotatedStringWithFont(16, 16, 1.0, 1.0, 8, 6, 0.6, ink, f.smoothFont, 0, 0, "Ab");
  });
  add("DrawRotatedStringWithFont edged", 90, [=](const Sources& f) {
    return DrawRotatedStringWithFont(16, 16, 1.5, 1.5, 8, 6, -0.4, ink, f.edgedFont, edge, 0, "Ab");
  });
  add("DrawRotatedStringWithFontWide", 90, [=](const Sources& f) {
    return DrawRotatedStringWithFontWide(16, 16, 1.0, 1.0, 8, 6, 0.6, ink, f.plainFont, 0, 0, u"Ab", -1);
  });
}

// What the screen reads and saves, and the copies of the draw target into graphs.
void AddReadRows(std::vector<Row>& rows) {
  // The picture a row reads back: the sprite drawn on the background.
  auto scene = [](const Sources& s) {
    PaintBackground();
    SetBlendMode(1, 255);
    DrawGraphAt(5, 7, s.sprite, 1);
    SetBlendMode(0, 255);
  };
  struct Dest {
    const char* name;
    bool drawable, alpha;
  };
  const Dest dests[] = {{"plain", false, false}, {"plain with alpha", false, true}, {"drawable", true, false}, {"drawable with alpha", true, true}};
  for (const Dest& d : dests)
    for (const bool fromGraph : {false, true}) {
      Row r;
      r.kind = "transfer";
      r.name = std::string("CopyDrawTargetToGraph into ") + d.name + (fromGraph ? " from a drawable graph" : " from the screen");
      // The screen has no alpha of its own to copy.
      r.alpha = d.alpha && fromGraph;
      r.run = [=](const Sources& s, Image* out) {
        GRAPHCREATE_PARAM p{};
        if (d.drawable)
          Graphics_Image_InitDrawableCreateParam(&p, 32, d.alpha ? 1 : 0);
        else
          Graphics_Image_InitPlainCreateParam(&p, 32, d.alpha ? 1 : 0, 0);
        const int graph = Graphics_Image_MakeGraphWithParam(&p, 16, 16);
        FillGraph(graph, 90, 30, 120, 255);
        int source = -1;
        if (fromGraph) {
          source = MakeDrawable(kScreen, kScreen, false);
          FillGraph(source, 30, 90, 150, 255);
          SetDrawTarget(source);
          SetBlendMode(1, 255);
          DrawGraphAt(5, 7, s.sprite, 1);
          SetBlendMode(0, 255);
        } else {
          scene(s);
        }
        const int result = CopyDrawTargetToGraph(3, 4, 19, 20, graph);
        SetDrawTarget(kDrawTargetBackScreen);
        *out = ReadTarget(graph);
        ReleaseHandle(graph);
        if (source >= 0) ReleaseHandle(source);
        return result;
      };
      rows.push_back(r);
    }
  auto readRow = [&](const std::string& name, std::function<int(const Sources&, Image*)> read) {
    Row r;
    r.kind = "transfer";
    r.name = name;
    r.alpha = false;
    r.run = [scene, read](const Sources& s, Image* out) {
      scene(s);
      return read(s, out);
    };
    rows.push_back(r);
  };
  // A base image as A8R8G8B8 into the row's picture.
  auto toPicture = [](BASEIMAGE& b, Image* out) {
    BASEIMAGE argb{};
    CreateARGB8BaseImage(b.Width, b.Height, &argb);
    BlitBaseImageRect(0, 0, b.Width, b.Height, 0, 0, &b, &argb);
    *out = Image{b.Width, b.Height, std::vector<uint32_t>(size_t(b.Width) * b.Height)};
    for (int y = 0; y < b.Height; ++y)
      std::memcpy(&out->pixels[size_t(y) * b.Width], static_cast<uint8_t*>(argb.Pixels) + int64_t(y) * argb.Pitch,
                  size_t(b.Width) * 4);
    FreeBaseImage(&argb);
  };
  auto loadFile = [toPicture](const char16_t* path, Image* out) {
    BASEIMAGE b{};
    if (BaseImage_LoadWithCurrentParams(path, nullptr, 0, 0, 0, 0, 0, &b, nullptr, nullptr) != 0) return -1;
    toPicture(b, out);
    FreeBaseImage(&b);
    return 0;
  };
  readRow("GetDrawTargetImage", [toPicture](const Sources&, Image* out) {
    BASEIMAGE b{};
    CreateXRGB8BaseImage(20, 18, &b);
    const int result = GetDrawTargetImage(3, 4, 23, 22, &b);
    toPicture(b, out);
    FreeBaseImage(&b);
    return result;
  });
  readRow("GetDrawTargetImageAt", [toPicture](const Sources&, Image* out) {
    BASEIMAGE b{};
    CreateXRGB8BaseImage(24, 24, &b);
    std::memset(b.Pixels, 0x40, size_t(b.Pitch) * b.Height);
    const int result = GetDrawTargetImageAt(3, 4, 23, 22, &b, 2, 5);
    toPicture(b, out);
    FreeBaseImage(&b);
    return result;
  });
  readRow("ReadDrawTargetPixel", [](const Sources&, Image* out) {
    *out = Image{kScreen, 4, std::vector<uint32_t>(kScreen * 4)};
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < kScreen; ++x) out->at(x, y) = uint32_t(ReadDrawTargetPixel(x, 8 + y * 3));
    return 0;
  });
  readRow("SaveDrawTargetRect png", [loadFile](const Sources&, Image* out) {
    const int result = SaveDrawTargetRect(2, 3, 26, 29, u"draw-table-save.png", 2, 0, 0, 6);
    return result != 0 ? result : loadFile(u"draw-table-save.png", out);
  });
  readRow("SaveDrawTargetRect bmp", [loadFile](const Sources&, Image* out) {
    const int result = SaveDrawTargetRect(2, 3, 26, 29, u"draw-table-save.bmp", 0, 0, 0, 0);
    return result != 0 ? result : loadFile(u"draw-table-save.bmp", out);
  });
  readRow("SaveDrawTargetRectNarrow", [loadFile](const Sources&, Image* out) {
    const int result = SaveDrawTargetRectNarrow(2, 3, 26, 29, "draw-table-narrow.png", 2, 0, 0, -1);
    return result != 0 ? result : loadFile(u"draw-table-narrow.png", out);
  });
  readRow("SaveDrawTargetAsJpeg", [loadFile](const Sources&, Image* out) {
    const int result = SaveDrawTargetAsJpeg(0, 0, kScreen, kScreen, "draw-table-save.jpg", 95, 0);
    return result != 0 ? result : loadFile(u"draw-table-save.jpg", out);
  });
  // A graph's own pixels, saved.
  auto graphSave = [&](const std::string& name, std::function<int(int graph)> save, const char16_t* path) {
    Row r;
    r.kind = "transfer";
    r.name = name;
    r.alpha = false;
    r.run = [=](const Sources&, Image* out) {
      const int graph = GraphFrom(KeyedPicture(), false);
      const int result = save(graph);
      ReleaseHandle(graph);
      return result != 0 ? result : loadFile(path, out);
    };
    rows.push_back(r);
  };
  graphSave("SaveGraphRect", [](int g) { return SaveGraphRect(g, 1, 2, 15, 14, u"draw-table-graph.png", 2, 0, 0, 6); }, u"draw-table-graph.png");
  graphSave("SaveGraphRectNarrow", [](int g) { return SaveGraphRectNarrow(g, 1, 2, 15, 14, "draw-table-graph-n.png", 2, 0, 0, 6); },
            u"draw-table-graph-n.png");
  graphSave("SaveGraphAsPng", [](int g) { return SaveGraphAsPng(g, 0, 0, 16, 16, "draw-table-graph-p.png", -1); }, u"draw-table-graph-p.png");
}

// The transfers with the blend-image flag on: the flag changes nothing in the pixels.
void AddBlendFlagTransferRows(std::vector<Row>& rows) {
  struct Dest {
    const char* name;
    bool drawable, alpha;
  };
  const Dest dests[] = {{"plain with alpha", false, true}, {"plain", false, false}, {"drawable with alpha", true, true}, {"drawable", true, false}};
  for (const Dest& d : dests)
    for (int key = 0; key < 2; ++key)
      for (int withAlpha = 0; withAlpha < 2; ++withAlpha) {
        Row r;
        r.kind = "transfer";
        r.name = std::string("Graphics_Image_TransferBaseImageToGraph blend image 1 into ") + d.name + " key " + std::to_string(key) +
                 (withAlpha ? " with an alpha image" : "");
        r.alpha = d.alpha;
        r.run = [=](const Sources&, Image* out) {
          GRAPHCREATE_PARAM p{};
          if (d.drawable)
            Graphics_Image_InitDrawableCreateParam(&p, 32, d.alpha ? 1 : 0);
          else
            Graphics_Image_InitPlainCreateParam(&p, 32, d.alpha ? 1 : 0, 0);
          const int graph = Graphics_Image_MakeGraphWithParam(&p, 16, 16);
          FillGraph(graph, 90, 30, 120, 255);
          BASEIMAGE color = ToBaseImage(KeyedPicture(), false);
          BASEIMAGE alpha = ToBaseImage(AlphaPlane(16, 16), false);
          const RECT rect{2, 3, 14, 15};
          const int result =
              Graphics_Image_TransferBaseImageToGraph(&rect, 3, 1, graph, &color, withAlpha ? &alpha : nullptr, 1, key, 0);
          FreeBaseImage(&color);
          FreeBaseImage(&alpha);
          *out = ReadTarget(graph);
          ReleaseHandle(graph);
          return result;
        };
        rows.push_back(r);
      }
}

// The differences the table found that stay: the rows they hold for (a pattern of the row's kind
// and name), the back ends they set apart, whether each is set by the library's design or a fault
// noted and left, and why. A row under several takes them all.
struct KnownDifference {
  const char* rows;
  unsigned apart;
  bool fault;
  const char* reason;
};
const KnownDifference kKnownDifferences[] = {
    {"^graph: (DrawGraphQuadList|DrawVertexList2D)", Bit(kSoftware), false,
     "the software renderer draws no quadrangle lists and no vertex lists"},
    {"^graph: (DrawVertexList2D|DrawGraphPartF)", Bit(kD3D9), false,
     "pre-transformed vertices and quad-list positions are taken as given, so each device places them by its own "
     "pixel centres (Direct3D 9 on whole numbers, Direct3D 11 on halves); DrawGraphPartF draws through the quad list "
     "on a hardware back end"},
    {"^graph: DrawGraph(Stretched|StretchedF|QuadF|RotatedF|RotatedFastF|RotatedPivot|RotatedPivotFast|Tiled|"
     "PartStretched|PartStretchedF|WithBlendImage) .*trans 0|^graph: DrawGraph(Reversed|ReversedF|Part|PartF) trans 0 "
     "reverse (01|10|11)",
     Bit(kSoftware), false,
     "the software rasterizer's pixel rules blend an image by its alpha with the transparency flag off in every draw "
     "but the plain unscaled copy, where the hardware back ends draw it opaque"},
    {"^graph: DrawGraphWithBlendImage range 0 trans 1|^setting: SetBlendImageGraph type 1 param \\d+ 0 trans 1",
     Bit(kSoftware), false,
     "at a border range of 0 or 1 the hardware back ends test the graph's alpha times the blend value against the "
     "border and copy what passes, blending off, where the software renderer weighs each pixel by its border table "
     "(a step at the border) and blends it by the graph's alpha"},
    {"^graph: DrawGraphWithBlendImage range 200 trans 1", Bit(kSoftware), false,
     "above a border range of 128 the hardware back ends' factor steepens the blend value by 1 whatever the range, "
     "where the software renderer's border table steepens it by 256 / (range + 1): at range 200 and border 128 the "
     "hardware ramp runs over the blend values 1 to 255, the software one over 28 to 228"},
    {"^graph: DrawGraphWithBlendImage of a plain graph", Bit(kD3D9), false,
     "Direct3D 9's stage programs read a blend image's alpha, which a plain graph has whole, where the software "
     "renderer and Direct3D 11 read its blue channel"},
    {"^graph: DrawGraphStretched bilinear", Bit(kSoftware), false,
     "the software rasterizer samples the nearest pixel only: its draw state has no sampling mode"},
    {"^blend mode: \\S+ mode ([5-7]|9|1[2-9]|2[0-9]|3[0-2]) ", Bit(kSoftware), false,
     "the software rasterizer draws the modes the engine uses (0, 1, 2, 3, 4, 10 and 11) and nothing in the others"},
    // One of three ways a multiply draw shows transparent pixels, each kept on purpose (the
    // software's resizing copy leaves them out): see docs/ARCHITECTURE.md.
    {"^blend mode: DrawGraphAt mode 4 ", Bit(kSoftware), false,
     "the software rasterizer's pixel rules weigh the product by the image's alpha (an alpha of 0 gives black), "
     "where the hardware back ends' blend multiplies by the texel's colour whatever its alpha"},
    {"^blend mode: DrawGraphAt mode 20 ", Bit(kD3D11), false,
     "in the premultiplied modes' inverted stage Direct3D 9's stage program inverts the texel's colour whole and "
     "multiplies by the draw alpha, where Direct3D 11's shader inverts it within the texel's alpha"},
    {"^blend mode: DrawGraphAt onto a drawable graph with alpha mode 0", Bit(kD3D11), false,
     "each hardware back end takes its own order of the two turns of mode 0: on a target with alpha Direct3D 9 "
     "first makes it the copy of mode 14, Direct3D 11 first makes it the alpha blend of mode 1 for an image with "
     "alpha"},
    {"^transfer: CreateDrawableGraph with alpha", Bit(kSoftware), false,
     "CreateDrawableGraph refuses the alpha flag without hardware rendering"},
    {"^filter: ApplyGraphFilter(Rect)? yuv(_right_alpha)?$", Bit(kSoftware), false,
     "without a UV graph the software Y/UV conversion has nothing to read and fails; the shaders convert"},
    {"^blend mode: DrawGraphAt onto a drawable graph with alpha", Bit(kSoftware), false,
     "the software rasterizer draws nothing onto a target with alpha, which software rendering does not make "
     "(CreateDrawableGraph refuses the alpha flag)"},
    {"^filter: ApplyGraphFilterToGraph (bicubic|lanczos3)", Bit(kSoftware), false,
     "the software renderer has no resampling filters and leaves the destination as it was"},
    {"^filter: ApplyGraphFilter (ssao|float_color_scale)", Bit(kSoftware) | Bit(kD3D9), false,
     "only Direct3D 11 has these filters: the software renderer leaves the graph as it was, Direct3D 9 fails"},
    // The draw settings, the text and the graphs' keys.
    {"^transfer: (CreateGraphFromImageMem|CreateDivGraphFromImageMem|LoadDivGraphFile)$", Bit(kSoftware), false,
     "a software graph without alpha keeps its pixels of the transparent colour as they are and keys them as it is "
     "drawn, where the hardware back ends store them with alpha 0"},
    {"^setting: SetDrawAdditiveColor", Bit(kSoftware), false, "the software rasterizer has no additive colour"},
    {"^setting: SetAlphaTestMode (greater|less)", Bit(kSoftware), false,
     "the software rasterizer has no alpha test: it blends every pixel of an image by its alpha"},
    {"^setting: (SetDrawBlendModifiers|SetDrawBlendParamAsAlpha)", Bit(kSoftware), false,
     "the blend modifiers and the blend parameter as the alpha of mode 0 are the hardware back ends' alone"},
    {"^setting: SetDrawBlendModifiers keep target alpha", Bit(kSoftware), false,
     "the software rasterizer draws nothing onto a target with alpha"},
    {"^setting: SetTextureAddressModes", Bit(kSoftware), false,
     "the software renderer draws no vertex lists, the only draws whose texture coordinates leave the image"},
    {"^text: Draw(Scaled|Rotated)StringWithFont( edged)?$", Bit(kSoftware), false,
     "the software renderer scales and turns a string as one image made of the whole line, where the hardware back "
     "ends draw each glyph from the font's texture, filtered at its edges"},
    {"^setting: SetBlendImageGraph type [02] ", Bit(kSoftware), false,
     "the software renderer knows the border wipe's blend image alone: a ratio or multiplied blend image draws "
     "through the border table last set"},
    {"^setting: SetBlendImageGraph type (0 param (0|128) 0|2 param 0 0) trans 0", Bit(kD3D9), false,
     "Direct3D 9's stage programs of the ratio and multiplied blend images weigh by the graph's alpha whatever the "
     "transparency flag, where Direct3D 11's shaders draw the graph opaque without it (at ratio 255 the ratio "
     "program leaves the graph's alpha out)"},
    {"^setting: SetBlendImageGraph type 1 .* trans 0", Bit(kSoftware), false,
     "the software rasterizer's pixel rules blend an image through a blend image by its alpha with the "
     "transparency flag off too, where the hardware back ends draw it opaque"},
    {"^text: \\S+ edged", Bit(kSoftware), false,
     "the software renderer's memory cache gives an edge pixel the largest level of the glyph pixels around it, the "
     "texture cache adds them up"},
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> all;
    AddGraphRows(all);
    AddShapeRows(all);
    AddBlendModeRows(all);
    AddTransferRows(all);
    AddFilterRows(all);
    AddBlendRows(all);
    AddSettingRows(all);
    AddMaskRows(all);
    AddTextRows(all);
    AddReadRows(all);
    AddBlendFlagTransferRows(all);
    for (Row& row : all)
      for (const KnownDifference& k : kKnownDifferences)
        if (std::regex_search(row.kind + ": " + row.name, std::regex(k.rows))) {
          row.apart |= k.apart;
          row.fault |= k.fault;
          row.reason += (row.reason.empty() ? "" : "; ") + std::string(k.reason);
        }
    return all;
  }();
  return rows;
}

// ---- the run: each back end once, every row ----

Sources MakeSources() {
  Sources s;
  // The keyed rows key magenta; the library's own starting transparent colour is black.
  SetTransparentColor(255, 0, 255);
  s.sprite = GraphFrom(Quadrants(), true);
  s.keyed = GraphFrom(KeyedPicture(), false);
  Image ramp{kScreen, kScreen, std::vector<uint32_t>(kScreen * kScreen)};
  for (int y = 0; y < kScreen; ++y)
    for (int x = 0; x < kScreen; ++x) {
      const int v = (x * 8 + y * 4) % 256;
      ramp.at(x, y) = Argb(255, v, v, v);
    }
  s.plainRamp = GraphFrom(ramp, false);
  BASEIMAGE b = ToBaseImage(ramp, false);
  SaveBaseImageToPng(u"draw-table-ramp.png", &b, 1);
  FreeBaseImage(&b);
  s.blendImage = LoadBlendImageGraph(u"draw-table-ramp.png");
  Image gradient{64, 1, std::vector<uint32_t>(64)};
  for (int x = 0; x < 64; ++x) gradient.at(x, 0) = Argb(255, x * 4, 255 - x * 4, (x * 8) % 256);
  s.gradient = GraphFrom(gradient, true);
  s.uv = GraphFrom(filter_test::RandomImage(16, 16, 5), true);
  s.plainFont = CreateFontToHandle("IPAGothic", 12, -1, DX_FONTTYPE_NORMAL, -1, -1, 0, -1);
  s.smoothFont = CreateFontToHandle("IPAGothic", 12, -1, DX_FONTTYPE_ANTIALIASING, -1, -1, 0, -1);
  s.edgedFont = CreateFontToHandle("IPAGothic", 12, -1, DX_FONTTYPE_ANTIALIASING_EDGE, -1, 2, 0, -1);
  return s;
}

class DrawTableTest : public plavo_test::HardwareLibraryTest {
 protected:
  DrawTableTest() : HardwareLibraryTest("draw-table") {}

  // What each back end drew for each row, drawn at the first test that asks.
  static const std::vector<Outcome>* Drawn() {
    static std::vector<Outcome> drawn[kBackendCount];
    static bool started[kBackendCount] = {};
    static bool done = false;
    if (!done) {
      done = true;
      for (int b = 0; b < kBackendCount; ++b) {
        setenv("PLAVO_GRAPHICS", kBackendNames[b], 1);
        SetWaitForVSync(0);
        if (SetScreenMode(kScreen, kScreen, 32, 60) != 0 || InitializeLibrary() != 0) {
          TerminateLibrary();
          ClearEndRequest();
          continue;
        }
        started[b] = Graphics_BackendSelector == (b == kSoftware ? kGraphicsBackendSoftware
                                                  : b == kD3D9    ? kGraphicsBackendD3D9
                                                                  : kGraphicsBackendD3D11);
        if (started[b]) {
          const Sources s = MakeSources();
          for (const Row& row : Rows()) {
            Outcome o;
            o.result = row.run(s, &o.picture);
            drawn[b].push_back(std::move(o));
          }
        }
        TerminateLibrary();
        ClearEndRequest();
      }
      unsetenv("PLAVO_GRAPHICS");
      for (int b = 0; b < kBackendCount; ++b)
        if (!started[b]) drawn[b].clear();
    }
    return drawn;
  }

  // The pixels of `got` beyond the tolerance from `want`, and of those the ones on no edge.
  struct Difference {
    int beyond = 0, offEdge = 0, largest = 0;
    int x = -1, y = -1;  // the first pixel beyond the tolerance
    uint32_t got = 0, want = 0;
  };
  static int Channel(uint32_t a, uint32_t b, bool alpha) {
    int d = 0;
    for (int shift = 0; shift < (alpha ? 32 : 24); shift += 8)
      d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
  }
  static bool OnEdge(const Image& img, int x, int y, int tolerance, bool alpha) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= img.width || ny >= img.height) continue;
        if (Channel(img.at(x, y), img.at(nx, ny), alpha) > tolerance) return true;
      }
    return false;
  }
  static Difference Compare(const Image& got, const Image& want, const Row& row) {
    Difference d;
    if (got.width != want.width || got.height != want.height) {
      d.beyond = d.offEdge = d.largest = 1 << 20;
      return d;
    }
    for (int y = 0; y < got.height; ++y)
      for (int x = 0; x < got.width; ++x) {
        const int c = Channel(got.at(x, y), want.at(x, y), row.alpha);
        d.largest = std::max(d.largest, c);
        if (c <= row.tolerance) continue;
        if (d.beyond++ == 0) {
          d.x = x;
          d.y = y;
          d.got = got.at(x, y);
          d.want = want.at(x, y);
        }
        if (!OnEdge(got, x, y, row.tolerance, row.alpha) && !OnEdge(want, x, y, row.tolerance, row.alpha)) ++d.offEdge;
      }
    return d;
  }
  static bool Within(const Difference& d, const Row& row) { return d.offEdge == 0 && d.beyond <= row.edges; }

  // The three pictures side by side, four times enlarged: colour above, alpha below.
  void KeepRow(size_t index, const Row& row) const {
    constexpr int kScale = 4, kGap = 2;
    int w = 0, h = 0;
    for (int b = 0; b < kBackendCount; ++b)
      if (!Drawn()[b].empty()) {
        w = std::max(w, Drawn()[b][index].picture.width);
        h = std::max(h, Drawn()[b][index].picture.height);
      }
    const int cellW = w * kScale + kGap, cellH = h * kScale + kGap;
    std::vector<uint32_t> sheet(size_t(cellW) * kBackendCount * cellH * 2, 0xFF808080u);
    const int sheetW = cellW * kBackendCount;
    for (int b = 0; b < kBackendCount; ++b) {
      if (Drawn()[b].empty()) continue;
      const Image& p = Drawn()[b][index].picture;
      for (int y = 0; y < p.height * kScale; ++y)
        for (int x = 0; x < p.width * kScale; ++x) {
          const uint32_t v = p.at(x / kScale, y / kScale);
          const uint32_t a = v >> 24;
          sheet[size_t(y) * sheetW + b * cellW + x] = 0xFF000000u | (v & 0xFFFFFF);
          sheet[size_t(y + cellH) * sheetW + b * cellW + x] = 0xFF000000u | a << 16 | a << 8 | a;
        }
    }
    std::string file = row.kind + "-" + row.name;
    for (char& c : file)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    KeepPicture(sheetW, cellH * 2, sheet.data(), file);
  }

  // Compares every row of a kind: each back end not set apart against the first of them, and
  // each one set apart against that one, which it must still differ from.
  void CompareKind(const std::string& kind) {
    const std::vector<Outcome>* drawn = Drawn();
    for (int b = 0; b < kBackendCount; ++b)
      ASSERT_FALSE(drawn[b].empty()) << kBackendNames[b] << " did not start";
    const std::vector<Row>& rows = Rows();
    int compared = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      if (row.kind != kind) continue;
      ++compared;
      SCOPED_TRACE(row.name);
      int reference = -1;
      bool failed = false;
      for (int b = 0; b < kBackendCount; ++b) {
        if (row.apart & (1u << b)) continue;
        if (reference < 0) {
          reference = b;
          continue;
        }
        const Outcome& want = drawn[reference][i];
        const Outcome& got = drawn[b][i];
        const Difference d = Compare(got.picture, want.picture, row);
        const bool same = got.result == want.result && Within(d, row);
        EXPECT_TRUE(same) << kBackendNames[b] << " against " << kBackendNames[reference] << ": results " << got.result
                          << " and " << want.result << ", " << d.beyond << " pixels beyond " << row.tolerance << " ("
                          << d.offEdge << " on no edge, " << row.edges << " edge pixels allowed), largest " << d.largest
                          << "; first at (" << d.x << ", " << d.y << "): " << std::hex << d.got << " for " << d.want
                          << std::dec;
        failed |= !same;
      }
      // A difference set apart must still be there.
      for (int b = 0; b < kBackendCount && reference >= 0; ++b) {
        if (!(row.apart & (1u << b))) continue;
        const Outcome& got = drawn[b][i];
        const Outcome& want = drawn[reference][i];
        const bool differs = got.result != want.result || !Within(Compare(got.picture, want.picture, row), row);
        EXPECT_TRUE(differs) << kBackendNames[b] << " now draws as " << kBackendNames[reference]
                             << ": the reason it was set apart no longer holds (" << row.reason << ")";
        failed |= !differs;
      }
      if (failed || std::getenv("PLAVO_KEEP_PICTURES") != nullptr) KeepRow(i, row);
    }
    EXPECT_GT(compared, 0);
  }
};

TEST_F(DrawTableTest, GraphDrawsMatch) { CompareKind("graph"); }
TEST_F(DrawTableTest, ShapesMatch) { CompareKind("shape"); }
TEST_F(DrawTableTest, BlendModesMatch) { CompareKind("blend mode"); }
TEST_F(DrawTableTest, TransfersMatch) { CompareKind("transfer"); }
TEST_F(DrawTableTest, FiltersMatch) { CompareKind("filter"); }
TEST_F(DrawTableTest, GraphBlendsMatch) { CompareKind("blend"); }
TEST_F(DrawTableTest, DrawSettingsMatch) { CompareKind("setting"); }
TEST_F(DrawTableTest, MaskedDrawsMatch) { CompareKind("mask"); }
TEST_F(DrawTableTest, TextMatches) { CompareKind("text"); }

// The table is complete: every public call of the drawing, transfer, filter, screen, mask and
// draw-state headers, and every string draw of the fonts, stands in a row, or below with the
// reason it draws nothing of its own.
TEST_F(DrawTableTest, EveryPublicCallHasARow) {
  const char* source = std::getenv("PLAVO_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "run through ctest (PLAVO_SOURCE_DIR)";
  const std::set<std::string> without = {
      "ResetFilterShaderTable",        // forgets the filters' shaders
      "CreateBlankGraph",              // the destinations of the rows are made so
      "CreateDrawableGraph",
      "CreateDivGraphFromGraphImage",  // the divided loads' common step (CreateDivGraphFromImageMem, LoadDivGraphFile)
      "FlipScreen",                    // presents the back screen, which the rows read before any flip
      "CreateMaskLayer",               // every mask row makes the layer, draws through it and deletes it
      "DeleteMaskLayer",
      "GetMaskEnabled",                // reads a setting
      "GetMaskSize",
      "DeleteAllMasks",                // releases mask handles
      "SetBlendMode",                  // every row sets it; the blend mode rows go through each one
      "SetDrawFilterMode",             // DrawGraphStretched bilinear
      "SetDrawTarget",                 // the rows onto drawable graphs
      "SetUseTransColor",              // TransferImageToGraph use transparent colour
      "EnableFog",                     // fog shades 3D draws only
      "SetDepthEnable3D",              // depth of 3D draws only
      "SetDepthBufferGraph",
      "SetShaderRenderTarget",         // the targets of the user shaders' draws
      "FlushPendingDraws",             // every read flushes the batch first
      "SetUseAlphaFile",               // settings of later image loads
      "SetUsePaletteGraph",
      "GetBlendMode",                  // read a setting
      "GetDepthBufferGraph",
      "GetDrawAdditiveColor",
      "GetTransparentColor",
      "GetDrawClipArea",
      "GetDrawTarget",
      "GetScreenColorBits",
  };
  std::set<std::string> named;
  for (const Row& row : Rows()) named.insert(row.name.substr(0, row.name.find(' ')));
  const std::regex declaration(R"(^int ([A-Z][A-Za-z0-9]*)\()");
  // Of the font header only its string draws (the calls whose names begin with "Draw").
  const struct {
    const char* header;
    const char* prefix;
  } headers[] = {{"library/graphics/draw_graph.h", ""},   {"library/graphics/draw_shape.h", ""},
                 {"library/graphics/graph_create.h", ""}, {"library/filter/graph_filter.h", ""},
                 {"library/graphics/screen_flip.h", ""},  {"library/graphics/mask.h", ""},
                 {"library/graphics/draw_state.h", ""},   {"library/font/font.h", "Draw"}};
  for (const auto& h : headers) {
    std::ifstream in(std::filesystem::path(source) / h.header);
    ASSERT_TRUE(in) << h.header;
    std::string line;
    int calls = 0;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, declaration)) continue;
      const std::string call = m[1];
      if (call.rfind(h.prefix, 0) != 0) continue;
      ++calls;
      EXPECT_TRUE(named.count(call) != 0 || without.count(call) != 0) << h.header << ": " << call << " has no row";
    }
    EXPECT_GT(calls, 0) << h.header;
  }
}

}  // namespace
