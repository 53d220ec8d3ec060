// Whole images through ScalerResize against the reference model, plane by plane: sources
// read-only and flush against a no-access page, destinations with marker bytes before them
// and a no-access page right after their last sample. A result must be bit-exact, and
// nothing outside the destination planes may change.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "interface/plane_state.h"
#include "interface/prepare_plane.h"
#include "interface/row_buffers.h"
#include "kaldrix.h"
#include "support/case_count.h"
#include "support/checked_call.h"
#include "support/code_policy.h"
#include "support/guarded_buffer.h"
#include "support/level_runner.h"
#include "support/plane_state_checks.h"
#include "support/reference_model.h"
#include "support/threads.h"
#include "support/x87_state.h"
#include "vertical/row_driver.h"
#include "vertical/run_row_routine.h"

using namespace kaldrix;

namespace {

using runner::GeometrySource;
using runner::kMarker;
using runner::kMarkerBytes;
using runner::kMaxPlaneSamples;
using runner::PlaneGeometry;
using runner::ScaleAndCheck;

TEST(EndToEnd, RandomImagesOnFreshContexts) {
  GeometrySource gen(2024);
  for (int iter = 0, cases = CaseCount(1500); iter < cases; ++iter) {
    PlaneGeometry g[3];
    gen.Image(g);
    ScalerContext* context = ScalerCreate();
    ASSERT_NE(context, nullptr);
    const std::string fault = ScaleAndCheck(context, g, gen);
    ScalerDestroy(context);
    ASSERT_EQ(fault, "") << "image " << iter;
  }
}

// Every destination size up to 24 x 24, each on a fresh context, whose scratch block is
// then exactly as large as that size needs: the small widths are where the kernels' whole
// group reads come closest to the end of the block.
TEST(EndToEnd, EverySmallDestinationOnAFreshContext) {
  GeometrySource gen(5150);
  const int kLargest = 24;
  std::vector<PlaneGeometry> planes;
  for (int dw = 1; dw <= kLargest; ++dw) {
    for (int dh = 1; dh <= kLargest; ++dh) {
      planes.push_back(PlaneGeometry{gen.Size(40), gen.Size(40), dw, dh, true});
    }
  }
  for (size_t i = 0; i < planes.size(); i += 3) {
    const PlaneGeometry g[3] = {planes[i], planes[i + 1], planes[i + 2]};
    ScalerContext* context = ScalerCreate();
    ASSERT_NE(context, nullptr);
    const std::string fault = ScaleAndCheck(context, g, gen);
    ScalerDestroy(context);
    ASSERT_EQ(fault, "");
  }
}

// One context for the whole run: geometries change under it, grow and shrink its blocks,
// come back unchanged with new addresses, and planes drop out and return.
TEST(EndToEnd, RandomImagesOnOneLongLivedContext) {
  GeometrySource gen(77);
  ScalerContext* context = ScalerCreate();
  ASSERT_NE(context, nullptr);
  PlaneGeometry g[3];
  gen.Image(g);
  for (int iter = 0, cases = CaseCount(1500); iter < cases; ++iter) {
    switch (gen.Pick(0, 7)) {
      case 0:  // the same geometry again, on new planes
        break;
      case 1:  // one plane changes
        g[gen.Pick(0, 2)] = gen.Plane();
        break;
      case 2:  // one plane stays out of this call
        g[gen.Pick(0, 2)].present = false;
        break;
      case 3:  // only a source size changes
        g[0].srcWidth = gen.Size(2000);
        g[0].srcHeight = std::min(gen.Size(300), std::max(1, kMaxPlaneSamples / g[0].srcWidth));
        break;
      default:
        gen.Image(g);
        break;
    }
    const std::string fault = ScaleAndCheck(context, g, gen);
    ASSERT_EQ(fault, "") << "image " << iter;
    for (PlaneGeometry& p : g) p.present = true;
  }
  ScalerDestroy(context);
}

// Separate contexts on separate threads at the same time, each with its own images.
TEST(EndToEnd, ContextsOnSeparateThreadsAtOnce) {
  const int kThreads = 4;
  const std::vector<std::string> faults = FaultsOnThreads(kThreads, [](int t) {
    GeometrySource gen(1000 + t);
    ScalerContext* context = ScalerCreate();
    if (!context) return std::string("no context");
    std::string fault;
    for (int iter = 0, cases = CaseCount(300); iter < cases && fault.empty(); ++iter) {
      PlaneGeometry g[3];
      gen.Image(g);
      fault = ScaleAndCheck(context, g, gen);
      if (!fault.empty()) fault += " (image " + std::to_string(iter) + ")";
    }
    ScalerDestroy(context);
    return fault;
  });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], "") << "thread " << t;
}

