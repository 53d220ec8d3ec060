// Every allocation and protection change that preparing a plane makes is made to fail in
// turn. Whichever it is, the plane must end unprepared with nothing held, its destination
// unwritten, the other planes scaled, the call's result 0, no block leaked; and the next
// call with the same geometry must prepare afresh and scale exactly.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interface/plane_test.h"
#include "support/code_policy.h"
#include "support/platform_test_hook.h"

using namespace kaldrix;

namespace {

KALDRIX_RUN_AT_ROUTINE_LEVEL();

using plane_test::Geometry;
using plane_test::PreparedFor;
using plane_test::StateOf;

struct Scenario {
  const char* what;
  // Geometries scaled, in order, before the call under test (none: a fresh context).
  std::vector<std::vector<Geometry>> history;
  std::vector<Geometry> target;
  size_t failableCalls;  // allocations and protection changes the call makes
};

void Scale(ScalerContext* context, const std::vector<Geometry>& g, uint32_t seed) {
  const Geometry all[3] = {g[0], g[1], g[2]};
  TestImage images(all, seed);
  ASSERT_EQ(ScalerResize(context, &images.src, &images.dst), g[2].dstHeight);
}

int HeldBlocks(const ScalerContext* context) {
  int n = 0;
  for (int k = 0; k < 3; ++k) {
    const PlaneState& p = StateOf(context, k);
    n += (p.scratch != nullptr) + (p.rowTable != nullptr) + (p.code != nullptr) +
         (context->plans[k] != nullptr) + (context->columns[k] != nullptr);
  }
  return n;
}

// Which plane made each failable call of a clean run of the call under test: the block a
// call allocated or reprotected belongs to exactly one plane after the run.
std::vector<int> FailableCallOwners(const Scenario& s) {
  PlatformCallLog log;
  ScalerContext* context = ScalerCreate();
  for (size_t i = 0; i < s.history.size(); ++i) Scale(context, s.history[i], 1000 + i);
  log.clear();
  Scale(context, s.target, 7);
  std::vector<int> owners;
  for (const PlatformCall& c : log.calls()) {
    if (c.kind == kHeapRelease || c.kind == kCodeRelease) continue;
    int owner = -1;
    for (int k = 0; k < 3; ++k) {
      if (HoldsBlock(context, k, c.block)) owner = k;
    }
    EXPECT_NE(owner, -1) << s.what;
    owners.push_back(owner);
  }
  ScalerDestroy(context);
  return owners;
}

void RunScenario(const Scenario& s) {
  const std::vector<int> owners = FailableCallOwners(s);
  ASSERT_EQ(owners.size(), s.failableCalls) << s.what;
  const Geometry target[3] = {s.target[0], s.target[1], s.target[2]};
  for (size_t n = 1; n <= owners.size(); ++n) {
    SCOPED_TRACE(std::string(s.what) + ", failing call " + std::to_string(n));
    const int failed = owners[n - 1];
    PlatformCallLog log;
    ScalerContext* context = ScalerCreate();
    for (size_t i = 0; i < s.history.size(); ++i) Scale(context, s.history[i], 1000 + i);

    TestImage images(target, 7);
    log.FailNth(static_cast<int>(n));
    EXPECT_EQ(ScalerResize(context, &images.src, &images.dst), 0);
    int failedCalls = 0;
    for (const PlatformCall& c : log.calls()) failedCalls += c.failed;
    ASSERT_EQ(failedCalls, 1);

    EXPECT_TRUE(plane_test::Unprepared(StateOf(context, failed)))
        << plane_test::Describe(StateOf(context, failed));
    EXPECT_TRUE(images.Untouched(failed));
    for (int k = 0; k < 3; ++k) {
      if (k == failed) continue;
      EXPECT_TRUE(images.Scaled(k));
      EXPECT_TRUE(PreparedFor(StateOf(context, k), target[k]));
    }
    // The context and the blocks the surviving planes hold, nothing more.
    EXPECT_EQ(log.liveBlocks(), 1 + HeldBlocks(context));

    // Same geometry again, nothing failing: prepared from scratch, exact.
    images.Remark();
    EXPECT_EQ(ScalerResize(context, &images.src, &images.dst), target[2].dstHeight);
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(images.Scaled(k));
      EXPECT_TRUE(PreparedFor(StateOf(context, k), target[k]));
    }
    EXPECT_EQ(log.liveBlocks(), 1 + 3 * kBlocksPerPlane);
    ScalerDestroy(context);
    EXPECT_EQ(log.liveBlocks(), 0);
  }
}

