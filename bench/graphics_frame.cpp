// A typical map frame drawn headless through the graphics front end: 1,200 16x16 tiles from a
// tile sheet, 30 transparent 32x32 sprites, one full-screen picture with alpha and a flip, at
// 640x480 and 1280x720. The same composites are done with pixman in the same run (source copies
// for the tiles, OVER for the sprites and the picture, a frame copy for the flip); each run
// reports frames per second of both and ref_over_ours (1 or more: ours is at least as fast).
// BM_MapFrameD3D11 draws the same frame through the Direct3D 11 back end on a private Xvfb
// (OpenGL on Mesa's llvmpipe, a CPU rasterizer: the figure is for the record, a GPU is where
// that road pays); it is skipped when no display can be started.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "library/system/library_init.h"
#include "library/window/window.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "tests/fixtures/xvfb_display.h"

namespace {

using namespace ZeRad;
using Clock = std::chrono::steady_clock;

constexpr int kTiles = 1200;
constexpr int kSprites = 30;

void FillImage(BASEIMAGE* image, uint32_t seed, bool alpha) {
  std::mt19937 rng(seed);
  for (int y = 0; y < image->Height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->Pixels) +
                                            static_cast<int64_t>(y) * image->Pitch);
    for (int x = 0; x < image->Width; ++x) {
      uint32_t v = rng() & 0xFFFFFF;
      // Sprites and pictures as drawn by artists: a clear surround, a soft edge, an opaque body.
      uint32_t a = 255;
      if (alpha) {
        const int edge = std::min({x, y, image->Width - 1 - x, image->Height - 1 - y});
        a = edge < 2 ? 0 : edge < 6 ? static_cast<uint32_t>(edge * 40) : 255;
      }
      row[x] = a << 24 | v;
    }
  }
}

struct Positions {
  std::vector<int> tileX, tileY, tileIndex, spriteX, spriteY;
  Positions(int w, int h) {
    std::mt19937 rng(7);
    for (int i = 0; i < kTiles; ++i) {
      const int cols = w / 16;
      tileX.push_back((i % cols) * 16);
      tileY.push_back((i / cols) * 16 % h);
      tileIndex.push_back(static_cast<int>(rng() % 256));
    }
    for (int i = 0; i < kSprites; ++i) {
      spriteX.push_back(static_cast<int>(rng() % (w - 32)));
      spriteY.push_back(static_cast<int>(rng() % (h - 32)));
    }
  }
};

// The frame's graphs: a tile sheet cut into 256 tiles, a sprite and a full-screen picture, with
// the images they came from (pixman's side reads those).
struct FrameGraphs {
  BASEIMAGE sheet{}, sprite{}, picture{};
  int tiles[256] = {};
  int spriteGraph = -1, pictureGraph = -1;
  FrameGraphs(int w, int h) {
    CreateXRGB8BaseImage(256, 256, &sheet);
    CreateARGB8BaseImage(32, 32, &sprite);
    CreateARGB8BaseImage(w, h, &picture);
    FillImage(&sheet, 1, false);
    FillImage(&sprite, 2, true);
    FillImage(&picture, 3, true);
    const int sheetGraph = CreateGraphFromBaseImage(&sheet, nullptr, 1, 0);
    for (int i = 0; i < 256; ++i) tiles[i] = CreateSubGraph((i % 16) * 16, (i / 16) * 16, 16, 16, sheetGraph);
    spriteGraph = CreateGraphFromBaseImage(&sprite, nullptr, 1, 0);
    pictureGraph = CreateGraphFromBaseImage(&picture, nullptr, 1, 0);
  }
  ~FrameGraphs() {
    FreeBaseImage(&sheet);
    FreeBaseImage(&sprite);
    FreeBaseImage(&picture);
  }
  FrameGraphs(const FrameGraphs&) = delete;
  FrameGraphs& operator=(const FrameGraphs&) = delete;
  // One frame through the front end, flip included.
  void Draw(const Positions& pos) const {
    SetBlendMode(0, 255);
    for (int i = 0; i < kTiles; ++i) DrawGraphAt(pos.tileX[i], pos.tileY[i], tiles[pos.tileIndex[i]], 0);
    // Characters and pictures are alpha-blended, as the engine draws them.
    SetBlendMode(1, 255);
    for (int i = 0; i < kSprites; ++i) DrawGraphAt(pos.spriteX[i], pos.spriteY[i], spriteGraph, 1);
    DrawGraphAt(0, 0, pictureGraph, 1);
    FlipScreen();
  }
};

