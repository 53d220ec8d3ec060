// The area filter's box plans at each processor level: one channel reduced by exactly 1, 2,
// 4, 8 or 16 each way, where every weight is 2^14 / k on whole samples and the resampling
// engine's method is exactly the box mean rounded half up,
// (sum of the kx x ky samples + kx ky / 2) >> log2(kx ky), which these kernels compute
// from plain byte sums: the same bytes as the weighted passes, sooner. The engine's table
// (dispatch/resample_kernels.h) chooses among them.
#pragma once

#include <stdint.h>

#include "resample/resample_plan.h"

namespace kaldrix {

// The kernels read the plan's dstWidth, boxShiftX and boxShiftY.
typedef ResamplePlan AreaPlan;

// One destination row of a box plan from its 2^boxShiftY source rows; writes exactly
// dstWidth bytes.
typedef void (*AreaBoxFn)(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst);

// Destination samples from .. dstWidth - 1 only: the faster levels' last samples.
void AreaBoxPlainFrom(const AreaPlan* plan, const uint8_t* const* rows, uint32_t from,
                      uint8_t* dst);
void AreaBoxPlain(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst);
// The MMX level's: it leaves the MMX state for the band driver to clear.
void AreaBoxMmx(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst);
void AreaBoxSse2(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst);
void AreaBoxSsse3(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst);
void AreaBoxSsse3From(const AreaPlan* plan, const uint8_t* const* rows, uint32_t from,
                      uint8_t* dst);
void AreaBoxAvx2(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst);

}  // namespace kaldrix
