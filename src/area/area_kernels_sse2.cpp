// The area passes sixteen source bytes or eight lanes at a time with pmaddwd: samples and
// weights as 16-bit pairs, their products summed exactly in 32 bits (no sum passes 2^28,
// so no lane saturates), rounded and shifted as the plain kernels do. Packing cannot
// saturate either: the intermediate is at most 16320 and the result at most 255.
#include <emmintrin.h>

#include "area/area_kernels.h"
#include "vertical/byte_tail.h"

namespace kaldrix {

namespace {

KALDRIX_SSE2 inline __m128i Load(const void* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

KALDRIX_SSE2 inline __m128i LoadWord32(const uint16_t* p) {
  int32_t v;
  __builtin_memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// Four lanes' tap pair p: the pair each lane reads, against the pair's weights.
KALDRIX_SSE2 inline __m128i LanePairs(const uint16_t* t, const int32_t* index, uint32_t p) {
  const __m128i a =
      _mm_unpacklo_epi32(LoadWord32(t + index[0] + 2 * p), LoadWord32(t + index[1] + 2 * p));
  const __m128i b =
      _mm_unpacklo_epi32(LoadWord32(t + index[2] + 2 * p), LoadWord32(t + index[3] + 2 * p));
  return _mm_unpacklo_epi64(a, b);
}

KALDRIX_SSE2 inline __m128i FourLanes(const uint16_t* t, const int32_t* index, const uint32_t* w,
                                      uint32_t pairs) {
  __m128i sum = _mm_set1_epi32(1 << (kAreaFinalShift - 1));
  for (uint32_t p = 0; p < pairs; ++p) {
    sum = _mm_add_epi32(sum, _mm_madd_epi16(LanePairs(t, index, p), Load(w + p * kAreaGroupLanes)));
  }
  return _mm_srai_epi32(sum, kAreaFinalShift);
}

}  // namespace

KALDRIX_SSE2 void AreaVerticalSse2(const uint8_t* const* rows, const uint32_t* w, uint32_t pairs,
                                   uint32_t n, uint16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi32(1 << (kAreaVerticalShift - 1));
  uint32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    __m128i s0 = half, s1 = half, s2 = half, s3 = half;
    for (uint32_t p = 0; p < pairs; ++p) {
      const __m128i weights = _mm_set1_epi32(static_cast<int32_t>(w[p]));
      const __m128i a = Load(rows[2 * p] + x);
      const __m128i b = Load(rows[2 * p + 1] + x);
      // (a, b) byte pairs, widened to the word pairs pmaddwd weighs.
      const __m128i lo = _mm_unpacklo_epi8(a, b);
      const __m128i hi = _mm_unpackhi_epi8(a, b);
      s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), weights));
      s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), weights));
      s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), weights));
      s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), weights));
    }
    const __m128i r0 = _mm_packs_epi32(_mm_srai_epi32(s0, kAreaVerticalShift),
                                       _mm_srai_epi32(s1, kAreaVerticalShift));
    const __m128i r1 = _mm_packs_epi32(_mm_srai_epi32(s2, kAreaVerticalShift),
                                       _mm_srai_epi32(s3, kAreaVerticalShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), r0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8), r1);
  }
  // The last 0..15 bytes: the same sums one at a time, reading nothing past the rows.
  if (x < n) AreaVerticalPlainFrom(rows, w, pairs, x, n, out);
}

KALDRIX_SSE2 void AreaHorizontalSse2(const AreaPlan* plan, const uint16_t* t, uint8_t* dst) {
  const AreaPlanArrays a = AreaArrays(plan);
  const uint32_t pairs = plan->hPairs;
  for (uint32_t g = 0; g < plan->groups; ++g, dst += kAreaGroupLanes) {
    const int32_t* index = a.laneIndex + g * kAreaGroupLanes;
    const uint32_t* w = a.hWeights + g * pairs * kAreaGroupLanes;
    const __m128i words =
        _mm_packs_epi32(FourLanes(t, index, w, pairs), FourLanes(t, index + 4, w + 4, pairs));
    const __m128i bytes = _mm_packus_epi16(words, words);
    const uint32_t left = plan->lanes - g * kAreaGroupLanes;
    if (left >= kAreaGroupLanes) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), bytes);
    } else {
      StoreFirstBytes(dst, bytes, left);
    }
  }
}

}  // namespace kaldrix
