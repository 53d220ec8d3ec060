// The blends and copy that the faster levels write a plane's rows with once the plane
// outgrows the last-level cache. Cached stores there would only evict what the next rows
// need (the source and the row buffers) and read every destination line from memory before
// writing it; stores that stream around the cache write each line once.
#pragma once

#include <stdint.h>

#include "dispatch/cpu_level.h"
#include "dispatch/scale_kernels.h"

namespace kaldrix {

// Null at the levels without streamed stores.
struct StreamKernels {
  BlendFn blendQuarter;  // the three-quarter blend is this one with the rows exchanged
  BlendFn blendHalf;
  CopyFn copyRow;
  void (*finish)();  // orders the streamed stores before any that follow (sfence)
};

// Rows shorter than this are not streamed: a few cache lines, and the partial lines at
// their ends, which take ordinary stores, would be most of them.
const uint32_t kStreamMinRow = 256;

// The level's streamed kernels; null for the MMX level, which has none and never streams.
const StreamKernels* StreamKernelsFor(CpuLevel level);

// Whether a plane writing rowCount rows of rowLength bytes streams them: once they pass
// half the last-level cache that ActiveCopyTraits reports (tests lower it to stream small
// planes). Half, because the cache holds the source rows and everything else running as
// well: rewriting one buffer of n bytes with 32-byte stores on a Zen 3 of 32 MiB of L3 ran
// at 40 GB/s cached and 22 GB/s streamed at 12 MB, about even at 16 MB, and at 10 against
// 21 GB/s from 20 MB on. The whole plane counts, not a band of it: the bands of one plane
// are scaled at once and share that cache.
inline bool StreamsPlane(uint32_t rowLength, int32_t rowCount) {
  const uint32_t cache = ActiveCopyTraits().lastLevelCacheBytes;
  return cache != 0 && rowLength >= kStreamMinRow &&
         uint64_t{rowLength} * static_cast<uint32_t>(rowCount) > cache / 2;
}

}  // namespace kaldrix
