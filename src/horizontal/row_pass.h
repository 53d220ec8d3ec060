// One source row to one destination row, at each level. Every level writes the bytes the
// generated routine writes; where a level has no faster way for the plane's plan it runs
// the routine. None reads past the source row's last sample or writes past the
// destination row, so the destination may be the caller's plane.
#pragma once

#include <stdint.h>

#include "horizontal/row_plan.h"

namespace kaldrix {

typedef void (*RowPassFn)(const RowPlan* plan, const uint8_t* routine, const uint8_t* src,
                          uint8_t* dst);

void RowPassSse2(const RowPlan* plan, const uint8_t* routine, const uint8_t* src, uint8_t* dst);
void RowPassSsse3(const RowPlan* plan, const uint8_t* routine, const uint8_t* src, uint8_t* dst);
void RowPassAvx2(const RowPlan* plan, const uint8_t* routine, const uint8_t* src, uint8_t* dst);

// Two source rows scaled and blended with weight 1, 2 or 3 (the row table's), straight into
// dst, from SSSE3 on: the bytes of both row passes and the blend. False, with nothing
// written, for a plan they have no such kernel for.
typedef bool (*BlendedRowPassFn)(const RowPlan* plan, const uint8_t* upper, const uint8_t* lower,
                                 uint32_t weight, uint8_t* dst);
bool BlendedRowPassSsse3(const RowPlan* plan, const uint8_t* upper, const uint8_t* lower,
                         uint32_t weight, uint8_t* dst);
bool BlendedRowPassWithoutCodeSsse3(const RowPlan* plan, const uint8_t* upper, const uint8_t* lower,
                                    uint32_t weight, uint8_t* dst);

// Whether each of those runs the routine for the plan (and `routine` must be executable).
bool RowPassSse2RunsRoutine(const RowPlan* plan);
bool RowPassSsse3RunsRoutine(const RowPlan* plan);
bool RowPassAvx2RunsRoutine(const RowPlan* plan);

// The shuffle plan's columns from group firstGroup on; dst is the row's first column.
void ShuffleRowSsse3(const RowPlan* plan, const uint8_t* src, uint8_t* dst, uint32_t firstGroup);

// The narrow plan's columns from group firstGroup on; dst is the row's first column.
void NarrowRowSsse3(const RowPlan* plan, const uint8_t* src, uint8_t* dst, uint32_t firstGroup);

// The row passes of planes that may not run generated code: the same bytes as the passes
// above, with the plan at SSSE3 and AVX2 for every geometry, and at MMX and SSE2 (which
// have no byte shuffle) a walk over the plan's column block. `routine` is not read.
void RowPassWithoutCodeMmx(const RowPlan* plan, const uint8_t* routine, const uint8_t* src,
                           uint8_t* dst);
void RowPassWithoutCodeSse2(const RowPlan* plan, const uint8_t* routine, const uint8_t* src,
                            uint8_t* dst);
void RowPassWithoutCodeSsse3(const RowPlan* plan, const uint8_t* routine, const uint8_t* src,
                             uint8_t* dst);
void RowPassWithoutCodeAvx2(const RowPlan* plan, const uint8_t* routine, const uint8_t* src,
                            uint8_t* dst);

// One row by the column block: each column's pair weighed as the plan's kernels do.
void ColumnRow(const TapEntry* columns, uint32_t width, const uint8_t* src, uint8_t* dst);
// The same over `width` columns of `channels` (2 to 4) interleaved samples, every channel
// of a column from the column's one entry.
void InterleavedColumnRow(const TapEntry* columns, uint32_t width, int32_t channels,
                          const uint8_t* src, uint8_t* dst);
// The same bytes with SSSE3, two columns at a time; rowBytes is what the source row holds
// (srcWidth x channels), which no read passes.
void InterleavedColumnRowSsse3(const TapEntry* columns, uint32_t width, int32_t channels,
                               uint32_t rowBytes, const uint8_t* src, uint8_t* dst);

// Every other sample of a row of 2 x n: the exact 2:1 reduction, on the SSE2 level and up.
void HalveRowSse2(const uint8_t* src, uint8_t* dst, uint32_t n);
void HalveRowAvx2(const uint8_t* src, uint8_t* dst, uint32_t n);

}  // namespace kaldrix
