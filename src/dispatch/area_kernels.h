// The area filter's passes at each level. Every level forms the same exact 32-bit sums and
// rounds them at the same points (area/area_plan.h), so each writes the plain kernels' bytes.
#pragma once

#include "area/area_kernels.h"
#include "dispatch/cpu_level.h"

namespace kaldrix {

struct AreaKernels {
  AreaVerticalFn vertical;
  AreaHorizontalFn horizontal;
  AreaSplitFn split;
  AreaBoxFn box;
};

const AreaKernels& AreaKernelsFor(CpuLevel level);

}  // namespace kaldrix
