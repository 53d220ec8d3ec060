// The MMX level's passes with MMX's own pmaddwd: the vertical pass eight bytes at a time,
// the horizontal one four taps (one channel, four samples at a time) or a tap pair (2 to 4
// channels) to a register, the sums narrowed and stored by packs;
// the same exact 32-bit sums as the plain loops. On 32-bit x86 built with MMX on and SSE off
// these are MMX instructions, and the band driver clears the MMX state after its band; on
// x86-64 GCC turns them into SSE2 code.
#include <string.h>

#include "resample/mmx_moves.h"
#include "resample/resample_kernels.h"

namespace kaldrix {

namespace {

inline int32_t Low(__m64 v) { return _mm_cvtsi64_si32(v); }

// One destination sample of one channel: its window four taps at a time against their
// four weights (the window's padding weighs 0); the two lanes' sums are added by the caller.
template <uint32_t kQuads>
inline __m64 OneChannel(const int16_t* at, const int16_t* w, uint32_t quads) {
  if (kQuads != 0) quads = kQuads;
  __m64 sum = _mm_setzero_si64();
  for (uint32_t q = 0; q < quads; ++q) {
    __m64 v, k;
    memcpy(&v, at + 4 * q, 8);
    memcpy(&k, w + 4 * q, 8);
    sum = _mm_add_pi32(sum, _mm_madd_pi16(v, k));
  }
  return sum;
}

// Samples a and b's two lanes each added: (a, b).
inline __m64 Fold(__m64 a, __m64 b) {
  return _mm_add_pi32(_mm_unpacklo_pi32(a, b), _mm_unpackhi_pi32(a, b));
}

// One channel, four destination samples at a time, their sums rounded, narrowed and stored
// together. kQuads, where not 0, is the windows' blocks of four taps.
template <uint32_t kQuads>
void OneChannelRow(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  const TapDirection& h = plan->h;
  const int32_t* first = TapFirst(plan, h);
  const int16_t* weights = TapWeights(plan, h);
  const uint32_t width = static_cast<uint32_t>(plan->dstWidth), quads = (h.taps + 3) / 4;
  const size_t stride = h.stride;
  const __m64 half = _mm_set1_pi32(1 << (plan->horizontalShift - 1));
  const __m64 count = _mm_cvtsi32_si64(plan->horizontalShift);
  uint32_t j = 0;
  for (; j + 4 <= width; j += 4) {
    const int16_t* w = weights + j * stride;
    const __m64 s0 = OneChannel<kQuads>(t + first[j], w, quads);
    const __m64 s1 = OneChannel<kQuads>(t + first[j + 1], w + stride, quads);
    const __m64 s2 = OneChannel<kQuads>(t + first[j + 2], w + 2 * stride, quads);
    const __m64 s3 = OneChannel<kQuads>(t + first[j + 3], w + 3 * stride, quads);
    const __m64 r01 = _mm_sra_pi32(_mm_add_pi32(Fold(s0, s1), half), count);
    const __m64 r23 = _mm_sra_pi32(_mm_add_pi32(Fold(s2, s3), half), count);
    const __m64 words = _mm_packs_pi32(r01, r23);
    const int32_t bytes = Low(_mm_packs_pu16(words, words));
    memcpy(dst + j, &bytes, 4);
  }
  if (j < width) ResampleHorizontalPlainFrom(plan, t, j, dst);
}

// C = 2 to 4 interleaved channels, one destination sample at a time: taps a and b of each
// channel side by side, (c0a, c0b, c1a, c1b) and (c2a, c2b, c3a, c3b), against the pair's
// weights; the C sums rounded, narrowed and stored together (three channels store a fourth
// byte that the next sample overwrites, but for the row's last). kPairs, where not 0, is
// the windows' tap pairs.
template <uint32_t C, uint32_t kPairs>
void Channels(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  const TapDirection& h = plan->h;
  const int32_t* first = TapFirst(plan, h);
  const int16_t* weights = TapWeights(plan, h);
  const uint32_t width = static_cast<uint32_t>(plan->dstWidth);
  const uint32_t pairs = kPairs != 0 ? kPairs : (h.taps + 1) / 2;
  const __m64 half = _mm_set1_pi32(1 << (plan->horizontalShift - 1));
  const __m64 count = _mm_cvtsi32_si64(plan->horizontalShift);
  for (uint32_t j = 0; j < width; ++j) {
    const int16_t* at = t + static_cast<size_t>(first[j]) * C;
    const int16_t* w = weights + static_cast<size_t>(j) * h.stride;
    __m64 low = half, high = half;
    for (uint32_t p = 0; p < pairs; ++p) {
      __m64 a, b;
      memcpy(&a, at + 2 * p * C, 8);
      memcpy(&b, at + (2 * p + 1) * C, 8);
      int32_t pair;
      memcpy(&pair, w + 2 * p, 4);
      const __m64 k = _mm_set1_pi32(pair);
      low = _mm_add_pi32(low, _mm_madd_pi16(_mm_unpacklo_pi16(a, b), k));
      if (C > 2) high = _mm_add_pi32(high, _mm_madd_pi16(_mm_unpackhi_pi16(a, b), k));
    }
    const __m64 words = _mm_packs_pi32(_mm_sra_pi32(low, count), _mm_sra_pi32(high, count));
    const int32_t bytes = Low(_mm_packs_pu16(words, words));
    uint8_t* out = dst + j * C;
    if (C == 3 && j + 1 == width) {
      memcpy(out, &bytes, 3);
    } else {
      memcpy(out, &bytes, C == 2 ? 2 : 4);
    }
  }
}

template <uint32_t C>
void Horizontal(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  const uint32_t pairs = (plan->h.taps + 1) / 2;
  if (C == 1) {
    if (pairs <= 2) return OneChannelRow<1>(plan, t, dst);
    if (pairs <= 4) return OneChannelRow<2>(plan, t, dst);
    return OneChannelRow<0>(plan, t, dst);
  }
  switch (pairs) {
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

void ResampleHorizontalMmxC1(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  Horizontal<1>(plan, t, dst);
}
void ResampleHorizontalMmxC2(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  Horizontal<2>(plan, t, dst);
}
void ResampleHorizontalMmxC3(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  Horizontal<3>(plan, t, dst);
}
void ResampleHorizontalMmxC4(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  Horizontal<4>(plan, t, dst);
}

void ResampleVerticalMmx(const uint8_t* const* rows, const int16_t* w, uint32_t pairs, uint32_t n,
                         int32_t shift, int16_t* out) {
  const __m64 zero = _mm_setzero_si64();
  const __m64 half = _mm_set1_pi32(1 << (shift - 1));
  const __m64 count = _mm_cvtsi32_si64(shift);
  uint32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m64 s0 = half, s1 = half, s2 = half, s3 = half;
    for (uint32_t p = 0; p < pairs; ++p) {
      int32_t pair;
      memcpy(&pair, w + 2 * p, 4);
      const __m64 weights = _mm_set1_pi32(pair);
      const __m64 a = Load8(rows[2 * p] + x);
      const __m64 b = Load8(rows[2 * p + 1] + x);
      // (a, b) byte pairs, widened to the word pairs pmaddwd weighs: columns 0-1, 2-3, 4-5,
      // 6-7.
      const __m64 lo = _mm_unpacklo_pi8(a, b);
      const __m64 hi = _mm_unpackhi_pi8(a, b);
      s0 = _mm_add_pi32(s0, _mm_madd_pi16(_mm_unpacklo_pi8(lo, zero), weights));
      s1 = _mm_add_pi32(s1, _mm_madd_pi16(_mm_unpackhi_pi8(lo, zero), weights));
      s2 = _mm_add_pi32(s2, _mm_madd_pi16(_mm_unpacklo_pi8(hi, zero), weights));
      s3 = _mm_add_pi32(s3, _mm_madd_pi16(_mm_unpackhi_pi8(hi, zero), weights));
    }
    const __m64 r0 = _mm_packs_pi32(_mm_sra_pi32(s0, count), _mm_sra_pi32(s1, count));
    const __m64 r1 = _mm_packs_pi32(_mm_sra_pi32(s2, count), _mm_sra_pi32(s3, count));
    Store8(out + x, r0);
    Store8(out + x + 4, r1);
  }
  if (x < n) ResampleVerticalPlainFrom(rows, w, pairs, x, n, shift, out);
}

}  // namespace kaldrix
