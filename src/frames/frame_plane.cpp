/*
 * Grows a plane's blocks, fills the row and column tables, then derives the row plan and the
 * generated routine from them. The geometry is recorded last, so a match means finished blocks,
 * and a failure releases everything and clears it. Making the routine executable is a separate,
 * later step.
 */
#include "frames/frame_plane.h"

#include "codegen/code_bound.h"
#include "codegen/row_generator.h"
#include "platform/platform.h"
#include "platform/runnable_code.h"
#include "tables/tap_table.h"

namespace kaldrix {

namespace {

bool Fail(FramePlane* plane) {
  ReleaseFramePlane(plane);
  return false;
}

}  // namespace

bool PrepareFramePlane(FramePlane* plane, const FrameGeometry& g) {
  // Checked sizes are positive, so a released plane, all zeros, never matches.
  if (plane->srcWidth == g.srcWidth && plane->srcHeight == g.srcHeight &&
      plane->dstWidth == g.dstWidth && plane->dstHeight == g.dstHeight &&
      plane->channels == g.channels) {
    return true;
  }
  const uint32_t dw = static_cast<uint32_t>(g.dstWidth);
  const uint32_t dh = static_cast<uint32_t>(g.dstHeight);
  // The sizes were checked against ScalerResize's limits, which bound these in 32 bits.
  if (!HoldHeapBlock(&plane->rowTable, &plane->rowTableBytes, 4 * uint64_t{dh}) ||
      !HoldHeapBlock(&plane->columns, &plane->columnBytes, 4 * uint64_t{dw}) ||
      !HoldHeapBlock(&plane->plan, &plane->planBytes, RowPlanBytes(dw * uint32_t(g.channels)))) {
    return Fail(plane);
  }
  const uint64_t codeBytes = CodeBufferBytes(dw);
  if (codeBytes > kMaxCodeBufferBytes) return Fail(plane);
  // A block that is large enough is kept, but an earlier call may have made it executable, so it
  // is reopened for writing.
  if (!plane->code || plane->codeBytes < codeBytes) {
    plane->code = GrowCode(plane->code, static_cast<uint32_t>(codeBytes), &plane->executable);
    plane->codeBytes = plane->code ? static_cast<uint32_t>(codeBytes) : 0;
    if (!plane->code) return Fail(plane);
  } else if (!ReopenCode(plane->code, plane->codeBytes, &plane->executable)) {
    return Fail(plane);
  }

  BuildTapTable(g.srcHeight, g.dstHeight, 1, plane->rowTable);
  BuildTapTable(g.srcWidth, g.dstWidth, 1, plane->columns);
  if (g.channels == 1) {
    BuildRowPlan(g.srcWidth, g.dstWidth, plane->columns, plane->plan);
  } else {
    BuildInterleavedRowPlan(g.srcWidth, g.dstWidth, g.channels, plane->columns, plane->plan);
  }
  GenerateRowRoutine(g.dstWidth, plane->columns, plane->code);
  // Rewrites the column table in place, so it must come after the plan and the routine, which are
  // built from the entries as BuildTapTable left them.
  BuildColumnBlock(g.dstWidth, plane->columns, plane->columns);
  plane->plan->columns = plane->columns;
  plane->srcWidth = g.srcWidth;
  plane->srcHeight = g.srcHeight;
  plane->dstWidth = g.dstWidth;
  plane->dstHeight = g.dstHeight;
  plane->channels = g.channels;
  return true;
}

bool MakeFrameRoutineRunnable(FramePlane* plane, uint32_t* withoutCode) {
  return MakeCodeRunnable(plane->code, plane->codeBytes, &plane->executable, withoutCode) ||
         Fail(plane);
}

// The reset nulls the pointers, so releasing twice is harmless and the next prepare starts from
// nothing.
void ReleaseFramePlane(FramePlane* plane) {
  if (plane->rowTable) HeapRelease(plane->rowTable);
  if (plane->columns) HeapRelease(plane->columns);
  if (plane->plan) HeapRelease(plane->plan);
  if (plane->code) CodeRelease(plane->code);
  *plane = FramePlane{};
}

}  // namespace kaldrix
