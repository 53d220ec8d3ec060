#include "dispatch/area_kernels.h"

#include "dispatch/level_table.h"

namespace kaldrix {

namespace {

// SSSE3 adds only pmaddubsw, which the box sums use; its other passes are SSE2's. No level
// has a faster split than the plain one.
constexpr AreaKernels AreaKernelsAt(CpuLevel level) {
  AreaKernels k = {AreaVerticalPlain, AreaHorizontalPlain, AreaSplitPlain, AreaBoxPlain};
  if (level < kCpuSse2) return k;

  k.vertical = AreaVerticalSse2;
  k.horizontal = AreaHorizontalSse2;
  k.box = AreaBoxSse2;
  if (level < kCpuSsse3) return k;

  k.box = AreaBoxSsse3;
  if (level < kCpuAvx2) return k;

  k.vertical = AreaVerticalAvx2;
  k.horizontal = AreaHorizontalAvx2;
  k.box = AreaBoxAvx2;
  return k;
}

constexpr LevelTable<AreaKernels> kAreaKernels = ComposeLevels(AreaKernelsAt);

}  // namespace

const AreaKernels& AreaKernelsFor(CpuLevel level) { return kAreaKernels[level]; }

}  // namespace kaldrix
