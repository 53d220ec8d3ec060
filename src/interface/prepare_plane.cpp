/*
 * Keeps one plane's blocks and tables matched to a geometry, so that planning and code generation
 * run only when the dimensions change. PreparePlane returns at once on the cached geometry;
 * otherwise it grows the blocks, stores the new dimensions, then rebuilds the tables, the plan and
 * the routine. It narrows 64-bit sizes to 32 bits, so its dimensions must have passed
 * PlaneGeometrySupported first. A failed step goes through ReleasePlane, which zeroes the plane,
 * and the next call starts from nothing.
 */
#include "interface/prepare_plane.h"

#include "codegen/code_bound.h"
#include "codegen/row_generator.h"
#include "interface/block_sizes.h"
#include "platform/platform.h"
#include "platform/runnable_code.h"
#include "tables/tap_table.h"

namespace kaldrix {

namespace {

const int64_t kMaxDimension = int64_t{1} << 28;
const int64_t kMaxOffset = int64_t{1} << 30;
const uint64_t kMaxBlock = 0xFFFFFFFFu;

uint32_t Larger(uint32_t a, uint32_t b) { return a > b ? a : b; }

// A failed step must not leave cached dimensions that claim blocks the plane lacks:
// a later call with the same geometry would trust them without preparing.
bool Fail(PlaneState* plane, PlaneExtras extras) {
  ReleasePlane(plane, extras);
  return false;
}

}  // namespace

bool PlaneGeometrySupported(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                            int32_t dstHeight) {
  const int32_t dims[] = {srcWidth, srcHeight, dstWidth, dstHeight};
  for (int32_t d : dims) {
    if (d < 1 || d >= kMaxDimension) return false;
  }
  // The start of the last source row must fit in a row table entry beside its weight. A 32768 x
  // 32768 source passes (32767 x 32768 is below 2^30); one more row reaches 2^30 and is refused.
  if (int64_t{srcHeight - 1} * srcWidth >= kMaxOffset) return false;
  uint32_t w = static_cast<uint32_t>(dstWidth);
  uint32_t h = static_cast<uint32_t>(dstHeight);
  return ScratchBytes(w, h) <= kMaxBlock && RowTableBytes(h) <= kMaxBlock &&
         CodeBufferBytes(w) <= kMaxCodeBufferBytes && RowPlanBytes(w) <= kMaxBlock &&
         ColumnBlockBytes(w) <= kMaxBlock;
}

bool PreparePlane(PlaneState* plane, PlaneExtras extras, int32_t srcWidth, int32_t srcHeight,
                  uint32_t dstWidth, uint32_t dstHeight) {
  RowPlan** plan = extras.plan;
  // A zeroed plane cannot match here, since supported dimensions are at least 1.
  if (srcWidth == plane->srcWidth && srcHeight == plane->srcHeight && dstWidth == plane->dstWidth &&
      dstHeight == plane->dstHeight) {
    return true;
  }

  // Blocks grow by need, compared with the need of the geometry cached before, never with
  // a stored size: a kept block is at least as large as that geometry needed.
  if (Larger(plane->dstWidth, plane->dstHeight) < Larger(dstWidth, dstHeight)) {
    // Nothing is copied over, as all contents are rebuilt below. The pointer takes the new result
    // even when it is null, so Fail cannot release the old block twice.
    if (plane->scratch) HeapRelease(plane->scratch);
    plane->scratch = static_cast<uint8_t*>(
        HeapAllocate(static_cast<uint32_t>(ScratchBytes(dstWidth, dstHeight))));
    if (!plane->scratch) return Fail(plane, extras);
  }
  // Going from 640 x 480 to 480 x 640 keeps the scratch block, whose larger side is still 640, but
  // grows this one.
  if (plane->dstHeight < dstHeight) {
    if (plane->rowTable) HeapRelease(plane->rowTable);
    plane->rowTable =
        static_cast<TapEntry*>(HeapAllocate(static_cast<uint32_t>(RowTableBytes(dstHeight))));
    if (!plane->rowTable) return Fail(plane, extras);
  }
  if (plane->dstWidth < dstWidth) {
    if (*plan) HeapRelease(*plan);
    *plan = static_cast<RowPlan*>(HeapAllocate(static_cast<uint32_t>(RowPlanBytes(dstWidth))));
    if (!*plan) return Fail(plane, extras);
    if (*extras.columns) HeapRelease(*extras.columns);
    *extras.columns =
        static_cast<TapEntry*>(HeapAllocate(static_cast<uint32_t>(ColumnBlockBytes(dstWidth))));
    if (!*extras.columns) return Fail(plane, extras);
  }
  const uint32_t codeBytes = static_cast<uint32_t>(CodeBufferBytes(dstWidth));
  // A kept code block may have been made executable since the last preparation, so it has to be
  // writable again before the new routine is generated into it.
  if (plane->dstWidth < dstWidth) {
    plane->code = GrowCode(plane->code, codeBytes, extras.executable);
    if (!plane->code) return Fail(plane, extras);
  } else if (!ReopenCode(plane->code, codeBytes, extras.executable)) {
    return Fail(plane, extras);
  }

  plane->srcWidth = srcWidth;
  plane->srcHeight = srcHeight;
  plane->dstWidth = dstWidth;
  plane->dstHeight = dstHeight;

  const int32_t dw = static_cast<int32_t>(dstWidth);
  const int32_t dh = static_cast<int32_t>(dstHeight);
  BuildTapTable(srcHeight, dh, srcWidth, plane->rowTable);
  // The column table is only a guest in the scratch block: the row buffers overwrite it once
  // scaling starts. Everything derived from it, the lasting column block included, must be built
  // before this function returns.
  TapEntry* columns = reinterpret_cast<TapEntry*>(plane->scratch);
  BuildTapTable(srcWidth, dw, 1, columns);
  BuildRowPlan(srcWidth, dw, columns, *plan);
  BuildColumnBlock(dw, columns, *extras.columns);
  (*plan)->columns = *extras.columns;
  GenerateRowRoutine(dw, columns, plane->code);
  return true;
}

bool MakeRoutineRunnable(PlaneState* plane, PlaneExtras extras) {
  const uint32_t codeBytes = static_cast<uint32_t>(CodeBufferBytes(plane->dstWidth));
  return MakeCodeRunnable(plane->code, codeBytes, extras.executable, extras.withoutCode) ||
         Fail(plane, extras);
}

// Copes with a half-prepared plane, since each pointer is tested, and with a second call, since
// all are cleared. withoutCode stays as it is because it belongs to the whole context.
void ReleasePlane(PlaneState* plane, PlaneExtras extras) {
  if (plane->scratch) HeapRelease(plane->scratch);
  if (plane->rowTable) HeapRelease(plane->rowTable);
  if (plane->code) CodeRelease(plane->code);
  if (*extras.plan) HeapRelease(*extras.plan);
  if (*extras.columns) HeapRelease(*extras.columns);
  *plane = PlaneState{};
  *extras.plan = nullptr;
  *extras.columns = nullptr;
  *extras.executable = 0;
}

}  // namespace kaldrix
