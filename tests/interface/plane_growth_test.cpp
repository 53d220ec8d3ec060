// The per-plane geometry cache and the growth of its blocks, seen through the PlaneState
// fields and the platform layer's record of every allocation, release and protection
// change.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codegen/code_bound.h"
#include "horizontal/row_plan.h"
#include "interface/plane_test.h"
#include "interface/prepare_plane.h"
#include "support/case_count.h"
#include "support/code_policy.h"
#include "support/plane_state_checks.h"
#include "support/platform_test_hook.h"
#include "support/reference_model.h"

using namespace kaldrix;

namespace {

KALDRIX_RUN_AT_ROUTINE_LEVEL();

using plane_test::Geometry;
using plane_test::OnePlane;
using plane_test::PreparedFor;
using plane_test::StateOf;

uint32_t CodeBytes(int32_t dstWidth) {
  return static_cast<uint32_t>(CodeBufferBytes(static_cast<uint32_t>(dstWidth)));
}

uint32_t PlanBytes(int32_t dstWidth) {
  return static_cast<uint32_t>(RowPlanBytes(static_cast<uint32_t>(dstWidth)));
}

// Scratch blocks carry 8 bytes past 4 x the larger destination dimension, for the row
// kernels' whole-group reads.
uint32_t ScratchSize(int32_t dstWidth, int32_t dstHeight) {
  return 4 * static_cast<uint32_t>(dstWidth > dstHeight ? dstWidth : dstHeight) + 8;
}

struct Call {
  PlatformCallKind kind;
  uint32_t bytes;
  const void* block;
  bool operator==(const Call& o) const {
    return kind == o.kind && bytes == o.bytes && block == o.block;
  }
};

const char* KindName(PlatformCallKind k) {
  switch (k) {
    case kHeapAllocate:
      return "HeapAllocate";
    case kHeapRelease:
      return "HeapRelease";
    case kCodeAllocate:
      return "CodeAllocate";
    case kCodeMakeWritable:
      return "CodeMakeWritable";
    case kCodeMakeExecutable:
      return "CodeMakeExecutable";
    case kCodeRelease:
      return "CodeRelease";
  }
  return "?";
}

void PrintTo(const Call& c, std::ostream* os) {
  *os << KindName(c.kind) << "(" << c.bytes << ", " << c.block << ")";
}

std::vector<Call> Recorded(const PlatformCallLog& log) {
  std::vector<Call> out;
  for (const PlatformCall& c : log.calls()) {
    EXPECT_FALSE(c.failed) << KindName(c.kind);
    out.push_back(Call{c.kind, c.bytes, c.block});
  }
  return out;
}

// Destination sizes 50x25, then 20x10, then 30x15: the second keeps every block, the third
// replaces all three although the first call's blocks would have sufficed, since the rule
// compares with the need of the geometry cached, not with a stored size.
TEST(PlaneGrowth, KeepsThenReplacesByCachedNeed) {
  ScalerContext* context = ScalerCreate();
  ASSERT_NE(context, nullptr);
  const PlaneState& plane = StateOf(context, 0);
  PlatformCallLog log;

  TestImage first = OnePlane(0, {37, 19, 50, 25}, 1);
  ASSERT_EQ(ScalerResize(context, &first.src, &first.dst), 25);
  EXPECT_TRUE(first.Scaled(0));
  ASSERT_TRUE(PreparedFor(plane, first.geometry()[0]));
  const PlaneState held = plane;
  const RowPlan* heldPlan = context->plans[0];
  const TapEntry* heldColumns = context->columns[0];
  EXPECT_EQ(Recorded(log), (std::vector<Call>{
                               {kHeapAllocate, 4 * 50 + 8, held.scratch},
                               {kHeapAllocate, 4 * 25, held.rowTable},
                               {kHeapAllocate, PlanBytes(50), heldPlan},
                               {kHeapAllocate, 4 * 50, heldColumns},
                               {kCodeAllocate, CodeBytes(50), held.code},
                               {kCodeMakeExecutable, CodeBytes(50), held.code},
                           }));

  log.clear();
  TestImage second = OnePlane(0, {37, 19, 20, 10}, 2);
  ASSERT_EQ(ScalerResize(context, &second.src, &second.dst), 10);
  EXPECT_TRUE(second.Scaled(0));
  ASSERT_TRUE(PreparedFor(plane, second.geometry()[0]));
  EXPECT_EQ(plane.scratch, held.scratch);
  EXPECT_EQ(plane.rowTable, held.rowTable);
  EXPECT_EQ(plane.code, held.code);
  EXPECT_EQ(context->plans[0], heldPlan);
  EXPECT_EQ(context->columns[0], heldColumns);
  EXPECT_EQ(Recorded(log), (std::vector<Call>{
                               {kCodeMakeWritable, CodeBytes(20), held.code},
                               {kCodeMakeExecutable, CodeBytes(20), held.code},
                           }));

  log.clear();
  TestImage third = OnePlane(0, {37, 19, 30, 15}, 3);
  ASSERT_EQ(ScalerResize(context, &third.src, &third.dst), 15);
  EXPECT_TRUE(third.Scaled(0));
  ASSERT_TRUE(PreparedFor(plane, third.geometry()[0]));
  // Each old block goes before its replacement is allocated.
  EXPECT_EQ(Recorded(log), (std::vector<Call>{
                               {kHeapRelease, 0, held.scratch},
                               {kHeapAllocate, 4 * 30 + 8, plane.scratch},
                               {kHeapRelease, 0, held.rowTable},
                               {kHeapAllocate, 4 * 15, plane.rowTable},
                               {kHeapRelease, 0, heldPlan},
                               {kHeapAllocate, PlanBytes(30), context->plans[0]},
                               {kHeapRelease, 0, heldColumns},
                               {kHeapAllocate, 4 * 30, context->columns[0]},
                               {kCodeRelease, 0, held.code},
                               {kCodeAllocate, CodeBytes(30), plane.code},
                               {kCodeMakeExecutable, CodeBytes(30), plane.code},
                           }));
  EXPECT_EQ(log.liveBlocks(), 5);  // the first five released, five new ones held

  // The other planes were never present: still unprepared.
  EXPECT_TRUE(plane_test::Unprepared(StateOf(context, 1)));
  EXPECT_TRUE(plane_test::Unprepared(StateOf(context, 2)));
  ScalerDestroy(context);
}

TEST(PlaneGrowth, UnchangedGeometryCallsNothing) {
  ScalerContext* context = ScalerCreate();
  const Geometry g[3] = {{16, 8, 24, 12}, {8, 4, 12, 6}, {8, 4, 12, 6}};
  TestImage first(g, 10);
  ASSERT_EQ(ScalerResize(context, &first.src, &first.dst), 6);
  const ScalerContext before = *context;

  // New planes at other addresses, same dimensions: nothing is built, generated,
  // allocated or reprotected, yet every plane is scaled from its new source.
  PlatformCallLog log;
  TestImage second(g, 11);
  ASSERT_EQ(ScalerResize(context, &second.src, &second.dst), 6);
  EXPECT_TRUE(log.calls().empty());
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(plane_test::SameState(StateOf(context, k), before.planes[k])) << k;
    EXPECT_TRUE(second.Scaled(k));
  }
  ScalerDestroy(context);
}

