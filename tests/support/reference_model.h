// Plain C++ statements of what the library computes, written from the arithmetic alone
// and sharing no code with it: the oracle the optimised paths are compared with.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace ref {

struct Tap {
  uint32_t index;   // source index
  uint32_t weight;  // quarters toward index + 1
};

// Destination position j sits at floor(j * 4s / d) quarters; the last sample takes no
// fraction.
Tap TapAt(int64_t j, int64_t s, int64_t d);
std::vector<Tap> Taps(int s, int d);
// Packed as the library stores them: index * stride | weight << 30.
std::vector<uint32_t> PackedTaps(int s, int d, int stride);

// Horizontal blend: full sums, floored: M = (a + b) / 2, then toward a or b.
uint8_t HorizontalBlend(uint8_t a, uint8_t b, uint32_t weight);
// Vertical blend: each operand halved before adding.
uint8_t VerticalBlend(uint8_t upper, uint8_t lower, uint32_t weight);

// One row scaled horizontally; the last dstWidth mod 8 columns are never blended.
void ScaleRow(const uint8_t* src, int srcWidth, int dstWidth, uint8_t* out);

// A whole plane, packed rows (stride = width).
std::vector<uint8_t> ScalePlane(const uint8_t* src, int srcWidth, int srcHeight, int dstWidth,
                                int dstHeight);

}  // namespace ref
