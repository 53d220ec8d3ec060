// The resampling engine's passes over 16-bit samples at each level (area, cubic, Lanczos).
// Every level forms the same exact sums and rounds them at the same points
// (resample/resample_plan.h), so each writes the plain kernels' samples.
#pragma once

#include "dispatch/cpu_level.h"
#include "resample/deep_kernels.h"

namespace kaldrix {

struct DeepKernels {
  DeepVerticalFn vertical;
  DeepHorizontalFn horizontal[4];  // by channels - 1
  bool leavesMmxState;             // the band driver ends its band with emms
};

const DeepKernels& DeepKernelsFor(CpuLevel level);

}  // namespace kaldrix
