/*
 * Builds up to three random source and destination planes in guarded buffers and judges the
 * destinations after a call. The constructor keeps a copy of each whole destination buffer, on
 * which Scaled, Untouched and Remark rest. The checks use the stored geometry and buffers, so a
 * test that changes src or dst does not move what is expected.
 */
#include "support/test_image.h"

#include <string.h>

#include <random>

#include "support/image_desc.h"
#include "support/reference_model.h"

namespace {

const size_t kMarginBytes = 16;

}  // namespace

TestImage::TestImage(const ImageGeometry& geometry, uint32_t seed) : geometry_(geometry) {
  std::mt19937 rng(seed);
  for (int k = 0; k < 3; ++k) {
    const PlaneGeometry& g = geometry[k];
    if (!g.present()) continue;
    const auto placement =
        (seed + k) % 2 ? GuardedBuffer::kGuardBefore : GuardedBuffer::kGuardAfter;
    const size_t srcBytes = static_cast<size_t>(g.srcWidth) * g.srcHeight;
    const size_t dstBytes = static_cast<size_t>(g.dstWidth) * g.dstHeight;
    src_buffers_[k].reset(new GuardedBuffer(srcBytes, placement));
    dst_buffers_[k].reset(new GuardedBuffer(dstBytes + kMarginBytes, placement));
    uint8_t* s = src_buffers_[k]->data();
    uint8_t* whole = dst_buffers_[k]->data();
    for (size_t i = 0; i < srcBytes; ++i) s[i] = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < dstBytes + kMarginBytes; ++i) whole[i] = static_cast<uint8_t>(rng());
    // Protection comes after the fill, which has to write these bytes.
    src_buffers_[k]->MakeReadOnly();
    before_[k].assign(whole, whole + dstBytes + kMarginBytes);
    // The margin lies on the side away from the guard page: with the guard after, bytes 0 to 15
    // are margin and the plane ends at the page.
    plane_at_[k] = placement == GuardedBuffer::kGuardAfter ? kMarginBytes : 0;
    uint8_t* d = whole + plane_at_[k];
    SetPlane(src, k, g.srcWidth, g.srcHeight, s);
    SetPlane(dst, k, g.dstWidth, g.dstHeight, d);
  }
}

bool TestImage::Scaled(int k) const {
  const PlaneGeometry& g = geometry_[k];
  if (!g.present()) return true;
  const std::vector<uint8_t> want =
      ref::ScalePlane(src_buffers_[k]->data(), g.srcWidth, g.srcHeight, g.dstWidth, g.dstHeight);
  const uint8_t* whole = dst_buffers_[k]->data();
  const size_t marginAt = plane_at_[k] == 0 ? want.size() : 0;
  return memcmp(want.data(), whole + plane_at_[k], want.size()) == 0 &&
         memcmp(whole + marginAt, &before_[k][marginAt], kMarginBytes) == 0;
}

bool TestImage::Untouched(int k) const {
  if (!geometry_[k].present()) return true;
  return memcmp(before_[k].data(), dst_buffers_[k]->data(), before_[k].size()) == 0;
}

int32_t TestImage::ExpectedResult() const {
  int32_t result = 0;
  for (const PlaneGeometry& g : geometry_) {
    // The last present plane decides: heights 480, 240, 240 give 240, and no present plane gives
    // 0.
    if (g.present()) result = g.dstHeight;
  }
  return result;
}

void TestImage::Remark() {
  for (int k = 0; k < 3; ++k) {
    if (geometry_[k].present())
      memcpy(dst_buffers_[k]->data(), before_[k].data(), before_[k].size());
  }
}
