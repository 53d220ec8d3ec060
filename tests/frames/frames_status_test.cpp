// What kaldrix_scale and kaldrix_scale16 refuse, and that a refusal writes nothing: every
// status from a table of broken calls (each also made of 16-bit planes, with the cases only
// 16-bit planes have), which of several broken rules wins, failed allocations and
// protection changes at every point of a call, and threads the system will not start.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "dispatch/cpu_level.h"
#include "frames/frame_bands.h"
#include "frames/frame_checks.h"
#include "kaldrix.h"
#include "resample/resample_plan.h"
#include "support/platform_test_hook.h"
#include "support/strided_plane.h"

#if defined(_WIN32)
#include <windows.h>
#endif

using namespace kaldrix;

namespace {

// The 16-bit form of a plane's fields: the same numbers (strides in bytes either way).
kaldrix_src_plane16 Deep(const kaldrix_src_plane& p) {
  return {reinterpret_cast<const uint16_t*>(p.data), p.stride, p.width, p.height, p.channels};
}
kaldrix_dst_plane16 Deep(const kaldrix_dst_plane& p) {
  return {reinterpret_cast<uint16_t*>(p.data), p.stride, p.width, p.height, p.channels};
}

// A frame of three planes, 4:2:0 with an NV12-like second plane of two channels and an
// RGBA-like third; every destination starts filled with the gap pattern. With sampleBytes
// 2 the planes hold 16-bit samples (gaps of 16 and 10 bytes), scaled by kaldrix_scale16 at
// 10 bits; in and out hold their fields either way.
struct Frame {
  int sampleBytes;
  std::vector<std::unique_ptr<StridedPlane>> src, dst;
  std::vector<kaldrix_src_plane> in;
  std::vector<kaldrix_dst_plane> out;

