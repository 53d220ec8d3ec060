/*
 * Composes the 3:4 reduction's kernel pair for each level into a constant table that lookups
 * index.
 */
#include "dispatch/down34_kernels.h"

#include "dispatch/level_table.h"
#include "horizontal/down34.h"
#include "horizontal/row_pass.h"

namespace kaldrix {

namespace {

constexpr Down34Kernels Down34KernelsAt(CpuLevel level) {
  Down34Kernels k = {nullptr, nullptr};
  if (level < kCpuSsse3) return k;

  k = {Down34RowsSsse3, ShuffleRowSsse3};
  if (level < kCpuAvx2) return k;

  // Only rows changes: tailRow stays ShuffleRowSsse3, so AVX2 shares its pass with SSSE3.
  k.rows = Down34RowsAvx2;
  return k;
}

constexpr LevelTable<Down34Kernels> kDown34Kernels = ComposeLevels(Down34KernelsAt);

}  // namespace

const Down34Kernels& Down34KernelsFor(CpuLevel level) { return kDown34Kernels[level]; }

}  // namespace kaldrix
