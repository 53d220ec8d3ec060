// The 16-bit passes with AVX2. Vertical: pmaddwd on biased samples against split weights,
// 16 values at a time (resample/deep_split.h has the method and its bounds), or, for
// windows too long for that split, exact 64-bit products (vpmuldq), 8 values at a time.
// Horizontal: vpmuldq's exact 64-bit products of the int32 intermediate and the int32
// weights, summed in 64-bit lanes: the plain kernels' sums, whatever their order. The last
// shift is logical on the 64-bit sum, which leaves the arithmetic shift's low 32 bits as
// long as the shift is at most 32 (bh + 2 <= 32) and the value fits 32 bits (it is below
// 2^19 in magnitude); the clamp then takes it to [0, maxValue].
#include <immintrin.h>
#include <string.h>

#include "dispatch/level_targets.h"
#include "resample/deep_kernels.h"
#include "resample/deep_kernels_levels.h"
#include "resample/deep_split.h"

namespace kaldrix {

namespace {

KALDRIX_AVX2 inline __m256i Load(const void* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

KALDRIX_AVX2 inline __m128i Load128(const void* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

KALDRIX_AVX2 inline __m256i Load2(const void* low, const void* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(low)), Load128(high), 1);
}

// A window's rows are as many streams as it has taps, more than the hardware prefetcher
// follows at once from about eight on: then each row is asked for this many bytes ahead.
constexpr uint32_t kAhead = 512;
constexpr uint32_t kPrefetchPairs = 4;

template <bool kPrefetch>
KALDRIX_AVX2 uint32_t SplitVertical16(const uint16_t* const* rows, const DeepSplit& s,
                                      uint32_t pairs, uint32_t n, int32_t* out) {
  const __m256i bias = _mm256_set1_epi16(-32768);
  const __m256i mask = _mm256_set1_epi32((1 << s.bits) - 1);
  const __m128i bits = _mm_cvtsi32_si128(s.bits), last = _mm_cvtsi32_si128(s.finalShift);
  const __m256i highStart = _mm256_set1_epi32(s.highStart);
  const __m256i lowStart = _mm256_set1_epi32(s.lowStart);
  uint32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    // A: values 0-3 | 8-11, B: 4-7 | 12-15 (the word interleave's order).
    __m256i highA = highStart, lowA = lowStart, highB = highStart, lowB = lowStart;
    for (uint32_t p = 0; p < pairs;) {
      const uint32_t end = pairs - p > s.period ? p + s.period : pairs;
      for (; p < end; ++p) {
        const uint16_t* a = rows[2 * p] + x;
        const uint16_t* b = rows[2 * p + 1] + x;
        if (kPrefetch) {
          _mm_prefetch(reinterpret_cast<const char*>(a) + kAhead, _MM_HINT_T0);
          _mm_prefetch(reinterpret_cast<const char*>(b) + kAhead, _MM_HINT_T0);
        }
        const __m256i ra = _mm256_xor_si256(Load(a), bias);
        const __m256i rb = _mm256_xor_si256(Load(b), bias);
        const __m256i lo = _mm256_unpacklo_epi16(ra, rb);
        const __m256i hi = _mm256_unpackhi_epi16(ra, rb);
        const __m256i wl = _mm256_set1_epi32(s.low[p]), wh = _mm256_set1_epi32(s.high[p]);
        lowA = _mm256_add_epi32(lowA, _mm256_madd_epi16(lo, wl));
        highA = _mm256_add_epi32(highA, _mm256_madd_epi16(lo, wh));
        lowB = _mm256_add_epi32(lowB, _mm256_madd_epi16(hi, wl));
        highB = _mm256_add_epi32(highB, _mm256_madd_epi16(hi, wh));
      }
      highA = _mm256_add_epi32(highA, _mm256_sra_epi32(lowA, bits));
      highB = _mm256_add_epi32(highB, _mm256_sra_epi32(lowB, bits));
      lowA = _mm256_and_si256(lowA, mask);
      lowB = _mm256_and_si256(lowB, mask);
    }
    const __m256i a = _mm256_sra_epi32(highA, last), b = _mm256_sra_epi32(highB, last);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8),
                        _mm256_permute2x128_si256(a, b, 0x31));
  }
  return x;
}

