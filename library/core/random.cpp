// MT19937 with the 1998 reference seeding (the 69069 linear congruential step). Seeding fills
// the state, twists it once and tempers the whole block, four words at a time with 128-bit
// vector operations where the processor has them.
#include "library/core/random.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ZeRad {
namespace {

// Expands a 32-bit seed into 624 ready MT19937 outputs. RandomMT_Seed fills the state of the one
// shared record, has Twist advance it in place and has TemperBlock write the outputs, so the
// outputs always belong to the twisted state.
constexpr int kN = 624;
constexpr int kM = 397;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7FFFFFFFu;
constexpr uint32_t kMatrix[2] = {0u, 0x9908B0DFu};

RANDOM_MT_STATE g_Random{};

void Twist(uint32_t* s) {
  int k = 0;
  for (; k < kN - kM; ++k) {
    const uint32_t y = (s[k] & kUpper) | (s[k + 1] & kLower);
    s[k] = s[k + kM] ^ (y >> 1) ^ kMatrix[y & 1];
  }
  // Word 0 is already twisted here; the last step (k = 623) reads this copy as its successor,
  // which saves a modulo.
  s[kN] = s[0];
  for (; k < kN; ++k) {
    const uint32_t y = (s[k] & kUpper) | (s[k + 1] & kLower);
    // From k = 227 on, the partner word comes from this same pass: k = 227 uses the new s[0].
    s[k] = s[k - (kN - kM)] ^ (y >> 1) ^ kMatrix[y & 1];
  }
}

void TemperBlock(const uint32_t* s, uint32_t* out) {
#if defined(__SSE2__)
  const __m128i b = _mm_set1_epi32(static_cast<int>(0x9D2C5680u));
  const __m128i c = _mm_set1_epi32(static_cast<int>(0xEFC60000u));
  // 624 is a multiple of 4, so no words are left over.
  for (int k = 0; k < kN; k += 4) {
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), b));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 15), c));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 18));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), y);
  }
#else
  for (int k = 0; k < kN; ++k) {
    uint32_t y = s[k];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    out[k] = y;
  }
#endif
}

}  // namespace

void RandomMT_Seed(uint32_t seed) {
  uint32_t x = seed;
  for (int k = 0; k < kN; ++k) {
    g_Random.state[k] = (x & 0xFFFF0000u) | ((69069u * x + 1u) >> 16);
    // Two steps of x = 69069x + 1 at once, because each state word uses the high halves of two
    // successive values.
    x = 475559465u * x + 69070u;
  }
  g_Random.reserved = 0;
  g_Random.seeded = 1;
  Twist(g_Random.state);
  TemperBlock(g_Random.state, g_Random.outputs);
  g_Random.outputIndex = 0;
}

const RANDOM_MT_STATE& RandomMT_GetState() { return g_Random; }

}  // namespace ZeRad
