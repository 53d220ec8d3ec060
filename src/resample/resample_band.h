// Scaling one strided plane of 1 to 4 interleaved channels with the resampling engine, a
// band of destination rows at a time. Each destination row is computed from the source
// alone (no state carries from row to row), so any split into bands writes the bytes of
// the whole.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dispatch/deep_kernels.h"
#include "dispatch/resample_kernels.h"
#include "resample/resample_plan.h"

namespace kaldrix {

// Destination rows [j0, j1) of the plan's geometry. Reads only each source row's
// rowLength bytes and writes only each destination row's lanes bytes. scratch is
// ResampleScratchBytes() bytes of the band's own (bands running at once need one each).
void ResampleBand(const ResamplePlan* plan, const ResampleKernels& kernels, const uint8_t* src,
                  ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int32_t j0, int32_t j1,
                  void* scratch);

// The same for a 16-bit plan (sampleBytes 2) over 16-bit samples, strides in bytes (even),
// every value written clamped to [0, maxValue].
void ResampleDeepBand(const ResamplePlan* plan, const DeepKernels& kernels, const uint16_t* src,
                      ptrdiff_t srcStride, uint16_t* dst, ptrdiff_t dstStride, int32_t j0,
                      int32_t j1, void* scratch, int32_t maxValue);

}  // namespace kaldrix
