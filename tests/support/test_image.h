// A three-plane source and destination in guarded memory, with what each destination
// plane must hold afterwards: the reference model's result, or the bytes it held before.
// The fixture of the suites about plane state, refusals and faults; the whole-image
// comparisons go through the level runner.
#pragma once

#include <stdint.h>

#include <array>
#include <memory>
#include <vector>

#include "kaldrix.h"
#include "support/guarded_buffer.h"

struct PlaneGeometry {
  int32_t srcWidth, srcHeight, dstWidth, dstHeight;  // all 0: the plane is absent
  bool present() const { return srcWidth && srcHeight && dstWidth && dstHeight; }
};
using ImageGeometry = std::array<PlaneGeometry, 3>;

class TestImage {
 public:
  // Random samples from `seed`; every source plane read-only, every destination plane
  // filled with other random bytes. Guard pages alternate between after and before.
  TestImage(const ImageGeometry& geometry, uint32_t seed);
  TestImage(const PlaneGeometry (&geometry)[3], uint32_t seed)
      : TestImage(ImageGeometry{geometry[0], geometry[1], geometry[2]}, seed) {}
  TestImage(const TestImage&) = delete;
  TestImage& operator=(const TestImage&) = delete;

  // Descriptions of the planes; a test may change them before a call.
  ImageDesc src{}, dst{};
  const ImageGeometry& geometry() const { return geometry_; }
  // The destination of plane k equals the reference model's result, and the canary bytes
  // next to it, on the side without a guard page, are intact.
  bool Scaled(int k) const;
  // The destination of plane k and the bytes next to it hold what they held before.
  bool Untouched(int k) const;
  // What a call that scales every present plane returns.
  int32_t ExpectedResult() const;
  // Puts back every destination's bytes from before, so that Untouched can judge the next
  // call.
  void Remark();

 private:
  ImageGeometry geometry_;
  std::unique_ptr<GuardedBuffer> src_buffers_[3], dst_buffers_[3];
  std::vector<uint8_t> before_[3];  // each whole destination buffer, margin included
  size_t plane_at_[3] = {};
};
