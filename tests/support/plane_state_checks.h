// What a plane's cached state says, for the tests and the fuzz target alike (no GoogleTest
// here, so the fuzz target can use it).
#pragma once

#include <stdint.h>
#include <string.h>

#include "interface/plane_state.h"

// PlaneState has no padding, so comparing its bytes compares its seven fields.
inline bool SameState(const kaldrix::PlaneState& a, const kaldrix::PlaneState& b) {
  return memcmp(&a, &b, sizeof(kaldrix::PlaneState)) == 0;
}

// Blocks a prepared plane holds: its scratch block, row table and code buffer, and the row
// plan and column block the context keeps beside its plane records.
const int kBlocksPerPlane = 5;

// Whether `block` is one of plane k's five.
inline bool HoldsBlock(const ScalerContext* context, int k, const void* block) {
  const kaldrix::PlaneState& p = context->planes[k];
  return block == p.scratch || block == p.rowTable || block == p.code ||
         block == context->plans[k] || block == context->columns[k];
}

// A plane outside any context, with what a context keeps beside its record.
struct LonePlane {
  kaldrix::PlaneState state{};
  kaldrix::RowPlan* plan = nullptr;
  kaldrix::TapEntry* columns = nullptr;
  uint32_t withoutCode = 0;
  uint32_t executable = 0;
  kaldrix::PlaneExtras extras() {
    return kaldrix::PlaneExtras{&plan, &columns, &withoutCode, &executable};
  }
};

// All seven fields zero, as a new context and a failed preparation leave a plane.
inline bool Unprepared(const kaldrix::PlaneState& p) { return SameState(p, kaldrix::PlaneState{}); }

// Cached for this geometry, with all three blocks held.
inline bool PreparedFor(const kaldrix::PlaneState& p, int32_t srcWidth, int32_t srcHeight,
                        int32_t dstWidth, int32_t dstHeight) {
  return p.srcWidth == srcWidth && p.srcHeight == srcHeight &&
         p.dstWidth == static_cast<uint32_t>(dstWidth) &&
         p.dstHeight == static_cast<uint32_t>(dstHeight) && p.scratch && p.rowTable && p.code;
}