  explicit Frame(int size = 1) : sampleBytes(size) {
    const int dims[3][5] = {{64, 48, 40, 30, 1}, {32, 24, 20, 15, 2}, {16, 12, 33, 7, 4}};
    for (const auto& d : dims) {
      src.push_back(std::make_unique<StridedPlane>(d[0], d[1], d[4], 8 * size, false, false, size));
      src.back()->Fill(static_cast<uint32_t>(d[0]));
      dst.push_back(std::make_unique<StridedPlane>(d[2], d[3], d[4], 5 * size, false, false, size));
      in.push_back(src.back()->Source());
      out.push_back(dst.back()->Destination());
    }
  }
  kaldrix_status Scale(kaldrix_scaler* s, int32_t bits = 10, int32_t planes = 3) const {
    if (sampleBytes == 1) return kaldrix_scale(s, in.data(), out.data(), planes);
    kaldrix_src_plane16 a[3];
    kaldrix_dst_plane16 b[3];
    for (int p = 0; p < 3; ++p) {
      a[p] = Deep(in[p]);
      b[p] = Deep(out[p]);
    }
    return kaldrix_scale16(s, a, b, planes, bits);
  }
  // "" when no destination byte changed.
  std::string Untouched() const {
    for (size_t p = 0; p < dst.size(); ++p) {
      const std::vector<uint8_t> rows = dst[p]->Rows();
      const StridedPlane fresh(dst[p]->width(), dst[p]->height(), dst[p]->channels(),
                               5 * sampleBytes, false, false, sampleBytes);
      if (rows != fresh.Rows()) return "destination plane " + std::to_string(p) + " was written";
      const std::string gaps = dst[p]->CheckGaps();
      if (!gaps.empty()) return gaps;
    }
    return "";
  }
};

struct Broken {
  const char* what;
  std::function<void(Frame&)> breakIt;
  kaldrix_status want;
  int want16 = -1;  // the status of the 16-bit frame where it differs (-1: want)
};

const std::vector<Broken>& BrokenCalls() {
  static const std::vector<Broken> cases = {
      {"null source data", [](Frame& f) { f.in[1].data = nullptr; }, KALDRIX_ERROR_NULL},
      {"null destination data", [](Frame& f) { f.out[2].data = nullptr; }, KALDRIX_ERROR_NULL},
      {"channels 0", [](Frame& f) { f.in[0].channels = f.out[0].channels = 0; },
       KALDRIX_ERROR_PLANES},
      {"channels 5", [](Frame& f) { f.in[0].channels = f.out[0].channels = 5; },
       KALDRIX_ERROR_PLANES},
      {"channels differ", [](Frame& f) { f.out[1].channels = 1; }, KALDRIX_ERROR_PLANES},
      {"width 0", [](Frame& f) { f.out[0].width = 0; }, KALDRIX_ERROR_SIZE},
      {"negative height", [](Frame& f) { f.in[2].height = -3; }, KALDRIX_ERROR_SIZE},
      {"width 2^28", [](Frame& f) { f.out[0].width = 1 << 28; }, KALDRIX_ERROR_SIZE},
      {"last row past 2^30",
       [](Frame& f) {
         f.in[0].width = 1 << 16;
         f.in[0].height = 1 << 15;
       },
       KALDRIX_ERROR_SIZE},
      {"stride shorter than a row", [](Frame& f) { f.in[1].stride = 63; }, KALDRIX_ERROR_STRIDE},
      {"upward stride shorter than a row", [](Frame& f) { f.out[2].stride = -131; },
       KALDRIX_ERROR_STRIDE},
      {"stride 0 over several rows", [](Frame& f) { f.out[0].stride = 0; }, KALDRIX_ERROR_STRIDE},
      {"extent past the address space", [](Frame& f) { f.in[0].stride = PTRDIFF_MAX / 8; },
       KALDRIX_ERROR_STRIDE},
      {"upward extent below address 0", [](Frame& f) { f.in[0].stride = -(PTRDIFF_MAX / 16); },
       KALDRIX_ERROR_STRIDE},
      {"destination is a source",
       [](Frame& f) {
         f.out[0].data = const_cast<uint8_t*>(f.in[0].data) + 72;
         f.out[0].stride = f.in[0].stride;
       },
       KALDRIX_ERROR_OVERLAP},
      {"destination shares one byte with another source",
       [](Frame& f) {
         // The last byte of source plane 2's last row is destination 0's first (at 16 bits
         // an odd address).
         f.out[0].data = const_cast<uint8_t*>(f.in[2].data) + 11 * f.in[2].stride + 63;
         f.out[0].stride = 1000;
       },
       KALDRIX_ERROR_OVERLAP, KALDRIX_ERROR_STRIDE},
      {"two destinations the same",
       [](Frame& f) {
         f.out[1].data = f.out[0].data;
         f.out[1].stride = f.out[0].stride;
       },
       KALDRIX_ERROR_OVERLAP},
      // Lowest status wins: a bad stride on plane 0 and a null pointer on plane 2.
      {"stride and null pointer",
       [](Frame& f) {
         f.in[0].stride = 1;
         f.out[2].data = nullptr;
       },
       KALDRIX_ERROR_NULL},
      {"size and channels",
       [](Frame& f) {
         f.in[0].width = -1;
         f.out[1].channels = 3;
       },
       KALDRIX_ERROR_PLANES},
      {"overlap and size",
       [](Frame& f) {
         f.out[1].data = f.out[0].data;
         f.out[2].height = 0;
       },
       KALDRIX_ERROR_SIZE},
  };
  return cases;
}

// What only 16-bit planes can break: alignment, odd strides, rows of twice the bytes, the
// overlap of their bytes, the reductions of the filter (Lanczos) they need.
const std::vector<Broken>& DeepBrokenCalls() {
  static const std::vector<Broken> cases = {
      {"odd source address", [](Frame& f) { f.in[0].data += 1; }, KALDRIX_ERROR_STRIDE},
      {"odd destination address", [](Frame& f) { f.out[2].data -= 1; }, KALDRIX_ERROR_STRIDE},
      {"odd source stride", [](Frame& f) { f.in[1].stride += 1; }, KALDRIX_ERROR_STRIDE},
      {"odd upward destination stride",
       [](Frame& f) {
         f.out[0].data += (f.out[0].height - 1) * f.out[0].stride;
         f.out[0].stride = -(f.out[0].stride - 1);
       },
       KALDRIX_ERROR_STRIDE},
      // Whole rows of bytes, half the row's 16-bit samples.
      {"stride of width x channels bytes", [](Frame& f) { f.in[2].stride = 16 * 4; },
       KALDRIX_ERROR_STRIDE},
      {"upward stride one sample short",
       [](Frame& f) {
         f.out[1].data += (f.out[1].height - 1) * f.out[1].stride;
         f.out[1].stride = -(20 * 2 * 2 - 2);
       },
       KALDRIX_ERROR_STRIDE},
      {"destination over the last two bytes of a source",
       [](Frame& f) {
         f.out[0].data = const_cast<uint8_t*>(f.in[2].data) + 11 * f.in[2].stride + 126;
         f.out[0].stride = 1000;
       },
       KALDRIX_ERROR_OVERLAP},
      {"reduction past 256:1 (nothing is read)",
       [](Frame& f) {
         f.in[0].width = 257;
         f.in[0].stride = 2 * 257;
         f.in[0].height = 1;
         f.out[0].width = 1;
       },
       KALDRIX_ERROR_SIZE},
      // The lowest status wins among the fields, as at 8 bits.
      {"alignment and channels",
       [](Frame& f) {
         f.in[0].data += 1;
         f.out[2].channels = 3;
       },
       KALDRIX_ERROR_PLANES},
  };
  return cases;
}

TEST(FramesStatus, EachBrokenCallHasItsStatusAndWritesNothing) {
  for (int size : {1, 2}) {
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(kaldrix_scaler_create(&scaler, 2), KALDRIX_OK);
    if (size == 2) ASSERT_EQ(kaldrix_scaler_set_filter(scaler, KALDRIX_FILTER_LANCZOS), KALDRIX_OK);
    std::vector<Broken> cases = BrokenCalls();
    if (size == 2) cases.insert(cases.end(), DeepBrokenCalls().begin(), DeepBrokenCalls().end());
    for (const Broken& b : cases) {
      Frame f(size);
      b.breakIt(f);
      const int want = size == 2 && b.want16 >= 0 ? b.want16 : b.want;
      EXPECT_EQ(f.Scale(scaler), want) << b.what << ", " << 8 * size << "-bit samples";
      EXPECT_EQ(f.Untouched(), "") << b.what << ", " << 8 * size << "-bit samples";
      // The scaler is as usable as before.
      Frame good(size);
      EXPECT_EQ(good.Scale(scaler), KALDRIX_OK) << "after " << b.what;
    }
    kaldrix_scaler_destroy(scaler);
  }
}

// A 16-bit plan holds int32 weights: a geometry whose 16-bit plan would pass 32 bits (one
// sample enlarged to 150,000,000, 4.8 GB of weights) is MEMORY before anything is
// allocated, read or written. The planes lie where nothing is mapped, apart.
TEST(FramesStatus, SixteenBitPlanPast32BitsIsMemory) {
  const int32_t wide = 150000000;
  ASSERT_GT(ResamplePlanBytes(KALDRIX_FILTER_AREA, 1, 1, wide, 1, 1, 2), 0xFFFFFFFFull);
  kaldrix_scaler* scaler = nullptr;
  ASSERT_EQ(kaldrix_scaler_create(&scaler, 2), KALDRIX_OK);
  ASSERT_EQ(kaldrix_scaler_set_filter(scaler, KALDRIX_FILTER_AREA), KALDRIX_OK);
  const uintptr_t at = 0x10000;
  const kaldrix_src_plane16 in = {
      reinterpret_cast<const uint16_t*>(at + 2 * uintptr_t(wide) + 4096), 2, 1, 1, 1};
  const kaldrix_dst_plane16 out = {reinterpret_cast<uint16_t*>(at), 2 * ptrdiff_t(wide), wide, 1,
                                   1};
  PlatformCallLog log;
  EXPECT_EQ(kaldrix_scale16(scaler, &in, &out, 1, 16), KALDRIX_ERROR_MEMORY);
  EXPECT_TRUE(log.callsOf(kHeapAllocate).empty());
  kaldrix_scaler_destroy(scaler);
}

// kaldrix_scale16's own arguments: bits and the filter, right after the plane count and
// before any plane's fields; EXACT (the default) refused, before DEPTH when both are wrong.
TEST(FramesStatus, DepthAndFilterComeRightAfterThePlaneCount) {
  kaldrix_scaler* scaler = nullptr;
  ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
  struct Case {
    kaldrix_filter filter;
    int32_t bits, planes;
    bool nullData;
    kaldrix_status want;
  };
  const Case cases[] = {
      {KALDRIX_FILTER_AREA, 8, 3, false, KALDRIX_ERROR_DEPTH},
      {KALDRIX_FILTER_CUBIC, 17, 3, false, KALDRIX_ERROR_DEPTH},
      {KALDRIX_FILTER_LANCZOS, 0, 3, false, KALDRIX_ERROR_DEPTH},
      {KALDRIX_FILTER_AREA, -10, 3, false, KALDRIX_ERROR_DEPTH},
      {KALDRIX_FILTER_AREA, INT32_MIN, 3, false, KALDRIX_ERROR_DEPTH},
      {KALDRIX_FILTER_AREA, 8, 3, true, KALDRIX_ERROR_DEPTH},
      {KALDRIX_FILTER_AREA, 8, 0, false, KALDRIX_ERROR_PLANES},
      {KALDRIX_FILTER_AREA, 17, 5, false, KALDRIX_ERROR_PLANES},
      {KALDRIX_FILTER_EXACT, 10, 3, false, KALDRIX_ERROR_FILTER},
      {KALDRIX_FILTER_EXACT, 16, 3, false, KALDRIX_ERROR_FILTER},
      {KALDRIX_FILTER_EXACT, 8, 3, false, KALDRIX_ERROR_FILTER},
      {KALDRIX_FILTER_EXACT, 10, 3, true, KALDRIX_ERROR_FILTER},
      {KALDRIX_FILTER_EXACT, 10, 0, false, KALDRIX_ERROR_PLANES},
      {KALDRIX_FILTER_AREA, 9, 3, true, KALDRIX_ERROR_NULL},
      {KALDRIX_FILTER_AREA, 9, 3, false, KALDRIX_OK},
      {KALDRIX_FILTER_CUBIC, 12, 3, false, KALDRIX_OK},
      {KALDRIX_FILTER_LANCZOS, 16, 1, false, KALDRIX_OK},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(kaldrix_scaler_set_filter(scaler, c.filter), KALDRIX_OK);
    Frame f(2);
    if (c.nullData) f.in[1].data = nullptr;
    EXPECT_EQ(f.Scale(scaler, c.bits, c.planes), c.want)
        << "filter " << c.filter << " bits " << c.bits << " planes " << c.planes;
    if (c.want != KALDRIX_OK) {
      EXPECT_EQ(f.Untouched(), "") << "filter " << c.filter << " bits " << c.bits;
    }
  }
  Frame f(2);
  kaldrix_src_plane16 in[3];
  kaldrix_dst_plane16 out[3];
  for (int p = 0; p < 3; ++p) {
    in[p] = Deep(f.in[p]);
    out[p] = Deep(f.out[p]);
  }
  EXPECT_EQ(kaldrix_scale16(nullptr, in, out, 3, 8), KALDRIX_ERROR_NULL);
  EXPECT_EQ(kaldrix_scale16(scaler, nullptr, out, 0, 8), KALDRIX_ERROR_NULL);
  EXPECT_EQ(kaldrix_scale16(scaler, in, nullptr, 3, 10), KALDRIX_ERROR_NULL);
  EXPECT_EQ(f.Untouched(), "");
  kaldrix_scaler_destroy(scaler);
}

TEST(FramesStatus, ArgumentsBeforePlanes) {
  kaldrix_scaler* scaler = nullptr;
  ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
  Frame f;
  f.in[0].data = nullptr;
  EXPECT_EQ(kaldrix_scale(nullptr, f.in.data(), f.out.data(), 3), KALDRIX_ERROR_NULL);
  EXPECT_EQ(kaldrix_scale(scaler, nullptr, f.out.data(), 3), KALDRIX_ERROR_NULL);
  EXPECT_EQ(kaldrix_scale(scaler, f.in.data(), nullptr, 3), KALDRIX_ERROR_NULL);
  EXPECT_EQ(kaldrix_scale(scaler, f.in.data(), f.out.data(), 0), KALDRIX_ERROR_PLANES);
  EXPECT_EQ(kaldrix_scale(scaler, f.in.data(), f.out.data(), 5), KALDRIX_ERROR_PLANES);
  EXPECT_EQ(f.Untouched(), "");
  kaldrix_scaler_destroy(scaler);

  kaldrix_scaler* s = reinterpret_cast<kaldrix_scaler*>(&f);
  EXPECT_EQ(kaldrix_scaler_create(nullptr, 1), KALDRIX_ERROR_NULL);
  EXPECT_EQ(kaldrix_scaler_create(&s, -1), KALDRIX_ERROR_SIZE);
  EXPECT_EQ(s, nullptr);
  kaldrix_scaler_destroy(nullptr);
}

// Fields of one frame interleave without sharing a byte, and sub-rectangles of one picture
// side by side do not overlap either: both are allowed.
TEST(FramesStatus, InterleavedRowsAndSideBySideRegionsAreNotOverlap) {
  kaldrix_scaler* scaler = nullptr;
  ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
  std::vector<uint8_t> picture(200 * 100, 0), src(50 * 40, 9);
  kaldrix_src_plane in[2] = {{src.data(), 50, 50, 20, 1}, {src.data() + 50, 100, 50, 20, 1}};
  // The two fields of a 200x100 frame: even rows and odd rows.
  kaldrix_dst_plane fields[2] = {{picture.data(), 400, 200, 50, 1},
                                 {picture.data() + 200, 400, 200, 50, 1}};
  EXPECT_EQ(kaldrix_scale(scaler, in, fields, 2), KALDRIX_OK);
  // Left and right halves, RGBA-like, upward.
  kaldrix_dst_plane halves[2] = {{picture.data() + 99 * 200, -200, 25, 100, 4},
                                 {picture.data() + 99 * 200 + 100, -200, 25, 100, 4}};
  kaldrix_src_plane rgba[2] = {{src.data(), 200, 25, 10, 4}, {src.data(), 200, 25, 10, 4}};
  EXPECT_EQ(kaldrix_scale(scaler, rgba, halves, 2), KALDRIX_OK);
  // One byte more on the left half reaches the right one.
  halves[0].width = 26;
  rgba[0].width = 26;
  rgba[0].stride = 104;
  EXPECT_EQ(kaldrix_scale(scaler, rgba, halves, 2), KALDRIX_ERROR_OVERLAP);
  kaldrix_scaler_destroy(scaler);
}

// The overlap rule against its definition: random planes at random places in one small
// buffer, upward and downward, wide and narrow, and a byte-by-byte map of what each
// describes. Equal strides (fields, regions of one picture) and unequal ones alike; planes
// of 8-bit samples, and of 16-bit ones (even addresses and strides, rows of twice the
// bytes).
template <typename Src, typename Dst>
void CheckOverlapAgainstBytes(int size, uint32_t seed) {
  typedef typename std::remove_const<typename std::remove_pointer<decltype(Src::data)>::type>::type
      Sample;
  std::mt19937 rng(seed);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  alignas(4) static uint8_t arena[4096];
  for (int iter = 0; iter < 20000; ++iter) {
    const int planes = pick(1, 4);
    Src src[4];
    Dst dst[4];
    // Which plane describes each byte of the arena: bit p for source p, bit 4 + p for
    // destination p.
    std::vector<uint32_t> owners(sizeof arena, 0);
    const int sharedStride = pick(1, 40) * size;
    auto place = [&](int bit, int channels, Sample** data, ptrdiff_t* stride, int32_t* width,
                     int32_t* height) {
      *width = pick(1, 12);
      *height = pick(1, 12);
      const int rowBytes = *width * channels * size;
      int step =
          pick(0, 2) == 0 ? sharedStride : pick(rowBytes / size, rowBytes / size + 30) * size;
      if (step < rowBytes) step = rowBytes;
      const bool up = pick(0, 1) == 1;
      const int span = (*height - 1) * step + rowBytes;
      const int low = pick(0, (static_cast<int>(sizeof arena) - span) / size) * size;
      *stride = up ? -step : step;
      *data = reinterpret_cast<Sample*>(arena + (up ? low + (*height - 1) * step : low));
      for (int r = 0; r < *height; ++r) {
        for (int x = 0; x < rowBytes; ++x) owners[size_t(low + r * step + x)] |= 1u << bit;
      }
    };
    for (int p = 0; p < planes; ++p) {
      const int channels = pick(1, 4);
      Sample* data;
      src[p].channels = dst[p].channels = channels;
      place(p, channels, &data, &src[p].stride, &src[p].width, &src[p].height);
      src[p].data = data;
      place(4 + p, channels, &dst[p].data, &dst[p].stride, &dst[p].width, &dst[p].height);
    }
    bool overlap = false;
    for (uint32_t o : owners) {
      const uint32_t outputs = o >> 4;
      // A destination byte shared with any source, or with another destination.
      if (outputs && ((o & 0xF) || (outputs & (outputs - 1)))) overlap = true;
    }
    ASSERT_EQ(CheckPlaneFields(src, dst, planes), KALDRIX_OK) << "case " << iter;
    ASSERT_EQ(CheckOverlap(src, dst, planes), overlap ? KALDRIX_ERROR_OVERLAP : KALDRIX_OK)
        << "case " << iter << ", " << 8 * size << "-bit samples";
  }
}

TEST(FramesStatus, OverlapAgreesWithTheBytesDescribed) {
  CheckOverlapAgainstBytes<kaldrix_src_plane, kaldrix_dst_plane>(1, 2718);
  CheckOverlapAgainstBytes<kaldrix_src_plane16, kaldrix_dst_plane16>(2, 2719);
}

// The bytes a one-thread scaler writes for the frame.
std::vector<std::vector<uint8_t>> Written(const Frame& f) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& d : f.dst) out.push_back(d->Rows());
  return out;
}

