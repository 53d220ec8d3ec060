// The engine's passes with SSE2: pmaddwd on (sample, sample) x (weight, weight) pairs, the
// products summed exactly in 32 bits (the plan bounds every partial sum), shifted and
// packed as the plain kernels round; the packs see values already in range, apart from
// the final clamp to a byte that packuswb is.
#include <emmintrin.h>
#include <string.h>

#include "dispatch/level_targets.h"
#include "resample/resample_kernels.h"

namespace kaldrix {

namespace {

KALDRIX_SSE2 inline __m128i Load(const void* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

KALDRIX_SSE2 inline int32_t PairAt(const int16_t* w) {
  int32_t v;
  memcpy(&v, w, 4);
  return v;
}

// Four accumulators' lanes summed: lane q of the result is the sum of a[q]'s four lanes.
KALDRIX_SSE2 inline __m128i SumLanes(__m128i a0, __m128i a1, __m128i a2, __m128i a3) {
  const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(a0, a1), _mm_unpackhi_epi32(a0, a1));
  const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(a2, a3), _mm_unpackhi_epi32(a2, a3));
  return _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
}

// One destination sample of C interleaved channels: each tap pair's 2C words loaded whole
// and paired per channel, (tap 2p, tap 2p + 1), against the pair's weights; lanes 0 .. C - 1
// hold the sums.
template <uint32_t C, uint32_t kPairs>
KALDRIX_SSE2 inline __m128i Sample(const int16_t* at, const int16_t* w, uint32_t pairs) {
  if (kPairs != 0) pairs = kPairs;
  __m128i sum = _mm_setzero_si128();
  for (uint32_t p = 0; p < pairs; ++p) {
    const __m128i v = Load(at + 2 * p * C);
    const __m128i paired = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 2 * C));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, _mm_set1_epi32(PairAt(w + 2 * p))));
  }
  return sum;
}

// kPairs, where not 0, is the windows' tap pairs, so that their loop unrolls.
template <uint32_t C, uint32_t kPairs>
KALDRIX_SSE2 void Channels(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  const TapDirection& h = plan->h;
  const int32_t* first = TapFirst(plan, h);
  const int16_t* weights = TapWeights(plan, h);
  const uint32_t pairs = (h.taps + 1) / 2, width = static_cast<uint32_t>(plan->dstWidth);
  const __m128i half = _mm_set1_epi32(1 << (plan->horizontalShift - 1));
  const __m128i count = _mm_cvtsi32_si128(plan->horizontalShift);
  uint32_t j = 0;
  for (; j + 4 <= width; j += 4) {
    __m128i r[4];
    for (uint32_t q = 0; q < 4; ++q) {
      const __m128i sum = Sample<C, kPairs>(t + static_cast<size_t>(first[j + q]) * C,
                                            weights + static_cast<size_t>(j + q) * h.stride, pairs);
      r[q] = _mm_sra_epi32(_mm_add_epi32(sum, half), count);
    }
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
    if (C == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j * 4), bytes);
    } else {
      alignas(16) uint8_t lanes[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), bytes);
      for (uint32_t q = 0; q < 4; ++q) memcpy(dst + (j + q) * C, lanes + 4 * q, C);
    }
  }
  if (j < width) ResampleHorizontalPlainFrom(plan, t, j, dst);
}

template <uint32_t C>
KALDRIX_SSE2 void ChannelsByPairs(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  switch ((plan->h.taps + 1) / 2) {
    case 1:
      return Channels<C, 1>(plan, t, dst);
    case 2:
      return Channels<C, 2>(plan, t, dst);
    case 3:
      return Channels<C, 3>(plan, t, dst);
    default:
      return Channels<C, 0>(plan, t, dst);
  }
}

}  // namespace

KALDRIX_SSE2 void ResampleVerticalSse2(const uint8_t* const* rows, const int16_t* w, uint32_t pairs,
                                       uint32_t n, int32_t shift, int16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi32(1 << (shift - 1));
  const __m128i count = _mm_cvtsi32_si128(shift);
  uint32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    __m128i s0 = half, s1 = half, s2 = half, s3 = half;
    for (uint32_t p = 0; p < pairs; ++p) {
      const __m128i weights = _mm_set1_epi32(PairAt(w + 2 * p));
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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_packs_epi32(_mm_sra_epi32(s0, count), _mm_sra_epi32(s1, count)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8),
                     _mm_packs_epi32(_mm_sra_epi32(s2, count), _mm_sra_epi32(s3, count)));
  }
  // The last 0..15 bytes: the same sums one at a time, reading nothing past the rows.
  if (x < n) ResampleVerticalPlainFrom(rows, w, pairs, x, n, shift, out);
}

// One channel: each destination sample's window of taps in blocks of eight words against
// its eight weights, four samples at a time.
KALDRIX_SSE2 void ResampleHorizontalSse2C1(const ResamplePlan* plan, const int16_t* t,
                                           uint8_t* dst) {
  const TapDirection& h = plan->h;
  const int32_t* first = TapFirst(plan, h);
  const int16_t* weights = TapWeights(plan, h);
  const uint32_t blocks = h.stride / 8, width = static_cast<uint32_t>(plan->dstWidth);
  const __m128i half = _mm_set1_epi32(1 << (plan->horizontalShift - 1));
  const __m128i count = _mm_cvtsi32_si128(plan->horizontalShift);
  uint32_t j = 0;
  for (; j + 4 <= width; j += 4) {
    __m128i a[4];
    for (uint32_t q = 0; q < 4; ++q) {
      const int16_t* at = t + first[j + q];
      const int16_t* w = weights + static_cast<size_t>(j + q) * h.stride;
      __m128i sum = _mm_madd_epi16(Load(at), Load(w));
      for (uint32_t b = 1; b < blocks; ++b) {
        sum = _mm_add_epi32(sum, _mm_madd_epi16(Load(at + 8 * b), Load(w + 8 * b)));
      }
      a[q] = sum;
    }
    const __m128i r = _mm_sra_epi32(_mm_add_epi32(SumLanes(a[0], a[1], a[2], a[3]), half), count);
    const __m128i words = _mm_packs_epi32(r, r);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    memcpy(dst + j, &bytes, 4);
  }
  if (j < width) ResampleHorizontalPlainFrom(plan, t, j, dst);
}

KALDRIX_SSE2 void ResampleHorizontalSse2C2(const ResamplePlan* plan, const int16_t* t,
                                           uint8_t* dst) {
  ChannelsByPairs<2>(plan, t, dst);
}
KALDRIX_SSE2 void ResampleHorizontalSse2C3(const ResamplePlan* plan, const int16_t* t,
                                           uint8_t* dst) {
  ChannelsByPairs<3>(plan, t, dst);
}
KALDRIX_SSE2 void ResampleHorizontalSse2C4(const ResamplePlan* plan, const int16_t* t,
                                           uint8_t* dst) {
  ChannelsByPairs<4>(plan, t, dst);
}

}  // namespace kaldrix
