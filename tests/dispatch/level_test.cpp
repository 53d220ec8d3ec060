// Every processor level against the MMX level and the reference model: the row pass, the
// blends, the copy, whole planes and whole images, on random geometries with guard pages,
// a checked call and a seed (KALDRIX_TEST_SEED) that a failure names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "codegen/encoder.h"
#include "codegen/executable_code.h"
#include "codegen/row_generator.h"
#include "dispatch/scale_kernels.h"
#include "horizontal/row_plan.h"
#include "interface/plane_state.h"
#include "support/case_count.h"
#include "support/code_policy.h"
#include "support/guarded_buffer.h"
#include "support/level_runner.h"
#include "support/platform_test_hook.h"
#include "support/reference_model.h"
#include "support/x87_state.h"
#include "vertical/run_row_routine.h"

using namespace kaldrix;

namespace {

using runner::GeometrySource;
using runner::PlaneGeometry;

// Under an emulated processor the suite is told which level the dispatcher must pick, so
// that each of its branches is known to be taken somewhere.
TEST(Levels, DispatcherPicksTheExpectedLevel) {
  const char* expected = getenv("KALDRIX_EXPECT_LEVEL");
  if (!expected || !*expected) GTEST_SKIP() << "no level expected on this processor";
  EXPECT_STREQ(CpuLevelName(ActiveCpuLevel()), expected);
  EXPECT_STREQ(CpuLevelName(DetectCpuLevel()), expected);
}

TEST(Levels, CapSelectsEachLevelsTable) {
  for (CpuLevel level : runner::AvailableLevels()) {
    ScopedCpuLevelCap cap(level);
    EXPECT_EQ(ActiveCpuLevel(), level);
    EXPECT_EQ(ActiveKernels().level, level);
  }
}

// The multiply-add path computes floor(((4 - w) A + w B) / 4); the generated routine
// chains add and rcr, exact floor averages. Both, for every byte pair and weight: the
// routine run as generated, the formula as the SSSE3 row pass computes it.
TEST(Levels, WeightedSumEqualsTheRoutinesAverages) {
  KALDRIX_SKIP_WITHOUT_CODE();
  std::vector<uint8_t> code(64);
  for (uint32_t w = 1; w <= 3; ++w) {
    // al = [esi], ah = [esi + 1], the blend, [edi] = al: the routine's own sequence.
    int32_t at = Emit(kMovAlSrc, 0, 0, code.data());
    at = Emit(kMovAhSrc, at, 1, code.data());
    at = EmitBlend(w, at, code.data());
    at = Emit(kMovDstAl, at, 0, code.data());
    at = Emit(kLeaEsi, at, 0, code.data());
    code[at++] = 0xC3;
    const ExecutableCode routine(code.data(), static_cast<size_t>(at));
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        const uint8_t pair[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
        uint8_t out = 0;
        RunRowRoutine(pair, &out, routine.get());
        const int sum = static_cast<int>((4 - w) * a + w * b) >> 2;
        ASSERT_EQ(out, sum) << "A " << a << ", B " << b << ", weight " << w;
      }
    }
  }
}

TEST(Levels, RowPassesMatchTheRoutine) {
  const uint32_t seed = runner::TestSeed(4242);
  GeometrySource gen(seed);
  std::set<int> shapes;
  for (int c = 0, n = CaseCount(4000); c < n; ++c) {
    int sw = gen.Size(4000), dw = gen.Size(4000);
    switch (gen.Pick(0, 6)) {
      case 0:
        dw = sw;
        break;
      case 1:
        sw = 2 * dw;
        break;
      case 2:  // reductions up to where one or two windows per group stop sufficing
        sw = dw * gen.Pick(2, 6) + gen.Pick(0, 7);
        break;
      case 3:  // exact ratios, whose plans repeat with a short period
        gen.ExactRatio(&sw, &dw, 4000);
        break;
      case 4:  // exactly twice, the doubling's own plan
        dw = 2 * sw;
        break;
      default:
        break;
    }
    int shape = 0;
    int cycle = 0;
    ASSERT_EQ(runner::CheckRowPassAtEveryLevel(sw, dw, gen, &shape, &cycle), "") << "seed " << seed;
    shapes.insert(shape);
  }
  // The cases reach every kind of plan, so none of them goes untested.
  const std::set<int> every = {kRowPlanRoutine * 4 + 1, kRowPlanCopy * 4 + 1,
                               kRowPlanHalve * 4 + 1,   kRowPlanShuffle * 4 + 1,
                               kRowPlanShuffle * 4 + 2, kRowPlanGather * 4 + 1,
                               kRowPlanNarrow * 4 + 1,  kRowPlanDouble * 4 + 1};
  EXPECT_EQ(shapes, every);
}