// The driver also serves rows that lie further apart than their width, in the source and
// in the destination: each destination row lands at its own stride, the gaps between rows
// keep their markers, and the rows are those of the packed reference. Prepared through the
// library's own PreparePlane, with a row table for the wider source stride.
TEST(EndToEnd, StridesWiderThanTheRows) {
  KALDRIX_SKIP_WITHOUT_CODE();
  GeometrySource gen(99);
  for (int iter = 0, cases = CaseCount(400); iter < cases; ++iter) {
    const int sw = gen.Size(500), sh = gen.Size(60), dw = gen.Size(500), dh = gen.Size(60);
    const int srcStride = sw + gen.Pick(0, 3) * gen.Pick(1, 40);
    const int dstStride = dw + gen.Pick(1, 24);
    SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " -> " + std::to_string(dw) + "x" +
                 std::to_string(dh) + ", strides " + std::to_string(srcStride) + " and " +
                 std::to_string(dstStride));

    LonePlane lone;
    PlaneState& plane = lone.state;
    ASSERT_TRUE(PreparePlane(&plane, lone.extras(), sw, sh, static_cast<uint32_t>(dw),
                             static_cast<uint32_t>(dh)));
    ASSERT_TRUE(MakeRoutineRunnable(&plane, lone.extras()));
    const std::vector<uint32_t> rowTable = ref::PackedTaps(sh, dh, srcStride);

    const size_t srcBytes = static_cast<size_t>(sh - 1) * srcStride + sw;
    GuardedBuffer src(srcBytes);
    for (size_t i = 0; i < srcBytes; ++i) src.data()[i] = gen.Byte();
    src.MakeReadOnly();
    std::vector<uint8_t> packed(static_cast<size_t>(sw) * sh);
    for (int r = 0; r < sh; ++r) {
      std::copy(src.data() + static_cast<size_t>(r) * srcStride,
                src.data() + static_cast<size_t>(r) * srcStride + sw,
                packed.begin() + static_cast<size_t>(r) * sw);
    }
    const size_t dstBytes = static_cast<size_t>(dh - 1) * dstStride + dw;
    GuardedBuffer dst(kMarkerBytes + dstBytes);
    std::fill(dst.data(), dst.data() + dst.size(), kMarker);
    uint8_t* out = dst.data() + kMarkerBytes;

    const RowBuffers rows = LayOutRowBuffers(plane.scratch, static_cast<uint32_t>(dw));
    const SavedRegisters in = SeedRegisters(gen.Word());
    SavedRegisters after{};
    const int32_t result = static_cast<int32_t>(
        CallChecked(ScalePlaneRows, in, &after, src.data(), out, rows.current, rows.next,
                    rows.blend, dw, dh, srcStride, dstStride, rowTable.data(), plane.code));
    const uint16_t tagWord = X87TagWord();
    ClearMmxState();
    ReleasePlane(&plane, lone.extras());
    ASSERT_TRUE(SameRegisters(in, after)) << "callee-saved register changed";
    ASSERT_EQ(tagWord, 0xFFFF) << "MMX state left in use";
    ASSERT_EQ(result, dh);

    const std::vector<uint8_t> want = ref::ScalePlane(packed.data(), sw, sh, dw, dh);
    ASSERT_TRUE(std::all_of(dst.data(), out, [](uint8_t v) { return v == kMarker; }));
    for (int j = 0; j < dh; ++j) {
      const uint8_t* row = out + static_cast<size_t>(j) * dstStride;
      ASSERT_TRUE(std::equal(row, row + dw, want.begin() + static_cast<size_t>(j) * dw))
          << "destination row " << j;
      if (j + 1 < dh) {
        ASSERT_TRUE(std::all_of(row + dw, row + dstStride, [](uint8_t v) { return v == kMarker; }))
            << "gap after destination row " << j;
      }
    }
  }
}

