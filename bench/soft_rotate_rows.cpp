// How the rotated draw reaches a texel's row: by a multiply of the row number by the source's
// pitch, as library/soft/soft_rotate.cpp does, against a table of row addresses filled before
// the loop (which would hold the source to the table's 4096 rows). Both run the same
// per-pixel loop of an image turned by 30 degrees at 640x480 and 1280x720, on 14.18 positions
// with the unsigned inside test: a 16-bit copy and a 32-bit alpha source blended at parameter
// 128, the two kinds of draw whose loops go pixel by pixel.
// Each benchmark alternates the two and reports ref_over_ours, the table's time divided by the
// multiply's (about 1: the table gains nothing).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/compare.h"

namespace {

// The turned image's steps: destination pixel (x, y) samples (u0 + x du + y dv', v0 + ...) in
// 14.18 source pixels, turned about the centre.
struct Turn {
  uint32_t u0, v0;
  int32_t duCol, dvCol, duRow, dvRow;
  uint32_t widthLimit, heightLimit;
};

Turn TurnBy(double angle, int w, int h) {
  const double c = std::cos(angle), s = std::sin(angle), one = 262144.0;
  Turn t{};
  // The source position of destination (0, 0), turned back about the centre.
  const double u = (-w / 2.0) * c + (-h / 2.0) * s + w / 2.0;
  const double v = -(-w / 2.0) * s + (-h / 2.0) * c + h / 2.0;
  t.u0 = uint32_t(int32_t(std::lround(u * one)));
  t.v0 = uint32_t(int32_t(std::lround(v * one)));
  t.duCol = int32_t(std::lround(c * one));
  t.dvCol = int32_t(std::lround(-s * one));
  t.duRow = int32_t(std::lround(s * one));
  t.dvRow = int32_t(std::lround(c * one));
  t.widthLimit = uint32_t(w) << 18;
  t.heightLimit = uint32_t(h) << 18;
  return t;
}

// The source row of a texel: by the pitch, or through the table.
struct ByPitch {
  const uint8_t* pixels;
  ptrdiff_t pitch;
  const uint8_t* Row(uint32_t v) const { return pixels + ptrdiff_t(v >> 18) * pitch; }
};
struct ByTable {
  const uint8_t* const* rows;
  const uint8_t* Row(uint32_t v) const { return rows[v >> 18]; }
};

template <class Rows, class Pixel, class Put>
void DrawTurned(const Turn& t, const Rows& rows, Pixel* dst, int w, int h, Put put) {
  uint32_t ur = t.u0, vr = t.v0;
  for (int y = 0; y < h; ++y, ur += uint32_t(t.duRow), vr += uint32_t(t.dvRow)) {
    Pixel* d = dst + size_t(y) * w;
    uint32_t u = ur, v = vr;
    for (int x = 0; x < w; ++x, u += uint32_t(t.duCol), v += uint32_t(t.dvCol)) {
      if (u >= t.widthLimit || v >= t.heightLimit) continue;
      put(d[x], reinterpret_cast<const Pixel*>(rows.Row(v))[u >> 18]);
    }
  }
}

std::vector<const uint8_t*> RowTable(const uint8_t* pixels, ptrdiff_t pitch, int h) {
  std::vector<const uint8_t*> rows(static_cast<size_t>(h), nullptr);
  for (int y = 0; y < h; ++y) rows[size_t(y)] = pixels + y * pitch;
  return rows;
}

template <class Pixel, class Put>
void CompareRows(benchmark::State& state, uint32_t seed, Put put) {
  const int w = int(state.range(0)), h = int(state.range(1));
  std::vector<Pixel> src(size_t(w) * h), dst(size_t(w) * h), ref(size_t(w) * h);
  std::mt19937 rng(seed);
  for (auto& p : src) p = Pixel(rng());
  for (auto& p : dst) p = Pixel(rng());
  ref = dst;
  const Turn t = TurnBy(30.0 * M_PI / 180.0, w, h);
  const auto* bytes = reinterpret_cast<const uint8_t*>(src.data());
  const ptrdiff_t pitch = ptrdiff_t(w) * ptrdiff_t(sizeof(Pixel));
  bench::Compare(
      state, [&] { DrawTurned(t, ByPitch{bytes, pitch}, dst.data(), w, h, put); },
      [&] {
        // The table is filled on every draw, as the draw that keeps one must.
        const std::vector<const uint8_t*> rows = RowTable(bytes, pitch, h);
        DrawTurned(t, ByTable{rows.data()}, ref.data(), w, h, put);
      });
  benchmark::DoNotOptimize(dst.data());
  benchmark::DoNotOptimize(ref.data());
}

void BM_Turned16BitRowsByPitchVsTable(benchmark::State& state) {
  CompareRows<uint16_t>(state, 7, [](uint16_t& d, uint16_t s) { d = s; });
}

// d + (s - d) x a x 128 / 65536 on each channel, a being the source's alpha.
void BM_TurnedAlphaBlendRowsByPitchVsTable(benchmark::State& state) {
  CompareRows<uint32_t>(state, 8, [](uint32_t& d, uint32_t s) {
    const int a = int(s >> 24) * 128;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int sc = int(s >> shift & 0xFF), dc = int(d >> shift & 0xFF);
      out |= uint32_t(dc + ((sc - dc) * a >> 16)) << shift;
    }
    d = out;
  });
}

#define SIZES ->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Turned16BitRowsByPitchVsTable) SIZES;
BENCHMARK(BM_TurnedAlphaBlendRowsByPitchVsTable) SIZES;

}  // namespace
