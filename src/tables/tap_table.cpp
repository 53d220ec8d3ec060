#include "tables/tap_table.h"

namespace {

// Quarter position q (in 0 .. 4s-1) to entry. The last source sample has no neighbour to
// blend toward, so its fraction is dropped: readers may fetch index + 1 whenever the
// weight is not 0.
inline TapEntry MakeEntry(int32_t q, int32_t s, int32_t stride) {
  int32_t index = q >> 2;
  uint32_t weight = index == s - 1 ? 0u : static_cast<uint32_t>(q & 3);
  return static_cast<uint32_t>(index * stride) | (weight << kTapWeightShift);
}

}  // namespace

void BuildTapTable(int32_t s, int32_t d, int32_t stride, TapEntry* table) {
  const int32_t quarters = 4 * s;
  if (d <= quarters) {
    // Quarter walk: visit each quarter position once and keep those a destination
    // position falls on (a Bresenham walk over j * quarters / d).
    int32_t r = 0;
    for (int32_t i = 0; i < quarters; ++i) {
      r += quarters - d;
      if (r >= quarters) {
        r -= quarters;
        continue;
      }
      *table++ = MakeEntry(i, s, stride);
    }
  } else {
    // Output walk: more than four destination positions per source sample, so the
    // quarter position advances by at most one per destination position.
    int32_t r = 0;
    int32_t q = 0;
    for (int32_t j = 0; j < d; ++j) {
      table[j] = MakeEntry(q, s, stride);
      r += quarters;
      if (r >= d) {
        ++q;
        r -= d;
      }
    }
  }
}
