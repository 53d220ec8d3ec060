/*
 * Fixes the 1:2 enlargement's kernels for each level at compile time, so a lookup only indexes
 * constant data.
 */
#include "dispatch/double_kernels.h"

#include "dispatch/level_table.h"
#include "horizontal/double_row.h"

namespace kaldrix {

namespace {

constexpr DoubleKernels DoubleKernelsAt(CpuLevel level) {
  DoubleKernels k = {nullptr, nullptr, nullptr};
  if (level < kCpuSse2) return k;

  // SSSE3 keeps these three too; streamRows repeats rows, so both are callable from SSE2 up.
  k = {DoubleRowSse2, DoubleRowsSse2, DoubleRowsSse2};
  if (level < kCpuAvx2) return k;

  k = {DoubleRowAvx2, DoubleRowsAvx2, DoubleRowsStreamAvx2};
  return k;
}

constexpr LevelTable<DoubleKernels> kDoubleKernels = ComposeLevels(DoubleKernelsAt);

}  // namespace

const DoubleKernels& DoubleKernelsFor(CpuLevel level) { return kDoubleKernels[level]; }

}  // namespace kaldrix
