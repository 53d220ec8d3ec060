// The box plans' rows with AVX2: the SSSE3 kernel's arithmetic in both 128-bit halves at
// once, the low half on destination samples j .. j + 15 and the high half on the next
// sixteen, so that every in-lane pack keeps its half's order and the 32 results store as
// one run. The sums are as exact as there (area/box_rows.h).
#include <immintrin.h>

#include "area/area_kernels.h"
#include "dispatch/level_targets.h"

namespace kaldrix {

namespace {

// 16 bytes from a and 16 from b.
KALDRIX_AVX2 inline __m256i Halves(const uint8_t* a, const uint8_t* b) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

KALDRIX_AVX2 inline __m256i SumLaneHalves(__m256i v) {
  return _mm256_add_epi32(_mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)), _mm256_srli_epi32(v, 16));
}

// Each of the three shapes below makes the 32 destination samples from j on, each the
// rounded mean of its kx x ky box: the sums are exact, then shifted by the box's size
// (count), with half of it added first. Each is inlined into the row's loop, which keeps its
// constants in registers from block to block.

// kx = 1: 32 neighbouring bytes are the two halves already.
template <uint32_t ky>
KALDRIX_AVX2 __attribute__((always_inline)) inline __m256i BoxColumns(const uint8_t* const* rows,
                                                                      uint32_t j, int shift,
                                                                      __m128i count) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = _mm256_set1_epi16(static_cast<int16_t>((1 << shift) >> 1)), hi = lo;
#pragma GCC unroll 16
  for (uint32_t a = 0; a < ky; ++a) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[a] + j));
    lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(v, zero));
    hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(v, zero));
  }
  return _mm256_packus_epi16(_mm256_srl_epi16(lo, count), _mm256_srl_epi16(hi, count));
}

// kx = 2 or 4: whole 32-byte loads, fewer than the halves take; the packs' lane order is
// put right by one permutation at the end.
template <uint32_t kx, uint32_t ky>
KALDRIX_AVX2 __attribute__((always_inline)) inline __m256i BoxWholeLoads(const uint8_t* const* rows,
                                                                         uint32_t j, int shift,
                                                                         __m128i count) {
  const __m256i ones = _mm256_set1_epi8(1);
  __m256i acc[kx];
#pragma GCC unroll 16
  for (uint32_t v = 0; v < kx; ++v) {
    __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (uint32_t a = 0; a < ky; ++a) {
      const __m256i bytes =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[a] + j * kx + 32 * v));
      sum = _mm256_add_epi16(sum, _mm256_maddubs_epi16(bytes, ones));
    }
    acc[v] = sum;
  }
  if (kx == 2) {
    // Words of samples 0-15 and 16-31; packed as 0-7 16-23 | 8-15 24-31.
    const __m256i half = _mm256_set1_epi16(static_cast<int16_t>((1 << shift) >> 1));
    return _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_srl_epi16(_mm256_add_epi16(acc[0], half), count),
                            _mm256_srl_epi16(_mm256_add_epi16(acc[1], half), count)),
        0xD8);
  }
  // Doublewords of samples 0-7, 8-15, 16-23, 24-31; packed as groups of four
  // 0 8 16 24 | 4 12 20 28.
  const __m256i half = _mm256_set1_epi32((1 << shift) >> 1);
  __m256i sums[4];
#pragma GCC unroll 4
  for (uint32_t v = 0; v < 4; ++v) {
    sums[v] = _mm256_srl_epi32(_mm256_add_epi32(SumLaneHalves(acc[v % kx]), half), count);
  }
  return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(_mm256_packs_epi32(sums[0], sums[1]),
                                                         _mm256_packs_epi32(sums[2], sums[3])),
                                     _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// kx = 8 or 16: a register's two 128-bit lanes load the source bytes of destination
// samples 0-15 and 16-31 (16 x kx bytes apart), so the packs, which stay within lanes,
// leave the samples in order without a permutation.
template <uint32_t kx, uint32_t ky>
KALDRIX_AVX2 __attribute__((always_inline)) inline __m256i BoxHalfLoads(const uint8_t* const* rows,
                                                                        uint32_t j, int shift,
                                                                        __m128i count) {
  const __m256i ones = _mm256_set1_epi8(1);
  __m256i acc[kx];
#pragma GCC unroll 16
  for (uint32_t v = 0; v < kx; ++v) {
    __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (uint32_t a = 0; a < ky; ++a) {
      const uint8_t* at = rows[a] + j * kx + 16 * v;
      sum = _mm256_add_epi16(sum, _mm256_maddubs_epi16(Halves(at, at + 16 * kx), ones));
    }
    acc[v] = sum;
  }
  uint32_t n = kx;
  for (; n > 4; n /= 2) {
    for (uint32_t v = 0; v < n / 2; ++v) {
      acc[v] = _mm256_packs_epi32(SumLaneHalves(acc[2 * v]), SumLaneHalves(acc[2 * v + 1]));
    }
  }
  const __m256i half = _mm256_set1_epi32((1 << shift) >> 1);
  __m256i sums[4];
#pragma GCC unroll 16
  for (uint32_t v = 0; v < 4; ++v) {
    sums[v] = _mm256_srl_epi32(_mm256_add_epi32(SumLaneHalves(acc[v]), half), count);
  }
  return _mm256_packus_epi16(_mm256_packs_epi32(sums[0], sums[1]),
                             _mm256_packs_epi32(sums[2], sums[3]));
}

template <uint32_t kx, uint32_t ky>
KALDRIX_AVX2 void BoxRows(const AreaPlan* plan, const uint8_t* const* in, uint8_t* dst) {
  const uint8_t* rows[ky];  // a local copy: stores through dst could alias the caller's
  for (uint32_t a = 0; a < ky; ++a) rows[a] = in[a];
  const int shift = plan->boxShiftX + plan->boxShiftY;
  const uint32_t width = static_cast<uint32_t>(plan->dstWidth);
  const __m128i count = _mm_cvtsi32_si128(shift);
  uint32_t j = 0;
  for (; j + 32 <= width; j += 32) {
    __m256i out;
    if (kx == 1) {
      out = BoxColumns<ky>(rows, j, shift, count);
    } else if (kx == 2 || kx == 4) {
      out = BoxWholeLoads<kx, ky>(rows, j, shift, count);
    } else {
      out = BoxHalfLoads<kx, ky>(rows, j, shift, count);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j), out);
  }
  if (j < width) AreaBoxSsse3From(plan, rows, j, dst);
}

template <uint32_t kx>
KALDRIX_AVX2 void BoxRowsX(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst) {
  switch (plan->boxShiftY) {
    case 0:
      return BoxRows<kx, 1>(plan, rows, dst);
    case 1:
      return BoxRows<kx, 2>(plan, rows, dst);
    case 2:
      return BoxRows<kx, 4>(plan, rows, dst);
    case 3:
      return BoxRows<kx, 8>(plan, rows, dst);
    default:
      return BoxRows<kx, 16>(plan, rows, dst);
  }
}

}  // namespace

KALDRIX_AVX2 void AreaBoxAvx2(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst) {
  switch (plan->boxShiftX) {
    case 0:
      return BoxRowsX<1>(plan, rows, dst);
    case 1:
      return BoxRowsX<2>(plan, rows, dst);
    case 2:
      return BoxRowsX<4>(plan, rows, dst);
    case 3:
      return BoxRowsX<8>(plan, rows, dst);
    default:
      return BoxRowsX<16>(plan, rows, dst);
  }
}

}  // namespace kaldrix
