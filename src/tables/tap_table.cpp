#include "tables/tap_table.h"

namespace kaldrix {

void BuildTapTable(int32_t s, int32_t d, int32_t stride, TapEntry* table) {
  // Entry j comes from quarter position q = floor(j * 4s / d). One division gives the
  // whole and fractional step of q per destination position; the walk then adds them,
  // carrying the remainder, so it visits each destination position once whatever the
  // ratio (a walk over the 4s quarter positions would cost four steps per source sample
  // at a strong reduction). Every value stays below 2^31: q < 4s, r < d.
  const uint32_t quarters = 4 * static_cast<uint32_t>(s);
  const uint32_t count = static_cast<uint32_t>(d);
  const uint32_t step = quarters / count;
  const uint32_t fraction = quarters % count;
  // The last source sample has no neighbour to blend toward, so its fraction is dropped:
  // readers may fetch index + 1 whenever the weight is not 0.
  const uint32_t lastQuarter = quarters - 4;
  const uint32_t rowStride = static_cast<uint32_t>(stride);
  uint32_t q = 0;
  uint32_t r = 0;
  for (uint32_t j = 0; j < count; ++j) {
    table[j] =
        q >= lastQuarter ? (q >> 2) * rowStride : (q >> 2) * rowStride | (q & 3) << kTapWeightShift;
    q += step;
    r += fraction;
    if (r >= count) {
      ++q;
      r -= count;
    }
  }
}

}  // namespace kaldrix
