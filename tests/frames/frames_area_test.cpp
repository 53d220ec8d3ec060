// The resampling filters (area, cubic, Lanczos) through the frames interface: setting
// them, their status, their strongest reductions, and kaldrix_scale and kaldrix_scale16 on
// a scaler of each filter against the engine's reference, for every plane and channel at
// every level and thread count, in planes against no-access pages with patterned gaps.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/cpu_level.h"
#include "frames/frame_bands.h"
#include "kaldrix.h"
#include "support/case_count.h"
#include "support/filter_value.h"
#include "support/frame_cases.h"
#include "support/level_runner.h"
#include "support/platform_test_hook.h"
#include "support/resample_reference.h"
#include "support/strided_plane.h"

using namespace kaldrix;

namespace {

using runner::GeometrySource;

const kaldrix_filter kFilters[] = {KALDRIX_FILTER_AREA, KALDRIX_FILTER_CUBIC,
                                   KALDRIX_FILTER_LANCZOS};

// Reductions of every strength up to 256:1 (most of them past 2:1) and
// enlargements, as thumbnails and chroma planes meet them.
PlaneCase RandomPlane(GeometrySource& gen) {
  PlaneCase p;
  p.channels = gen.Pick(1, 4);
  const int budget = 30000 / p.channels;
  gen.Pair(&p.srcWidth, &p.srcHeight);
  while (p.srcWidth * p.srcHeight > budget) p.srcHeight = (p.srcHeight + 1) / 2;
  if (gen.Pick(0, 3) == 0) {
    p.dstWidth = gen.Pick(p.srcWidth, 3 * p.srcWidth);
    p.dstHeight = gen.Pick(p.srcHeight, 3 * p.srcHeight);
    while (p.dstWidth * p.dstHeight > budget) p.dstHeight = (p.dstHeight + 1) / 2;
  } else {
    p.dstWidth = gen.Pick(1, std::max(1, p.srcWidth / gen.Pick(1, 9)));
    p.dstHeight = gen.Pick(1, std::max(1, p.srcHeight / gen.Pick(1, 9)));
    // Within every filter's strongest reduction, 256:1.
    p.dstWidth = std::max(p.dstWidth, (p.srcWidth + 255) / 256);
    p.dstHeight = std::max(p.dstHeight, (p.srcHeight + 255) / 256);
  }
  RandomLayout(gen, &p);
  return p;
}

std::vector<PlaneCase> RandomFrame(GeometrySource& gen) { return RandomFrame(gen, RandomPlane); }

// The reference of either sample size for plane p of a frame.
void Reference(kaldrix_filter filter, const PlaneCase& c, const StridedPlane& src, uint8_t* want,
               size_t row, int) {
  resample_reference::Scale(
      static_cast<resample_reference::Filter>(filter),
      resample_reference::PlaneView{src.Row(0), src.stride(), c.srcWidth, c.srcHeight, c.channels},
      want, static_cast<ptrdiff_t>(row), c.dstWidth, c.dstHeight);
}
void Reference(kaldrix_filter filter, const PlaneCase& c, const StridedPlane& src, uint16_t* want,
               size_t row, int bits) {
  resample_reference::Scale16(static_cast<resample_reference::Filter>(filter),
                              resample_reference::PlaneView16{src.Row16(0), src.stride(),
                                                              c.srcWidth, c.srcHeight, c.channels},
                              want, static_cast<ptrdiff_t>(row * 2), c.dstWidth, c.dstHeight, bits);
}

// One frame through the scaler against the engine's reference; "" or the first fault. At
// 16 bits (Sample uint16_t) the call is kaldrix_scale16 at `bits`, the source values below
// 2^sourceBits (any 16-bit value when 0).
template <typename Sample = uint8_t>
std::string ScaleAndCompare(kaldrix_scaler* scaler, kaldrix_filter filter,
                            const std::vector<PlaneCase>& planes, uint32_t seed, int bits = 8,
                            int sourceBits = 0) {
  const int size = static_cast<int>(sizeof(Sample));
  const FramePlanes frame(planes, seed, size, sourceBits);
  const auto& srcs = frame.srcs;
  const auto& dsts = frame.dsts;
  const kaldrix_status status = size == 1 ? frame.Scale(scaler) : frame.Scale16(scaler, bits);
  if (status != KALDRIX_OK) return std::string("status: ") + kaldrix_status_text(status);
  for (size_t p = 0; p < planes.size(); ++p) {
    const PlaneCase& c = planes[p];
    const size_t row = static_cast<size_t>(c.dstWidth) * c.channels;
    std::vector<Sample> want(row * c.dstHeight);
    Reference(filter, c, *srcs[p], want.data(), row, bits);
    for (int r = 0; r < c.dstHeight; ++r) {
      const Sample* got = reinterpret_cast<const Sample*>(dsts[p]->Row(r));
      for (size_t x = 0; x < row; ++x) {
        if (got[x] != want[r * row + x]) {
          std::ostringstream out;
          out << "plane " << p << " row " << r << " value " << x << ": " << int(got[x])
              << ", the reference " << int(want[r * row + x]);
          return out.str();
        }
      }
    }
    const std::string gaps = dsts[p]->CheckGaps();
    if (!gaps.empty()) return "plane " + std::to_string(p) + ": " + gaps;
  }
  return "";
}

TEST(FramesArea, SettingTheFilter) {
  EXPECT_EQ(kaldrix_scaler_set_filter(nullptr, KALDRIX_FILTER_AREA), KALDRIX_ERROR_NULL);
  kaldrix_scaler* scaler = nullptr;
  ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
  EXPECT_EQ(kaldrix_scaler_set_filter(scaler, KALDRIX_FILTER_AREA), KALDRIX_OK);
  EXPECT_EQ(kaldrix_scaler_set_filter(scaler, KALDRIX_FILTER_EXACT), KALDRIX_OK);
  // Values outside the enumeration, as a C caller may pass them, change nothing: the
  // scaler still writes the exact filter's bytes (at 2:1 the first row's sample, where the
  // area filter averages the rows of 0 and 255 and rounds half up).
  const int32_t unknown[] = {4, -1, 7, 0x7FFFFFFF};
  for (int32_t value : unknown) {
    EXPECT_EQ(SetFilterValue(kaldrix_scaler_set_filter, scaler, value), KALDRIX_ERROR_FILTER)
        << value;
  }
  uint8_t in[4] = {0, 0, 255, 255};  // a 2x2 plane: a row of 0, a row of 255
  uint8_t out[1] = {0};
  const kaldrix_src_plane s = {in, 2, 2, 2, 1};
  const kaldrix_dst_plane d = {out, 1, 1, 1, 1};
  ASSERT_EQ(kaldrix_scale(scaler, &s, &d, 1), KALDRIX_OK);
  EXPECT_EQ(out[0], 0);  // exact: the first sample
  ASSERT_EQ(kaldrix_scaler_set_filter(scaler, KALDRIX_FILTER_AREA), KALDRIX_OK);
  ASSERT_EQ(kaldrix_scale(scaler, &s, &d, 1), KALDRIX_OK);
  EXPECT_EQ(out[0], 128);  // area: 127.5 rounded half up
  // Cubic and Lanczos: the same two rows at their stretched kernel's equal weights.
  for (kaldrix_filter f : {KALDRIX_FILTER_CUBIC, KALDRIX_FILTER_LANCZOS}) {
    ASSERT_EQ(kaldrix_scaler_set_filter(scaler, f), KALDRIX_OK);
    out[0] = 0;
    ASSERT_EQ(kaldrix_scale(scaler, &s, &d, 1), KALDRIX_OK);
    EXPECT_EQ(out[0], 128) << f;
  }
  kaldrix_scaler_destroy(scaler);
}

// Past 256:1 in either direction cubic and Lanczos refuse the call with SIZE, before any
// byte is written; the area filter serves any ratio.
TEST(FramesArea, StrongestReductions) {
  kaldrix_scaler* scaler = nullptr;
  ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
  const std::vector<uint8_t> in(257, 200);
  const int sizes[][2] = {{257, 1}, {1, 257}, {256, 1}, {1, 256}};
  for (kaldrix_filter f : kFilters) {
    ASSERT_EQ(kaldrix_scaler_set_filter(scaler, f), KALDRIX_OK);
    for (const auto& z : sizes) {
      uint8_t out = 1;
      const kaldrix_src_plane s = {in.data(), z[0], z[0], z[1], 1};
      const kaldrix_dst_plane d = {&out, 1, 1, 1, 1};
      const bool refused = f != KALDRIX_FILTER_AREA && z[0] + z[1] == 258;
      EXPECT_EQ(kaldrix_scale(scaler, &s, &d, 1), refused ? KALDRIX_ERROR_SIZE : KALDRIX_OK)
          << f << ": " << z[0] << "x" << z[1];
      EXPECT_EQ(out, refused ? 1 : 200) << f << ": " << z[0] << "x" << z[1];
    }
  }
  kaldrix_scaler_destroy(scaler);
}

TEST(FramesArea, TheFilterStatusHasItsOwnText) {
  std::set<std::string> texts;
  for (int s = KALDRIX_OK; s <= KALDRIX_ERROR_DEPTH; ++s) {
    texts.insert(kaldrix_status_text(static_cast<kaldrix_status>(s)));
  }
  EXPECT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts.count(kaldrix_status_text(static_cast<kaldrix_status>(9))), 0u);
}

