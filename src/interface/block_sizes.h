// Byte sizes of a plane's blocks, each a function of the destination dimensions alone
// so that the growth rule can compare needs instead of stored sizes. Computed in 64 bits:
// a result above 0xFFFFFFFF means the geometry cannot be served.
#pragma once

#include <stdint.h>

namespace kaldrix {

// The column table takes 4 bytes per column and the three row buffers at most as much.
// The row kernels read whole 8-byte groups, up to 7 bytes past a row's end; the 8 spare
// bytes keep those reads inside the block for every width and layout.
const uint32_t kScratchSlack = 8;

inline uint64_t ScratchBytes(uint32_t dstWidth, uint32_t dstHeight) {
  uint64_t need = dstWidth > dstHeight ? dstWidth : dstHeight;
  return 4 * need + kScratchSlack;
}

inline uint64_t RowTableBytes(uint32_t dstHeight) { return 4 * uint64_t{dstHeight}; }

}  // namespace kaldrix