// The generated routine may use every general register; RunRowRoutine must hand ebx, esi,
// edi and ebp back as it found them, and the routine must write exactly one row.
TEST(EndToEnd, RowRoutineRunsKeepTheCallersRegisters) {
  KALDRIX_SKIP_WITHOUT_CODE();
  GeometrySource gen(123);
  for (int iter = 0, cases = CaseCount(300); iter < cases; ++iter) {
    const int sw = gen.Size(2000), dw = gen.Size(2000);
    SCOPED_TRACE(std::to_string(sw) + " -> " + std::to_string(dw) + " columns");
    LonePlane lone;
    PlaneState& plane = lone.state;
    ASSERT_TRUE(PreparePlane(&plane, lone.extras(), sw, 1, static_cast<uint32_t>(dw), 1));
    ASSERT_TRUE(MakeRoutineRunnable(&plane, lone.extras()));
    GuardedBuffer src(static_cast<size_t>(sw));
    for (int i = 0; i < sw; ++i) src.data()[i] = gen.Byte();
    src.MakeReadOnly();
    GuardedBuffer row(kMarkerBytes + static_cast<size_t>(dw));
    std::fill(row.data(), row.data() + row.size(), kMarker);
    uint8_t* out = row.data() + kMarkerBytes;

    const SavedRegisters in = SeedRegisters(gen.Word());
    SavedRegisters after{};
    CallChecked(RunRowRoutine, in, &after, src.data(), out, plane.code);
    ReleasePlane(&plane, lone.extras());
    ASSERT_TRUE(SameRegisters(in, after)) << "callee-saved register changed";

    std::vector<uint8_t> want(static_cast<size_t>(dw));
    ref::ScaleRow(src.data(), sw, dw, want.data());
    ASSERT_TRUE(std::equal(want.begin(), want.end(), out));
    ASSERT_TRUE(std::all_of(row.data(), out, [](uint8_t v) { return v == kMarker; }));
  }
}

#if defined(__x86_64__)
// A row routine longer than 2 GiB, which a 64-bit process can map: every write offset
// past 2^31 must land where it belongs. 258.4M columns to 152M take 2.17 GB of code (about
// 114 bytes a group; no ratio within the range gives much more). The MMX level runs the
// routine itself, where the faster ones would take the row plan. Seconds of work and
// about 5 GB, so not in the sampled runs under valgrind or an emulator.
TEST(EndToEnd, RoutineLongerThanTwoGibibytes) {
  KALDRIX_SKIP_WITHOUT_CODE();
  const char* quick = getenv("KALDRIX_TEST_QUICK");
  if (quick && *quick && *quick != '0') GTEST_SKIP() << "too large for a sampled run";
  const int32_t srcWidth = 258400000, dstWidth = 152000000;
  ASSERT_TRUE(PlaneGeometrySupported(srcWidth, 1, dstWidth, 1)) << "refused by its range";
  std::vector<uint8_t> src(static_cast<size_t>(srcWidth));
  std::mt19937 rng(5);
  for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> dst(static_cast<size_t>(dstWidth));
  ImageDesc in{srcWidth, 1, 0, 0, 0, 0, src.data(), nullptr, nullptr};
  ImageDesc out{dstWidth, 1, 0, 0, 0, 0, dst.data(), nullptr, nullptr};
  ScopedCpuLevelCap mmx(kCpuMmx);
  ScalerContext* context = ScalerCreate();
  ASSERT_NE(context, nullptr);
  const int32_t rows = ScalerResize(context, &in, &out);
  if (rows == 0) {
    ScalerDestroy(context);
    GTEST_SKIP() << "the system could not provide the memory";
  }
  ASSERT_EQ(rows, 1);
  std::vector<uint8_t> want(static_cast<size_t>(dstWidth));
  ref::ScaleRow(src.data(), srcWidth, dstWidth, want.data());
  const auto diff = std::mismatch(want.begin(), want.end(), dst.begin());
  EXPECT_TRUE(diff.first == want.end()) << "column " << diff.first - want.begin();
  ScalerDestroy(context);
}
#endif

}  // namespace
