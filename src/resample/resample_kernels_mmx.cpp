// The MMX level's passes with MMX's own pmaddwd: the vertical pass eight bytes at a time,
// the horizontal one four taps (one channel) or a tap pair (2 to 4 channels) to a register;
// the same exact 32-bit sums as the plain loops. On 32-bit x86 built with MMX on and SSE off
// these are MMX instructions, and the band driver clears the MMX state after its band; on
// x86-64 GCC turns them into SSE2 code.
#include <mmintrin.h>
#include <string.h>

#include "resample/resample_kernels.h"

namespace kaldrix {

#if defined(__SSE__) && !defined(__x86_64__)
#error "the 32-bit MMX kernels must be built without SSE"
#endif

namespace {

inline __m64 Load8(const uint8_t* p) {
  __m64 v;
  memcpy(&v, p, 8);
  return v;
}

inline int32_t Low(__m64 v) { return _mm_cvtsi64_si32(v); }
inline int32_t High(__m64 v) { return _mm_cvtsi64_si32(_mm_srli_si64(v, 32)); }

inline uint8_t Clamped(int32_t sum, int32_t shift) {
  sum >>= shift;
  return static_cast<uint8_t>(sum < 0 ? 0 : sum > 255 ? 255 : sum);
}

template <uint32_t C>
void Horizontal(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  const TapDirection& h = plan->h;
  const int32_t* first = TapFirst(plan, h);
  const int16_t* weights = TapWeights(plan, h);
  const uint32_t width = static_cast<uint32_t>(plan->dstWidth);
  const int32_t shift = plan->horizontalShift, half = 1 << (shift - 1);
  for (uint32_t j = 0; j < width; ++j) {
    const int16_t* at = t + static_cast<size_t>(first[j]) * C;
    const int16_t* w = weights + static_cast<size_t>(j) * h.stride;
    if (C == 1) {
      // Four taps against their four weights; the window's padding weighs 0.
      __m64 sum = _mm_setzero_si64();
      for (uint32_t q = 0; q < (h.taps + 3) / 4; ++q) {
        __m64 v, k;
        memcpy(&v, at + 4 * q, 8);
        memcpy(&k, w + 4 * q, 8);
        sum = _mm_add_pi32(sum, _mm_madd_pi16(v, k));
      }
      dst[j] = Clamped(half + Low(sum) + High(sum), shift);
      continue;
    }
    // Taps a and b of each channel side by side: (c0a, c0b, c1a, c1b), (c2a, c2b, c3a, c3b).
    __m64 low = _mm_setzero_si64(), high = _mm_setzero_si64();
    for (uint32_t p = 0; p < (h.taps + 1) / 2; ++p) {
      __m64 a, b;
      memcpy(&a, at + 2 * p * C, 8);
      memcpy(&b, at + (2 * p + 1) * C, 8);
      int32_t pair;
      memcpy(&pair, w + 2 * p, 4);
      const __m64 k = _mm_set1_pi32(pair);
      low = _mm_add_pi32(low, _mm_madd_pi16(_mm_unpacklo_pi16(a, b), k));
      if (C > 2) high = _mm_add_pi32(high, _mm_madd_pi16(_mm_unpackhi_pi16(a, b), k));
    }
    uint8_t* out = dst + j * C;
    out[0] = Clamped(half + Low(low), shift);
    out[1] = Clamped(half + High(low), shift);
    if (C > 2) out[2] = Clamped(half + Low(high), shift);
    if (C > 3) out[3] = Clamped(half + High(high), shift);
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
    memcpy(out + x, &r0, 8);
    memcpy(out + x + 4, &r1, 8);
  }
  if (x < n) ResampleVerticalPlainFrom(rows, w, pairs, x, n, shift, out);
}

}  // namespace kaldrix
