// The 16-bit passes of every processor level against the plain ones, which are the
// documented method: whole planes through the band driver over random geometries (every
// filter and channel count, reductions to each filter's strongest, enlargements, random
// bands and depths), and each pass alone over random weights and intermediates within the
// plans' bounds, at their extremes. Rows end at no-access pages, so a read or write past a
// row faults; the gaps between rows hold a pattern that must survive. Random cases come
// from a seed (KALDRIX_TEST_SEED) that failures name.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/deep_kernels.h"
#include "resample/deep_kernels.h"
#include "resample/resample_band.h"
#include "support/case_count.h"
#include "support/destination_sizes.h"
#include "support/guarded_buffer.h"
#include "support/level_runner.h"
#include "support/strided_plane.h"

namespace {

using kaldrix::CpuLevel;
using runner::GeometrySource;

const kaldrix::DeepKernels kPlain = {kaldrix::DeepVerticalPlain,
                                     {kaldrix::DeepHorizontalPlain, kaldrix::DeepHorizontalPlain,
                                      kaldrix::DeepHorizontalPlain, kaldrix::DeepHorizontalPlain},
                                     false};

const int32_t kFilters[] = {kaldrix::kResampleArea, kaldrix::kResampleCubic,
                            kaldrix::kResampleLanczos};

struct Geometry {
  int32_t filter, srcWidth, srcHeight, dstWidth, dstHeight, channels;
};

std::string Describe(const Geometry& g) {
  std::ostringstream out;
  out << (g.filter == kaldrix::kResampleArea    ? "area"
          : g.filter == kaldrix::kResampleCubic ? "cubic"
                                                : "lanczos")
      << ", " << g.srcWidth << "x" << g.srcHeight << " -> " << g.dstWidth << "x" << g.dstHeight
      << ", " << g.channels << " channel(s)";
  return out.str();
}

Geometry RandomGeometry(int32_t filter, GeometrySource& gen) {
  Geometry g;
  g.filter = filter;
  g.channels = gen.Pick(1, 4);
  g.srcWidth = gen.Size(3000);
  g.srcHeight = gen.Pick(1, std::max(1, 40000 / g.srcWidth));
  if (gen.Pick(0, 3) == 0) std::swap(g.srcWidth, g.srcHeight);
  g.dstWidth = runner::DestinationSize(g.srcWidth, kaldrix::MaxReduction(filter), gen);
  g.dstHeight = runner::DestinationSize(g.srcHeight, kaldrix::MaxReduction(filter), gen);
  runner::CapDestination(&g.dstWidth, &g.dstHeight, g.channels, 30000);
  return g;
}

// The ratios whose area weights are multiples of a large power of two (the narrow forms
// of the passes): 1:2, 2:1, 3:2, 4:1 and 1:1 each way, at random sizes.
Geometry ExactRatioGeometry(int32_t filter, GeometrySource& gen) {
  static const int32_t kRatios[][2] = {{1, 2}, {2, 1}, {3, 2}, {4, 1}, {1, 1}};  // src : dst
  Geometry g;
  g.filter = filter;
  g.channels = gen.Pick(1, 4);
  const int32_t* rx = kRatios[gen.Pick(0, 4)];
  const int32_t* ry = kRatios[gen.Pick(0, 4)];
  g.dstWidth = rx[1] * gen.Pick(1, 300 / g.channels);
  g.dstHeight = ry[1] * gen.Pick(1, 30);
  g.srcWidth = g.dstWidth / rx[1] * rx[0];
  g.srcHeight = g.dstHeight / ry[1] * ry[0];
  return g;
}

// A random geometry, one in four at an exact ratio.
Geometry AnyGeometry(int32_t filter, GeometrySource& gen) {
  return gen.Pick(0, 3) == 0 ? ExactRatioGeometry(filter, gen) : RandomGeometry(filter, gen);
}

// The fixed cases: single samples, the strongest reductions of cubic and Lanczos both
// ways (the longest windows the 16-bit weights meet), area windows of 64 taps and runs,
// and the geometries of the benchmarks, cut short.
const Geometry kEdges[] = {
    {kaldrix::kResampleCubic, 1, 1, 1, 1, 1},
    {kaldrix::kResampleLanczos, 1, 1, 9, 7, 4},
    {kaldrix::kResampleCubic, 768, 512, 3, 2, 1},
    {kaldrix::kResampleLanczos, 768, 512, 3, 2, 2},
    {kaldrix::kResampleLanczos, 512, 768, 2, 3, 4},
    {kaldrix::kResampleArea, 640, 640, 10, 10, 1},
    {kaldrix::kResampleArea, 650, 650, 10, 10, 3},
    {kaldrix::kResampleArea, 20000, 1, 3, 1, 1},
    {kaldrix::kResampleCubic, 1920, 8, 3840, 16, 1},
    {kaldrix::kResampleLanczos, 1920, 8, 1280, 5, 4},
    {kaldrix::kResampleArea, 1920, 8, 3840, 16, 3},
    {kaldrix::kResampleCubic, 4000, 12, 1000, 3, 2},
    {kaldrix::kResampleLanczos, 3840, 9, 1920, 4, 3},
    {kaldrix::kResampleArea, 4000, 12, 1000, 3, 4},
};

// Noise, stripes of 0 and 65535 (where the negative lobes overshoot most and the bounds
// are tightest), or one value.
std::vector<uint16_t> Content(size_t count, GeometrySource& gen) {
  std::vector<uint16_t> v(count);
  const int kind = gen.Pick(0, 2);
  const int period = gen.Pick(1, 5);
  const uint16_t level = static_cast<uint16_t>(gen.Word());
  for (size_t i = 0; i < count; ++i) {
    switch (kind) {
      case 0:
        v[i] = static_cast<uint16_t>(gen.Word());
        break;
      case 1:
        v[i] = (i / period) & 1 ? 65535 : 0;
        break;
      default:
        v[i] = level;
        break;
    }
  }
  return v;
}

TEST(DeepLevels, EveryLevelMatchesThePlainPassesInBands) {
  const uint32_t seed = runner::TestSeed(2901);
  GeometrySource gen(seed);
  kaldrix::ResamplePlane plane = {nullptr, 0};
  const int count = CaseCount(900);
  const int edges = static_cast<int>(sizeof(kEdges) / sizeof(kEdges[0]));
  for (int n = 0; n < count + edges; ++n) {
    const Geometry g = n < edges ? kEdges[n] : AnyGeometry(kFilters[n % 3], gen);
    if (!kaldrix::ReductionServed(g.filter, g.srcWidth, g.dstWidth) ||
        !kaldrix::ReductionServed(g.filter, g.srcHeight, g.dstHeight)) {
      continue;
    }
    const int32_t bits = gen.Pick(9, 16);
    const int32_t maxValue = (1 << bits) - 1;
    const size_t srcRow = static_cast<size_t>(g.srcWidth) * g.channels;
    const size_t dstRow = static_cast<size_t>(g.dstWidth) * g.channels;
    StridedPlane src(g.srcWidth, g.srcHeight, g.channels,
                     gen.Pick(0, 2) ? 0 : 2 * static_cast<size_t>(gen.Pick(1, 20)),
                     gen.Pick(0, 3) == 0, gen.Pick(0, 1) == 0, 2);
    const std::vector<uint16_t> content = Content(srcRow * g.srcHeight, gen);
    for (int r = 0; r < g.srcHeight; ++r) memcpy(src.Row16(r), &content[r * srcRow], srcRow * 2);
    src.MakeReadOnly();

    ASSERT_TRUE(kaldrix::ResamplePlanePrepare(&plane, g.filter, g.srcWidth, g.srcHeight, g.dstWidth,
                                              g.dstHeight, g.channels, 2));
    GuardedBuffer scratch(static_cast<size_t>(kaldrix::ResampleScratchBytes(plane.plan)));
    const uint16_t* in = src.Row16(0);
    std::vector<uint16_t> expected(dstRow * g.dstHeight);
    kaldrix::ResampleDeepBand(plane.plan, kPlain, in, src.stride(), expected.data(),
                              static_cast<ptrdiff_t>(dstRow * 2), 0, g.dstHeight, scratch.data(),
                              maxValue);
    const size_t gap = gen.Pick(0, 1) ? 0 : 2 * static_cast<size_t>(gen.Pick(1, 12));
    const bool upward = gen.Pick(0, 3) == 0;
    for (CpuLevel level : runner::AvailableLevels()) {
      StridedPlane dst(g.dstWidth, g.dstHeight, g.channels, gap, upward, gen.Pick(0, 1) == 0, 2);
      uint16_t* out = dst.Row16(0);
      for (int j0 = 0; j0 < g.dstHeight;) {
        const int j1 = std::min(g.dstHeight, j0 + gen.Pick(1, std::max(1, g.dstHeight / 2)));
        kaldrix::ResampleDeepBand(plane.plan, kaldrix::DeepKernelsFor(level), in, src.stride(), out,
                                  dst.stride(), j0, j1, scratch.data(), maxValue);
        j0 = j1;
      }
      for (int r = 0; r < g.dstHeight; ++r) {
        const uint16_t* got = dst.Row16(r);
        for (size_t x = 0; x < dstRow; ++x) {
          ASSERT_EQ(got[x], expected[r * dstRow + x])
              << kaldrix::CpuLevelName(level) << ", " << Describe(g) << ", " << bits
              << " bits, row " << r << " value " << x << " (seed " << seed << ")";
        }
      }
      ASSERT_EQ(dst.CheckGaps(), "") << kaldrix::CpuLevelName(level) << ", " << Describe(g);
    }
  }
  kaldrix::ResamplePlaneRelease(&plane);
}

// A sample drawn towards the ends of its range, where the bounds are met.
uint16_t ExtremeSample(GeometrySource& gen) {
  switch (gen.Pick(0, 3)) {
    case 0:
      return 0;
    case 1:
      return 65535;
    default:
      return static_cast<uint16_t>(gen.Word());
  }
}

// Windows of 1 to 100 pairs of rows (the split of the weights and, past its bound, the
// 64-bit way) with random weights in units of 2^b for every unit a plan may take: single
// weights of 2^b (a copy), negative lobes, and some as large as the int32 weights go,
// their absolute sum at most 4 x 2^b so that t keeps inside 2^20 as the plans keep it.
TEST(DeepLevels, VerticalPassesMatchOverRandomWeights) {
  const uint32_t seed = runner::TestSeed(2902);
  GeometrySource gen(seed);
  for (int n = 0, count = CaseCount(3000); n < count; ++n) {
    const int32_t unit = gen.Pick(17, 30);
    const int32_t shift = unit - 2;
    const uint32_t pairs =
        static_cast<uint32_t>(gen.Pick(0, 3) == 0 ? gen.Pick(1, 100) : gen.Pick(1, 12));
    std::vector<int32_t> w(2 * pairs, 0);
    const int64_t one = int64_t{1} << unit;
    const int choice = gen.Pick(0, 5);
    if (choice == 0) {
      w[gen.Pick(0, static_cast<int>(2 * pairs - 1))] = static_cast<int32_t>(one - (unit == 30));
    } else if (choice == 1) {
      // Multiples of a power of two as the area ratios give (the narrow form), their
      // quotients small or, now and then, past the form's bound.
      // Their absolute sum at most 4 x 2^b, as above.
      const int32_t z = gen.Pick(1, unit - 1);
      const int64_t largest = gen.Pick(0, 5) == 0 ? 40000 : 8;
      int64_t budget = (4 * one) >> z;
      for (uint32_t k = 0; k < 2 * pairs; ++k) {
        const int64_t most = std::min(largest, budget);
        const int64_t magnitude = static_cast<int64_t>(gen.Word() % (most + 1));
        const int64_t weight = (gen.Pick(0, 3) == 0 ? -magnitude : magnitude) * (int64_t{1} << z);
        w[k] = static_cast<int32_t>(std::min<int64_t>(weight, 2147483647));
        budget -= magnitude;
      }
    } else {
      int64_t budget = 4 * one;
      for (uint32_t k = 0; k < 2 * pairs - (gen.Pick(0, 1) ? 1 : 0); ++k) {
        const int64_t largest = std::min<int64_t>(budget, gen.Pick(0, 3) ? one / pairs : one);
        const int64_t magnitude = largest > 0 ? gen.Word() % (largest + 1) : 0;
        const int64_t weight = gen.Pick(0, 3) == 0 ? -magnitude : magnitude;
        w[k] = static_cast<int32_t>(std::min<int64_t>(weight, 2147483647));
        budget -= magnitude;
      }
    }
    const uint32_t length = static_cast<uint32_t>(gen.Pick(1, 300));
    std::vector<std::unique_ptr<GuardedBuffer>> rows;
    std::vector<const uint16_t*> pointers;
    for (uint32_t k = 0; k < 2 * pairs; ++k) {
      // Some windows repeat a row, as the band driver does at the bottom edge.
      if (k > 0 && gen.Pick(0, 7) == 0) {
        pointers.push_back(pointers.back());
        continue;
      }
      rows.push_back(std::make_unique<GuardedBuffer>(length * 2));
      uint16_t* row = reinterpret_cast<uint16_t*>(rows.back()->data());
      for (uint32_t x = 0; x < length; ++x) row[x] = ExtremeSample(gen);
      rows.back()->MakeReadOnly();
      pointers.push_back(row);
    }
    std::vector<int32_t> expected(length);
    kaldrix::DeepVerticalPlain(pointers.data(), w.data(), pairs, length, shift, expected.data());
    for (CpuLevel level : runner::AvailableLevels()) {
      GuardedBuffer out(length * 4);
      const kaldrix::DeepKernels& kernels = kaldrix::DeepKernelsFor(level);
      kernels.vertical(pointers.data(), w.data(), pairs, length, shift,
                       reinterpret_cast<int32_t*>(out.data()));
      // As the band driver does after its band.
      if (kernels.leavesMmxState) __asm__ volatile("emms");
      ASSERT_EQ(memcmp(out.data(), expected.data(), length * 4), 0)
          << kaldrix::CpuLevelName(level) << ", " << pairs << " pairs, unit 2^" << unit
          << ", length " << length << " (seed " << seed << ", case " << n << ")";
    }
  }
}

// Each horizontal pass over intermediates anywhere in (-2^20, 2^20), drawn towards the
// ends, with the plan's own weights or random ones within its bounds (their absolute sums
// at most twice the unit, the plan's figures updated), into rows that end at a
// no-access page, their slack read from memory that ends at one too.
TEST(DeepLevels, HorizontalPassesMatchOverRandomIntermediates) {
  const uint32_t seed = runner::TestSeed(2903);
  GeometrySource gen(seed);
  kaldrix::ResamplePlane plane = {nullptr, 0};
  for (int n = 0, count = CaseCount(1500); n < count; ++n) {
    Geometry g = AnyGeometry(kFilters[n % 3], gen);
    g.srcHeight = g.dstHeight = 1;
    if (!kaldrix::ReductionServed(g.filter, g.srcWidth, g.dstWidth)) continue;
    ASSERT_TRUE(kaldrix::ResamplePlanePrepare(&plane, g.filter, g.srcWidth, 1, g.dstWidth, 1,
                                              g.channels, 2));
    kaldrix::ResamplePlan* plan = plane.plan;
    kaldrix::TapDirection& h = plan->h;
    if (h.kind != kaldrix::kTapWeighted) continue;
    bool replaced = gen.Pick(0, 2) == 0;
    if (replaced) {
      int32_t* weights =
          const_cast<int32_t*>(kaldrix::TapWeights32(plan, h));  // the test's own block
      const int64_t one = int64_t{1} << h.unitBits;
      int64_t most = 0;
      for (int32_t j = 0; j < g.dstWidth; ++j) {
        int64_t budget = 2 * one, absolute = 0;
        for (uint32_t k = 0; k < h.taps; ++k) {
          const int64_t magnitude = budget > 0 ? gen.Word() % (std::min(budget, one) + 1) : 0;
          const int64_t weight = gen.Pick(0, 3) == 0 ? -magnitude : magnitude;
          weights[static_cast<size_t>(j) * h.stride + k] =
              static_cast<int32_t>(std::min<int64_t>(weight, 2147483647));
          budget -= magnitude;
          absolute += magnitude;
        }
        most = std::max(most, absolute);
      }
      h.absolute = most;
    } else if (gen.Pick(0, 2) == 0) {
      // Multiples of a power of two with small quotients (the narrow form), from the
      // plan's own at the exact ratios.
      int32_t* weights = const_cast<int32_t*>(kaldrix::TapWeights32(plan, h));
      const int32_t z = gen.Pick(1, h.unitBits - 4);
      int64_t most = 0;
      for (int32_t j = 0; j < g.dstWidth; ++j) {
        int64_t absolute = 0;
        for (uint32_t k = 0; k < h.taps; ++k) {
          const int64_t q = static_cast<int64_t>(gen.Word() % 9) * (gen.Pick(0, 3) == 0 ? -1 : 1);
          weights[static_cast<size_t>(j) * h.stride + k] =
              static_cast<int32_t>(q * (int64_t{1} << z));
          absolute += q < 0 ? -q : q;
        }
        most = std::max(most, absolute << z);
      }
      h.absolute = most;
      replaced = true;
    }
    // The narrow form's figure follows the weights.
    if (replaced) kaldrix::SetNarrowBits(plan);

    const size_t row = plan->rowLength, lanes = plan->lanes;
    GuardedBuffer tBuffer((row + kaldrix::kIntermediateSlack) * 4);
    int32_t* t = reinterpret_cast<int32_t*>(tBuffer.data());
    const int32_t reach = (1 << 20) - 1;
    for (size_t x = 0; x < row; ++x) {
      switch (gen.Pick(0, 3)) {
        case 0:
          t[x] = reach;
          break;
        case 1:
          t[x] = -reach;
          break;
        default:
          t[x] = static_cast<int32_t>(gen.Word() % (2 * reach + 1)) - reach;
          break;
      }
    }
    for (size_t x = row; x < row + kaldrix::kIntermediateSlack; ++x) t[x] = 0;
    tBuffer.MakeReadOnly();
    const int32_t maxValue = (1 << gen.Pick(9, 16)) - 1;
    std::vector<uint16_t> expected(lanes);
    kaldrix::DeepHorizontalPlain(plan, t, expected.data(), maxValue);
    for (CpuLevel level : runner::AvailableLevels()) {
      GuardedBuffer out(lanes * 2);
      kaldrix::DeepKernelsFor(level).horizontal[g.channels - 1](
          plan, t, reinterpret_cast<uint16_t*>(out.data()), maxValue);
      ASSERT_EQ(memcmp(out.data(), expected.data(), lanes * 2), 0)
          << kaldrix::CpuLevelName(level) << ", " << Describe(g) << ", " << h.taps << " taps (seed "
          << seed << ", case " << n << ")";
    }
    // A plan whose weights were replaced is not kept for the next case of its geometry.
    if (replaced) kaldrix::ResamplePlaneRelease(&plane);
  }
  kaldrix::ResamplePlaneRelease(&plane);
}

}  // namespace
