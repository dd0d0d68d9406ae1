// The AVX2 forms of the vector spans, compiled for that instruction set alone and chosen at
// run time by the processor's features.
#include "library/soft/soft_span_simd.h"

#include <cstring>

#ifdef SOFT_HAVE_AVX2_SPAN
#include <immintrin.h>
#endif

namespace ZeRad::soft {

// Until this initialiser runs the flag is zero, hence false. The explicit cpu init is needed
// because the query may run before the runtime has set up its feature data.
extern const bool SoftAvx2Present = [] {
#ifdef SOFT_HAVE_AVX2_SPAN
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}();

#ifdef SOFT_HAVE_AVX2_SPAN
// d + floor((s - d) * K / 65536) on 16-bit lanes, K up to 65280.
__attribute__((target("avx2"))) static inline __m256i Half(__m256i s, __m256i d, __m256i k) {
  const __m256i x = _mm256_sub_epi16(s, d);
  const __m256i hi = _mm256_mulhi_epi16(x, k);
  const __m256i fix = _mm256_and_si256(x, _mm256_srai_epi16(k, 15));
  return _mm256_add_epi16(d, _mm256_add_epi16(hi, fix));
}

template <AlphaSpan Kind>
__attribute__((target("avx2"))) void AlphaBlendSpan32Avx2(uint8_t* dst, const uint8_t* src, int n,
                                                          uint32_t p) {
  int i = 0;
  const __m256i zero = _mm256_setzero_si256();
  // p must not exceed 255: both a * p (at most 65025) and p << 8 (at most 65280) have to fit an
  // unsigned 16-bit lane.
  const __m256i pv = _mm256_set1_epi32(int(p));
  const __m256i opaqueK = _mm256_set1_epi32(int(p << 8));
  const __m256i a255 = _mm256_set1_epi32(255);
  for (; i + 8 <= n; i += 8) {
    const __m256i s8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
    __m256i k32;
    const __m256i a32 = _mm256_srli_epi32(s8, 24);
    if constexpr (Kind == AlphaSpan::Over) {
      // Groups wholly clear are left alone, groups wholly opaque are stored whole. Neither
      // reads the destination: a load that misses the cache holds up the loop, a store not.
      const __m256i full = _mm256_cmpeq_epi32(a32, a255);
      // Mixed groups pass both tests and are blended below.
      if (_mm256_testz_si256(a32, a32)) continue;
      if (_mm256_movemask_epi8(full) == -1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), s8);
        continue;
      }
    }
    const __m256i d8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 4 * i));
    if constexpr (Kind == AlphaSpan::None) {
      k32 = opaqueK;
    } else if constexpr (Kind == AlphaSpan::Over) {
      k32 = _mm256_slli_epi32(a32, 8);
    } else {
      // The upper half of each 32-bit lane is zero in a32, so the 16-bit multiply leaves a * p
      // below and 0 above.
      k32 = _mm256_mullo_epi16(a32, pv);
      if constexpr (Kind == AlphaSpan::AlphaTrans) {
        // Opaque pixels take p << 8 instead of 255 * p: for p = 128 that is 32768, not 32640.
        // Alpha 0 gives K = 0, which keeps the destination.
        const __m256i full = _mm256_cmpeq_epi32(a32, a255);
        k32 = _mm256_blendv_epi8(k32, opaqueK, full);
      }
    }
    const __m256i kk = _mm256_or_si256(k32, _mm256_slli_epi32(k32, 16));
    // Unpacking works within each 128-bit half, so lo holds pixels 0, 1, 4, 5 and hi holds 2, 3,
    // 6, 7. Weights and colours are split alike, and the pack below restores the pixel order.
    const __m256i kLo = _mm256_unpacklo_epi32(kk, k32);
    const __m256i kHi = _mm256_unpackhi_epi32(kk, k32);
    const __m256i lo = Half(_mm256_unpacklo_epi8(s8, zero), _mm256_unpacklo_epi8(d8, zero), kLo);
    const __m256i hi = Half(_mm256_unpackhi_epi8(s8, zero), _mm256_unpackhi_epi8(d8, zero), kHi);
    __m256i out = _mm256_packus_epi16(lo, hi);
    // The weight 65280 falls just short of one: 255 over 0 would give 254. Opaque pixels are
    // therefore taken from the source directly, byte 3 included.
    if constexpr (Kind == AlphaSpan::Over)
      out = _mm256_blendv_epi8(out, s8, _mm256_cmpeq_epi32(a32, a255));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), out);
  }
  // The scalar tail takes over at i for the last 0 to 7 pixels.
  AlphaBlendTail32<Kind>(dst, src, i, n, p);
}

__attribute__((target("avx2"))) void KeyCopySpan32Avx2(uint8_t* dst, const uint8_t* src, int n,
                                                       uint32_t key) {
  int i = 0;
  // The comparison covers all 32 bits, so a pixel that matches the key in colour but differs in
  // byte 3 is copied.
  const __m256i k = _mm256_set1_epi32(int(key));
  const __m256i ones = _mm256_set1_epi32(-1);
  for (; i + 8 <= n; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
    const __m256i keyed = _mm256_cmpeq_epi32(s, k);
    // Groups with no keyed pixel (a tile's body) take a plain store, far cheaper than a
    // masked one; groups wholly keyed store nothing.
    if (_mm256_testz_si256(keyed, keyed)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), s);
    } else if (!_mm256_testc_si256(keyed, ones)) {
      // The masked store writes the lanes whose top bit is set. Inverting keyed selects the pixels
      // to copy and leaves the others in dst unwritten.
      _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + 4 * i), _mm256_xor_si256(keyed, ones), s);
    }
  }
  for (; i < n; ++i) {
    const uint32_t s = Load32(src + 4 * i);
    if (s != key) Store32(dst + 4 * i, s);
  }
}

