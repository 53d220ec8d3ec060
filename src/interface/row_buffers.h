#pragma once

#include <stdint.h>

namespace kaldrix {

struct RowBuffers {
  uint8_t* current;
  uint8_t* next;
  uint8_t* blend;
};

// Places three rows of `width` bytes in the scratch block at `block`: each on an 8-byte
// boundary when that fits within 4 x width bytes, else packed back to back. Depends on
// the block's address and the width alone.
RowBuffers LayOutRowBuffers(uint8_t* block, uint32_t width);

}  // namespace kaldrix
