// The frames interface against ScalerResize: for every plane and channel, the bytes
// kaldrix_scale writes equal what ScalerResize writes for that channel copied into a
// packed plane, at every level, for padded and upward strides, 1 to 4 channels, 1 to 4
// planes and any thread count. Planes sit against no-access pages and the bytes between
// rows hold a pattern that must survive.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/cpu_level.h"
#include "dispatch/stream_kernels.h"
#include "frames/frame_bands.h"
#include "kaldrix.h"
#include "platform/platform.h"
#include "support/case_count.h"
#include "support/frame_cases.h"
#include "support/image_desc.h"
#include "support/level_runner.h"
#include "support/platform_test_hook.h"
#include "support/reference_model.h"
#include "support/strided_plane.h"

using namespace kaldrix;

namespace {

using runner::AvailableLevels;
using runner::GeometrySource;

// Sizes over the whole range but kept small enough that thousands of frames take seconds:
// the small widths are where tails, windows and layouts change.
PlaneCase RandomPlane(GeometrySource& gen) {
  PlaneCase p;
  p.channels = gen.Pick(1, 4);
  const int budget = 24000 / p.channels;
  gen.Pair(&p.srcWidth, &p.srcHeight);
  switch (gen.Pick(0, 3)) {
    case 0:  // same size
      p.dstWidth = p.srcWidth;
      p.dstHeight = p.srcHeight;
      break;
    case 1:  // an enlargement
      p.dstWidth = gen.Pick(p.srcWidth, 3 * p.srcWidth);
      p.dstHeight = gen.Pick(p.srcHeight, 3 * p.srcHeight);
      break;
    default:
      gen.Pair(&p.dstWidth, &p.dstHeight);
      break;
  }
  while (p.srcWidth * p.srcHeight > budget) p.srcHeight = (p.srcHeight + 1) / 2;
  while (p.dstWidth * p.dstHeight > budget) p.dstHeight = (p.dstHeight + 1) / 2;
  RandomLayout(gen, &p);
  return p;
}

// Channel c of source plane p scaled by ScalerResize as a packed plane.
std::vector<uint8_t> Expected(ScalerContext* context, const StridedPlane& src, int c, int dstWidth,
                              int dstHeight) {
  std::vector<uint8_t> in = src.Channel(c);
  std::vector<uint8_t> out(static_cast<size_t>(dstWidth) * dstHeight);
  ImageDesc s = {}, d = {};
  SetPlane(s, 0, src.width(), src.height(), in.data());
  SetPlane(d, 0, dstWidth, dstHeight, out.data());
  if (ScalerResize(context, &s, &d) == 0) out.clear();
  return out;
}

// One frame through the scaler; "" or the first fault. ScalerResize runs at the level the
// caller set, or at `oracle` when one is named. With `traits`, the scaler runs with those
// copy traits in place of the detected ones, and ScalerResize without them.
std::string ScaleAndCompare(kaldrix_scaler* scaler, ScalerContext* context,
                            const std::vector<PlaneCase>& planes, uint32_t seed,
                            CpuLevel oracle = kCpuLevelCount, const CopyTraits* traits = nullptr) {
  const FramePlanes frame(planes, seed);
  const auto& srcs = frame.srcs;
  const auto& dsts = frame.dsts;
  const CopyTraits detected = DetectCopyTraits();
  if (traits) SetCopyTraits(*traits);
  const kaldrix_status status = frame.Scale(scaler);
  if (traits) SetCopyTraits(detected);
  if (status != KALDRIX_OK) return std::string("status: ") + kaldrix_status_text(status);
  const ScopedCpuLevelCap level(oracle == kCpuLevelCount ? CpuLevelCap() : oracle);
  for (size_t p = 0; p < planes.size(); ++p) {
    const PlaneCase& c = planes[p];
    for (int ch = 0; ch < c.channels; ++ch) {
      const std::vector<uint8_t> want = Expected(context, *srcs[p], ch, c.dstWidth, c.dstHeight);
      if (want.empty()) return "ScalerResize refused the plane";
      const std::vector<uint8_t> got = dsts[p]->Channel(ch);
      for (size_t i = 0; i < want.size(); ++i) {
        if (got[i] != want[i]) {
          std::ostringstream out;
          out << "plane " << p << " channel " << ch << " row " << i / c.dstWidth << " column "
              << i % c.dstWidth << ": " << int(got[i]) << ", ScalerResize wrote " << int(want[i]);
          return out.str();
        }
      }
    }
    const std::string gaps = dsts[p]->CheckGaps();
    if (!gaps.empty()) return "plane " + std::to_string(p) + ": " + gaps;
  }
  return "";
}

std::vector<PlaneCase> RandomFrame(GeometrySource& gen) { return RandomFrame(gen, RandomPlane); }

TEST(FramesDifferential, RandomFramesAtEveryLevel) {
  const uint32_t seed = runner::TestSeed(1501);
  for (CpuLevel level : AvailableLevels()) {
    ScopedCpuLevelCap cap(level);
    GeometrySource gen(seed + level);
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
    ScalerContext* context = ScalerCreate();
    for (int i = 0, cases = CaseCount(800); i < cases; ++i) {
      const std::vector<PlaneCase> frame = RandomFrame(gen);
      const std::string fault = ScaleAndCompare(scaler, context, frame, gen.Word());
      ASSERT_EQ(fault, "") << CpuLevelName(level) << " frame " << i << Describe(frame) << " (seed "
                           << seed << ")";
    }
    ScalerDestroy(context);
    kaldrix_scaler_destroy(scaler);
  }
}

// The same where the system refuses executable memory (the hook refuses it as a policy
// would): every level's path without code, the channel split by the column walk included.
TEST(FramesDifferential, RandomFramesAtEveryLevelWithoutCode) {
  const uint32_t seed = runner::TestSeed(1502);
  for (CpuLevel level : AvailableLevels()) {
    ScopedCpuLevelCap cap(level);
    GeometrySource gen(seed + level);
    PlatformCallLog log;
    log.RefuseExecutable();
    for (int threads : {1, 3}) {
      kaldrix_scaler* scaler = nullptr;
      ASSERT_EQ(kaldrix_scaler_create(&scaler, threads), KALDRIX_OK);
      ScalerContext* context = ScalerCreate();
      // The refusal comes with the first plane whose routine the level runs.
      bool routineRan = false;
      for (int i = 0, cases = CaseCount(300); i < cases; ++i) {
        const std::vector<PlaneCase> frame = RandomFrame(gen);
        const std::string fault = ScaleAndCompare(scaler, context, frame, gen.Word());
        ASSERT_EQ(fault, "") << CpuLevelName(level) << " frame " << i << Describe(frame)
                             << " (seed " << seed << ")";
        for (size_t p = 0; p < frame.size(); ++p) {
          routineRan |= FrameRoutineRuns(scaler->planes[p], KernelsFor(level));
        }
        ASSERT_EQ(scaler->withoutCode, routineRan || NoCodeRequested() ? 1u : 0u);
        log.clear();
      }
      ScalerDestroy(context);
      kaldrix_scaler_destroy(scaler);
    }
  }
}

// The interleaved plans' windows and the channel split, over every small width and each
// channel count: where a group's bytes cross a column and an enlargement repeats one.
TEST(FramesDifferential, EverySmallInterleavedRow) {
  GeometrySource gen(runner::TestSeed(77));
  for (CpuLevel level : AvailableLevels()) {
    ScopedCpuLevelCap cap(level);
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
    ScalerContext* context = ScalerCreate();
    for (int channels = 2; channels <= 4; ++channels) {
      for (int sw = 1; sw <= 40; sw += CaseCount(20) == 1 ? 6 : 1) {
        for (int dw = 1; dw <= 40; dw += CaseCount(20) == 1 ? 6 : 1) {
          const std::vector<PlaneCase> frame = {
              {sw, 3, dw, 5, channels, 0, 3, false, false, gen.Pick(0, 1) == 0, false}};
          const std::string fault = ScaleAndCompare(scaler, context, frame, gen.Word());
          ASSERT_EQ(fault, "") << CpuLevelName(level) << Describe(frame);
        }
      }
    }
    ScalerDestroy(context);
    kaldrix_scaler_destroy(scaler);
  }
}

// Strong reductions and wide rows, where the interleaved plan needs two windows or none.
TEST(FramesDifferential, WideReductionsAndEnlargements) {
  GeometrySource gen(runner::TestSeed(4242));
  const int widths[][2] = {{1920, 1280}, {1920, 640}, {1920, 240}, {3000, 97},
                           {1920, 960},  {66, 33},    {34, 17},    {640, 1920},
                           {333, 1000},  {17, 600},   {4000, 31}};
  for (CpuLevel level : AvailableLevels()) {
    ScopedCpuLevelCap cap(level);
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
    ScalerContext* context = ScalerCreate();
    for (const auto& w : widths) {
      for (int channels = 1; channels <= 4; ++channels) {
        const std::vector<PlaneCase> frame = {
            {w[0], 4, w[1], 3, channels, 5, 0, gen.Pick(0, 1) == 0, false, false, false}};
        const std::string fault = ScaleAndCompare(scaler, context, frame, gen.Word());
        ASSERT_EQ(fault, "") << CpuLevelName(level) << Describe(frame);
      }
    }
    ScalerDestroy(context);
    kaldrix_scaler_destroy(scaler);
  }
}

// Exact 1:2 enlargements, which the faster levels scale with a walk of their own, against
// the reference model rather than ScalerResize (which takes that walk too): odd and tiny
// widths and heights, gaps and upward rows, and bands forced on small planes so that a
// band starts and ends on either row of a pair; with three threads, a last-level cache
// small enough that the walk streams its stores, whatever the rows' alignment.
TEST(FramesDifferential, ExactDoublingsMatchTheModel) {
  SetThreadWorkShift(0);
  const uint32_t seed = runner::TestSeed(1214);
  GeometrySource gen(seed);
  const CopyTraits detected = DetectCopyTraits();
  for (CpuLevel level : AvailableLevels()) {
    ScopedCpuLevelCap cap(level);
    for (int threads : {1, 3}) {
      SetCopyTraits(threads == 1 ? detected : CopyTraits{detected.stringCopy, 1024});
      kaldrix_scaler* scaler = nullptr;
      ASSERT_EQ(kaldrix_scaler_create(&scaler, threads), KALDRIX_OK);
      for (int i = 0, cases = CaseCount(150); i < cases; ++i) {
        PlaneCase p;
        p.channels = 1;
        // Multiples of 16 give rows whose pairs share an alignment, which streaming needs.
        const int pick = gen.Pick(0, 3);
        p.srcWidth = pick == 0   ? gen.Pick(1, 40)
                     : pick == 1 ? 16 * gen.Pick(2, 90)
                                 : gen.Size(1500);
        p.srcHeight = std::max(1, std::min(gen.Size(60), 6000 / p.srcWidth));
        p.dstWidth = 2 * p.srcWidth;
        p.dstHeight = 2 * p.srcHeight;
        RandomLayout(gen, &p);
        const FramePlanes frame({p}, gen.Word());
        ASSERT_EQ(frame.Scale(scaler), KALDRIX_OK);
        const std::vector<uint8_t> in = frame.srcs[0]->Channel(0);
        const std::vector<uint8_t> want =
            ref::ScalePlane(in.data(), p.srcWidth, p.srcHeight, p.dstWidth, p.dstHeight);
        ASSERT_EQ(frame.dsts[0]->Channel(0), want)
            << CpuLevelName(level) << ", " << threads << " threads" << Describe({p}) << " (seed "
            << seed << ")";
        ASSERT_EQ(frame.dsts[0]->CheckGaps(), "") << Describe({p});
      }
      kaldrix_scaler_destroy(scaler);
    }
  }
  SetCopyTraits(detected);
  SetThreadWorkShift(kDefaultThreadWorkShift);
}

// Exact 3:4 frames (a frame's planes as luma and half-size chroma, and some near 3:4),
// strided, upward and packed, on 1, 3 and 8 threads with bands forced on small planes so
// that bands start inside a four-rows-to-three step; every level against the MMX level's
// ScalerResize.
TEST(FramesDifferential, ThreeQuarterFramesMatchTheMmxLevel) {
  SetThreadWorkShift(0);
  GeometrySource gen(runner::TestSeed(3443));
  const int sizes[][2] = {{64, 64}, {96, 40}, {128, 72}, {160, 90}, {200, 52}, {36, 12}};
  for (CpuLevel level : AvailableLevels()) {
    for (int threads : {1, 3, 8}) {
      ScopedCpuLevelCap cap(level);
      kaldrix_scaler* scaler = nullptr;
      ASSERT_EQ(kaldrix_scaler_create(&scaler, threads), KALDRIX_OK);
      ScalerContext* context = ScalerCreate();
      for (const auto& size : sizes) {
        std::vector<PlaneCase> frame;
        for (int half = 1; half <= 2; ++half) {
          PlaneCase p{};
          p.srcWidth = size[0] / half;
          p.srcHeight = size[1] / half;
          p.dstWidth = p.srcWidth * 3 / 4;
          p.dstHeight = p.srcHeight * 3 / 4;
          p.channels = gen.Pick(0, 3) ? 1 : gen.Pick(2, 4);
          if (gen.Pick(0, 3) == 0) p.srcWidth += gen.Pick(1, 3);
          RandomLayout(gen, &p);
          frame.push_back(p);
        }
        const std::string fault = ScaleAndCompare(scaler, context, frame, gen.Word(), kCpuMmx);
        ASSERT_EQ(fault, "") << CpuLevelName(level) << ", " << threads << " threads"
                             << Describe(frame);
      }
      ScalerDestroy(context);
      kaldrix_scaler_destroy(scaler);
    }
  }
  SetThreadWorkShift(kDefaultThreadWorkShift);
}

// The same frames through scalers of 1, 2, 3 and 8 threads, with bands forced on small
// planes: every count writes the bytes of one thread.
TEST(FramesDifferential, EveryThreadCountWritesTheSameBytes) {
  SetThreadWorkShift(0);
  GeometrySource gen(runner::TestSeed(9));
  const int counts[] = {1, 2, 3, 8};
  kaldrix_scaler* scalers[4];
  for (int i = 0; i < 4; ++i) ASSERT_EQ(kaldrix_scaler_create(&scalers[i], counts[i]), KALDRIX_OK);
  ScalerContext* context = ScalerCreate();
  for (int i = 0, cases = CaseCount(300); i < cases; ++i) {
    const std::vector<PlaneCase> frame = RandomFrame(gen);
    const uint32_t seed = gen.Word();
    for (int k = 0; k < 4; ++k) {
      const std::string fault = ScaleAndCompare(scalers[k], context, frame, seed);
      ASSERT_EQ(fault, "") << counts[k] << " threads, frame " << i << Describe(frame);
    }
  }
  ScalerDestroy(context);
  for (kaldrix_scaler* s : scalers) kaldrix_scaler_destroy(s);
  SetThreadWorkShift(kDefaultThreadWorkShift);
}

// Streamed rows, forced by a last-level cache reported as 1 KiB, against ScalerResize's
// rows stored through the cache: planes of rows from kStreamMinRow bytes on, with gaps
// between rows (whose lines the rows share), upward strides, interleaved channels, and
// bands on 1, 3 and 8 threads, each band fencing its streamed stores before it reports.
PlaneCase StreamedPlane(GeometrySource& gen) {
  PlaneCase p;
  p.channels = gen.Pick(1, 4);
  const int rowBytes = gen.Pick(static_cast<int>(kStreamMinRow), 2400);
  p.dstWidth = (rowBytes + p.channels - 1) / p.channels;
  switch (gen.Pick(0, 3)) {
    case 0:  // the same size: the plane's rows are copies
      p.srcWidth = p.dstWidth;
      break;
    case 1:  // 1:2
      p.srcWidth = (p.dstWidth + 1) / 2;
      break;
    default:
      p.srcWidth = gen.Pick(1, 2 * p.dstWidth);
      break;
  }
  p.dstHeight = gen.Pick(2, 24000 / (p.dstWidth * p.channels) + 2);
  p.srcHeight = gen.Pick(0, 2) == 0 ? p.dstHeight : gen.Pick(1, 2 * p.dstHeight);
  while (p.srcWidth * p.srcHeight * p.channels > 48000) p.srcHeight = (p.srcHeight + 1) / 2;
  RandomLayout(gen, &p);
  return p;
}

TEST(FramesDifferential, StreamedRowsWriteTheSameBytes) {
  SetThreadWorkShift(0);
  const uint32_t seed = runner::TestSeed(3322);
  const CopyTraits smallCache = {DetectCopyTraits().stringCopy, 1024};
  const int counts[] = {1, 3, 8};
  for (CpuLevel level : AvailableLevels()) {
    ScopedCpuLevelCap cap(level);
    GeometrySource gen(seed + level);
    kaldrix_scaler* scalers[3];
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(kaldrix_scaler_create(&scalers[i], counts[i]), KALDRIX_OK);
    ScalerContext* context = ScalerCreate();
    for (int i = 0, cases = CaseCount(200); i < cases; ++i) {
      const std::vector<PlaneCase> frame = RandomFrame(gen, StreamedPlane);
      const uint32_t frameSeed = gen.Word();
      for (int k = 0; k < 3; ++k) {
        const std::string fault =
            ScaleAndCompare(scalers[k], context, frame, frameSeed, kCpuLevelCount, &smallCache);
        ASSERT_EQ(fault, "") << CpuLevelName(level) << ", " << counts[k] << " threads, frame " << i
                             << Describe(frame) << " (seed " << seed << ")";
      }
    }
    ScalerDestroy(context);
    for (kaldrix_scaler* s : scalers) kaldrix_scaler_destroy(s);
  }
  SetThreadWorkShift(kDefaultThreadWorkShift);
}

}  // namespace
