#include "dispatch/scale_kernels.h"

#include "dispatch/level_table.h"
#include "vertical/plane_job.h"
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

constexpr ScaleKernels ScaleKernelsAt(CpuLevel level) {
  ScaleKernels k = {};
  k.level = level;
  k.scalePlane = ScalePlaneMmx;
  k.rowPass = RowPassMmx;
  k.runsRoutine = AlwaysRunsRoutine;
  k.blendedRowPass = nullptr;
  k.blendQuarter = BlendQuarter;
  k.blendHalf = BlendHalf;
  k.copyRow = CopyRow;
  k.prefetchRow = nullptr;
  k.copiesWithinRow = false;
  k.shufflesInterleaved = false;
  k.interleavedRow = InterleavedRowByColumns;
  k.leavesMmxState = true;
  if (level < kCpuSse2) return k;

  k.scalePlane = ScalePlaneDirect;
  k.rowPass = RowPassSse2;
  k.runsRoutine = RowPassSse2RunsRoutine;
  k.blendQuarter = BlendQuarterSse2;
  k.blendHalf = BlendHalfSse2;
  k.copyRow = CopyRowSse2;
  k.prefetchRow = PrefetchRowSse;
  k.copiesWithinRow = true;
  k.leavesMmxState = false;
  if (level < kCpuSsse3) return k;

  k.rowPass = RowPassSsse3;
  k.runsRoutine = RowPassSsse3RunsRoutine;
  k.blendedRowPass = BlendedRowPassSsse3;
  k.shufflesInterleaved = true;
  k.interleavedRow = InterleavedRowByColumnsSsse3;
  if (level < kCpuAvx2) return k;

  k.rowPass = RowPassAvx2;
  k.runsRoutine = RowPassAvx2RunsRoutine;
  k.blendQuarter = BlendQuarterAvx2;
  k.blendHalf = BlendHalfAvx2;
  k.copyRow = CopyRowAvx2;
  return k;
}

// The level's table with everything that would run generated code replaced: the passes
// that read the plan alone. MMX keeps the row driver's walk and its kernels, with the
// column walk as its row pass.
constexpr ScaleKernels ScaleKernelsWithoutCodeAt(CpuLevel level) {
  ScaleKernels k = ScaleKernelsAt(level);
  k.runsRoutine = NeverRunsRoutine;
  if (level < kCpuSse2) {
    k.scalePlane = ScalePlaneRowsWithoutCode;
    k.rowPass = RowPassWithoutCodeMmx;
    return k;
  }
  k.rowPass = RowPassWithoutCodeSse2;
  if (level < kCpuSsse3) return k;

  k.rowPass = RowPassWithoutCodeSsse3;
  k.blendedRowPass = BlendedRowPassWithoutCodeSsse3;
  if (level < kCpuAvx2) return k;

  k.rowPass = RowPassWithoutCodeAvx2;
  return k;
}

constexpr LevelTable<ScaleKernels> kKernels = ComposeLevels(ScaleKernelsAt);
constexpr LevelTable<ScaleKernels> kKernelsWithoutCode = ComposeLevels(ScaleKernelsWithoutCodeAt);

}  // namespace

const ScaleKernels& KernelsFor(CpuLevel level) { return kKernels[level]; }
const ScaleKernels& KernelsWithoutCodeFor(CpuLevel level) { return kKernelsWithoutCode[level]; }

}  // namespace kaldrix
