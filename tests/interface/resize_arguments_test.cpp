// What ScalerResize does with missing arguments, absent planes and descriptions it cannot
// serve, and what it returns.
#include <gtest/gtest.h>
#include <limits.h>

#include <string>
#include <vector>

#include "codegen/code_bound.h"
#include "interface/plane_test.h"
#include "interface/prepare_plane.h"
#include "support/code_policy.h"
#include "support/guarded_buffer.h"
#include "support/image_desc.h"
#include "support/platform_test_hook.h"

using namespace kaldrix;

namespace {

KALDRIX_RUN_AT_ROUTINE_LEVEL();

using plane_test::Geometry;
using plane_test::SameState;
using plane_test::StateOf;

const Geometry kThree[3] = {{16, 8, 24, 12}, {7, 5, 13, 9}, {8, 4, 12, 6}};

// A context whose three planes are prepared for `g`, each with blocks to lose.
ScalerContext* Prepared(const Geometry (&g)[3]) {
  ScalerContext* context = ScalerCreate();
  TestImage warm(g, 99);
  EXPECT_EQ(ScalerResize(context, &warm.src, &warm.dst), g[2].dstHeight);
  return context;
}

TEST(ResizeArguments, NullArgumentsDoNothing) {
  ScalerContext* context = Prepared(kThree);
  const ScalerContext before = *context;
  TestImage images(kThree, 1);
  PlatformCallLog log;
  EXPECT_EQ(ScalerResize(nullptr, &images.src, &images.dst), 0);
  EXPECT_EQ(ScalerResize(context, nullptr, &images.dst), 0);
  EXPECT_EQ(ScalerResize(context, &images.src, nullptr), 0);
  EXPECT_EQ(ScalerResize(context, nullptr, nullptr), 0);
  EXPECT_TRUE(log.calls().empty());
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(SameState(StateOf(context, k), before.planes[k])) << k;
    EXPECT_TRUE(images.Untouched(k)) << k;
  }
  ScalerDestroy(context);
}

// Each of the six values that make a plane absent, in either description, for a plane
// that was prepared before (its state must survive) and for a fresh one (it must stay
// unprepared). A zero wins over a value that would be refused: the plane is skipped.
TEST(ResizeArguments, AbsentPlaneIsNotTouched) {
  struct Case {
    const char* what;
    void (*apply)(ImageDesc* src, ImageDesc* dst);
  };
  const Case cases[] = {
      {"source width 0", [](ImageDesc* s, ImageDesc*) { s->width1 = 0; }},
      {"source height 0", [](ImageDesc* s, ImageDesc*) { s->height1 = 0; }},
      {"destination width 0", [](ImageDesc*, ImageDesc* d) { d->width1 = 0; }},
      {"destination height 0", [](ImageDesc*, ImageDesc* d) { d->height1 = 0; }},
      {"source address 0", [](ImageDesc* s, ImageDesc*) { s->data1 = nullptr; }},
      {"destination address 0", [](ImageDesc*, ImageDesc* d) { d->data1 = nullptr; }},
      {"source width 0, destination height negative",
       [](ImageDesc* s, ImageDesc* d) {
         s->width1 = 0;
         d->height1 = -3;
       }},
      {"destination address 0, source width 2^28",
       [](ImageDesc* s, ImageDesc* d) {
         s->width1 = 1 << 28;
         d->data1 = nullptr;
       }},
  };
  const Geometry other[3] = {{5, 5, 40, 3}, {33, 17, 6, 50}, {2, 2, 2, 2}};
  for (const Case& c : cases) {
    for (bool warm : {true, false}) {
      ScalerContext* context = warm ? Prepared(other) : ScalerCreate();
      const PlaneState before = StateOf(context, 1);
      TestImage images(kThree, 2);
      c.apply(&images.src, &images.dst);
      EXPECT_EQ(ScalerResize(context, &images.src, &images.dst), kThree[2].dstHeight) << c.what;
      EXPECT_TRUE(images.Scaled(0)) << c.what;
      EXPECT_TRUE(images.Untouched(1)) << c.what;
      EXPECT_TRUE(images.Scaled(2)) << c.what;
      EXPECT_TRUE(SameState(StateOf(context, 1), before))
          << c.what << (warm ? ", prepared before" : ", fresh");
      ScalerDestroy(context);
    }
  }
}

