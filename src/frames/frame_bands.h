// How a call's planes are cut into bands of rows and run, on one thread or several.
#pragma once

#include <stdint.h>

#include "dispatch/scale_kernels.h"
#include "frames/frame_scaler.h"
#include "frames/thread_rule.h"

namespace kaldrix {

// Bands handed out per thread of a call. More even out threads that start late (a thread
// woken from sleep) or run slower (one whose processor is busy with other work); each band
// costs a little (the exact filter scales two source rows again at each cut).
const uint32_t kBandsPerThread = 3;

struct BandPlan {
  int32_t tasks;    // bands in the scaler's task list
  int32_t threads;  // threads the call uses, the caller's included (thread_rule.h)
};

// Fills the scaler's task list for the planes (prepared already) and says how many threads
// the call uses: the thread rule over the planes' work, each plane cut into bands of about
// equal work.
BandPlan PlanBands(kaldrix_scaler* scaler, const kaldrix_src_plane* src,
                   const kaldrix_dst_plane* dst, int32_t planeCount);
// The same for 16-bit planes (their plans in scaler->resample16), by their bytes.
BandPlan PlanBands(kaldrix_scaler* scaler, const kaldrix_src_plane16* src,
                   const kaldrix_dst_plane16* dst, int32_t planeCount);

// The bytes of row buffers one thread needs for plane p.
uint64_t SlotBytesFor(const FramePlane& plane);
// The same for plane p under the scaler's filter, of 16-bit samples when deep.
uint64_t SlotBytesFor(const kaldrix_scaler& scaler, int32_t p, bool deep);

// Whether the level's pass over the plane runs its generated routine, which must then be
// executable.
bool FrameRoutineRuns(const FramePlane& plane, const ScaleKernels& kernels);

struct FrameCall {
  kaldrix_scaler* scaler;
  const kaldrix_src_plane* src;
  const kaldrix_dst_plane* dst;
  const ScaleKernels* kernels;
  // A call of 16-bit planes has these instead of src and dst, and its clamp, 2^bits - 1.
  const kaldrix_src_plane16* src16;
  const kaldrix_dst_plane16* dst16;
  int32_t maxValue;
};

// Runs task `task` with the row buffers of slot `slot` (a BandTaskFn).
void RunBandTask(void* call, int32_t task, int32_t slot);

}  // namespace kaldrix
