#include "interface/row_buffers.h"

namespace kaldrix {

RowBuffers LayOutRowBuffers(uint8_t* block, uint32_t width) {
  uintptr_t base = reinterpret_cast<uintptr_t>(block);
  uint32_t rounded = (width + 7) & ~7u;
  uintptr_t aligned = (base + 7) & ~uintptr_t{7};
  // Aligning the start can cost up to 7 bytes; budget a whole group for it.
  uint32_t startSlack = (base & 7) == 0 ? 0 : 8;
  uint64_t alignedEnd = 2 * uint64_t{rounded} + width + startSlack;
  if (alignedEnd <= 4 * uint64_t{width}) {
    uint8_t* a = reinterpret_cast<uint8_t*>(aligned);
    return RowBuffers{a, a + rounded, a + 2 * rounded};
  }
  return RowBuffers{block, block + width, block + 2 * width};
}

}  // namespace kaldrix
