// The 16-bit passes with SSE2. Vertical: pmaddwd on biased samples against split weights,
// 8 values at a time (resample/deep_split.h has the method and its bounds). Horizontal:
// SSE2 has no signed 32 x 32 -> 64-bit multiply, so the sums are formed in double
// precision, which holds them exactly: each product is below 2^31 * 2^21 = 2^52 and every
// partial sum an integer below 2^53 (the plan's sum of |weights| times |t| < 2^21, checked
// on entry), so no addition rounds and the order of the terms cannot matter. The last step
// scales by 2^-shift (exact), clamps to [0, maxValue] and truncates: for a value clamped
// at 0 and above, truncation is the floor, and the floor of the clamped value is the
// clamped floor, as maxValue is whole.
#include <emmintrin.h>
#include <string.h>

#include "dispatch/level_targets.h"
#include "resample/deep_kernels.h"
#include "resample/deep_kernels_levels.h"
#include "resample/deep_split.h"

namespace kaldrix {

namespace {

KALDRIX_SSE2 inline __m128i Load(const void* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

KALDRIX_SSE2 inline __m128d Pair(const int32_t* p) {
  return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

KALDRIX_SSE2 uint32_t SplitVertical8(const uint16_t* const* rows, const DeepSplit& s,
                                     uint32_t pairs, uint32_t n, int32_t* out) {
  const __m128i bias = _mm_set1_epi16(-32768);
  const __m128i mask = _mm_set1_epi32((1 << s.bits) - 1);
  const __m128i bits = _mm_cvtsi32_si128(s.bits), last = _mm_cvtsi32_si128(s.finalShift);
  const __m128i highStart = _mm_set1_epi32(s.highStart), lowStart = _mm_set1_epi32(s.lowStart);
  uint32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m128i highA = highStart, lowA = lowStart, highB = highStart, lowB = lowStart;
    for (uint32_t p = 0; p < pairs;) {
      const uint32_t end = pairs - p > s.period ? p + s.period : pairs;
      for (; p < end; ++p) {
        const __m128i a = _mm_xor_si128(Load(rows[2 * p] + x), bias);
        const __m128i b = _mm_xor_si128(Load(rows[2 * p + 1] + x), bias);
        const __m128i lo = _mm_unpacklo_epi16(a, b), hi = _mm_unpackhi_epi16(a, b);
        const __m128i wl = _mm_set1_epi32(s.low[p]), wh = _mm_set1_epi32(s.high[p]);
        lowA = _mm_add_epi32(lowA, _mm_madd_epi16(lo, wl));
        highA = _mm_add_epi32(highA, _mm_madd_epi16(lo, wh));
        lowB = _mm_add_epi32(lowB, _mm_madd_epi16(hi, wl));
        highB = _mm_add_epi32(highB, _mm_madd_epi16(hi, wh));
      }
      highA = _mm_add_epi32(highA, _mm_sra_epi32(lowA, bits));
      highB = _mm_add_epi32(highB, _mm_sra_epi32(lowB, bits));
      lowA = _mm_and_si128(lowA, mask);
      lowB = _mm_and_si128(lowB, mask);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_sra_epi32(highA, last));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_sra_epi32(highB, last));
  }
  return x;
}

struct Horizontal {
  const int32_t* first;
  const int32_t* weights;
  size_t stride;
  uint32_t taps, width;
  __m128d half, scale, most;
};

KALDRIX_SSE2 inline Horizontal HorizontalOf(const ResamplePlan* plan, int32_t maxValue) {
  const TapDirection& h = plan->h;
  Horizontal z;
  z.first = TapFirst(plan, h);
  z.weights = TapWeights32(plan, h);
  z.stride = h.stride;
  z.taps = h.taps;
  z.width = static_cast<uint32_t>(plan->dstWidth);
  const int32_t shift = plan->horizontalShift;
  z.half = _mm_set1_pd(static_cast<double>(int64_t{1} << (shift - 1)));
  z.scale = _mm_set1_pd(1.0 / static_cast<double>(int64_t{1} << shift));
  z.most = _mm_set1_pd(static_cast<double>(maxValue));
  return z;
}

// Two exact sums as the int32 values of lanes 0 and 1.
KALDRIX_SSE2 inline __m128i Finish2(__m128d sums, const Horizontal& z) {
  const __m128d x = _mm_mul_pd(_mm_add_pd(sums, z.half), z.scale);
  return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(x, _mm_setzero_pd()), z.most));
}

// Four int32 values in [0, 65535] as samples, without SSE4.1's unsigned pack.
KALDRIX_SSE2 inline __m128i Samples(__m128i values) {
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i words = _mm_packs_epi32(_mm_sub_epi32(values, bias), _mm_setzero_si128());
  return _mm_xor_si128(words, _mm_set1_epi16(-32768));
}

// The double precision of the sums holds when every |w| |t| sum is below 2^53.
bool DoublesHold(const ResamplePlan* plan) { return plan->h.absolute < (int64_t{1} << 31); }

// One channel, one destination sample: its window's taps two at a time.
KALDRIX_SSE2 inline __m128d Window1(const int32_t* at, const int32_t* w, uint32_t pairs) {
  __m128d sum = _mm_setzero_pd();
  for (uint32_t p = 0; p < pairs; ++p) {
    sum = _mm_add_pd(sum, _mm_mul_pd(Pair(at + 2 * p), Pair(w + 2 * p)));
  }
  return sum;
}