// A description the library cannot serve is refused before anything is read, allocated
// or written: the plane's state and destination stay as they were, the other planes are
// scaled, and the call returns 0. The refused plane's memory is a small guarded buffer,
// so that a read or write sized by the description faults.
TEST(ResizeArguments, RefusedPlaneIsNotTouched) {
  struct Case {
    const char* what;
    int32_t srcWidth, srcHeight, dstWidth, dstHeight;
  };
  const int32_t k28 = 1 << 28;
  const Case cases[] = {
      {"negative source width", -1, 5, 10, 10},
      {"negative source height", 5, -1, 10, 10},
      {"negative destination width", 5, 5, -1, 10},
      {"negative destination height", 5, 5, 10, -1},
      {"most negative width", INT_MIN, 5, 10, 10},
      {"source width 2^28", k28, 1, 10, 10},
      {"source height 2^28", 1, k28, 10, 10},
      {"destination width 2^28", 5, 5, k28, 1},
      {"destination height 2^28", 5, 5, 1, k28},
      {"largest dimensions", INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {"(h - 1) x w = 2^30", 1 << 15, (1 << 15) + 1, 4, 4},
      {"(h - 1) x w wraps to 2^16 in 32 bits", (1 << 16) + 1, (1 << 16) + 1, 4, 4},
      {"(h - 1) x w wraps to 0 in 32 bits", 1 << 16, (1 << 16) + 1, 4, 4},
      {"(h - 1) x w far beyond", k28 - 1, k28 - 1, 4, 4},
      {"code block beyond 32 bits", 4, 4, k28 - 1, 1},
  };
  for (const Case& c : cases) {
    for (int k : {0, 1, 2}) {
      for (bool warm : {true, false}) {
        ScalerContext* context = warm ? Prepared(kThree) : ScalerCreate();
        const PlaneState before = StateOf(context, k);
        TestImage images(kThree, 3);
        GuardedBuffer source(64), dest(64);
        memset(source.data(), 1, 64);
        memset(dest.data(), plane_test::kMarker, 64);
        source.MakeReadOnly();
        SetPlane(images.src, k, c.srcWidth, c.srcHeight, source.data());
        SetPlane(images.dst, k, c.dstWidth, c.dstHeight, dest.data());

        PlatformCallLog log;
        EXPECT_EQ(ScalerResize(context, &images.src, &images.dst), 0) << c.what << " in " << k;
        const std::vector<uint8_t> after(dest.data(), dest.data() + 64);
        EXPECT_EQ(after, std::vector<uint8_t>(64, plane_test::kMarker)) << c.what;
        EXPECT_TRUE(SameState(StateOf(context, k), before)) << c.what << " in " << k;
        for (int other = 0; other < 3; ++other) {
          if (other != k) EXPECT_TRUE(images.Scaled(other)) << c.what << " in " << k;
        }
        // Nothing was asked of the system for the refused plane; a warm context needs
        // nothing for the others either, a fresh one six calls for each.
        if (warm) {
          EXPECT_TRUE(log.calls().empty()) << c.what;
        } else {
          EXPECT_EQ(log.failableCalls(), 2 * 6) << c.what;  // the other two planes' own
        }
        ScalerDestroy(context);
      }
    }
  }
}

// The limits themselves: largest accepted and smallest refused values of each rule.
TEST(ResizeArguments, SupportedRangeBoundaries) {
  const int32_t k28 = 1 << 28;
  const int64_t widest = plane_test::WidestCodeBlockWidth();
  ASSERT_GT(widest, 0);
  const uint64_t limit = static_cast<uint64_t>(plane_test::kCodeBlockLimit);
  EXPECT_LE(CodeBufferBytes(static_cast<uint32_t>(widest)), limit);
  EXPECT_GT(CodeBufferBytes(static_cast<uint32_t>(widest) + 1), limit);

  struct Case {
    int32_t srcWidth, srcHeight, dstWidth, dstHeight;
    bool supported;
  };
  const Case cases[] = {
      {1, 1, 1, 1, true},
      {0, 1, 1, 1, false},
      {1, 1, 1, 0, false},
      {k28 - 1, 1, 1, 1, true},
      {k28, 1, 1, 1, false},
      {1, k28 - 1, 1, 1, true},
      {1, k28, 1, 1, false},
      {1, 1, 1, k28 - 1, true},
      {1, 1, 1, k28, false},
      {1 << 15, 1 << 15, 1, 1, true},         // (h - 1) x w = 2^30 - 2^15
      {1 << 15, (1 << 15) + 1, 1, 1, false},  // = 2^30
      {(1 << 30) / 5, 6, 1, 1, true},         // 5 x 214748364 = 2^30 - 4
      {(1 << 30) / 5 + 1, 6, 1, 1, false},
      {(1 << 16) + 1, (1 << 16) + 1, 1, 1, false},  // wraps to 2^16 in 32 bits
      {1, 1, static_cast<int32_t>(widest), 1, true},
      {1, 1, static_cast<int32_t>(widest) + 1, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaneGeometrySupported(c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight), c.supported)
        << c.srcWidth << "x" << c.srcHeight << " -> " << c.dstWidth << "x" << c.dstHeight;
  }
}

// The last plane scaled in the call gives the result; a refused plane anywhere makes it 0.
TEST(ResizeArguments, ResultRule) {
  enum Fate { kScale, kSkipSrcWidth, kSkipDstHeight, kSkipDstAddress, kRefuse };
  struct Case {
    Fate fate[3];
    int32_t result;
  };
  const Geometry g[3] = {{16, 8, 24, 5}, {7, 5, 13, 7}, {8, 4, 12, 9}};
  const Case cases[] = {
      {{kScale, kScale, kScale}, 9},
      {{kScale, kScale, kSkipSrcWidth}, 7},
      {{kScale, kScale, kSkipDstHeight}, 7},
      {{kScale, kScale, kSkipDstAddress}, 7},
      {{kScale, kSkipDstAddress, kSkipSrcWidth}, 5},
      {{kScale, kSkipSrcWidth, kScale}, 9},
      {{kSkipDstHeight, kScale, kSkipDstHeight}, 7},
      {{kSkipSrcWidth, kSkipDstHeight, kSkipDstAddress}, 0},
      {{kRefuse, kScale, kScale}, 0},
      {{kScale, kRefuse, kScale}, 0},
      {{kScale, kScale, kRefuse}, 0},
      {{kRefuse, kSkipSrcWidth, kSkipSrcWidth}, 0},
      {{kScale, kRefuse, kSkipDstAddress}, 0},
  };
  for (const Case& c : cases) {
    TestImage images(g, 4);
    std::string what;
    for (int k = 0; k < 3; ++k) {
      int32_t* srcDims = &images.src.width0 + 2 * k;
      int32_t* dstDims = &images.dst.width0 + 2 * k;
      what += std::to_string(c.fate[k]);
      switch (c.fate[k]) {
        case kScale:
          break;
        case kSkipSrcWidth:
          srcDims[0] = 0;
          break;
        case kSkipDstHeight:
          dstDims[1] = 0;
          break;
        case kSkipDstAddress:
          (&images.dst.data0)[k] = nullptr;
          break;
        case kRefuse:
          dstDims[1] = -dstDims[1];
          break;
      }
    }
    ScalerContext* context = ScalerCreate();
    EXPECT_EQ(ScalerResize(context, &images.src, &images.dst), c.result) << "fates " << what;
    for (int k = 0; k < 3; ++k) {
      if (c.fate[k] == kScale) {
        EXPECT_TRUE(images.Scaled(k)) << what;
      } else {
        EXPECT_TRUE(images.Untouched(k)) << what;
        EXPECT_TRUE(plane_test::Unprepared(StateOf(context, k))) << what;
      }
    }
    ScalerDestroy(context);
  }
}

}  // namespace