// A new source size with the same destination rebuilds both tables and the routine in
// the blocks held: the only platform calls are the code block's two protection changes.
TEST(PlaneGrowth, SourceOnlyChangeRebuildsInPlace) {
  ScalerContext* context = ScalerCreate();
  const PlaneState& plane = StateOf(context, 1);
  const Geometry sources[][2] = {
      {{16, 8}, {40, 30}}, {{40, 30}, {3, 2}}, {{3, 2}, {1, 1}}, {{1, 1}, {200, 90}}};
  TestImage start = OnePlane(1, {16, 8, 24, 12}, 20);
  ASSERT_EQ(ScalerResize(context, &start.src, &start.dst), 12);
  for (const auto& change : sources) {
    const PlaneState held = plane;
    PlatformCallLog log;
    TestImage next = OnePlane(1, {change[1].srcWidth, change[1].srcHeight, 24, 12}, 21);
    ASSERT_EQ(ScalerResize(context, &next.src, &next.dst), 12);
    EXPECT_TRUE(next.Scaled(1));
    ASSERT_TRUE(PreparedFor(plane, next.geometry()[1]));
    EXPECT_EQ(plane.scratch, held.scratch);
    EXPECT_EQ(plane.rowTable, held.rowTable);
    EXPECT_EQ(plane.code, held.code);
    EXPECT_EQ(Recorded(log), (std::vector<Call>{
                                 {kCodeMakeWritable, CodeBytes(24), held.code},
                                 {kCodeMakeExecutable, CodeBytes(24), held.code},
                             }));
    const std::vector<uint32_t> rows(plane.rowTable, plane.rowTable + 12);
    EXPECT_EQ(rows, ref::PackedTaps(change[1].srcHeight, 12, change[1].srcWidth));
  }
  ScalerDestroy(context);
}

