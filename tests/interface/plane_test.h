// What the suites about the per-plane state share: plane geometries (their images are
// TestImage's, from tests/support), descriptions of a plane's state, and the checks that
// a plane is prepared for a geometry.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "interface/plane_state.h"
#include "kaldrix.h"
#include "support/plane_state_checks.h"
#include "support/reference_model.h"
#include "support/test_image.h"

namespace plane_test {

const uint8_t kMarker = 0xA5;

// A plane's four dimensions; all 0 (or any 0) when the plane is absent.
using Geometry = ::PlaneGeometry;

inline std::string Describe(const Geometry& g) {
  return std::to_string(g.srcWidth) + "x" + std::to_string(g.srcHeight) + " -> " +
         std::to_string(g.dstWidth) + "x" + std::to_string(g.dstHeight);
}

inline bool Present(const Geometry& g) { return g.present(); }

// One plane at a time, in the slot given; the other two planes are absent.
inline TestImage OnePlane(int k, const Geometry& g, uint32_t seed) {
  Geometry none{0, 0, 0, 0};
  Geometry all[3] = {none, none, none};
  all[k] = g;
  return TestImage(all, seed);
}

using ::SameState;
using ::Unprepared;

inline std::string Describe(const kaldrix::PlaneState& p) {
  char text[160];
  snprintf(text, sizeof text, "{%d, %d, %u, %u, scratch %p, rowTable %p, code %p}", p.srcWidth,
           p.srcHeight, p.dstWidth, p.dstHeight, static_cast<void*>(p.scratch),
           static_cast<void*>(p.rowTable), static_cast<void*>(p.code));
  return text;
}

inline ::testing::AssertionResult PreparedFor(const kaldrix::PlaneState& p, const Geometry& g) {
  if (::PreparedFor(p, g.srcWidth, g.srcHeight, g.dstWidth, g.dstHeight)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "state " << Describe(p) << " is not prepared for " << Describe(g);
}

// The widest destination whose code block fits 32 bits, found from the documented bound
// (221 bytes per group of eight columns, 9 per remaining column, 13 for the epilogue)
// rather than from the library's own CodeBufferBytes; on x86-64, whose lea forms are a
// byte longer, 223, 9 and 15.
const int64_t kCodeBlockLimit = 0xFFFFFFFF;

inline int32_t WidestCodeBlockWidth() {
#if defined(__x86_64__)
  const int64_t group = 223, epilogue = 15;
#else
  const int64_t group = 221, epilogue = 13;
#endif
  int64_t widest = 0;
  for (int64_t w = (kCodeBlockLimit + 1) / group * 8 - 64; w < (1 << 28); ++w) {
    if (w / 8 * group + w % 8 * 9 + epilogue > kCodeBlockLimit) break;
    widest = w;
  }
  return static_cast<int32_t>(widest);
}

inline const kaldrix::PlaneState& StateOf(const ScalerContext* context, int k) {
  return context->planes[k];
}

}  // namespace plane_test
