// The software renderer's hot paths beside references measured in the same run, at 640x480
// and 1280x720: the plain 32-bit copy against memcpy of the same bytes, the alpha-blended
// copy against pixman's OVER composite, the 2x stretched and 30-degree rotated draws against
// pixman with the same transform and nearest filtering (the rotated draw also of a 16-bit image
// and of a 32-bit image blended by its alpha, whose loops go pixel by pixel), and 2,000 16x16
// transparent tiles.
// Each benchmark alternates our draw and the reference and reports ref_over_ours, the
// reference's time divided by ours (1 or more: ours is at least as fast).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/compare.h"
#include "library/soft/memimg.h"
#include "library/soft/soft_draw.h"

namespace {

using namespace ZeRad;

// A 32-bit software image and a pixman image over the same pixels.
struct Image {
  Image(int w, int h, bool alpha) : width(w), height(h), pixels(size_t(w) * h) {
    MemImg_Create(&mem, w, h, w * 4, 0, kMemImgKind32, 0, alpha ? 1 : 0, 0, pixels.data());
    pix = pixman_image_create_bits(alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, w, h, pixels.data(), w * 4);
  }
  ~Image() {
    pixman_image_unref(pix);
    MemImg_Release(&mem);
  }
  void FillRandom(uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& p : pixels) p = rng();
  }
  int width, height;
  std::vector<uint32_t> pixels;
  MEMIMG mem{};
  pixman_image_t* pix = nullptr;
};

void SetUpState(int w, int h) {
  MemImg_InitTables();
  const MemImgRect area{0, 0, w, h};
  MemImg_SetDrawArea(&area);
  MemImg_SetDrawBright(0xFFFFFF);
  MemImg_SetBlendMode(0, 255);
}

using bench::Compare;

void BM_PlainCopyVsMemcpy(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  SetUpState(w, h);
  Image src(w, h, false), dst(w, h, false);
  src.FillRandom(1);
  Compare(
      state, [&] { MemImg_DrawImage(&dst.mem, &src.mem, 0, 0, 0, nullptr); },
      [&] {
        std::memcpy(dst.pixels.data(), src.pixels.data(), dst.pixels.size() * 4);
        benchmark::DoNotOptimize(dst.pixels.data());
      });
}

void BM_AlphaCopyVsPixmanOver(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  SetUpState(w, h);
  Image src(w, h, true), dst(w, h, false), ref(w, h, false);
  src.FillRandom(2);
  dst.FillRandom(3);
  ref.FillRandom(3);
  MemImg_SetBlendMode(1, 128);
  Compare(
      state, [&] { MemImg_DrawImage(&dst.mem, &src.mem, 0, 0, 1, nullptr); },
      [&] { pixman_image_composite32(PIXMAN_OP_OVER, src.pix, nullptr, ref.pix, 0, 0, 0, 0, 0, 0, w, h); });
}

void BM_Stretch2xVsPixman(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  SetUpState(w, h);
  Image src(w / 2, h / 2, false), dst(w, h, false), ref(w, h, false);
  src.FillRandom(4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(src.pix, &t);
  pixman_image_set_filter(src.pix, PIXMAN_FILTER_NEAREST, nullptr, 0);
  const MemImgRect rect{0, 0, w, h};
  Compare(
      state, [&] { MemImg_DrawImageStretched(&dst.mem, &src.mem, &rect, 0, nullptr); },
      [&] { pixman_image_composite32(PIXMAN_OP_SRC, src.pix, nullptr, ref.pix, 0, 0, 0, 0, 0, 0, w, h); });
}

void BM_Rotate30VsPixman(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  SetUpState(w, h);
  Image src(w, h, false), dst(w, h, false), ref(w, h, false);
  src.FillRandom(5);
  const double angle = 30.0 * M_PI / 180.0;
  // Destination to source: about the centre, turned back by the angle.
  pixman_f_transform_t f;
  pixman_f_transform_init_translate(&f, -w / 2.0, -h / 2.0);
  pixman_f_transform_rotate(nullptr, &f, std::cos(-angle), std::sin(-angle));
  pixman_f_transform_translate(nullptr, &f, w / 2.0, h / 2.0);
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &f);
  pixman_image_set_transform(src.pix, &t);
  pixman_image_set_filter(src.pix, PIXMAN_FILTER_NEAREST, nullptr, 0);
  Compare(
      state,
      [&] {
        MemImg_DrawImageRotated(&dst.mem, &src.mem, w / 2, h / 2, float(angle), 1.0f, 1.0f, 0, 0, 0, nullptr);
      },
      [&] { pixman_image_composite32(PIXMAN_OP_SRC, src.pix, nullptr, ref.pix, 0, 0, 0, 0, 0, 0, w, h); });
}

