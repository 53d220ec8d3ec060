#pragma once

#include <stdint.h>

#include "horizontal/row_plan.h"
#include "tables/tap_entry.h"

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

// The three plane records come first and keep their layout; what the faster levels need
// follows them. Each plane's row plan is a heap block owned like the other three: it
// grows with the code buffer (its size depends on the destination width alone), is
// released with them, and is built on every processor, so a plane's state never depends
// on the level it runs at.
struct ScalerContext {
  PlaneState planes[3];
  RowPlan* plans[3];
};