// PreparePlane on its own leaves the column table in the scratch block, so both of its
// tables can be read back: the row table with the source width as stride, the column
// table with stride 1; the column block holds the same table with the weights of the last
// (width mod 8) columns cleared.
TEST(PlaneGrowth, PreparedTablesMatchClosedForm) {
  std::mt19937 rng(30);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  LonePlane lone;
  PlaneState& plane = lone.state;
  for (int c = 0, n = CaseCount(600); c < n; ++c) {
    const int32_t sw = pick(1, 500), sh = pick(1, 300);
    const int32_t dw = pick(1, 500), dh = c % 5 == 0 ? pick(4 * sh, 8 * sh) : pick(1, 300);
    ASSERT_TRUE(PreparePlane(&plane, lone.extras(), sw, sh, dw, dh));
    const std::vector<uint32_t> rows(plane.rowTable, plane.rowTable + dh);
    ASSERT_EQ(rows, ref::PackedTaps(sh, dh, sw)) << sw << "x" << sh << " -> " << dw << "x" << dh;
    const uint32_t* scratch = reinterpret_cast<const uint32_t*>(plane.scratch);
    const std::vector<uint32_t> columns(scratch, scratch + dw);
    ASSERT_EQ(columns, ref::PackedTaps(sw, dw, 1)) << sw << "x" << sh << " -> " << dw << "x" << dh;
    std::vector<uint32_t> walked = columns;
    for (int32_t j = dw - dw % 8; j < dw; ++j) walked[j] &= kTapOffsetMask;
    ASSERT_EQ(std::vector<uint32_t>(lone.columns, lone.columns + dw), walked);
    ASSERT_EQ(lone.plan->columns, lone.columns);
  }
  ReleasePlane(&plane, lone.extras());
}

// The platform calls the growth rule asks for when a plane held as `held` is prepared for
// `g` and ends as `now`: each grown block released (if held) and then allocated at the
// new need, the code block reprotected when kept, and made executable at the end.
std::vector<Call> RuleCalls(const ScalerContext& heldContext, const ScalerContext& nowContext,
                            int k, const Geometry& g) {
  const PlaneState& held = heldContext.planes[k];
  const PlaneState& now = nowContext.planes[k];
  const RowPlan* heldPlan = heldContext.plans[k];
  const RowPlan* nowPlan = nowContext.plans[k];
  std::vector<Call> want;
  const uint32_t dw = static_cast<uint32_t>(g.dstWidth), dh = static_cast<uint32_t>(g.dstHeight);
  if (held.srcWidth == g.srcWidth && held.srcHeight == g.srcHeight && held.dstWidth == dw &&
      held.dstHeight == dh) {
    EXPECT_TRUE(plane_test::SameState(now, held));
    return want;
  }
  const uint32_t hadNeed = held.dstWidth > held.dstHeight ? held.dstWidth : held.dstHeight;
  if (hadNeed < (dw > dh ? dw : dh)) {
    if (held.scratch) want.push_back({kHeapRelease, 0, held.scratch});
    want.push_back({kHeapAllocate, ScratchSize(g.dstWidth, g.dstHeight), now.scratch});
  } else {
    EXPECT_EQ(now.scratch, held.scratch);
  }
  if (held.dstHeight < dh) {
    if (held.rowTable) want.push_back({kHeapRelease, 0, held.rowTable});
    want.push_back({kHeapAllocate, 4 * dh, now.rowTable});
  } else {
    EXPECT_EQ(now.rowTable, held.rowTable);
  }
  if (held.dstWidth < dw) {
    if (heldPlan) want.push_back({kHeapRelease, 0, heldPlan});
    want.push_back({kHeapAllocate, PlanBytes(g.dstWidth), nowPlan});
    if (heldContext.columns[k]) want.push_back({kHeapRelease, 0, heldContext.columns[k]});
    want.push_back({kHeapAllocate, 4 * dw, nowContext.columns[k]});
    if (held.code) want.push_back({kCodeRelease, 0, held.code});
    want.push_back({kCodeAllocate, CodeBytes(g.dstWidth), now.code});
  } else {
    EXPECT_EQ(now.code, held.code);
    EXPECT_EQ(nowPlan, heldPlan);
    EXPECT_EQ(nowContext.columns[k], heldContext.columns[k]);
    want.push_back({kCodeMakeWritable, CodeBytes(g.dstWidth), now.code});
  }
  want.push_back({kCodeMakeExecutable, CodeBytes(g.dstWidth), now.code});
  return want;
}

