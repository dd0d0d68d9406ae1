// The MT19937 block after seeding, against a reference written here from the 1998 seeding and
// against the standard library's engine run from the same state.
#include "library/core/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>

using namespace ZeRad;

namespace {

// The 1998 reference: sgenrand and genrand, written out plainly.
struct Reference {
  uint32_t mt[624];
  int mti = 625;
  void Seed(uint32_t seed) {
    for (int i = 0; i < 624; ++i) {
      mt[i] = seed & 0xffff0000u;
      seed = 69069u * seed + 1u;
      mt[i] |= (seed & 0xffff0000u) >> 16;
      seed = 69069u * seed + 1u;
    }
    mti = 624;
  }
  uint32_t Next() {
    static const uint32_t mag01[2] = {0x0u, 0x9908b0dfu};
    if (mti >= 624) {
      int kk;
      uint32_t y;
      for (kk = 0; kk < 624 - 397; kk++) {
        y = (mt[kk] & 0x80000000u) | (mt[kk + 1] & 0x7fffffffu);
        mt[kk] = mt[kk + 397] ^ (y >> 1) ^ mag01[y & 0x1];
      }
      for (; kk < 623; kk++) {
        y = (mt[kk] & 0x80000000u) | (mt[kk + 1] & 0x7fffffffu);
        mt[kk] = mt[kk + (397 - 624)] ^ (y >> 1) ^ mag01[y & 0x1];
      }
      y = (mt[623] & 0x80000000u) | (mt[0] & 0x7fffffffu);
      mt[623] = mt[396] ^ (y >> 1) ^ mag01[y & 0x1];
      mti = 0;
    }
    uint32_t y = mt[mti++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= (y >> 18);
    return y;
  }
};

}  // namespace

TEST(RandomMT, SeedMatchesReferenceOverFirstBlock) {
  RandomMT_Seed(4357);
  const RANDOM_MT_STATE& s = RandomMT_GetState();
  EXPECT_EQ(s.seeded, 1);
  EXPECT_EQ(s.outputIndex, 0);

  Reference ref;
  ref.Seed(4357);
  // The standard engine, loaded with the same seeded state, twists and tempers on its own.
  std::stringstream state;
  for (int i = 0; i < 624; ++i) state << ref.mt[i] << ' ';
  state << 624;
  std::mt19937 engine;
  state >> engine;
  ASSERT_FALSE(state.fail());

  for (int i = 0; i < 624; ++i) {
    const uint32_t expected = ref.Next();
    ASSERT_EQ(s.outputs[i], expected) << "output " << i;
    ASSERT_EQ(engine(), expected) << "output " << i;
  }
}

TEST(RandomMT, ReseedingRestartsTheSequence) {
  RandomMT_Seed(1);
  const uint32_t first = RandomMT_GetState().outputs[0];
  RandomMT_Seed(2);
  EXPECT_NE(RandomMT_GetState().outputs[0], first);
  RandomMT_Seed(1);
  EXPECT_EQ(RandomMT_GetState().outputs[0], first);
}
