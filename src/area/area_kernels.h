// The area filter's two passes at each processor level, and the box sums. Every level forms
// the same exact 32-bit sums and rounds them at the same points (area/area_plan.h), so each
// writes the bytes of the plain kernels; dispatch/area_kernels.h chooses among them.
#pragma once

#include <stdint.h>

#include "area/area_plan.h"

namespace kaldrix {

// out[x] = (sum_p lo(w[p]) * rows[2p][x] + hi(w[p]) * rows[2p + 1][x] + 2^7) >> 8 for
// x < n. Reads exactly n bytes of each row.
typedef void (*AreaVerticalFn)(const uint8_t* const* rows, const uint32_t* w, uint32_t pairs,
                               uint32_t n, uint16_t* out);
// One destination row from the intermediate by channel; writes exactly plan->lanes bytes.
typedef void (*AreaHorizontalFn)(const AreaPlan* plan, const uint16_t* t, uint8_t* dst);
// The interleaved intermediate by channel: channel c of sample x to c * (n + 1) + x.
typedef void (*AreaSplitFn)(const uint16_t* t, uint32_t n, int32_t channels, uint16_t* out);

// One destination row of a box plan from its 2^boxShiftY source rows; writes exactly
// dstWidth bytes.
typedef void (*AreaBoxFn)(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst);

void AreaVerticalPlain(const uint8_t* const* rows, const uint32_t* w, uint32_t pairs, uint32_t n,
                       uint16_t* out);
// Columns from .. n - 1 only: the faster levels' last bytes.
void AreaVerticalPlainFrom(const uint8_t* const* rows, const uint32_t* w, uint32_t pairs,
                           uint32_t from, uint32_t n, uint16_t* out);
void AreaHorizontalPlain(const AreaPlan* plan, const uint16_t* t, uint8_t* dst);
void AreaSplitPlain(const uint16_t* t, uint32_t n, int32_t channels, uint16_t* out);

// Destination samples from .. dstWidth - 1 only: the faster levels' last samples.
void AreaBoxPlainFrom(const AreaPlan* plan, const uint8_t* const* rows, uint32_t from,
                      uint8_t* dst);
void AreaBoxPlain(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst);
void AreaBoxSse2(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst);
void AreaBoxSsse3(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst);
void AreaBoxSsse3From(const AreaPlan* plan, const uint8_t* const* rows, uint32_t from,
                      uint8_t* dst);
void AreaBoxAvx2(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst);

void AreaVerticalSse2(const uint8_t* const* rows, const uint32_t* w, uint32_t pairs, uint32_t n,
                      uint16_t* out);
void AreaHorizontalSse2(const AreaPlan* plan, const uint16_t* t, uint8_t* dst);
void AreaVerticalAvx2(const uint8_t* const* rows, const uint32_t* w, uint32_t pairs, uint32_t n,
                      uint16_t* out);
void AreaHorizontalAvx2(const AreaPlan* plan, const uint16_t* t, uint8_t* dst);

}  // namespace kaldrix
