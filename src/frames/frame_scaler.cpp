// The frames interface's exported functions.
#include "frames/frame_scaler.h"

#include "dispatch/scale_kernels.h"
#include "frames/frame_bands.h"
#include "frames/frame_checks.h"
#include "kaldrix.h"
#include "platform/platform.h"
#include "platform/threads.h"

namespace kaldrix {

#define KALDRIX_TEXT(x) #x
#define KALDRIX_NUMBER(x) KALDRIX_TEXT(x)

namespace {

void Release(kaldrix_scaler* scaler) {
  if (scaler->pool) BandPoolDestroy(scaler->pool);
  for (FramePlane& plane : scaler->planes) ReleaseFramePlane(&plane);
  for (kaldrix::ResamplePlane& plane : scaler->resample) kaldrix::ResamplePlaneRelease(&plane);
  for (kaldrix::ResamplePlane& plane : scaler->resample16) kaldrix::ResamplePlaneRelease(&plane);
  if (scaler->slots) {
    for (int32_t i = 0; i < scaler->threads; ++i) {
      if (scaler->slots[i].block) HeapRelease(scaler->slots[i].block);
    }
    HeapRelease(scaler->slots);
  }
  if (scaler->tasks) HeapRelease(scaler->tasks);
  HeapRelease(scaler);
}

// Every slot that may take a task gets row buffers for the largest plane of the call.
bool HoldSlots(kaldrix_scaler* scaler, int32_t planeCount, int32_t slots, bool deep) {
  uint64_t need = 0;
  for (int32_t p = 0; p < planeCount; ++p) {
    const uint64_t bytes = SlotBytesFor(*scaler, p, deep);
    need = bytes > need ? bytes : need;
  }
  for (int32_t s = 0; s < slots; ++s) {
    SlotScratch& slot = scaler->slots[s];
    if (slot.block && slot.bytes >= need) continue;
    if (!HoldHeapBlock(&slot.block, &slot.bytes, need)) return false;
    // The MMX kernels read whole groups past a row's end and add bytes in 16-bit lanes:
    // the result never depends on those bytes, but a memory checker that follows each lane
    // whole cannot tell, so they start defined.
    __builtin_memset(slot.block, 0, slot.bytes);
  }
  return true;
}

// The threads a call runs on: those the rule asks for, as far as the pool could start them.
int32_t SlotsFor(kaldrix_scaler* scaler, const BandPlan& plan) {
  const int32_t wanted = plan.threads < plan.tasks ? plan.threads : plan.tasks;
  if (wanted <= 1) return 1;
  if (!scaler->poolTried) {
    scaler->poolTried = true;
    scaler->pool = BandPoolCreate(scaler->threads - 1);
  }
  return scaler->pool ? BandPoolGrow(scaler->pool, wanted - 1) + 1 : 1;
}

// Past its strongest reduction a filter's bound no longer holds: a size it does not
// serve, ranked with the fields' own statuses (the lowest wins).
template <typename Src, typename Dst>
kaldrix_status CheckReductions(int32_t filter, const Src* src, const Dst* dst, int32_t planeCount,
                               kaldrix_status status) {
  for (int32_t p = 0; p < planeCount && (status == KALDRIX_OK || status > KALDRIX_ERROR_SIZE);
       ++p) {
    if (!ReductionServed(filter, src[p].width, dst[p].width) ||
        !ReductionServed(filter, src[p].height, dst[p].height)) {
      status = KALDRIX_ERROR_SIZE;
    }
  }
  return status;
}

// The planes' own fields and the filter's reductions (the lower status of the two), then
// the overlaps: KALDRIX_OK when the planes may be scaled.
template <typename Src, typename Dst>
kaldrix_status CheckPlanes(int32_t filter, const Src* src, const Dst* dst, int32_t planeCount) {
  const kaldrix_status status =
      CheckReductions(filter, src, dst, planeCount, CheckPlaneFields(src, dst, planeCount));
  return status != KALDRIX_OK ? status : CheckOverlap(src, dst, planeCount);
}

// Runs the call's bands, on the threads the rule gives it.
void RunBands(kaldrix_scaler* scaler, FrameCall* call, int32_t tasks, int32_t slots) {
  if (slots == 1) {
    for (int32_t t = 0; t < tasks; ++t) RunBandTask(call, t, 0);
    scaler->lastThreads = 1;
  } else {
    scaler->lastThreads = BandPoolRun(scaler->pool, RunBandTask, call, tasks, slots - 1);
  }
}

}  // namespace

}  // namespace kaldrix