// An opaque alpha plane stays opaque and a flat one flat, at any size.
TEST(FramesArea, FlatPlanesStayFlat) {
  kaldrix_scaler* scaler = nullptr;
  ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
  const int sizes[][4] = {{640, 480, 213, 160}, {1000, 3, 7, 1},  {3, 1000, 1, 999},
                          {97, 89, 300, 250},   {4000, 9, 16, 9}, {255, 255, 1, 1}};
  for (kaldrix_filter f : kFilters)
    for (const auto& z : sizes) {
      ASSERT_EQ(kaldrix_scaler_set_filter(scaler, f), KALDRIX_OK);
      std::vector<uint8_t> in(static_cast<size_t>(z[0]) * z[1] * 4);
      for (size_t i = 0; i < in.size(); ++i) in[i] = i % 4 == 3 ? 255 : 77;  // RGBA, opaque
      std::vector<uint8_t> out(static_cast<size_t>(z[2]) * z[3] * 4, 0);
      const kaldrix_src_plane s = {in.data(), z[0] * 4, z[0], z[1], 4};
      const kaldrix_dst_plane d = {out.data(), z[2] * 4, z[2], z[3], 4};
      ASSERT_EQ(kaldrix_scale(scaler, &s, &d, 1), KALDRIX_OK);
      for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], i % 4 == 3 ? 255 : 77)
            << f << ": " << z[0] << "x" << z[1] << " -> " << z[2] << "x" << z[3] << ", byte " << i;
      }
    }
  kaldrix_scaler_destroy(scaler);
}

