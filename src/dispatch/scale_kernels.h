// The functions each level scales a plane with, one row of the table per level. The rows
// are constant data: choosing a level is an index, with nothing to initialise or lock.
#pragma once

#include <stdint.h>

#include "dispatch/cpu_level.h"
#include "horizontal/row_pass.h"
#include "horizontal/row_plan.h"
#include "tables/tap_entry.h"

typedef void (*BlendFn)(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n);
typedef void (*CopyFn)(const uint8_t* src, uint8_t* dst, uint32_t n);
typedef void (*PrefetchFn)(const uint8_t* row, uint32_t n);

// Everything one vertical pass over a plane needs.
struct PlaneJob {
  const uint8_t* src;
  uint8_t* dst;
  uint8_t* current;  // the three row buffers
  uint8_t* next;
  uint8_t* blend;
  int32_t rowLength;
  int32_t rowCount;
  int32_t srcRows;  // the source plane's height
  int32_t srcStride;
  int32_t dstStride;
  const TapEntry* rowTable;
  const uint8_t* routine;
  const RowPlan* plan;
};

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
};

const ScaleKernels& KernelsFor(CpuLevel level);
inline const ScaleKernels& ActiveKernels() { return KernelsFor(ActiveCpuLevel()); }
// The same bytes without running generated code, for a context whose system refuses
// executable memory or that was asked not to (KALDRIX_NO_JIT).
const ScaleKernels& KernelsWithoutCodeFor(CpuLevel level);
inline const ScaleKernels& ActiveKernels(bool withoutCode) {
  return withoutCode ? KernelsWithoutCodeFor(ActiveCpuLevel()) : ActiveKernels();
}
