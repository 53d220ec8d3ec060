// The engine's passes with SSSE3: the horizontal one for directions held by octets, four
// destination bytes to a register, each tap pair's words for the four lanes gathered from
// one load by one pshufb; the area blends of two rows by pmulhrsw. The sums are as exact as
// the SSE2 level's.
#include <string.h>
#include <tmmintrin.h>

#include "dispatch/level_targets.h"
#include "resample/resample_kernels.h"

namespace kaldrix {

namespace {

// Half an octet: lanes 4k .. 4k + 3's sums, shifted. kPairs, where not 0, is the windows'
// tap pairs, so that their loop unrolls.
template <bool kWide, uint32_t kPairs>
KALDRIX_SSSE3 __attribute__((always_inline)) inline __m128i HalfOctet(const LaneOctet& octet,
                                                                      uint32_t k, const int16_t* t,
                                                                      const int16_t* w,
                                                                      uint32_t pairs, size_t step,
                                                                      __m128i half, __m128i count) {
  if (kPairs != 0) pairs = kPairs;
  const int16_t* a = t + octet.base[k];
  const __m128i pick = _mm_loadu_si128(reinterpret_cast<const __m128i*>(octet.pick + 16 * k));
  const __m128i high =
      kWide ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(octet.pickHigh + 16 * k))
            : _mm_setzero_si128();
  __m128i sum = half;
  for (uint32_t p = 0; p < pairs; ++p) {
    __m128i v =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + p * step)), pick);
    if (kWide) {
      v = _mm_or_si128(
          v, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + p * step + 8)),
                              high));
    }
    sum = _mm_add_epi32(
        sum, _mm_madd_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 16 * p))));
  }
  return _mm_sra_epi32(sum, count);
}

// Two octets at a time, their sixteen bytes packed and stored at once.
template <bool kWide, uint32_t kPairs>
KALDRIX_SSSE3 void Octets(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  const TapDirection& h = plan->h;
  const LaneOctet* octets = Octets(plan);
  const int16_t* weights = OctetWeights(plan);
  const uint32_t pairs = kPairs != 0 ? kPairs : (h.taps + 1) / 2, lanes = plan->lanes;
  const size_t step = 2 * static_cast<size_t>(plan->channels), perOctet = pairs * 16;
  const __m128i half = _mm_set1_epi32(1 << (plan->horizontalShift - 1));
  const __m128i count = _mm_cvtsi32_si128(plan->horizontalShift);
  uint32_t o = 0;
  for (; 8 * o + 16 <= lanes; o += 2) {
    const int16_t* w = weights + o * perOctet;
    const __m128i r0 = HalfOctet<kWide, kPairs>(octets[o], 0, t, w, pairs, step, half, count);
    const __m128i r1 = HalfOctet<kWide, kPairs>(octets[o], 1, t, w + 8, pairs, step, half, count);
    const __m128i r2 =
        HalfOctet<kWide, kPairs>(octets[o + 1], 0, t, w + perOctet, pairs, step, half, count);
    const __m128i r3 =
        HalfOctet<kWide, kPairs>(octets[o + 1], 1, t, w + perOctet + 8, pairs, step, half, count);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8 * o),
                     _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3)));
  }
  for (; o < h.octets; ++o) {
    const int16_t* w = weights + o * perOctet;
    const __m128i words =
        _mm_packs_epi32(HalfOctet<kWide, kPairs>(octets[o], 0, t, w, pairs, step, half, count),
                        HalfOctet<kWide, kPairs>(octets[o], 1, t, w + 8, pairs, step, half, count));
    const __m128i bytes = _mm_packus_epi16(words, words);
    if (8 * o + 8 <= lanes) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8 * o), bytes);
    } else {
      alignas(16) uint8_t last[16];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(last), bytes);
      memcpy(dst + 8 * o, last, lanes - 8 * o);
    }
  }
}

template <bool kWide>
KALDRIX_SSSE3 void OctetsByPairs(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  switch ((plan->h.taps + 1) / 2) {
    case 1:
      return Octets<kWide, 1>(plan, t, dst);
    case 2:
      return Octets<kWide, 2>(plan, t, dst);
    case 3:
      return Octets<kWide, 3>(plan, t, dst);
    default:
      return Octets<kWide, 0>(plan, t, dst);
  }
}

}  // namespace

// The area filter's blends of two rows in words, as the AVX2 level takes them: 2^6 a +
// pmulhrsw(2^7 (b - a), w1) is (w0 a + w1 b + 2^7) >> 8 exactly when w0 + w1 = 2^14.
KALDRIX_SSSE3 void ResampleVerticalSsse3(const uint8_t* const* rows, const int16_t* w,
                                         uint32_t pairs, uint32_t n, int32_t shift, int16_t* out) {
  if (!IsAreaBlend(w, pairs, shift)) return ResampleVerticalSse2(rows, w, pairs, n, shift, out);
  const uint8_t* a = rows[0];
  const uint8_t* b = rows[1];
  const __m128i weight = _mm_set1_epi16(w[1]), zero = _mm_setzero_si128();
  uint32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    const __m128i alo = _mm_unpacklo_epi8(ra, zero), ahi = _mm_unpackhi_epi8(ra, zero);
    const __m128i blo = _mm_unpacklo_epi8(rb, zero), bhi = _mm_unpackhi_epi8(rb, zero);
    const __m128i lo = _mm_mulhrs_epi16(_mm_slli_epi16(_mm_sub_epi16(blo, alo), 7), weight);
    const __m128i hi = _mm_mulhrs_epi16(_mm_slli_epi16(_mm_sub_epi16(bhi, ahi), 7), weight);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_add_epi16(_mm_slli_epi16(alo, 6), lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8),
                     _mm_add_epi16(_mm_slli_epi16(ahi, 6), hi));
  }
  if (x < n) ResampleVerticalPlainFrom(rows, w, pairs, x, n, shift, out);
}

KALDRIX_SSSE3 void ResampleHorizontalOctetsSsse3(const ResamplePlan* plan, const int16_t* t,
                                                 uint8_t* dst) {
  if (plan->h.octetWords == 16) return OctetsByPairs<true>(plan, t, dst);
  OctetsByPairs<false>(plan, t, dst);
}

}  // namespace kaldrix
