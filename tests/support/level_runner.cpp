/*
 * Drives the scaler and its row kernels with random geometries and compares their output with the
 * reference model. A GeometrySource supplies sizes, sample bytes and register seeds. ScaleAndCheck
 * runs a whole three-plane call, while CheckRowPassAtEveryLevel and CheckKernelsAtEveryLevel call
 * the row routines directly at each available CPU level. The scaling calls go through CallChecked
 * so that a changed callee-saved register shows, and guard pages and marker bytes expose stray
 * accesses. The checks return an empty string on success and a description of the fault otherwise.
 */
#include "support/level_runner.h"

#include <stdlib.h>

#include <algorithm>
#include <sstream>

#include "dispatch/scale_kernels.h"
#include "dispatch/stream_kernels.h"
#include "interface/plane_state.h"
#include "interface/prepare_plane.h"
#include "support/checked_call.h"
#include "support/plane_state_checks.h"
#include "support/reference_model.h"
#include "support/x87_state.h"
#include "vertical/row_kernels.h"

using namespace kaldrix;

namespace runner {

uint32_t TestSeed(uint32_t fallback) {
  const char* text = getenv("KALDRIX_TEST_SEED");
  // Base 0 accepts decimal, hexadecimal with 0x and octal with a leading 0. An unset or empty
  // variable gives the fallback.
  return text && *text ? static_cast<uint32_t>(strtoul(text, nullptr, 0)) : fallback;
}

std::vector<CpuLevel> AvailableLevels() {
  std::vector<CpuLevel> levels;
  // Counts upwards, so the enumerators from kCpuMmx to the detected level must be consecutive. A
  // detected level below kCpuMmx gives an empty list.
  for (int level = kCpuMmx; level <= DetectCpuLevel(); ++level) {
    levels.push_back(static_cast<CpuLevel>(level));
  }
  return levels;
}

std::string Describe(const PlaneGeometry (&g)[3]) {
  std::ostringstream out;
  for (int k = 0; k < 3; ++k) {
    out << " plane " << k << ": ";
    if (!g[k].present) {
      out << "absent";
      continue;
    }
    out << g[k].srcWidth << "x" << g[k].srcHeight << " -> " << g[k].dstWidth << "x"
        << g[k].dstHeight;
  }
  return out.str();
}

int GeometrySource::Size(int largest) {
  // Two of the four draws favour short lengths. Those two ignore largest, so a caller with a limit
  // below 64 has to clamp the result itself, as Pair does for the height.
  switch (Pick(0, 3)) {
    case 0:
      return Pick(1, 9);
    case 1:
      return Pick(1, 64);
    default:
      return Pick(1, largest);
  }
}

const std::vector<SizeRatio>& ExactRatios() {
  // The pair 16 and 12 is the only one not in lowest terms.
  static const std::vector<SizeRatio> kRatios = {
      {4, 3},  {3, 4}, {1, 2}, {2, 1}, {3, 2}, {2, 3}, {8, 3},   {3, 8}, {4, 1}, {1, 4},  {16, 3},
      {3, 16}, {5, 4}, {4, 5}, {8, 1}, {6, 1}, {2, 5}, {16, 12}, {1, 3}, {3, 1}, {5, 32}, {33, 32}};
  return kRatios;
}

void GeometrySource::ExactRatio(int* src, int* dst, int largest) {
  const std::vector<SizeRatio>& ratios = ExactRatios();
  const SizeRatio& r = ratios[static_cast<size_t>(Pick(0, static_cast<int>(ratios.size()) - 1))];
  // Keeps the larger side within largest: for 33 to 32 and a largest of 2000, k goes up to 60,
  // which gives 1980 and 1920. When a ratio's part exceeds largest, k is 1 and the size exceeds it
  // too.
  const int k = Pick(1, std::max(1, largest / std::max(r.src, r.dst)));
  *src = r.src * k;
  *dst = r.dst * k;
}

// The height is cut so that the plane holds at most kMaxPlaneSamples samples, but never below one
// row, even if the width alone passes that limit.
void GeometrySource::Pair(int* width, int* height) {
  *width = Size(2000);
  *height = std::min(Size(300), std::max(1, kMaxPlaneSamples / *width));
}

PlaneGeometry GeometrySource::Plane() {
  PlaneGeometry g{};
  g.present = true;
  Pair(&g.srcWidth, &g.srcHeight);
  // Draws 5 and 6 both reach the default, so unrelated sizes get two of the seven values.
  switch (Pick(0, 6)) {
    case 0:  // the same size
      g.dstWidth = g.srcWidth;
      g.dstHeight = g.srcHeight;
      break;
    case 1:  // twice or half the size, as between luma and chroma
      // The clamps make large planes miss the exact factor of two: a source width of 1500 gives
      // 2000, not 3000.
      g.dstWidth = std::min(2000, g.srcWidth * 2);
      g.dstHeight = std::min({300, g.srcHeight * 2, std::max(1, kMaxPlaneSamples / g.dstWidth)});
      break;
    case 2:
      // Rounding up turns 7 into 4 and keeps a side of 1 at 1, so no destination side becomes 0.
      g.dstWidth = (g.srcWidth + 1) / 2;
      g.dstHeight = (g.srcHeight + 1) / 2;
      break;
    case 3:  // exactly half: the reduction with its own row pass
      // The source is made even first, so that half is exact: 7 becomes 6 and then 3. A side of 1
      // would drop to 0, so it is raised to 2.
      g.srcWidth = std::max(2, g.srcWidth & ~1);
      g.srcHeight = std::max(2, g.srcHeight & ~1);
      g.dstWidth = g.srcWidth / 2;
      g.dstHeight = g.srcHeight / 2;
      break;
    case 4:  // an exact ratio in both directions, whose plan repeats
      ExactRatio(&g.srcWidth, &g.dstWidth, 2000);
      ExactRatio(&g.srcHeight, &g.dstHeight, 120);
      // Each height is clamped by its own plane's width, so on large planes the vertical ratio may
      // no longer be exact. The horizontal ratio is untouched.
      g.srcHeight = std::min(g.srcHeight, std::max(1, kMaxPlaneSamples / g.srcWidth));
      g.dstHeight = std::min(g.dstHeight, std::max(1, kMaxPlaneSamples / g.dstWidth));
      break;
    default:
      Pair(&g.dstWidth, &g.dstHeight);
      break;
  }
  return g;
}

void GeometrySource::Image(PlaneGeometry (&g)[3]) {
  g[0] = Plane();
  if (Pick(0, 2) == 0) {
    // Chroma-like: planes 1 and 2 half of plane 0, rounded up, in both images.
    const PlaneGeometry& l = g[0];
    g[1] = PlaneGeometry{(l.srcWidth + 1) / 2, (l.srcHeight + 1) / 2, (l.dstWidth + 1) / 2,
                         (l.dstHeight + 1) / 2, true};
    g[2] = g[1];
  } else {
    // Independent draws let the three planes mix different kinds of ratio within one call.
    g[1] = Plane();
    g[2] = Plane();
  }
}

// Builds one plane's memory: a read-only random source, a copy of it, and a destination filled
// with the marker value.
PlaneBuffers MakePlane(const PlaneGeometry& g, GeometrySource& gen) {
  PlaneBuffers b;
  const size_t srcBytes = static_cast<size_t>(g.srcWidth) * g.srcHeight;
  const size_t dstBytes = static_cast<size_t>(g.dstWidth) * g.dstHeight;
  // Mostly against a trailing guard, where a read past the plane faults; sometimes against
  // a leading one, where a read before it does.
  b.src.reset(new GuardedBuffer(
      srcBytes, gen.Pick(0, 3) ? GuardedBuffer::kGuardAfter : GuardedBuffer::kGuardBefore));
  for (size_t i = 0; i < srcBytes; ++i) b.src->data()[i] = gen.Byte();
  b.src->MakeReadOnly();
  // The copy is both the reference's input and the baseline for the check that the source did not
  // change.
  b.srcCopy.assign(b.src->data(), b.src->data() + srcBytes);
  b.dst.reset(new GuardedBuffer(kMarkerBytes + dstBytes));
  // Marking the destination itself, not just the bytes before it, lets ScaleAndCheck see that a
  // skipped plane was left untouched.
  std::fill(b.dst->data(), b.dst->data() + b.dst->size(), kMarker);
  return b;
}

// Scales one random image through resize and returns an empty string, or the first fault found
// with the geometry appended. Sizes of absent planes must still be valid, since their buffers are
// allocated and checked too.
std::string ScaleAndCheck(ScalerContext* context, const PlaneGeometry (&g)[3], GeometrySource& gen,
                          ResizeFn resize) {
  PlaneBuffers planes[3];
  for (int k = 0; k < 3; ++k) planes[k] = MakePlane(g[k], gen);
  // An absent plane keeps its sizes but has no source address: it is skipped.
  ImageDesc src{g[0].srcWidth,
                g[0].srcHeight,
                g[1].srcWidth,
                g[1].srcHeight,
                g[2].srcWidth,
                g[2].srcHeight,
                g[0].present ? planes[0].SrcData() : nullptr,
                g[1].present ? planes[1].SrcData() : nullptr,
                g[2].present ? planes[2].SrcData() : nullptr};
  ImageDesc dst{g[0].dstWidth,       g[0].dstHeight,      g[1].dstWidth,
                g[1].dstHeight,      g[2].dstWidth,       g[2].dstHeight,
                planes[0].DstData(), planes[1].DstData(), planes[2].DstData()};
  // The expected result is the destination height of the last present plane, or 0 if none is
  // present. With heights 100, 60 and 40 and plane 2 absent, it is 60.
  int32_t expectedResult = 0;
  for (int k = 0; k < 3; ++k) {
    if (g[k].present) expectedResult = g[k].dstHeight;
  }

  const SavedRegisters in = SeedRegisters(gen.Word());
  SavedRegisters out{};
  const int32_t result = static_cast<int32_t>(CallChecked(resize, in, &out, context, &src, &dst));

  std::ostringstream fault;
  // Must be read before ClearMmxState, which would hide registers that the call left in use. A tag
  // word of 0xFFFF means that all eight x87 registers are empty.
  const uint16_t tagWord = X87TagWord();
  // Clears any leftover MMX state whatever the verdict, because later x87 floating-point code
  // would misbehave with it.
  ClearMmxState();
  if (!SameRegisters(in, out)) {
    fault << "callee-saved register changed";
  } else if (tagWord != 0xFFFF) {
    fault << "MMX state left in use (x87 tag word " << std::hex << tagWord << ")";
  } else if (result != expectedResult) {
    fault << "result " << result << ", expected " << expectedResult;
  }
  // Planes are compared only while no fault is recorded, so one message describes one problem.
  for (int k = 0; k < 3 && fault.str().empty(); ++k) {
    const PlaneGeometry& p = g[k];
    const PlaneBuffers& b = planes[k];
    const uint8_t* out = b.DstData();
    const size_t dstBytes = static_cast<size_t>(p.dstWidth) * p.dstHeight;
    if (!std::equal(b.srcCopy.begin(), b.srcCopy.end(), b.src->data())) {
      fault << "plane " << k << ": source changed";
    } else if (!std::all_of(static_cast<const uint8_t*>(b.dst->data()), out,
                            [](uint8_t v) { return v == kMarker; })) {
      fault << "plane " << k << ": written before the destination";
    } else if (!p.present) {
      if (!std::all_of(out, out + dstBytes, [](uint8_t v) { return v == kMarker; })) {
        fault << "plane " << k << ": skipped plane written";
      }
    } else {
      const std::vector<uint8_t> want =
          ref::ScalePlane(b.srcCopy.data(), p.srcWidth, p.srcHeight, p.dstWidth, p.dstHeight);
      const auto diff = std::mismatch(want.begin(), want.end(), out);
      if (diff.first != want.end()) {
        // Turns the flat offset into a position: offset 205 in rows of 100 is row 2, column 5.
        const size_t at = static_cast<size_t>(diff.first - want.begin());
        fault << "plane " << k << ": row " << at / p.dstWidth << " column " << at % p.dstWidth
              << " is " << int{*diff.second} << ", expected " << int{*diff.first};
      }
    }
  }
  if (!fault.str().empty()) fault << " in" << Describe(g);
  return fault.str();
}

namespace {

// A destination row between markers and a no-access page.
struct GuardedRow {
  explicit GuardedRow(size_t n) : buffer(kMarkerBytes + n) {
    std::fill(buffer.data(), buffer.data() + buffer.size(), kMarker);
  }
  uint8_t* data() const { return buffer.data() + kMarkerBytes; }
  // Checks only the bytes before the row. A write past its end meets the no-access page and faults
  // instead.
  bool MarkersKept() const {
    return std::all_of(buffer.data(), data(), [](uint8_t v) { return v == kMarker; });
  }
  GuardedBuffer buffer;
};

std::string FirstDifference(const uint8_t* got, const uint8_t* want, size_t n) {
  // The wanted bytes are the first range, so diff.first walks want and diff.second walks got. The
  // message below depends on that order.
  const auto diff = std::mismatch(want, want + n, got);
  if (diff.first == want + n) return "";
  std::ostringstream out;
  out << "sample " << diff.first - want << " is " << int{*diff.second} << ", expected "
      << int{*diff.first};
  return out.str();
}

SavedRegisters RandomRegisters(GeometrySource& gen) { return SeedRegisters(gen.Word()); }

}  // namespace

// Prepares a plane with one source row and one destination row, computes the reference row once,
// then runs each level's row pass on the same input. The three output pointers are optional and
// report which plan was chosen; they stay unset if preparation fails.
std::string CheckRowPassAtEveryLevel(int srcWidth, int dstWidth, GeometrySource& gen,
                                     int* planShape, int* planCycle, int* down34Blocks) {
  LonePlane lone;
  PlaneState& plane = lone.state;
  // A reference to the pointer, not a copy, so a plan stored during preparation is seen below.
  RowPlan*& plan = lone.plan;
  // Made runnable whatever the plan: every level's pass runs below.
  if (!PreparePlane(&plane, lone.extras(), srcWidth, 1, static_cast<uint32_t>(dstWidth), 1) ||
      !MakeRoutineRunnable(&plane, lone.extras())) {
    return "the plane could not be prepared";
  }
  // Packs two numbers into one: kind 2 with 1 window gives 9. The results are distinct only while
  // windows stays below 4.
  if (planShape) *planShape = static_cast<int>(plan->kind * 4 + plan->windows);
  // Cycle and block counts are reported only for shuffle plans; other kinds give 0.
  if (planCycle) *planCycle = plan->kind == kRowPlanShuffle ? static_cast<int>(plan->cycle) : 0;
  if (down34Blocks) {
    *down34Blocks = plan->kind == kRowPlanShuffle ? static_cast<int>(plan->down34Blocks) : 0;
  }
  const GuardedBuffer::Placement side =
      gen.Pick(0, 1) ? GuardedBuffer::kGuardAfter : GuardedBuffer::kGuardBefore;
  // The source row touches a guard page on the drawn side, so a read beyond that end faults.
  GuardedBuffer src(static_cast<size_t>(srcWidth), side);
  for (int i = 0; i < srcWidth; ++i) src.data()[i] = gen.Byte();
  src.MakeReadOnly();
  std::vector<uint8_t> want(static_cast<size_t>(dstWidth));
  ref::ScaleRow(src.data(), srcWidth, dstWidth, want.data());

  // Every level's pass that may run the routine (unless the system refused it), then
  // every level's pass without code.
  std::string fault;
  for (int withoutCode = lone.withoutCode ? 1 : 0; withoutCode < 2 && fault.empty();
       ++withoutCode) {
    for (CpuLevel level : AvailableLevels()) {
      const ScaleKernels& kernels = withoutCode ? KernelsWithoutCodeFor(level) : KernelsFor(level);
      GuardedRow out(static_cast<size_t>(dstWidth));
      const SavedRegisters in = RandomRegisters(gen);
      SavedRegisters after{};
      // CallChecked passes plain register words and does not compare them with the signature of
      // rowPass, so the order and types here must be kept in step with it by hand.
      CallChecked(kernels.rowPass, in, &after, static_cast<const RowPlan*>(plan),
                  static_cast<const uint8_t*>(withoutCode ? nullptr : plane.code),
                  static_cast<const uint8_t*>(src.data()), out.data());
      std::string problem = FirstDifference(out.data(), want.data(), want.size());
      // Later checks overwrite earlier ones: damaged markers are reported over a changed register,
      // and that over a wrong sample.
      if (!SameRegisters(in, after)) problem = "callee-saved register changed";
      if (!out.MarkersKept()) problem = "written before the row";
      if (!problem.empty()) {
        fault = std::string(CpuLevelName(level)) +
                (withoutCode ? " row pass without code" : " row pass") + " (plan kind " +
                std::to_string(plan->kind) + ", " + std::to_string(plan->windows) +
                " windows): " + problem;
        // Leaves only the level loop; the outer one then stops because fault is no longer empty,
        // so ReleasePlane below is still reached.
        break;
      }
    }
  }
  // Comes after the loops because they read the plan, also for the fault message.
  ReleasePlane(&plane, lone.extras());
  if (!fault.empty())
    fault += " for " + std::to_string(srcWidth) + " -> " + std::to_string(dstWidth);
  return fault;
}

// Runs the blend and copy kernels of each level on rows of n samples, first the ordinary ones and
// then the streamed ones where the level has them. Returns at the first mismatch.
std::string CheckKernelsAtEveryLevel(uint32_t n, GeometrySource& gen) {
  // Rows that end at a no-access page, and copies of them with room after for the MMX
  // kernels' whole-group reads.
  GuardedBuffer upper(n), lower(n);
  for (uint32_t i = 0; i < n; ++i) {
    upper.data()[i] = gen.Byte();
    // One draw in four repeats the upper sample, so blends of equal inputs occur as well.
    lower.data()[i] = gen.Pick(0, 3) ? gen.Byte() : upper.data()[i];
  }
  upper.MakeReadOnly();
  lower.MakeReadOnly();
  std::vector<uint8_t> roomyUpper(upper.data(), upper.data() + n),
      roomyLower(lower.data(), lower.data() + n);
  // Adds eight zero bytes after the samples. Only the MMX level reads from these copies; the
  // others use the guarded rows, where a read past the end faults.
  roomyUpper.resize(n + 8);
  roomyLower.resize(n + 8);

  struct Op {
    const char* name;
    uint32_t weight;  // 0: the copy
  };
  // The weight is the lower row's share in quarters and also selects the kernel call in the switch
  // below.
  const Op ops[] = {{"quarter", 1}, {"half", 2}, {"three-quarter", 3}, {"copy", 0}};
  for (const Op& op : ops) {
    std::vector<uint8_t> want(n);
    for (uint32_t i = 0; i < n; ++i) {
      want[i] = op.weight ? ref::VerticalBlend(upper.data()[i], lower.data()[i], op.weight)
                          : upper.data()[i];
    }
    for (CpuLevel level : AvailableLevels()) {
      const ScaleKernels& k = KernelsFor(level);
      // Null for a level without streamed kernels, in which case the inner loop runs once.
      const StreamKernels* streamed = StreamKernelsFor(level);
      const bool roomy = level == kCpuMmx;
      const uint8_t* u = roomy ? roomyUpper.data() : upper.data();
      const uint8_t* l = roomy ? roomyLower.data() : lower.data();
      // The level's kernels, then its streamed ones: the same bytes whichever way the
      // stores go, and the row's end (against the guard) on every alignment as n changes.
      for (int stream = 0; stream < (streamed ? 2 : 1); ++stream) {
        const BlendFn quarter = stream ? streamed->blendQuarter : k.blendQuarter;
        const BlendFn half = stream ? streamed->blendHalf : k.blendHalf;
        const CopyFn copy = stream ? streamed->copyRow : k.copyRow;
        GuardedRow out(n);
        const SavedRegisters in = RandomRegisters(gen);
        SavedRegisters after{};
        switch (op.weight) {
          case 0:
            CallChecked(copy, in, &after, u, out.data(), n);
            break;
          case 1:
            CallChecked(quarter, in, &after, u, l, out.data(), n);
            break;
          case 2:
            CallChecked(half, in, &after, u, l, out.data(), n);
            break;
          default:
            // Three quarters has no kernel of its own: the quarter blend with its rows swapped
            // must give the same bytes as the reference at weight 3.
            CallChecked(quarter, in, &after, l, u, out.data(), n);
            break;
        }
        if (stream) streamed->finish();
        // Unlike in ScaleAndCheck, MMX state left by a kernel is not a fault here; it is just
        // cleared before ordinary code continues.
        ClearMmxState();
        std::string problem = FirstDifference(out.data(), want.data(), n);
        if (!SameRegisters(in, after)) problem = "callee-saved register changed";
        if (!out.MarkersKept()) problem = "written before the row";
        if (!problem.empty()) {
          return std::string(CpuLevelName(level)) + (stream ? " streamed " : " ") + op.name +
                 " of " + std::to_string(n) + " samples: " + problem;
        }
      }
    }
  }
  return "";
}

}  // namespace runner