// Two samples' pair sums folded into their two sums, rounded, clamped.
KALDRIX_SSE2 inline __m128i Fold2(__m128d a, __m128d b, const Horizontal& z) {
  return Finish2(_mm_add_pd(_mm_unpacklo_pd(a, b), _mm_unpackhi_pd(a, b)), z);
}

KALDRIX_SSE2 void OneChannel(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                             int32_t maxValue) {
  const Horizontal z = HorizontalOf(plan, maxValue);
  const uint32_t pairs = (z.taps + 1) / 2;
  uint32_t j = 0;
  for (; j + 4 <= z.width; j += 4) {
    const int32_t* w = z.weights + j * z.stride;
    const __m128d s0 = Window1(t + z.first[j], w, pairs);
    const __m128d s1 = Window1(t + z.first[j + 1], w + z.stride, pairs);
    const __m128d s2 = Window1(t + z.first[j + 2], w + 2 * z.stride, pairs);
    const __m128d s3 = Window1(t + z.first[j + 3], w + 3 * z.stride, pairs);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j),
                     Samples(_mm_unpacklo_epi64(Fold2(s0, s1, z), Fold2(s2, s3, z))));
  }
  if (j < z.width) DeepHorizontalPlainFrom(plan, t, j, dst, maxValue);
}

// Two to four channels, one destination sample: its channels in pairs of lanes, a tap
// pair's weights converted together and each spread over a register; the values of the
// channels, rounded and clamped, in int32 lanes 0 .. C - 1.
template <uint32_t C>
KALDRIX_SSE2 inline __m128i SampleC(const Horizontal& z, const int32_t* at, const int32_t* w,
                                    uint32_t pairs) {
  __m128d low = _mm_setzero_pd(), high = low;
  for (uint32_t p = 0; p < pairs; ++p) {
    const __m128d both = Pair(w + 2 * p);
    const __m128d first = _mm_unpacklo_pd(both, both), second = _mm_unpackhi_pd(both, both);
    const int32_t* a = at + 2 * p * C;
    low = _mm_add_pd(low, _mm_add_pd(_mm_mul_pd(Pair(a), first), _mm_mul_pd(Pair(a + C), second)));
    if (C > 2) {
      high = _mm_add_pd(
          high, _mm_add_pd(_mm_mul_pd(Pair(a + 2), first), _mm_mul_pd(Pair(a + C + 2), second)));
    }
  }
  return C > 2 ? _mm_unpacklo_epi64(Finish2(low, z), Finish2(high, z)) : Finish2(low, z);
}

template <uint32_t C>
KALDRIX_SSE2 void Channels(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                           int32_t maxValue) {
  const Horizontal z = HorizontalOf(plan, maxValue);
  const uint32_t pairs = (z.taps + 1) / 2;
  uint32_t j = 0;
  for (; j + 2 <= z.width; j += 2) {
    const int32_t* w = z.weights + j * z.stride;
    const __m128i a = SampleC<C>(z, t + z.first[j] * C, w, pairs);
    const __m128i b = SampleC<C>(z, t + z.first[j + 1] * C, w + z.stride, pairs);
    if (C == 2) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j * 2), Samples(_mm_unpacklo_epi64(a, b)));
    } else {
      alignas(16) uint16_t lanes[8];
      _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes), Samples(a));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes + 4), Samples(b));
      memcpy(dst + j * C, lanes, C * 2);
      memcpy(dst + (j + 1) * C, lanes + 4, C * 2);
    }
  }
  if (j < z.width) DeepHorizontalPlainFrom(plan, t, j, dst, maxValue);
}

}  // namespace

KALDRIX_SSE2 void DeepVerticalSse2(const uint16_t* const* rows, const int32_t* w, uint32_t pairs,
                                   uint32_t n, int32_t shift, int32_t* out) {
  DeepSplit split;
  const uint32_t x =
      SplitDeepWeights(w, pairs, shift, &split) ? SplitVertical8(rows, split, pairs, n, out) : 0;
  if (x < n) DeepVerticalPlainFrom(rows, w, pairs, x, n, shift, out);
}

KALDRIX_SSE2 void DeepHorizontalSse2C1(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                                       int32_t maxValue) {
  if (!DoublesHold(plan)) return DeepHorizontalPlain(plan, t, dst, maxValue);
  OneChannel(plan, t, dst, maxValue);
}

KALDRIX_SSE2 void DeepHorizontalSse2C2(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                                       int32_t maxValue) {
  if (!DoublesHold(plan)) return DeepHorizontalPlain(plan, t, dst, maxValue);
  Channels<2>(plan, t, dst, maxValue);
}

KALDRIX_SSE2 void DeepHorizontalSse2C3(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                                       int32_t maxValue) {
  if (!DoublesHold(plan)) return DeepHorizontalPlain(plan, t, dst, maxValue);
  Channels<3>(plan, t, dst, maxValue);
}

KALDRIX_SSE2 void DeepHorizontalSse2C4(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                                       int32_t maxValue) {
  if (!DoublesHold(plan)) return DeepHorizontalPlain(plan, t, dst, maxValue);
  Channels<4>(plan, t, dst, maxValue);
}

}  // namespace kaldrix
