// The longest row routine any source width can give for a destination width.
#pragma once

#include <stdint.h>

// Per group of eight columns at most: a long source rebase (6), a short destination rebase
// (3, its displacement never exceeds 120), and per half 106: four long byte loads and a
// clear (26), four blends with long loads of the next sample (4 x 18), the shift and the
// or (5), a short store (3). Per tail column a long load and a short store (9). The
// epilogue: two long pointer moves and ret (13).
const uint32_t kMaxGroupBytes = 221;
const uint32_t kMaxTailColumnBytes = 9;
const uint32_t kMaxEpilogueBytes = 13;

inline uint64_t CodeBufferBytes(uint32_t dstWidth) {
  return uint64_t{dstWidth / 8} * kMaxGroupBytes + uint64_t{dstWidth % 8} * kMaxTailColumnBytes +
         kMaxEpilogueBytes;
}
