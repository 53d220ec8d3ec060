// The resampling engine's per-geometry plan: for each direction, which source samples each
// destination sample reads and with what integer weights, and the arithmetic that the two
// passes share. Built once per geometry and kept with the plane; docs/filters.md gives the
// method as formulas, with its bounds.
//
// Vertical pass first, on every byte x of the source row (channels interleaved), into a
// signed 16-bit intermediate with f fraction bits, neither clamped nor rounded twice:
//   t[x] = (sum_k wv_k s[r_k][x] + 2^(bv - f - 1)) >> (bv - f)
// then horizontal, rounded once and clamped to a byte:
//   d[j] = clamp((sum_k wh_k t[c_k] + 2^(bh + f - 1)) >> (bh + f), 0, 255)
// with each direction's weights in units of 2^b summing to exactly 2^b. The plan's bounds
// keep every partial sum inside 32 bits and t inside 16, so the order of the terms cannot
// change a result: every level writes the bytes of the plain kernels.
//
// Strong area reductions are runs instead (kTapRun): a destination sample covers a first
// and a last source sample partly and those between wholly, and the exact integer sum of
// the whole ones is divided once, so the plan does not grow with the ratio.
//
// Planes of 16-bit samples (sampleBytes 2) have plans of their own, the same windows and
// runs with int32 weights in larger units and an int32 intermediate with 2 fraction bits:
//   t[x] = (sum_k wv_k s[r_k][x] + 2^(bv - 3)) >> (bv - 2)
//   d[j] = clamp((sum_k wh_k t[c_k] + 2^(bh + 1)) >> (bh + 2), 0, 2^bits - 1)
// every product and partial sum exact in 64 bits, |t| < 2^20. Such a plan does not depend
// on bits, which sets the clamp alone: its bounds take samples up to 65535.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace kaldrix {

enum ResampleFilter : int32_t {
  kResampleArea = 1,
  kResampleCubic = 2,
  kResampleLanczos = 3,
};

enum TapKind : int32_t {
  kTapWeighted = 0,  // taps with weights
  kTapRun = 1,       // an area run: partial first and last samples, whole ones between
};

// The strongest reduction each filter serves in a direction (source samples per
// destination sample), where its +-1 bound is proven; 0: no limit.
int32_t MaxReduction(int32_t filter);
bool ReductionServed(int32_t filter, int32_t src, int32_t dst);

// Weighted area directions take at most this many taps; more become runs.
const uint32_t kAreaMaxWeightedTaps = 64;

// Words after the intermediate row (and after each destination's last tap) that the
// kernels may read with weight 0; kept at 0. Values of the int32 intermediate at 16 bits.
const uint32_t kIntermediateSlack = 64;

// The 16-bit plans' arithmetic (docs/filters.md): a weighted direction of T taps has
// weights in units of 2^b, b = min(ceil(log2 T) + 19, 30) vertically and one bit more,
// also at most 30, horizontally; 2 fraction bits between the passes.
const int32_t kDeepVerticalBits = 19;
const int32_t kDeepHorizontalBits = 20;
const int32_t kDeepMaxBits = 30;
const int32_t kDeepFractionBits = 2;
// The largest sample value the 16-bit plans' bounds allow for.
const int64_t kDeepSampleMax = 65535;

// Horizontal directions whose taps of eight neighbouring destination bytes (channels
// interleaved) lie close together also hold their weights by octets of lanes, for the
// kernels that gather a pair of taps for four lanes with one shuffle: per octet the word
// each half's loads start at, a shuffle that picks each lane's pair from those eight
// words, and per tap pair the eight lanes' weights.
// Lanes up to 16 words apart take two loads, the second 8 words on, and a shuffle of each.
struct LaneOctet {
  int32_t base[2];       // first word of lanes 0-3 and of lanes 4-7 (tap pair p: + 2pC)
  uint8_t pick[32];      // per half, for lane l: bytes 2d, 2d + 1, 2(d + C), 2(d + C) + 1 of
                         // the first load, 0x80 (none) for those of the second
  uint8_t pickHigh[32];  // the same bytes of the second load, less 16
};

