// Many contexts on several threads at once, and one context through many thousands of
// geometry changes: every result bit-exact, and the memory a context holds bounded by the
// largest geometry it serves.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codegen/code_bound.h"
#include "horizontal/row_plan.h"
#include "interface/block_sizes.h"
#include "interface/plane_state.h"
#include "support/case_count.h"
#include "support/code_policy.h"
#include "support/plane_state_checks.h"
#include "support/platform_test_hook.h"
#include "support/test_image.h"
#include "support/threads.h"

using namespace kaldrix;

namespace {

KALDRIX_RUN_AT_ROUTINE_LEVEL();

ImageGeometry RandomGeometry(std::mt19937& rng, int maxDimension) {
  std::uniform_int_distribution<int> dim(1, maxDimension);
  ImageGeometry g{};
  for (PlaneGeometry& p : g) {
    if (rng() % 6 == 0) continue;  // absent now and then
    p = PlaneGeometry{dim(rng), dim(rng), dim(rng), dim(rng)};
  }
  return g;
}

// One thread's work; failures come back as text, for the main thread to report.
std::string ScaleOnOwnContexts(uint32_t seed, int iterations) {
  std::ostringstream failures;
  std::mt19937 rng(seed);
  PlatformCallLog log;
  ScalerContext* contexts[2] = {ScalerCreate(), ScalerCreate()};
  for (int i = 0; i < iterations; ++i) {
    const ImageGeometry g = RandomGeometry(rng, 96);
    TestImage image(g, rng());
    const int32_t result = ScalerResize(contexts[i % 2], &image.src, &image.dst);
    if (result != image.ExpectedResult())
      failures << "iteration " << i << ": result " << result << "\n";
    for (int k = 0; k < 3; ++k) {
      if (!image.Scaled(k)) {
        failures << "iteration " << i << " plane " << k << ": " << g[k].srcWidth << "x"
                 << g[k].srcHeight << " -> " << g[k].dstWidth << "x" << g[k].dstHeight << "\n";
      }
    }
  }
  for (ScalerContext* c : contexts) ScalerDestroy(c);
  if (log.liveBlocks() != 0) failures << log.liveBlocks() << " blocks leaked\n";
  return failures.str();
}

TEST(Stress, ThreadsWithOwnContextsScaleBitExact) {
  const int kThreads = 4;
  const int iterations = CaseCount(400);
  const std::vector<std::string> failures = FaultsOnThreads(
      kThreads, [iterations](int t) { return ScaleOnOwnContexts(1000 + t, iterations); });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

TEST(Stress, ManyGeometryChangesKeepMemoryFlat) {
  const int kMaxDimension = 40;
  const uint64_t perPlane = ScratchBytes(kMaxDimension, kMaxDimension) +
                            RowTableBytes(kMaxDimension) + CodeBufferBytes(kMaxDimension) +
                            RowPlanBytes(kMaxDimension) + ColumnBlockBytes(kMaxDimension);
  const uint64_t bound = sizeof(ScalerContext) + 3 * perPlane;

  std::mt19937 rng(99);
  PlatformCallLog log;
  ScalerContext* context = ScalerCreate();
  std::map<const void*, uint32_t> live;  // block -> bytes, from the log
  uint64_t liveBytes = 0, peakBytes = 0;
  int peakBlocks = 0, changes = 0;
  const int iterations = CaseCount(10000);
  for (int i = 0; i < iterations; ++i) {
    ImageGeometry g = RandomGeometry(rng, kMaxDimension);
    TestImage image(g, i);
    ASSERT_EQ(ScalerResize(context, &image.src, &image.dst), image.ExpectedResult()) << i;
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(image.Scaled(k)) << "iteration " << i << " plane " << k;
    for (const PlatformCall& c : log.calls()) {
      if (c.failed) continue;
      if (c.kind == kHeapAllocate || c.kind == kCodeAllocate) {
        live[c.block] = c.bytes;
        liveBytes += c.bytes;
      } else if (c.kind == kHeapRelease || c.kind == kCodeRelease) {
        auto it = live.find(c.block);
        ASSERT_NE(it, live.end()) << "release of a block never allocated";
        liveBytes -= it->second;
        live.erase(it);
      } else if (c.kind == kCodeMakeWritable) {
        ++changes;  // one per routine regenerated in a block already held
      }
    }
    log.clear();
    ASSERT_EQ(static_cast<int>(live.size()), log.liveBlocks());
    peakBytes = std::max(peakBytes, liveBytes);
    peakBlocks = std::max(peakBlocks, log.liveBlocks());
  }
  EXPECT_LE(peakBytes, bound);
  EXPECT_LE(peakBlocks, 1 + 3 * kBlocksPerPlane);  // the context and each plane's, never more
  EXPECT_GT(changes, iterations / 2);  // the cycle did rebuild in place, not only replace
  ScalerDestroy(context);
  EXPECT_EQ(log.liveBlocks(), 0);
}

// Few but large planes, far beyond what the fuzzer backs with memory: long source offsets in
// the row routine and the row table, long rows, many rows.
TEST(Stress, LargeGeometriesWithinRangeScaleBitExact) {
  const PlaneGeometry kLarge[] = {
      {1 << 22, 4, 16, 4},       // source offsets up to 2^22 in the row routine
      {3, 1 << 21, 5, 9},        // row table offsets up to 3 x 2^21
      {1 << 16, 2, 1 << 16, 1},  // a code buffer for 65536 columns
      {2, 2, 1, 1 << 20},        // a row table and scratch block of 4 MiB
      {4099, 1025, 7, 2053},     // neither side a power of two
  };
  ScalerContext* context = ScalerCreate();
  int k = 0;
  for (const PlaneGeometry& g : kLarge) {
    SCOPED_TRACE(testing::Message() << g.srcWidth << "x" << g.srcHeight << " -> " << g.dstWidth
                                    << "x" << g.dstHeight << " as plane " << k);
    ImageGeometry image{};
    image[k] = g;
    TestImage t(image, k);
    EXPECT_EQ(ScalerResize(context, &t.src, &t.dst), g.dstHeight);
    EXPECT_TRUE(t.Scaled(k));
    k = (k + 1) % 3;
  }
  ScalerDestroy(context);
}

}  // namespace
