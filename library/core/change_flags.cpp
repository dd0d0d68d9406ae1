// Setting and clearing change bits. Long mask arrays that do not overlap their targets are
// processed four words at a time with 128-bit operations; the result equals the word loop.
#include "library/core/change_flags.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ZeRad {
namespace {

bool Overlap(const uint32_t* a, const uint32_t* b, uint32_t n) { return a < b + n && b < a + n; }

template <bool kSet>
void Apply(uint32_t* target, const uint32_t* words, uint32_t n) {
  uint32_t i = 0;
#if defined(__SSE2__)
  if (n >= 8 && !Overlap(target, words, n)) {
    for (; i + 4 <= n; i += 4) {
      auto* t = reinterpret_cast<__m128i*>(target + i);
      const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
      const __m128i v = _mm_loadu_si128(t);
      _mm_storeu_si128(t, kSet ? _mm_or_si128(v, m) : _mm_andnot_si128(m, v));
    }
  }
#endif
  for (; i < n; ++i) {
    if (kSet) target[i] |= words[i];
    else target[i] &= ~words[i];
  }
}

}  // namespace

void ChangeFlags_Set(const CHANGE_FLAG_REF* ref) {
  const CHANGE_FLAG_INFO& info = *ref->info;
  if ((info.mask & ref->target[0]) != 0) return;
  if (!info.words) {
    ref->target[0] |= info.mask;
    return;
  }
  Apply<true>(ref->target, info.words, info.wordCount);
}

void ChangeFlags_Clear(const CHANGE_FLAG_REF* ref) {
  const CHANGE_FLAG_INFO& info = *ref->info;
  if (!info.words) {
    ref->target[0] &= ~info.mask;
    return;
  }
  Apply<false>(ref->target, info.words, info.wordCount);
}

}  // namespace ZeRad
