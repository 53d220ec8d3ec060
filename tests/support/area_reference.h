// The area filter's reference for the suites that check it beside the exact filter: the
// resampling engine's documented integer method for KALDRIX_FILTER_AREA
// (support/resample_reference.h, which also holds the definition in double precision).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace area_reference {

// One strided plane of `channels` interleaved channels, width and height in samples.
struct PlaneView {
  const uint8_t* data;
  ptrdiff_t stride;
  int width, height, channels;
};

// The integer method: every destination byte, written at dst with dstStride.
void Scale(const PlaneView& src, uint8_t* dst, ptrdiff_t dstStride, int dstWidth, int dstHeight);

}  // namespace area_reference
