// The harness the comparison benchmarks share: our code and a reference timed alternately in
// one benchmark loop, so that both run under the same machine state (caches, clock, load).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace bench {

struct CompareOptions {
  // One untimed call each first, so that neither pays for first-touch memory in the timing.
  bool warmFirst = false;
  // Report ours_over_ref (below 1: ours is faster) instead of ref_over_ours (above 1: ours is
  // faster).
  bool oursOverRef = false;
};

// Runs ours and the reference alternately and reports both times per iteration (ours_us,
// ref_us) and their ratio.
inline void Compare(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& ref,
                    CompareOptions options = {}) {
  using Clock = std::chrono::steady_clock;
  if (options.warmFirst) {
    ours();
    ref();
  }
  Clock::duration tOurs{}, tRef{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours();
    auto t1 = Clock::now();
    ref();
    auto t2 = Clock::now();
    tOurs += t1 - t0;
    tRef += t2 - t1;
    benchmark::ClobberMemory();
  }
  const double n = double(state.iterations());
  const double ours_us = std::chrono::duration<double, std::micro>(tOurs).count() / n;
  const double ref_us = std::chrono::duration<double, std::micro>(tRef).count() / n;
  state.counters["ours_us"] = ours_us;
  state.counters["ref_us"] = ref_us;
  if (options.oursOverRef)
    state.counters["ours_over_ref"] = ours_us / ref_us;
  else
    state.counters["ref_over_ours"] = ref_us / ours_us;
}

}  // namespace bench
