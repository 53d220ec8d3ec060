// Every allocation and protection change of a scripted run of growing, shrinking and
// repeated geometries is failed in turn. The call it happens in must report 0, leave the
// failed plane's destination alone and release that plane's blocks; the next call with
// the same geometry must scale correctly; nothing may leak.
#include <gtest/gtest.h>

#include <set>

#include "interface/plane_state.h"
#include "support/code_policy.h"
#include "support/plane_state_checks.h"
#include "support/platform_test_hook.h"
#include "support/test_image.h"

using namespace kaldrix;

namespace {

KALDRIX_RUN_AT_ROUTINE_LEVEL();

const ImageGeometry kScript[] = {
    {{{16, 16, 32, 32}, {8, 8, 16, 16}, {4, 4, 8, 8}}},    // every plane prepared
    {{{16, 16, 32, 32}, {8, 8, 16, 16}, {4, 4, 8, 8}}},    // all cached
    {{{16, 16, 20, 10}, {8, 8, 8, 8}, {0, 0, 0, 0}}},      // smaller, plane 2 absent
    {{{17, 16, 20, 10}, {9, 9, 30, 30}, {5, 5, 9, 9}}},    // source only; growth
    {{{300, 3, 1000, 2}, {9, 9, 30, 31}, {5, 5, 9, 9}}},   // long rows, taller
    {{{1, 1, 1, 1}, {64, 1, 1, 64}, {3, 70, 70, 3}}},      // down to one sample
    {{{40, 40, 40, 40}, {0, 0, 0, 0}, {200, 4, 8, 8}}},    // regrowth after shrinking
    {{{40, 40, 40, 40}, {64, 1, 1, 64}, {200, 4, 8, 8}}},  // plane 1 back, cached
};
const int kSteps = sizeof(kScript) / sizeof(kScript[0]);

int PreparedPlanes(const ScalerContext* context) {
  int prepared = 0;
  for (const PlaneState& s : context->planes) prepared += !Unprepared(s);
  return prepared;
}

int FailableCallsOfScript() {
  PlatformCallLog log;
  ScalerContext* context = ScalerCreate();
  for (int step = 0; step < kSteps; ++step) {
    TestImage image(kScript[step], step);
    EXPECT_EQ(ScalerResize(context, &image.src, &image.dst), image.ExpectedResult());
  }
  ScalerDestroy(context);
  return log.failableCalls();
}

TEST(FaultInjection, EachFailedCallIsReportedReleasedAndRecovered) {
  const int total = FailableCallsOfScript();
  ASSERT_GT(total, 20);
  std::set<PlatformCallKind> kindsFailed;
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE(testing::Message() << "failing platform call " << n << " of " << total);
    PlatformCallLog log;
    log.FailNth(n);
    ScalerContext* context = ScalerCreate();
    if (!context) {
      // The context itself was the allocation refused.
      EXPECT_EQ(n, 1);
      EXPECT_EQ(log.liveBlocks(), 0);
      TestImage image(kScript[0], 0);
      EXPECT_EQ(ScalerResize(context, &image.src, &image.dst), 0);
      kindsFailed.insert(kHeapAllocate);
      continue;
    }
    bool failureSeen = false;
    for (int step = 0; step < kSteps; ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      TestImage image(kScript[step], 100 * n + step);
      log.clear();
      const int32_t result = ScalerResize(context, &image.src, &image.dst);
      const PlatformCall* failed = nullptr;
      for (const PlatformCall& c : log.calls()) {
        if (c.failed) failed = &c;
      }
      if (!failed) {
        EXPECT_EQ(result, image.ExpectedResult());
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(image.Scaled(k)) << "plane " << k;
        continue;
      }
      failureSeen = true;
      kindsFailed.insert(failed->kind);
      EXPECT_EQ(result, 0);
      int failedPlanes = 0;
      for (int k = 0; k < 3; ++k) {
        if (!kScript[step][k].present()) continue;
        if (Unprepared(context->planes[k])) {
          ++failedPlanes;
          EXPECT_TRUE(image.Untouched(k)) << "failed plane " << k << " was written";
        } else {
          EXPECT_TRUE(image.Scaled(k)) << "plane " << k;
        }
      }
      EXPECT_EQ(failedPlanes, 1);
      EXPECT_EQ(log.liveBlocks(), 1 + kBlocksPerPlane * PreparedPlanes(context));

      TestImage retry(kScript[step], 100 * n + step + 50);
      EXPECT_EQ(ScalerResize(context, &retry.src, &retry.dst), retry.ExpectedResult());
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(retry.Scaled(k)) << "plane " << k << " on retry";
    }
    EXPECT_TRUE(failureSeen);
    ScalerDestroy(context);
    EXPECT_EQ(log.liveBlocks(), 0);
  }
  // The script reaches every kind of call that can fail.
  for (PlatformCallKind kind :
       {kHeapAllocate, kCodeAllocate, kCodeMakeWritable, kCodeMakeExecutable}) {
    EXPECT_TRUE(kindsFailed.count(kind)) << "no call of kind " << int{kind} << " was failed";
  }
}

// A plane that failed mid-way holds nothing, so a context destroyed right after the
// failure has nothing left to leak, whichever call failed.
TEST(FaultInjection, DestroyRightAfterAFailureReleasesEverything) {
  const int total = FailableCallsOfScript();
  for (int n = 2; n <= total; ++n) {
    SCOPED_TRACE(testing::Message() << "failing platform call " << n);
    PlatformCallLog log;
    log.FailNth(n);
    ScalerContext* context = ScalerCreate();
    ASSERT_NE(context, nullptr);
    for (int step = 0; step < kSteps; ++step) {
      TestImage image(kScript[step], step);
      log.clear();
      const int32_t result = ScalerResize(context, &image.src, &image.dst);
      bool failed = false;
      for (const PlatformCall& c : log.calls()) failed |= c.failed;
      if (failed) {
        EXPECT_EQ(result, 0);
        break;
      }
    }
    ScalerDestroy(context);
    EXPECT_EQ(log.liveBlocks(), 0);
  }
}

}  // namespace
