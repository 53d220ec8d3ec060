#pragma once

#include <stdint.h>

#include "tables/tap_entry.h"

namespace kaldrix {

// The row cache's "no row": no row offset can reach 2^30, so this never matches a real one.
const uint32_t kNoRow = 0xFFFFFFFFu;

// Scales one plane: walks the destination rows top to bottom, runs the row routine on each
// source row it needs (at most once per call), blends vertically with the MMX kernels and
// copies every finished row out. Clears the MMX state at the end. Returns rowCount.
int32_t ScalePlaneRows(const uint8_t* src, uint8_t* dst, uint8_t* current, uint8_t* next,
                       uint8_t* blend, int32_t rowLength, int32_t rowCount, int32_t srcStride,
                       int32_t dstStride, const TapEntry* rowTable, const uint8_t* routine);

struct PlaneJob;
struct ScaleKernels;

// The row driver's walk with the MMX kernels, for planes that may not run generated code:
// each row is scaled by the level's row pass, which then reads no routine.
int32_t ScalePlaneRowsWithoutCode(const PlaneJob& job, const ScaleKernels& kernels);

// The same rows through the level's functions, writing straight into the destination
// wherever a row is needed only once. Leaves the MMX state alone: no level that uses it
// touches MMX registers.
int32_t ScalePlaneDirect(const PlaneJob& job, const ScaleKernels& kernels);

}  // namespace kaldrix
