#include "scale/plane_scaler.h"

#include <assert.h>

namespace kscale {

namespace {

// Plane p of a packed layout, or one field of it: rows `first`, first + step, ...
kaldrix_src_plane SrcPlane(const PlaneLayout& layout, const uint8_t* data, int p, int first,
                           int step) {
  const ptrdiff_t width = layout.width[p];
  kaldrix_src_plane plane;
  plane.data = data + layout.offset[p] + width * first;
  plane.stride = width * step;
  plane.width = layout.width[p];
  plane.height = (layout.height[p] - first + step - 1) / step;
  plane.channels = 1;
  return plane;
}

kaldrix_dst_plane DstPlane(const PlaneLayout& layout, uint8_t* data, int p, int first, int step) {
  const kaldrix_src_plane src = SrcPlane(layout, data, p, first, step);
  kaldrix_dst_plane plane;
  plane.data = const_cast<uint8_t*>(src.data);
  plane.stride = src.stride;
  plane.width = src.width;
  plane.height = src.height;
  plane.channels = 1;
  return plane;
}

kaldrix_status ScaleRows(kaldrix_scaler* scaler, const PlaneLayout& srcLayout, const uint8_t* src,
                         const PlaneLayout& dstLayout, uint8_t* dst, int first, int step) {
  assert(srcLayout.count == dstLayout.count);
  kaldrix_src_plane in[kMaxPlanes];
  kaldrix_dst_plane out[kMaxPlanes];
  for (int p = 0; p < srcLayout.count; ++p) {
    in[p] = SrcPlane(srcLayout, src, p, first, step);
    out[p] = DstPlane(dstLayout, dst, p, first, step);
  }
  return kaldrix_scale(scaler, in, out, srcLayout.count);
}

}  // namespace

kaldrix_status ScalePlanes(kaldrix_scaler* scaler, const PlaneLayout& srcLayout, const uint8_t* src,
                           const PlaneLayout& dstLayout, uint8_t* dst) {
  return ScaleRows(scaler, srcLayout, src, dstLayout, dst, 0, 1);
}

kaldrix_status ScaleFields(kaldrix_scaler* scaler, const PlaneLayout& srcLayout, const uint8_t* src,
                           const PlaneLayout& dstLayout, uint8_t* dst) {
  for (int first = 0; first < 2; ++first) {
    const kaldrix_status status = ScaleRows(scaler, srcLayout, src, dstLayout, dst, first, 2);
    if (status != KALDRIX_OK) return status;
  }
  return KALDRIX_OK;
}

kaldrix_status ScaleView(kaldrix_scaler* scaler, const PictureView& src, Picture* dst) {
  kaldrix_src_plane in;
  in.data = src.data;
  in.stride = src.stride;
  in.width = src.width;
  in.height = src.height;
  in.channels = src.channels;
  kaldrix_dst_plane out;
  out.data = dst->pixels.data();
  out.stride = static_cast<ptrdiff_t>(dst->stride());
  out.width = dst->width;
  out.height = dst->height;
  out.channels = dst->channels;
  return kaldrix_scale(scaler, &in, &out, 1);
}

}  // namespace kscale
