/*
 * Lays planes end to end by a running byte total, and maps a plane index to the numbered fields of
 * an ImageDesc.
 */
#include "scale/plane_layout.h"

#include <assert.h>

namespace kscale {

void PlaneLayout::Add(int planeWidth, int planeHeight) {
  assert(count < kMaxPlanes);
  width[count] = planeWidth;
  height[count] = planeHeight;
  // With bits at 8, planes of 4x4, 2x2 and 2x2 start at 0, 16 and 20, and bytes ends at 24.
  offset[count] = bytes;
  bytes += static_cast<size_t>(planeWidth) * static_cast<size_t>(planeHeight) * sampleBytes();
  ++count;
}

void SetPlane(ImageDesc* desc, int k, int32_t width, int32_t height, uint8_t* data) {
  int32_t* const size[3][2] = {{&desc->width0, &desc->height0},
                               {&desc->width1, &desc->height1},
                               {&desc->width2, &desc->height2}};
  uint8_t** const plane[3] = {&desc->data0, &desc->data1, &desc->data2};
  *size[k][0] = width;
  *size[k][1] = height;
  *plane[k] = data;
}

}  // namespace kscale
