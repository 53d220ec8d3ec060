// Random frames for the frames interface's suites: each plane's geometry, channels, row
// gaps, direction and guard side, and the strided planes built from them in test memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "kaldrix.h"
#include "support/level_runner.h"
#include "support/strided_plane.h"

struct PlaneCase {
  int srcWidth, srcHeight, dstWidth, dstHeight, channels;
  size_t srcGap, dstGap;
  bool srcUp, dstUp, srcGuardBefore, dstGuardBefore;
};

std::string Describe(const std::vector<PlaneCase>& planes);

// The layout half of a case: gaps between rows (none most often), upward rows now and then,
// and the side of each plane that lies against a no-access page.
void RandomLayout(runner::GeometrySource& gen, PlaneCase* p);

// 1 to 4 planes, each from `plane`.
template <typename PlaneFn>
std::vector<PlaneCase> RandomFrame(runner::GeometrySource& gen, PlaneFn plane) {
  std::vector<PlaneCase> planes(static_cast<size_t>(gen.Pick(1, 4)));
  for (PlaneCase& p : planes) p = plane(gen);
  return planes;
}

// The planes of one frame in test memory: sources filled from `seed` and read-only,
// destinations holding only the gap pattern. With sampleBytes 2, planes of 16-bit samples
// (each gap twice the case's, in bytes), every source value below 2^bits, or any 16-bit
// value when bits is 0.
struct FramePlanes {
  std::vector<std::unique_ptr<StridedPlane>> srcs, dsts;
  std::vector<kaldrix_src_plane> src;
  std::vector<kaldrix_dst_plane> dst;
  std::vector<kaldrix_src_plane16> src16;
  std::vector<kaldrix_dst_plane16> dst16;

  FramePlanes(const std::vector<PlaneCase>& planes, uint32_t seed, int sampleBytes = 1,
              int bits = 0);
  kaldrix_status Scale(kaldrix_scaler* scaler) const {
    return kaldrix_scale(scaler, src.data(), dst.data(), static_cast<int32_t>(src.size()));
  }
  kaldrix_status Scale16(kaldrix_scaler* scaler, int32_t bits) const {
    return kaldrix_scale16(scaler, src16.data(), dst16.data(), static_cast<int32_t>(src16.size()),
                           bits);
  }
};