// One pmaddwd a pair of rows against the quotients (resample/deep_split.h, DeepNarrow).
KALDRIX_AVX2 uint32_t NarrowVertical16(const uint16_t* const* rows, const DeepNarrow& s,
                                       uint32_t pairs, uint32_t n, int32_t* out) {
  const __m256i bias = _mm256_set1_epi16(-32768);
  const __m256i c = _mm256_set1_epi32(s.start);
  const __m128i count = _mm_cvtsi32_si128(s.shift);
  uint32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    __m256i a = c, b = c;
    for (uint32_t p = 0; p < pairs; ++p) {
      const __m256i ra = _mm256_xor_si256(Load(rows[2 * p] + x), bias);
      const __m256i rb = _mm256_xor_si256(Load(rows[2 * p + 1] + x), bias);
      const __m256i w = _mm256_set1_epi32(s.words[p]);
      a = _mm256_add_epi32(a, _mm256_madd_epi16(_mm256_unpacklo_epi16(ra, rb), w));
      b = _mm256_add_epi32(b, _mm256_madd_epi16(_mm256_unpackhi_epi16(ra, rb), w));
    }
    a = _mm256_sra_epi32(a, count);
    b = _mm256_sra_epi32(b, count);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8),
                        _mm256_permute2x128_si256(a, b, 0x31));
  }
  return x;
}

// Eight values of every row at a time as int32 lanes, the even and the odd ones'
// products in 64-bit lanes; the sums' low 32 bits after the shift are t.
KALDRIX_AVX2 uint32_t WideVertical8(const uint16_t* const* rows, const int32_t* w, uint32_t pairs,
                                    uint32_t n, int32_t shift, int32_t* out) {
  const __m256i half = _mm256_set1_epi64x(int64_t{1} << (shift - 1));
  const __m128i count = _mm_cvtsi32_si128(shift);
  uint32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256i even = half, odd = half;
    for (uint32_t k = 0; k < 2 * pairs; ++k) {
      const __m256i v = _mm256_cvtepu16_epi32(Load128(rows[k] + x));
      const __m256i weight = _mm256_set1_epi32(w[k]);
      even = _mm256_add_epi64(even, _mm256_mul_epi32(v, weight));
      odd = _mm256_add_epi64(odd, _mm256_mul_epi32(_mm256_srli_epi64(v, 32), weight));
    }
    const __m256i t = _mm256_blend_epi32(_mm256_srl_epi64(even, count),
                                         _mm256_slli_epi64(_mm256_srl_epi64(odd, count), 32), 0xAA);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), t);
  }
  return x;
}

// The 64-bit sums of 4 destination values, each as an int64 lane, rounded, shifted and
// clamped to int32 lanes 0-3.
KALDRIX_AVX2 inline __m128i Finish4(__m256i sums, __m256i half, __m128i count, __m128i most) {
  const __m256i shifted = _mm256_srl_epi64(_mm256_add_epi64(sums, half), count);
  const __m128i values = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(shifted, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
  return _mm_min_epi32(_mm_max_epi32(values, _mm_setzero_si128()), most);
}

// Four accumulators of 4 int64 lanes each: lane q of the result is the sum of a[q]'s.
KALDRIX_AVX2 inline __m256i SumLanes(__m256i a0, __m256i a1, __m256i a2, __m256i a3) {
  const __m256i s01 =
      _mm256_add_epi64(_mm256_unpacklo_epi64(a0, a1), _mm256_unpackhi_epi64(a0, a1));
  const __m256i s23 =
      _mm256_add_epi64(_mm256_unpacklo_epi64(a2, a3), _mm256_unpackhi_epi64(a2, a3));
  return _mm256_add_epi64(_mm256_permute2x128_si256(s01, s23, 0x20),
                          _mm256_permute2x128_si256(s01, s23, 0x31));
}

// The int32 values of 8 lanes (in [0, 65535]) as 8 samples.
KALDRIX_AVX2 inline void Store8(__m128i a, __m128i b, uint16_t* dst) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi32(a, b));
}