// The exports stay outside the namespace, as the public header declares them.
using namespace kaldrix;

extern "C" {

KALDRIX_API kaldrix_status KALDRIX_CALL kaldrix_scaler_create(kaldrix_scaler** scaler,
                                                              int32_t threads) {
  if (!scaler) return KALDRIX_ERROR_NULL;
  *scaler = nullptr;
  if (threads < 0) return KALDRIX_ERROR_SIZE;
  if (threads == 0) threads = ProcessorCount();
  if (threads > kMaxFrameThreads) threads = kMaxFrameThreads;
  // The pool's threads start as calls need them (thread_rule.h), never more than threads - 1.
  kaldrix_scaler* s = static_cast<kaldrix_scaler*>(HeapAllocate(sizeof(kaldrix_scaler)));
  if (!s) return KALDRIX_ERROR_MEMORY;
  for (FramePlane& plane : s->planes) plane = FramePlane{};
  for (kaldrix::ResamplePlane& plane : s->resample) plane = kaldrix::ResamplePlane{nullptr, 0};
  for (kaldrix::ResamplePlane& plane : s->resample16) plane = kaldrix::ResamplePlane{nullptr, 0};
  s->filter = KALDRIX_FILTER_EXACT;
  s->threads = threads;
  s->pool = nullptr;
  s->poolTried = false;
  s->lastThreads = 0;
  s->withoutCode = NoCodeRequested() ? 1 : 0;
  s->slots = static_cast<SlotScratch*>(
      HeapAllocate(static_cast<uint32_t>(sizeof(SlotScratch)) * static_cast<uint32_t>(threads)));
  s->tasks = static_cast<BandTask*>(HeapAllocate(sizeof(BandTask) * kMaxBandTasks));
  if (s->slots) {
    for (int32_t i = 0; i < threads; ++i) s->slots[i] = SlotScratch{nullptr, 0};
  }
  if (!s->slots || !s->tasks) {
    Release(s);
    return KALDRIX_ERROR_MEMORY;
  }
  *scaler = s;
  return KALDRIX_OK;
}

KALDRIX_API void KALDRIX_CALL kaldrix_scaler_destroy(kaldrix_scaler* scaler) {
  if (scaler) Release(scaler);
}

#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
KALDRIX_API kaldrix_status KALDRIX_CALL
kaldrix_scale(kaldrix_scaler* scaler, const kaldrix_src_plane* src, const kaldrix_dst_plane* dst,
              int32_t plane_count) {
  if (!scaler || !src || !dst) return KALDRIX_ERROR_NULL;
  if (plane_count < 1 || plane_count > kMaxFramePlanes) return KALDRIX_ERROR_PLANES;
  const kaldrix_status status = CheckPlanes(scaler->filter, src, dst, plane_count);
  if (status != KALDRIX_OK) return status;

  // Everything is had before the first byte is written, so a refusal writes nothing.
  for (int32_t p = 0; p < plane_count; ++p) {
    if (scaler->filter != KALDRIX_FILTER_EXACT) {
      if (!kaldrix::ResamplePlanePrepare(&scaler->resample[p], scaler->filter, src[p].width,
                                         src[p].height, dst[p].width, dst[p].height,
                                         src[p].channels)) {
        return KALDRIX_ERROR_MEMORY;
      }
      continue;
    }
    const FrameGeometry g = {src[p].width, src[p].height, dst[p].width, dst[p].height,
                             src[p].channels};
    FramePlane* plane = &scaler->planes[p];
    if (!PrepareFramePlane(plane, g)) return KALDRIX_ERROR_MEMORY;
    if (FrameRoutineRuns(*plane, ActiveKernels(scaler->withoutCode != 0)) &&
        !MakeFrameRoutineRunnable(plane, &scaler->withoutCode)) {
      return KALDRIX_ERROR_MEMORY;
    }
  }
  const BandPlan plan = PlanBands(scaler, src, dst, plane_count);
  const int32_t tasks = plan.tasks;
  const int32_t slots = SlotsFor(scaler, plan);
  if (!HoldSlots(scaler, plane_count, slots, false)) return KALDRIX_ERROR_MEMORY;

  // Chosen after the planes' routines were made runnable, which may have met the system's
  // refusal.
  FrameCall call = {scaler,  src,     dst, &ActiveKernels(scaler->withoutCode != 0),
                    nullptr, nullptr, 0};
  RunBands(scaler, &call, tasks, slots);
  return KALDRIX_OK;
}

// kaldrix_scale's checks in its order, bits and the filter's 16-bit form right after the
// plane count; then the resampling filters' path alone, over 16-bit plans.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
KALDRIX_API kaldrix_status KALDRIX_CALL
kaldrix_scale16(kaldrix_scaler* scaler, const kaldrix_src_plane16* src,
                const kaldrix_dst_plane16* dst, int32_t plane_count, int32_t bits) {
  if (!scaler || !src || !dst) return KALDRIX_ERROR_NULL;
  if (plane_count < 1 || plane_count > kMaxFramePlanes) return KALDRIX_ERROR_PLANES;
  // Both at once: the lower status, as between the fields' checks.
  if (scaler->filter == KALDRIX_FILTER_EXACT) return KALDRIX_ERROR_FILTER;
  if (bits < 9 || bits > 16) return KALDRIX_ERROR_DEPTH;
  const kaldrix_status status = CheckPlanes(scaler->filter, src, dst, plane_count);
  if (status != KALDRIX_OK) return status;

  // Everything is had before the first value is written, so a refusal writes nothing.
  for (int32_t p = 0; p < plane_count; ++p) {
    if (!ResamplePlanePrepare(&scaler->resample16[p], scaler->filter, src[p].width, src[p].height,
                              dst[p].width, dst[p].height, src[p].channels, 2)) {
      return KALDRIX_ERROR_MEMORY;
    }
  }
  const BandPlan plan = PlanBands(scaler, src, dst, plane_count);
  const int32_t slots = SlotsFor(scaler, plan);
  if (!HoldSlots(scaler, plane_count, slots, true)) return KALDRIX_ERROR_MEMORY;
  FrameCall call = {scaler,
                    nullptr,
                    nullptr,
                    &ActiveKernels(scaler->withoutCode != 0),
                    src,
                    dst,
                    (int32_t{1} << bits) - 1};
  RunBands(scaler, &call, plan.tasks, slots);
  return KALDRIX_OK;
}

KALDRIX_API kaldrix_status KALDRIX_CALL kaldrix_scaler_set_filter(kaldrix_scaler* scaler,
                                                                  kaldrix_filter filter) {
  if (!scaler) return KALDRIX_ERROR_NULL;
  // Its bits, not its value: a C caller may pass any int, which C++ may not load as the
  // enumeration (UBSan says so).
  static_assert(sizeof filter == sizeof(int32_t), "kaldrix_filter is an int");
  int32_t value;
  __builtin_memcpy(&value, &filter, sizeof value);
  if (value < KALDRIX_FILTER_EXACT || value > KALDRIX_FILTER_LANCZOS) return KALDRIX_ERROR_FILTER;
  scaler->filter = value;
  return KALDRIX_OK;
}

KALDRIX_API const char* KALDRIX_CALL kaldrix_status_text(kaldrix_status status) {
  switch (status) {
    case KALDRIX_OK:
      return "every plane was scaled";
    case KALDRIX_ERROR_NULL:
      return "a null scaler, plane array or plane data pointer";
    case KALDRIX_ERROR_PLANES:
      return "a plane count outside 1 to 4, a channel count outside 1 to 4, or a plane whose "
             "source and destination channel counts differ";
    case KALDRIX_ERROR_SIZE:
      return "a width or height of 0 or less, or past the library's limits";
    case KALDRIX_ERROR_STRIDE:
      return "a stride shorter than a row (width x channels bytes, twice that for 16-bit "
             "samples), a 16-bit plane's data or stride not 2-byte aligned, or a plane that "
             "does not fit the address space";
    case KALDRIX_ERROR_OVERLAP:
      return "a destination plane shares bytes with a source plane or another destination "
             "plane";
    case KALDRIX_ERROR_MEMORY:
      return "memory for tables, code or row buffers could not be had";
    case KALDRIX_ERROR_FILTER:
      return "a filter that is not one of KALDRIX_FILTER_EXACT, KALDRIX_FILTER_AREA, "
             "KALDRIX_FILTER_CUBIC and KALDRIX_FILTER_LANCZOS, or 16-bit samples under "
             "KALDRIX_FILTER_EXACT, which has no 16-bit form";
    case KALDRIX_ERROR_DEPTH:
      return "a bit depth outside 9 to 16";
  }
  return "unknown status";
}

KALDRIX_API const char* KALDRIX_CALL kaldrix_version(void) {
  return KALDRIX_NUMBER(KALDRIX_VERSION_MAJOR) "." KALDRIX_NUMBER(
      KALDRIX_VERSION_MINOR) "." KALDRIX_NUMBER(KALDRIX_VERSION_PATCH);
}

}  // extern "C"
