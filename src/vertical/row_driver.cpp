/*
 * Produces destination rows from a small cache of two scaled source rows and one blend, so table
 * entries that repeat an offset and weight cost only a copy. Both entry points share one walk and
 * differ in the callable that scales a source row: the generated routine or the level's row pass.
 */
#include "vertical/row_driver.h"

#include "dispatch/scale_kernels.h"
#include "vertical/plane_job.h"
#include "vertical/row_kernels.h"
#include "vertical/run_row_routine.h"

namespace kaldrix {

namespace {

// Weight is the lower row's share in quarters. Zero must not come here: the default case would
// blend it as three quarters.
void Blend(uint32_t weight, const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n) {
  switch (weight) {
    case 1:
      BlendQuarter(upper, lower, out, n);
      break;
    case 2:
      BlendHalf(upper, lower, out, n);
      break;
    default:
      BlendThreeQuarters(upper, lower, out, n);
      break;
  }
}

// The walk over the rows, with `scaleRow(sourceRow, buffer)` scaling one source row.
template <typename ScaleRowFn>
int32_t WalkRows(const uint8_t* src, uint8_t* dst, uint8_t* current, uint8_t* next, uint8_t* blend,
                 int32_t rowLength, int32_t rowCount, int32_t srcStride, int32_t dstStride,
                 const TapEntry* rowTable, ScaleRowFn scaleRow) {
  const uint32_t n = static_cast<uint32_t>(rowLength);
  uint32_t currentRow = kNoRow;
  uint32_t nextRow = kNoRow;
  uint32_t lastWeight = 0;  // weight of the blend held in the blend buffer; 0: none
  uint8_t* out = dst;
  for (int32_t j = 0; j < rowCount; ++j) {
    const uint32_t offset = TapOffset(rowTable[j]);
    const uint32_t weight = TapWeight(rowTable[j]);
    // With a stride of 100, entries (0, weight 2) and (100, weight 0) scale rows 0 and 100 for the
    // first, then swap buffers for the second and scale nothing.
    if (offset != currentRow) {
      currentRow = offset;
      lastWeight = 0;
      if (nextRow == offset) {
        // Scaled already as the row below: take it over by swapping the buffers' roles.
        // nextRow keeps its value; rows only move down, so it cannot match again.
        uint8_t* t = current;
        current = next;
        next = t;
      } else {
        scaleRow(src + offset, current);
      }
    }
    const uint8_t* row = current;
    if (weight != 0) {
      // No bounds check here: the table may give a nonzero weight only where a row below exists.
      const uint32_t below = currentRow + static_cast<uint32_t>(srcStride);
      if (nextRow != below) {
        nextRow = below;
        scaleRow(src + below, next);
        lastWeight = 0;
      }
      if (lastWeight != weight) {
        Blend(weight, current, next, blend, n);
        lastWeight = weight;
      }
      row = blend;
    }
    CopyRow(row, out, n);
    out += dstStride;
  }
  // MMX registers overlay the x87 stack, so floating-point code run later would fail without this.
  __asm__ volatile("emms");
  return rowCount;
}

}  // namespace

int32_t ScalePlaneRows(const uint8_t* src, uint8_t* dst, uint8_t* current, uint8_t* next,
                       uint8_t* blend, int32_t rowLength, int32_t rowCount, int32_t srcStride,
                       int32_t dstStride, const TapEntry* rowTable, const uint8_t* routine) {
  return WalkRows(
      src, dst, current, next, blend, rowLength, rowCount, srcStride, dstStride, rowTable,
      [routine](const uint8_t* row, uint8_t* into) { RunRowRoutine(row, into, routine); });
}

// Walks all rowCount rows, reading neither the job's band nor srcPitch, so table offsets must
// count bytes.
int32_t ScalePlaneRowsWithoutCode(const PlaneJob& job, const ScaleKernels& kernels) {
  const RowPlan* plan = job.plan;
  const RowPassFn pass = kernels.rowPass;
  return WalkRows(
      job.src, job.dst, job.current, job.next, job.blend, job.rowLength, job.rowCount,
      job.srcStride, job.dstStride, job.rowTable,
      [plan, pass](const uint8_t* row, uint8_t* into) { pass(plan, nullptr, row, into); });
}

}  // namespace kaldrix