struct Horizontal {
  const int32_t* first;
  const int32_t* weights;
  size_t stride;
  uint32_t taps, width;
  __m256i half;
  __m128i count, most;
};

KALDRIX_AVX2 inline Horizontal HorizontalOf(const ResamplePlan* plan, int32_t maxValue) {
  const TapDirection& h = plan->h;
  Horizontal z;
  z.first = TapFirst(plan, h);
  z.weights = TapWeights32(plan, h);
  z.stride = h.stride;
  z.taps = h.taps;
  z.width = static_cast<uint32_t>(plan->dstWidth);
  z.half = _mm256_set1_epi64x(int64_t{1} << (plan->horizontalShift - 1));
  z.count = _mm_cvtsi32_si128(plan->horizontalShift);
  z.most = _mm_set1_epi32(maxValue);
  return z;
}

// One channel, one destination sample's window: up to 4 taps as 4 int64 lanes, else 8 a
// register (the even taps' products and the odd ones'). kBlocks, the blocks of 8 taps,
// is fixed for the short windows of the common ratios (0: up to 4 taps), so that their
// loops unroll; -1 leaves it to `blocks`.
template <int kBlocks>
KALDRIX_AVX2 inline __m256i Window1(const int32_t* at, const int32_t* w, uint32_t blocks) {
  if (kBlocks == 0) {
    return _mm256_mul_epi32(_mm256_cvtepu32_epi64(Load128(at)), _mm256_cvtepu32_epi64(Load128(w)));
  }
  const uint32_t n = kBlocks > 0 ? static_cast<uint32_t>(kBlocks) : blocks;
  __m256i even = _mm256_setzero_si256(), odd = even;
  for (uint32_t b = 0; b < n; ++b) {
    const __m256i v = Load(at + 8 * b), k = Load(w + 8 * b);
    even = _mm256_add_epi64(even, _mm256_mul_epi32(v, k));
    odd =
        _mm256_add_epi64(odd, _mm256_mul_epi32(_mm256_srli_epi64(v, 32), _mm256_srli_epi64(k, 32)));
  }
  return _mm256_add_epi64(even, odd);
}

// Four destination samples from j on, their sums rounded and clamped in int32 lanes 0-3.
template <int kBlocks>
KALDRIX_AVX2 inline __m128i Four1(const Horizontal& z, const int32_t* t, uint32_t j,
                                  uint32_t blocks) {
  const int32_t* w = z.weights + j * z.stride;
  const __m256i a0 = Window1<kBlocks>(t + z.first[j], w, blocks);
  const __m256i a1 = Window1<kBlocks>(t + z.first[j + 1], w + z.stride, blocks);
  const __m256i a2 = Window1<kBlocks>(t + z.first[j + 2], w + 2 * z.stride, blocks);
  const __m256i a3 = Window1<kBlocks>(t + z.first[j + 3], w + 3 * z.stride, blocks);
  return Finish4(SumLanes(a0, a1, a2, a3), z.half, z.count, z.most);
}

template <int kBlocks>
KALDRIX_AVX2 void OneChannel(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                             int32_t maxValue) {
  const Horizontal z = HorizontalOf(plan, maxValue);
  const uint32_t blocks = (z.taps + 7) / 8;
  uint32_t j = 0;
  for (; j + 8 <= z.width; j += 8) {
    Store8(Four1<kBlocks>(z, t, j, blocks), Four1<kBlocks>(z, t, j + 4, blocks), dst + j);
  }
  if (j < z.width) DeepHorizontalPlainFrom(plan, t, j, dst, maxValue);
}

// The count of a window's steps: fixed (kSteps > 0) for the short windows of the common
// ratios, so that their loops unroll, else `steps`.
template <int kSteps>
inline uint32_t Steps(uint32_t steps) {
  return kSteps > 0 ? static_cast<uint32_t>(kSteps) : steps;
}

