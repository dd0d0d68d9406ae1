// The frame wait: WaitMilliseconds(16) measured 100 times on the microsecond clock; reports the
// mean and the worst deviation from 16 ms (the goal is a mean within 16.0 +- 0.5 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "library/core/clock.h"
#include "library/core/log.h"

namespace {

void BM_WaitMilliseconds16(benchmark::State& state) {
  ZeRad::Log_SetOutputEnabled(0);
  double totalMs = 0;
  double worstMs = 0;
  int64_t waits = 0;
  for (auto _ : state) {
    const uint64_t start = ZeRad::GetTimeMicroseconds();
    ZeRad::WaitMilliseconds(16);
    const double ms = static_cast<double>(ZeRad::GetTimeMicroseconds() - start) / 1000.0;
    totalMs += ms;
    worstMs = std::fmax(worstMs, std::fabs(ms - 16.0));
    ++waits;
  }
  state.counters["mean_ms"] = benchmark::Counter(totalMs / static_cast<double>(waits));
  state.counters["worst_deviation_ms"] = benchmark::Counter(worstMs);
}
BENCHMARK(BM_WaitMilliseconds16)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