// A scaler for frames of the sample size: 16-bit ones need a filter that has a 16-bit form.
kaldrix_status CreateFor(int sampleBytes, kaldrix_scaler** scaler, int32_t threads) {
  const kaldrix_status status = kaldrix_scaler_create(scaler, threads);
  if (status != KALDRIX_OK || sampleBytes == 1) return status;
  return kaldrix_scaler_set_filter(*scaler, KALDRIX_FILTER_LANCZOS);
}

std::vector<std::vector<uint8_t>> Wanted(int sampleBytes = 1) {
  Frame f(sampleBytes);
  kaldrix_scaler* scaler = nullptr;
  CreateFor(sampleBytes, &scaler, 1);
  const kaldrix_status status = f.Scale(scaler);
  kaldrix_scaler_destroy(scaler);
  return status == KALDRIX_OK ? Written(f) : std::vector<std::vector<uint8_t>>{};
}

// Every allocation, protection change and thread start of a first call failed in turn:
// a refused thread (or the memory of the threads' pool) leaves the work to fewer threads; anything
// else gives MEMORY with nothing written, the scaler still scales, and nothing leaks. 8-bit
// frames (the exact filter) and 16-bit ones alike.
TEST(FramesStatus, EachFailedPlatformCall) {
  SetThreadWorkShift(0);
  for (int size : {1, 2})
    for (int threads : {1, 3}) {
      const auto want = Wanted(size);
      ASSERT_FALSE(want.empty());
      for (int n = 1;; ++n) {
        kaldrix_scaler* scaler = nullptr;
        ASSERT_EQ(CreateFor(size, &scaler, threads), KALDRIX_OK);
        Frame f(size);
        kaldrix_status status;
        int failable = 0;
        {
          PlatformCallLog log;
          log.FailNth(n);
          status = f.Scale(scaler);
          failable = log.failableCalls();
          if (status == KALDRIX_OK) {
            // Past the call's last failable call, or a thread (or the pool's own memory)
            // refused: the work ran on fewer threads.
            EXPECT_EQ(Written(f), want) << "threads " << threads << " failure " << n;
          } else {
            EXPECT_EQ(status, KALDRIX_ERROR_MEMORY) << "threads " << threads << " failure " << n;
            EXPECT_EQ(f.Untouched(), "") << "threads " << threads << " failure " << n;
            Frame again(size);
            EXPECT_EQ(again.Scale(scaler), KALDRIX_OK) << "after failure " << n;
            EXPECT_EQ(Written(again), want);
          }
          kaldrix_scaler_destroy(scaler);
          EXPECT_EQ(log.liveBlocks(), 0) << "threads " << threads << " failure " << n;
        }
        if (failable < n) break;
      }
    }
  SetThreadWorkShift(kDefaultThreadWorkShift);
}

