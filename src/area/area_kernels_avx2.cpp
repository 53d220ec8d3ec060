// The area passes 32 source bytes or eight lanes at a time: the SSE2 level's arithmetic
// (exact 32-bit pmaddwd sums, nothing saturates) on 256-bit registers, the eight lanes'
// tap pairs fetched with one gather.
#include <immintrin.h>

#include "area/area_kernels.h"
#include "vertical/byte_tail.h"

namespace kaldrix {

namespace {

// Sixteen columns of rows a and b, widened to words and interleaved (a, b) per column:
// pmaddwd then gives columns 0-3 | 8-11 and 4-7 | 12-15, which packssdw puts back in order.
KALDRIX_AVX2 inline void Columns16(const uint8_t* a, const uint8_t* b, __m256i weights, __m256i* lo,
                                   __m256i* hi) {
  const __m256i wa = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
  const __m256i wb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  *lo = _mm256_add_epi32(*lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(wa, wb), weights));
  *hi = _mm256_add_epi32(*hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(wa, wb), weights));
}

KALDRIX_AVX2 inline __m256i Words(__m256i lo, __m256i hi) {
  return _mm256_packs_epi32(_mm256_srai_epi32(lo, kAreaVerticalShift),
                            _mm256_srai_epi32(hi, kAreaVerticalShift));
}

KALDRIX_AVX2 inline __m256i EightLanes(const uint16_t* t, const int32_t* index, const uint32_t* w,
                                       uint32_t pairs) {
  const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index));
  __m256i sum = _mm256_set1_epi32(1 << (kAreaFinalShift - 1));
  for (uint32_t p = 0; p < pairs; ++p) {
    // Word index + 2p of each lane, as a 32-bit load: the pair's two samples.
    const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(t),
                                                _mm256_add_epi32(at, _mm256_set1_epi32(2 * p)), 2);
    const __m256i weights =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + p * kAreaGroupLanes));
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pair, weights));
  }
  return _mm256_srai_epi32(sum, kAreaFinalShift);
}

// Eight lanes whose taps fit a window: each lane's eight words loaded whole, two lanes
// to a register, weighed by its window of weights, the four products of each lane summed
// by three horizontal adds, which leave lanes 0 2 4 6 | 1 3 5 7.
KALDRIX_AVX2 inline __m256i EightWindows(const uint16_t* t, const int32_t* index,
                                         const uint16_t* w) {
  __m256i m[4];
  for (int k = 0; k < 4; ++k) {
    const __m256i words = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + index[2 * k]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + index[2 * k + 1])), 1);
    m[k] =
        _mm256_madd_epi16(words, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16 * k)));
  }
  const __m256i sums =
      _mm256_hadd_epi32(_mm256_hadd_epi32(m[0], m[1]), _mm256_hadd_epi32(m[2], m[3]));
  const __m256i ordered =
      _mm256_permutevar8x32_epi32(sums, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  return _mm256_srai_epi32(_mm256_add_epi32(ordered, _mm256_set1_epi32(1 << (kAreaFinalShift - 1))),
                           kAreaFinalShift);
}

}  // namespace

KALDRIX_AVX2 void AreaVerticalAvx2(const uint8_t* const* rows, const uint32_t* w, uint32_t pairs,
                                   uint32_t n, uint16_t* out) {
  const __m256i half = _mm256_set1_epi32(1 << (kAreaVerticalShift - 1));
  uint32_t x = 0;
  for (; x + 32 <= n; x += 32) {
    __m256i s0 = half, s1 = half, s2 = half, s3 = half;
    for (uint32_t p = 0; p < pairs; ++p) {
      const __m256i weights = _mm256_set1_epi32(static_cast<int32_t>(w[p]));
      const uint8_t* a = rows[2 * p] + x;
      const uint8_t* b = rows[2 * p + 1] + x;
      Columns16(a, b, weights, &s0, &s1);
      Columns16(a + 16, b + 16, weights, &s2, &s3);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), Words(s0, s1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16), Words(s2, s3));
  }
  for (; x + 16 <= n; x += 16) {
    __m256i s0 = half, s1 = half;
    for (uint32_t p = 0; p < pairs; ++p) {
      Columns16(rows[2 * p] + x, rows[2 * p + 1] + x, _mm256_set1_epi32(static_cast<int32_t>(w[p])),
                &s0, &s1);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), Words(s0, s1));
  }
  if (x < n) AreaVerticalPlainFrom(rows, w, pairs, x, n, out);
}

KALDRIX_AVX2 void AreaHorizontalAvx2(const AreaPlan* plan, const uint16_t* t, uint8_t* dst) {
  const AreaPlanArrays a = AreaArrays(plan);
  const uint32_t pairs = plan->hPairs;
  const uint32_t groups = plan->groups;
  uint32_t g = 0;
  // Two groups at a time: their sixteen results pack into one 16-byte store.
  for (; g + 2 <= groups; g += 2, dst += 2 * kAreaGroupLanes) {
    const int32_t* index = a.laneIndex + g * kAreaGroupLanes;
    const uint32_t* w = a.hWeights + g * pairs * kAreaGroupLanes;
    __m256i r0, r1;
    if (a.hWindow) {
      const uint16_t* window = a.hWindow + g * kAreaGroupLanes * 8;
      r0 = EightWindows(t, index, window);
      r1 = EightWindows(t, index + kAreaGroupLanes, window + kAreaGroupLanes * 8);
    } else {
      r0 = EightLanes(t, index, w, pairs);
      r1 = EightLanes(t, index + kAreaGroupLanes, w + pairs * kAreaGroupLanes, pairs);
    }
    // packssdw works per 128-bit half: r0 0-3, r1 0-3 | r0 4-7, r1 4-7; the quad
    // permutation puts r0's eight words before r1's.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(r0, r1), 0xD8);
    const __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    const uint32_t left = plan->lanes - g * kAreaGroupLanes;
    if (left >= 2 * kAreaGroupLanes) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), bytes);
    } else {
      StoreFirstBytes(dst, bytes, left);
    }
  }
  if (g < groups) {
    const __m256i r = a.hWindow ? EightWindows(t, a.laneIndex + g * kAreaGroupLanes,
                                               a.hWindow + g * kAreaGroupLanes * 8)
                                : EightLanes(t, a.laneIndex + g * kAreaGroupLanes,
                                             a.hWeights + g * pairs * kAreaGroupLanes, pairs);
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(r, r), 0xD8);
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm_setzero_si128());
    StoreFirstBytes(dst, bytes, plan->lanes - g * kAreaGroupLanes);
  }
}

}  // namespace kaldrix
