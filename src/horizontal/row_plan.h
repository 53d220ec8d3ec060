// The row pass as data, for the levels that resample a row with byte shuffles instead of
// the generated routine. Built once per geometry from the column table, beside the
// routine, and read by every row of every call until the geometry changes.
//
// Each group of eight destination columns reads one or two 16-byte windows of the source
// row, each lying wholly inside the row. A shuffle mask per window gathers, for column k,
// the pair (A, B) = (s[i], s[i + 1]) into bytes 2k and 2k + 1 (B = A where the column is
// not blended; 0x80 zeroes a byte the other window supplies), and the weight bytes
// (4 - w, w) turn the pair into (4 - w) * A + w * B in one multiply-add; shifted right by
// two that is floor(((4 - w) * A + w * B) / 4), which is exactly the routine's chain of
// floor averages for w = 1, 2 and 3. The last (width mod 8) columns take weight 0, as in
// the routine.
#pragma once

#include <stdint.h>

#include "tables/tap_entry.h"

namespace kaldrix {

enum RowPlanKind : uint32_t {
  kRowPlanRoutine,  // a gather plan (below) that the routine beats: levels that may run
                    // generated code run it; the gather arrays are filled all the same
  kRowPlanCopy,     // equal widths: the row is copied
  kRowPlanHalve,    // exactly half the width: every other sample, unblended
  kRowPlanShuffle,  // one or two windows per group, as above
  kRowPlanGather,   // reductions too strong for two windows: each pair loaded on its own
  kRowPlanNarrow,   // rows under 16 samples: one window of the whole row (see below)
  kRowPlanDouble,   // exactly twice the width: each sample, then its average with the next
};

// The block is this header followed by the per-group arrays, each group's entries
// contiguous so that two neighbouring groups' masks load as one 32-byte value.
struct RowPlan {
  uint32_t kind;
  uint32_t width;    // destination columns
  uint32_t groups;   // groups of eight columns, the last one possibly partial
  uint32_t windows;  // 1 or 2 for kRowPlanShuffle
  // A narrow plan's one window is two loads of `piece` bytes (8, 4, 2 or 1), at the row's
  // start and ending at its last sample, side by side: no load passes the row, and the
  // masks index that pair of pieces rather than the row.
  uint32_t srcWidth;
  uint32_t piece;
  // The plane's column block (ColumnBlockBytes), for the levels' column walks; set by
  // whoever prepares the plane.
  const TapEntry* columns;
  // A shuffle plan whose groups repeat: group g + cycle has group g's masks and weights
  // and windows cycleStep samples further on, for every g + cycle below cycleGroups. An
  // exact ratio does this (3:4 every 3 groups, 1:2 and 2:3 every group) until the windows
  // meet the row's end; the levels then keep one cycle's masks in registers instead of
  // loading each group's. cycle is 0 when the plan has no such period.
  uint32_t cycle;
  uint32_t cycleGroups;
  int32_t cycleStep;
  // A shuffle plan's leading blocks of 24 columns from 32 samples that an exact 3:4
  // reduction makes (Down34Blocks); the levels with a byte shuffle run them with the
  // 3:4 kernels, the per-group plan after them. 0 for every other plan.
  uint32_t down34Blocks;
};

// Per-group arrays inside the block, at offsets that depend on the group count alone.
// A gather plan keeps, in place of the two masks, the source index of each column's
// 16-bit pair load: columns 0..3 in the first mask's 16 bytes, 4..7 in the second's.
struct RowPlanArrays {
  int32_t* window[2];  // source index of each 16-byte window
  uint8_t* mask[2];    // 16 shuffle bytes per group and window
  uint8_t* weights;    // 16 bytes per group: (4 - w, w) per column
};

const uint32_t kRowPlanHeaderBytes = 64;
static_assert(sizeof(RowPlan) <= kRowPlanHeaderBytes, "the plan's header outgrew its room");
const uint32_t kRowPlanGroupBytes = 2 * 4 + 3 * 16;

inline uint32_t RowPlanGroups(uint32_t dstWidth) { return (dstWidth + 7) / 8; }

// A size that depends on the destination width alone, so the plan block grows by the same
// rule as the code buffer. Computed in 64 bits: above 0xFFFFFFFF cannot be served.
// The arrays start on the next 32-byte boundary after the header, wherever the heap put
// the block, so that the AVX2 pass's 32-byte loads of two groups never straddle a cache line.
const uint32_t kRowPlanArrayAlign = 32;
inline uint64_t RowPlanBytes(uint32_t dstWidth) {
  return kRowPlanHeaderBytes + (kRowPlanArrayAlign - 1) +
         uint64_t{RowPlanGroups(dstWidth)} * kRowPlanGroupBytes;
}

// Inline: every row of every level's pass asks for it.
inline RowPlanArrays PlanArrays(RowPlan* plan) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(plan) + kRowPlanHeaderBytes;
  uint8_t* p = reinterpret_cast<uint8_t*>((at + kRowPlanArrayAlign - 1) &
                                          ~uintptr_t{kRowPlanArrayAlign - 1});
  const uint32_t g = plan->groups;
  RowPlanArrays arrays;
  arrays.mask[0] = p;
  arrays.mask[1] = p + 16 * g;
  arrays.weights = p + 32 * g;
  arrays.window[0] = reinterpret_cast<int32_t*>(p + 48 * g);
  arrays.window[1] = reinterpret_cast<int32_t*>(p + 52 * g);
  return arrays;
}
inline const RowPlanArrays PlanArrays(const RowPlan* plan) {
  return PlanArrays(const_cast<RowPlan*>(plan));
}