// No thread at all can be started: the calling thread does the work, and the scaler does
// not ask again on later calls.
TEST(FramesStatus, EveryThreadRefused) {
  SetThreadWorkShift(0);
  const auto want = Wanted();
  kaldrix_scaler* scaler = nullptr;
  ASSERT_EQ(kaldrix_scaler_create(&scaler, 8), KALDRIX_OK);
  PlatformCallLog log;
  log.FailEvery(kThreadStart);
  Frame f;
  EXPECT_EQ(f.Scale(scaler), KALDRIX_OK);
  EXPECT_EQ(Written(f), want);
  Frame g;
  EXPECT_EQ(g.Scale(scaler), KALDRIX_OK);
  EXPECT_EQ(Written(g), want);
  EXPECT_EQ(log.callsOf(kThreadStart).size(), 1u);
  kaldrix_scaler_destroy(scaler);
  SetThreadWorkShift(kDefaultThreadWorkShift);
}

// The system refuses executable memory by policy, at any thread count: KALDRIX_OK with the
// same bytes, the scaler remembers it and asks no more, a transient failure of the same
// call is still MEMORY. KALDRIX_NO_JIT at creation selects the same path. At the MMX level,
// which runs every plane's routine and so asks for executable memory on the first call.
TEST(FramesStatus, RefusedExecutableMemoryScalesWithoutCode) {
  ScopedCpuLevelCap routineLevel(kCpuMmx);
  SetThreadWorkShift(0);
  const auto want = Wanted();
  for (int threads : {1, 3}) {
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(kaldrix_scaler_create(&scaler, threads), KALDRIX_OK);
    PlatformCallLog log;
    log.RefuseExecutable();
    Frame f;
    EXPECT_EQ(f.Scale(scaler), KALDRIX_OK);
    EXPECT_EQ(Written(f), want);
    EXPECT_EQ(scaler->withoutCode, 1u);
    EXPECT_EQ(log.callsOf(kCodeMakeExecutable).size(), 1u);  // asked once, never again
    Frame g;
    EXPECT_EQ(g.Scale(scaler), KALDRIX_OK);
    EXPECT_EQ(Written(g), want);
    kaldrix_scaler_destroy(scaler);
  }
  {
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
    PlatformCallLog log;
    log.FailEvery(kCodeMakeExecutable);
    Frame f;
    EXPECT_EQ(f.Scale(scaler), KALDRIX_ERROR_MEMORY);
    EXPECT_EQ(f.Untouched(), "");
    EXPECT_EQ(scaler->withoutCode, 0u);
    kaldrix_scaler_destroy(scaler);
  }
#if defined(_WIN32)
  SetEnvironmentVariableA("KALDRIX_NO_JIT", "1");
#else
  setenv("KALDRIX_NO_JIT", "1", 1);
#endif
  kaldrix_scaler* scaler = nullptr;
  const kaldrix_status created = kaldrix_scaler_create(&scaler, 1);
#if defined(_WIN32)
  SetEnvironmentVariableA("KALDRIX_NO_JIT", nullptr);
#else
  unsetenv("KALDRIX_NO_JIT");
#endif
  ASSERT_EQ(created, KALDRIX_OK);
  EXPECT_EQ(scaler->withoutCode, 1u);
  PlatformCallLog log;
  Frame f;
  EXPECT_EQ(f.Scale(scaler), KALDRIX_OK);
  EXPECT_EQ(Written(f), want);
  EXPECT_TRUE(log.callsOf(kCodeMakeExecutable).empty());
  kaldrix_scaler_destroy(scaler);
  SetThreadWorkShift(kDefaultThreadWorkShift);
}

