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

namespace {

// One library call for up to three consecutive planes starting at `first`.
bool ScaleGroup(ScalerContext* context, const PlaneLayout& srcLayout, const uint8_t* src,
                const PlaneLayout& dstLayout, uint8_t* dst, int first, int n) {
  ImageDesc in = {};
  ImageDesc out = {};
  int32_t* inSize[3][2] = {
      {&in.width0, &in.height0}, {&in.width1, &in.height1}, {&in.width2, &in.height2}};
  int32_t* outSize[3][2] = {
      {&out.width0, &out.height0}, {&out.width1, &out.height1}, {&out.width2, &out.height2}};
  uint8_t** inData[3] = {&in.data0, &in.data1, &in.data2};
  uint8_t** outData[3] = {&out.data0, &out.data1, &out.data2};
  for (int k = 0; k < n; ++k) {
    const int p = first + k;
    *inSize[k][0] = srcLayout.width[p];
    *inSize[k][1] = srcLayout.height[p];
    *outSize[k][0] = dstLayout.width[p];
    *outSize[k][1] = dstLayout.height[p];
    // The library never writes a source plane; its descriptor just is not const.
    *inData[k] = const_cast<uint8_t*>(src + srcLayout.offset[p]);
    *outData[k] = dst + dstLayout.offset[p];
  }
  // The result is the destination height of the last plane scaled, 0 after any refusal.
  return ScalerResize(context, &in, &out) == dstLayout.height[first + n - 1];
}

}  // namespace

bool ScalePlanes(ScalerContext* context, const PlaneLayout& srcLayout, const uint8_t* src,
                 const PlaneLayout& dstLayout, uint8_t* dst, int colourPlanes) {
  assert(srcLayout.count == dstLayout.count && colourPlanes <= 3);
  int first = 0;
  while (first < srcLayout.count) {
    const int n =
        first == 0 ? colourPlanes : (srcLayout.count - first < 3 ? srcLayout.count - first : 3);
    if (!ScaleGroup(context, srcLayout, src, dstLayout, dst, first, n)) return false;
    first += n;
  }
  return true;
}

}  // namespace kscale
