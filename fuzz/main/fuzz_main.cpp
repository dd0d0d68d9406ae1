// One program serves every fuzz target. Each target's file is compiled with its two entry points
// renamed after it (PlavoFuzz_<name>, PlavoFuzzInit_<name>: see CMakeLists.txt), and the name the
// program is started by, a link fuzzers/fuzz_<name> to it, picks the target: one link of the
// libraries instead of one per target.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A target without an initialisation of its own leaves its weak name unset (null).
#define PLAVO_FUZZ_TARGET(name)                                  \
  extern "C" int PlavoFuzz_##name(const uint8_t*, size_t);       \
  extern "C" __attribute__((weak)) int PlavoFuzzInit_##name(int*, char***);
#include "fuzz_targets.inc"
#undef PLAVO_FUZZ_TARGET

namespace {

struct FuzzTarget {
  const char* name;
  int (*run)(const uint8_t*, size_t);
  int (*init)(int*, char***);
};

const FuzzTarget kFuzzTargets[] = {
#define PLAVO_FUZZ_TARGET(name) {#name, PlavoFuzz_##name, PlavoFuzzInit_##name},
#include "fuzz_targets.inc"
#undef PLAVO_FUZZ_TARGET
};

const FuzzTarget* g_fuzzTarget = nullptr;

}  // namespace

// fontconfig keeps allocations for the whole process (the font targets load it); they are not
// the targets'.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const char* self = (*argv)[0];
  if (const char* slash = std::strrchr(self, '/')) self = slash + 1;
  constexpr char kPrefix[] = "fuzz_";
  if (std::strncmp(self, kPrefix, sizeof kPrefix - 1) == 0) {
    for (const FuzzTarget& t : kFuzzTargets)
      if (std::strcmp(self + sizeof kPrefix - 1, t.name) == 0) g_fuzzTarget = &t;
  }
  if (g_fuzzTarget == nullptr) {
    std::fprintf(stderr,
                 "%s: no fuzz target of that name; start one through its link fuzz_<name> beside "
                 "this program:\n",
                 (*argv)[0]);
    for (const FuzzTarget& t : kFuzzTargets) std::fprintf(stderr, "  fuzz_%s\n", t.name);
    std::exit(2);
  }
  return g_fuzzTarget->init != nullptr ? g_fuzzTarget->init(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return g_fuzzTarget->run(data, size);
}