// The same scenarios with the system refusing executable memory by policy instead, at
// each of the call's changes to executable in turn: the call succeeds all the same, every
// plane is prepared as always (blocks, tables and routine) and scaled exactly, the
// context remembers the refusal, and neither this call nor a later one asks again.
void RunRefusalScenario(const Scenario& s) {
  const std::vector<int> owners = FailableCallOwners(s);
  const Geometry target[3] = {s.target[0], s.target[1], s.target[2]};
  // Where the clean run's changes to executable fall among its failable calls.
  std::vector<int> executableAt;
  {
    PlatformCallLog log;
    ScalerContext* context = ScalerCreate();
    for (size_t i = 0; i < s.history.size(); ++i) Scale(context, s.history[i], 1000 + i);
    log.clear();
    Scale(context, s.target, 7);
    int n = 0;
    for (const PlatformCall& c : log.calls()) {
      if (c.kind == kHeapRelease || c.kind == kCodeRelease) continue;
      ++n;
      if (c.kind == kCodeMakeExecutable) executableAt.push_back(n);
    }
    ScalerDestroy(context);
  }
  ASSERT_FALSE(executableAt.empty()) << s.what;
  for (size_t i = 0; i < executableAt.size(); ++i) {
    SCOPED_TRACE(std::string(s.what) + ", refusing change to executable " + std::to_string(i));
    PlatformCallLog log;
    ScalerContext* context = ScalerCreate();
    for (size_t h = 0; h < s.history.size(); ++h) Scale(context, s.history[h], 1000 + h);
    log.clear();
    TestImage images(target, 7);
    log.FailNth(executableAt[i], kFailRefused);
    EXPECT_EQ(ScalerResize(context, &images.src, &images.dst), target[2].dstHeight);
    EXPECT_EQ(context->withoutCode, 1u);
    int executableCalls = 0;
    for (const PlatformCall& c : log.calls()) executableCalls += c.kind == kCodeMakeExecutable;
    EXPECT_EQ(executableCalls, static_cast<int>(i) + 1);  // none after the refusal
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(images.Scaled(k));
      EXPECT_TRUE(PreparedFor(StateOf(context, k), target[k]));
    }
    EXPECT_EQ(log.liveBlocks(), 1 + 3 * kBlocksPerPlane);

    // Every plane changes geometry: prepared and scaled exactly, never made executable.
    log.clear();
    const Geometry next[3] = {{11, 7, 33, 5}, {40, 3, 9, 17}, {5, 5, 64, 64}};
    TestImage again(next, 8);
    EXPECT_EQ(ScalerResize(context, &again.src, &again.dst), next[2].dstHeight);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(again.Scaled(k));
    EXPECT_TRUE(log.callsOf(kCodeMakeExecutable).empty());
    ScalerDestroy(context);
    EXPECT_EQ(log.liveBlocks(), 0);
  }
}

const Geometry kA{37, 19, 50, 25};
const Geometry kB{37, 19, 20, 10};
const Geometry kC{37, 19, 30, 15};

TEST(PlaneFaults, FirstPreparationOfEveryPlane) {
  RunScenario({"fresh context", {}, {{16, 8, 24, 12}, {8, 4, 12, 6}, {3, 90, 70, 2}}, 18});
}

TEST(PlaneFaults, ReplacingEveryBlock) {
  // Plane 1 goes 50x25, 20x10, 30x15: the last step replaces every block.
  RunScenario({"growth", {{kA, kA, kA}, {kA, kB, kA}}, {kA, kC, kA}, 6});
  // Every plane grows in the same call.
  RunScenario({"growth of all planes", {{kB, kB, kB}}, {kC, kC, kC}, 18});
}

TEST(PlaneFaults, RefusalByPolicyScalesWithoutCode) {
  RunRefusalScenario({"fresh context", {}, {{16, 8, 24, 12}, {8, 4, 12, 6}, {3, 90, 70, 2}}, 18});
  RunRefusalScenario({"growth", {{kA, kA, kA}, {kA, kB, kA}}, {kA, kC, kA}, 6});
  RunRefusalScenario({"source only", {{kA, kA, kA}}, {kA, {90, 4, 50, 25}, kA}, 2});
}

