// The area filter: its integer method against a double-precision evaluation of its
// definition, and every processor level's kernels against the plain reference of that
// method, in strided planes whose rows end at no-access pages and whose gaps hold a
// pattern. Random geometries from a seed (KALDRIX_TEST_SEED) that failures name.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "area/area_scale.h"
#include "support/area_reference.h"
#include "support/case_count.h"
#include "support/guarded_buffer.h"
#include "support/level_runner.h"
#include "support/platform_test_hook.h"
#include "support/strided_plane.h"

using namespace kaldrix;

namespace {

using area_reference::PlaneView;
using runner::GeometrySource;

struct Geometry {
  int srcWidth, srcHeight, dstWidth, dstHeight, channels;
};

std::string Describe(const Geometry& g) {
  std::ostringstream out;
  out << g.srcWidth << "x" << g.srcHeight << " -> " << g.dstWidth << "x" << g.dstHeight << ", "
      << g.channels << " channel(s)";
  return out.str();
}

// A destination size for a source size: reductions from just past 2:1 up to `most`:1
// (where the area averaging works), the blended range around 1:1, and enlargements.
int DestinationSize(int src, int most, GeometrySource& gen) {
  switch (gen.Pick(0, 4)) {
    case 0:
    case 1: {
      const int lowest = std::max(1, (src + most - 1) / most);
      return gen.Pick(lowest, std::max(lowest, (src - 1) / 2));
    }
    case 2:
      return gen.Pick(std::max(1, src / 2), src);
    case 3:
      return gen.Pick(src, 3 * src);
    default:
      return gen.Pick(1, 9);
  }
}

// Samples at most `samples` in the source, with reductions up to `most`:1 each way.
Geometry RandomGeometry(GeometrySource& gen, int samples, int most) {
  Geometry g;
  g.channels = gen.Pick(1, 4);
  g.srcWidth = gen.Size(std::max(1, samples / 8));
  g.srcHeight = gen.Pick(1, std::max(1, samples / g.srcWidth));
  if (gen.Pick(0, 3) == 0) std::swap(g.srcWidth, g.srcHeight);
  g.dstWidth = DestinationSize(g.srcWidth, most, gen);
  g.dstHeight = DestinationSize(g.srcHeight, most, gen);
  return g;
}

Geometry BoxGeometry(GeometrySource& gen) {
  Geometry g;
  g.channels = gen.Pick(0, 7) == 0 ? gen.Pick(2, 4) : 1;
  const int kx = 1 << gen.Pick(0, 4), ky = 1 << gen.Pick(kx == 1 ? 1 : 0, 4);
  g.dstWidth = gen.Pick(1, 2) == 1 ? gen.Pick(1, 40) : gen.Pick(1, 4000 / kx);
  g.dstHeight = gen.Pick(1, std::max(1, 60000 / (g.dstWidth * kx * ky)));
  g.srcWidth = g.dstWidth * kx;
  g.srcHeight = g.dstHeight * ky;
  return g;
}

// Noise, flat areas with hard edges, or stripes of 0 and 255 (where rounded weights err
// most), for each channel.
std::vector<uint8_t> Content(int width, int height, int channels, GeometrySource& gen) {
  std::vector<uint8_t> v(static_cast<size_t>(width) * height * channels);
  const int kind = gen.Pick(0, 2);
  const int period = gen.Pick(1, 5);
  for (size_t i = 0; i < v.size(); ++i) {
    const int x = static_cast<int>(i / channels % width),
              y = static_cast<int>(i / channels / width);
    switch (kind) {
      case 0:
        v[i] = gen.Byte();
        break;
      case 1:
        v[i] = ((x / (period * 7) + y / (period * 5)) & 1) ? 255 : 0;
        break;
      default:
        v[i] = (((x + y) / period) & 1) ? 255 : 0;
        break;
    }
  }
  return v;
}

// The integer method is within 1 of the rounded real value everywhere, and flat input
// stays exactly flat, at any reduction.
TEST(AreaFilter, ReferenceIsWithinOneOfTheRealValue) {
  const uint32_t seed = runner::TestSeed(1717);
  GeometrySource gen(seed);
  int worst = 0;
  for (int n = 0, count = CaseCount(400); n < count; ++n) {
    // Mostly up to 63:1 each way, at most 64 taps a direction, where the bound is proven
    // (README); every fourth case any reduction, where it is only checked.
    const Geometry g =
        n % 4 == 3 ? RandomGeometry(gen, 400000, 400000) : RandomGeometry(gen, 40000, 63);
    const std::vector<uint8_t> src = Content(g.srcWidth, g.srcHeight, g.channels, gen);
    const PlaneView view{src.data(), g.srcWidth * g.channels, g.srcWidth, g.srcHeight, g.channels};
    const int dstRow = g.dstWidth * g.channels;
    std::vector<uint8_t> dst(static_cast<size_t>(dstRow) * g.dstHeight);
    area_reference::Scale(view, dst.data(), dstRow, g.dstWidth, g.dstHeight);
    const area_reference::Direction h = area_reference::Weights(g.srcWidth, g.dstWidth);
    const area_reference::Direction v = area_reference::Weights(g.srcHeight, g.dstHeight);
    for (int y = 0; y < g.dstHeight; ++y) {
      for (int x = 0; x < g.dstWidth; ++x) {
        for (int c = 0; c < g.channels; ++c) {
          const double real = area_reference::RealValue(view, h, v, x, y, c);
          const int got = dst[y * dstRow + x * g.channels + c];
          const int off = abs(got - static_cast<int>(floor(real + 0.5)));
          worst = std::max(worst, off);
          ASSERT_LE(off, 1) << Describe(g) << ", sample " << x << "," << y << " channel " << c
                            << ": " << got << " for " << real << " (seed " << seed << ")";
        }
      }
    }
  }
  printf("largest difference from the rounded real value: %d\n", worst);
}

TEST(AreaFilter, FlatInputStaysFlat) {
  const uint32_t seed = runner::TestSeed(1718);
  GeometrySource gen(seed);
  const uint8_t levels[] = {0, 1, 127, 128, 254, 255};
  for (int n = 0, count = CaseCount(300); n < count; ++n) {
    // Any reduction, up to the whole source into one sample.
    Geometry g = RandomGeometry(gen, 200000, 100000);
    const uint8_t level = levels[n % sizeof levels];
    const std::vector<uint8_t> src(static_cast<size_t>(g.srcWidth) * g.srcHeight * g.channels,
                                   level);
    const PlaneView view{src.data(), g.srcWidth * g.channels, g.srcWidth, g.srcHeight, g.channels};
    const int dstRow = g.dstWidth * g.channels;
    std::vector<uint8_t> dst(static_cast<size_t>(dstRow) * g.dstHeight, 0x5A);
    area_reference::Scale(view, dst.data(), dstRow, g.dstWidth, g.dstHeight);
    for (size_t i = 0; i < dst.size(); ++i) {
      ASSERT_EQ(dst[i], level) << Describe(g) << ", byte " << i << " (seed " << seed << ")";
    }
  }
}

// Every level's kernels, through the band driver, against the reference: any strides,
// rows against no-access pages, gaps untouched, the plane in random bands.
TEST(AreaFilter, EveryLevelMatchesTheReference) {
  const uint32_t seed = runner::TestSeed(1719);
  GeometrySource gen(seed);
  AreaPlane plane = {nullptr, 0};
  for (int n = 0, count = CaseCount(1500); n < count; ++n) {
    // Every third case one channel reduced by 1, 2, 4, 8 or 16 each way, the plans the box
    // kernels serve.
    const Geometry g = n % 3 == 0 ? BoxGeometry(gen) : RandomGeometry(gen, 60000, 40);
    const int srcRow = g.srcWidth * g.channels, dstRow = g.dstWidth * g.channels;
    StridedPlane src(g.srcWidth, g.srcHeight, g.channels, gen.Pick(0, 2) ? 0 : gen.Pick(1, 40),
                     gen.Pick(0, 3) == 0, gen.Pick(0, 1) == 0);
    const std::vector<uint8_t> content = Content(g.srcWidth, g.srcHeight, g.channels, gen);
    for (int r = 0; r < g.srcHeight; ++r) {
      memcpy(src.Row(r), &content[static_cast<size_t>(r) * srcRow], srcRow);
    }
    src.MakeReadOnly();

    std::vector<uint8_t> expected(static_cast<size_t>(dstRow) * g.dstHeight);
    area_reference::Scale(PlaneView{src.Row(0), src.stride(), g.srcWidth, g.srcHeight, g.channels},
                          expected.data(), dstRow, g.dstWidth, g.dstHeight);

    ASSERT_TRUE(
        AreaPlanePrepare(&plane, g.srcWidth, g.srcHeight, g.dstWidth, g.dstHeight, g.channels));
    const uint64_t scratchBytes =
        AreaScratchBytes(g.srcWidth, g.srcHeight, g.dstHeight, g.channels);
    GuardedBuffer scratch(static_cast<size_t>(scratchBytes));
    const size_t gap = gen.Pick(0, 1) ? 0 : static_cast<size_t>(gen.Pick(1, 24));
    const bool upward = gen.Pick(0, 3) == 0;
    for (CpuLevel level : runner::AvailableLevels()) {
      StridedPlane dst(g.dstWidth, g.dstHeight, g.channels, gap, upward, gen.Pick(0, 1) == 0);
      // Bands of random heights, as threads would take them.
      for (int j0 = 0; j0 < g.dstHeight;) {
        const int j1 = std::min(g.dstHeight, j0 + gen.Pick(1, std::max(1, g.dstHeight / 2)));
        AreaScaleBand(plane.plan, AreaKernelsFor(level), src.Row(0), src.stride(), dst.Row(0),
                      dst.stride(), j0, j1, scratch.data());
        j0 = j1;
      }
      for (int r = 0; r < g.dstHeight; ++r) {
        const uint8_t* want = &expected[static_cast<size_t>(r) * dstRow];
        const uint8_t* got = dst.Row(r);
        for (int x = 0; x < dstRow; ++x) {
          ASSERT_EQ(got[x], want[x]) << CpuLevelName(level) << ", " << Describe(g) << ", row " << r
                                     << " byte " << x << " (seed " << seed << ")";
        }
      }
      ASSERT_EQ(dst.CheckGaps(), "")
          << CpuLevelName(level) << ", " << Describe(g) << " (seed " << seed << ")";
    }
  }
  AreaPlaneRelease(&plane);
}

// The taps a direction takes, worked out in closed form, are the most any destination
// sample reaches: fewer would drop weights, more would only cost time.
TEST(AreaFilter, TapCountIsTheWidestReach) {
  GeometrySource gen(runner::TestSeed(1720));
  for (int n = 0, count = CaseCount(3000); n < count; ++n) {
    const int dst = gen.Size(3000), src = 2 * dst + gen.Pick(1, n % 2 ? 9 : 50 * dst);
    int64_t most = 0;
    for (int64_t j = 0; j < dst; ++j) {
      most = std::max(most, ((j + 1) * src - 1) / dst - j * src / dst + 1);
    }
    ASSERT_EQ(AreaTaps(src, dst), static_cast<uint32_t>(most)) << src << " -> " << dst;
  }
}

// A plane keeps its plan while the geometry stays, reuses a large enough block, and holds
// nothing after a failed allocation.
TEST(AreaFilter, PlanIsKeptWhileTheGeometryStays) {
  AreaPlane plane = {nullptr, 0};
  PlatformCallLog log;
  ASSERT_TRUE(AreaPlanePrepare(&plane, 640, 480, 160, 120, 3));
  const AreaPlan* first = plane.plan;
  const int allocations = log.failableCalls();
  EXPECT_EQ(allocations, 1);
  ASSERT_TRUE(AreaPlanePrepare(&plane, 640, 480, 160, 120, 3));
  EXPECT_EQ(plane.plan, first);
  EXPECT_EQ(log.failableCalls(), allocations);
  // Smaller needs fit the block: rebuilt in place.
  ASSERT_TRUE(AreaPlanePrepare(&plane, 640, 480, 100, 100, 1));
  EXPECT_EQ(plane.plan, first);
  EXPECT_EQ(plane.plan->dstWidth, 100);
  EXPECT_EQ(log.failableCalls(), allocations);
  // A larger one that cannot get its block leaves the plane empty, with nothing leaked.
  log.FailNth(1);
  EXPECT_FALSE(AreaPlanePrepare(&plane, 4000, 3000, 1900, 1400, 4));
  EXPECT_EQ(plane.plan, nullptr);
  EXPECT_EQ(log.liveBlocks(), 0);
  ASSERT_TRUE(AreaPlanePrepare(&plane, 4000, 3000, 1900, 1400, 4));
  AreaPlaneRelease(&plane);
  EXPECT_EQ(log.liveBlocks(), 0);
}

}  // namespace
