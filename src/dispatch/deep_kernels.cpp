#include "dispatch/deep_kernels.h"

#include "dispatch/level_table.h"
#include "resample/deep_kernels_levels.h"

namespace kaldrix {

namespace {

// MMX: the split-weight pmaddwd down the rows (4 values at a time), the plain pass along
// them (MMX has no 32 x 32 -> 64-bit multiply; the plain one is an imul a product). SSE2:
// the same split at 8 values, exact doubles along the rows; AVX2: the split at 16 values,
// 64-bit vpmuldq sums along the rows. The area runs are plain at every level
// (resample_band.cpp).
constexpr DeepKernels DeepKernelsAt(CpuLevel level) {
  DeepKernels k = {
      DeepVerticalMmx,
      {DeepHorizontalPlain, DeepHorizontalPlain, DeepHorizontalPlain, DeepHorizontalPlain},
      true};
  if (level < kCpuSse2) return k;
  k.leavesMmxState = false;
  k.vertical = DeepVerticalSse2;
  k.horizontal[0] = DeepHorizontalSse2C1;
  k.horizontal[1] = DeepHorizontalSse2C2;
  k.horizontal[2] = DeepHorizontalSse2C3;
  k.horizontal[3] = DeepHorizontalSse2C4;
  if (level < kCpuSsse3) return k;
  if (level < kCpuAvx2) return k;
  k.vertical = DeepVerticalAvx2;
  k.horizontal[0] = DeepHorizontalAvx2C1;
  k.horizontal[1] = DeepHorizontalAvx2C2;
  k.horizontal[2] = DeepHorizontalAvx2C3;
  k.horizontal[3] = DeepHorizontalAvx2C4;
  return k;
}

constexpr LevelTable<DeepKernels> kDeepKernels = ComposeLevels(DeepKernelsAt);

}  // namespace

const DeepKernels& DeepKernelsFor(CpuLevel level) { return kDeepKernels[level]; }

}  // namespace kaldrix
