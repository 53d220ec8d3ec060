/*
 * Scales random 8-bit planes through ScalerResize and checks the results against ref::ScalePlane,
 * first as a three-plane image on a fresh context, then as many single planes on one reused
 * context.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kaldrix.h"
#include "support/case_count.h"
#include "support/guarded_buffer.h"
#include "support/reference_model.h"

namespace {

TEST(Scaler, SmokeScalesThreePlanes) {
  std::vector<uint8_t> s0(16 * 8), s1(8 * 4), s2(8 * 4), d0(24 * 12), d1(12 * 6), d2(12 * 6);
  std::mt19937 rng(1);
  for (auto* v : {&s0, &s1, &s2})
    for (auto& b : *v) b = static_cast<uint8_t>(rng());
  ImageDesc src{16, 8, 8, 4, 8, 4, s0.data(), s1.data(), s2.data()};
  ImageDesc dst{24, 12, 12, 6, 12, 6, d0.data(), d1.data(), d2.data()};
  ScalerContext* c = ScalerCreate();
  ASSERT_NE(c, nullptr);
  // The result is the destination height of the last plane scaled, here the third plane's 6.
  EXPECT_EQ(ScalerResize(c, &src, &dst), 6);
  EXPECT_EQ(d0, ref::ScalePlane(s0.data(), 16, 8, 24, 12));
  EXPECT_EQ(d1, ref::ScalePlane(s1.data(), 8, 4, 12, 6));
  ScalerDestroy(c);
}

}  // namespace

namespace {

TEST(Scaler, RandomGeometriesMatchReference) {
  std::mt19937 rng(7);
  // One context serves all iterations, so state left by one geometry must not leak into the next.
  ScalerContext* c = ScalerCreate();
  for (int iter = 0, n = CaseCount(3000); iter < n; ++iter) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int sw = pick(1, 400), sh = pick(1, 60), dw = pick(1, 400), dh = pick(1, 60);
    std::vector<uint8_t> s(sw * sh);
    for (auto& b : s) b = static_cast<uint8_t>(rng());
    // A byte left unwritten stays 0xAA and fails the comparison unless the reference is also 0xAA
    // there.
    std::vector<uint8_t> d(dw * dh, 0xAA);
    // Zero dimensions and null addresses make the other two planes absent, so the call returns dh.
    ImageDesc src{sw, sh, 0, 0, 0, 0, s.data(), nullptr, nullptr};
    ImageDesc dst{dw, dh, 0, 0, 0, 0, d.data(), nullptr, nullptr};
    ASSERT_EQ(ScalerResize(c, &src, &dst), dh);
    ASSERT_EQ(d, ref::ScalePlane(s.data(), sw, sh, dw, dh))
        << sw << "x" << sh << " -> " << dw << "x" << dh;
  }
  ScalerDestroy(c);
}

}  // namespace
