/*
 * Builds a constant table of streamed row writers by CPU level; a lookup gives null for an empty
 * entry.
 */
#include "dispatch/stream_kernels.h"

#include "dispatch/level_table.h"
#include "vertical/row_kernels.h"

namespace kaldrix {

namespace {

// The MMX level has none and never streams.
constexpr StreamKernels StreamKernelsAt(CpuLevel level) {
  StreamKernels k = {nullptr, nullptr, nullptr, nullptr};
  if (level < kCpuSse2) return k;

  k = {BlendQuarterStreamSse2, BlendHalfStreamSse2, CopyRowStreamSse2, FinishStreamedRows};
  if (level < kCpuAvx2) return k;

  // finish is left as set for SSE2, so both levels end with FinishStreamedRows.
  k.blendQuarter = BlendQuarterStreamAvx2;
  k.blendHalf = BlendHalfStreamAvx2;
  k.copyRow = CopyRowStreamAvx2;
  return k;
}

constexpr LevelTable<StreamKernels> kStreamKernels = ComposeLevels(StreamKernelsAt);

}  // namespace

const StreamKernels* StreamKernelsFor(CpuLevel level) {
  const StreamKernels& k = kStreamKernels[level];
  // Testing copyRow is enough: the four pointers are set together or all stay null.
  return k.copyRow != nullptr ? &k : nullptr;
}

}  // namespace kaldrix
