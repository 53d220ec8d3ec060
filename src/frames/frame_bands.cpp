#include "frames/frame_bands.h"

#include "horizontal/row_pass.h"
#include "resample/resample_band.h"
#include "vertical/plane_job.h"
#include "vertical/row_driver.h"

namespace kaldrix {

namespace {

uint32_t gMinimumBandBytes = kDefaultMinimumBandBytes;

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

void SetMinimumBandBytes(uint32_t bytes) { gMinimumBandBytes = bytes == 0 ? 1 : bytes; }

// The division is kept in 32 bits: the module links no 64-bit division helpers.
int32_t PlanBands(kaldrix_scaler* scaler, const kaldrix_dst_plane* dst, int32_t planeCount) {
  const uint32_t threads = static_cast<uint32_t>(scaler->threads);
  int32_t count = 0;
  for (int32_t p = 0; p < planeCount; ++p) {
    const int32_t rows = dst[p].height;
    const uint64_t bytes = uint64_t(dst[p].width) * uint64_t(dst[p].channels) * uint64_t(rows);
    uint32_t bands = threads;
    if (threads == 1) {
      bands = 1;
    } else if (bytes < uint64_t{threads} * gMinimumBandBytes) {
      bands = static_cast<uint32_t>(bytes) / gMinimumBandBytes;
    }
    if (bands > uint32_t(rows)) bands = uint32_t(rows);
    if (bands < 1) bands = 1;
    const int32_t n = static_cast<int32_t>(bands);
    // Band b starts at floor(rows x b / n), without the 64-bit product.
    const int32_t whole = rows / n, rest = rows % n;
    for (int32_t b = 0; b < n; ++b) {
      BandTask& t = scaler->tasks[count++];
      t.plane = p;
      t.firstRow = whole * b + rest * b / n;
      t.endRow = whole * (b + 1) + rest * (b + 1) / n;
    }
  }
  return count;
}

uint64_t SlotBytesFor(const FramePlane& plane) {
  const uint64_t row = Rounded(uint64_t(plane.dstWidth) * uint64_t(plane.channels));
  return 3 * row + kAlign + kSlack;
}

uint64_t SlotBytesFor(const kaldrix_scaler& scaler, int32_t p) {
  if (scaler.filter == KALDRIX_FILTER_EXACT) return SlotBytesFor(scaler.planes[p]);
  return kaldrix::ResampleScratchBytes(scaler.resample[p].plan);
}

void RunBandTask(void* context, int32_t task, int32_t slot) {
  const FrameCall& call = *static_cast<const FrameCall*>(context);
  const BandTask& t = call.scaler->tasks[task];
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
