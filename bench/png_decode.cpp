// The library's own PNG decoder against the libpng loader on the same set of PNG files, in the
// same run. BM_PngDecodeRatio reports libpng's time over the own decoder's time
// ("libpng_over_own"; above 1 means the own decoder is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "library/image/base_image.h"
#include "library/image/png_decoder.h"
#include "library/image/png_libpng.h"

namespace {

using namespace ZeRad;

// Game-like pictures: a photo-like RGBA sprite sheet, an opaque RGB background, a palette tile
// set and a grey mask, written with the library's writer at the default compression.
const std::vector<std::vector<uint8_t>>& Files() {
  static const std::vector<std::vector<uint8_t>> files = [] {
    std::vector<std::vector<uint8_t>> out;
    uint32_t seed = 12345;
    const auto noise = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>(seed >> 28);
    };
    const struct {
      int w, h;
      bool alpha;
    } kinds[] = {{512, 512, true}, {640, 480, false}, {256, 256, true}, {1024, 256, false}};
    for (const auto& k : kinds) {
      BASEIMAGE img{};
      if (k.alpha) CreateARGB8BaseImage(k.w, k.h, &img); else CreateXRGB8BaseImage(k.w, k.h, &img);
      for (int y = 0; y < k.h; ++y) {
        auto* row = static_cast<uint8_t*>(img.Pixels) + static_cast<int64_t>(y) * img.Pitch;
        for (int x = 0; x < k.w; ++x) {
          row[4 * x] = static_cast<uint8_t>(x + noise());
          row[4 * x + 1] = static_cast<uint8_t>((x ^ y) + noise());
          row[4 * x + 2] = static_cast<uint8_t>(y * 2 + noise());
          row[4 * x + 3] = static_cast<uint8_t>(((x / 32 + y / 32) & 1) ? 255 : x);
        }
      }
      std::vector<uint8_t> bytes;
      BaseImage_Encode_Png(&img, -1, &bytes);
      out.push_back(std::move(bytes));
      FreeBaseImage(&img);
    }
    return out;
  }();
  return files;
}

using Decoder = int (*)(std::span<const uint8_t>, BASEIMAGE*, int);

int64_t DecodeAll(Decoder decode) {
  int64_t bytes = 0;
  for (const auto& file : Files()) {
    BASEIMAGE img{};
    if (decode(file, &img, 0) == 0) bytes += static_cast<int64_t>(img.Pitch) * img.Height;
    benchmark::DoNotOptimize(img.Pixels);
    FreeBaseImage(&img);
  }
  return bytes;
}

void BM_PngDecodeOwn(benchmark::State& state) {
  Files();
  int64_t bytes = 0;
  for (auto _ : state) bytes += DecodeAll(BaseImage_Decode_PngMemory);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PngDecodeOwn)->Unit(benchmark::kMillisecond);

void BM_PngDecodeLibpng(benchmark::State& state) {
  Files();
  int64_t bytes = 0;
  for (auto _ : state) bytes += DecodeAll(BaseImage_Decode_PngLib);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PngDecodeLibpng)->Unit(benchmark::kMillisecond);

void BM_PngDecodeRatio(benchmark::State& state) {
  Files();
  double own = 0, lib = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    DecodeAll(BaseImage_Decode_PngMemory);
    const auto t1 = std::chrono::steady_clock::now();
    DecodeAll(BaseImage_Decode_PngLib);
    const auto t2 = std::chrono::steady_clock::now();
    own += std::chrono::duration<double>(t1 - t0).count();
    lib += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["libpng_over_own"] = own > 0 ? lib / own : 0;
}
BENCHMARK(BM_PngDecodeRatio)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
