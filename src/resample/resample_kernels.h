// The resampling engine's passes at each processor level: the plain C++ functions, which
// the faster levels also use for their last columns, and each level's own;
// dispatch/resample_kernels.h chooses among them. Every level forms the same exact 32-bit
// sums and rounds them at the same points (resample/resample_plan.h).
#pragma once

#include <stdint.h>

#include "resample/resample_plan.h"

namespace kaldrix {

// out[x] = (sum_k w[k] rows[k][x] + 2^(shift - 1)) >> shift for x < n, k < 2 pairs (an odd
// window's last weight is 0). Reads exactly n bytes of each row; shift >= 1.
typedef void (*ResampleVerticalFn)(const uint8_t* const* rows, const int16_t* w, uint32_t pairs,
                                   uint32_t n, int32_t shift, int16_t* out);
// One destination row from the intermediate row t of a weighted horizontal direction, for
// the plan's channel count; writes exactly plan->lanes bytes. Reads t up to
// kIntermediateSlack words past the row.
typedef void (*ResampleHorizontalFn)(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);

// A vertical window the area filter's blend of two rows: one pair, weights 2^14 - w1 and
// w1 with 0 <= w1 <= 2^14, shift 8; the levels from SSSE3 on take it in words.
inline bool IsAreaBlend(const int16_t* w, uint32_t pairs, int32_t shift) {
  return pairs == 1 && shift == 8 && w[1] >= 0 && w[1] <= 16384 && w[0] + w[1] == 16384;
}

// The plain functions, which the faster levels also use for their last columns.
void ResampleVerticalPlain(const uint8_t* const* rows, const int16_t* w, uint32_t pairs, uint32_t n,
                           int32_t shift, int16_t* out);
void ResampleVerticalPlainFrom(const uint8_t* const* rows, const int16_t* w, uint32_t pairs,
                               uint32_t from, uint32_t n, int32_t shift, int16_t* out);
void ResampleHorizontalPlain(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);
// Destination samples from .. dstWidth - 1 only.
void ResampleHorizontalPlainFrom(const ResamplePlan* plan, const int16_t* t, uint32_t from,
                                 uint8_t* dst);

// The MMX level's: they leave the MMX state for the band driver to clear.
void ResampleVerticalMmx(const uint8_t* const* rows, const int16_t* w, uint32_t pairs, uint32_t n,
                         int32_t shift, int16_t* out);
void ResampleHorizontalMmxC1(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);
void ResampleHorizontalMmxC2(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);
void ResampleHorizontalMmxC3(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);
void ResampleHorizontalMmxC4(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);
void ResampleVerticalSsse3(const uint8_t* const* rows, const int16_t* w, uint32_t pairs, uint32_t n,
                           int32_t shift, int16_t* out);
void ResampleVerticalSse2(const uint8_t* const* rows, const int16_t* w, uint32_t pairs, uint32_t n,
                          int32_t shift, int16_t* out);
void ResampleHorizontalSse2C1(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);
void ResampleHorizontalSse2C2(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);
void ResampleHorizontalSse2C3(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);
void ResampleHorizontalSse2C4(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);
// Directions held by octets (plan->h.octetOffset != 0), any channel count.
void ResampleHorizontalOctetsSsse3(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);
void ResampleHorizontalOctetsAvx2(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);
void ResampleVerticalAvx2(const uint8_t* const* rows, const int16_t* w, uint32_t pairs, uint32_t n,
                          int32_t shift, int16_t* out);
void ResampleHorizontalAvx2C1(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);
void ResampleHorizontalAvx2C2(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);
void ResampleHorizontalAvx2C3(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);
void ResampleHorizontalAvx2C4(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);

// The area runs, plain at every level: their work is summing whole samples, one division
// per destination value.
// Vertical: destination row j's intermediate from the source plane; sums holds rowLength
// 64-bit words of scratch.
void ResampleVerticalRun(const ResamplePlan* plan, const uint8_t* src, ptrdiff_t srcStride,
                         int32_t j, uint64_t* sums, int16_t* out);
void ResampleHorizontalRun(const ResamplePlan* plan, const int16_t* t, uint8_t* dst);

}  // namespace kaldrix