// 8-bit and 16-bit calls in turn on one scaler, under each filter: each plane slot keeps a
// geometry of each size, so once both are prepared the calls ask the system for nothing,
// and each writes the bytes a scaler of its size alone writes.
TEST(FramesStatus, EightAndSixteenBitCallsKeepAGeometryEach) {
  SetThreadWorkShift(0);
  const auto want8 = Wanted(), want16 = Wanted(2);
  for (int threads : {1, 4}) {
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(CreateFor(2, &scaler, threads), KALDRIX_OK);
    Frame f, deep(2);
    ASSERT_EQ(kaldrix_scaler_set_filter(scaler, KALDRIX_FILTER_EXACT), KALDRIX_OK);
    ASSERT_EQ(f.Scale(scaler), KALDRIX_OK);
    ASSERT_EQ(kaldrix_scaler_set_filter(scaler, KALDRIX_FILTER_LANCZOS), KALDRIX_OK);
    ASSERT_EQ(f.Scale(scaler), KALDRIX_OK);
    ASSERT_EQ(deep.Scale(scaler), KALDRIX_OK);
    PlatformCallLog log;
    for (int round = 0; round < 2; ++round) {
      Frame again, deepAgain(2), exact;
      ASSERT_EQ(deepAgain.Scale(scaler), KALDRIX_OK);
      EXPECT_EQ(Written(deepAgain), want16) << threads << " threads, round " << round;
      ASSERT_EQ(again.Scale(scaler), KALDRIX_OK);
      ASSERT_EQ(kaldrix_scaler_set_filter(scaler, KALDRIX_FILTER_EXACT), KALDRIX_OK);
      ASSERT_EQ(exact.Scale(scaler), KALDRIX_OK);
      EXPECT_EQ(Written(exact), want8) << threads << " threads, round " << round;
      ASSERT_EQ(kaldrix_scaler_set_filter(scaler, KALDRIX_FILTER_LANCZOS), KALDRIX_OK);
    }
    EXPECT_EQ(log.calls().size(), 0u) << threads << " threads";
    kaldrix_scaler_destroy(scaler);
  }
  SetThreadWorkShift(kDefaultThreadWorkShift);
}