TEST(FramesArea, RandomFramesAtEveryLevel) {
  const uint32_t seed = runner::TestSeed(1702);
  for (CpuLevel level : runner::AvailableLevels()) {
    ScopedCpuLevelCap cap(level);
    GeometrySource gen(seed + level);
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
    for (int i = 0, cases = CaseCount(300); i < cases; ++i) {
      const kaldrix_filter f = kFilters[i % 3];
      ASSERT_EQ(kaldrix_scaler_set_filter(scaler, f), KALDRIX_OK);
      const std::vector<PlaneCase> frame = RandomFrame(gen);
      const std::string fault = ScaleAndCompare(scaler, f, frame, gen.Word());
      ASSERT_EQ(fault, "") << CpuLevelName(level) << " filter " << f << " frame " << i
                           << Describe(frame) << " (seed " << seed << ")";
    }
    kaldrix_scaler_destroy(scaler);
  }
}

// kaldrix_scale16 the same way, the depths in turn, half the frames holding values above
// 2^bits - 1 (taken as given, the outputs clamped).
const int kDepths[] = {9, 10, 12, 16};

TEST(FramesArea, DeepRandomFramesAtEveryLevel) {
  const uint32_t seed = runner::TestSeed(1712);
  for (CpuLevel level : runner::AvailableLevels()) {
    ScopedCpuLevelCap cap(level);
    GeometrySource gen(seed + level);
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
    for (int i = 0, cases = CaseCount(200); i < cases; ++i) {
      const kaldrix_filter f = kFilters[i % 3];
      const int bits = kDepths[i / 3 % 4];
      ASSERT_EQ(kaldrix_scaler_set_filter(scaler, f), KALDRIX_OK);
      const std::vector<PlaneCase> frame = RandomFrame(gen);
      const std::string fault =
          ScaleAndCompare<uint16_t>(scaler, f, frame, gen.Word(), bits, i % 2 ? bits : 0);
      ASSERT_EQ(fault, "") << CpuLevelName(level) << " filter " << f << " bits " << bits
                           << " frame " << i << Describe(frame) << " (seed " << seed << ")";
    }
    kaldrix_scaler_destroy(scaler);
  }
}

