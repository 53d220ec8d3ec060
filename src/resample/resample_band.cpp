/*
 * Produces destination rows j0 up to but not including j1, for 8-bit and 16-bit samples. In the
 * weighted path, a vertical step combines source rows into one row of intermediate values in
 * scratch, and a horizontal step turns that row into destination samples. One template drives both
 * sample sizes, with a traits struct supplying types, weights and kernels. 8-bit box plans skip
 * the intermediate and go straight from source rows to the destination.
 */
#include "resample/resample_band.h"

#include "resample/deep_kernels.h"
#include "resample/resample_kernels.h"

namespace kaldrix {

namespace {

// The mask works only when `to` is a power of two. The result can lie up to to - 1 bytes further
// on, so scratch needs that much spare room: with to = 32, address 0x1005 becomes 0x1020.
inline uint8_t* AlignUp(uint8_t* p, uintptr_t to) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + to - 1) & ~(to - 1));
}

// Rounding each region's size to 32 keeps the next region aligned too: 33 bytes take 64, 32 stay
// 32.
inline uint64_t AlignBytes(uint64_t bytes) { return (bytes + 31) & ~uint64_t{31}; }

// What the band driver needs of a sample size: its intermediate, its kernels and their
// runs, and the clamp of the last pass (255 at 8 bits).
struct BytePasses {
  typedef uint8_t Sample;
  typedef int16_t Value;
  typedef int16_t Weight;
  typedef ResampleKernels Kernels;
  static const int16_t* Weights(const ResamplePlan* plan) { return TapWeights(plan, plan->v); }
  static ResampleHorizontalFn Horizontal(const ResamplePlan* plan, const Kernels& kernels) {
    if (plan->h.kind == kTapRun) return ResampleHorizontalRun;
    // The octet kernel is optional: a null pointer falls through to the kernel for the channel
    // count.
    if (plan->h.octetOffset != 0 && kernels.octets) return kernels.octets;
    return kernels.horizontal[plan->channels - 1];
  }
  static void RunDown(const ResamplePlan* plan, const uint8_t* src, ptrdiff_t stride, int32_t j,
                      uint64_t* sums, int16_t* t) {
    ResampleVerticalRun(plan, src, stride, j, sums, t);
  }
  // The unnamed last parameter is the maximum, accepted only so that WeightedBand can call both
  // traits alike.
  static void Row(ResampleHorizontalFn fn, const ResamplePlan* plan, const int16_t* t, uint8_t* dst,
                  int32_t) {
    fn(plan, t, dst);
  }
};

struct DeepPasses {
  typedef uint16_t Sample;
  typedef int32_t Value;
  typedef int32_t Weight;
  typedef DeepKernels Kernels;
  static const int32_t* Weights(const ResamplePlan* plan) { return TapWeights32(plan, plan->v); }
  static DeepHorizontalFn Horizontal(const ResamplePlan* plan, const Kernels& kernels) {
    if (plan->h.kind == kTapRun) return DeepHorizontalRun;
    return kernels.horizontal[plan->channels - 1];
  }
  static void RunDown(const ResamplePlan* plan, const uint16_t* src, ptrdiff_t stride, int32_t j,
                      uint64_t* sums, int32_t* t) {
    DeepVerticalRun(plan, src, stride, j, sums, t);
  }
  static void Row(DeepHorizontalFn fn, const ResamplePlan* plan, const int32_t* t, uint16_t* dst,
                  int32_t maxValue) {
    fn(plan, t, dst, maxValue);
  }
};

