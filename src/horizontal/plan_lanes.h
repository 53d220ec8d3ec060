// What the two shuffle planners share: a column's pair as offsets into the source row, and
// the writing of one group's eight lanes once its windows are chosen.
#pragma once

#include <stdint.h>

namespace kaldrix {

const int32_t kWindowBytes = 16;
const uint8_t kZeroLane = 0x80;  // a pshufb index that gives 0: the other window's lane

struct PlanPair {
  int32_t a;  // offset of A in the source row
  int32_t b;  // of B: the next sample of A's channel when blended, else A's
  uint32_t weight;
};

// Lane k of the group takes pair k from window 0, or from window 1 where inWindow1(k); its
// other window's mask zeroes the lane. Lanes past a partial group (n < 8) repeat its last
// pair: harmless work, never stored.
template <typename InWindow1>
inline void WriteGroupLanes(const PlanPair* p, int n, const int32_t* window, InWindow1 inWindow1,
                            uint8_t* mask0, uint8_t* mask1, uint8_t* weights) {
  for (int k = 0; k < 8; ++k) {
    const int i = k < n ? k : n - 1;
    const bool second = inWindow1(i);
    const int32_t base = window[second ? 1 : 0];
    uint8_t* own = second ? mask1 : mask0;
    uint8_t* other = second ? mask0 : mask1;
    own[2 * k] = static_cast<uint8_t>(p[i].a - base);
    own[2 * k + 1] = static_cast<uint8_t>(p[i].b - base);
    other[2 * k] = kZeroLane;
    other[2 * k + 1] = kZeroLane;
    weights[2 * k] = static_cast<uint8_t>(4 - p[i].weight);
    weights[2 * k + 1] = static_cast<uint8_t>(p[i].weight);
  }
}

}  // namespace kaldrix
