#include "frames/frame_bands.h"

#include "horizontal/row_pass.h"
#include "resample/resample_band.h"
#include "vertical/plane_job.h"
#include "vertical/row_driver.h"

namespace kaldrix {

namespace {

const uint32_t kAlign = 32;
// The MMX kernels read whole groups, up to 7 bytes past a row buffer's end.
const uint32_t kSlack = 64;

uint64_t Rounded(uint64_t bytes) { return (bytes + kAlign - 1) & ~uint64_t{kAlign - 1}; }

// Interleaved rows run the level's own pass where it reads the plan over bytes: copies where
// the level's copy reads nothing past its input, shuffles where its pass reads them over
// bytes. The other interleaved rows take the level's column walk.
bool LevelPassServes(const FramePlane& plane, const ScaleKernels& kernels) {
  if (plane.channels == 1) return true;
  if (plane.plan->kind == kRowPlanCopy) return kernels.copiesWithinRow;
  return plane.plan->kind == kRowPlanShuffle && kernels.shufflesInterleaved;
}

}  // namespace

// Interleaved rows never run it: the passes that serve them read the plan over bytes or
// walk the column block.
bool FrameRoutineRuns(const FramePlane& plane, const ScaleKernels& kernels) {
  return plane.channels == 1 && kernels.runsRoutine(plane.plan);
}

// The exact filter blends two rows and two columns; a reduction by more than two reads
// only the two source rows of each destination row. The area filter reads every source
// row and blends its plan's taps.
PlaneCost CostOf(const kaldrix_scaler& scaler, const kaldrix_src_plane& src,
                 const kaldrix_dst_plane& dst, int32_t p) {
  const uint64_t srcRow = uint64_t(src.width) * uint64_t(src.channels);
  const uint64_t dstBytes = uint64_t(dst.width) * uint64_t(dst.channels) * uint64_t(dst.height);
  if (scaler.filter != KALDRIX_FILTER_EXACT) {
    // A run's samples are its source bytes, already counted; a weighted direction blends
    // its window. The larger of the two directions stands for both.
    const ResamplePlan& plan = *scaler.resample[p].plan;
    const uint32_t h = plan.h.kind == kTapWeighted ? plan.h.taps : 1;
    const uint32_t v = plan.v.kind == kTapWeighted ? plan.v.taps : 1;
    return {srcRow * uint64_t(src.height), dstBytes, h > v ? h : v};
  }
  const int64_t rowsRead =
      src.height < 2 * int64_t(dst.height) ? src.height : 2 * int64_t(dst.height);
  return {srcRow * uint64_t(rowsRead), dstBytes, 2};
}

// The same for 16-bit planes: twice the bytes of 8-bit ones of the size.
PlaneCost CostOf(const kaldrix_scaler& scaler, const kaldrix_src_plane16& src,
                 const kaldrix_dst_plane16& dst, int32_t p) {
  const uint64_t srcRow = uint64_t(src.width) * uint64_t(src.channels) * 2;
  const uint64_t dstBytes = uint64_t(dst.width) * uint64_t(dst.channels) * uint64_t(dst.height) * 2;
  const ResamplePlan& plan = *scaler.resample16[p].plan;
  const uint32_t h = plan.h.kind == kTapWeighted ? plan.h.taps : 1;
  const uint32_t v = plan.v.kind == kTapWeighted ? plan.v.taps : 1;
  return {srcRow * uint64_t(src.height), dstBytes, h > v ? h : v};
}

static_assert(kMaxBandTasks >= int32_t(kBandsPerThread) * kMaxFrameThreads + kMaxFramePlanes,
              "the task list holds every band: each plane's share rounds up by less than one");

namespace {

// The division is kept in 32 bits: the module links no 64-bit division helpers.
template <typename Src, typename Dst>
BandPlan CutBands(kaldrix_scaler* scaler, const Src* src, const Dst* dst, int32_t planeCount) {
  uint64_t work[kMaxFramePlanes];
  uint64_t total = 0;
  for (int32_t p = 0; p < planeCount; ++p) {
    work[p] = PlaneWork(CostOf(*scaler, src[p], dst[p], p));
    total += work[p];
  }
  BandPlan plan = {0, ThreadsForWork(total, scaler->threads)};
  // With more than one thread, a few bands per thread, shared among the planes by their
  // work: bands handed out one at a time even out threads that start late or run slower.
  const uint32_t bands = plan.threads == 1 ? 0 : uint32_t(plan.threads) * kBandsPerThread;
  uint32_t shift = 0;
  while ((total >> shift) > (uint64_t{1} << 23)) ++shift;
  const uint32_t whole = static_cast<uint32_t>(total >> shift);
  for (int32_t p = 0; p < planeCount; ++p) {
    const int32_t rows = dst[p].height;
    uint32_t n = 1;
    if (bands > 0 && whole > 0) {
      // 2^23 x 2^8 bands fits 32 bits.
      n = (static_cast<uint32_t>(work[p] >> shift) * bands + whole - 1) / whole;
    }
    if (n > uint32_t(rows)) n = uint32_t(rows);
    if (n < 1) n = 1;
    const int32_t count = static_cast<int32_t>(n);
    // Band b starts at floor(rows x b / n), without the 64-bit product.
    const int32_t each = rows / count, rest = rows % count;
    for (int32_t b = 0; b < count; ++b) {
      BandTask& t = scaler->tasks[plan.tasks++];
      t.plane = p;
      t.firstRow = each * b + rest * b / count;
      t.endRow = each * (b + 1) + rest * (b + 1) / count;
    }
  }
  return plan;
}

}  // namespace

BandPlan PlanBands(kaldrix_scaler* scaler, const kaldrix_src_plane* src,
                   const kaldrix_dst_plane* dst, int32_t planeCount) {
  return CutBands(scaler, src, dst, planeCount);
}

BandPlan PlanBands(kaldrix_scaler* scaler, const kaldrix_src_plane16* src,
                   const kaldrix_dst_plane16* dst, int32_t planeCount) {
  return CutBands(scaler, src, dst, planeCount);
}

uint64_t SlotBytesFor(const FramePlane& plane) {
  const uint64_t row = Rounded(uint64_t(plane.dstWidth) * uint64_t(plane.channels));
  return 3 * row + kAlign + kSlack;
}

uint64_t SlotBytesFor(const kaldrix_scaler& scaler, int32_t p, bool deep) {
  if (deep) return kaldrix::ResampleScratchBytes(scaler.resample16[p].plan);
  if (scaler.filter == KALDRIX_FILTER_EXACT) return SlotBytesFor(scaler.planes[p]);
  return kaldrix::ResampleScratchBytes(scaler.resample[p].plan);
}

void RunBandTask(void* context, int32_t task, int32_t slot) {
  const FrameCall& call = *static_cast<const FrameCall*>(context);
  const BandTask& t = call.scaler->tasks[task];
  if (call.src16) {
    const kaldrix_src_plane16& src = call.src16[t.plane];
    const kaldrix_dst_plane16& dst = call.dst16[t.plane];
    ResampleDeepBand(call.scaler->resample16[t.plane].plan, DeepKernelsFor(call.kernels->level),
                     src.data, src.stride, dst.data, dst.stride, t.firstRow, t.endRow,
                     call.scaler->slots[slot].block, call.maxValue);
    return;
  }
  const kaldrix_src_plane& src = call.src[t.plane];
  const kaldrix_dst_plane& dst = call.dst[t.plane];
  if (call.scaler->filter != KALDRIX_FILTER_EXACT) {
    kaldrix::ResampleBand(call.scaler->resample[t.plane].plan,
                          kaldrix::ResampleKernelsFor(call.kernels->level), src.data, src.stride,
                          dst.data, dst.stride, t.firstRow, t.endRow,
                          call.scaler->slots[slot].block);
    return;
  }
  const FramePlane& plane = call.scaler->planes[t.plane];

  const uintptr_t base = reinterpret_cast<uintptr_t>(call.scaler->slots[slot].block);
  uint8_t* buffers = reinterpret_cast<uint8_t*>((base + kAlign - 1) & ~uintptr_t{kAlign - 1});
  const uint32_t rowBytes = uint32_t(plane.dstWidth) * uint32_t(plane.channels);
  const uint32_t row = static_cast<uint32_t>(Rounded(rowBytes));

  PlaneJob job = {};
  job.src = src.data;
  job.dst = dst.data;
  job.current = buffers;
  job.next = buffers + row;
  job.blend = buffers + 2 * row;
  job.rowLength = static_cast<int32_t>(rowBytes);
  job.rowCount = plane.dstHeight;
  job.srcRows = plane.srcHeight;
  job.srcStride = 1;  // the row table counts rows
  job.dstStride = dst.stride;
  job.rowTable = plane.rowTable;
  const bool withoutCode = call.scaler->withoutCode != 0;
  job.routine = withoutCode ? nullptr : plane.code;
  job.plan = plane.plan;
  job.srcPitch = src.stride;
  job.srcRowBytes = uint32_t(plane.srcWidth) * uint32_t(plane.channels);
  job.channels = plane.channels;
  job.firstRow = t.firstRow;
  job.endRow = t.endRow;
  if (!LevelPassServes(plane, *call.kernels)) job.rowFn = call.kernels->interleavedRow;
  ScalePlaneDirect(job, *call.kernels);
  // The MMX kernels leave the MMX state for the caller to clear, as the row driver does.
  if (call.kernels->leavesMmxState) __asm__ volatile("emms");
}

}  // namespace kaldrix
