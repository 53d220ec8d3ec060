// The exact 1:2 enlargement's kernels at each level (horizontal/double_row.h). Null at MMX,
// which walks every plane with the row driver.
#pragma once

#include <stdint.h>

#include "dispatch/cpu_level.h"

namespace kaldrix {

struct DoubleKernels {
  void (*row)(const uint8_t* src, uint8_t* dst, uint32_t blended, uint32_t samples);
  void (*rows)(const uint8_t* upper, const uint8_t* lower, uint8_t* blendOut, uint8_t* lowerOut,
               uint32_t blended, uint32_t samples);
  // The same past the last-level cache; `rows` where the level has no streaming kind.
  void (*streamRows)(const uint8_t* upper, const uint8_t* lower, uint8_t* blendOut,
                     uint8_t* lowerOut, uint32_t blended, uint32_t samples);
};

const DoubleKernels& DoubleKernelsFor(CpuLevel level);

}  // namespace kaldrix
