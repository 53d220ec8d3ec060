// The exact 1:2 enlargement's kernels on the faster levels. Column 2i is sample i and
// column 2i + 1 the floor average of samples i and i + 1 for the first `blended` samples
// (DoubledBlends), sample i again for the rest, as the routine writes them. None reads
// past sample max(samples - 1, blended) or writes past column 2 x samples - 1, so a
// kernel also serves any leading part of a row. The last columns of a row of 16 samples
// or more may be written twice, with the same bytes.
#pragma once

#include <stdint.h>

namespace kaldrix {

// One source row to one destination row.
void DoubleRowSse2(const uint8_t* src, uint8_t* dst, uint32_t blended, uint32_t samples);
void DoubleRowAvx2(const uint8_t* src, uint8_t* dst, uint32_t blended, uint32_t samples);

// Two neighbouring source rows to the half blend of their doubled rows (the vertical
// blend kernels' arithmetic) and, unless lowerOut is null, the lower one's doubled row:
// a 1:2 enlargement's odd destination row and the even one below it in one pass, with
// no doubled row stored anywhere but in the destination.
void DoubleRowsSse2(const uint8_t* upper, const uint8_t* lower, uint8_t* blendOut,
                    uint8_t* lowerOut, uint32_t blended, uint32_t samples);
void DoubleRowsAvx2(const uint8_t* upper, const uint8_t* lower, uint8_t* blendOut,
                    uint8_t* lowerOut, uint32_t blended, uint32_t samples);
// The same with stores that bypass the cache, for destinations larger than the last-level
// cache, where cached stores would read every line first and evict the source rows.
void DoubleRowsStreamAvx2(const uint8_t* upper, const uint8_t* lower, uint8_t* blendOut,
                          uint8_t* lowerOut, uint32_t blended, uint32_t samples);

}  // namespace kaldrix