// Two channels, one destination sample: its taps 4 a register (8 int32, the channels
// interleaved), channel 0 in the even lanes and channel 1 in the odd ones, against the 4
// weights widened to 64-bit lanes. `even` and `odd` get the channels' 4 partial sums.
template <int kQuads>
KALDRIX_AVX2 inline void Sample2(const int32_t* at, const int32_t* w, uint32_t quads, __m256i* even,
                                 __m256i* odd) {
  __m256i e = _mm256_setzero_si256(), o = e;
  for (uint32_t q = 0; q < Steps<kQuads>(quads); ++q) {
    const __m256i v = Load(at + 8 * q);
    const __m256i k = _mm256_cvtepu32_epi64(Load128(w + 4 * q));
    e = _mm256_add_epi64(e, _mm256_mul_epi32(v, k));
    o = _mm256_add_epi64(o, _mm256_mul_epi32(_mm256_srli_epi64(v, 32), k));
  }
  *even = e;
  *odd = o;
}

template <int kQuads>
KALDRIX_AVX2 void TwoChannels(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                              int32_t maxValue) {
  const Horizontal z = HorizontalOf(plan, maxValue);
  const uint32_t quads = (z.taps + 3) / 4;
  uint32_t j = 0;
  for (; j + 4 <= z.width; j += 4) {
    const int32_t* w = z.weights + j * z.stride;
    __m256i e0, o0, e1, o1, e2, o2, e3, o3;
    Sample2<kQuads>(t + z.first[j] * 2, w, quads, &e0, &o0);
    Sample2<kQuads>(t + z.first[j + 1] * 2, w + z.stride, quads, &e1, &o1);
    Sample2<kQuads>(t + z.first[j + 2] * 2, w + 2 * z.stride, quads, &e2, &o2);
    Sample2<kQuads>(t + z.first[j + 3] * 2, w + 3 * z.stride, quads, &e3, &o3);
    const __m128i c0 = Finish4(SumLanes(e0, e1, e2, e3), z.half, z.count, z.most);
    const __m128i c1 = Finish4(SumLanes(o0, o1, o2, o3), z.half, z.count, z.most);
    Store8(_mm_unpacklo_epi32(c0, c1), _mm_unpackhi_epi32(c0, c1), dst + j * 2);
  }
  if (j < z.width) DeepHorizontalPlainFrom(plan, t, j, dst, maxValue);
}

// Three or four channels, one destination sample: a tap pair's 2 x 4 values a register
// (three channels: each tap's 4 values from its own load, the fourth belonging to the
// next sample and weighed for nothing), the even channels' products and the odd ones',
// the two taps' halves folded at the end into the channels' sums as int64 lanes, rounded
// and clamped.
template <uint32_t C, int kPairs>
KALDRIX_AVX2 inline __m128i SampleC(const Horizontal& z, const int32_t* at, const int32_t* w,
                                    uint32_t pairs) {
  const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  __m256i e = _mm256_setzero_si256(), o = e;
  for (uint32_t p = 0; p < Steps<kPairs>(pairs); ++p) {
    const __m256i v = C == 4 ? Load(at + 8 * p) : Load2(at + 6 * p, at + 6 * p + 3);
    const __m256i k = _mm256_permutevar8x32_epi32(
        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + 2 * p))),
        spread);
    e = _mm256_add_epi64(e, _mm256_mul_epi32(v, k));
    o = _mm256_add_epi64(o, _mm256_mul_epi32(_mm256_srli_epi64(v, 32), k));
  }
  // e: channels 0, 2 of each tap; o: 1, 3. Folded: (0, 1, 2, 3).
  const __m128i e2 = _mm_add_epi64(_mm256_castsi256_si128(e), _mm256_extracti128_si256(e, 1));
  const __m128i o2 = _mm_add_epi64(_mm256_castsi256_si128(o), _mm256_extracti128_si256(o, 1));
  return Finish4(_mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(e2, o2)),
                                         _mm_unpackhi_epi64(e2, o2), 1),
                 z.half, z.count, z.most);
}

