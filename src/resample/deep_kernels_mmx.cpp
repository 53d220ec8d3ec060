// The 16-bit vertical pass with MMX's own pmaddwd: the split weights of
// resample/deep_split.h, 4 values at a time, the same exact 32-bit partial sums and
// carries as at SSE2. MMX has no 32 x 32 -> 64-bit multiply, so the horizontal pass stays
// the plain one (one imul a product on IA-32). On 32-bit x86 built with MMX on and SSE off
// these are MMX instructions, and the band driver clears the MMX state after its band; on
// x86-64 GCC turns them into SSE2 code.
#include "resample/deep_kernels.h"
#include "resample/deep_kernels_levels.h"
#include "resample/deep_split.h"
#include "resample/mmx_moves.h"

namespace kaldrix {

void DeepVerticalMmx(const uint16_t* const* rows, const int32_t* w, uint32_t pairs, uint32_t n,
                     int32_t shift, int32_t* out) {
  DeepSplit s;
  uint32_t x = 0;
  if (SplitDeepWeights(w, pairs, shift, &s)) {
    const __m64 bias = _mm_set1_pi16(-32768);
    const __m64 mask = _mm_set1_pi32((1 << s.bits) - 1);
    const __m64 bits = _mm_cvtsi32_si64(s.bits), last = _mm_cvtsi32_si64(s.finalShift);
    const __m64 highStart = _mm_set1_pi32(s.highStart), lowStart = _mm_set1_pi32(s.lowStart);
    for (; x + 4 <= n; x += 4) {
      // A: values 0-1, B: 2-3.
      __m64 highA = highStart, lowA = lowStart, highB = highStart, lowB = lowStart;
      for (uint32_t p = 0; p < pairs;) {
        const uint32_t end = pairs - p > s.period ? p + s.period : pairs;
        for (; p < end; ++p) {
          const __m64 a = _mm_xor_si64(Load8(rows[2 * p] + x), bias);
          const __m64 b = _mm_xor_si64(Load8(rows[2 * p + 1] + x), bias);
          const __m64 lo = _mm_unpacklo_pi16(a, b), hi = _mm_unpackhi_pi16(a, b);
          const __m64 wl = _mm_set1_pi32(s.low[p]), wh = _mm_set1_pi32(s.high[p]);
          lowA = _mm_add_pi32(lowA, _mm_madd_pi16(lo, wl));
          highA = _mm_add_pi32(highA, _mm_madd_pi16(lo, wh));
          lowB = _mm_add_pi32(lowB, _mm_madd_pi16(hi, wl));
          highB = _mm_add_pi32(highB, _mm_madd_pi16(hi, wh));
        }
        highA = _mm_add_pi32(highA, _mm_sra_pi32(lowA, bits));
        highB = _mm_add_pi32(highB, _mm_sra_pi32(lowB, bits));
        lowA = _mm_and_si64(lowA, mask);
        lowB = _mm_and_si64(lowB, mask);
      }
      Store8(out + x, _mm_sra_pi32(highA, last));
      Store8(out + x + 2, _mm_sra_pi32(highB, last));
    }
  }
  if (x < n) DeepVerticalPlainFrom(rows, w, pairs, x, n, shift, out);
}

}  // namespace kaldrix
