// One source row to one destination row, at each level. Every level writes the bytes the
// generated routine writes; where a level has no faster way for the plane's plan it runs
// the routine. None reads past the source row's last sample or writes past the
// destination row, so the destination may be the caller's plane.
#pragma once

#include <stdint.h>

#include "horizontal/row_plan.h"

typedef void (*RowPassFn)(const RowPlan* plan, const uint8_t* routine, const uint8_t* src,
                          uint8_t* dst);

void RowPassSse2(const RowPlan* plan, const uint8_t* routine, const uint8_t* src, uint8_t* dst);
void RowPassSsse3(const RowPlan* plan, const uint8_t* routine, const uint8_t* src, uint8_t* dst);
void RowPassAvx2(const RowPlan* plan, const uint8_t* routine, const uint8_t* src, uint8_t* dst);

// The shuffle plan's columns from group firstGroup on; dst is the row's first column.
void ShuffleRowSsse3(const RowPlan* plan, const uint8_t* src, uint8_t* dst, uint32_t firstGroup);

// Every other sample of a row of 2 x n: the exact 2:1 reduction, on the SSE2 level and up.
void HalveRowSse2(const uint8_t* src, uint8_t* dst, uint32_t n);
void HalveRowAvx2(const uint8_t* src, uint8_t* dst, uint32_t n);
