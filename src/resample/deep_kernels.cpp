// The plain passes of 16-bit samples: the documented arithmetic (resample/plain_passes.h)
// in 64-bit sums.
#include "resample/deep_kernels.h"

#include "resample/plain_passes.h"

namespace kaldrix {

// Binds the shared plain passes to 16-bit samples with 64-bit sums. A vertical pass makes an int32
// intermediate row, which a horizontal pass turns into clamped samples. The functions hold no
// state, so the plan, rows and scratch sums all come from the caller.
void DeepVerticalPlain(const uint16_t* const* rows, const int32_t* w, uint32_t pairs, uint32_t n,
                       int32_t shift, int32_t* out) {
  VerticalPassFrom<uint16_t, int32_t, int32_t, int64_t>(rows, w, pairs, 0, n, shift, out);
}

void DeepVerticalPlainFrom(const uint16_t* const* rows, const int32_t* w, uint32_t pairs,
                           uint32_t from, uint32_t n, int32_t shift, int32_t* out) {
  // Rows and out are passed unshifted, and from is an index into them: with n = 37, the AVX2 pass
  // does 32 values and this one writes out[32] to out[36].
  VerticalPassFrom<uint16_t, int32_t, int32_t, int64_t>(rows, w, pairs, from, n, shift, out);
}

void DeepHorizontalPlainFrom(const ResamplePlan* plan, const int32_t* t, uint32_t from,
                             uint16_t* dst, int32_t maxValue) {
  // Here from counts destination samples, not lanes: with three channels, from = 8 starts writing
  // at dst[24].
  HorizontalPassFrom<uint16_t, int32_t, int32_t, int64_t>(plan, TapWeights32(plan, plan->h), t,
                                                          from, dst, maxValue);
}

void DeepHorizontalPlain(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                         int32_t maxValue) {
  DeepHorizontalPlainFrom(plan, t, 0, dst, maxValue);
}

void DeepVerticalRun(const ResamplePlan* plan, const uint16_t* src, ptrdiff_t srcStride, int32_t j,
                     uint64_t* sums, int32_t* out) {
  VerticalRunPass(plan, src, srcStride, j, sums, out);
}

void DeepHorizontalRun(const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                       int32_t maxValue) {
  HorizontalRunPass(plan, t, dst, maxValue);
}

}  // namespace kaldrix
