// The resampling engine (area, cubic, Lanczos): its documented integer method against a
// double-precision evaluation of each filter's definition, its bound and flat planes;
// every processor level's kernels against the plain reference of that method, in strided
// planes whose rows end at no-access pages and whose gaps hold a pattern; the plans'
// hashes against those every build must derive. One table of geometries serves every
// filter and both sample sizes (8 bits, and 16-bit samples of 9, 10, 12 and 16 significant
// bits), through one runner. Random geometries from a seed (KALDRIX_TEST_SEED) that
// failures name.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/deep_kernels.h"
#include "resample/kernel_shapes.h"
#include "resample/resample_band.h"
#include "support/case_count.h"
#include "support/destination_sizes.h"
#include "support/guarded_buffer.h"
#include "support/level_runner.h"
#include "support/platform_test_hook.h"
#include "support/resample_reference.h"
#include "support/strided_plane.h"

namespace {

const double kPi = 3.14159265358979323846;

using kaldrix::CpuLevel;
using resample_reference::Filter;
using resample_reference::PlaneView;
using runner::GeometrySource;

const Filter kFilters[] = {resample_reference::kArea, resample_reference::kCubic,
                           resample_reference::kLanczos};

const char* Name(Filter f) {
  return f == resample_reference::kArea    ? "area"
         : f == resample_reference::kCubic ? "cubic"
                                           : "lanczos";
}

struct Geometry {
  int srcWidth, srcHeight, dstWidth, dstHeight, channels;
};

// A sample size: 8-bit samples, or 16-bit ones of `bits` significant bits.
struct Depth {
  int sampleBytes;
  int bits;
  int32_t Max() const { return (int32_t{1} << bits) - 1; }
};
const Depth kBytes = {1, 8};
const Depth kDeepDepths[] = {{2, 9}, {2, 10}, {2, 12}, {2, 16}};

std::string Describe(Filter f, const Geometry& g, const Depth& depth = kBytes) {
  std::ostringstream out;
  out << Name(f) << ", " << g.srcWidth << "x" << g.srcHeight << " -> " << g.dstWidth << "x"
      << g.dstHeight << ", " << g.channels << " channel(s)";
  if (depth.sampleBytes == 2) out << ", 16-bit samples of " << depth.bits << " bits";
  return out.str();
}

// The fixed cases every filter meets: single samples, one-sample planes enlarged, the
// strongest reductions each filter serves and a whole long row into one sample, odd
// ratios, the box plans' powers of two.
const Geometry kEdges[] = {
    {1, 1, 1, 1, 1},      {1, 1, 9, 7, 4},       {2, 3, 17, 1, 3},     {3, 2, 1, 1, 2},
    {7, 7, 7, 7, 1},      {5, 9, 40, 72, 1},     {768, 1, 3, 1, 1},    {1, 769, 1, 3, 4},
    {512, 512, 2, 2, 1},  {257, 300, 1, 1, 3},   {4000, 3, 15, 1, 1},  {3, 4000, 2, 15, 2},
    {64, 32, 4, 4, 1},    {1000, 1, 1, 1, 4},    {400000, 1, 1, 1, 1}, {1, 400000, 1, 1, 1},
    {123, 45, 61, 22, 3}, {100, 100, 33, 34, 4}, {16, 16, 1, 1, 1},    {640, 4, 160, 1, 1},
};

// At most `samples` source samples, at most `real` destination samples (the double
// evaluation costs the taps of both directions per sample).
Geometry RandomGeometry(Filter f, GeometrySource& gen, int samples) {
  Geometry g;
  g.channels = gen.Pick(1, 4);
  g.srcWidth = gen.Size(std::max(1, samples / 4));
  g.srcHeight = gen.Pick(1, std::max(1, samples / g.srcWidth));
  if (gen.Pick(0, 3) == 0) std::swap(g.srcWidth, g.srcHeight);
  g.dstWidth = runner::DestinationSize(g.srcWidth, resample_reference::MaxReduction(f), gen);
  g.dstHeight = runner::DestinationSize(g.srcHeight, resample_reference::MaxReduction(f), gen);
  runner::CapDestination(&g.dstWidth, &g.dstHeight, g.channels, 20000);
  return g;
}

bool Served(Filter f, const Geometry& g) {
  const int most = resample_reference::MaxReduction(f);
  return most == 0 ||
         (g.srcWidth <= int64_t{most} * g.dstWidth && g.srcHeight <= int64_t{most} * g.dstHeight);
}

// A random value of the depth: a byte, or below 2^bits; any 16-bit value when wide.
template <typename Sample>
Sample RandomValue(GeometrySource& gen, const Depth& depth, bool wide = false) {
  if (depth.sampleBytes == 1) return static_cast<Sample>(gen.Byte());
  return static_cast<Sample>(gen.Word() & (wide ? 0xFFFFu : static_cast<uint32_t>(depth.Max())));
}

// Noise, flat areas with hard edges, stripes of 0 and the largest value (where rounded
// weights err most and the negative lobes overshoot), or one value everywhere; at 16 bits
// also noise over all 16 bits whatever the depth, values taken as given.
template <typename Sample>
std::vector<Sample> Content(const Geometry& g, GeometrySource& gen, const Depth& depth) {
  std::vector<Sample> v(static_cast<size_t>(g.srcWidth) * g.srcHeight * g.channels);
  const int kind = gen.Pick(0, depth.sampleBytes == 1 ? 3 : 4);
  const int period = gen.Pick(1, 5);
  const Sample level = RandomValue<Sample>(gen, depth);
  const Sample top = static_cast<Sample>(depth.Max());
  for (size_t i = 0; i < v.size(); ++i) {
    const int x = static_cast<int>(i / g.channels % g.srcWidth),
              y = static_cast<int>(i / g.channels / g.srcWidth);
    switch (kind) {
      case 0:
        v[i] = RandomValue<Sample>(gen, depth);
        break;
      case 1:
        v[i] = ((x / (period * 7) + y / (period * 5)) & 1) ? top : 0;
        break;
      case 2:
        v[i] = (((x + y) / period) & 1) ? top : 0;
        break;
      case 3:
        v[i] = level;
        break;
      default:
        v[i] = RandomValue<Sample>(gen, depth, true);
        break;
    }
  }
  return v;
}

// The reference and the real values of either sample size, rows `stride` bytes apart.
bool ReferenceScale(Filter f, const Geometry& g, const uint8_t* src, ptrdiff_t stride, uint8_t* dst,
                    ptrdiff_t dstStride, const Depth&) {
  return resample_reference::Scale(f, PlaneView{src, stride, g.srcWidth, g.srcHeight, g.channels},
                                   dst, dstStride, g.dstWidth, g.dstHeight);
}
bool ReferenceScale(Filter f, const Geometry& g, const uint16_t* src, ptrdiff_t stride,
                    uint16_t* dst, ptrdiff_t dstStride, const Depth& depth) {
  return resample_reference::Scale16(
      f, resample_reference::PlaneView16{src, stride, g.srcWidth, g.srcHeight, g.channels}, dst,
      dstStride, g.dstWidth, g.dstHeight, depth.bits);
}
double RealValue(const Geometry& g, const uint8_t* src, const resample_reference::RealDirection& h,
                 const resample_reference::RealDirection& v, int x, int y, int c, const Depth&) {
  return resample_reference::RealValue(
      PlaneView{src, g.srcWidth * g.channels, g.srcWidth, g.srcHeight, g.channels}, h, v, x, y, c);
}
double RealValue(const Geometry& g, const uint16_t* src, const resample_reference::RealDirection& h,
                 const resample_reference::RealDirection& v, int x, int y, int c,
                 const Depth& depth) {
  return resample_reference::RealValue(
      resample_reference::PlaneView16{src, g.srcWidth * g.channels * 2, g.srcWidth, g.srcHeight,
                                      g.channels},
      h, v, x, y, c, depth.bits);
}

// Destination rows [j0, j1) through one level's kernels and the band driver.
void RunBand(const kaldrix::ResamplePlan* plan, CpuLevel level, const uint8_t* src,
             ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int j0, int j1, void* scratch,
             const Depth&) {
  kaldrix::ResampleBand(plan, kaldrix::ResampleKernelsFor(level), src, srcStride, dst, dstStride,
                        j0, j1, scratch);
}
void RunBand(const kaldrix::ResamplePlan* plan, CpuLevel level, const uint16_t* src,
             ptrdiff_t srcStride, uint16_t* dst, ptrdiff_t dstStride, int j0, int j1, void* scratch,
             const Depth& depth) {
  kaldrix::ResampleDeepBand(plan, kaldrix::DeepKernelsFor(level), src, srcStride, dst, dstStride,
                            j0, j1, scratch, depth.Max());
}

// The documented bound of 16-bit plans on |computed - real| before the last rounding
// (docs/filters.md, "Within 1 at 16 bits"), for any 16-bit input: each direction errs by
// its running sums' half unit over the steps of its inputs and by its kernel values'
// shares over half their range.
double DeepErrorBound(Filter f, const Geometry& g) {
  const resample_reference::Method m =
      resample_reference::Plan(f, g.srcWidth, g.srcHeight, g.dstWidth, g.dstHeight, 2);
  struct Terms {
    double error;     // per unit of the inputs' range
    double absolute;  // sum of |weights| as shares
  };
  auto terms = [&](const resample_reference::Direction& d) {
    Terms t = {0, 1};
    if (d.run) return t;
    size_t taps = 1;
    for (const auto& w : d.weights) {
      taps = std::max(taps, w.size());
      double a = 0;
      for (int64_t v : w) a += fabs(static_cast<double>(v));
      t.absolute = std::max(t.absolute, a / ldexp(1, d.bits));
    }
    t.error = ldexp(1, -(d.bits + 1)) * static_cast<double>(taps - 1) + d.shareError / 2;
    return t;
  };
  const Terms v = terms(m.v), h = terms(m.h);
  const double ev = v.error * 65535;
  const double et = ldexp(1, -(m.fraction + 1));
  const double eh = h.error * (65535 * v.absolute + 1);
  return h.absolute * (ev + et) + eh;
}

// The documented bound on |computed - real| before the last rounding (docs/filters.md,
// "Within 1"): below 1 wherever the plan's arithmetic is proven.
double ErrorBound(Filter f, const Geometry& g, const Depth& depth = kBytes) {
  if (depth.sampleBytes == 2) return DeepErrorBound(f, g);
  const resample_reference::Method m =
      resample_reference::Plan(f, g.srcWidth, g.srcHeight, g.dstWidth, g.dstHeight);
  struct Terms {
    double delta;  // running sums' error, as a share
    int taps;
    double absolute;  // sum of |weights| as shares
  };
  auto terms = [&](const resample_reference::Direction& d) {
    Terms t = {0, 1, 1};
    if (d.run) return t;
    for (const auto& w : d.weights) {
      t.taps = std::max(t.taps, static_cast<int>(w.size()));
      double a = 0;
      for (int64_t v : w) a += fabs(static_cast<double>(v));
      t.absolute = std::max(t.absolute, a / ldexp(1, d.bits));
    }
    // Half a unit, and for the kernel shapes 2^-27 per value against the least sum.
    t.delta = ldexp(1, -(d.bits + 1));
    if (f != resample_reference::kArea) t.delta += 3.0 * t.taps * ldexp(1, 3) / d.leastTotal;
    return t;
  };
  const Terms v = terms(m.v), h = terms(m.h);
  const double ev = v.delta * (v.taps - 1) * 255;
  const double et = ldexp(1, -(m.fraction + 1));
  const double eh = h.delta * (h.taps - 1) * 255 * v.absolute;
  return h.absolute * (ev + et) + eh;
}

TEST(Resample, KernelShapesFollowTheirFunctions) {
  double worst = 0;
  for (uint64_t u = 0; u < 4 * uint64_t{kaldrix::kShapeOne}; u += 9973) {
    const double x = static_cast<double>(u) / kaldrix::kShapeOne;
    const double cubic = x < 1   ? 1.5 * x * x * x - 2.5 * x * x + 1
                         : x < 2 ? -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2
                                 : 0;
    const double lanczos = x == 0  ? 1
                           : x < 3 ? 3 * sin(kPi * x) * sin(kPi * x / 3) / (kPi * kPi * x * x)
                                   : 0;
    const double one = static_cast<double>(kaldrix::kShapeOne);
    worst = std::max(worst, fabs(kaldrix::CubicShape(u) / one - cubic));
    worst = std::max(worst, fabs(kaldrix::LanczosShape(u) / one - lanczos));
    worst = std::max(worst, fabs(kaldrix::SinPi(u) / one - sin(kPi * x)));
  }
  EXPECT_LT(worst, ldexp(1, -27));
  // Whole positions give the kernels' exact zeros and ones: 1:1 is a copy.
  EXPECT_EQ(kaldrix::CubicShape(0), kaldrix::kShapeOne);
  EXPECT_EQ(kaldrix::LanczosShape(0), kaldrix::kShapeOne);
  for (int64_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(kaldrix::CubicShape(k * kaldrix::kShapeOne), 0);
    EXPECT_EQ(kaldrix::LanczosShape(k * kaldrix::kShapeOne), 0);
  }
}

// Each geometry's method against the real values: the bound below 1, every sample within
// 1 of the rounded real value (clamped to the depth's range, inputs taken as given).
template <typename Sample>
void CheckWithinOne(Filter f, const Depth& depth, const std::vector<Geometry>& cases,
                    GeometrySource& gen, uint32_t seed) {
  int worst = 0;
  double bound = 0;
  for (const Geometry& g : cases) {
    if (!Served(f, g)) continue;
    const double e = ErrorBound(f, g, depth);
    bound = std::max(bound, e);
    ASSERT_LT(e, 1.0) << Describe(f, g, depth);
    const std::vector<Sample> src = Content<Sample>(g, gen, depth);
    const int dstRow = g.dstWidth * g.channels;
    const ptrdiff_t size = static_cast<ptrdiff_t>(sizeof(Sample));
    std::vector<Sample> dst(static_cast<size_t>(dstRow) * g.dstHeight);
    ASSERT_TRUE(ReferenceScale(f, g, src.data(), g.srcWidth * g.channels * size, dst.data(),
                               dstRow * size, depth))
        << Describe(f, g, depth) << ": a bound of the method failed";
    const auto h = resample_reference::RealWeights(f, g.srcWidth, g.dstWidth);
    const auto v = resample_reference::RealWeights(f, g.srcHeight, g.dstHeight);
    for (int y = 0; y < g.dstHeight; ++y) {
      for (int x = 0; x < g.dstWidth; ++x) {
        for (int c = 0; c < g.channels; ++c) {
          const double real = RealValue(g, src.data(), h, v, x, y, c, depth);
          const int got = dst[y * dstRow + x * g.channels + c];
          const int off = abs(got - static_cast<int>(floor(real + 0.5)));
          worst = std::max(worst, off);
          ASSERT_LE(off, 1) << Describe(f, g, depth) << ", sample " << x << "," << y << " channel "
                            << c << ": " << got << " for " << real << " (seed " << seed << ")";
        }
      }
    }
  }
  printf("%s, %d bits: largest difference from the rounded real value %d, largest bound %.3f\n",
         Name(f), depth.bits, worst, bound);
}

// The integer method is within 1 of the rounded real value everywhere, within the proven
// bound, and flat input stays flat, at every ratio each filter serves.
TEST(Resample, ReferenceIsWithinOneOfTheRealValue) {
  const uint32_t seed = runner::TestSeed(2501);
  GeometrySource gen(seed);
  for (Filter f : kFilters) {
    std::vector<Geometry> cases(std::begin(kEdges), std::end(kEdges));
    for (int n = 0, count = CaseCount(300); n < count; ++n) {
      cases.push_back(RandomGeometry(f, gen, n % 4 == 3 ? 400000 : 60000));
    }
    CheckWithinOne<uint8_t>(f, kBytes, cases, gen, seed);
  }
}

// The same at 16 bits, each depth over the edges and its own random geometries.
TEST(Resample, DeepReferenceIsWithinOneOfTheRealValue) {
  const uint32_t seed = runner::TestSeed(2511);
  GeometrySource gen(seed);
  for (Filter f : kFilters) {
    for (const Depth& depth : kDeepDepths) {
      std::vector<Geometry> cases(std::begin(kEdges), std::end(kEdges));
      for (int n = 0, count = CaseCount(100); n < count; ++n) {
        cases.push_back(RandomGeometry(f, gen, n % 4 == 3 ? 400000 : 60000));
      }
      CheckWithinOne<uint16_t>(f, depth, cases, gen, seed);
    }
  }
}

// Flat planes of a value come out exactly flat, from the reference and from every level's
// kernels (at 16 bits a value above 2^bits - 1 comes out as 2^bits - 1).
template <typename Sample>
void CheckFlat(Filter f, const Geometry& g, const Depth& depth, int value,
               kaldrix::ResamplePlane* plane, uint32_t seed) {
  const ptrdiff_t size = static_cast<ptrdiff_t>(sizeof(Sample));
  const std::vector<Sample> src(static_cast<size_t>(g.srcWidth) * g.srcHeight * g.channels,
                                static_cast<Sample>(value));
  const int want = std::min(value, depth.Max());
  const int dstRow = g.dstWidth * g.channels;
  std::vector<Sample> dst(static_cast<size_t>(dstRow) * g.dstHeight, 0x5A);
  ASSERT_TRUE(ReferenceScale(f, g, src.data(), g.srcWidth * g.channels * size, dst.data(),
                             dstRow * size, depth));
  for (size_t i = 0; i < dst.size(); ++i) {
    ASSERT_EQ(dst[i], want) << Describe(f, g, depth) << ", value " << i << " (seed " << seed << ")";
  }
  ASSERT_TRUE(kaldrix::ResamplePlanePrepare(plane, f, g.srcWidth, g.srcHeight, g.dstWidth,
                                            g.dstHeight, g.channels, depth.sampleBytes));
  std::vector<uint8_t> scratch(static_cast<size_t>(kaldrix::ResampleScratchBytes(plane->plan)));
  for (CpuLevel cpu : runner::AvailableLevels()) {
    std::fill(dst.begin(), dst.end(), 0x5A);
    RunBand(plane->plan, cpu, src.data(), g.srcWidth * g.channels * size, dst.data(), dstRow * size,
            0, g.dstHeight, scratch.data(), depth);
    for (size_t i = 0; i < dst.size(); ++i) {
      ASSERT_EQ(dst[i], want) << kaldrix::CpuLevelName(cpu) << ", " << Describe(f, g, depth)
                              << ", value " << i << " (seed " << seed << ")";
    }
  }
}

TEST(Resample, FlatPlanesStayFlat) {
  const uint32_t seed = runner::TestSeed(2502);
  GeometrySource gen(seed);
  kaldrix::ResamplePlane plane = {nullptr, 0};
  for (Filter f : kFilters) {
    for (int level = 0; level < 256; ++level) {
      const Geometry g = level < 20 ? kEdges[level] : RandomGeometry(f, gen, 100000);
      if (!Served(f, g)) continue;
      CheckFlat<uint8_t>(f, g, kBytes, level, &plane, seed);
      if (HasFatalFailure()) return;
    }
  }
  kaldrix::ResamplePlaneRelease(&plane);
}

// At 16 bits: 0, the largest value, random values below it and above it, at each depth.
TEST(Resample, DeepFlatPlanesStayFlat) {
  const uint32_t seed = runner::TestSeed(2512);
  GeometrySource gen(seed);
  kaldrix::ResamplePlane plane = {nullptr, 0};
  for (Filter f : kFilters) {
    for (int n = 0; n < 80; ++n) {
      const Geometry g = n < 20 ? kEdges[n] : RandomGeometry(f, gen, 100000);
      if (!Served(f, g)) continue;
      const Depth& depth = kDeepDepths[n % 4];
      const int values[] = {0, depth.Max(), static_cast<int>(gen.Word() % (depth.Max() + 1u)),
                            static_cast<int>(gen.Word() % 65536)};
      for (int value : values) {
        CheckFlat<uint16_t>(f, g, depth, value, &plane, seed);
        if (HasFatalFailure()) return;
      }
    }
  }
  kaldrix::ResamplePlaneRelease(&plane);
}

// One geometry through every level's kernels and the band driver against the reference:
// any strides (even ones at 16 bits), rows against no-access pages, gaps untouched, the
// plane in random bands.
template <typename Sample>
void CheckEveryLevel(Filter f, const Geometry& g, const Depth& depth, GeometrySource& gen,
                     kaldrix::ResamplePlane* plane, uint32_t seed) {
  const int size = depth.sampleBytes;
  const int srcRow = g.srcWidth * g.channels, dstRow = g.dstWidth * g.channels;
  StridedPlane src(g.srcWidth, g.srcHeight, g.channels,
                   (gen.Pick(0, 2) ? 0 : static_cast<size_t>(gen.Pick(1, 40))) * size,
                   gen.Pick(0, 3) == 0, gen.Pick(0, 1) == 0, size);
  const std::vector<Sample> content = Content<Sample>(g, gen, depth);
  for (int r = 0; r < g.srcHeight; ++r) {
    memcpy(src.Row(r), &content[static_cast<size_t>(r) * srcRow], srcRow * sizeof(Sample));
  }
  src.MakeReadOnly();
  const Sample* source = reinterpret_cast<const Sample*>(src.Row(0));
  std::vector<Sample> expected(static_cast<size_t>(dstRow) * g.dstHeight);
  ASSERT_TRUE(ReferenceScale(f, g, source, src.stride(), expected.data(), dstRow * size, depth));

  ASSERT_TRUE(kaldrix::ResamplePlanePrepare(plane, f, g.srcWidth, g.srcHeight, g.dstWidth,
                                            g.dstHeight, g.channels, size));
  GuardedBuffer scratch(static_cast<size_t>(kaldrix::ResampleScratchBytes(plane->plan)));
  const size_t gap = (gen.Pick(0, 1) ? 0 : static_cast<size_t>(gen.Pick(1, 24))) * size;
  const bool upward = gen.Pick(0, 3) == 0;
  for (CpuLevel level : runner::AvailableLevels()) {
    StridedPlane dst(g.dstWidth, g.dstHeight, g.channels, gap, upward, gen.Pick(0, 1) == 0, size);
    Sample* out = reinterpret_cast<Sample*>(dst.Row(0));
    for (int j0 = 0; j0 < g.dstHeight;) {
      const int j1 = std::min(g.dstHeight, j0 + gen.Pick(1, std::max(1, g.dstHeight / 2)));
      RunBand(plane->plan, level, source, src.stride(), out, dst.stride(), j0, j1, scratch.data(),
              depth);
      j0 = j1;
    }
    for (int r = 0; r < g.dstHeight; ++r) {
      const Sample* want = &expected[static_cast<size_t>(r) * dstRow];
      const Sample* got = reinterpret_cast<const Sample*>(dst.Row(r));
      for (int x = 0; x < dstRow; ++x) {
        ASSERT_EQ(got[x], want[x]) << kaldrix::CpuLevelName(level) << ", " << Describe(f, g, depth)
                                   << ", row " << r << " value " << x << " (seed " << seed << ")";
      }
    }
    ASSERT_EQ(dst.CheckGaps(), "") << kaldrix::CpuLevelName(level) << ", " << Describe(f, g, depth)
                                   << " (seed " << seed << ")";
  }
}

TEST(Resample, EveryLevelMatchesTheReference) {
  const uint32_t seed = runner::TestSeed(2503);
  GeometrySource gen(seed);
  kaldrix::ResamplePlane plane = {nullptr, 0};
  for (int n = 0, count = CaseCount(1500); n < count; ++n) {
    const Filter f = kFilters[n % 3];
    Geometry g = n < 60 ? kEdges[n / 3] : RandomGeometry(f, gen, 60000);
    // Every fourth area case one channel reduced by 1, 2, 4, 8 or 16 each way, the plans
    // the box kernels serve.
    if (f == resample_reference::kArea && n % 12 == 0) {
      const int kx = 1 << gen.Pick(0, 4), ky = 1 << gen.Pick(kx == 1 ? 1 : 0, 4);
      g.channels = 1;
      g.dstWidth = gen.Pick(1, 4000 / kx);
      g.dstHeight = gen.Pick(1, std::max(1, 60000 / (g.dstWidth * kx * ky)));
      g.srcWidth = g.dstWidth * kx;
      g.srcHeight = g.dstHeight * ky;
    }
    // Past the fixed cases, every twelfth cubic and Lanczos case one channel reduced across
    // by exactly 2, 3 or 4 and wide enough for the passes that lay such a row out by phases.
    if (n >= 60 && (n % 12 == 1 || n % 12 == 2)) {
      const int kx = gen.Pick(2, 4);
      g.channels = 1;
      g.dstWidth = gen.Pick(128, 1200);
      g.srcWidth = g.dstWidth * kx;
      g.srcHeight = gen.Pick(1, std::max(1, 60000 / g.srcWidth));
      g.dstHeight = gen.Pick(1, g.srcHeight);
    }
    if (!Served(f, g)) continue;
    CheckEveryLevel<uint8_t>(f, g, kBytes, gen, &plane, seed);
    if (HasFatalFailure()) return;
  }
  kaldrix::ResamplePlaneRelease(&plane);
}

// The same at 16 bits, the depths in turn (the box plans are 8-bit only).
TEST(Resample, DeepEveryLevelMatchesTheReference) {
  const uint32_t seed = runner::TestSeed(2513);
  GeometrySource gen(seed);
  kaldrix::ResamplePlane plane = {nullptr, 0};
  for (int n = 0, count = CaseCount(1000); n < count; ++n) {
    const Filter f = kFilters[n % 3];
    const Geometry g = n < 60 ? kEdges[n / 3] : RandomGeometry(f, gen, 60000);
    if (!Served(f, g)) continue;
    CheckEveryLevel<uint16_t>(f, g, kDeepDepths[n / 3 % 4], gen, &plane, seed);
    if (HasFatalFailure()) return;
  }
  kaldrix::ResamplePlaneRelease(&plane);
}

// The plans' hashes, which the 32-bit (x87) and 64-bit Linux builds and both Windows
// builds must all derive: weights from integer arithmetic alone. KALDRIX_PRINT_PLAN_HASHES
// prints the table.
struct HashCase {
  int filter, srcWidth, srcHeight, dstWidth, dstHeight, channels, sampleBytes;
  uint64_t hash;
};

const HashCase kPlanHashes[] = {
#include "plan_hashes.inc"
};

TEST(Resample, PlanHashesAreTheSameOnEveryBuild) {
  const bool print = getenv("KALDRIX_PRINT_PLAN_HASHES") != nullptr;
  kaldrix::ResamplePlane plane = {nullptr, 0};
  for (const HashCase& c : kPlanHashes) {
    ASSERT_TRUE(kaldrix::ResamplePlanePrepare(&plane, c.filter, c.srcWidth, c.srcHeight, c.dstWidth,
                                              c.dstHeight, c.channels, c.sampleBytes));
    const uint64_t hash = kaldrix::PlanHash(plane.plan);
    if (print) {
      printf("    {%d, %d, %d, %d, %d, %d, %d, 0x%016llxull},\n", c.filter, c.srcWidth, c.srcHeight,
             c.dstWidth, c.dstHeight, c.channels, c.sampleBytes,
             static_cast<unsigned long long>(hash));
    } else {
      EXPECT_EQ(hash, c.hash) << c.filter << ": " << c.srcWidth << "x" << c.srcHeight << " -> "
                              << c.dstWidth << "x" << c.dstHeight << ", " << c.sampleBytes
                              << "-byte samples";
    }
  }
  kaldrix::ResamplePlaneRelease(&plane);
}

// A plane keeps its plan while the geometry and filter stay, reuses a large enough block,
// and holds nothing after a failed allocation.
TEST(Resample, PlanIsKeptWhileTheGeometryStays) {
  kaldrix::ResamplePlane plane = {nullptr, 0};
  PlatformCallLog log;
  ASSERT_TRUE(kaldrix::ResamplePlanePrepare(&plane, 3, 640, 480, 160, 120, 3));
  const kaldrix::ResamplePlan* first = plane.plan;
  const int allocations = log.failableCalls();
  EXPECT_EQ(allocations, 1);
  ASSERT_TRUE(kaldrix::ResamplePlanePrepare(&plane, 3, 640, 480, 160, 120, 3));
  EXPECT_EQ(plane.plan, first);
  EXPECT_EQ(log.failableCalls(), allocations);
  // Smaller needs fit the block: rebuilt in place, for another filter too.
  ASSERT_TRUE(kaldrix::ResamplePlanePrepare(&plane, 2, 640, 480, 100, 100, 1));
  EXPECT_EQ(plane.plan, first);
  EXPECT_EQ(plane.plan->dstWidth, 100);
  EXPECT_EQ(plane.plan->filter, 2);
  EXPECT_EQ(log.failableCalls(), allocations);
  // A larger one that cannot get its block leaves the plane empty, with nothing leaked.
  log.FailNth(1);
  EXPECT_FALSE(kaldrix::ResamplePlanePrepare(&plane, 3, 4000, 3000, 1900, 1400, 4));
  EXPECT_EQ(plane.plan, nullptr);
  EXPECT_EQ(log.liveBlocks(), 0);
  ASSERT_TRUE(kaldrix::ResamplePlanePrepare(&plane, 3, 4000, 3000, 1900, 1400, 4));
  kaldrix::ResamplePlaneRelease(&plane);
  EXPECT_EQ(log.liveBlocks(), 0);
  // An area run's plan holds a few words per destination sample, whatever the ratio.
  EXPECT_LT(kaldrix::ResamplePlanBytes(1, 400000, 1, 1, 1, 1), 512u);
  EXPECT_LT(kaldrix::ResamplePlanBytes(1, 400000, 1, 1, 1, 1, 2), 512u);
  // The same geometry of the other sample size is another plan (int32 weights: the larger
  // block), rebuilt in the block it has when that is large enough.
  ASSERT_TRUE(kaldrix::ResamplePlanePrepare(&plane, 2, 640, 480, 100, 100, 1, 2));
  const kaldrix::ResamplePlan* deep = plane.plan;
  EXPECT_EQ(plane.plan->sampleBytes, 2);
  EXPECT_EQ(plane.plan->fractionBits, 2);
  EXPECT_GT(kaldrix::ResamplePlanBytes(2, 640, 480, 100, 100, 1, 2),
            kaldrix::ResamplePlanBytes(2, 640, 480, 100, 100, 1));
  ASSERT_TRUE(kaldrix::ResamplePlanePrepare(&plane, 2, 640, 480, 100, 100, 1));
  EXPECT_EQ(plane.plan->sampleBytes, 1);
  EXPECT_EQ(plane.plan->fractionBits, 6);
  EXPECT_EQ(plane.plan, deep);
  ASSERT_TRUE(kaldrix::ResamplePlanePrepare(&plane, 2, 640, 480, 100, 100, 1, 2));
  EXPECT_EQ(plane.plan->sampleBytes, 2);
  kaldrix::ResamplePlaneRelease(&plane);
  EXPECT_EQ(log.liveBlocks(), 0);
}

}  // namespace
