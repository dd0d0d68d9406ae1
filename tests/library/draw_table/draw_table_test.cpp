// Every public drawing, transfer and filter call of the library, with its flags, blend modes and
// filter types, drawn from the same small source images on the software renderer, Direct3D 9 and
// Direct3D 11 (our stand-ins over OpenGL, Mesa's llvmpipe on this process's private Xvfb), read
// back and compared pixel by pixel. Each back end starts once and draws every row; the rows are
// then compared with each other.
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
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/png_libpng.h"
#include "library/system/library_init.h"

namespace {

using namespace ZeRad;
using filter_test::Image;

enum Backend { kSoftware, kD3D9, kD3D11, kBackendCount };
const char* const kBackendNames[kBackendCount] = {"software", "d3d9", "d3d11"};
constexpr unsigned Bit(Backend b) { return 1u << b; }

constexpr int kScreen = 32;

// The graphs every row draws from, made anew on each back end from the same pixels.
struct Sources {
  int sprite = -1;     // 16 x 16 with alpha: four flat quadrants, opaque, 160, 0 and 64
  int keyed = -1;      // 16 x 16 without alpha, with a block of the transparent colour
  int blendImage = -1; // 32 x 32 grey ramp, loaded as a blend image
  int plainRamp = -1;  // the same ramp as a plain graph
  int gradient = -1;   // 64 x 1 colour ramp of the gradient-map filter
  int uv = -1;         // 16 x 16 UV plane of the Y/UV conversions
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
    for (const int range : {0, 64, 200})
      rows.push_back(ScreenRow("graph", "DrawGraphWithBlendImage range " + std::to_string(range) + f, 1, 255,
                               [t, range](const Sources& s) { return DrawGraphWithBlendImage(5, 7, s.sprite, t, s.blendImage, 128, range); }));
    rows.push_back(ScreenRow("graph", "DrawGraphWithBlendImage of a plain graph" + f, 1, 255, [t](const Sources& s) {
      return DrawGraphWithBlendImage(5, 7, s.sprite, t, s.plainRamp, 128, 64);
    }));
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
  // The Y/UV conversions: the types with alpha in the right half take the left half.
  rows.push_back(FilterRow("ApplyGraphFilter yuv", false, 3, 0, [](const Sources&, int g) { return ApplyGraphFilter(g, kFilterYUVToRGB); }));
  rows.push_back(FilterRow("ApplyGraphFilter yuv_with_uv", false, 3, 0,
                           [](const Sources& s, int g) { return ApplyGraphFilter(g, kFilterYUVToRGBWithUV, s.uv); }));
  rows.push_back(FilterRow("ApplyGraphFilterRect yuv_right_alpha", false, 3, 0, [](const Sources&, int g) {
    return ApplyGraphFilterRect(g, g, 0, 0, kScreen / 2, kScreen, 0, 0, kFilterYUVToRGBRRA);
  }));
  rows.push_back(FilterRow("ApplyGraphFilterRect yuv_right_alpha_with_uv", false, 3, 0, [](const Sources& s, int g) {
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
    {"^graph: DrawGraphRotatedF trans 1 reverse", Bit(kSoftware), true,
     "the software rasterizer's unturned mirrored rotated draw lies one pixel off and blends its two triangles' "
     "shared diagonal twice"},
    {"^graph: DrawGraphWithBlendImage", Bit(kSoftware) | Bit(kD3D9), true,
     "the three back ends draw the blend image's border wipe each its own way: at range 0 the software renderer "
     "shows the pixels past the border, Direct3D 9 the whole graph and Direct3D 11 nothing"},
    {"^graph: DrawGraphWithBlendImage of a plain graph", Bit(kSoftware), true,
     "the software renderer reads a plain graph's four-byte pixels as a blend image's one byte a pixel (stripes), "
     "where the hardware back ends read its blue channel"},
    {"^graph: DrawGraphStretched bilinear", Bit(kSoftware), false,
     "the software rasterizer samples the nearest pixel only: its draw state has no sampling mode"},
    {"^blend mode: \\S+ mode ([5-7]|9|1[2-9]|2[0-9]|3[0-2]) ", Bit(kSoftware), false,
     "the software rasterizer draws the modes the engine uses (0, 1, 2, 3, 4, 10 and 11) and nothing in the others"},
    {"^blend mode: DrawGraphAt mode 4 ", Bit(kSoftware), false,
     "the software rasterizer's pixel rules multiply by an image's colour whatever its alpha (an alpha of 0 gives "
     "black in the unscaled copy), where the hardware back ends leave out the pixels of alpha 0"},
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

// The table is complete: every public call of the drawing, transfer and filter headers stands
// in a row, or below with the reason it draws nothing of its own.
TEST_F(DrawTableTest, EveryPublicCallHasARow) {
  const char* source = std::getenv("PLAVO_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "run through ctest (PLAVO_SOURCE_DIR)";
  const std::set<std::string> without = {
      "ResetFilterShaderTable",        // forgets the filters' shaders
      "CreateBlankGraph",              // the destinations of the rows are made so
      "CreateDrawableGraph",
      "CreateDivGraphFromGraphImage",  // the divided loads' common step (CreateDivGraphFromImageMem, LoadDivGraphFile)
  };
  std::set<std::string> named;
  for (const Row& row : Rows()) named.insert(row.name.substr(0, row.name.find(' ')));
  const std::regex declaration(R"(^int ([A-Z][A-Za-z0-9]*)\()");
  for (const char* header : {"library/graphics/draw_graph.h", "library/graphics/draw_shape.h",
                             "library/graphics/graph_create.h", "library/filter/graph_filter.h"}) {
    std::ifstream in(std::filesystem::path(source) / header);
    ASSERT_TRUE(in) << header;
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, declaration)) continue;
      const std::string call = m[1];
      EXPECT_TRUE(named.count(call) != 0 || without.count(call) != 0) << header << ": " << call << " has no row";
    }
  }
}

}  // namespace
