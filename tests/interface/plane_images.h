// Three-plane source and destination images for tests of ScalerResize and the per-plane
// state: random source samples, destinations filled with a marker so that a plane that
// must not be written can be told from one that was.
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

namespace plane_test {

const uint8_t kMarker = 0xA5;

struct Geometry {
  int32_t srcWidth;
  int32_t srcHeight;
  int32_t dstWidth;
  int32_t dstHeight;
};

inline std::string Describe(const Geometry& g) {
  return std::to_string(g.srcWidth) + "x" + std::to_string(g.srcHeight) + " -> " +
         std::to_string(g.dstWidth) + "x" + std::to_string(g.dstHeight);
}

inline bool Present(const Geometry& g) {
  return g.srcWidth > 0 && g.srcHeight > 0 && g.dstWidth > 0 && g.dstHeight > 0;
}

// Owns the planes; src and dst describe them. A geometry with a dimension of 0 or below
// gets no memory and a null address (tests that need a refused plane with memory behind
// it set the description up themselves).
class PlaneImages {
 public:
  PlaneImages(const Geometry (&g)[3], uint32_t seed) {
    std::mt19937 rng(seed);
    for (int k = 0; k < 3; ++k) {
      geometry[k] = g[k];
      if (Present(g[k])) {
        source[k].resize(static_cast<size_t>(g[k].srcWidth) * g[k].srcHeight);
        for (uint8_t& b : source[k]) b = static_cast<uint8_t>(rng());
        dest[k].assign(static_cast<size_t>(g[k].dstWidth) * g[k].dstHeight, kMarker);
      }
    }
    src = ImageDesc{g[0].srcWidth,      g[0].srcHeight,     g[1].srcWidth,
                    g[1].srcHeight,     g[2].srcWidth,      g[2].srcHeight,
                    Address(source[0]), Address(source[1]), Address(source[2])};
    dst = ImageDesc{g[0].dstWidth,    g[0].dstHeight,   g[1].dstWidth,
                    g[1].dstHeight,   g[2].dstWidth,    g[2].dstHeight,
                    Address(dest[0]), Address(dest[1]), Address(dest[2])};
  }

  // src and dst point into this object's own vectors.
  PlaneImages(const PlaneImages&) = delete;
  PlaneImages& operator=(const PlaneImages&) = delete;

  void Remark() {
    for (auto& d : dest) std::fill(d.begin(), d.end(), kMarker);
  }

  // Every destination byte still holds the marker.
  bool Untouched(int k) const {
    for (uint8_t b : dest[k])
      if (b != kMarker) return false;
    return true;
  }

  ::testing::AssertionResult Scaled(int k) const {
    const Geometry& g = geometry[k];
    if (dest[k] ==
        ref::ScalePlane(source[k].data(), g.srcWidth, g.srcHeight, g.dstWidth, g.dstHeight)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "plane " << k << " (" << Describe(g) << ") differs from the reference";
  }

  Geometry geometry[3];
  std::vector<uint8_t> source[3];
  std::vector<uint8_t> dest[3];
  ImageDesc src;
  ImageDesc dst;

 private:
  static uint8_t* Address(std::vector<uint8_t>& v) { return v.empty() ? nullptr : v.data(); }
};

using ::SameState;
using ::Unprepared;

inline std::string Describe(const PlaneState& p) {
  char text[160];
  snprintf(text, sizeof text, "{%d, %d, %u, %u, scratch %p, rowTable %p, code %p}", p.srcWidth,
           p.srcHeight, p.dstWidth, p.dstHeight, static_cast<void*>(p.scratch),
           static_cast<void*>(p.rowTable), static_cast<void*>(p.code));
  return text;
}

inline ::testing::AssertionResult PreparedFor(const PlaneState& p, const Geometry& g) {
  if (::PreparedFor(p, g.srcWidth, g.srcHeight, g.dstWidth, g.dstHeight)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "state " << Describe(p) << " is not prepared for " << Describe(g);
}

// The widest destination whose code block fits 32 bits, found from the documented bound
// (221 bytes per group of eight columns, 9 per remaining column, 13 for the epilogue)
// rather than from the library's own CodeBufferBytes. On x86-64, whose lea forms are a
// byte longer (223, 9 and 15), the block must stay below 2^31 bytes instead, the reach of
// the encoder's signed 32-bit write offsets.
#if defined(__x86_64__)
const int64_t kCodeBlockLimit = 0x7FFFFFFF;
#else
const int64_t kCodeBlockLimit = 0xFFFFFFFF;
#endif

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

inline const PlaneState& StateOf(const ScalerContext* context, int k) { return context->planes[k]; }

}  // namespace plane_test
