#pragma once

#include <stdint.h>

#include "horizontal/row_plan.h"
#include "tables/tap_entry.h"

namespace kaldrix {

// One plane's cached geometry and the blocks it owns. All zero until the plane is first
// prepared, and again after a preparation failed. No block size is stored: each block is
// at least as large as the cached geometry needs, which is all the growth rule uses.
struct PlaneState {
  int32_t srcWidth;
  int32_t srcHeight;
  uint32_t dstWidth;
  uint32_t dstHeight;
  uint8_t* scratch;    // column table while generating, then the three row buffers
  TapEntry* rowTable;  // dstHeight entries
  uint8_t* code;       // the row routine, from the first byte
};

}  // namespace kaldrix

// The three plane records come first and keep their layout; what the faster levels need
// follows them. Each plane's row plan is a heap block owned like the other three: it
// grows with the code buffer (its size depends on the destination width alone), is
// released with them, and is built on every processor, so a plane's state never depends
// on the level it runs at.
//
// Each plane's column block (the column table, which the scratch block holds only while a
// routine is generated) follows, grown and released like the plan. Then whether the
// context runs without generated code: set when it is created with KALDRIX_NO_JIT, or on
// the first refusal by the system to make a code block executable, and never cleared, so
// no later preparation asks again. Its planes still generate their routines.
//
// Last, each plane's code block's CodeState: a routine stays in a read+write block until a
// level that runs it scales the plane (platform/runnable_code.h).
struct ScalerContext {
  kaldrix::PlaneState planes[3];
  kaldrix::RowPlan* plans[3];
  kaldrix::TapEntry* columns[3];
  uint32_t withoutCode;
  uint32_t executable[3];
};

namespace kaldrix {

// What the context keeps for one plane beside its record.
struct PlaneExtras {
  RowPlan** plan;
  TapEntry** columns;
  uint32_t* withoutCode;  // the context's
  uint32_t* executable;
};

inline PlaneExtras ExtrasOf(ScalerContext* context, int k) {
  return PlaneExtras{&context->plans[k], &context->columns[k], &context->withoutCode,
                     &context->executable[k]};
}

}  // namespace kaldrix
