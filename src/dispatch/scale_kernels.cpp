#include "dispatch/scale_kernels.h"

#include "vertical/row_driver.h"
#include "vertical/row_kernels.h"
#include "vertical/run_row_routine.h"

namespace kaldrix {

namespace {

// Every row through the generated routine, whatever the plan.
void RowPassMmx(const RowPlan*, const uint8_t* routine, const uint8_t* src, uint8_t* dst) {
  RunRowRoutine(src, dst, routine);
}

bool AlwaysRunsRoutine(const RowPlan*) { return true; }
bool NeverRunsRoutine(const RowPlan*) { return false; }

// The MMX level walks the rows exactly as the row driver always has: every row through
// the row buffers, one emms at the end.
int32_t ScalePlaneMmx(const PlaneJob& job, const ScaleKernels&) {
  return ScalePlaneRows(job.src, job.dst, job.current, job.next, job.blend, job.rowLength,
                        job.rowCount, job.srcStride, static_cast<int32_t>(job.dstStride),
                        job.rowTable, job.routine);
}

const ScaleKernels kKernels[kCpuLevelCount] = {
    {kCpuMmx, ScalePlaneMmx, RowPassMmx, BlendQuarter, BlendHalf, CopyRow, nullptr,
     AlwaysRunsRoutine, nullptr},
    {kCpuSse2, ScalePlaneDirect, RowPassSse2, BlendQuarterSse2, BlendHalfSse2, CopyRowSse2,
     PrefetchRowSse, RowPassSse2RunsRoutine, nullptr},
    {kCpuSsse3, ScalePlaneDirect, RowPassSsse3, BlendQuarterSse2, BlendHalfSse2, CopyRowSse2,
     PrefetchRowSse, RowPassSsse3RunsRoutine, BlendedRowPassSsse3},
    {kCpuAvx2, ScalePlaneDirect, RowPassAvx2, BlendQuarterAvx2, BlendHalfAvx2, CopyRowAvx2,
     PrefetchRowSse, RowPassAvx2RunsRoutine, BlendedRowPassSsse3},
};

// The same levels for planes that may not run generated code. MMX keeps the row driver's walk
// and its kernels, with the column walk as its row pass.
const ScaleKernels kKernelsWithoutCode[kCpuLevelCount] = {
    {kCpuMmx, ScalePlaneRowsWithoutCode, RowPassWithoutCodeMmx, BlendQuarter, BlendHalf, CopyRow,
     nullptr, NeverRunsRoutine, nullptr},
    {kCpuSse2, ScalePlaneDirect, RowPassWithoutCodeSse2, BlendQuarterSse2, BlendHalfSse2,
     CopyRowSse2, PrefetchRowSse, NeverRunsRoutine, nullptr},
    {kCpuSsse3, ScalePlaneDirect, RowPassWithoutCodeSsse3, BlendQuarterSse2, BlendHalfSse2,
     CopyRowSse2, PrefetchRowSse, NeverRunsRoutine, BlendedRowPassWithoutCodeSsse3},
    {kCpuAvx2, ScalePlaneDirect, RowPassWithoutCodeAvx2, BlendQuarterAvx2, BlendHalfAvx2,
     CopyRowAvx2, PrefetchRowSse, NeverRunsRoutine, BlendedRowPassWithoutCodeSsse3},
};

}  // namespace

const ScaleKernels& KernelsFor(CpuLevel level) { return kKernels[level]; }
const ScaleKernels& KernelsWithoutCodeFor(CpuLevel level) { return kKernelsWithoutCode[level]; }

}  // namespace kaldrix