// Bands forced on small planes: 1, 2, 3 and 8 threads write the bytes of the reference.
TEST(FramesArea, EveryThreadCountWritesTheSameBytes) {
  SetThreadWorkShift(0);
  const uint32_t seed = runner::TestSeed(1703);
  GeometrySource gen(seed);
  const int counts[] = {1, 2, 3, 8};
  kaldrix_scaler* scalers[4];
  for (int i = 0; i < 4; ++i) ASSERT_EQ(kaldrix_scaler_create(&scalers[i], counts[i]), KALDRIX_OK);
  for (int i = 0, cases = CaseCount(150); i < cases; ++i) {
    const kaldrix_filter f = kFilters[i % 3];
    const std::vector<PlaneCase> frame = RandomFrame(gen);
    const uint32_t content = gen.Word();
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(kaldrix_scaler_set_filter(scalers[k], f), KALDRIX_OK);
      const std::string fault = ScaleAndCompare(scalers[k], f, frame, content);
      ASSERT_EQ(fault, "") << counts[k] << " threads, frame " << i << Describe(frame) << " (seed "
                           << seed << ")";
    }
  }
  for (kaldrix_scaler* s : scalers) kaldrix_scaler_destroy(s);
  SetThreadWorkShift(kDefaultThreadWorkShift);
}

// The same at 16 bits, where the thread rule counts twice the bytes.
TEST(FramesArea, DeepEveryThreadCountWritesTheSameSamples) {
  SetThreadWorkShift(0);
  const uint32_t seed = runner::TestSeed(1713);
  GeometrySource gen(seed);
  const int counts[] = {1, 2, 3, 8};
  kaldrix_scaler* scalers[4];
  for (int i = 0; i < 4; ++i) ASSERT_EQ(kaldrix_scaler_create(&scalers[i], counts[i]), KALDRIX_OK);
  for (int i = 0, cases = CaseCount(100); i < cases; ++i) {
    const kaldrix_filter f = kFilters[i % 3];
    const int bits = kDepths[i % 4];
    const std::vector<PlaneCase> frame = RandomFrame(gen);
    const uint32_t content = gen.Word();
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(kaldrix_scaler_set_filter(scalers[k], f), KALDRIX_OK);
      const std::string fault = ScaleAndCompare<uint16_t>(scalers[k], f, frame, content, bits);
      ASSERT_EQ(fault, "") << counts[k] << " threads, frame " << i << Describe(frame) << " (seed "
                           << seed << ")";
      if (k > 0) {
        EXPECT_LE(scalers[k]->lastThreads, counts[k]);
      }
    }
  }
  for (kaldrix_scaler* s : scalers) kaldrix_scaler_destroy(s);
  SetThreadWorkShift(kDefaultThreadWorkShift);
}