template <typename Passes>
void WeightedBand(const ResamplePlan* plan, const typename Passes::Kernels& kernels,
                  const typename Passes::Sample* src, ptrdiff_t srcStride,
                  typename Passes::Sample* dst, ptrdiff_t dstStride, int32_t j0, int32_t j1,
                  void* scratch, int32_t maxValue) {
  typedef typename Passes::Sample Sample;
  typedef typename Passes::Value Value;
  const uint32_t row = plan->rowLength;
  // The scratch layout of ResampleScratchBytes: the intermediate, row pointers, sums.
  uint8_t* at = AlignUp(static_cast<uint8_t*>(scratch), 32);
  Value* t = reinterpret_cast<Value*>(at);
  at += AlignBytes((uint64_t{row} + kIntermediateSlack) * sizeof(Value));
  const Sample** rows = reinterpret_cast<const Sample**>(at);
  // An odd window fills taps + 1 pointers, which the two extra entries cover.
  at += AlignBytes((uint64_t{plan->v.taps} + 2) * sizeof(const Sample*));
  uint64_t* sums = reinterpret_cast<uint64_t*>(at);

  // The values past the row, which taps of weight 0 may read.
  for (uint32_t k = 0; k < kIntermediateSlack; ++k) t[row + k] = 0;

  const TapDirection& v = plan->v;
  const int32_t* firstRow = TapFirst(plan, v);
  const typename Passes::Weight* vWeights = Passes::Weights(plan);
  // Rounds up, so 5 taps make 3 pairs and the kernel is handed 6 rows.
  const uint32_t pairs = (v.taps + 1) / 2;
  const int32_t lastRow = plan->srcHeight - 1;
  const auto horizontal = Passes::Horizontal(plan, kernels);
  const uint8_t* srcBytes = reinterpret_cast<const uint8_t*>(src);
  uint8_t* dstBytes = reinterpret_cast<uint8_t*>(dst);
  for (int32_t j = j0; j < j1; ++j) {
    if (v.kind == kTapRun) {
      Passes::RunDown(plan, src, srcStride, j, sums, t);
    } else {
      // An odd window's last pair repeats the last row it may, with weight 0.
      for (uint32_t k = 0; k < 2 * pairs; ++k) {
        int32_t r = firstRow[j] + static_cast<int32_t>(k);
        // With srcHeight 10, firstRow 5 and 5 taps, k = 5 would name row 10, past the plane; it
        // becomes row 9.
        if (r > lastRow) r = lastRow;
        rows[k] = reinterpret_cast<const Sample*>(srcBytes + r * srcStride);
      }
      kernels.vertical(rows, vWeights + static_cast<size_t>(j) * v.stride, pairs, row,
                       plan->verticalShift, t);
    }
    // dst is indexed by j itself, so it must point at destination row 0, not at row j0.
    Passes::Row(horizontal, plan, t, reinterpret_cast<Sample*>(dstBytes + j * dstStride), maxValue);
  }
  // MMX registers share the x87 register stack, so later floating-point code would fail without
  // this. Once after the last row is enough.
  if (kernels.leavesMmxState) __asm__ volatile("emms");
}

}  // namespace

void ResampleBand(const ResamplePlan* plan, const ResampleKernels& kernels, const uint8_t* src,
                  ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int32_t j0, int32_t j1,
                  void* scratch) {
  if (plan->boxShiftY >= 0) {
    // Box plans: each destination row from its ky whole source rows.
    uint8_t* at = AlignUp(static_cast<uint8_t*>(scratch), 32);
    // Steps over the intermediate's space, 2 bytes per int16_t, so the row pointers start where
    // WeightedBand puts them.
    at += AlignBytes((uint64_t{plan->rowLength} + kIntermediateSlack) * 2);
    const uint8_t** rows = reinterpret_cast<const uint8_t**>(at);
    const int32_t ky = 1 << plan->boxShiftY;
    for (int32_t j = j0; j < j1; ++j) {
      // With boxShiftY = 2, ky is 4 and j = 3 reads rows 12 to 15. Nothing clamps here, so the
      // source must hold ky rows for each destination row.
      for (int32_t k = 0; k < ky; ++k) rows[k] = src + (j * ky + k) * srcStride;
      kernels.box(plan, rows, dst + j * dstStride);
    }
    // This path returns before WeightedBand, so it has to clear the MMX state itself.
    if (kernels.leavesMmxState) __asm__ volatile("emms");
    return;
  }
  WeightedBand<BytePasses>(plan, kernels, src, srcStride, dst, dstStride, j0, j1, scratch, 255);
}

void ResampleDeepBand(const ResamplePlan* plan, const DeepKernels& kernels, const uint16_t* src,
                      ptrdiff_t srcStride, uint16_t* dst, ptrdiff_t dstStride, int32_t j0,
                      int32_t j1, void* scratch, int32_t maxValue) {
  WeightedBand<DeepPasses>(plan, kernels, src, srcStride, dst, dstStride, j0, j1, scratch,
                           maxValue);
}

}  // namespace kaldrix