// The longest cycle of groups the levels have a kernel for: a column period that makes 1,
// 2, 3 or 4 whole groups (1, 2, 3, 4, 6, 8, 12, 16, 24 or 32 columns).
const uint32_t kMaxPlanCycle = 4;

// Sets the plan's cycle from its planned groups (0 unless it is a shuffle plan whose
// leading groups repeat); every builder of a plan calls it last.
void FindPlanCycle(RowPlan* plan);

// How many 24-column blocks from column 0 follow the exact 3:4 pattern (see
// horizontal/down34.h) in whole groups, each block's 32 samples inside the row.
uint32_t Down34Blocks(int32_t srcWidth, int32_t dstWidth, const TapEntry* columns);

// Fills the plan for srcWidth columns to dstWidth from the column table (stride 1).
void BuildRowPlan(int32_t srcWidth, int32_t dstWidth, const TapEntry* columns, RowPlan* plan);

// The same for rows of `channels` (2 to 4) interleaved samples, planned over bytes: the
// block needs RowPlanBytes(dstWidth x channels). A copy, a shuffle, or kRowPlanRoutine when
// no shuffle fits, where the row pass takes the channels apart and runs the routine on each.
void BuildInterleavedRowPlan(int32_t srcWidth, int32_t dstWidth, int32_t channels,
                             const TapEntry* columns, RowPlan* plan);

// The column block: the column table as the column walks read it, with the weights of the
// last (width mod 8) columns cleared since the routine never blends them. Its size
// depends on the destination width alone, so it grows by the rule of the plan block.
inline uint64_t ColumnBlockBytes(uint32_t dstWidth) { return 4 * uint64_t{dstWidth}; }
void BuildColumnBlock(int32_t dstWidth, const TapEntry* columns, TapEntry* block);

// How many leading samples of a doubled row of srcWidth samples are blended with the next
// one: all but the last, which has no next, and all but those whose odd column falls in
// the unblended last (width mod 8) columns. Column 2i + 1 is blended where i is below it.
inline uint32_t DoubledBlends(uint32_t srcWidth) {
  const uint32_t unblended = srcWidth % 4 > 1 ? srcWidth % 4 : 1;
  return srcWidth > unblended ? srcWidth - unblended : 0;
}

}  // namespace kaldrix