// A call whose planes keep their geometry allocates nothing, changes no protection and
// starts no thread, on one thread or several; a smaller geometry needs nothing new either.
TEST(FramesStatus, CachedCallsAskTheSystemForNothing) {
  SetThreadWorkShift(0);
  for (int threads : {1, 4}) {
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(kaldrix_scaler_create(&scaler, threads), KALDRIX_OK);
    Frame f;
    ASSERT_EQ(f.Scale(scaler), KALDRIX_OK);
    PlatformCallLog log;
    Frame again;
    ASSERT_EQ(again.Scale(scaler), KALDRIX_OK);
    EXPECT_EQ(log.calls().size(), 0u) << threads << " threads";
    Frame smaller;
    for (kaldrix_dst_plane& d : smaller.out) d.height = 2;
    ASSERT_EQ(smaller.Scale(scaler), KALDRIX_OK);
    for (const PlatformCall& c : log.calls()) {
      EXPECT_NE(c.kind, kHeapAllocate) << threads << " threads";
      EXPECT_NE(c.kind, kCodeAllocate) << threads << " threads";
      EXPECT_NE(c.kind, kThreadStart) << threads << " threads";
    }
    kaldrix_scaler_destroy(scaler);
  }
  SetThreadWorkShift(kDefaultThreadWorkShift);
}

TEST(FramesStatus, TextsAndVersion) {
  for (int s = 0; s <= KALDRIX_ERROR_DEPTH; ++s) {
    const char* text = kaldrix_status_text(static_cast<kaldrix_status>(s));
    ASSERT_NE(text, nullptr);
    EXPECT_GT(strlen(text), 10u);
  }
  EXPECT_STREQ(kaldrix_status_text(static_cast<kaldrix_status>(99)), "unknown status");
  EXPECT_STREQ(kaldrix_version(), "1.3.0");
}

}  // namespace
