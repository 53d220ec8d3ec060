// The box plans' rows with SSE2: the byte pairs summed by masking and shifting words.
#include <emmintrin.h>

#include "area/box_rows.h"

namespace kaldrix {

namespace {

KALDRIX_SSE2 inline __m128i PairSums(__m128i v) {
  return _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_srli_epi16(v, 8));
}

KALDRIX_AREA_BOX_ROWS(KALDRIX_SSE2, BoxRow, PairSums)

}  // namespace

KALDRIX_SSE2 void AreaBoxSse2(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst) {
  BoxRow(plan, rows, 0, dst);
}

}  // namespace kaldrix
