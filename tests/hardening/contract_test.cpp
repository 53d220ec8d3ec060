// What each kind of bad description gets, one row per kind: the middle plane carries the
// fault, the planes around it are well formed. A plane that must be left alone gets
// addresses on a no-access page, so that touching it at all faults.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include "interface/plane_state.h"
#include "support/guarded_buffer.h"
#include "support/plane_state_checks.h"
#include "support/platform_test_hook.h"
#include "support/test_image.h"

using namespace kaldrix;

namespace {

// Runs ScalerResize over three planes and checks what one unusable plane, a null argument or a
// failed allocation does to the result and to the other planes. The table test shares one context
// between its cases, so state left by one case would show in the next. A result of 0 reports a
// refused or failed plane, but it does not mean that nothing was written.
enum Outcome { kSkipped, kRefused };

struct Case {
  const char* what;
  int32_t srcWidth, srcHeight, dstWidth, dstHeight;
  bool srcData, dstData;  // false: a null address
  Outcome outcome;
};

// 268435456. For a destination width the limit below is reached first, so kTooLarge - 1 is refused
// as well.
const int32_t kTooLarge = 1 << 28;
// From this destination width on, no row routine fits a 32-bit block (on x86-64, whose lea
// forms are a byte longer, a little sooner).
#if defined(__x86_64__)
const int32_t kRoutineTooLong = 154079544;
#else
// 4 GiB over this width is about 27.6 bytes of routine per destination sample.
const int32_t kRoutineTooLong = 155473931;
#endif

// Zero and null win over negative: {0, -8, -8, -8} is skipped, while a lone -1 is refused. Sides
// well below 2^28 can still be too large together: with rows 2^15 apart, row 2^15 starts at 2^30.
const Case kCases[] = {
    {"zero source width", 0, 8, 8, 8, true, true, kSkipped},
    {"zero source height", 8, 0, 8, 8, true, true, kSkipped},
    {"zero destination width", 8, 8, 0, 8, true, true, kSkipped},
    {"zero destination height", 8, 8, 8, 0, true, true, kSkipped},
    {"null source plane", 8, 8, 8, 8, false, true, kSkipped},
    {"null destination plane", 8, 8, 8, 8, true, false, kSkipped},
    {"zero before a negative value", 0, -8, -8, -8, true, true, kSkipped},
    {"null plane with negative sizes", -8, -8, -8, -8, false, true, kSkipped},
    {"negative source width", -1, 8, 8, 8, true, true, kRefused},
    {"negative source height", 8, -1, 8, 8, true, true, kRefused},
    {"negative destination width", 8, 8, INT_MIN, 8, true, true, kRefused},
    {"negative destination height", 8, 8, 8, -8, true, true, kRefused},
    {"source width 2^28", kTooLarge, 1, 8, 8, true, true, kRefused},
    {"source height 2^28", 1, kTooLarge, 8, 8, true, true, kRefused},
    {"destination width 2^28", 8, 8, kTooLarge, 1, true, true, kRefused},
    {"destination height 2^28", 8, 8, 1, kTooLarge, true, true, kRefused},
    {"largest dimensions", INT_MAX, INT_MAX, INT_MAX, INT_MAX, true, true, kRefused},
    {"last source row at offset 2^30", 1 << 15, (1 << 15) + 1, 8, 8, true, true, kRefused},
    {"last source row past 2^31", 1 << 16, 1 << 16, 8, 8, true, true, kRefused},
    {"row routine longer than 4 GiB", 8, 8, kRoutineTooLong, 1, true, true, kRefused},
    {"widest destination below 2^28", 8, 8, kTooLarge - 1, 1, true, true, kRefused},
};

// Plane 2's destination height, 6, is the result expected whenever no plane fails. It differs from
// plane 0's 12, so the two cannot be confused.
const ImageGeometry kAround = {{{16, 8, 24, 12}, {0, 0, 0, 0}, {8, 4, 12, 6}}};

TEST(Contract, EachBadPlaneIsSkippedOrRefusedAlone) {
  ScalerContext* context = ScalerCreate();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TestImage image(kAround, 3);
    // Only the copies get the bad plane; planes 0 and 2 still point into image, where Scaled looks
    // for the output.
    ImageDesc src = *&image.src, dst = *&image.dst;
    src.width1 = c.srcWidth;
    src.height1 = c.srcHeight;
    src.data1 = c.srcData ? NoAccessAddress() : nullptr;
    dst.width1 = c.dstWidth;
    dst.height1 = c.dstHeight;
    dst.data1 = c.dstData ? NoAccessAddress() : nullptr;
    // Must be copied before the call, which works on the same context.
    const PlaneState before = context->planes[1];
    EXPECT_EQ(ScalerResize(context, &src, &dst), c.outcome == kSkipped ? 6 : 0);
    EXPECT_TRUE(image.Scaled(0));
    EXPECT_TRUE(image.Scaled(2));
    EXPECT_TRUE(SameState(before, context->planes[1])) << "plane state changed";
  }
  ScalerDestroy(context);
}

TEST(Contract, NullArgumentsDoNothing) {
  TestImage image(kAround, 4);
  ScalerContext* context = ScalerCreate();
  // Begun after ScalerCreate, so the log holds only what the four calls below do.
  PlatformCallLog log;
  EXPECT_EQ(ScalerResize(nullptr, &image.src, &image.dst), 0);
  EXPECT_EQ(ScalerResize(context, nullptr, &image.dst), 0);
  EXPECT_EQ(ScalerResize(context, &image.src, nullptr), 0);
  EXPECT_EQ(ScalerResize(nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(log.calls().empty());
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(image.Untouched(k));
  ScalerDestroy(nullptr);
  ScalerDestroy(context);
}

TEST(Contract, NoPlaneScaledGivesZero) {
  // All sizes are zero, so 0 here means no plane was scaled, not a failure.
  const ImageGeometry none{};
  TestImage image(none, 5);
  ScalerContext* context = ScalerCreate();
  EXPECT_EQ(ScalerResize(context, &image.src, &image.dst), 0);
  ScalerDestroy(context);
}

TEST(Contract, AllocationFailureFailsThatPlaneAlone) {
  // Begun before ScalerCreate, so the context's own block counts towards liveBlocks.
  PlatformCallLog log;
  ScalerContext* context = ScalerCreate();
  TestImage image(kAround, 6);
  log.FailNth(1);  // plane 0's first block
  EXPECT_EQ(ScalerResize(context, &image.src, &image.dst), 0);
  EXPECT_TRUE(image.Untouched(0));
  EXPECT_TRUE(image.Scaled(2));
  // The same context must recover once the failure is spent.
  TestImage again(kAround, 7);
  EXPECT_EQ(ScalerResize(context, &again.src, &again.dst), 6);
  EXPECT_TRUE(again.Scaled(0));
  EXPECT_TRUE(again.Scaled(2));
  ScalerDestroy(context);
  EXPECT_EQ(log.liveBlocks(), 0);

  // Armed before ScalerCreate this time, so the context's own allocation fails.
  log.FailNth(1);
  EXPECT_EQ(ScalerCreate(), nullptr);
}

}  // namespace