void BM_MapFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  RegisterGraphicsAreaHooks();
  SetUseHardwareRendering(0);
  SetWaitForVSync(0);
  SetScreenMode(w, h, 32, 60);
  if (Graphics_Start() != 0) {
    state.SkipWithError("graphics did not start");
    return;
  }
  SetDrawTarget(kDrawTargetBackScreen);
  const Positions pos(w, h);

  FrameGraphs graphs(w, h);
  BASEIMAGE& sheet = graphs.sheet;
  BASEIMAGE& sprite = graphs.sprite;
  BASEIMAGE& picture = graphs.picture;

  // pixman's side: the same source pixels, premultiplied where they have alpha.
  auto premultiply = [](BASEIMAGE* image) {
    for (int y = 0; y < image->Height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->Pixels) +
                                              static_cast<int64_t>(y) * image->Pitch);
      for (int x = 0; x < image->Width; ++x) {
        const uint32_t p = row[x], a = p >> 24;
        auto ch = [&](int s) { return (((p >> s) & 0xFF) * a / 255) << s; };
        row[x] = a << 24 | ch(16) | ch(8) | ch(0);
      }
    }
  };
  premultiply(&sprite);
  premultiply(&picture);
  std::vector<uint32_t> dest(static_cast<size_t>(w) * h), shown(dest.size());
  pixman_image_t* pdest = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, dest.data(), w * 4);
  pixman_image_t* psheet = pixman_image_create_bits(PIXMAN_x8r8g8b8, 256, 256,
                                                    static_cast<uint32_t*>(sheet.Pixels), sheet.Pitch);
  pixman_image_t* psprite = pixman_image_create_bits(PIXMAN_a8r8g8b8, 32, 32,
                                                     static_cast<uint32_t*>(sprite.Pixels), sprite.Pitch);
  pixman_image_t* ppicture = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h,
                                                      static_cast<uint32_t*>(picture.Pixels), picture.Pitch);

  Clock::duration tOurs{}, tRef{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    graphs.Draw(pos);
    const auto t1 = Clock::now();
    for (int i = 0; i < kTiles; ++i) {
      const int t = pos.tileIndex[i];
      pixman_image_composite32(PIXMAN_OP_SRC, psheet, nullptr, pdest, (t % 16) * 16, (t / 16) * 16,
                               0, 0, pos.tileX[i], pos.tileY[i], 16, 16);
    }
    for (int i = 0; i < kSprites; ++i)
      pixman_image_composite32(PIXMAN_OP_OVER, psprite, nullptr, pdest, 0, 0, 0, 0, pos.spriteX[i],
                               pos.spriteY[i], 32, 32);
    pixman_image_composite32(PIXMAN_OP_OVER, ppicture, nullptr, pdest, 0, 0, 0, 0, 0, 0, w, h);
    std::memcpy(shown.data(), dest.data(), dest.size() * 4);
    const auto t2 = Clock::now();
    tOurs += t1 - t0;
    tRef += t2 - t1;
    benchmark::DoNotOptimize(shown.data());
  }
  const double ours = std::chrono::duration<double>(tOurs).count();
  const double ref = std::chrono::duration<double>(tRef).count();
  const double frames = static_cast<double>(state.iterations());
  state.counters["fps"] = ours > 0 ? frames / ours : 0;
  state.counters["pixman_fps"] = ref > 0 ? frames / ref : 0;
  state.counters["ref_over_ours"] = ours > 0 ? ref / ours : 0;

  pixman_image_unref(pdest);
  pixman_image_unref(psheet);
  pixman_image_unref(psprite);
  pixman_image_unref(ppicture);
  Graphics_End();
}

BENCHMARK(BM_MapFrame)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

void BM_MapFrameD3D11(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  static plavo_test::XvfbDisplay display(1280, 1024);
  if (display.display().empty()) {
    state.SkipWithError("no Xvfb: the Direct3D 11 back end needs a display");
    return;
  }
  display.UseInThisProcess();
  setenv("PLAVO_GRAPHICS", "d3d11", 1);
  SetUseHardwareRendering(1);
  SetWaitForVSync(0);
  SetScreenMode(w, h, 32, 60);
  if (InitializeLibrary() != 0 || Graphics_BackendSelector != kGraphicsBackendD3D11) {
    state.SkipWithError("Direct3D 11 did not start");
    TerminateLibrary();
    return;
  }
  SetDrawTarget(kDrawTargetBackScreen);
  const Positions pos(w, h);
  Clock::duration total{};
  {
    FrameGraphs graphs(w, h);
    for (auto _ : state) {
      const auto t0 = Clock::now();
      graphs.Draw(pos);
      total += Clock::now() - t0;
    }
  }
  const double seconds = std::chrono::duration<double>(total).count();
  state.counters["fps"] = seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
  TerminateLibrary();
  ClearEndRequest();
  unsetenv("PLAVO_GRAPHICS");
}

BENCHMARK(BM_MapFrameD3D11)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

}  // namespace
