// Thirty-two source samples to sixty-four columns per step, with the SSE2 kernels'
// arithmetic; the last samples go through those. vpunpck interleaves within 128-bit
// lanes, so the two results hold columns of samples 0..7 and 16..23, and 8..15 and
// 24..31; one lane exchange puts them back in order.
#include <immintrin.h>

#include "dispatch/level_targets.h"
#include "horizontal/double_row.h"

namespace kaldrix {

namespace {

KALDRIX_AVX2 inline __m256i Load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KALDRIX_AVX2 inline void Store(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

KALDRIX_AVX2 inline __m256i FloorAverage(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_avg_epu8(a, b),
                         _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

KALDRIX_AVX2 inline __m256i Half(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 1), _mm256_set1_epi8(0x7F));
}
KALDRIX_AVX2 inline __m256i HalfBlend(__m256i u, __m256i l) {
  return _mm256_add_epi8(Half(u), Half(l));
}

// The columns of 32 samples, lane-interleaved (see above): reads the thirty-third.
struct Columns {
  __m256i lo, hi;
};

KALDRIX_AVX2 inline Columns Double32(const uint8_t* src) {
  const __m256i a = Load(src);
  const __m256i avg = FloorAverage(a, Load(src + 1));
  return Columns{_mm256_unpacklo_epi8(a, avg), _mm256_unpackhi_epi8(a, avg)};
}

template <bool kStream>
KALDRIX_AVX2 inline void StoreInOrder(uint8_t* dst, Columns c) {
  const __m256i first = _mm256_permute2x128_si256(c.lo, c.hi, 0x20);
  const __m256i second = _mm256_permute2x128_si256(c.lo, c.hi, 0x31);
  if (kStream) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), first);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 32), second);
  } else {
    Store(dst, first);
    Store(dst + 32, second);
  }
}

// From sample x on while 32 blended samples remain; returns where it stopped.
template <bool kLower, bool kStream>
KALDRIX_AVX2 inline uint32_t DoubleRows(const uint8_t* upper, const uint8_t* lower,
                                        uint8_t* blendOut, uint8_t* lowerOut, uint32_t blended,
                                        uint32_t x) {
  for (; x + 32 <= blended; x += 32) {
    const Columns u = Double32(upper + x);
    const Columns l = Double32(lower + x);
    if (kLower) StoreInOrder<kStream>(lowerOut + 2 * x, l);
    StoreInOrder<kStream>(blendOut + 2 * x, Columns{HalfBlend(u.lo, l.lo), HalfBlend(u.hi, l.hi)});
  }
  return x;
}

}  // namespace

KALDRIX_AVX2 void DoubleRowAvx2(const uint8_t* src, uint8_t* dst, uint32_t blended,
                                uint32_t samples) {
  uint32_t x = 0;
  for (; x + 32 <= blended; x += 32) StoreInOrder<false>(dst + 2 * x, Double32(src + x));
  DoubleRowSse2(src + x, dst + 2 * x, blended - x, samples - x);
}

KALDRIX_AVX2 void DoubleRowsAvx2(const uint8_t* upper, const uint8_t* lower, uint8_t* blendOut,
                                 uint8_t* lowerOut, uint32_t blended, uint32_t samples) {
  const uint32_t x = lowerOut
                         ? DoubleRows<true, false>(upper, lower, blendOut, lowerOut, blended, 0)
                         : DoubleRows<false, false>(upper, lower, blendOut, nullptr, blended, 0);
  DoubleRowsSse2(upper + x, lower + x, blendOut + 2 * x, lowerOut ? lowerOut + 2 * x : nullptr,
                 blended - x, samples - x);
}

// Streamed stores need 32-byte boundaries: the samples before the first boundary of the
// output rows go through the cache, which takes both rows at the same alignment and an
// even address (a boundary between two columns of one sample cannot be reached).
KALDRIX_AVX2 void DoubleRowsStreamAvx2(const uint8_t* upper, const uint8_t* lower,
                                       uint8_t* blendOut, uint8_t* lowerOut, uint32_t blended,
                                       uint32_t samples) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(blendOut);
  const bool aligned =
      (at & 1) == 0 && (!lowerOut || ((at ^ reinterpret_cast<uintptr_t>(lowerOut)) & 31) == 0);
  const uint32_t head = static_cast<uint32_t>(-at & 31) / 2;
  if (!aligned || head + 32 > blended) {
    return DoubleRowsAvx2(upper, lower, blendOut, lowerOut, blended, samples);
  }
  DoubleRowsSse2(upper, lower, blendOut, lowerOut, head, head);
  const uint32_t x = lowerOut
                         ? DoubleRows<true, true>(upper, lower, blendOut, lowerOut, blended, head)
                         : DoubleRows<false, true>(upper, lower, blendOut, nullptr, blended, head);
  // Streamed stores are ordered before whatever the caller stores next.
  _mm_sfence();
  DoubleRowsSse2(upper + x, lower + x, blendOut + 2 * x, lowerOut ? lowerOut + 2 * x : nullptr,
                 blended - x, samples - x);
}

}  // namespace kaldrix
