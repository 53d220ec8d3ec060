// The row pass, blends and copies each level scales a plane with, with generated code and
// without it. The other families (streamed stores, the area passes, 3:4, doubling) have
// their own tables beside this one, indexed by the same level; dispatch/level_table.h says
// how each is composed.
#pragma once

#include <stdint.h>

#include "dispatch/cpu_level.h"
#include "horizontal/row_pass.h"
#include "horizontal/row_plan.h"

namespace kaldrix {

struct PlaneJob;
struct ScaleKernels;

typedef void (*BlendFn)(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n);
typedef void (*CopyFn)(const uint8_t* src, uint8_t* dst, uint32_t n);
typedef void (*PrefetchFn)(const uint8_t* row, uint32_t n);
typedef bool (*RoutineUseFn)(const RowPlan* plan);
typedef int32_t (*PlaneFn)(const PlaneJob& job, const ScaleKernels& kernels);

struct ScaleKernels {
  CpuLevel level;  // the index of the other families' rows
  PlaneFn scalePlane;
  RowPassFn rowPass;
  // Whether the row pass runs the generated routine for a plane of this plan: its code
  // block must be executable first.
  RoutineUseFn runsRoutine;
  BlendedRowPassFn blendedRowPass;  // null where the level has none
  BlendFn blendQuarter;             // the three-quarter blend is this one with the rows exchanged
  BlendFn blendHalf;
  CopyFn copyRow;
  PrefetchFn prefetchRow;  // null where the level has no prefetch
  // Whether the copy, and the row pass over a copy plan, read nothing past the row: the MMX
  // ones read whole groups past it, so that level copies equal rows through the row pass,
  // and gives interleaved copy plans to the column walk.
  bool copiesWithinRow;
  // Whether the row pass reads a shuffle plan over bytes, so that it serves interleaved
  // rows of such a plan as they are.
  bool shufflesInterleaved;
  // The column walk of interleaved rows that the row pass does not serve.
  void (*interleavedRow)(const PlaneJob& job, const uint8_t* src, uint8_t* dst);
  // Whether the kernels leave the MMX state for the caller to clear (emms).
  bool leavesMmxState;
};

const ScaleKernels& KernelsFor(CpuLevel level);
inline const ScaleKernels& ActiveKernels() { return KernelsFor(ActiveCpuLevel()); }
// The same bytes without running generated code, for a context whose system refuses
// executable memory or that was asked not to (KALDRIX_NO_JIT).
const ScaleKernels& KernelsWithoutCodeFor(CpuLevel level);
inline const ScaleKernels& ActiveKernels(bool withoutCode) {
  return withoutCode ? KernelsWithoutCodeFor(ActiveCpuLevel()) : ActiveKernels();
}

}  // namespace kaldrix