// Values taken as given and every output clamped: 1:1 copies every value (each filter's
// weights are one whole tap there), so a value above 2^bits - 1 comes out as 2^bits - 1;
// a flat plane of 65535 at any depth comes out as the depth's largest value, an opaque
// alpha as opaque, through every filter and a reduction.
TEST(FramesArea, DeepValuesAreTakenAsGivenAndClamped) {
  kaldrix_scaler* scaler = nullptr;
  ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
  std::mt19937 rng(1714);
  std::vector<uint16_t> in(97 * 31 * 4), out(97 * 31 * 4);
  for (uint16_t& v : in) v = static_cast<uint16_t>(rng());
  for (kaldrix_filter f : kFilters) {
    ASSERT_EQ(kaldrix_scaler_set_filter(scaler, f), KALDRIX_OK);
    for (int bits : kDepths) {
      const kaldrix_src_plane16 s = {in.data(), 97 * 8, 97, 31, 4};
      const kaldrix_dst_plane16 d = {out.data(), 97 * 8, 97, 31, 4};
      ASSERT_EQ(kaldrix_scale16(scaler, &s, &d, 1, bits), KALDRIX_OK);
      const int top = (1 << bits) - 1;
      for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out[i], std::min<int>(in[i], top)) << f << ", " << bits << " bits, value " << i;
      }
      // RGBA: colour 65535 in every channel but alpha, which is the depth's largest.
      std::vector<uint16_t> flat(in.size());
      for (size_t i = 0; i < flat.size(); ++i) flat[i] = i % 4 == 3 ? top : 65535;
      const kaldrix_src_plane16 fs = {flat.data(), 97 * 8, 97, 31, 4};
      const kaldrix_dst_plane16 small = {out.data(), 40 * 8, 40, 9, 4};
      ASSERT_EQ(kaldrix_scale16(scaler, &fs, &small, 1, bits), KALDRIX_OK);
      for (size_t i = 0; i < 40 * 9 * 4; ++i) {
        ASSERT_EQ(out[i], top) << f << ", " << bits << " bits, value " << i;
      }
    }
  }
  kaldrix_scaler_destroy(scaler);
}

// Every allocation of an area call refused in turn: MEMORY, every destination untouched,
// the scaler still usable and nothing leaked; of 8-bit planes and of 16-bit ones.
TEST(FramesArea, RefusedMemoryWritesNothing) {
  const std::vector<PlaneCase> frame = {{640, 48, 100, 9, 3, 5, 3, false, true, false, false},
                                        {320, 24, 50, 5, 1, 0, 0, true, false, true, true}};
  for (int size : {1, 2})
    for (int n = 1;; ++n) {
      kaldrix_scaler* scaler = nullptr;
      ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
      ASSERT_EQ(kaldrix_scaler_set_filter(scaler, KALDRIX_FILTER_AREA), KALDRIX_OK);
      const FramePlanes planes(frame, static_cast<uint32_t>(n), size);
      std::vector<std::vector<uint8_t>> before;
      for (const auto& d : planes.dsts) before.push_back(d->Rows());
      kaldrix_status status;
      bool failed;
      {
        PlatformCallLog log;
        log.FailNth(n);
        status = size == 1 ? planes.Scale(scaler) : planes.Scale16(scaler, 12);
        failed = log.failableCalls() >= n;
      }
      if (!failed) {
        EXPECT_EQ(status, KALDRIX_OK);
        kaldrix_scaler_destroy(scaler);
        break;
      }
      EXPECT_EQ(status, KALDRIX_ERROR_MEMORY) << "allocation " << n << ", " << 8 * size << " bits";
      for (size_t p = 0; p < planes.dsts.size(); ++p) {
        EXPECT_EQ(planes.dsts[p]->Rows(), before[p]) << "allocation " << n << ", plane " << p;
      }
      const std::string after =
          size == 1 ? ScaleAndCompare(scaler, KALDRIX_FILTER_AREA, frame, 5)
                    : ScaleAndCompare<uint16_t>(scaler, KALDRIX_FILTER_AREA, frame, 5, 12);
      EXPECT_EQ(after, "") << "after allocation " << n;
      kaldrix_scaler_destroy(scaler);
    }
}

}  // namespace
