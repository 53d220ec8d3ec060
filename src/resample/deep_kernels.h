// The resampling engine's passes over 16-bit samples at each processor level: the plain
// C++ functions, which the faster levels also use for their last columns, and each
// level's own; dispatch/deep_kernels.h chooses among them. Every level forms the same
// exact sums (64 bits hold every product and partial sum) and rounds them at the same
// points (resample/resample_plan.h), so each writes the plain kernels' samples.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "resample/resample_plan.h"

namespace kaldrix {

// out[x] = (sum_{k < 2 pairs} w[k] rows[k][x] + 2^(shift - 1)) >> shift for x < n (an odd
// window's last weight is 0, its row repeated). Sums exact in 64 bits; reads exactly n
// values of each row.
typedef void (*DeepVerticalFn)(const uint16_t* const* rows, const int32_t* w, uint32_t pairs,
                               uint32_t n, int32_t shift, int32_t* out);
// One destination row from the int32 intermediate row t of a weighted horizontal
// direction; writes exactly plan->lanes values, clamped to [0, maxValue]. May read t up to
// kIntermediateSlack values past the row (kept 0).
typedef void (*DeepHorizontalFn)(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                                 int32_t maxValue);

// The plain functions.
void DeepVerticalPlain(const uint16_t* const* rows, const int32_t* w, uint32_t pairs, uint32_t n,
                       int32_t shift, int32_t* out);
// Values from .. n - 1 only.
void DeepVerticalPlainFrom(const uint16_t* const* rows, const int32_t* w, uint32_t pairs,
                           uint32_t from, uint32_t n, int32_t shift, int32_t* out);
void DeepHorizontalPlain(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                         int32_t maxValue);
// Destination samples from .. dstWidth - 1 only.
void DeepHorizontalPlainFrom(const ResamplePlan* plan, const int32_t* t, uint32_t from,
                             uint16_t* dst, int32_t maxValue);

// The area runs, plain at every level. Vertical: destination row j's intermediate from
// the source plane, rows srcStride bytes apart; sums holds rowLength 64-bit words.
void DeepVerticalRun(const ResamplePlan* plan, const uint16_t* src, ptrdiff_t srcStride, int32_t j,
                     uint64_t* sums, int32_t* out);
void DeepHorizontalRun(const ResamplePlan* plan, const int32_t* t, uint16_t* dst, int32_t maxValue);

}  // namespace kaldrix
