// The random source: state := state x 16807 mod (2^31 - 1), repeated while above two thousand
// million, so a replay that restores the state draws the same values again.
#include "engine/core/random_source.h"

#include "platform/win32/kernel32.h"

namespace {
uint32_t g_randomState = 0;

// A state of 0 would stay 0 for ever, so a tick count of 0 is taken as 1.
uint32_t Reseed() {
  const uint32_t ticks = GetTickCount();
  return ticks != 0 ? ticks : 1;
}

uint32_t StepRandom(uint32_t state) {
  constexpr uint64_t kModulus = 2147483647u;
  do {
    state = static_cast<uint32_t>((static_cast<uint64_t>(state) * 16807u) % kModulus);
  } while (state > 2000000000u);
  return state;
}
}  // namespace

uint32_t NextRandom(int mode, uint32_t value) {
  if (g_randomState == 0) g_randomState = Reseed();
  if (mode == 0) {
    g_randomState = StepRandom(g_randomState);
  } else if (mode == 2) {
    g_randomState = value;
  }
  if (g_randomState == 0) g_randomState = Reseed();
  return g_randomState;
}

uint32_t PeekRandomState() { return g_randomState; }