// The widths where an exact 1:2 row changes shape: every small one (no whole vector, the
// unblended last columns of width mod 8, a lone sample), and those around multiples of the
// 16- and 32-sample steps, where the vector loop hands over to the last few samples.
std::vector<int> DoublingWidths(GeometrySource& gen) {
  std::vector<int> widths;
  for (int w = 1; w <= 80; ++w) widths.push_back(w);
  for (int k = 3; k <= 64; k += CaseCount(8) == 1 ? 7 : 1) {
    for (int d = -2; d <= 2; ++d) widths.push_back(16 * k + d);
  }
  for (int c = 0, n = CaseCount(40); c < n; ++c) widths.push_back(gen.Pick(81, 4000));
  return widths;
}

TEST(Levels, DoublingsMatchTheRoutine) {
  const uint32_t seed = runner::TestSeed(1212);
  GeometrySource gen(seed);
  for (int sw : DoublingWidths(gen)) {
    int shape = 0;
    ASSERT_EQ(runner::CheckRowPassAtEveryLevel(sw, 2 * sw, gen, &shape), "")
        << sw << " -> " << 2 * sw << ", seed " << seed;
    EXPECT_EQ(shape, kRowPlanDouble * 4 + 1) << sw;
  }
}

// Planes enlarged exactly 1:2 both ways take a walk of their own that doubles two source
// rows at once; those doubled one way only take the doubled row pass with the usual walk.
// Odd, tiny and vector-step widths, one to many rows, at every level, against the model;
// then again with a last-level cache small enough that the walk streams its stores.
TEST(Levels, DoubledPlanesMatchAtEveryLevel) {
  const uint32_t seed = runner::TestSeed(1213);
  GeometrySource gen(seed);
  const std::vector<int> widths = DoublingWidths(gen);
  const CopyTraits detected = DetectCopyTraits();
  for (size_t c = 0; c < 2 * widths.size(); ++c) {
    SetCopyTraits(c < widths.size() ? detected : CopyTraits{detected.stringCopy, 1024});
    const int sw = widths[c % widths.size()];
    const int sh = std::max(1, std::min(gen.Size(40), runner::kMaxPlaneSamples / (4 * sw)));
    PlaneGeometry g[3] = {{sw, sh, 2 * sw, 2 * sh, true},
                          {(sw + 1) / 2, (sh + 1) / 2, sw + (sw & 1), sh + (sh & 1), true},
                          {sw, sh, 2 * sw, 2 * sh, true}};
    switch (c % 3) {
      case 1:  // doubled across only
        g[2].dstHeight = gen.Size(2 * sh + 3);
        break;
      case 2:  // doubled down only
        g[2].dstWidth = gen.Size(2 * sw + 3);
        break;
      default:
        break;
    }
    for (CpuLevel level : runner::AvailableLevels()) {
      ScopedCpuLevelCap cap(level);
      ScalerContext* context = ScalerCreate();
      const std::string fault = runner::ScaleAndCheck(context, g, gen);
      ScalerDestroy(context);
      ASSERT_EQ(fault, "") << CpuLevelName(level) << runner::Describe(g) << ", cache "
                           << ActiveCopyTraits().lastLevelCacheBytes << ", seed " << seed;
    }
  }
  SetCopyTraits(detected);
}