TEST(PlaneFaults, ReplacingSomeBlocks) {
  // Taller only: the scratch block and the row table are replaced, the code block is
  // made writable again and kept.
  RunScenario({"taller", {{kA, {10, 10, 10, 40}, kA}}, {kA, {10, 10, 10, 60}, kA}, 4});
  // Wider only: the row plan, the column block and the code block are replaced, the
  // scratch block kept.
  RunScenario({"wider", {{kA, {10, 10, 10, 40}, kA}}, {kA, {10, 10, 30, 40}, kA}, 4});
}

TEST(PlaneFaults, RebuildingInTheBlocksHeld) {
  // Smaller destination and a new source size: only the two protection changes of the
  // code block can fail.
  RunScenario({"smaller", {{kA, kA, kA}}, {kA, kB, kA}, 2});
  RunScenario({"source only", {{kA, kA, kA}}, {kA, {90, 4, 50, 25}, kA}, 2});
}

// A context whose plane failed twice in a row, on different calls, still recovers.
TEST(PlaneFaults, RepeatedFailuresRecover) {
  PlatformCallLog log;
  ScalerContext* context = ScalerCreate();
  const Geometry g[3] = {{0, 0, 0, 0}, {16, 8, 24, 12}, {0, 0, 0, 0}};
  TestImage images(g, 3);
  for (int n : {1, 2, 3, 4}) {
    log.FailNth(n);
    images.Remark();
    EXPECT_EQ(ScalerResize(context, &images.src, &images.dst), 0) << n;
    EXPECT_TRUE(images.Untouched(1));
    EXPECT_TRUE(plane_test::Unprepared(StateOf(context, 1)));
    EXPECT_EQ(log.liveBlocks(), 1);
  }
  EXPECT_EQ(ScalerResize(context, &images.src, &images.dst), 12);
  EXPECT_TRUE(images.Scaled(1));
  ScalerDestroy(context);
  EXPECT_EQ(log.liveBlocks(), 0);
}

TEST(PlaneFaults, CreateWithoutMemory) {
  PlatformCallLog log;
  log.FailNth(1);
  EXPECT_EQ(ScalerCreate(), nullptr);
  EXPECT_EQ(log.liveBlocks(), 0);
  ScalerContext* context = ScalerCreate();
  ASSERT_NE(context, nullptr);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(plane_test::Unprepared(StateOf(context, k)));
  ScalerDestroy(context);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__x86_64__)
// Not injected: a destination width inside the supported range whose code block (close to
// 4 GiB) no 32-bit process can map. The system's own refusal takes the same path.
// Skipped under AddressSanitizer, whose allocator aborts rather than return null, and on
// x86-64, where such a block maps.
TEST(PlaneFaults, SystemRefusesHugeCodeBlock) {
  const int32_t width = plane_test::WidestCodeBlockWidth();
  PlatformCallLog log;
  ScalerContext* context = ScalerCreate();
  const Geometry g[3] = {{16, 8, 24, 12}, {0, 0, 0, 0}, {8, 4, 12, 6}};
  TestImage images(g, 5);
  uint8_t source[4] = {1, 2, 3, 4};
  uint8_t dest[16];
  memset(dest, plane_test::kMarker, sizeof dest);
  images.src.width1 = 2;
  images.src.height1 = 2;
  images.src.data1 = source;
  images.dst.width1 = width;
  images.dst.height1 = 1;
  images.dst.data1 = dest;
  EXPECT_EQ(ScalerResize(context, &images.src, &images.dst), 0);
  EXPECT_TRUE(plane_test::Unprepared(StateOf(context, 1)));
  for (uint8_t b : dest) EXPECT_EQ(b, plane_test::kMarker);
  EXPECT_TRUE(images.Scaled(0));
  EXPECT_TRUE(images.Scaled(2));
  EXPECT_EQ(log.liveBlocks(), 1 + 2 * kBlocksPerPlane);
  ScalerDestroy(context);
  EXPECT_EQ(log.liveBlocks(), 0);
}
#endif

}  // namespace
