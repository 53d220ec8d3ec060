// What a plane's cached state says, for the tests and the fuzz target alike (no GoogleTest
// here, so the fuzz target can use it).
#pragma once

#include <stdint.h>
#include <string.h>

#include "interface/plane_state.h"

// PlaneState has no padding, so comparing its bytes compares its seven fields.
inline bool SameState(const PlaneState& a, const PlaneState& b) {
  return memcmp(&a, &b, sizeof(PlaneState)) == 0;
}

// All seven fields zero, as a new context and a failed preparation leave a plane.
inline bool Unprepared(const PlaneState& p) { return SameState(p, PlaneState{}); }

// Cached for this geometry, with all three blocks held.
inline bool PreparedFor(const PlaneState& p, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                        int32_t dstHeight) {
  return p.srcWidth == srcWidth && p.srcHeight == srcHeight &&
         p.dstWidth == static_cast<uint32_t>(dstWidth) &&
         p.dstHeight == static_cast<uint32_t>(dstHeight) && p.scratch && p.rowTable && p.code;
}
