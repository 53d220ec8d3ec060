#include "area/area_scale.h"

#include "platform/platform.h"

namespace kaldrix {

namespace {

inline uint8_t* AlignUp(uint8_t* p, uintptr_t to) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + to - 1) & ~(to - 1));
}

inline uint64_t AlignBytes(uint64_t bytes) { return (bytes + 31) & ~uint64_t{31}; }

}  // namespace

void AreaScaleBand(const AreaPlan* plan, const AreaKernels& kernels, const uint8_t* src,
                   ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int32_t j0, int32_t j1,
                   void* scratch) {
  const uint32_t channels = static_cast<uint32_t>(plan->channels);
  const uint32_t width = static_cast<uint32_t>(plan->srcWidth);
  // The scratch layout of AreaScratchBytes: by channel, interleaved, row pointers.
  uint8_t* at = AlignUp(static_cast<uint8_t*>(scratch), 32);
  uint16_t* planar = reinterpret_cast<uint16_t*>(at);
  at += AlignBytes((uint64_t{channels} * (width + 1) + kAreaWindowSlack) * 2);
  uint16_t* interleaved = channels > 1 ? reinterpret_cast<uint16_t*>(at) : planar;
  if (channels > 1) at += AlignBytes(uint64_t{width} * channels * 2);
  const uint8_t** rows = reinterpret_cast<const uint8_t**>(at);

  // The word after each channel's row, which padding taps of weight 0 read.
  for (uint32_t c = 0; c < channels; ++c) planar[c * plan->channelStride + width] = 0;
  // And the words after the last, which a whole window may read (with weight 0).
  for (uint32_t k = 0; k < kAreaWindowSlack; ++k) planar[channels * plan->channelStride + k] = 0;

  if (plan->boxShiftY >= 0) {
    // Box plans: each destination row from its ky whole source rows.
    const int32_t ky = 1 << plan->boxShiftY;
    for (int32_t j = j0; j < j1; ++j) {
      for (int32_t k = 0; k < ky; ++k) rows[k] = src + (j * ky + k) * srcStride;
      kernels.box(plan, rows, dst + j * dstStride);
    }
    return;
  }
  const AreaPlanArrays a = AreaArrays(plan);
  const uint32_t taps = 2 * plan->vPairs;
  const int32_t lastRow = plan->srcHeight - 1;
  for (int32_t j = j0; j < j1; ++j) {
    // A window wider than the source repeats its last row with weight 0.
    for (uint32_t k = 0; k < taps; ++k) {
      int32_t r = a.firstRow[j] + static_cast<int32_t>(k);
      if (r > lastRow) r = lastRow;
      rows[k] = src + r * srcStride;
    }
    kernels.vertical(rows, a.vWeights + static_cast<uint64_t>(j) * plan->vPairs, plan->vPairs,
                     plan->rowLength, interleaved);
    if (channels > 1) kernels.split(interleaved, width, plan->channels, planar);
    kernels.horizontal(plan, planar, dst + j * dstStride);
  }
}

bool AreaPlanePrepare(AreaPlane* plane, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                      int32_t dstHeight, int32_t channels) {
  const AreaPlan* plan = plane->plan;
  if (plan && plan->srcWidth == srcWidth && plan->srcHeight == srcHeight &&
      plan->dstWidth == dstWidth && plan->dstHeight == dstHeight && plan->channels == channels) {
    return true;
  }
  if (!HoldHeapBlock(&plane->plan, &plane->planBytes,
                     AreaPlanBytes(srcWidth, srcHeight, dstWidth, dstHeight, channels))) {
    return false;
  }
  BuildAreaPlan(srcWidth, srcHeight, dstWidth, dstHeight, channels, plane->plan);
  return true;
}

void AreaPlaneRelease(AreaPlane* plane) {
  if (plane->plan) HeapRelease(plane->plan);
  plane->plan = nullptr;
  plane->planBytes = 0;
}

}  // namespace kaldrix
