/*
 * Unpacks a plane job into the arguments of the interleaved column walks, dividing the plan's
 * width by the channel count: 12 samples of 3 channels make 4 columns.
 */
#include "vertical/plane_job.h"

#include "horizontal/row_pass.h"

namespace kaldrix {

void InterleavedRowByColumns(const PlaneJob& job, const uint8_t* src, uint8_t* dst) {
  InterleavedColumnRow(job.plan->columns, job.plan->width / uint32_t(job.channels), job.channels,
                       src, dst);
}

void InterleavedRowByColumnsSsse3(const PlaneJob& job, const uint8_t* src, uint8_t* dst) {
  InterleavedColumnRowSsse3(job.plan->columns, job.plan->width / uint32_t(job.channels),
                            job.channels, job.srcRowBytes, src, dst);
}

}  // namespace kaldrix
