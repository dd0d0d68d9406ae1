// What a library start and end cost in waiting: the loading pool's stop (its 32 workers told to
// stop and each waited for) beside 32 plain threads told to stop and joined, and a whole start
// and end of the library headless (dummy video and audio drivers), whose start measures the
// display's vertical-blank period over at least a dozen blanks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "library/core/async_load.h"
#include "library/core/log.h"
#include "library/core/threads.h"
#include "library/system/library_init.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The least a stop of 32 idle threads can cost: each wakes on its own condition and is joined.
Clock::duration StopPlainThreads() {
  std::mutex mutex;
  std::condition_variable stop;
  bool stopping = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < ZeRad::kAsyncWorkerCount; ++i) {
    threads.emplace_back([&] {
      std::unique_lock lock(mutex);
      stop.wait(lock, [&] { return stopping; });
    });
  }
  const Clock::time_point start = Clock::now();
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  stop.notify_all();
  for (std::thread& t : threads) t.join();
  return Clock::now() - start;
}

void BM_LoadingPoolStop(benchmark::State& state) {
  ZeRad::Log_SetOutputEnabled(0);
  static const int initialised = ZeRad::AsyncLoad_Initialize(ZeRad::SysThread_GetCurrentId());
  benchmark::DoNotOptimize(initialised);
  Clock::duration ours{};
  Clock::duration reference{};
  for (auto _ : state) {
    state.PauseTiming();
    ZeRad::AsyncLoad_StartThreads(8);
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    ZeRad::AsyncLoad_StopThreads();
    ours += Clock::now() - start;
    state.PauseTiming();
    reference += StopPlainThreads();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["stop_ms"] = Milliseconds(ours) / n;
  state.counters["ref_stop_ms"] = Milliseconds(reference) / n;
}
BENCHMARK(BM_LoadingPoolStop)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LibraryStartAndEnd(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  ZeRad::Log_SetOutputEnabled(0);
  Clock::duration starts{};
  Clock::duration ends{};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    if (ZeRad::InitializeLibrary() != 0) {
      state.SkipWithError("the library did not start");
      return;
    }
    const Clock::time_point t1 = Clock::now();
    ZeRad::TerminateLibrary();
    starts += t1 - t0;
    ends += Clock::now() - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["start_ms"] = Milliseconds(starts) / n;
  state.counters["end_ms"] = Milliseconds(ends) / n;
}
BENCHMARK(BM_LibraryStartAndEnd)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