template <uint32_t C, int kPairs>
KALDRIX_AVX2 void Channels(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                           int32_t maxValue) {
  const Horizontal z = HorizontalOf(plan, maxValue);
  const uint32_t pairs = (z.taps + 1) / 2;
  uint32_t j = 0;
  for (; j + 4 <= z.width; j += 4) {
    const int32_t* w = z.weights + j * z.stride;
    const __m128i r0 = SampleC<C, kPairs>(z, t + z.first[j] * C, w, pairs);
    const __m128i r1 = SampleC<C, kPairs>(z, t + z.first[j + 1] * C, w + z.stride, pairs);
    const __m128i r2 = SampleC<C, kPairs>(z, t + z.first[j + 2] * C, w + 2 * z.stride, pairs);
    const __m128i r3 = SampleC<C, kPairs>(z, t + z.first[j + 3] * C, w + 3 * z.stride, pairs);
    const __m128i s01 = _mm_packus_epi32(r0, r1), s23 = _mm_packus_epi32(r2, r3);
    if (C == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j * 4), s01);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j * 4 + 8), s23);
    } else {
      // Each sample's first three values: 12 samples from 16.
      const __m128i compact = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
      const __m128i a = _mm_shuffle_epi8(s01, compact), b = _mm_shuffle_epi8(s23, compact);
      uint16_t* out = dst + j * 3;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), a);
      const int32_t a2 = _mm_extract_epi32(a, 2);
      memcpy(out + 4, &a2, 4);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), b);
      const int32_t b2 = _mm_extract_epi32(b, 2);
      memcpy(out + 10, &b2, 4);
    }
  }
  if (j < z.width) DeepHorizontalPlainFrom(plan, t, j, dst, maxValue);
}

// The pass for a window's length: unrolled for the short windows of the ratios up to
// about 4:1, a loop beyond.
template <uint32_t C>
KALDRIX_AVX2 void ChannelsFor(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                              int32_t maxValue) {
  switch ((plan->h.taps + 1) / 2) {
    case 1:
      return Channels<C, 1>(plan, t, dst, maxValue);
    case 2:
      return Channels<C, 2>(plan, t, dst, maxValue);
    case 3:
      return Channels<C, 3>(plan, t, dst, maxValue);
    case 4:
      return Channels<C, 4>(plan, t, dst, maxValue);
    default:
      return Channels<C, -1>(plan, t, dst, maxValue);
  }
}

// The narrow forms (TapDirection::narrowBits has their proof): weights shifted down by
// z, products and sums in int32 lanes (vpmulld), the rounding constant and the shift
// lowered by z.
struct Narrow {
  const int32_t* first;
  const int32_t* weights;
  size_t stride;
  uint32_t taps, width;
  __m128i z, count;
  __m256i half, most;
};

KALDRIX_AVX2 inline Narrow NarrowOf(const ResamplePlan* plan, int32_t maxValue) {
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
  n.half = _mm256_set1_epi32(1 << (shift - 1));
  n.most = _mm256_set1_epi32(maxValue);
  return n;
}

// Eight int32 sums rounded, shifted and clamped.
KALDRIX_AVX2 inline __m256i NarrowFinish(const Narrow& n, __m256i sums) {
  const __m256i v = _mm256_sra_epi32(_mm256_add_epi32(sums, n.half), n.count);
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), n.most);
}

KALDRIX_AVX2 inline void NarrowStore8(__m256i v, uint16_t* dst) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                   _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// One channel, windows of up to 4 taps: samples j and j + 4 share a register, and three
// rounds of horizontal adds leave samples j .. j + 7 in order.
KALDRIX_AVX2 inline __m256i NarrowPair4(const Narrow& n, const int32_t* t, uint32_t j) {
  const int32_t* w = n.weights + j * n.stride;
  const __m256i v = Load2(t + n.first[j], t + n.first[j + 4]);
  const __m256i k = _mm256_sra_epi32(Load2(w, w + 4 * n.stride), n.z);
  return _mm256_mullo_epi32(v, k);
}

// One channel, windows of up to 2 taps: the pairs of samples j, j + 1 and j + 4, j + 5
// share a register, and one round of horizontal adds leaves samples j .. j + 7 in order.
KALDRIX_AVX2 inline __m128i Two(const int32_t* a, const int32_t* b) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
}

