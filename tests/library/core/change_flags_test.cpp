// Setting and clearing change bits, single mask and word arrays (short and vector-length).
#include "library/core/change_flags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace ZeRad;

// Without a mask table, the info's last field is the mask applied to the one target word: 0x10 |
// 0x3 gives 0x13, and clearing those bits gives 0x10 back.
TEST(ChangeFlags, SingleMask) {
  uint32_t word = 0x10;
  const CHANGE_FLAG_INFO info{0, nullptr, 0, 0x3};
  const CHANGE_FLAG_REF ref{&info, &word};
  ChangeFlags_Set(&ref);
  EXPECT_EQ(word, 0x13u);
  ChangeFlags_Clear(&ref);
  EXPECT_EQ(word, 0x10u);

  // No table and a zero mask: both calls are accepted and leave the word as it was.
  const CHANGE_FLAG_INFO none{0, nullptr, 0, 0};
  const CHANGE_FLAG_REF noneRef{&none, &word};
  ChangeFlags_Set(&noneRef);
  ChangeFlags_Clear(&noneRef);
  EXPECT_EQ(word, 0x10u);
}

// The last field acts as a guard here: when that bit is already set in the first target word, the
// set skips the whole array, so words 1 and 2 stay zero.
TEST(ChangeFlags, ArraySetIsGuardedByOwnBitClearIsNot) {
  const uint32_t masks[3] = {0x1, 0xF0, 0x100};
  uint32_t target[3] = {0x1, 0, 0};  // the element's own bit is set already
  const CHANGE_FLAG_INFO info{0, masks, 3, 0x1};
  const CHANGE_FLAG_REF ref{&info, target};
  ChangeFlags_Set(&ref);
  EXPECT_EQ(target[1], 0u);
  EXPECT_EQ(target[2], 0u);

  target[0] = 0;
  // Bits outside the masks must survive both calls: 0xF00 | 0xF0 is 0xFF0, and clearing 0xF0
  // returns 0xF00.
  target[1] = 0xF00;
  ChangeFlags_Set(&ref);
  EXPECT_EQ(target[0], 0x1u);
  EXPECT_EQ(target[1], 0xFF0u);
  EXPECT_EQ(target[2], 0x100u);
  ChangeFlags_Clear(&ref);
  EXPECT_EQ(target[0], 0u);
  EXPECT_EQ(target[1], 0xF00u);
  EXPECT_EQ(target[2], 0u);

  // Clearing does not look at the element's own bit.
  target[2] = 0x100;
  ChangeFlags_Clear(&ref);
  EXPECT_EQ(target[2], 0u);

  // A table with a count of zero is valid input, and the pair of calls ends with the first word
  // still zero.
  const CHANGE_FLAG_INFO empty{0, masks, 0, 0x1};
  const CHANGE_FLAG_REF emptyRef{&empty, target};
  ChangeFlags_Set(&emptyRef);
  ChangeFlags_Clear(&emptyRef);
  EXPECT_EQ(target[0], 0u);
}

TEST(ChangeFlags, LongArraysMatchTheWordLoop) {
  // Thirteen is not a multiple of 4 or 8, so a loop taking that many words at a time has a
  // remainder to handle.
  for (uint32_t n : {8u, 13u}) {
    std::vector<uint32_t> masks(n), target(n), expected(n);
    for (uint32_t i = 0; i < n; ++i) {
      masks[i] = 0x01010101u << (i % 8);
      target[i] = expected[i] = 0x80000000u >> i;
    }
    masks[0] |= 0x40000000u;  // the own bit (mask 0x40000000) is clear in target[0]
    const CHANGE_FLAG_INFO info{0, masks.data(), n, 0x40000000u};
    const CHANGE_FLAG_REF ref{&info, target.data()};
    ChangeFlags_Set(&ref);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(target[i], expected[i] | masks[i]) << i;
    ChangeFlags_Clear(&ref);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(target[i], expected[i] & ~masks[i]) << i;
  }
}
