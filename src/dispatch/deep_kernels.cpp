#include "dispatch/deep_kernels.h"

#include "dispatch/level_table.h"

namespace kaldrix {

namespace {

// The plain passes at every level until a level has its own; the area runs are plain at
// every level (resample_band.cpp).
constexpr DeepKernels DeepKernelsAt(CpuLevel level) {
  DeepKernels k = {
      DeepVerticalPlain,
      {DeepHorizontalPlain, DeepHorizontalPlain, DeepHorizontalPlain, DeepHorizontalPlain},
      false};
  if (level < kCpuSse2) return k;
  if (level < kCpuSsse3) return k;
  if (level < kCpuAvx2) return k;
  return k;
}

constexpr LevelTable<DeepKernels> kDeepKernels = ComposeLevels(DeepKernelsAt);

}  // namespace

const DeepKernels& DeepKernelsFor(CpuLevel level) { return kDeepKernels[level]; }

}  // namespace kaldrix
