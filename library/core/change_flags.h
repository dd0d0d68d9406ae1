// Change-flag masks of the model code: set or clear the change bits of one element, or of a
// group of elements at once, in a bit set of 32-bit words.
#pragma once

#include <cstdint>

namespace ZeRad {

struct CHANGE_FLAG_INFO {
  uint32_t reserved;       // not read by these operations
  const uint32_t* words;   // one mask per target word, or null for the single mask
  uint32_t wordCount;
  uint32_t mask;           // the element's own bit (and the mask used when words is null)
};

struct CHANGE_FLAG_REF {
  const CHANGE_FLAG_INFO* info;
  uint32_t* target;        // first target word; as many words as `words` has
};

// Marks the element changed; does nothing when its own bit is set already.
void ChangeFlags_Set(const CHANGE_FLAG_REF* ref);
// Marks it up to date (unguarded).
void ChangeFlags_Clear(const CHANGE_FLAG_REF* ref);

}  // namespace ZeRad
