// The exact 3:4 reduction's kernels. Every 4 samples s0..s3 make 3 columns:
//   c0 = s0,  c1 = (3 s1 + s2) >> 2,  c2 = (2 s2 + 2 s3) >> 2,
// the plan's (4 - w) * A + w * B >> 2 for the weights 0, 1 and 2 that such a column table
// holds. pmaddubsw forms them from the samples as they lie, with no gathering shuffle: on
// the row it pairs (s0, s1) and (s2, s3) with weights (4, 0) and (2, 2), giving c0 and c2;
// on the row one sample on, (s1, s2) with (3, 1), giving c1 (and (s3, s4) with (0, 0)).
// One byte shuffle then interleaves the columns.
//
// A block is 32 samples to 24 columns. The kernels read samples [0, 32 x blocks) and no
// more, and write exactly 24 x blocks bytes per destination row.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace kaldrix {

void Down34RowSsse3(const uint8_t* src, uint8_t* dst, uint32_t blocks);
void Down34RowAvx2(const uint8_t* src, uint8_t* dst, uint32_t blocks);

// Four source rows to three destination rows, `steps` times: row 0 is source row 0's
// columns, row 1 the quarter blend of rows 1 and 2's, row 2 the half blend of rows 2 and
// 3's, with the blend kernels' arithmetic (half(half(U) + half(L)) + half(U), and
// half(U) + half(L)) applied to the columns, so the bytes are those of the row pass
// followed by the blends. Source rows lie srcPitch bytes apart, destination rows
// dstStride; each step moves on four source rows and three destination rows.
void Down34RowsSsse3(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstStride,
                     uint32_t blocks, uint32_t steps);
void Down34RowsAvx2(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstStride,
                    uint32_t blocks, uint32_t steps);

}  // namespace kaldrix
