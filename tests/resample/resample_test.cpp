// The resampling engine (area, cubic, Lanczos): its documented integer method against a
// double-precision evaluation of each filter's definition, its bound and flat planes;
// every processor level's kernels against the plain reference of that method, in strided
// planes whose rows end at no-access pages and whose gaps hold a pattern; the plans'
// hashes against those every build must derive. One table of geometries serves every
// filter. Random geometries from a seed (KALDRIX_TEST_SEED) that failures name.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "resample/kernel_shapes.h"
#include "resample/resample_band.h"
#include "support/case_count.h"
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

std::string Describe(Filter f, const Geometry& g) {
  std::ostringstream out;
  out << Name(f) << ", " << g.srcWidth << "x" << g.srcHeight << " -> " << g.dstWidth << "x"
      << g.dstHeight << ", " << g.channels << " channel(s)";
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

// A destination size for a source size under a filter: enlargements up to 1:8, the range
// around 1:1, reductions up to the filter's strongest (the area filter's: one sample), and
// now and then exactly the strongest.
int DestinationSize(int src, int most, GeometrySource& gen) {
  const int lowest = std::max(1, (src + most - 1) / most);
  switch (gen.Pick(0, 5)) {
    case 0:
      return gen.Pick(src, std::min(8 * src, src + 400));
    case 1:
      return gen.Pick(std::max(1, src / 2), src);
    case 2:
      return lowest;
    default:
      return gen.Pick(lowest, std::max(lowest, src / 2));
  }
}

int MostFor(Filter f, int src) {
  const int most = resample_reference::MaxReduction(f);
  return most == 0 ? src : std::min(src, most);
}

// At most `samples` source samples, at most `real` destination samples (the double
// evaluation costs the taps of both directions per sample).
Geometry RandomGeometry(Filter f, GeometrySource& gen, int samples) {
  Geometry g;
  g.channels = gen.Pick(1, 4);
  g.srcWidth = gen.Size(std::max(1, samples / 4));
  g.srcHeight = gen.Pick(1, std::max(1, samples / g.srcWidth));
  if (gen.Pick(0, 3) == 0) std::swap(g.srcWidth, g.srcHeight);
  g.dstWidth = DestinationSize(g.srcWidth, MostFor(f, g.srcWidth), gen);
  g.dstHeight = DestinationSize(g.srcHeight, MostFor(f, g.srcHeight), gen);
  while (int64_t{g.dstWidth} * g.dstHeight * g.channels > 20000) {
    if (g.dstWidth >= g.dstHeight) {
      g.dstWidth = std::max(1, g.dstWidth / 2);
    } else {
      g.dstHeight = std::max(1, g.dstHeight / 2);
    }
  }
  return g;
}

bool Served(Filter f, const Geometry& g) {
  const int most = resample_reference::MaxReduction(f);
  return most == 0 ||
         (g.srcWidth <= int64_t{most} * g.dstWidth && g.srcHeight <= int64_t{most} * g.dstHeight);
}

// Noise, flat areas with hard edges, stripes of 0 and 255 (where rounded weights err most
// and the negative lobes overshoot), or one value everywhere.
std::vector<uint8_t> Content(const Geometry& g, GeometrySource& gen) {
  std::vector<uint8_t> v(static_cast<size_t>(g.srcWidth) * g.srcHeight * g.channels);
  const int kind = gen.Pick(0, 3);
  const int period = gen.Pick(1, 5);
  const uint8_t level = gen.Byte();
  for (size_t i = 0; i < v.size(); ++i) {
    const int x = static_cast<int>(i / g.channels % g.srcWidth),
              y = static_cast<int>(i / g.channels / g.srcWidth);
    switch (kind) {
      case 0:
        v[i] = gen.Byte();
        break;
      case 1:
        v[i] = ((x / (period * 7) + y / (period * 5)) & 1) ? 255 : 0;
        break;
      case 2:
        v[i] = (((x + y) / period) & 1) ? 255 : 0;
        break;
      default:
        v[i] = level;
        break;
    }
  }
  return v;
}

// The documented bound on |computed - real| before the last rounding (docs/filters.md,
// "Within 1"): below 1 wherever the plan's arithmetic is proven.
double ErrorBound(Filter f, const Geometry& g) {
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

// The integer method is within 1 of the rounded real value everywhere, within the proven
// bound, and flat input stays flat, at every ratio each filter serves.
TEST(Resample, ReferenceIsWithinOneOfTheRealValue) {
  const uint32_t seed = runner::TestSeed(2501);
  GeometrySource gen(seed);
  for (Filter f : kFilters) {
    int worst = 0;
    double bound = 0;
    std::vector<Geometry> cases(std::begin(kEdges), std::end(kEdges));
    for (int n = 0, count = CaseCount(300); n < count; ++n) {
      cases.push_back(RandomGeometry(f, gen, n % 4 == 3 ? 400000 : 60000));
    }
    for (const Geometry& g : cases) {
      if (!Served(f, g)) continue;
      const double e = ErrorBound(f, g);
      bound = std::max(bound, e);
      ASSERT_LT(e, 1.0) << Describe(f, g);
      const std::vector<uint8_t> src = Content(g, gen);
      const PlaneView view{src.data(), g.srcWidth * g.channels, g.srcWidth, g.srcHeight,
                           g.channels};
      const int dstRow = g.dstWidth * g.channels;
      std::vector<uint8_t> dst(static_cast<size_t>(dstRow) * g.dstHeight);
      ASSERT_TRUE(resample_reference::Scale(f, view, dst.data(), dstRow, g.dstWidth, g.dstHeight))
          << Describe(f, g) << ": a bound of the method failed";
      const auto h = resample_reference::RealWeights(f, g.srcWidth, g.dstWidth);
      const auto v = resample_reference::RealWeights(f, g.srcHeight, g.dstHeight);
      for (int y = 0; y < g.dstHeight; ++y) {
        for (int x = 0; x < g.dstWidth; ++x) {
          for (int c = 0; c < g.channels; ++c) {
            const double real = resample_reference::RealValue(view, h, v, x, y, c);
            const int got = dst[y * dstRow + x * g.channels + c];
            const int off = abs(got - static_cast<int>(floor(real + 0.5)));
            worst = std::max(worst, off);
            ASSERT_LE(off, 1) << Describe(f, g) << ", sample " << x << "," << y << " channel " << c
                              << ": " << got << " for " << real << " (seed " << seed << ")";
          }
        }
      }
    }
    printf("%s: largest difference from the rounded real value %d, largest bound %.3f\n", Name(f),
           worst, bound);
  }
}

// Flat planes of every value come out exactly flat, from the reference and from every
// level's kernels.
TEST(Resample, FlatPlanesStayFlat) {
  const uint32_t seed = runner::TestSeed(2502);
  GeometrySource gen(seed);
  kaldrix::ResamplePlane plane = {nullptr, 0};
  for (Filter f : kFilters) {
    for (int level = 0; level < 256; ++level) {
      const Geometry g = level < 20 ? kEdges[level] : RandomGeometry(f, gen, 100000);
      if (!Served(f, g)) continue;
      const std::vector<uint8_t> src(static_cast<size_t>(g.srcWidth) * g.srcHeight * g.channels,
                                     static_cast<uint8_t>(level));
      const PlaneView view{src.data(), g.srcWidth * g.channels, g.srcWidth, g.srcHeight,
                           g.channels};
      const int dstRow = g.dstWidth * g.channels;
      std::vector<uint8_t> dst(static_cast<size_t>(dstRow) * g.dstHeight, 0x5A);
      ASSERT_TRUE(resample_reference::Scale(f, view, dst.data(), dstRow, g.dstWidth, g.dstHeight));
      for (size_t i = 0; i < dst.size(); ++i) {
        ASSERT_EQ(dst[i], level) << Describe(f, g) << ", byte " << i << " (seed " << seed << ")";
      }
      ASSERT_TRUE(kaldrix::ResamplePlanePrepare(&plane, f, g.srcWidth, g.srcHeight, g.dstWidth,
                                                g.dstHeight, g.channels));
      std::vector<uint8_t> scratch(static_cast<size_t>(kaldrix::ResampleScratchBytes(plane.plan)));
      for (CpuLevel cpu : runner::AvailableLevels()) {
        std::fill(dst.begin(), dst.end(), 0x5A);
        kaldrix::ResampleBand(plane.plan, kaldrix::ResampleKernelsFor(cpu), src.data(),
                              g.srcWidth * g.channels, dst.data(), dstRow, 0, g.dstHeight,
                              scratch.data());
        for (size_t i = 0; i < dst.size(); ++i) {
          ASSERT_EQ(dst[i], level) << kaldrix::CpuLevelName(cpu) << ", " << Describe(f, g)
                                   << ", byte " << i << " (seed " << seed << ")";
        }
      }
    }
  }
  kaldrix::ResamplePlaneRelease(&plane);
}

// Every level's kernels, through the band driver, against the reference: any strides, rows
// against no-access pages, gaps untouched, the plane in random bands.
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
    const int srcRow = g.srcWidth * g.channels, dstRow = g.dstWidth * g.channels;
    StridedPlane src(g.srcWidth, g.srcHeight, g.channels, gen.Pick(0, 2) ? 0 : gen.Pick(1, 40),
                     gen.Pick(0, 3) == 0, gen.Pick(0, 1) == 0);
    const std::vector<uint8_t> content = Content(g, gen);
    for (int r = 0; r < g.srcHeight; ++r) {
      memcpy(src.Row(r), &content[static_cast<size_t>(r) * srcRow], srcRow);
    }
    src.MakeReadOnly();
    std::vector<uint8_t> expected(static_cast<size_t>(dstRow) * g.dstHeight);
    ASSERT_TRUE(resample_reference::Scale(
        f, PlaneView{src.Row(0), src.stride(), g.srcWidth, g.srcHeight, g.channels},
        expected.data(), dstRow, g.dstWidth, g.dstHeight));

    ASSERT_TRUE(kaldrix::ResamplePlanePrepare(&plane, f, g.srcWidth, g.srcHeight, g.dstWidth,
                                              g.dstHeight, g.channels));
    GuardedBuffer scratch(static_cast<size_t>(kaldrix::ResampleScratchBytes(plane.plan)));
    const size_t gap = gen.Pick(0, 1) ? 0 : static_cast<size_t>(gen.Pick(1, 24));
    const bool upward = gen.Pick(0, 3) == 0;
    for (CpuLevel level : runner::AvailableLevels()) {
      StridedPlane dst(g.dstWidth, g.dstHeight, g.channels, gap, upward, gen.Pick(0, 1) == 0);
      for (int j0 = 0; j0 < g.dstHeight;) {
        const int j1 = std::min(g.dstHeight, j0 + gen.Pick(1, std::max(1, g.dstHeight / 2)));
        kaldrix::ResampleBand(plane.plan, kaldrix::ResampleKernelsFor(level), src.Row(0),
                              src.stride(), dst.Row(0), dst.stride(), j0, j1, scratch.data());
        j0 = j1;
      }
      for (int r = 0; r < g.dstHeight; ++r) {
        const uint8_t* want = &expected[static_cast<size_t>(r) * dstRow];
        const uint8_t* got = dst.Row(r);
        for (int x = 0; x < dstRow; ++x) {
          ASSERT_EQ(got[x], want[x]) << kaldrix::CpuLevelName(level) << ", " << Describe(f, g)
                                     << ", row " << r << " byte " << x << " (seed " << seed << ")";
        }
      }
      ASSERT_EQ(dst.CheckGaps(), "")
          << kaldrix::CpuLevelName(level) << ", " << Describe(f, g) << " (seed " << seed << ")";
    }
  }
  kaldrix::ResamplePlaneRelease(&plane);
}

// The plans' hashes, which the 32-bit (x87) and 64-bit Linux builds and both Windows
// builds must all derive: weights from integer arithmetic alone. KALDRIX_PRINT_PLAN_HASHES
// prints the table.
struct HashCase {
  int filter, srcWidth, srcHeight, dstWidth, dstHeight, channels;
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
                                              c.dstHeight, c.channels));
    const uint64_t hash = kaldrix::PlanHash(plane.plan);
    if (print) {
      printf("    {%d, %d, %d, %d, %d, %d, 0x%016llxull},\n", c.filter, c.srcWidth, c.srcHeight,
             c.dstWidth, c.dstHeight, c.channels, static_cast<unsigned long long>(hash));
    } else {
      EXPECT_EQ(hash, c.hash) << c.filter << ": " << c.srcWidth << "x" << c.srcHeight << " -> "
                              << c.dstWidth << "x" << c.dstHeight;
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
}

}  // namespace
