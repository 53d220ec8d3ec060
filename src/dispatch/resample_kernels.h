// The resampling engine's passes at each level (area, cubic, Lanczos). Every level forms
// the same exact 32-bit sums and rounds them at the same points (resample/resample_plan.h),
// so each writes the plain kernels' bytes.
#pragma once

#include "area/area_kernels.h"
#include "dispatch/cpu_level.h"
#include "resample/resample_kernels.h"

namespace kaldrix {

struct ResampleKernels {
  ResampleVerticalFn vertical;
  ResampleHorizontalFn horizontal[4];  // by channels - 1
  // For directions held by octets: the same bytes from their lanes (null: horizontal).
  ResampleHorizontalFn octets;
  AreaBoxFn box;
  bool leavesMmxState;  // the band driver ends its band with emms
};

const ResampleKernels& ResampleKernelsFor(CpuLevel level);

}  // namespace kaldrix
