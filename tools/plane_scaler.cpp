#include "plane_scaler.h"

#include <assert.h>

namespace kscale {

void PlaneLayout::Add(int planeWidth, int planeHeight) {
  assert(count < kMaxPlanes);
  width[count] = planeWidth;
  height[count] = planeHeight;
  offset[count] = bytes;
  bytes += static_cast<size_t>(planeWidth) * static_cast<size_t>(planeHeight);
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

namespace {

// One library call for up to three consecutive planes starting at `first`.
bool ScaleGroup(ScalerContext* context, const PlaneLayout& srcLayout, const uint8_t* src,
                const PlaneLayout& dstLayout, uint8_t* dst, int first, int n) {
  ImageDesc in = {};
  ImageDesc out = {};
  for (int k = 0; k < n; ++k) {
    const int p = first + k;
    // The library never writes a source plane; its descriptor just is not const.
    SetPlane(&in, k, srcLayout.width[p], srcLayout.height[p],
             const_cast<uint8_t*>(src + srcLayout.offset[p]));
    SetPlane(&out, k, dstLayout.width[p], dstLayout.height[p], dst + dstLayout.offset[p]);
  }
  // The result is the destination height of the last plane scaled, 0 after any refusal.
  return ScalerResize(context, &in, &out) == dstLayout.height[first + n - 1];
}

}  // namespace

bool ScalePlanes(ScalerContext* context, const PlaneLayout& srcLayout, const uint8_t* src,
                 const PlaneLayout& dstLayout, uint8_t* dst) {
  assert(srcLayout.count == dstLayout.count);
  int first = 0;
  while (first < srcLayout.count) {
    // Layouts hold 1 (grey), 2 (grey, alpha), 3 (colour) or 4 (colour, alpha) planes.
    const int n = srcLayout.count - first >= 3 ? 3 : 1;
    if (!ScaleGroup(context, srcLayout, src, dstLayout, dst, first, n)) return false;
    first += n;
  }
  return true;
}

}  // namespace kscale
