// A reference measurement every benchmark run prints first: copying 1 MiB with memcpy.
// Other benchmarks report their hot paths as ratios against references of this kind.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

static void BM_Memcpy1MiB(benchmark::State& state) {
  std::vector<char> from(1 << 20, 1);
  std::vector<char> to(1 << 20);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}
BENCHMARK(BM_Memcpy1MiB);
