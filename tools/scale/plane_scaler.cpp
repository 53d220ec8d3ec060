/*
 * Turns packed planes, single fields or an interleaved picture into the library's plane records
 * and calls the 8-bit or 16-bit scale function by sample depth. Layout calls go through ScaleRows,
 * where Span finds each plane's rows and Describe fills the records; ScaleView builds its two
 * spans itself. No pixels are copied here: the records point into the caller's buffers.
 */
#include "scale/plane_scaler.h"

#include <assert.h>

namespace kscale {

namespace {

// Where plane p of a packed layout, or one field of it (rows `first`, first + step, ...),
// lies: its first sample, its stride in bytes, its size.
struct PlaneSpan {
  uint8_t* data;
  ptrdiff_t stride;
  int32_t width;
  int32_t height;
};

PlaneSpan Span(const PlaneLayout& layout, const uint8_t* data, int p, int first, int step) {
  const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(layout.width[p] * layout.sampleBytes());
  PlaneSpan span;
  // const is cast away so that one span type serves both sides; Describe makes the source pointer
  // const again.
  span.data = const_cast<uint8_t*>(data) + layout.offset[p] + rowBytes * first;
  // The other field's rows are skipped by stride alone: 720 samples of 10 bits make 1440-byte
  // rows, so step 2 gives 2880.
  span.stride = rowBytes * step;
  span.width = layout.width[p];
  // Rounds up so that the first field takes the odd row: height 5 with step 2 gives 3 rows from
  // first 0 and 2 from first 1.
  span.height = (layout.height[p] - first + step - 1) / step;
  return span;
}

// The library's plane records, of either sample size, from spans.
template <typename Src, typename Dst, typename Sample>
void Describe(const PlaneSpan& from, const PlaneSpan& to, Src* src, Dst* dst) {
  src->data = reinterpret_cast<const Sample*>(from.data);
  // The stride stays in bytes even when Sample is two bytes wide.
  src->stride = from.stride;
  src->width = from.width;
  src->height = from.height;
  src->channels = 1;
  dst->data = reinterpret_cast<Sample*>(to.data);
  dst->stride = to.stride;
  dst->width = to.width;
  dst->height = to.height;
  dst->channels = 1;
}

kaldrix_status ScaleRows(kaldrix_scaler* scaler, const PlaneLayout& srcLayout, const uint8_t* src,
                         const PlaneLayout& dstLayout, uint8_t* dst, int first, int step) {
  // Only the source's count and bits are read below, so the destination must share them.
  assert(srcLayout.count == dstLayout.count && srcLayout.bits == dstLayout.bits);
  const int count = srcLayout.count;
  if (srcLayout.bits > 8) {
    kaldrix_src_plane16 in[kMaxPlanes];
    kaldrix_dst_plane16 out[kMaxPlanes];
    for (int p = 0; p < count; ++p) {
      Describe<kaldrix_src_plane16, kaldrix_dst_plane16, uint16_t>(
          Span(srcLayout, src, p, first, step), Span(dstLayout, dst, p, first, step), &in[p],
          &out[p]);
    }
    return kaldrix_scale16(scaler, in, out, count, srcLayout.bits);
  }
  kaldrix_src_plane in[kMaxPlanes];
  kaldrix_dst_plane out[kMaxPlanes];
  for (int p = 0; p < count; ++p) {
    Describe<kaldrix_src_plane, kaldrix_dst_plane, uint8_t>(Span(srcLayout, src, p, first, step),
                                                            Span(dstLayout, dst, p, first, step),
                                                            &in[p], &out[p]);
  }
  return kaldrix_scale(scaler, in, out, count);
}

}  // namespace

kaldrix_status ScalePlanes(kaldrix_scaler* scaler, const PlaneLayout& srcLayout, const uint8_t* src,
                           const PlaneLayout& dstLayout, uint8_t* dst) {
  return ScaleRows(scaler, srcLayout, src, dstLayout, dst, 0, 1);
}

kaldrix_status ScaleFields(kaldrix_scaler* scaler, const PlaneLayout& srcLayout, const uint8_t* src,
                           const PlaneLayout& dstLayout, uint8_t* dst) {
  // Each field is scaled by itself so that rows of one are not blended with rows of the other. If
  // the first fails, the second is not attempted.
  for (int first = 0; first < 2; ++first) {
    const kaldrix_status status = ScaleRows(scaler, srcLayout, src, dstLayout, dst, first, 2);
    if (status != KALDRIX_OK) return status;
  }
  return KALDRIX_OK;
}

kaldrix_status ScaleView(kaldrix_scaler* scaler, const PictureView& src, Picture* dst) {
  assert(src.bits == dst->bits && src.channels == dst->channels);
  PlaneSpan from = {const_cast<uint8_t*>(src.data), src.stride, src.width, src.height};
  PlaneSpan to = {dst->pixels.data(), static_cast<ptrdiff_t>(dst->stride()), dst->width,
                  dst->height};
  if (src.bits > 8) {
    kaldrix_src_plane16 in;
    kaldrix_dst_plane16 out;
    Describe<kaldrix_src_plane16, kaldrix_dst_plane16, uint16_t>(from, to, &in, &out);
    // Describe sets one channel, which suits separate planes; interleaved pixels need the real
    // count.
    in.channels = out.channels = src.channels;
    return kaldrix_scale16(scaler, &in, &out, 1, src.bits);
  }
  kaldrix_src_plane in;
  kaldrix_dst_plane out;
  Describe<kaldrix_src_plane, kaldrix_dst_plane, uint8_t>(from, to, &in, &out);
  in.channels = out.channels = src.channels;
  return kaldrix_scale(scaler, &in, &out, 1);
}

}  // namespace kscale
