#pragma once

#include <stdint.h>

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

struct ScalerContext {
  PlaneState planes[3];
};
