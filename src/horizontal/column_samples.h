// One column of a row of `kChannels` interleaved samples, every channel, from its column
// block entry: (4 - w) * A + w * B, shifted right by two, which is exactly the routine's
// chain of floor averages for every weight. The column walks share it, one sample at a
// time or as the tail of a wider step.
#pragma once

#include <stdint.h>

#include "tables/tap_entry.h"

namespace kaldrix {

template <int kChannels>
inline void ColumnSamples(TapEntry e, const uint8_t* src, uint8_t* out) {
  const uint32_t w = TapWeight(e);
  const uint8_t* a = src + TapOffset(e) * kChannels;
  // B is A itself where the column is unblended: no branch, and no read past the row.
  const uint8_t* b = a + (w != 0 ? kChannels : 0);
  for (int c = 0; c < kChannels; ++c) {
    out[c] = static_cast<uint8_t>((a[c] * (4 - w) + b[c] * w) >> 2);
  }
}

}  // namespace kaldrix
