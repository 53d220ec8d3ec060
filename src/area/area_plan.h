// The area filter's per-geometry plan: which source samples each destination sample reads
// in each direction, and with what weights. Built once per geometry and kept with the
// plane; every row of every call reads it.
//
// The arithmetic (README, "The area filter"): each direction's weights are integers in
// units of 2^14 that sum exactly to 2^14 for every destination sample, so flat input stays
// flat. The vertical pass runs first, on whole source rows:
//   t[x] = (sum_k wv_k * s[r_k][x] + 2^7) >> 8         (16 bits: 6 fraction bits, <= 16320)
// and the horizontal pass rounds once more, to the result:
//   d[j] = (sum_k wh_k * t[c_k] + 2^19) >> 20
// Both sums are exact in 32 bits (below 2^28), whatever the order of their terms, so every
// level that forms them is the same bytes as the plain loops.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace kaldrix {

const int32_t kAreaWeightBits = 14;
const int32_t kAreaUnit = 1 << kAreaWeightBits;
// The vertical pass keeps 6 of its 14 fraction bits; the horizontal one drops the rest.
const int32_t kAreaVerticalShift = 8;
const int32_t kAreaFinalShift = 2 * kAreaWeightBits - kAreaVerticalShift;

// Lanes whose taps take at most this many pairs have their weights as one window too.
const uint32_t kAreaWindowPairs = 4;
// Words past the intermediate a window may read, which the driver keeps at 0.
const uint32_t kAreaWindowSlack = 8;

// Horizontal lanes (one per destination byte, channels interleaved) come in groups of
// eight: one AVX2 gather, two SSE2 halves.
const uint32_t kAreaGroupLanes = 8;

// The plan block: this header, then the arrays, at offsets computed from the header alone.
struct AreaPlan {
  int32_t srcWidth, srcHeight, dstWidth, dstHeight, channels;
  uint32_t rowLength;  // source bytes per row: srcWidth x channels
  uint32_t lanes;      // destination bytes per row: dstWidth x channels
  uint32_t groups;     // groups of eight lanes, the last one possibly partial
  uint32_t hPairs;     // horizontal taps per lane, in pairs (the last tap may weigh 0)
  uint32_t vPairs;     // vertical taps per destination row, in pairs
  // Words per channel row of the intermediate: srcWidth, and a zero word that a padding
  // tap of weight 0 may read.
  uint32_t channelStride;
  // One channel reduced by 1, 2, 4, 8 or 16 exactly in each direction (not 1 both ways):
  // every weight is then 2^14 / k, and the method is exactly the box mean rounded half up,
  // (sum of the kx x ky samples + kx ky / 2) >> log2(kx ky), which the box kernels compute
  // with plain integer sums. log2 kx and log2 ky, or both -1 where the plan is no box.
  int32_t boxShiftX, boxShiftY;
};

// Each tap pair is one 32-bit word: the first tap's weight in the low half, the second's in
// the high half, as pmaddwd takes them.
struct AreaPlanArrays {
  int32_t* laneIndex;  // [groups * 8] first intermediate word of each lane's taps
  uint32_t* hWeights;  // [groups][hPairs][8]
  // Where a lane's taps fit one 8-word window (hPairs <= kAreaWindowPairs): each lane's
  // weights as 8 words, unused ones 0, for the kernels that load the window whole.
  uint16_t* hWindow;   // [groups * 8][8]
  int32_t* firstRow;   // [dstHeight] first source row of each destination row's taps
  uint32_t* vWeights;  // [dstHeight][vPairs]
};

AreaPlanArrays AreaArrays(AreaPlan* plan);
inline AreaPlanArrays AreaArrays(const AreaPlan* plan) {
  return AreaArrays(const_cast<AreaPlan*>(plan));
}

// Taps per destination sample of one direction: 2 where it is blended (S <= 2D), else the
// most source samples any destination interval touches.
uint32_t AreaTaps(int32_t src, int32_t dst);

// Bytes of the plan block and of one band's scratch, in 64 bits: above 0xFFFFFFFF the
// geometry cannot be served. Sizes must be positive and channels 1..4.
uint64_t AreaPlanBytes(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                       int32_t channels);
uint64_t AreaScratchBytes(int32_t srcWidth, int32_t srcHeight, int32_t dstHeight, int32_t channels);

// Fills a block of AreaPlanBytes() bytes.
void BuildAreaPlan(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                   int32_t channels, AreaPlan* plan);

// One direction's window for destination sample j: the taps read source samples
// first .. first + taps - 1. The window lies inside the source (first + taps <= src) when
// taps <= src; a wider one starts at 0.
int32_t AreaWindowFirst(int32_t src, int32_t dst, int32_t j, uint32_t taps);
// The weight of source sample i (any index) in destination sample j, in units of 2^14;
// 0 for samples j does not reach. Those of each j sum to 2^14.
uint16_t AreaWeight(int32_t src, int32_t dst, int32_t j, int64_t i);

}  // namespace kaldrix
