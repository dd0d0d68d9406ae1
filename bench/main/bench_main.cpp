// The main of every benchmark program: the engine's start-up call, as the player makes it, then
// the benchmarks.
#include <benchmark/benchmark.h>

#include "engine/top/engine_hooks.h"

int main(int argc, char** argv) {
  RegisterEngineHooks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
