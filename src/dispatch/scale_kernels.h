// The functions each level scales a plane with, one row of the table per level. The rows
// are constant data: choosing a level is an index, with nothing to initialise or lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dispatch/cpu_level.h"
#include "horizontal/row_pass.h"
#include "horizontal/row_plan.h"
#include "tables/tap_entry.h"

namespace kaldrix {

typedef void (*BlendFn)(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n);
typedef void (*CopyFn)(const uint8_t* src, uint8_t* dst, uint32_t n);
typedef void (*PrefetchFn)(const uint8_t* row, uint32_t n);
typedef bool (*RoutineUseFn)(const RowPlan* plan);

struct PlaneJob;

// The horizontal pass of a plane whose rows are not the routine's (interleaved
// channels): it takes the job itself, for its plan and channel count.
typedef void (*JobRowFn)(const PlaneJob& job, const uint8_t* src, uint8_t* dst);

// Everything one vertical pass over a plane, or a band of its rows, needs.
struct PlaneJob {
  const uint8_t* src;
  uint8_t* dst;      // the plane's first row, whatever band is scaled
  uint8_t* current;  // the three row buffers
  uint8_t* next;
  uint8_t* blend;
  int32_t rowLength;  // bytes of a destination row
  int32_t rowCount;   // the plane's destination rows
  int32_t srcRows;    // the source plane's height
  int32_t srcStride;  // the row table's step from one source row to the next
  ptrdiff_t dstStride;
  const TapEntry* rowTable;
  const uint8_t* routine;
  const RowPlan* plan;
  // Bytes per unit of a row-table offset: 1 where offsets count bytes from the plane's
  // start (packed planes), the stride where they count rows (strided planes).
  ptrdiff_t srcPitch;
  uint32_t srcRowBytes;  // what a source row holds, for the prefetch
  int32_t firstRow;      // the band [firstRow, endRow) of destination rows
  int32_t endRow;
  JobRowFn rowFn;    // null: the level's own row pass on plan and routine
  int32_t channels;  // samples interleaved in a row: 1 for packed planes
};

// A job for a whole packed plane, as ScalerResize scales it.
inline PlaneJob PackedPlaneJob() {
  PlaneJob job = {};
  job.srcPitch = 1;
  job.channels = 1;
  return job;
}

struct ScaleKernels;
typedef int32_t (*PlaneFn)(const PlaneJob& job, const ScaleKernels& kernels);

struct ScaleKernels {
  CpuLevel level;
  PlaneFn scalePlane;
  RowPassFn rowPass;
  BlendFn blendQuarter;  // the three-quarter blend is this one with the rows exchanged
  BlendFn blendHalf;
  CopyFn copyRow;
  PrefetchFn prefetchRow;  // null where the level has no prefetch
  // Whether the row pass runs the generated routine for a plane of this plan: its code
  // block must be executable first.
  RoutineUseFn runsRoutine;
  BlendedRowPassFn blendedRowPass;  // null where the level has none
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