// Exact ratios, whose plans repeat: each at sizes from a few groups (too short to repeat)
// to thousands of columns, so the repeating kernels run with every cycle length they have,
// stop where the windows meet the row's end, and hand the rest to the per-group plan.
TEST(Levels, RepeatingPlansMatchTheRoutine) {
  const uint32_t seed = runner::TestSeed(34);
  GeometrySource gen(seed);
  std::set<int> cycles;
  for (const runner::SizeRatio& r : runner::ExactRatios()) {
    for (int k : {1, 2, 3, 5, 8, 13, 24, 41, 100, 333, 1000}) {
      const int sw = r.src * k, dw = r.dst * k;
      if (sw > 16000 || dw > 16000) continue;
      int cycle = 0;
      ASSERT_EQ(runner::CheckRowPassAtEveryLevel(sw, dw, gen, nullptr, &cycle), "")
          << "seed " << seed;
      cycles.insert(cycle);
    }
  }
  EXPECT_EQ(cycles, (std::set<int>{0, 1, 2, 3, 4}));
}

// Exact 3:4 rows and rows near it: from one block of 24 columns (and below it) to
// thousands, around multiples of 8, 16, 24 and 32 columns, sources a few samples longer
// or shorter, so the 3:4 kernels run every number of blocks, stop where the pattern or
// the row does, and leave the rest to the per-group plan. Exact ratios wide enough for a
// block must take the kernels, or the cases test nothing new.
TEST(Levels, ThreeQuarterRowsMatchTheRoutine) {
  const uint32_t seed = runner::TestSeed(3434);
  GeometrySource gen(seed);
  std::vector<int> thirds;  // dst = 3 m
  for (int m = 1; m <= 40; ++m) thirds.push_back(m);
  for (int m : {47, 48, 49, 63, 64, 65, 79, 80, 81, 95, 96, 97, 159, 160, 161, 333, 480, 1001}) {
    thirds.push_back(m);
  }
  for (int c = 0, n = CaseCount(100); c < n; ++c) thirds.push_back(gen.Pick(1, 1300));
  int served = 0;
  for (int m : thirds) {
    for (int near = 0; near < 4; ++near) {
      int sw = 4 * m, dw = 3 * m;
      if (near != 0) {
        sw += gen.Pick(-3, 3);
        dw += gen.Pick(-2, 2);
      }
      if (sw < 1 || dw < 1) continue;
      int blocks = 0;
      ASSERT_EQ(runner::CheckRowPassAtEveryLevel(sw, dw, gen, nullptr, nullptr, &blocks), "")
          << "seed " << seed;
      if (near == 0 && dw >= 24) {
        EXPECT_EQ(blocks, (dw - dw % 8) / 24) << sw << " -> " << dw;
        served += blocks != 0;
      }
    }
  }
  EXPECT_GT(served, 0);
}

TEST(Levels, KernelsMatchTheMmxKernels) {
  const uint32_t seed = runner::TestSeed(77);
  GeometrySource gen(seed);
  for (uint32_t n = 0; n <= 300; ++n) {
    ASSERT_EQ(runner::CheckKernelsAtEveryLevel(n, gen), "") << "seed " << seed;
  }
  for (int c = 0, count = CaseCount(200); c < count; ++c) {
    ASSERT_EQ(runner::CheckKernelsAtEveryLevel(static_cast<uint32_t>(gen.Size(5000)), gen), "")
        << "seed " << seed;
  }
}

// Long copies take one of three ways by what the processor reports; each way is taken here
// on this processor by replacing the report: vector stores, rep movsb, and streaming stores
// past a last-level cache made small enough to pass. Rows end at a no-access page, so their
// starts fall on every alignment as the length changes.
TEST(Levels, LongCopiesMatchInEveryWay) {
  const uint32_t seed = runner::TestSeed(404);
  GeometrySource gen(seed);
  const CopyTraits detected = DetectCopyTraits();
  const CopyTraits ways[] = {{false, 0}, {true, 0}, {true, 64 * 1024}, {false, 64 * 1024}};
  for (const CopyTraits& way : ways) {
    SetCopyTraits(way);
    for (uint32_t n : {4095u, 4096u, 4097u, 4160u, 65536u, 65537u, 65600u, 100003u}) {
      const std::string fault = runner::CheckKernelsAtEveryLevel(n, gen);
      EXPECT_EQ(fault, "") << "rep movsb " << way.stringCopy << ", cache "
                           << way.lastLevelCacheBytes << ", seed " << seed;
    }
  }
  SetCopyTraits(detected);
}

