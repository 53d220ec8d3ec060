// What a frames scaler holds: up to four prepared planes, its threads and each thread's
// row buffers. Nothing here is shared with ScalerCreate's contexts.
#pragma once

#include <stdint.h>

#include "frames/band_pool.h"
#include "frames/frame_plane.h"
#include "kaldrix.h"
#include "resample/resample_plan.h"

namespace kaldrix {

const int32_t kMaxFramePlanes = 4;
// The cap of KALDRIX_MAX_THREADS: more threads gain nothing on a plane's rows and cost
// memory for their buffers.
const int32_t kMaxFrameThreads = KALDRIX_MAX_THREADS;
// Three bands a thread (frame_bands.h), and each plane's share rounded up.
const int32_t kMaxBandTasks = 3 * kMaxFrameThreads + kMaxFramePlanes;

// A thread's row buffers: one block, grown to the largest plane a call gives it.
struct SlotScratch {
  uint8_t* block;
  uint32_t bytes;
};

struct BandTask {
  int32_t plane;
  int32_t firstRow;
  int32_t endRow;
};

}  // namespace kaldrix

// The public type, outside the library's namespace as the header declares it.
struct kaldrix_scaler {
  kaldrix::FramePlane planes[kaldrix::kMaxFramePlanes];
  int32_t threads;              // 1 to kMaxFrameThreads
  kaldrix::BandPool* pool;      // null until a call first has bands to share; grows as calls need
  bool poolTried;               // the pool is made once
  kaldrix::SlotScratch* slots;  // `threads` entries
  kaldrix::BandTask* tasks;     // kMaxBandTasks entries
  int32_t lastThreads;          // threads that ran a band of the last call, the caller's included
  // Runs without generated code: made with KALDRIX_NO_JIT, or since the system first
  // refused to make a code block executable; never cleared, so it asks no more.
  uint32_t withoutCode;
  int32_t filter;  // a kaldrix_filter
  // The resampling filters' plans, one per plane, kept beside the exact ones: a scaler
  // that switches filters keeps both geometries.
  kaldrix::ResamplePlane resample[kaldrix::kMaxFramePlanes];
  // The same for 16-bit samples: a scaler that takes 8-bit and 16-bit planes in turn keeps
  // a geometry of each per plane.
  kaldrix::ResamplePlane resample16[kaldrix::kMaxFramePlanes];
};