// Random walks of all three planes at once, each call checked against the rule: which
// blocks are replaced, in which order and at which size, and that every other block stays
// where it is. Each plane moves on its own, is sometimes absent (and then untouched), and
// repeats and source-only changes are mixed in on purpose.
TEST(PlaneGrowth, RandomSequencesFollowTheRule) {
  std::mt19937 rng(40);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto any = [&] { return Geometry{pick(1, 90), pick(1, 60), pick(1, 90), pick(1, 60)}; };
  for (int seq = 0, n = CaseCount(120); seq < n; ++seq) {
    ScalerContext* context = ScalerCreate();
    PlatformCallLog log;
    Geometry g[3] = {any(), any(), any()};
    for (int step = 0; step < 10; ++step) {
      Geometry call[3];
      for (int k = 0; k < 3; ++k) {
        switch (pick(0, 6)) {
          case 0:  // same geometry again
            break;
          case 1:  // source only
            g[k].srcWidth = pick(1, 90);
            g[k].srcHeight = pick(1, 60);
            break;
          case 2:  // destination width only
            g[k].dstWidth = pick(1, 90);
            break;
          case 3:  // destination height only
            g[k].dstHeight = pick(1, 60);
            break;
          default:
            g[k] = any();
            break;
        }
        // Sometimes absent from this call: a zero in one of its dimensions.
        call[k] = g[k];
        if (pick(0, 5) == 0) (&call[k].srcWidth)[pick(0, 3)] = 0;
      }
      const ScalerContext held = *context;
      TestImage images(call, seq * 100 + step);
      log.clear();
      int32_t result = 0;
      for (const Geometry& c : call)
        if (plane_test::Present(c)) result = c.dstHeight;
      ASSERT_EQ(ScalerResize(context, &images.src, &images.dst), result);
      std::vector<Call> want;
      for (int k = 0; k < 3; ++k) {
        const PlaneState& now = StateOf(context, k);
        if (!plane_test::Present(call[k])) {
          ASSERT_TRUE(images.Untouched(k));
          ASSERT_TRUE(plane_test::SameState(now, held.planes[k]));
          continue;
        }
        ASSERT_TRUE(images.Scaled(k)) << "sequence " << seq << " step " << step;
        ASSERT_TRUE(PreparedFor(now, call[k]));
        for (const Call& c : RuleCalls(held, *context, k, call[k])) want.push_back(c);
      }
      ASSERT_EQ(Recorded(log), want) << "sequence " << seq << " step " << step;
    }
    ScalerDestroy(context);
    EXPECT_EQ(log.liveBlocks(), 0);
  }
}

// A fresh plane's scratch block is exactly as large as the rule says, with nothing after
// it. The row kernels read rows in whole groups of 8, up to 7 bytes past a row: for the
// small widths where the three rows fill the block to its end, those reads must still
// land inside it. Valgrind sees a read past the heap block, which the native run cannot.
TEST(PlaneGrowth, SmallestBlocksHoldTheKernelReads) {
  for (int32_t w = 1; w <= 40; ++w) {
    for (int32_t h : {1, 2, 3, w}) {
      for (int32_t sw : {1, 2, w, 3 * w}) {
        ScalerContext* context = ScalerCreate();
        TestImage images = OnePlane(2, {sw, 5, w, h}, w * 100 + h);
        ASSERT_EQ(ScalerResize(context, &images.src, &images.dst), h);
        ASSERT_TRUE(images.Scaled(2)) << sw << "x5 -> " << w << "x" << h;
        ScalerDestroy(context);
      }
    }
  }
}

TEST(PlaneGrowth, CreateAndDestroyOwnEveryBlock) {
  PlatformCallLog log;
  ScalerContext* unused = ScalerCreate();
  ASSERT_NE(unused, nullptr);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(plane_test::Unprepared(StateOf(unused, k)));
  EXPECT_EQ(Recorded(log), (std::vector<Call>{{kHeapAllocate, sizeof(ScalerContext), unused}}));
  // A context that never scaled anything holds nothing but itself.
  log.clear();
  ScalerDestroy(unused);
  EXPECT_EQ(Recorded(log), (std::vector<Call>{{kHeapRelease, 0, unused}}));

  ScalerContext* used = ScalerCreate();
  const Geometry g[3] = {{16, 8, 24, 12}, {0, 0, 0, 0}, {9, 9, 3, 70}};
  TestImage images(g, 50);
  ASSERT_EQ(ScalerResize(used, &images.src, &images.dst), 70);
  const PlaneState p0 = StateOf(used, 0), p2 = StateOf(used, 2);
  const RowPlan* plan0 = used->plans[0];
  const RowPlan* plan2 = used->plans[2];
  const TapEntry* columns0 = used->columns[0];
  const TapEntry* columns2 = used->columns[2];
  log.clear();
  ScalerDestroy(used);
  EXPECT_EQ(Recorded(log), (std::vector<Call>{
                               {kHeapRelease, 0, p0.scratch},
                               {kHeapRelease, 0, p0.rowTable},
                               {kCodeRelease, 0, p0.code},
                               {kHeapRelease, 0, plan0},
                               {kHeapRelease, 0, columns0},
                               {kHeapRelease, 0, p2.scratch},
                               {kHeapRelease, 0, p2.rowTable},
                               {kCodeRelease, 0, p2.code},
                               {kHeapRelease, 0, plan2},
                               {kHeapRelease, 0, columns2},
                               {kHeapRelease, 0, used},
                           }));
  EXPECT_EQ(log.liveBlocks(), 0);
  ScalerDestroy(nullptr);  // ignored
}

}  // namespace