// Planes past half the last-level cache stream their rows. With the cache reported as the
// smallest the traits hold (1 KiB), every plane of rows from kStreamMinRow on streams:
// packed rows of odd widths start on every alignment, so the partial cache lines at both
// ends of a row take every length, and the last row ends at the guard page. Each kind of
// vertical step is there: equal sizes (the plane's one copy), rows repeated and blended
// (enlargements, 1:2 among them), rows each needed once (reductions) and a blend needed
// once. Then random images, as ImagesMatchAtEveryLevel draws them.
TEST(Levels, StreamedPlanesMatchAtEveryLevel) {
  const uint32_t seed = runner::TestSeed(3321);
  GeometrySource gen(seed);
  const CopyTraits detected = DetectCopyTraits();
  const CopyTraits smallCache = {detected.stringCopy, 1024};
  SetCopyTraits(smallCache);
  const PlaneGeometry planes[] = {
      {256, 20, 256, 20, true}, {301, 17, 301, 17, true}, {257, 9, 514, 18, true},
      {160, 30, 320, 60, true}, {1001, 7, 333, 5, true},  {700, 40, 777, 13, true},
      {300, 3, 2000, 7, true},  {97, 11, 1999, 4, true},  {3999, 2, 4000, 3, true},
      {640, 40, 480, 30, true}, {511, 5, 1023, 11, true}, {1024, 10, 512, 5, true},
      {333, 50, 257, 49, true}, {2000, 8, 263, 2, true},  {255, 12, 255, 12, true},
  };
  for (CpuLevel level : runner::AvailableLevels()) {
    ScopedCpuLevelCap cap(level);
    ScalerContext* context = ScalerCreate();
    for (const PlaneGeometry& p : planes) {
      PlaneGeometry absent = p;
      absent.present = false;
      const PlaneGeometry g[3] = {p, absent, absent};
      const std::string fault = runner::ScaleAndCheck(context, g, gen);
      ASSERT_EQ(fault, "") << CpuLevelName(level) << runner::Describe(g) << ", seed " << seed;
    }
    for (int iter = 0, cases = CaseCount(300); iter < cases; ++iter) {
      PlaneGeometry g[3];
      gen.Image(g);
      const std::string fault = runner::ScaleAndCheck(context, g, gen);
      ASSERT_EQ(fault, "") << CpuLevelName(level) << ", image " << iter << ", seed " << seed;
    }
    ScalerDestroy(context);
  }
  SetCopyTraits(detected);
}

// Overlapping planes get unspecified bytes, and no more: the call reads and writes only
// inside the two planes and returns as usual, at every level, whether the destination
// starts at the source (in place), inside it, or before it, and grows or shrinks.
TEST(Levels, OverlappingPlanesStayInsideThem) {
  const uint32_t seed = runner::TestSeed(31);
  GeometrySource gen(seed);
  for (int iter = 0, cases = CaseCount(300); iter < cases; ++iter) {
    const int sw = gen.Size(300), sh = gen.Size(60), dw = gen.Size(300), dh = gen.Size(60);
    const size_t srcBytes = static_cast<size_t>(sw) * sh, dstBytes = static_cast<size_t>(dw) * dh;
    // The destination's start relative to the source's: in place, inside, or before it.
    const size_t shift = static_cast<size_t>(gen.Pick(0, static_cast<int>(srcBytes)));
    const bool dstFirst = gen.Pick(0, 2) == 0;
    const size_t srcAt = dstFirst ? std::min(shift, dstBytes) : 0;
    const size_t dstAt = dstFirst ? 0 : shift;
    const size_t span = std::max(srcAt + srcBytes, dstAt + dstBytes);
    for (CpuLevel level : runner::AvailableLevels()) {
      GuardedBuffer memory(runner::kMarkerBytes + span);
      uint8_t* base = memory.data() + runner::kMarkerBytes;
      memset(memory.data(), runner::kMarker, runner::kMarkerBytes);
      for (size_t i = 0; i < span; ++i) base[i] = gen.Byte();
      ImageDesc src{sw, sh, 0, 0, 0, 0, base + srcAt, nullptr, nullptr};
      ImageDesc dst{dw, dh, 0, 0, 0, 0, base + dstAt, nullptr, nullptr};
      ScopedCpuLevelCap cap(level);
      ScalerContext* context = ScalerCreate();
      const int32_t rows = ScalerResize(context, &src, &dst);
      ScalerDestroy(context);
      ClearMmxState();
      ASSERT_EQ(rows, dh) << CpuLevelName(level) << ", " << sw << "x" << sh << " -> " << dw << "x"
                          << dh << ", seed " << seed;
      for (size_t i = 0; i < runner::kMarkerBytes; ++i) {
        ASSERT_EQ(memory.data()[i], runner::kMarker) << "written before the planes, seed " << seed;
      }
    }
  }
}