KALDRIX_AVX2 inline __m256i NarrowQuad2(const Narrow& n, const int32_t* t, uint32_t j) {
  const int32_t* w = n.weights + j * n.stride;
  const size_t s = n.stride;
  const __m256i v =
      _mm256_inserti128_si256(_mm256_castsi128_si256(Two(t + n.first[j], t + n.first[j + 1])),
                              Two(t + n.first[j + 4], t + n.first[j + 5]), 1);
  const __m256i k =
      _mm256_inserti128_si256(_mm256_castsi128_si256(Two(w, w + s)), Two(w + 4 * s, w + 5 * s), 1);
  return _mm256_mullo_epi32(v, _mm256_sra_epi32(k, n.z));
}

// One channel, windows of kBlocks x 8 taps (-1: `blocks`; -2 and 0 take the forms above), one
// destination sample's products summed into 8 lanes.
template <int kBlocks>
KALDRIX_AVX2 inline __m256i NarrowWindow(const Narrow& n, const int32_t* t, uint32_t j,
                                         uint32_t blocks) {
  const int32_t* at = t + n.first[j];
  const int32_t* w = n.weights + j * n.stride;
  __m256i sum = _mm256_setzero_si256();
  for (uint32_t b = 0; b < Steps<kBlocks>(blocks); ++b) {
    sum = _mm256_add_epi32(
        sum, _mm256_mullo_epi32(Load(at + 8 * b), _mm256_sra_epi32(Load(w + 8 * b), n.z)));
  }
  return sum;
}

template <int kBlocks>
KALDRIX_AVX2 void NarrowOne(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                            int32_t maxValue) {
  const Narrow n = NarrowOf(plan, maxValue);
  const uint32_t blocks = (n.taps + 7) / 8;
  uint32_t j = 0;
  for (; j + 8 <= n.width; j += 8) {
    __m256i sums;
    if (kBlocks == -2) {
      sums = _mm256_hadd_epi32(NarrowQuad2(n, t, j), NarrowQuad2(n, t, j + 2));
    } else if (kBlocks == 0) {
      const __m256i a = _mm256_hadd_epi32(NarrowPair4(n, t, j), NarrowPair4(n, t, j + 1));
      const __m256i b = _mm256_hadd_epi32(NarrowPair4(n, t, j + 2), NarrowPair4(n, t, j + 3));
      sums = _mm256_hadd_epi32(a, b);
    } else {
      // Per 128-bit half: samples 0-3 (then 4-7) from their taps' low and high halves.
      __m256i q[8];
      for (uint32_t i = 0; i < 8; ++i) q[i] = NarrowWindow<kBlocks>(n, t, j + i, blocks);
      const __m256i a =
          _mm256_hadd_epi32(_mm256_hadd_epi32(q[0], q[1]), _mm256_hadd_epi32(q[2], q[3]));
      const __m256i b =
          _mm256_hadd_epi32(_mm256_hadd_epi32(q[4], q[5]), _mm256_hadd_epi32(q[6], q[7]));
      sums = _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20),
                              _mm256_permute2x128_si256(a, b, 0x31));
    }
    NarrowStore8(NarrowFinish(n, sums), dst + j);
  }
  if (j < n.width) DeepHorizontalPlainFrom(plan, t, j, dst, maxValue);
}

// Four channels: samples j and j + 1 share a register, each tap's 4 values against its
// weight in 4 lanes.
template <int kTaps>
KALDRIX_AVX2 inline __m256i NarrowTwo4(const Narrow& n, const int32_t* t, uint32_t j) {
  const int32_t* a = t + n.first[j] * 4;
  const int32_t* b = t + n.first[j + 1] * 4;
  const int32_t* w = n.weights + j * n.stride;
  const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  __m256i sum = _mm256_setzero_si256();
  for (uint32_t k = 0; k < Steps<kTaps>(n.taps); ++k) {
    const __m256i pair = _mm256_castsi128_si256(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(w[k]), _mm_cvtsi32_si128(w[n.stride + k])));
    const __m256i weight = _mm256_sra_epi32(_mm256_permutevar8x32_epi32(pair, spread), n.z);
    sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(Load2(a + 4 * k, b + 4 * k), weight));
  }
  return sum;
}