// One direction. Offsets count bytes from the plan's first byte.
struct TapDirection {
  int32_t src, dst;
  int32_t kind;
  int32_t unitBits;  // weights in units of 2^unitBits (weighted)
  uint32_t taps;     // the window every destination sample reads, first .. first + taps - 1
  uint32_t stride;   // weights per destination sample in the array: taps rounded up to 8
  // The most any destination sample's positive weights, negative weights and absolute
  // values add up to, in units: the overflow bounds.
  int64_t positive, negative, absolute;
  uint32_t firstOffset;  // int32_t[dst]: each window's first source sample (runs: first)
  // Horizontal only, 0 where the lanes are not close enough: LaneOctet[octets], then
  // int16_t[octets][pairs][8][2], each lane's weights of tap pair p.
  uint32_t octetOffset, octetWeightOffset;
  uint32_t octets;
  uint32_t octetWords;  // 8: every lane's pair in the first load; 16: two loads
  // Horizontal only, one channel reduced by exactly 2, 3 or 4 (R) in an 8-bit plan: the
  // destination samples sharedFrom .. sharedTo - 1 start at R j + (first[sharedFrom] - R
  // sharedFrom) and weigh alike, for the kernels that lay such a row out by phases; both 0
  // elsewhere. Derived from the arrays, so not hashed.
  uint32_t sharedFrom, sharedTo;
  // int16_t[dst][stride] (weighted; int32_t at 16 bits); for runs int32_t[dst][3]: the last
  // source sample, and
  // the first's and the last's overlaps with the destination sample, where a source
  // sample is D long and a destination sample S (the whole ones between weigh D each).
  uint32_t weightOffset;
};

struct ResamplePlan {
  int32_t filter;
  int32_t srcWidth, srcHeight, dstWidth, dstHeight, channels;
  uint32_t rowLength;       // source bytes per row
  uint32_t lanes;           // destination bytes per row
  int32_t fractionBits;     // f
  int32_t verticalShift;    // bv - f
  int32_t horizontalShift;  // bh + f
  // The area filter's box plans: one channel reduced by 1, 2, 4, 8 or 16 exactly each way
  // (not 1 both ways), log2 of each, else -1.
  int32_t boxShiftX, boxShiftY;
  // 1: 8-bit samples, int16 weights and intermediate; 2: 16-bit samples, int32 weights and
  // intermediate (no box plans, no octets).
  int32_t sampleBytes;
  TapDirection h, v;
  uint32_t bytes;  // the block's size
};

inline const int32_t* TapFirst(const ResamplePlan* plan, const TapDirection& d) {
  return reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(plan) + d.firstOffset);
}
inline const int16_t* TapWeights(const ResamplePlan* plan, const TapDirection& d) {
  return reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(plan) + d.weightOffset);
}
// The weights of a 16-bit plan's weighted direction: int32_t[dst][stride].
inline const int32_t* TapWeights32(const ResamplePlan* plan, const TapDirection& d) {
  return reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(plan) + d.weightOffset);
}
inline const LaneOctet* Octets(const ResamplePlan* plan) {
  return reinterpret_cast<const LaneOctet*>(reinterpret_cast<const uint8_t*>(plan) +
                                            plan->h.octetOffset);
}
inline const int16_t* OctetWeights(const ResamplePlan* plan) {
  return reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(plan) +
                                          plan->h.octetWeightOffset);
}
inline const int32_t* RunEnds(const ResamplePlan* plan, const TapDirection& d) {
  return reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(plan) + d.weightOffset);
}

// Bytes of the plan block, in 64 bits: above 0xFFFFFFFF the geometry cannot be served.
// Sizes positive, channels 1..4, the filter one of ResampleFilter and the reductions
// served; sampleBytes 1 or 2.
uint64_t ResamplePlanBytes(int32_t filter, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                           int32_t dstHeight, int32_t channels, int32_t sampleBytes = 1);
// Fills a block of ResamplePlanBytes() bytes.
void BuildResamplePlan(int32_t filter, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                       int32_t dstHeight, int32_t channels, ResamplePlan* plan,
                       int32_t sampleBytes = 1);

// One band's scratch: the intermediate row, the row pointers, the runs' column sums.
uint64_t ResampleScratchBytes(const ResamplePlan* plan);

// A plane's plan, owned like the plane's other blocks: kept while the geometry stays the
// same, grown only when a new one needs more.
struct ResamplePlane {
  ResamplePlan* plan;
  uint32_t planBytes;
};

// Makes plane->plan describe the geometry; false (the plane then holds no plan) when its
// block cannot be had or would pass 32 bits. No allocation when the geometry is cached.
bool ResamplePlanePrepare(ResamplePlane* plane, int32_t filter, int32_t srcWidth, int32_t srcHeight,
                          int32_t dstWidth, int32_t dstHeight, int32_t channels,
                          int32_t sampleBytes = 1);
void ResamplePlaneRelease(ResamplePlane* plane);

// A hash of everything the plan holds apart from its block size (FNV-1a over the header's
// fields and both directions' arrays), which the tests compare across builds.
uint64_t PlanHash(const ResamplePlan* plan);

}  // namespace kaldrix