// One image at every level, each on a fresh context: "" or the first fault, with its level.
std::string FreshContextsAtEveryLevel(const PlaneGeometry (&g)[3], GeometrySource& gen) {
  for (CpuLevel level : runner::AvailableLevels()) {
    ScopedCpuLevelCap cap(level);
    ScalerContext* context = ScalerCreate();
    if (!context) return "no context";
    const std::string fault = runner::ScaleAndCheck(context, g, gen);
    ScalerDestroy(context);
    if (!fault.empty()) return std::string(CpuLevelName(level)) + ": " + fault;
  }
  return "";
}

// Whole planes through the four-rows-to-three walk: exact 3:4 both ways at every width
// above and a range of heights, then sizes near it in either direction (rows or columns
// that follow 3:4 only for a while, or heights that leave one or two rows to the usual
// walk), each at every level on a fresh context, against the reference model.
TEST(Levels, ThreeQuarterPlanesMatchAtEveryLevel) {
  const uint32_t seed = runner::TestSeed(4343);
  GeometrySource gen(seed);
  const int widths[] = {1, 2, 5, 7, 8, 9, 11, 12, 16, 17, 24, 31, 32, 33, 48, 64, 65, 96, 100, 171};
  const int heights[] = {1, 2, 3, 4, 7, 10, 13};
  auto check = [&](PlaneGeometry g, const char* what) {
    PlaneGeometry image[3] = {g, g, g};
    image[1].present = image[2].present = false;
    ASSERT_EQ(FreshContextsAtEveryLevel(image, gen), "")
        << what << runner::Describe(image) << ", seed " << seed;
  };
  for (int m : widths) {
    for (int mh : heights) {
      if (16 * m * mh > runner::kMaxPlaneSamples) continue;
      check(PlaneGeometry{4 * m, 4 * mh, 3 * m, 3 * mh, true}, "exact");
    }
  }
  for (int c = 0, n = CaseCount(150); c < n; ++c) {
    const int m = gen.Pick(1, 80), mh = gen.Pick(1, 20);
    PlaneGeometry g{4 * m, 4 * mh, 3 * m, 3 * mh, true};
    switch (gen.Pick(0, 3)) {
      case 0:  // rows near 3:4
        g.srcHeight += gen.Pick(-3, 3);
        g.dstHeight += gen.Pick(-2, 2);
        break;
      case 1:  // columns near 3:4
        g.srcWidth += gen.Pick(-3, 3);
        g.dstWidth += gen.Pick(-2, 2);
        break;
      case 2:  // 3:4 one way only
        if (gen.Pick(0, 1)) {
          g.dstHeight = gen.Pick(1, 3 * g.srcHeight);
        } else {
          g.dstWidth = gen.Pick(1, 3 * g.srcWidth);
        }
        break;
      default:
        break;
    }
    g.srcWidth = std::max(g.srcWidth, 1);
    g.srcHeight = std::max(g.srcHeight, 1);
    g.dstWidth = std::max(g.dstWidth, 1);
    g.dstHeight = std::max(g.dstHeight, 1);
    if (g.srcWidth * g.srcHeight > runner::kMaxPlaneSamples ||
        g.dstWidth * g.dstHeight > runner::kMaxPlaneSamples) {
      continue;
    }
    check(g, "near");
  }
}

