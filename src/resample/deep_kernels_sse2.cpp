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

// One pmaddwd a pair of rows against the quotients (resample/deep_split.h, DeepNarrow).
KALDRIX_SSE2 uint32_t NarrowVertical8(const uint16_t* const* rows, const DeepNarrow& s,
                                      uint32_t pairs, uint32_t n, int32_t* out) {
  const __m128i bias = _mm_set1_epi16(-32768);
  const __m128i c = _mm_set1_epi32(s.start);
  const __m128i count = _mm_cvtsi32_si128(s.shift);
  uint32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m128i a = c, b = c;
    for (uint32_t p = 0; p < pairs; ++p) {
      const __m128i ra = _mm_xor_si128(Load(rows[2 * p] + x), bias);
      const __m128i rb = _mm_xor_si128(Load(rows[2 * p + 1] + x), bias);
      const __m128i w = _mm_set1_epi32(s.words[p]);
      a = _mm_add_epi32(a, _mm_madd_epi16(_mm_unpacklo_epi16(ra, rb), w));
      b = _mm_add_epi32(b, _mm_madd_epi16(_mm_unpackhi_epi16(ra, rb), w));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_sra_epi32(a, count));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_sra_epi32(b, count));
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

// The narrow forms (TapDirection::narrowBits has their proof): weights shifted down by
// z, products and sums in int32 lanes, the rounding constant and the shift lowered by z.
// SSE2 has no 32-bit multiply keeping the low halves; pmuludq's 64-bit products have
// them, the same for signed and unsigned factors, and every true sum fits int32.
KALDRIX_SSE2 inline __m128i Mullo(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

struct Narrow {
  const int32_t* first;
  const int32_t* weights;
  size_t stride;
  uint32_t taps, width;
  __m128i z, count, half, most;
};

KALDRIX_SSE2 inline Narrow NarrowOf(const ResamplePlan* plan, int32_t maxValue) {
  const TapDirection& h = plan->h;
  const int32_t shift = plan->horizontalShift - h.narrowBits;
  Narrow n;
  n.first = TapFirst(plan, h);
  n.weights = TapWeights32(plan, h);
  n.stride = h.stride;
  n.taps = h.taps;
  n.width = static_cast<uint32_t>(plan->dstWidth);
  n.z = _mm_cvtsi32_si128(h.narrowBits);
  n.count = _mm_cvtsi32_si128(shift);
  n.half = _mm_set1_epi32(1 << (shift - 1));
  n.most = _mm_set1_epi32(maxValue);
  return n;
}

// Four int32 sums rounded, shifted and clamped (SSE2 has no pmaxsd: compares).
KALDRIX_SSE2 inline __m128i NarrowFinish(const Narrow& n, __m128i sums) {
  __m128i v = _mm_sra_epi32(_mm_add_epi32(sums, n.half), n.count);
  v = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
  const __m128i over = _mm_cmpgt_epi32(v, n.most);
  return _mm_or_si128(_mm_and_si128(over, n.most), _mm_andnot_si128(over, v));
}

// One channel, one destination sample's window 4 taps at a time, summed into 4 lanes.
KALDRIX_SSE2 inline __m128i NarrowWindow(const Narrow& n, const int32_t* t, uint32_t j,
                                         uint32_t quads) {
  const int32_t* at = t + n.first[j];
  const int32_t* w = n.weights + j * n.stride;
  __m128i sum = Mullo(Load(at), _mm_sra_epi32(Load(w), n.z));
  for (uint32_t q = 1; q < quads; ++q) {
    sum = _mm_add_epi32(sum, Mullo(Load(at + 4 * q), _mm_sra_epi32(Load(w + 4 * q), n.z)));
  }
  return sum;
}

KALDRIX_SSE2 void NarrowOne(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                            int32_t maxValue) {
  const Narrow n = NarrowOf(plan, maxValue);
  const uint32_t quads = (n.taps + 3) / 4;
  uint32_t j = 0;
  for (; j + 4 <= n.width; j += 4) {
    const __m128i a = NarrowWindow(n, t, j, quads), b = NarrowWindow(n, t, j + 1, quads);
    const __m128i c = NarrowWindow(n, t, j + 2, quads), d = NarrowWindow(n, t, j + 3, quads);
    // (a0 + a2, b0 + b2, a1 + a3, b1 + b3), the same of c and d, then folded.
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), Samples(NarrowFinish(n, sums)));
  }
  if (j < n.width) DeepHorizontalPlainFrom(plan, t, j, dst, maxValue);
}

// Four channels: each tap's 4 values against its weight in 4 lanes.
KALDRIX_SSE2 inline __m128i NarrowSample4(const Narrow& n, const int32_t* t, uint32_t j) {
  const int32_t* at = t + n.first[j] * 4;
  const int32_t* w = n.weights + j * n.stride;
  __m128i sum = _mm_setzero_si128();
  for (uint32_t k = 0; k < n.taps; ++k) {
    const __m128i weight = _mm_sra_epi32(_mm_set1_epi32(w[k]), n.z);
    sum = _mm_add_epi32(sum, Mullo(Load(at + 4 * k), weight));
  }
  return NarrowFinish(n, sum);
}

KALDRIX_SSE2 void NarrowFour(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                             int32_t maxValue) {
  const Narrow n = NarrowOf(plan, maxValue);
  uint32_t j = 0;
  for (; j + 2 <= n.width; j += 2) {
    const __m128i a = Samples(NarrowSample4(n, t, j)), b = Samples(NarrowSample4(n, t, j + 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j * 4), _mm_unpacklo_epi64(a, b));
  }
  if (j < n.width) DeepHorizontalPlainFrom(plan, t, j, dst, maxValue);
}

}  // namespace

KALDRIX_SSE2 void DeepVerticalSse2(const uint16_t* const* rows, const int32_t* w, uint32_t pairs,
                                   uint32_t n, int32_t shift, int32_t* out) {
  DeepSplit split;
  DeepNarrow narrow;
  uint32_t x = 0;
  if (NarrowDeepWeights(w, pairs, shift, &narrow)) {
    x = NarrowVertical8(rows, narrow, pairs, n, out);
  } else if (SplitDeepWeights(w, pairs, shift, &split)) {
    x = SplitVertical8(rows, split, pairs, n, out);
  }
  if (x < n) DeepVerticalPlainFrom(rows, w, pairs, x, n, shift, out);
}

KALDRIX_SSE2 void DeepHorizontalSse2C1(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                                       int32_t maxValue) {
  // Windows of 1 or 2 taps fill only half of the narrow form's quads, and its multiplies
  // cost twice the doubles' there.
  if (plan->h.narrowBits > 0 && plan->h.taps > 2) return NarrowOne(plan, t, dst, maxValue);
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
  if (plan->h.narrowBits > 0) return NarrowFour(plan, t, dst, maxValue);
  if (!DoublesHold(plan)) return DeepHorizontalPlain(plan, t, dst, maxValue);
  Channels<4>(plan, t, dst, maxValue);
}

}  // namespace kaldrix
