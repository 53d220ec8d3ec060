// The box plans' rows at the MMX level: eight destination samples at a time from their
// 8 kx source bytes in each of the ky rows, with MMX's adds and pmaddwd, where the plain
// loop adds one byte at a time. The sums are exact: a word holds at most 2 ky 255 <= 8160
// (a byte pair per row), a doubleword at most 256 255; the packs see values in range. It
// leaves the MMX state for the band driver to clear.
#include "area/area_kernels.h"
#include "resample/mmx_moves.h"

namespace kaldrix {

namespace {

// The four sums of v's neighbouring byte pairs, as words.
inline __m64 PairSums(__m64 v) {
  return _mm_add_pi16(_mm_and_si64(v, _mm_set1_pi16(0xFF)), _mm_srli_pi16(v, 8));
}

template <uint32_t kx, uint32_t ky>
void BoxRows(const AreaPlan* plan, const uint8_t* const* in, uint8_t* dst) {
  const uint8_t* rows[ky];
  for (uint32_t a = 0; a < ky; ++a) rows[a] = in[a];
  const int shift = plan->boxShiftX + plan->boxShiftY;
  const uint32_t width = static_cast<uint32_t>(plan->dstWidth);
  const __m64 zero = _mm_setzero_si64();
  const __m64 count = _mm_cvtsi32_si64(shift);
  uint32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    __m64 out;
    if (kx == 1) {
      const __m64 half = _mm_set1_pi16(static_cast<int16_t>((1 << shift) >> 1));
      __m64 lo = half, hi = half;
      for (uint32_t a = 0; a < ky; ++a) {
        const __m64 v = Load8(rows[a] + j);
        lo = _mm_add_pi16(lo, _mm_unpacklo_pi8(v, zero));
        hi = _mm_add_pi16(hi, _mm_unpackhi_pi8(v, zero));
      }
      out = _mm_packs_pu16(_mm_srl_pi16(lo, count), _mm_srl_pi16(hi, count));
    } else {
      // Per 8-byte chunk of the 8 kx bytes, its pair sums over the rows.
      __m64 acc[kx];
      for (uint32_t c = 0; c < kx; ++c) {
        __m64 sum = zero;
        for (uint32_t a = 0; a < ky; ++a) {
          sum = _mm_add_pi16(sum, PairSums(Load8(rows[a] + j * kx + 8 * c)));
        }
        acc[c] = sum;
      }
      if (kx == 2) {
        const __m64 half = _mm_set1_pi16(static_cast<int16_t>((1 << shift) >> 1));
        out = _mm_packs_pu16(_mm_srl_pi16(_mm_add_pi16(acc[0], half), count),
                             _mm_srl_pi16(_mm_add_pi16(acc[1], half), count));
      } else {
        // Each chunk's two doublewords cover four bytes each: kx = 4 makes them two
        // samples; wider boxes add kx / 8 chunks per sample, then each pair's halves.
        const __m64 ones = _mm_set1_pi16(1);
        __m64 sums[4];
        if (kx == 4) {
          for (uint32_t c = 0; c < 4; ++c) sums[c] = _mm_madd_pi16(acc[c], ones);
        } else {
          __m64 g[8];
          for (uint32_t i = 0; i < 8; ++i) {
            g[i] = _mm_madd_pi16(acc[i * (kx / 8)], ones);
            for (uint32_t m = 1; m < kx / 8; ++m) {
              g[i] = _mm_add_pi32(g[i], _mm_madd_pi16(acc[i * (kx / 8) + m], ones));
            }
          }
          for (uint32_t i = 0; i < 4; ++i) {
            sums[i] = _mm_add_pi32(_mm_unpacklo_pi32(g[2 * i], g[2 * i + 1]),
                                   _mm_unpackhi_pi32(g[2 * i], g[2 * i + 1]));
          }
        }
        const __m64 half = _mm_set1_pi32((1 << shift) >> 1);
        for (uint32_t i = 0; i < 4; ++i) sums[i] = _mm_srl_pi32(_mm_add_pi32(sums[i], half), count);
        out = _mm_packs_pu16(_mm_packs_pi32(sums[0], sums[1]), _mm_packs_pi32(sums[2], sums[3]));
      }
    }
    Store8(dst + j, out);
  }
  if (j < width) AreaBoxPlainFrom(plan, rows, j, dst);
}

template <uint32_t kx>
void BoxRowsX(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst) {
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

void AreaBoxMmx(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst) {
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
