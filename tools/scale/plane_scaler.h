// Frames and pictures through the library's frames interface: every plane of a frame in
// one call, a field as every other row (by stride, no copy), a picture's interleaved
// samples as one plane of 1 to 4 channels, a crop as a view into the decoded picture.
// Samples of more than 8 bits go through kaldrix_scale16, at their layout's depth.
#pragma once

#include <stdint.h>

#include <string>

#include "kaldrix.h"
#include "picture/picture.h"
#include "scale/plane_layout.h"

namespace kscale {

// One scaler of the frames interface, with `threads` for the bands of each plane (1: the
// calling thread alone).
class Scaler {
 public:
  Scaler() = default;
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;
  ~Scaler() { kaldrix_scaler_destroy(scaler_); }
  bool Create(int threads) { return kaldrix_scaler_create(&scaler_, threads) == KALDRIX_OK; }
  kaldrix_scaler* get() const { return scaler_; }

 private:
  kaldrix_scaler* scaler_ = nullptr;
};

// Scales every plane of src into dst (layouts of the same plane count) in one call.
kaldrix_status ScalePlanes(kaldrix_scaler* scaler, const PlaneLayout& srcLayout, const uint8_t* src,
                           const PlaneLayout& dstLayout, uint8_t* dst);

// Scales an interlaced frame field by field: the even rows of every plane (the top field)
// as one frame and the odd rows as another, each into the same rows of dst, through
// strides of two rows. Every plane of both layouts needs at least two rows.
kaldrix_status ScaleFields(kaldrix_scaler* scaler, const PlaneLayout& srcLayout, const uint8_t* src,
                           const PlaneLayout& dstLayout, uint8_t* dst);

// Scales a view of a picture into dst, sized and with the view's channels and depth.
kaldrix_status ScaleView(kaldrix_scaler* scaler, const PictureView& src, Picture* dst);

}  // namespace kscale
