// The 16-bit passes of the faster levels (resample/deep_kernels.h has their types and the
// plain ones); dispatch/deep_kernels.cpp puts them in its table. Each writes the plain
// kernels' values: the same exact sums, rounded at the same points.
#pragma once

#include <stdint.h>

#include "resample/resample_plan.h"

namespace kaldrix {

// The MMX level's leaves the MMX state for the band driver to clear.
void DeepVerticalMmx(const uint16_t* const* rows, const int32_t* w, uint32_t pairs, uint32_t n,
                     int32_t shift, int32_t* out);
void DeepVerticalSse2(const uint16_t* const* rows, const int32_t* w, uint32_t pairs, uint32_t n,
                      int32_t shift, int32_t* out);
void DeepHorizontalSse2C1(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                          int32_t maxValue);
void DeepHorizontalSse2C2(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                          int32_t maxValue);
void DeepHorizontalSse2C3(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                          int32_t maxValue);
void DeepHorizontalSse2C4(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                          int32_t maxValue);
void DeepVerticalAvx2(const uint16_t* const* rows, const int32_t* w, uint32_t pairs, uint32_t n,
                      int32_t shift, int32_t* out);
void DeepHorizontalAvx2C1(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                          int32_t maxValue);
void DeepHorizontalAvx2C2(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                          int32_t maxValue);
void DeepHorizontalAvx2C3(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                          int32_t maxValue);
void DeepHorizontalAvx2C4(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                          int32_t maxValue);

}  // namespace kaldrix
