// Vector forms of the hottest spans: the 32-bit alpha blend of a direct source without blend
// image or bright colour. Each computes exactly the scalar kernels' values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "library/soft/soft_kernels.h"

namespace ZeRad::soft {

// How the per-pixel weight of the 32-bit alpha span is formed.
enum class AlphaSpan {
  None,        // k = p / 256 for every pixel
  AlphaTrans,  // alpha 0 skipped, 255 as without alpha, else a * p / 65536
  Alpha,       // a * p / 65536 for every pixel
  Over,        // alpha 0 skipped, 255 stores the source whole, else a / 256 (p unused)
};

// The scalar form of the span below, for the pixels that no vector covers.
template <AlphaSpan Kind>
inline void AlphaBlendTail32(uint8_t* dst, const uint8_t* src, int i, int n, uint32_t p) {
  for (; i < n; ++i) {
    const uint32_t s = Load32(src + 4 * i);
    const uint32_t d = Load32(dst + 4 * i);
    const uint32_t a = s >> 24;
    if constexpr (Kind == AlphaSpan::Over) {
      if (a == 255) Store32(dst + 4 * i, s);
      if (a == 0 || a == 255) continue;
    }
    uint32_t k = p << 8;
    if constexpr (Kind == AlphaSpan::Over) k = a << 8;
    if constexpr (Kind == AlphaSpan::Alpha) k = a * p;
    if constexpr (Kind == AlphaSpan::AlphaTrans) k = a == 255 ? p << 8 : a * p;
    const uint32_t nb = MixShift<16>(d & 0xFF, s & 0xFF, k);
    const uint32_t ng = MixShift<16>((d >> 8) & 0xFF, (s >> 8) & 0xFF, k);
    const uint32_t nr = MixShift<16>((d >> 16) & 0xFF, (s >> 16) & 0xFF, k);
    Store32(dst + 4 * i, (d & 0xFF000000u) | nr << 16 | ng << 8 | nb);
  }
}

#if defined(__x86_64__) || defined(__i386__)
#define SOFT_HAVE_AVX2_SPAN 1
// The same span eight pixels at a time, for processors with AVX2.
template <AlphaSpan Kind>
__attribute__((target("avx2"))) void AlphaBlendSpan32Avx2(uint8_t* dst, const uint8_t* src, int n,
                                                          uint32_t p);
#endif

// Mode 1 over n 32-bit pixels: each colour byte becomes d + floor((s - d) * K / 65536) with
// K = p * 256 for opaque pixels and a * p otherwise (K = 0 leaves the pixel as it is, which is
// what skipping an alpha-0 pixel does); byte 3 keeps its value.
template <AlphaSpan Kind>
inline void AlphaBlendSpan32Sse2(uint8_t* dst, const uint8_t* src, int n, uint32_t p) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i pv = _mm_set1_epi32(int(p));
  const __m128i opaqueK = _mm_set1_epi32(int(p << 8));
  const __m128i a255 = _mm_set1_epi32(255);
  for (; i + 4 <= n; i += 4) {
    const __m128i s4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
    const __m128i d4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * i));
    __m128i k32;
    const __m128i a32 = _mm_srli_epi32(s4, 24);
    if constexpr (Kind == AlphaSpan::None) {
      k32 = opaqueK;
    } else if constexpr (Kind == AlphaSpan::Over) {
      k32 = _mm_slli_epi32(a32, 8);
    } else {
      k32 = _mm_mullo_epi16(a32, pv);
      if constexpr (Kind == AlphaSpan::AlphaTrans) {
        const __m128i full = _mm_cmpeq_epi32(a32, a255);
        k32 = _mm_or_si128(_mm_and_si128(full, opaqueK), _mm_andnot_si128(full, k32));
      }
    }
    // 16-bit lanes [K, K, K, 0] per pixel: the fourth byte gets no weight.
    const __m128i kk = _mm_or_si128(k32, _mm_slli_epi32(k32, 16));
    const __m128i kLo = _mm_unpacklo_epi32(kk, k32);
    const __m128i kHi = _mm_unpackhi_epi32(kk, k32);
    auto half = [&](__m128i s, __m128i d, __m128i k) {
      const __m128i x = _mm_sub_epi16(s, d);
      // floor(x * K / 65536) with K up to 65280: the signed high product plus x where K has
      // its top bit set.
      const __m128i hi = _mm_mulhi_epi16(x, k);
      const __m128i fix = _mm_and_si128(x, _mm_srai_epi16(k, 15));
      return _mm_add_epi16(d, _mm_add_epi16(hi, fix));
    };
    const __m128i lo = half(_mm_unpacklo_epi8(s4, zero), _mm_unpacklo_epi8(d4, zero), kLo);
    const __m128i hi = half(_mm_unpackhi_epi8(s4, zero), _mm_unpackhi_epi8(d4, zero), kHi);
    __m128i out = _mm_packus_epi16(lo, hi);
    if constexpr (Kind == AlphaSpan::Over) {
      const __m128i full = _mm_cmpeq_epi32(a32, a255);
      out = _mm_or_si128(_mm_and_si128(full, s4), _mm_andnot_si128(full, out));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), out);
  }
