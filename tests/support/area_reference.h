// The area filter written out twice, as the oracles of its tests: the documented integer
// method as plain loops, with its own weights (nothing shared with the library's plan),
// and the filter's definition evaluated in double precision.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace area_reference {

// One strided plane of `channels` interleaved channels, width and height in samples.
struct PlaneView {
  const uint8_t* data;
  ptrdiff_t stride;
  int width, height, channels;
};

// One direction's weights: for each destination sample, the source samples it reads from
// `first` on and their weights (units of 2^14 for the integer method, shares of 1 for the
// real one).
struct Direction {
  std::vector<int> first;
  std::vector<std::vector<int>> units;
  std::vector<std::vector<double>> shares;
};

Direction Weights(int src, int dst);

// The integer method: every destination byte, written at dst with dstStride.
void Scale(const PlaneView& src, uint8_t* dst, ptrdiff_t dstStride, int dstWidth, int dstHeight);

// The real value of destination sample (x, y), channel c, before rounding.
double RealValue(const PlaneView& src, const Direction& horizontal, const Direction& vertical,
                 int x, int y, int c);

}  // namespace area_reference
