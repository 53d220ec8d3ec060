// The exact 1:2 enlargement in both directions on the faster levels. Each destination
// row pair below the first is the half blend of two doubled source rows and the lower
// one's doubled row, both written by one kernel that doubles the two source rows in
// registers: no doubled row is stored in a buffer and copied out, and none is read back.
// A source row is doubled twice (as the lower row of one pair and the upper of the next),
// which costs less than storing it once more and loading it again.
#include "vertical/double_walk.h"

#include "dispatch/double_kernels.h"
#include "dispatch/scale_kernels.h"
#include "dispatch/stream_kernels.h"
#include "vertical/plane_job.h"

namespace kaldrix {

bool ScaleDoubledPlane(const PlaneJob& job, const ScaleKernels& kernels) {
  const DoubleKernels& k = DoubleKernelsFor(kernels.level);
  if (!k.row || job.rowFn || job.plan->kind != kRowPlanDouble || job.rowCount != 2 * job.srcRows) {
    return false;
  }
  const uint32_t samples = job.plan->srcWidth;
  const uint32_t blended = DoubledBlends(samples);
  const TapEntry* const rowTable = job.rowTable;
  const int32_t endRow = job.endRow;
  const ptrdiff_t dstStride = job.dstStride;
  const uint32_t srcStride = static_cast<uint32_t>(job.srcStride);
  uint8_t* out = job.dst + dstStride * job.firstRow;
  // A plane that outgrows the last-level cache leaves it before it is read again anyway:
  // the direct driver's rule for streaming.
  const bool stream = StreamsPlane(job.plan->width, job.rowCount);
  const auto rows = stream ? k.streamRows : k.rows;
  // The table of an exact 1:2 enlargement holds each source row unblended, then halfway
  // to the next, except the last row, which is held twice: an entry is either weight 0 or
  // weight 2, and a band may start or end on either.
  for (int32_t j = job.firstRow; j < endRow;) {
    const TapEntry entry = rowTable[j];
    const uint32_t offset = TapOffset(entry);
    const uint8_t* upper = job.src + static_cast<ptrdiff_t>(offset) * job.srcPitch;
    if (TapWeight(entry) == 0) {
      k.row(upper, out, blended, samples);
      ++j;
      out += dstStride;
      continue;
    }
    const uint32_t below = offset + srcStride;
    const uint8_t* lower = job.src + static_cast<ptrdiff_t>(below) * job.srcPitch;
    const bool pair = j + 1 < endRow && rowTable[j + 1] == below;
    rows(upper, lower, out, pair ? out + dstStride : nullptr, blended, samples);
    j += pair ? 2 : 1;
    out += pair ? 2 * dstStride : dstStride;
  }
  return true;
}

}  // namespace kaldrix