#endif
  AlphaBlendTail32<Kind>(dst, src, i, n, p);
}

// Whether the processor runs the AVX2 spans: found while the program starts (a draw made before
// that takes the plain forms, which give the same pixels) and read by every row.
extern const bool SoftAvx2Present;
inline bool SoftHasAvx2() { return SoftAvx2Present; }

#ifdef SOFT_HAVE_AVX2_SPAN
// Copies n 32-bit texels along a line of the source (u, v in 14.18, stepped by du, dv) to dst;
// every position must lie inside the source, and pitch / 4 times the source height must fit
// 31 bits.
__attribute__((target("avx2"))) void SampleSpan32Avx2(uint8_t* dst, const uint8_t* src,
                                                      ptrdiff_t pitch, uint32_t u, uint32_t v,
                                                      uint32_t du, uint32_t dv, int n);
#endif

#ifdef SOFT_HAVE_AVX2_SPAN
__attribute__((target("avx2"))) void KeyCopySpan32Avx2(uint8_t* dst, const uint8_t* src, int n,
                                                       uint32_t key);
#endif

#ifdef SOFT_HAVE_AVX2_SPAN
// dst[i] = src[cols[i]] for n 32-bit pixels; cols are pixel offsets from src, inside the row.
__attribute__((target("avx2"))) void GatherSpan32Avx2(uint8_t* dst, const uint8_t* src,
                                                      const int32_t* cols, int n);
#endif

// Copies n 32-bit pixels between rows that do not overlap. Short rows (tiles) are copied
// inline: a library call per row costs more than the copy itself.
inline void CopySpan32(uint8_t* dst, const uint8_t* src, int n) {
  if (n >= 64) {
    std::memcpy(dst, src, size_t(n) * 4);
    return;
  }
  int i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i)));
#endif
  for (; i < n; ++i) Store32(dst + 4 * i, Load32(src + 4 * i));
}

#ifdef SOFT_HAVE_AVX2_SPAN
// CopyRect32 with 32-byte moves.
__attribute__((target("avx2"))) void CopyRect32Avx2(uint8_t* dst, ptrdiff_t dstPitch,
                                                    const uint8_t* src, ptrdiff_t srcPitch, int n,
                                                    int rows);
#endif

// Copies rows of n 32-bit pixels between images that share no pixels. A tile's rows each fill
// few 32-byte stores; the fewer stores wait on the cache at once, the sooner the next draw
// starts.
inline void CopyRect32(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch,
                       int n, int rows) {
#ifdef SOFT_HAVE_AVX2_SPAN
  if (SoftHasAvx2()) {
    CopyRect32Avx2(dst, dstPitch, src, srcPitch, n, rows);
    return;
  }
#endif
  for (int y = 0; y < rows; ++y) CopySpan32(dst + y * dstPitch, src + y * srcPitch, n);
}

// Copies the 32-bit pixels of a row that differ from the colour key.
inline void KeyCopySpan32(uint8_t* dst, const uint8_t* src, int n, uint32_t key) {
#ifdef SOFT_HAVE_AVX2_SPAN
  if (SoftHasAvx2()) {
    KeyCopySpan32Avx2(dst, src, n, key);
    return;
  }
#endif
  for (int i = 0; i < n; ++i) {
    const uint32_t s = Load32(src + 4 * i);
    if (s != key) Store32(dst + 4 * i, s);
  }
}

template <AlphaSpan Kind>
inline void AlphaBlendSpan32(uint8_t* dst, const uint8_t* src, int n, uint32_t p) {
#ifdef SOFT_HAVE_AVX2_SPAN
  if (SoftHasAvx2()) {
    AlphaBlendSpan32Avx2<Kind>(dst, src, n, p);
    return;
  }
#endif
  AlphaBlendSpan32Sse2<Kind>(dst, src, n, p);
}

// Textured draws whose texels are gathered into a row first and then blended by one of the
// spans above: 32-bit sources with alpha in mode 1, and in mode 0 with transparency on, without
// blend image or bright colour. A texel of alpha 0 leaves its pixel as it is in each of these, so
// a pixel whose position falls outside the source takes a texel of 0 in the row.
template <class C>
inline constexpr bool kTexelRowSpan = C::F == Fmt::k32 && C::S == Src::DirectAlpha && !C::HasBlend &&
                                      !C::Bright && (C::Mode == 1 || (C::Mode == 0 && C::Trans));

// Pixels of one gathered row; longer rows go by parts.
inline constexpr int kTexelRowChunk = 512;

// Blends n gathered texels onto dst with exactly the values the one-pixel kernel gives them.
template <class C>
inline void BlendTexelRow(uint8_t* dst, const uint32_t* texels, int n, uint32_t p) {
  const auto* src = reinterpret_cast<const uint8_t*>(texels);
  if constexpr (C::Mode == 1) {
    AlphaBlendSpan32<C::Trans ? AlphaSpan::AlphaTrans : AlphaSpan::Alpha>(dst, src, n, p);
  } else {
    AlphaBlendSpan32<AlphaSpan::Over>(dst, src, n, 0);
  }
}

}  // namespace ZeRad::soft