// Whole images at every level, each on a fresh context, then the same context carried
// through levels that change from call to call: a plane's state does not depend on the
// level that prepared it.
TEST(Levels, ImagesMatchAtEveryLevel) {
  const uint32_t seed = runner::TestSeed(2025);
  GeometrySource gen(seed);
  for (int iter = 0, cases = CaseCount(800); iter < cases; ++iter) {
    PlaneGeometry g[3];
    gen.Image(g);
    ASSERT_EQ(FreshContextsAtEveryLevel(g, gen), "") << "image " << iter << ", seed " << seed;
  }
  ScalerContext* context = ScalerCreate();
  const std::vector<CpuLevel> levels = runner::AvailableLevels();
  for (int iter = 0, cases = CaseCount(400); iter < cases; ++iter) {
    PlaneGeometry g[3];
    gen.Image(g);
    const CpuLevel level = levels[static_cast<size_t>(gen.Pick(0, int(levels.size()) - 1))];
    ScopedCpuLevelCap cap(level);
    const std::string fault = runner::ScaleAndCheck(context, g, gen);
    ASSERT_EQ(fault, "") << CpuLevelName(level) << ", shared context, image " << iter << ", seed "
                         << seed;
  }
  ScalerDestroy(context);
}

// Strong reductions both ways, where the faster levels scale the two rows of a blend and
// blend them in one pass (gather plans, every weight, widths around the 16-column step and
// its tail), at every level, with code and without, against the reference.
TEST(Levels, StrongReductionsBlendTwoRowsAtOnce) {
  const uint32_t seed = runner::TestSeed(2027);
  GeometrySource gen(seed);
  for (int iter = 0, cases = CaseCount(300); iter < cases; ++iter) {
    PlaneGeometry g[3];
    for (PlaneGeometry& p : g) {
      const int dw = gen.Pick(1, 70), dh = gen.Pick(1, 40);
      p = {dw * gen.Pick(5, 24) + gen.Pick(0, 7), dh * gen.Pick(2, 9) + gen.Pick(0, 3), dw, dh,
           gen.Pick(0, 5) != 0};
    }
    for (int withoutCode = 0; withoutCode < 2; ++withoutCode) {
      PlatformCallLog log;
      if (withoutCode) log.RefuseExecutable();
      ASSERT_EQ(FreshContextsAtEveryLevel(g, gen), "")
          << (withoutCode ? "without code, " : "") << runner::Describe(g) << ", seed " << seed;
    }
  }
}

// The same images where the system refuses executable memory (the hook refuses it as a
// policy would), at every level: first on fresh contexts, which meet the refusal on their
// first plane whose routine the level runs; then on one context that scales with code
// until the refusal arrives, after which its planes, those prepared with code among them,
// go on without.
TEST(Levels, ImagesMatchAtEveryLevelWithoutCode) {
  const uint32_t seed = runner::TestSeed(2026);
  GeometrySource gen(seed);
  {
    PlatformCallLog log;
    log.RefuseExecutable();
    for (int iter = 0, cases = CaseCount(400); iter < cases; ++iter) {
      PlaneGeometry g[3];
      gen.Image(g);
      for (CpuLevel level : runner::AvailableLevels()) {
        ScopedCpuLevelCap cap(level);
        ScalerContext* context = ScalerCreate();
        ASSERT_NE(context, nullptr);
        const std::string fault = runner::ScaleAndCheck(context, g, gen);
        bool anyRoutine = false;
        for (int k = 0; k < 3; ++k) {
          anyRoutine |= g[k].present && KernelsFor(level).runsRoutine(context->plans[k]);
        }
        EXPECT_EQ(context->withoutCode, anyRoutine || NoCodeRequested() ? 1u : 0u);
        ScalerDestroy(context);
        ASSERT_EQ(fault, "") << CpuLevelName(level) << ", image " << iter << ", seed " << seed;
      }
      log.clear();
    }
  }
  ScalerContext* context = ScalerCreate();
  const std::vector<CpuLevel> levels = runner::AvailableLevels();
  PlatformCallLog log;
  const int cases = CaseCount(400);
  for (int iter = 0; iter < cases; ++iter) {
    if (iter == cases / 2) log.RefuseExecutable();
    PlaneGeometry g[3];
    gen.Image(g);
    const CpuLevel level = levels[static_cast<size_t>(gen.Pick(0, int(levels.size()) - 1))];
    ScopedCpuLevelCap cap(level);
    const std::string fault = runner::ScaleAndCheck(context, g, gen);
    ASSERT_EQ(fault, "") << CpuLevelName(level) << ", shared context, image " << iter << ", seed "
                         << seed << (context->withoutCode ? ", without code" : "");
    log.clear();
  }
  EXPECT_EQ(context->withoutCode, 1u);
  ScalerDestroy(context);
}

}  // namespace
