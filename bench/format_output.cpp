// The library's printf engine against the C library's snprintf on the same 10^6 mixed integers
// and doubles, measured in the same run. The ratio counter is library time / snprintf time;
// the engine is expected to stay at or below 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "library/core/format_output.h"

namespace {

constexpr int kCount = 1000000;

// Both values are filled for every item, but kind picks the conversion and so which one is read: 0
// to 2 take integer, 3 to 5 take real.
struct Item {
  int kind;
  int integer;
  double real;
};

// Built on the first call and kept, from a fixed seed, so both formatters walk the same items in
// the same order.
const std::vector<Item>& Workload() {
  static const std::vector<Item> items = [] {
    std::vector<Item> v;
    v.reserve(kCount);
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> integer(-2000000000, 2000000000);
    std::uniform_real_distribution<double> mantissa(-1000.0, 1000.0);
    std::uniform_int_distribution<int> scale(-3, 6);
    for (int i = 0; i < kCount; ++i) {
      double r = mantissa(rng);
      // A scale of zero or less leaves the value as drawn, so four of the ten scales (-3 to 0) do
      // nothing; 6 turns 12.5 into 12500000.
      for (int s = scale(rng); s > 0; --s) r *= 10;
      v.push_back({kind(rng), integer(rng), r});
    }
    return v;
  }();
  return items;
}

// The same six conversions through either formatter.
template <class F>
size_t FormatAll(F&& format) {
  size_t total = 0;
  for (const Item& it : Workload()) {
    switch (it.kind) {
      case 0: total += format("%d", it.integer); break;
      case 1: total += format("%08x", it.integer); break;
      case 2: total += format("%-12u|", it.integer); break;
      case 3: total += format("%f", it.real); break;
      case 4: total += format("%.3f", it.real); break;
      default: total += format("%10.2f", it.real); break;
    }
  }
  return total;
}

// Both formatters overwrite this one buffer. The longest text, a %f near -1000000000, takes 18
// characters, well within it.
char g_out[256];

size_t Library() {
  // The generic parameter keeps each value an int or a double, as its conversion in the format
  // expects.
  return FormatAll([](const char* f, auto v) {
    return static_cast<size_t>(ZeRad::Str_FormatN(65001, 0, 65001, 1200, g_out, sizeof g_out, f, v));
  });
}

size_t Snprintf() {
  return FormatAll([](const char* f, auto v) { return static_cast<size_t>(std::snprintf(g_out, sizeof g_out, f, v)); });
}

void BM_FormatLibrary(benchmark::State& state) {
  // Builds the items before the timed loop; otherwise the first iteration would pay for generating
  // them.
  Workload();
  for (auto _ : state) benchmark::DoNotOptimize(Library());
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FormatLibrary)->Unit(benchmark::kMillisecond);

void BM_FormatSnprintf(benchmark::State& state) {
  Workload();
  for (auto _ : state) benchmark::DoNotOptimize(Snprintf());
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FormatSnprintf)->Unit(benchmark::kMillisecond);

// Both formatters in one measurement, alternating, so the ratio compares like with like.
void BM_FormatRatio(benchmark::State& state) {
  Workload();
  using Clock = std::chrono::steady_clock;
  double library = 0, reference = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(Library());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(Snprintf());
    const auto t2 = Clock::now();
    library += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["library_ms"] = 1000 * library / static_cast<double>(state.iterations());
  state.counters["snprintf_ms"] = 1000 * reference / static_cast<double>(state.iterations());
  // Both sums cover the same iterations, so the ratio needs no division by their number.
  state.counters["ratio"] = library / reference;
  std::printf("format ratio library/snprintf: %.3f\n", library / reference);
}
// With the count fixed, the benchmark body is not rerun to find one, which would print the ratio
// line for each trial.
BENCHMARK(BM_FormatRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
