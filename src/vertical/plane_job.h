// What the vertical drivers are handed for one plane, or one band of its rows.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "horizontal/row_plan.h"
#include "tables/tap_entry.h"

namespace kaldrix {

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

// The interleaved rows that no shuffle plan serves, at every level and with or without
// generated code: a walk over the column block, whose last (width mod 8) weights are
// cleared as the routine leaves them. Its work follows the destination row alone, so a
// strong reduction reads only the samples it needs.
void InterleavedRowByColumns(const PlaneJob& job, const uint8_t* src, uint8_t* dst);
// The same bytes from SSSE3 on, two columns at a time.
void InterleavedRowByColumnsSsse3(const PlaneJob& job, const uint8_t* src, uint8_t* dst);

}  // namespace kaldrix