// The rotated draw's per-pixel loops, which address each texel's row by the source's pitch:
// a 16-bit copy (no vector sampler) and a 32-bit alpha source blended at parameter 128.
void BM_Rotate30Of16BitVsPixman(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  SetUpState(w, h);
  std::vector<uint16_t> srcPixels(size_t(w) * h), dstPixels(size_t(w) * h), refPixels(size_t(w) * h);
  std::mt19937 rng(7);
  for (auto& p : srcPixels) p = uint16_t(rng());
  MEMIMG src{}, dst{};
  MemImg_Create(&src, w, h, w * 2, 0, kMemImgKind16, 0, 0, 0, srcPixels.data());
  MemImg_Create(&dst, w, h, w * 2, 0, kMemImgKind16, 0, 0, 0, dstPixels.data());
  pixman_image_t* srcPix = pixman_image_create_bits(PIXMAN_r5g6b5, w, h, reinterpret_cast<uint32_t*>(srcPixels.data()), w * 2);
  pixman_image_t* refPix = pixman_image_create_bits(PIXMAN_r5g6b5, w, h, reinterpret_cast<uint32_t*>(refPixels.data()), w * 2);
  const double angle = 30.0 * M_PI / 180.0;
  pixman_f_transform_t f;
  pixman_f_transform_init_translate(&f, -w / 2.0, -h / 2.0);
  pixman_f_transform_rotate(nullptr, &f, std::cos(-angle), std::sin(-angle));
  pixman_f_transform_translate(nullptr, &f, w / 2.0, h / 2.0);
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &f);
  pixman_image_set_transform(srcPix, &t);
  pixman_image_set_filter(srcPix, PIXMAN_FILTER_NEAREST, nullptr, 0);
  Compare(
      state,
      [&] {
        MemImg_DrawImageRotated(&dst, &src, w / 2, h / 2, float(angle), 1.0f, 1.0f, 0, 0, 0, nullptr);
      },
      [&] { pixman_image_composite32(PIXMAN_OP_SRC, srcPix, nullptr, refPix, 0, 0, 0, 0, 0, 0, w, h); });
  pixman_image_unref(srcPix);
  pixman_image_unref(refPix);
  MemImg_Release(&src);
  MemImg_Release(&dst);
}

void BM_Rotate30AlphaBlendVsPixmanOver(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  SetUpState(w, h);
  Image src(w, h, true), dst(w, h, false), ref(w, h, false);
  src.FillRandom(8);
  dst.FillRandom(9);
  ref.FillRandom(9);
  MemImg_SetBlendMode(1, 128);
  const double angle = 30.0 * M_PI / 180.0;
  pixman_f_transform_t f;
  pixman_f_transform_init_translate(&f, -w / 2.0, -h / 2.0);
  pixman_f_transform_rotate(nullptr, &f, std::cos(-angle), std::sin(-angle));
  pixman_f_transform_translate(nullptr, &f, w / 2.0, h / 2.0);
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &f);
  pixman_image_set_transform(src.pix, &t);
  pixman_image_set_filter(src.pix, PIXMAN_FILTER_NEAREST, nullptr, 0);
  Compare(
      state,
      [&] {
        MemImg_DrawImageRotated(&dst.mem, &src.mem, w / 2, h / 2, float(angle), 1.0f, 1.0f, 0, 0, 0, nullptr);
      },
      [&] { pixman_image_composite32(PIXMAN_OP_OVER, src.pix, nullptr, ref.pix, 0, 0, 0, 0, 0, 0, w, h); });
}

void BM_TransparentTilesVsPixmanOver(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  SetUpState(w, h);
  Image tile(16, 16, false), tileA(16, 16, true), dst(w, h, false), ref(w, h, false);
  std::mt19937 rng(6);
  for (int i = 0; i < 256; ++i) {
    const bool clear = (i % 16) < 4 || (i / 16) < 3;
    tile.pixels[size_t(i)] = clear ? 0xFF00FFu : (rng() | 0xFF000000u);
    tileA.pixels[size_t(i)] = clear ? 0u : (tile.pixels[size_t(i)] | 0xFF000000u);
  }
  tile.mem.store->colorKey = 0xFF00FF;
  std::vector<std::pair<int, int>> at(2000);
  for (auto& p : at) p = {int(rng() % uint32_t(w - 16)), int(rng() % uint32_t(h - 16))};
  Compare(
      state,
      [&] {
        for (auto [x, y] : at) MemImg_DrawImage(&dst.mem, &tile.mem, x, y, 1, nullptr);
      },
      [&] {
        for (auto [x, y] : at)
          pixman_image_composite32(PIXMAN_OP_OVER, tileA.pix, nullptr, ref.pix, 0, 0, 0, 0, x, y, 16, 16);
      });
}

#define SIZES ->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_PlainCopyVsMemcpy) SIZES;
BENCHMARK(BM_AlphaCopyVsPixmanOver) SIZES;
BENCHMARK(BM_Stretch2xVsPixman) SIZES;
BENCHMARK(BM_Rotate30VsPixman) SIZES;
BENCHMARK(BM_Rotate30Of16BitVsPixman) SIZES;
BENCHMARK(BM_Rotate30AlphaBlendVsPixmanOver) SIZES;
BENCHMARK(BM_TransparentTilesVsPixmanOver) SIZES;

}  // namespace
