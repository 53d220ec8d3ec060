// The exact 3:4 reduction's kernels at each level (horizontal/down34.h): four source rows
// to three destination rows at once, and the shuffle plan's pass for the columns past the
// kernels' blocks. Null below SSSE3, which has no byte shuffle: there a 3:4 plane takes the
// general walk.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dispatch/cpu_level.h"
#include "horizontal/row_plan.h"

namespace kaldrix {

struct Down34Kernels {
  void (*rows)(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstStride,
               uint32_t blocks, uint32_t steps);
  void (*tailRow)(const RowPlan* plan, const uint8_t* src, uint8_t* dst, uint32_t firstGroup);
};

const Down34Kernels& Down34KernelsFor(CpuLevel level);

}  // namespace kaldrix