template <int kTaps>
KALDRIX_AVX2 void NarrowFour(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                             int32_t maxValue) {
  const Narrow n = NarrowOf(plan, maxValue);
  uint32_t j = 0;
  for (; j + 2 <= n.width; j += 2) {
    NarrowStore8(NarrowFinish(n, NarrowTwo4<kTaps>(n, t, j)), dst + j * 4);
  }
  if (j < n.width) DeepHorizontalPlainFrom(plan, t, j, dst, maxValue);
}

}  // namespace

KALDRIX_AVX2 void DeepVerticalAvx2(const uint16_t* const* rows, const int32_t* w, uint32_t pairs,
                                   uint32_t n, int32_t shift, int32_t* out) {
  DeepSplit split;
  DeepNarrow narrow;
  uint32_t x;
  if (NarrowDeepWeights(w, pairs, shift, &narrow)) {
    x = NarrowVertical16(rows, narrow, pairs, n, out);
  } else if (SplitDeepWeights(w, pairs, shift, &split)) {
    x = pairs >= kPrefetchPairs ? SplitVertical16<true>(rows, split, pairs, n, out)
                                : SplitVertical16<false>(rows, split, pairs, n, out);
  } else {
    x = WideVertical8(rows, w, pairs, n, shift, out);
  }
  if (x < n) DeepVerticalPlainFrom(rows, w, pairs, x, n, shift, out);
}

KALDRIX_AVX2 void DeepHorizontalAvx2C1(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                                       int32_t maxValue) {
  const uint32_t taps = plan->h.taps;
  if (plan->h.narrowBits > 0) {
    if (taps <= 2) return NarrowOne<-2>(plan, t, dst, maxValue);
    if (taps <= 4) return NarrowOne<0>(plan, t, dst, maxValue);
    if (taps <= 8) return NarrowOne<1>(plan, t, dst, maxValue);
    if (taps <= 16) return NarrowOne<2>(plan, t, dst, maxValue);
    return NarrowOne<-1>(plan, t, dst, maxValue);
  }
  if (taps <= 4) return OneChannel<0>(plan, t, dst, maxValue);
  if (taps <= 8) return OneChannel<1>(plan, t, dst, maxValue);
  if (taps <= 16) return OneChannel<2>(plan, t, dst, maxValue);
  if (taps <= 24) return OneChannel<3>(plan, t, dst, maxValue);
  OneChannel<-1>(plan, t, dst, maxValue);
}

KALDRIX_AVX2 void DeepHorizontalAvx2C2(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                                       int32_t maxValue) {
  switch ((plan->h.taps + 3) / 4) {
    case 1:
      return TwoChannels<1>(plan, t, dst, maxValue);
    case 2:
      return TwoChannels<2>(plan, t, dst, maxValue);
    case 3:
      return TwoChannels<3>(plan, t, dst, maxValue);
    default:
      return TwoChannels<-1>(plan, t, dst, maxValue);
  }
}

KALDRIX_AVX2 void DeepHorizontalAvx2C3(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                                       int32_t maxValue) {
  ChannelsFor<3>(plan, t, dst, maxValue);
}

KALDRIX_AVX2 void DeepHorizontalAvx2C4(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                                       int32_t maxValue) {
  if (plan->h.narrowBits > 0) {
    switch (plan->h.taps) {
      case 1:
        return NarrowFour<1>(plan, t, dst, maxValue);
      case 2:
        return NarrowFour<2>(plan, t, dst, maxValue);
      case 3:
        return NarrowFour<3>(plan, t, dst, maxValue);
      case 4:
        return NarrowFour<4>(plan, t, dst, maxValue);
      default:
        return NarrowFour<-1>(plan, t, dst, maxValue);
    }
  }
  ChannelsFor<4>(plan, t, dst, maxValue);
}

}  // namespace kaldrix
