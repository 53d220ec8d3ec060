// Scaling one strided plane of 1 to 4 interleaved channels with the area filter, a band of
// destination rows at a time. Each destination row is computed from the source alone (no
// state carries from row to row), so any split into bands writes the bytes of the whole.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "area/area_plan.h"
#include "dispatch/area_kernels.h"

namespace kaldrix {

// Destination rows [j0, j1) of the plan's geometry. Reads only each source row's
// rowLength bytes and writes only each destination row's lanes bytes. scratch is
// AreaScratchBytes() bytes of the band's own (bands running at once need one each).
void AreaScaleBand(const AreaPlan* plan, const AreaKernels& kernels, const uint8_t* src,
                   ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int32_t j0, int32_t j1,
                   void* scratch);

// A plane's area plan, owned like the plane's other blocks: from HeapAllocate, kept while
// the geometry stays the same, grown only when a new one needs more.
struct AreaPlane {
  AreaPlan* plan;
  uint32_t planBytes;  // the block's size
};

// Makes plane->plan describe the geometry; false (the plane then holds no plan) when its
// block cannot be had or would pass 32 bits. No allocation when the geometry is cached.
bool AreaPlanePrepare(AreaPlane* plane, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                      int32_t dstHeight, int32_t channels);
void AreaPlaneRelease(AreaPlane* plane);

}  // namespace kaldrix