__attribute__((target("avx2"))) void CopyRect32Avx2(uint8_t* dst, ptrdiff_t dstPitch,
                                                    const uint8_t* src, ptrdiff_t srcPitch, int n,
                                                    int rows) {
  if (n >= 64) {
    for (int y = 0; y < rows; ++y, dst += dstPitch, src += srcPitch)
      std::memcpy(dst, src, size_t(n) * 4);
    return;
  }
  if (n == 16) {  // the common tile width: two moves a row
    for (int y = 0; y < rows; ++y, dst += dstPitch, src += srcPitch) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), a);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), b);
    }
    return;
  }
  // Rows of 8 or more pixels end with a move of their last eight, which may overlap the one
  // before it; shorter rows go by four and one.
  for (int y = 0; y < rows; ++y, dst += dstPitch, src += srcPitch) {
    // For n = 20 the loop moves pixels 0 to 7 and 8 to 15, and the last move covers 12 to 19. The
    // strict i + 8 < n keeps a row of 24 from moving its final eight twice.
    if (n >= 8) {
      int i = 0;
      for (; i + 8 < n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * (n - 8)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * (n - 8))));
    } else if (n >= 4) {
      // With n = 6 the two moves cover pixels 0 to 3 and 2 to 5; with n = 4 they coincide.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * (n - 4)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * (n - 4))));
    } else {
      for (int i = 0; i < n; ++i) Store32(dst + 4 * i, Load32(src + 4 * i));
    }
  }
}

__attribute__((target("avx2"))) void GatherSpan32Avx2(uint8_t* dst, const uint8_t* src,
                                                      const int32_t* cols, int n) {
  int i = 0;
  const int* base = reinterpret_cast<const int*>(src);
  for (; i + 8 <= n; i += 8) {
    const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols + i));
    // The scale of 4 turns pixel offsets into byte offsets. The gather reads every lane without a
    // bounds check, so all eight offsets must be valid.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), _mm256_i32gather_epi32(base, idx, 4));
  }
  for (; i < n; ++i) Store32(dst + 4 * i, Load32(src + 4 * ptrdiff_t{cols[i]}));
}

__attribute__((target("avx2"))) void SampleSpan32Avx2(uint8_t* dst, const uint8_t* src,
                                                      ptrdiff_t pitch, uint32_t u, uint32_t v,
                                                      uint32_t du, uint32_t dv, int n) {
  int i = 0;
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Lane j starts at u + j * du. Arithmetic wraps modulo 2^32, so a negative step works as its
  // unsigned form: 0xFFFC0000 moves back one texel.
  __m256i uv = _mm256_add_epi32(_mm256_set1_epi32(int(u)), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(int(du))));
  __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(int(v)), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(int(dv))));
  const __m256i du8 = _mm256_set1_epi32(int(du * 8)), dv8 = _mm256_set1_epi32(int(dv * 8));
  // Gather indices count pixels, so the pitch must be a multiple of 4 bytes.
  const __m256i rowPixels = _mm256_set1_epi32(int(pitch / 4));
  const int* base = reinterpret_cast<const int*>(src);
  for (; i + 8 <= n; i += 8) {
    // Shifting by 18 drops the fraction: 0x60000 is 1.5 and selects texel 1. With a pitch of 256
    // bytes, row 2 and column 5 give index 2 * 64 + 5 = 133.
    const __m256i idx = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(vv, 18), rowPixels),
                                         _mm256_srli_epi32(uv, 18));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), _mm256_i32gather_epi32(base, idx, 4));
    uv = _mm256_add_epi32(uv, du8);
    vv = _mm256_add_epi32(vv, dv8);
  }
  // Brings the scalar position to the first pixel not yet written, so the tail continues with the
  // same wrapped values as the lanes: for n = 11 it resumes at pixel 8.
  u += uint32_t(i) * du;
  v += uint32_t(i) * dv;
  for (; i < n; ++i, u += du, v += dv)
    Store32(dst + 4 * i, Load32(src + ptrdiff_t(v >> 18) * pitch + ptrdiff_t(u >> 18) * 4));
}

// The template body is visible in this file alone, so each kind used elsewhere must be
// instantiated here; a new AlphaSpan value needs its own line or its callers will not link.
template void AlphaBlendSpan32Avx2<AlphaSpan::None>(uint8_t*, const uint8_t*, int, uint32_t);
template void AlphaBlendSpan32Avx2<AlphaSpan::AlphaTrans>(uint8_t*, const uint8_t*, int, uint32_t);
template void AlphaBlendSpan32Avx2<AlphaSpan::Alpha>(uint8_t*, const uint8_t*, int, uint32_t);
template void AlphaBlendSpan32Avx2<AlphaSpan::Over>(uint8_t*, const uint8_t*, int, uint32_t);
#endif

}  // namespace ZeRad::soft
