// A tap names the source sample a destination position starts from and how many
// quarters of the way toward the next sample it lies.
#pragma once

#include <stdint.h>

namespace kaldrix {

// Bits 0..29: source offset (index x stride). Bits 30..31: weight 0..3 in quarters.
typedef uint32_t TapEntry;

const uint32_t kTapOffsetMask = 0x3FFFFFFFu;
const int kTapWeightShift = 30;

inline uint32_t TapOffset(TapEntry e) { return e & kTapOffsetMask; }
inline uint32_t TapWeight(TapEntry e) { return e >> kTapWeightShift; }

}  // namespace kaldrix
