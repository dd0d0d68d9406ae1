// The library's MT19937 generator: seeded once at window start-up, it keeps a full block of
// 624 tempered outputs ready. Nothing in the player draws from it.
#pragma once

#include <cstdint>

namespace ZeRad {

struct RANDOM_MT_STATE {
  int32_t outputIndex;   // next ready output in `outputs` (0 after seeding)
  int32_t seeded;        // 1 once seeded
  uint32_t state[625];   // the 624 state words and a copy of word 0 while twisting
  int32_t reserved;      // set to 0 by seeding
  uint32_t outputs[624]; // the tempered values of the current state
};

void RandomMT_Seed(uint32_t seed);

// The generator's record, for inspection.
const RANDOM_MT_STATE& RandomMT_GetState();

}  // namespace ZeRad
