#include "dispatch/deep_kernels.h"

#include "dispatch/level_table.h"
#include "resample/deep_kernels_levels.h"

namespace kaldrix {

namespace {

// MMX's pmaddwd would need the weights split and the sums carried as at SSE2 with half
// the width, and its 32-bit multiplies to the 64-bit horizontal sums cost more than the
// plain C++ (one imul each), so the MMX level keeps the plain passes. SSE2: split-weight
// pmaddwd down the rows, exact doubles along them; AVX2: the same split at twice the
// width, 64-bit vpmuldq sums along the rows. The area runs are plain at every level
// (resample_band.cpp).
constexpr DeepKernels DeepKernelsAt(CpuLevel level) {
  DeepKernels k = {
      DeepVerticalPlain,
      {DeepHorizontalPlain, DeepHorizontalPlain, DeepHorizontalPlain, DeepHorizontalPlain},
      false};
  if (level < kCpuSse2) return k;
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
