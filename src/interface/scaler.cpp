// The three exported functions.
#include "dispatch/scale_kernels.h"
#include "interface/plane_state.h"
#include "interface/prepare_plane.h"
#include "interface/row_buffers.h"
#include "kaldrix.h"
#include "platform/platform.h"
#include "vertical/plane_job.h"

namespace kaldrix {

namespace {

struct PlaneDesc {
  int32_t width;
  int32_t height;
  uint8_t* data;
};

PlaneDesc PlaneOf(const ImageDesc* d, int k) {
  switch (k) {
    case 0:
      return PlaneDesc{d->width0, d->height0, d->data0};
    case 1:
      return PlaneDesc{d->width1, d->height1, d->data1};
    default:
      return PlaneDesc{d->width2, d->height2, d->data2};
  }
}

// A skipped plane leaves the call's result alone, while one refused plane turns it into 0.
enum class PlaneOutcome { kSkipped, kScaled, kRefused };

PlaneOutcome ScalePlane(PlaneState* plane, PlaneExtras extras, PlaneDesc src, PlaneDesc dst,
                        int32_t* rows) {
  // A zero dimension or null data marks the plane as absent, and its cached geometry stays valid.
  // Negative dimensions pass this test and are refused by the next one.
  if (src.width == 0 || src.height == 0 || dst.width == 0 || dst.height == 0 ||
      src.data == nullptr || dst.data == nullptr) {
    return PlaneOutcome::kSkipped;
  }
  if (!PlaneGeometrySupported(src.width, src.height, dst.width, dst.height)) {
    return PlaneOutcome::kRefused;
  }
  const uint32_t dstWidth = static_cast<uint32_t>(dst.width);
  const uint32_t dstHeight = static_cast<uint32_t>(dst.height);
  if (!PreparePlane(plane, extras, src.width, src.height, dstWidth, dstHeight)) {
    return PlaneOutcome::kRefused;
  }
  const ScaleKernels* level = &ActiveKernels(*extras.withoutCode != 0);
  // The question needs the plan, so it comes after PreparePlane. Planes whose level does not run
  // the routine never ask for executable memory here.
  if (level->runsRoutine(*extras.plan)) {
    if (!MakeRoutineRunnable(plane, extras)) return PlaneOutcome::kRefused;
    // Chosen again: the system may have refused.
    level = &ActiveKernels(*extras.withoutCode != 0);
  }
  const ScaleKernels& kernels = *level;
  // Read only now because MakeRoutineRunnable may have just set the flag; the job must then carry
  // no routine.
  const bool withoutCode = *extras.withoutCode != 0;
  // The rows take over the memory that held the column table. With an aligned block, width 100
  // gives rows at 0, 104 and 208 (308 bytes of 400), while width 5 would need 21 bytes of 20 and
  // is packed at 0, 5 and 10.
  RowBuffers buffers = LayOutRowBuffers(plane->scratch, dstWidth);
  PlaneJob job = PackedPlaneJob();
  job.src = src.data;
  job.dst = dst.data;
  job.current = buffers.current;
  job.next = buffers.next;
  job.blend = buffers.blend;
  job.rowLength = dst.width;
  job.rowCount = dst.height;
  job.srcRows = src.height;
  // Strides equal to the widths mean that both images are read and written without padding between
  // rows.
  job.srcStride = src.width;
  job.dstStride = dst.width;
  job.rowTable = plane->rowTable;
  job.routine = withoutCode ? nullptr : plane->code;
  job.plan = *extras.plan;
  job.srcRowBytes = static_cast<uint32_t>(src.width);
  job.firstRow = 0;
  job.endRow = dst.height;
  *rows = kernels.scalePlane(job, kernels);
  return PlaneOutcome::kScaled;
}

}  // namespace

}  // namespace kaldrix

// The exports stay outside the namespace, as the public header declares them.
using namespace kaldrix;

extern "C" {

KALDRIX_API ScalerContext* KALDRIX_CALL ScalerCreate(void) {
  ScalerContext* context = static_cast<ScalerContext*>(HeapAllocate(sizeof(ScalerContext)));
  if (context) {
    // The null pointers and zero dimensions matter: PreparePlane compares against them and
    // ReleasePlane releases whatever is not null.
    for (PlaneState& plane : context->planes) plane = PlaneState{};
    for (RowPlan*& plan : context->plans) plan = nullptr;
    for (TapEntry*& columns : context->columns) columns = nullptr;
    for (uint32_t& executable : context->executable) executable = 0;
    context->withoutCode = NoCodeRequested() ? 1 : 0;
  }
  return context;
}

// Callers may keep the stack on a 4-byte boundary (as Windows code does, and some old
// Linux code); the faster levels spill 16- and 32-byte values, so the stack is aligned
// once here rather than in every kernel.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
KALDRIX_API int32_t KALDRIX_CALL
ScalerResize(ScalerContext* context, const ImageDesc* src, const ImageDesc* dst) {
  if (!context || !src || !dst) return 0;
  int32_t result = 0;
  bool anyRefused = false;
  // A refusal does not stop the loop, so later planes are still scaled and written even though the
  // call then returns 0. Otherwise the result is the value from the last scaled plane, or 0 when
  // all three were skipped.
  for (int k = 0; k < 3; ++k) {
    int32_t rows = 0;
    switch (ScalePlane(&context->planes[k], ExtrasOf(context, k), PlaneOf(src, k), PlaneOf(dst, k),
                       &rows)) {
      case PlaneOutcome::kScaled:
        result = rows;
        break;
      case PlaneOutcome::kRefused:
        anyRefused = true;
        break;
      case PlaneOutcome::kSkipped:
        break;
    }
  }
  return anyRefused ? 0 : result;
}

KALDRIX_API void KALDRIX_CALL ScalerDestroy(ScalerContext* context) {
  if (!context) return;
  // The planes go first, because ExtrasOf hands out pointers into the context itself.
  for (int k = 0; k < 3; ++k) ReleasePlane(&context->planes[k], ExtrasOf(context, k));
  HeapRelease(context);
}

}  // extern "C"
