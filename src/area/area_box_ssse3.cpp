// The box plans' rows with SSSE3: pmaddubsw by ones sums each byte pair in one step.
#include <tmmintrin.h>

#include "area/box_rows.h"

namespace kaldrix {

namespace {

KALDRIX_SSSE3 inline __m128i PairSums(__m128i v) { return _mm_maddubs_epi16(v, _mm_set1_epi8(1)); }

KALDRIX_AREA_BOX_ROWS(KALDRIX_SSSE3, BoxRow, PairSums)

}  // namespace

KALDRIX_SSSE3 void AreaBoxSsse3(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst) {
  BoxRow(plan, rows, 0, dst);
}

KALDRIX_SSSE3 void AreaBoxSsse3From(const AreaPlan* plan, const uint8_t* const* rows, uint32_t from,
                                    uint8_t* dst) {
  BoxRow(plan, rows, from, dst);
}

}  // namespace kaldrix
