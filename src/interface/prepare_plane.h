#pragma once

#include <stdint.h>

#include "interface/plane_state.h"

namespace kaldrix {

// True when a plane of these dimensions (each at least 1) can be served: every dimension
// below 2^28, (srcHeight - 1) x srcWidth below 2^30, and every block size within 32 bits.
bool PlaneGeometrySupported(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                            int32_t dstHeight);

// Brings the plane's row table and row routine up to date for this geometry, growing its
// blocks as needed. Returns false when memory could not be had or a protection change
// failed; the plane is then released and reset to unprepared. The routine is left in a
// read+write block. The plan and column blocks are the plane's fourth and fifth, grown
// with the code buffer.
bool PreparePlane(PlaneState* plane, PlaneExtras extras, int32_t srcWidth, int32_t srcHeight,
                  uint32_t dstWidth, uint32_t dstHeight);

// Makes the prepared plane's routine executable, for a level about to run it; nothing when
// it is already. A system that refuses executable memory by policy is no failure: the
// block stays read+write and *extras.withoutCode is set, after which no block is made
// executable again. False when the change failed otherwise; the plane is then released.
bool MakeRoutineRunnable(PlaneState* plane, PlaneExtras extras);

// Releases every block the plane holds, its plan and column block included, and zeroes it.
void ReleasePlane(PlaneState* plane, PlaneExtras extras);

}  // namespace kaldrix
