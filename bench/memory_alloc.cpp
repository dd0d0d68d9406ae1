// The library allocator against the C library's malloc on the same mixed workload: 10^6
// allocate/free operations over 4,096 slots with sizes from 8 bytes to 256 KiB (log-uniform),
// each block touched at both ends. Each allocator keeps its own slots from one pass to the next
// (a running program never empties its heaps), after one untimed pass to reach steady state.
// Reports the time of each and the ratio MemAlloc / malloc.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "library/core/log.h"
#include "library/core/memory.h"

namespace {

constexpr int kOperations = 1000000;
constexpr int kSlots = 4096;

// One operation on a slot: a live block is freed, an empty slot gets a block of this size.
struct Operation {
  uint32_t slot;
  uint32_t size;
};

// One pass of operations; every pass draws its own, so that passes never undo each other.
std::vector<Operation> MakePass(int pass) {
  {
    std::mt19937 random(20261212 + pass);
    std::uniform_real_distribution<double> logSize(3.0, 18.0);  // 2^3 .. 2^18 bytes
    std::vector<Operation> list;
    list.reserve(kOperations);
    for (int i = 0; i < kOperations; ++i) {
      const uint32_t slot = random() % kSlots;
      list.push_back({slot, static_cast<uint32_t>(std::exp2(logSize(random)))});
    }
    return list;
  }
}

template <typename Alloc, typename Free>
double Run(const std::vector<Operation>& ops, std::vector<uint8_t*>& slots, Alloc alloc, Free release) {
  const auto start = std::chrono::steady_clock::now();
  for (const Operation& op : ops) {
    if (slots[op.slot] != nullptr) {
      release(slots[op.slot]);
      slots[op.slot] = nullptr;
    } else {
      auto* p = static_cast<uint8_t*>(alloc(op.size));
      p[0] = 1;
      p[op.size - 1] = 2;
      slots[op.slot] = p;
    }
  }
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MixedAllocFree(benchmark::State& state) {
  ZeRad::Log_SetOutputEnabled(0);
  auto mallocAlloc = [](uint32_t n) { return std::malloc(n); };
  auto mallocFree = [](void* p) { std::free(p); };
  auto memAlloc = [](uint32_t n) { return ZeRad::MemAlloc(n, __FILE__, __LINE__); };
  auto memFree = [](void* p) { ZeRad::MemFree(p); };
  std::vector<uint8_t*> mallocSlots(kSlots, nullptr);
  std::vector<uint8_t*> memSlots(kSlots, nullptr);
  const std::vector<Operation> warmUp = MakePass(0);
  Run(warmUp, mallocSlots, mallocAlloc, mallocFree);
  Run(warmUp, memSlots, memAlloc, memFree);
  double mallocSeconds = 0;
  double memSeconds = 0;
  int pass = 1;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<Operation> ops = MakePass(pass++);
    state.ResumeTiming();
    mallocSeconds += Run(ops, mallocSlots, mallocAlloc, mallocFree);
    memSeconds += Run(ops, memSlots, memAlloc, memFree);
  }
  for (uint8_t* p : mallocSlots) std::free(p);
  for (uint8_t* p : memSlots) ZeRad::MemFree(p);
  state.counters["malloc_ms"] = benchmark::Counter(mallocSeconds * 1000 / static_cast<double>(state.iterations()));
  state.counters["MemAlloc_ms"] = benchmark::Counter(memSeconds * 1000 / static_cast<double>(state.iterations()));
  state.counters["MemAlloc_over_malloc"] = benchmark::Counter(memSeconds / mallocSeconds);
}
BENCHMARK(BM_MixedAllocFree)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
