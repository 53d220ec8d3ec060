// The box plans' row kernel, written once for the levels that share it: sixteen
// destination samples at a time, from sample j on, from their 16 kx source bytes in each of
// the ky rows.
// PAIRS(v) must give the eight sums of v's neighbouring byte pairs as words. kx and ky are
// template arguments, so that the loops unroll and the accumulators live in registers.
//
// Every sum is exact: a word holds at most 255 kx ky / 2 <= 32640 until the last fold,
// which widens to 32-bit lanes, so neither the signed packs nor the adds can saturate.
#pragma once

#include <emmintrin.h>

#include "area/area_kernels.h"
#include "dispatch/level_targets.h"

namespace kaldrix {

#define KALDRIX_AREA_BOX_ROWS(TARGET, NAME, PAIRS)                                                \
  template <uint32_t kx, uint32_t ky>                                                             \
  TARGET void BoxRows(const AreaPlan* plan, const uint8_t* const* in, uint32_t j, uint8_t* dst) { \
    /* A local copy: stores through dst could otherwise alias the caller's array. */              \
    const uint8_t* rows[ky];                                                                      \
    for (uint32_t a = 0; a < ky; ++a) rows[a] = in[a];                                            \
    const int shift = plan->boxShiftX + plan->boxShiftY;                                          \
    const uint32_t width = static_cast<uint32_t>(plan->dstWidth);                                 \
    const __m128i zero = _mm_setzero_si128();                                                     \
    const __m128i count = _mm_cvtsi32_si128(shift);                                               \
    if (kx == 1) {                                                                                \
      const __m128i half = _mm_set1_epi16(static_cast<int16_t>((1 << shift) >> 1));               \
      for (; j + 16 <= width; j += 16) {                                                          \
        __m128i lo = half, hi = half;                                                             \
        _Pragma("GCC unroll 16") for (uint32_t a = 0; a < ky; ++a) {                              \
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[a] + j));       \
          lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));                                     \
          hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));                                     \
        }                                                                                         \
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j),                                     \
                         _mm_packus_epi16(_mm_srl_epi16(lo, count), _mm_srl_epi16(hi, count)));   \
      }                                                                                           \
    } else {                                                                                      \
      const __m128i low = _mm_set1_epi32(0xFFFF);                                                 \
      for (; j + 16 <= width; j += 16) {                                                          \
        __m128i acc[kx];                                                                          \
        /* Each vector's column sums over the rows in one register, then kept. */                 \
        _Pragma("GCC unroll 16") for (uint32_t v = 0; v < kx; ++v) {                              \
          __m128i sum = zero;                                                                     \
          _Pragma("GCC unroll 16") for (uint32_t a = 0; a < ky; ++a) {                            \
            const __m128i bytes =                                                                 \
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[a] + j * kx + 16 * v));     \
            sum = _mm_add_epi16(sum, PAIRS(bytes));                                               \
          }                                                                                       \
          acc[v] = sum;                                                                           \
        }                                                                                         \
        __m128i out;                                                                              \
        if (kx == 2) {                                                                            \
          const __m128i half = _mm_set1_epi16(static_cast<int16_t>((1 << shift) >> 1));           \
          out = _mm_packus_epi16(_mm_srl_epi16(_mm_add_epi16(acc[0], half), count),               \
                                 _mm_srl_epi16(_mm_add_epi16(acc[1], half), count));              \
        } else {                                                                                  \
          /* Neighbouring words summed in 32-bit lanes, packed back while more than four */       \
          /* vectors remain, then widened for the last sums, the rounding and the shift. */       \
          uint32_t n = kx;                                                                        \
          for (; n > 4; n /= 2) {                                                                 \
            for (uint32_t v = 0; v < n / 2; ++v) {                                                \
              const __m128i a = acc[2 * v], b = acc[2 * v + 1];                                   \
              acc[v] =                                                                            \
                  _mm_packs_epi32(_mm_add_epi32(_mm_and_si128(a, low), _mm_srli_epi32(a, 16)),    \
                                  _mm_add_epi32(_mm_and_si128(b, low), _mm_srli_epi32(b, 16)));   \
            }                                                                                     \
          }                                                                                       \
          const __m128i half = _mm_set1_epi32((1 << shift) >> 1);                                 \
          __m128i sums[4];                                                                        \
          _Pragma("GCC unroll 16") for (uint32_t v = 0; v < 4; ++v) {                             \
            const __m128i s =                                                                     \
                _mm_add_epi32(_mm_and_si128(acc[v], low), _mm_srli_epi32(acc[v], 16));            \
            sums[v] = _mm_srl_epi32(_mm_add_epi32(s, half), count);                               \
          }                                                                                       \
          out = _mm_packus_epi16(_mm_packs_epi32(sums[0], sums[1]),                               \
                                 _mm_packs_epi32(sums[2], sums[3]));                              \
        }                                                                                         \
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), out);                               \
      }                                                                                           \
    }                                                                                             \
    if (j < width) AreaBoxPlainFrom(plan, rows, j, dst);                                          \
  }                                                                                               \
  template <uint32_t kx>                                                                          \
  TARGET void BoxRowsX(const AreaPlan* plan, const uint8_t* const* rows, uint32_t j,              \
                       uint8_t* dst) {                                                            \
    switch (plan->boxShiftY) {                                                                    \
      case 0:                                                                                     \
        return BoxRows<kx, 1>(plan, rows, j, dst);                                                \
      case 1:                                                                                     \
        return BoxRows<kx, 2>(plan, rows, j, dst);                                                \
      case 2:                                                                                     \
        return BoxRows<kx, 4>(plan, rows, j, dst);                                                \
      case 3:                                                                                     \
        return BoxRows<kx, 8>(plan, rows, j, dst);                                                \
      default:                                                                                    \
        return BoxRows<kx, 16>(plan, rows, j, dst);                                               \
    }                                                                                             \
  }                                                                                               \
  TARGET void NAME(const AreaPlan* plan, const uint8_t* const* rows, uint32_t j, uint8_t* dst) {  \
    switch (plan->boxShiftX) {                                                                    \
      case 0:                                                                                     \
        return BoxRowsX<1>(plan, rows, j, dst);                                                   \
      case 1:                                                                                     \
        return BoxRowsX<2>(plan, rows, j, dst);                                                   \
      case 2:                                                                                     \
        return BoxRowsX<4>(plan, rows, j, dst);                                                   \
      case 3:                                                                                     \
        return BoxRowsX<8>(plan, rows, j, dst);                                                   \
      default:                                                                                    \
        return BoxRowsX<16>(plan, rows, j, dst);                                                  \
    }                                                                                             \
  }

}  // namespace kaldrix
