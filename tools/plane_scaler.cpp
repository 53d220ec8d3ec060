#include "plane_scaler.h"

#include <assert.h>
#include <string.h>

#include <vector>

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

namespace {

// The layout of one field (rows first, first + 2, ...) of every plane.
PlaneLayout FieldLayout(const PlaneLayout& frame, int first) {
  PlaneLayout field;
  for (int p = 0; p < frame.count; ++p)
    field.Add(frame.width[p], (frame.height[p] + 1 - first) / 2);
  return field;
}

// Copies the rows of one field between a frame and its packed field planes.
void CopyField(const PlaneLayout& frameLayout, uint8_t* frame, const PlaneLayout& fieldLayout,
               uint8_t* field, int first, bool toField) {
  for (int p = 0; p < frameLayout.count; ++p) {
    const size_t width = static_cast<size_t>(frameLayout.width[p]);
    for (int row = 0; row < fieldLayout.height[p]; ++row) {
      uint8_t* frameRow =
          frame + frameLayout.offset[p] + (2 * static_cast<size_t>(row) + first) * width;
      uint8_t* fieldRow = field + fieldLayout.offset[p] + static_cast<size_t>(row) * width;
      if (toField) {
        memcpy(fieldRow, frameRow, width);
      } else {
        memcpy(frameRow, fieldRow, width);
      }
    }
  }
}

}  // namespace

bool ScaleFields(ScalerContext* context, const PlaneLayout& srcLayout, const uint8_t* src,
                 const PlaneLayout& dstLayout, uint8_t* dst) {
  // Each worker thread keeps its field buffers from frame to frame.
  thread_local std::vector<uint8_t> srcField, dstField;
  for (int first = 0; first < 2; ++first) {
    const PlaneLayout srcFields = FieldLayout(srcLayout, first);
    const PlaneLayout dstFields = FieldLayout(dstLayout, first);
    srcField.resize(srcFields.bytes);
    dstField.resize(dstFields.bytes);
    CopyField(srcLayout, const_cast<uint8_t*>(src), srcFields, srcField.data(), first, true);
    if (!ScalePlanes(context, srcFields, srcField.data(), dstFields, dstField.data())) return false;
    CopyField(dstLayout, dst, dstFields, dstField.data(), first, false);
  }
  return true;
}

}  // namespace kscale
