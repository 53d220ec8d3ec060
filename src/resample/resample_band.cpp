#include "resample/resample_band.h"

namespace kaldrix {

namespace {

inline uint8_t* AlignUp(uint8_t* p, uintptr_t to) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + to - 1) & ~(to - 1));
}

inline uint64_t AlignBytes(uint64_t bytes) { return (bytes + 31) & ~uint64_t{31}; }

}  // namespace

void ResampleBand(const ResamplePlan* plan, const ResampleKernels& kernels, const uint8_t* src,
                  ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int32_t j0, int32_t j1,
                  void* scratch) {
  const uint32_t row = plan->rowLength;
  // The scratch layout of ResampleScratchBytes: the intermediate, row pointers, sums.
  uint8_t* at = AlignUp(static_cast<uint8_t*>(scratch), 32);
  int16_t* t = reinterpret_cast<int16_t*>(at);
  at += AlignBytes((uint64_t{row} + kIntermediateSlack) * 2);
  const uint8_t** rows = reinterpret_cast<const uint8_t**>(at);
  at += AlignBytes((uint64_t{plan->v.taps} + 2) * sizeof(const uint8_t*));
  uint64_t* sums = reinterpret_cast<uint64_t*>(at);

  if (plan->boxShiftY >= 0) {
    // Box plans: each destination row from its ky whole source rows.
    const int32_t ky = 1 << plan->boxShiftY;
    for (int32_t j = j0; j < j1; ++j) {
      for (int32_t k = 0; k < ky; ++k) rows[k] = src + (j * ky + k) * srcStride;
      kernels.box(plan, rows, dst + j * dstStride);
    }
    if (kernels.leavesMmxState) __asm__ volatile("emms");
    return;
  }
  // The words past the row, which taps of weight 0 may read.
  for (uint32_t k = 0; k < kIntermediateSlack; ++k) t[row + k] = 0;

  const TapDirection& v = plan->v;
  const int32_t* firstRow = TapFirst(plan, v);
  const int16_t* vWeights = TapWeights(plan, v);
  const uint32_t pairs = (v.taps + 1) / 2;
  const int32_t lastRow = plan->srcHeight - 1;
  ResampleHorizontalFn horizontal = kernels.horizontal[plan->channels - 1];
  if (plan->h.kind == kTapRun) {
    horizontal = ResampleHorizontalRun;
  } else if (plan->h.octetOffset != 0 && kernels.octets) {
    horizontal = kernels.octets;
  }
  for (int32_t j = j0; j < j1; ++j) {
    if (v.kind == kTapRun) {
      ResampleVerticalRun(plan, src, srcStride, j, sums, t);
    } else {
      // An odd window's last pair repeats the last row it may, with weight 0.
      for (uint32_t k = 0; k < 2 * pairs; ++k) {
        int32_t r = firstRow[j] + static_cast<int32_t>(k);
        if (r > lastRow) r = lastRow;
        rows[k] = src + r * srcStride;
      }
      kernels.vertical(rows, vWeights + static_cast<size_t>(j) * v.stride, pairs, row,
                       plan->verticalShift, t);
    }
    horizontal(plan, t, dst + j * dstStride);
  }
  if (kernels.leavesMmxState) __asm__ volatile("emms");
}

}  // namespace kaldrix
