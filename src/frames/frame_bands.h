// How a call's planes are cut into bands of rows and run, on one thread or several.
#pragma once

#include <stdint.h>

#include "dispatch/scale_kernels.h"
#include "frames/frame_scaler.h"

namespace kaldrix {

// A plane is split only into bands of at least this many destination bytes; below that, the
// bands' own costs (two source rows scaled again at each cut, a wake of a thread) outweigh
// what the threads gain. Tests lower it to run the threaded path on small planes.
const uint32_t kDefaultMinimumBandBytes = 64 * 1024;
void SetMinimumBandBytes(uint32_t bytes);

// Fills the scaler's task list for the planes (prepared already); returns the task count.
int32_t PlanBands(kaldrix_scaler* scaler, const kaldrix_dst_plane* dst, int32_t planeCount);

// The bytes of row buffers one thread needs for plane p.
uint64_t SlotBytesFor(const FramePlane& plane);
// The same for plane p under the scaler's filter.
uint64_t SlotBytesFor(const kaldrix_scaler& scaler, int32_t p);

// Whether the level's pass over the plane runs its generated routine, which must then be
// executable.
bool FrameRoutineRuns(const FramePlane& plane, const ScaleKernels& kernels);

struct FrameCall {
  kaldrix_scaler* scaler;
  const kaldrix_src_plane* src;
  const kaldrix_dst_plane* dst;
  const ScaleKernels* kernels;
};

// Runs task `task` with the row buffers of slot `slot` (a BandTaskFn).
void RunBandTask(void* call, int32_t task, int32_t slot);

}  // namespace kaldrix
