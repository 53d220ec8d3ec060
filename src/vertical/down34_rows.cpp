#include "vertical/down34_rows.h"

#include "dispatch/down34_kernels.h"
#include "dispatch/scale_kernels.h"
#include "vertical/plane_job.h"

namespace kaldrix {

namespace {

// Entries j, j + 1 and j + 2 are rows r, r + 1 and r + 2 weighed 0, 1 and 2: the three
// destination rows that source rows r .. r + 3 make. A weight 2 entry means row r + 3 is
// in the plane: the table drops the weight on the last row.
inline bool StepAt(const TapEntry* table, int32_t j, uint32_t stride) {
  const TapEntry row = table[j];
  return TapWeight(row) == 0 && table[j + 1] == ((row + stride) | 1u << kTapWeightShift) &&
         table[j + 2] == ((row + 2 * stride) | 2u << kTapWeightShift);
}

}  // namespace

RowSpan ScaleDown34Rows(const PlaneJob& job, const ScaleKernels& kernels) {
  const RowSpan none{job.firstRow, job.firstRow};
  const RowPlan* plan = job.plan;
  if (job.rowFn != nullptr || job.channels != 1 || plan->kind != kRowPlanShuffle ||
      plan->down34Blocks == 0) {
    return none;
  }
  const Down34Kernels& down34 = Down34KernelsFor(kernels.level);
  if (down34.rows == nullptr) return none;
  const TapEntry* table = job.rowTable;
  const uint32_t stride = static_cast<uint32_t>(job.srcStride);
  const int32_t end = job.endRow;
  int32_t j = job.firstRow;
  // A band may start inside a step: its first rows up to the next step are the walk's.
  while (j + 3 <= end && j < job.firstRow + 2 && !StepAt(table, j, stride)) ++j;
  if (j + 3 > end || !StepAt(table, j, stride)) return none;
  const int32_t first = j;

  // Columns past the blocks (a width that is no multiple of 24, or a row that stops
  // following 3:4) take the per-group plan, rows 1 .. 3 into the row buffers, and the level's
  // blends.
  const uint32_t blocks = plan->down34Blocks;
  const uint32_t tailAt = 24 * blocks;
  const uint32_t tail = plan->width - tailAt;
  const ptrdiff_t pitch = job.srcPitch;
  const ptrdiff_t down = static_cast<ptrdiff_t>(stride) * pitch;
  while (j + 3 <= end && StepAt(table, j, stride)) {
    // Steps whose source rows follow on four at a time go to the kernel in one call (a
    // small plane is a few calls, not one per step); a step with columns past the blocks
    // goes alone, its tail after it.
    const uint32_t row = TapOffset(table[j]);
    uint32_t steps = 1;
    while (tail == 0 && j + 3 * int32_t(steps) + 3 <= end &&
           table[j + 3 * steps] == row + 4 * steps * stride &&
           StepAt(table, j + 3 * steps, stride)) {
      ++steps;
    }
    const uint8_t* top = job.src + static_cast<ptrdiff_t>(row) * pitch;
    uint8_t* const out = job.dst + job.dstStride * j;
    down34.rows(top, down, out, job.dstStride, blocks, steps);
    j += 3 * static_cast<int32_t>(steps);
    if (tail != 0) {
      uint8_t* const middle = out + job.dstStride;
      down34.tailRow(plan, top, out, 3 * blocks);
      down34.tailRow(plan, top + down, job.current, 3 * blocks);
      down34.tailRow(plan, top + 2 * down, job.next, 3 * blocks);
      down34.tailRow(plan, top + 3 * down, job.blend, 3 * blocks);
      kernels.blendQuarter(job.current + tailAt, job.next + tailAt, middle + tailAt, tail);
      kernels.blendHalf(job.next + tailAt, job.blend + tailAt, middle + job.dstStride + tailAt,
                        tail);
    }
  }
  return RowSpan{first, j};
}

}  // namespace kaldrix
