// One plane of a frames scaler: its cached geometry and the blocks it owns. Unlike a
// context's planes, these keep their block sizes (nothing outside the library sees them),
// the row table counts rows rather than bytes, since a stride may be anything, and the
// column table stays after the routine is generated, for the plan of interleaved rows.
#pragma once

#include <stdint.h>

#include "horizontal/row_plan.h"
#include "tables/tap_entry.h"

namespace kaldrix {

struct FramePlane {
  int32_t srcWidth;  // samples; 0 before the plane is first prepared
  int32_t srcHeight;
  int32_t dstWidth;
  int32_t dstHeight;
  int32_t channels;
  uint32_t rowTableBytes;  // what each block holds
  uint32_t columnBytes;
  uint32_t planBytes;
  uint32_t codeBytes;
  TapEntry* rowTable;   // dstHeight entries: source row indices and weights
  TapEntry* columns;    // dstWidth entries: source column indices and weights
  RowPlan* plan;        // over the row's bytes, all channels
  uint8_t* code;        // the row routine of one channel
  uint32_t executable;  // the code block's CodeState (platform/runnable_code.h)
};

struct FrameGeometry {
  int32_t srcWidth, srcHeight, dstWidth, dstHeight, channels;
};

// Brings the plane up to date for the geometry, growing its blocks as needed; nothing when
// it is prepared for it already. False when memory could not be had or a protection change
// failed: the plane is then released and unprepared. The routine is left in a read+write
// block. The column table (tail weights cleared once the routine is written) serves the
// column walks of the path without code, through plan->columns.
bool PrepareFramePlane(FramePlane* plane, const FrameGeometry& g);

// Makes the prepared plane's routine executable, for a level about to run it; nothing when
// it is already. A system that refuses executable memory by policy is no failure: the
// block stays read+write and *withoutCode is set, after which no block is made executable
// again. False when the change failed otherwise; the plane is then released.
bool MakeFrameRoutineRunnable(FramePlane* plane, uint32_t* withoutCode);
void ReleaseFramePlane(FramePlane* plane);

}  // namespace kaldrix
