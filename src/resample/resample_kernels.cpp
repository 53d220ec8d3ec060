// The plain passes of 8-bit samples: the documented arithmetic (resample/plain_passes.h),
// which the faster levels also use for their last columns.
#include "resample/resample_kernels.h"

#include <stddef.h>

#include "resample/plain_passes.h"

namespace kaldrix {

// Runs the same pass as ResampleVerticalPlainFrom with a start column of 0, so a tail finished
// there matches a row made wholly here.
void ResampleVerticalPlain(const uint8_t* const* rows, const int16_t* w, uint32_t pairs, uint32_t n,
                           int32_t shift, int16_t* out) {
  VerticalPassFrom<uint8_t, int16_t, int16_t, int32_t>(rows, w, pairs, 0, n, shift, out);
}

// Columns are absolute: callers pass rows and out unshifted. With n = 70 the AVX2 pass stops after
// 64 and calls this with from = 64 for columns 64 to 69.
void ResampleVerticalPlainFrom(const uint8_t* const* rows, const int16_t* w, uint32_t pairs,
                               uint32_t from, uint32_t n, int32_t shift, int16_t* out) {
  VerticalPassFrom<uint8_t, int16_t, int16_t, int32_t>(rows, w, pairs, from, n, shift, out);
}

// Here from counts samples, not bytes, and dst stays the row's start: three channels from sample 8
// begin at byte 24.
void ResampleHorizontalPlainFrom(const ResamplePlan* plan, const int16_t* t, uint32_t from,
                                 uint8_t* dst) {
  HorizontalPassFrom<uint8_t, int16_t, int16_t, int32_t>(plan, TapWeights(plan, plan->h), t, from,
                                                         dst, 255);
}

void ResampleHorizontalPlain(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  ResampleHorizontalPlainFrom(plan, t, 0, dst);
}

void ResampleVerticalRun(const ResamplePlan* plan, const uint8_t* src, ptrdiff_t srcStride,
                         int32_t j, uint64_t* sums, int16_t* out) {
  VerticalRunPass(plan, src, srcStride, j, sums, out);
}

// Takes no tap weights, unlike the weighted pass above; 255 is again the largest 8-bit sample.
void ResampleHorizontalRun(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  HorizontalRunPass(plan, t, dst, 255);
}

}  // namespace kaldrix
