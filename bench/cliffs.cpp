/*
 * Registers benchmarks that time kaldrix beside libyuv, libswscale and, where built in, OpenCV, on
 * chosen workloads and on sweeps of widths and ratios. Registering scales nothing: it stores a
 * runner, its arguments and a name, and the benchmark library calls the runner later. RunCached
 * times repeated calls on a method that has already run once, RunPrepared times a ScalerResize
 * call that must prepare its geometry, and RunBatch times a list of 500 thumbnails. A case's name
 * is also its key in RunCached, so later rounds under the same name find their method already
 * built.
 */
#include "cliffs.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "card_planes.h"
#include "dispatch/cpu_level.h"
#include "images.h"
#include "kaldrix.h"
#include "methods.h"
#include "speed.h"

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv/scale.h>

#include "yuv_simd.h"

#if KALDRIX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace kaldrix;

namespace bench {
namespace {

struct Cliff {
  // Becomes the second part of the benchmark's name, as in cliffs/ratios/, so a filter on names
  // can pick out one group.
  const char* group;
  Mode mode;
  Workload w;
};

// The places where kaldrix once fell short of a peer or of its own MMX level.
const std::vector<Cliff>& Cliffs() {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid. The order here is the order in which the cases are registered within a round.
  static const std::vector<Cliff> kCliffs = {
      // Preparing a geometry: first call and cached call apart.
      {"prepare", Mode::kFrame, {{1920, 1080}, {1280, 720}}},
      {"prepare", Mode::kFrame, {{1280, 720}, {1920, 1080}}},
      // Exact 3:4 reductions, 1:2 enlargements, and a tiny plane's per-call cost.
      {"ratios", Mode::kFrame, {{1920, 1080}, {1440, 810}}},
      {"ratios", Mode::kFrame, {{1280, 720}, {960, 540}}},
      {"ratios", Mode::kPlane, {{64, 64}, {48, 48}}},
      {"ratios", Mode::kFrame, {{352, 288}, {704, 576}}},
      {"ratios", Mode::kFrame, {{1920, 1080}, {3840, 2160}}},
      {"ratios", Mode::kPlane, {{3840, 2160}, {7680, 4320}}},
      // Rows under 16 source samples.
      {"narrow", Mode::kPlane, {{3, 1000}, {4000, 1000}}},
      {"narrow", Mode::kPlane, {{15, 1000}, {4000, 1000}}},
      {"narrow", Mode::kPlane, {{16, 1000}, {4000, 1000}}},
      // Where a faster level was slower than MMX: short rows repeated many times, and strong
      // horizontal reductions.
      {"levels", Mode::kPlane, {{8, 2}, {8, 200000}}},
      {"levels", Mode::kPlane, {{17, 2}, {17, 200000}}},
      {"levels", Mode::kPlane, {{2, 2}, {1, 1000000}}},
      {"levels", Mode::kPlane, {{8, 720}, {8, 1080}}},
      {"levels", Mode::kPlane, {{65536, 16}, {63, 16}}},
      {"levels", Mode::kPlane, {{32768, 2048}, {64, 2048}}},
      {"levels", Mode::kPlane, {{4096, 512}, {8, 512}}},
      // Equal sizes: a copy.
      {"copy", Mode::kPlane, {{1920, 1080}, {1920, 1080}}},
      {"copy", Mode::kFrame, {{1920, 1080}, {1920, 1080}}},
  };
  return kCliffs;
}

// The peers beside kaldrix here: the filtering ones, at their fastest builds.
bool IsCliffPeer(const char* name) {
  static const char* const kNames[] = {
      "sws_fast_bilinear", "sws_bilinear",      "yuv_linear", "yuv_bilinear",
      "yuv_simd_linear",   "yuv_simd_bilinear", "cv_linear",  "copy"};
  // Names are compared by content, so a peer whose name changes in PeerMethods drops out of this
  // section without an error.
  for (const char* n : kNames) {
    if (strcmp(n, name) == 0) return true;
  }
  return false;
}

using Maker = std::unique_ptr<Method> (*)(Mode, const Workload&);

// Times calls on a method whose geometry is already prepared. The benchmark library may call this
// several times for one case while it settles the iteration count, and each round registers the
// case again; the static map lets all those calls share one method.
void RunCached(benchmark::State& state, Mode mode, Workload w, std::string key, Maker make) {
  static std::map<std::string, std::unique_ptr<Method>> methods;
  // A new key yields an empty pointer, which is what triggers the build below. References to map
  // entries stay valid when other keys are added.
  std::unique_ptr<Method>& method = methods[key];
  Pictures& p = PicturesFor(mode, w);
  try {
    if (!method) {
      method = make(mode, w);
      // One untimed call, so that the work of a first call is done before the loop starts timing.
      method->Run(*p.src, *p.dst);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    // Returning here matters: after a failed make the pointer is still empty, and the loop below
    // would call through it.
    return;
  }
  for (auto _ : state) {
    method->Run(*p.src, *p.dst);
    // Makes the compiler treat the written samples as used, so that the scaling cannot be dropped
    // as dead work.
    benchmark::ClobberMemory();
  }
  SetCounters(state, mode, w);
}

// A new context's first call (`changed` false), or a call on an old context whose plane
// geometries were last prepared for a source one sample narrower (`changed` true): each
// plane's tables, plan and routine are rebuilt in blocks already held. Only the call is
// timed.
void RunPrepared(benchmark::State& state, Mode mode, Workload w, bool changed) {
  Pictures& p = PicturesFor(mode, w);
  const ImageDesc s = Describe(*p.src);
  const ImageDesc d = Describe(*p.dst);
  ImageDesc other = s;
  other.width0 -= 1;
  // Keeps the other width positive: a width of 1 would become 0, so 2 is taken instead. A source 2
  // samples wide, as in the 2 x 2 case, simply becomes 1.
  if (other.width0 < 1) other.width0 = s.width0 + 1;
  // Created in both modes but resized with only when `changed` is true; otherwise each iteration
  // makes its own context.
  ScalerContext* kept = ScalerCreate();
  for (auto _ : state) {
    ScalerContext* context = kept;
    if (changed) {
      // Moves the context back to the other width before every timed call. Without this the second
      // iteration would find the wanted geometry already prepared and time a cached call.
      ScalerResize(context, &other, &d);
    } else {
      context = ScalerCreate();
    }
    const auto start = std::chrono::steady_clock::now();
    const int32_t rows = ScalerResize(context, &s, &d);
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(rows);
    // Comes after the second clock reading, so that freeing is not timed, and before the failure
    // check, so that a fresh context is released on the way out of the loop too.
    if (!changed) ScalerDestroy(context);
    if (rows == 0) {
      state.SkipWithError("ScalerResize failed");
      break;
    }
    // Takes effect because the registrations of this runner ask for UseManualTime; the library's
    // own clock would also count creating, resetting and destroying the context.
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  ScalerDestroy(kept);
  SetCounters(state, mode, w);
}

// 500 frames of varied sizes, each to a thumbnail that fits 160 x 160 with its aspect
// kept, through one context (kaldrix) or one call each (the peers): a batch in which
// every geometry is new to the context.
struct Thumbnail {
  Workload w;
};

// Builds the list once from a fixed seed, so that every method in a run scales the same sizes in
// the same order.
const std::vector<Thumbnail>& Thumbnails() {
  static const std::vector<Thumbnail> kBatch = [] {
    std::vector<Thumbnail> batch;
    std::mt19937 rng(500);
    for (int i = 0; i < 500; ++i) {
      // Clearing the low bit makes the sizes even, so that the chroma planes are exactly half the
      // luma. The bounds are even, so the result stays within them.
      const int sw = std::uniform_int_distribution<int>(320, 1920)(rng) & ~1;
      const int sh = std::uniform_int_distribution<int>(240, 1080)(rng) & ~1;
      // The longer side becomes 160 and the other follows the aspect, rounded down to even. A 1920
      // x 1080 source gives 160 x 90; a 320 x 1080 one gives 160 * 320 / 1080 = 47, then 46, by
      // 160. The floor of 2 guards against an empty side, though these source ranges stay well
      // above it: the flattest, 1920 x 240, gives 20.
      const int dw = sw >= sh ? 160 : std::max(2, 160 * sw / sh) & ~1;
      const int dh = sw >= sh ? std::max(2, 160 * sh / sw) & ~1 : 160;
      batch.push_back(Thumbnail{{{sw, sh}, {dw, dh}}});
    }
    return batch;
  }();
  return kBatch;
}

// The batch's planes: each source a prefix of one 1920 x 1080 frame's planes, packed at its
// own width, each destination a prefix of one 160 x 160 frame's.
struct BatchImage {
  // Borrowed pointers into pictures that must outlive this struct. Rows are packed, so a plane's
  // width is also its stride.
  const uint8_t* src[3];
  int srcWidth[3], srcHeight[3];
  uint8_t* dst[3];
  int dstWidth[3], dstHeight[3];
};

// Describes one thumbnail's planes without copying samples. The workload must be no larger than
// the two pictures in either direction, or the planes would run past their ends; Thumbnails keeps
// within 1920 x 1080 and 160 x 160.
BatchImage BatchImageOf(const Picture& src, const Picture& dst, const Workload& w) {
  BatchImage b{};
  for (int k = 0; k < 3; ++k) {
    const int div = k == 0 ? 1 : 2;
    b.src[k] = src.data(k);
    // Luma is divided by 1, chroma by 2 rounded up: 1920 gives 960, and an odd 161 would give 81.
    b.srcWidth[k] = (w.src.width + div - 1) / div;
    b.srcHeight[k] = (w.src.height + div - 1) / div;
    b.dst[k] = dst.data(k);
    b.dstWidth[k] = (w.dst.width + div - 1) / div;
    b.dstHeight[k] = (w.dst.height + div - 1) / div;
  }
  return b;
}

enum class BatchMethod {
  kKaldrix,
  kYuvBilinear,
  kYuvLinear,
  kYuvSimdBilinear,
  kYuvSimdLinear,
  kOpenCv
};

// Scales one image with the chosen method. The context is used by kKaldrix alone, and its prepared
// state passes from one image to the next. Failure is reported by an exception, which RunBatch
// turns into a skipped benchmark.
void ScaleThumbnail(BatchMethod m, ScalerContext* context, const BatchImage& b) {
  switch (m) {
    case BatchMethod::kKaldrix: {
      // The same descriptor type serves source and destination and holds writable pointers, hence
      // the casts on the source planes.
      ImageDesc s{b.srcWidth[0],
                  b.srcHeight[0],
                  b.srcWidth[1],
                  b.srcHeight[1],
                  b.srcWidth[2],
                  b.srcHeight[2],
                  const_cast<uint8_t*>(b.src[0]),
                  const_cast<uint8_t*>(b.src[1]),
                  const_cast<uint8_t*>(b.src[2])};
      ImageDesc d{b.dstWidth[0],  b.dstHeight[0], b.dstWidth[1], b.dstHeight[1], b.dstWidth[2],
                  b.dstHeight[2], b.dst[0],       b.dst[1],      b.dst[2]};
      if (ScalerResize(context, &s, &d) == 0) throw std::runtime_error("ScalerResize failed");
      break;
    }
    case BatchMethod::kYuvBilinear:
    case BatchMethod::kYuvLinear: {
      const libyuv::FilterMode f =
          m == BatchMethod::kYuvBilinear ? libyuv::kFilterBilinear : libyuv::kFilterLinear;
      libyuv::I420Scale(b.src[0], b.srcWidth[0], b.src[1], b.srcWidth[1], b.src[2], b.srcWidth[2],
                        b.srcWidth[0], b.srcHeight[0], b.dst[0], b.dstWidth[0], b.dst[1],
                        b.dstWidth[1], b.dst[2], b.dstWidth[2], b.dstWidth[0], b.dstHeight[0], f);
      break;
    }
    case BatchMethod::kYuvSimdBilinear:
    case BatchMethod::kYuvSimdLinear: {
      const int f =
          m == BatchMethod::kYuvSimdBilinear ? libyuv::kFilterBilinear : libyuv::kFilterLinear;
      // The pointer is used unchecked because these two methods are registered only when
      // LoadYuvSimd has returned one.
      LoadYuvSimd()->i420Scale(b.src[0], b.srcWidth[0], b.src[1], b.srcWidth[1], b.src[2],
                               b.srcWidth[2], b.srcWidth[0], b.srcHeight[0], b.dst[0],
                               b.dstWidth[0], b.dst[1], b.dstWidth[1], b.dst[2], b.dstWidth[2],
                               b.dstWidth[0], b.dstHeight[0], f);
      break;
    }
    case BatchMethod::kOpenCv:
#if KALDRIX_BENCH_OPENCV
      for (int k = 0; k < 3; ++k) {
        const cv::Mat in(b.srcHeight[k], b.srcWidth[k], CV_8UC1, const_cast<uint8_t*>(b.src[k]));
        // Wraps the destination plane without copying. Size and type already match what cv::resize
        // produces, so it writes into this memory instead of allocating its own.
        cv::Mat out(b.dstHeight[k], b.dstWidth[k], CV_8UC1, b.dst[k]);
        cv::resize(in, out, out.size(), 0, 0, cv::INTER_LINEAR);
      }
#endif
      break;
  }
}

// Times the whole batch as one iteration, so the reported time is for 500 thumbnails, not for one.
void RunBatch(benchmark::State& state, BatchMethod m) {
  static Picture src(Mode::kFrame, Size{1920, 1080});
  static Picture dst(Mode::kFrame, Size{160, 160});
  static bool drawn = false;
  // The source is drawn once and then shared by every batch method and round.
  if (!drawn) {
    for (int k = 0; k < 3; ++k) {
      DrawTestCard(src.data(k), src.size(k).width, src.size(k).height, k);
    }
    drawn = true;
  }
#if KALDRIX_BENCH_OPENCV
  // Keeps OpenCV on one thread. The setting is global to the process.
  cv::setNumThreads(1);
#endif
  std::vector<BatchImage> images;
  // Plane pointers and sizes are worked out ahead of the loop, leaving just the scaling calls
  // inside it.
  for (const Thumbnail& t : Thumbnails()) images.push_back(BatchImageOf(src, dst, t.w));
  ScalerContext* context = ScalerCreate();
  try {
    for (auto _ : state) {
      for (const BatchImage& b : images) ScaleThumbnail(m, context, b);
      benchmark::ClobberMemory();
    }
  } catch (const std::exception& e) {
    // Execution goes on to the destroy call below, so the context is released after a failure as
    // well.
    state.SkipWithError(e.what());
  }
  ScalerDestroy(context);
}

// Source widths 1 to 64 to 4000 columns, 64 rows each way: every width is its own
// geometry, so a width that falls to a slower path shows against its neighbours.
const int kSweepColumns = 4000;
// The same row count on both sides means no vertical scaling, so differences between widths come
// from the horizontal work.
const int kSweepRows = 64;

}  // namespace

// Each round registers the full set again under the same names, which spreads a case's
// measurements over the run instead of taking them back to back.
void RegisterCliffBenchmarks(int rounds) {
  benchmark::AddCustomContext("processor", ProcessorName());
  benchmark::AddCustomContext("kaldrix_top_level", CpuLevelName(DetectCpuLevel()));
  std::vector<MethodInfo> peers;
  for (const MethodInfo& m : PeerMethods()) {
    if (IsCliffPeer(m.name)) peers.push_back(m);
  }
  const std::vector<MethodInfo>& levels = KaldrixLevelMethods();
  for (int round = 0; round < rounds; ++round) {
    for (const Cliff& c : Cliffs()) {
      const std::string prefix =
          std::string("cliffs/") + c.group + "/" + ModeName(c.mode) + "/" + WorkloadName(c.w) + "/";
      // The runner's arguments are copied at registration, so the strings and references here need
      // not outlive the loop. The full name is passed twice: once for the report and once as the
      // key in RunCached.
      auto add = [&](const std::string& method, Maker make) {
        benchmark::RegisterBenchmark((prefix + method).c_str(), RunCached, c.mode, c.w,
                                     prefix + method, make)
            ->Unit(benchmark::kMicrosecond);
      };
      for (const MethodInfo& m : levels) add(m.name, m.make);
      // The last argument picks the mode of RunPrepared: false times a new context, true a context
      // last used for another width.
      benchmark::RegisterBenchmark((prefix + "kaldrix_first").c_str(), RunPrepared, c.mode, c.w,
                                   false)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((prefix + "kaldrix_changed").c_str(), RunPrepared, c.mode, c.w,
                                   true)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
      for (const MethodInfo& m : peers) add(m.name, m.make);
    }

    const std::string batch = "cliffs/batch/frame/500 thumbnails/";
    std::vector<std::pair<const char*, BatchMethod>> batchMethods = {
        {"kaldrix", BatchMethod::kKaldrix},
        {"yuv_bilinear", BatchMethod::kYuvBilinear},
        {"yuv_linear", BatchMethod::kYuvLinear}};
    // The extra libyuv build is optional at run time; its two methods are left out when it does
    // not load.
    if (LoadYuvSimd()) {
      batchMethods.push_back({"yuv_simd_bilinear", BatchMethod::kYuvSimdBilinear});
      batchMethods.push_back({"yuv_simd_linear", BatchMethod::kYuvSimdLinear});
    }
#if KALDRIX_BENCH_OPENCV
    batchMethods.push_back({"cv_linear", BatchMethod::kOpenCv});
#endif
    for (const auto& m : batchMethods) {
      benchmark::RegisterBenchmark((batch + m.first).c_str(), RunBatch, m.second)
          ->Unit(benchmark::kMicrosecond);
    }

    // Every level against MMX over widths 1..80 (rows repeated 64 times), tall planes, and
    // horizontal reductions to 512:1.
    std::vector<Workload> levelSweep;
    for (int width = 1; width <= 80; ++width) levelSweep.push_back({{width, 32}, {width, 2048}});
    for (int width : {7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65}) {
      // Each source row serves about 2000 output rows here, so the cost of repeating short rows
      // dominates. The widths sit on and beside 8, 16, 32 and 64.
      levelSweep.push_back({{width, 100}, {width, 200000}});
    }
    // Doubles the ratio from 2 to 512, so sources run from 128 to 32768 samples wide, all reduced
    // to 64 with the height unchanged.
    for (int ratio = 2; ratio <= 512; ratio *= 2)
      levelSweep.push_back({{64 * ratio, 64}, {64, 64}});
    for (const Workload& w : levelSweep) {
      const std::string prefix = "cliffs/levelsweep/plane/" + WorkloadName(w) + "/";
      for (const MethodInfo& m : levels) {
        benchmark::RegisterBenchmark((prefix + m.name).c_str(), RunCached, Mode::kPlane, w,
                                     prefix + m.name, m.make)
            ->Unit(benchmark::kMicrosecond);
      }
    }

    for (int width = 1; width <= 64; ++width) {
      const Workload w{{width, kSweepRows}, {kSweepColumns, kSweepRows}};
      const std::string prefix = "cliffs/sweep/plane/" + WorkloadName(w) + "/";
      auto add = [&](const std::string& method, Maker make) {
        benchmark::RegisterBenchmark((prefix + method).c_str(), RunCached, Mode::kPlane, w,
                                     prefix + method, make)
            ->Unit(benchmark::kMicrosecond);
      };
      add(levels.front().name, levels.front().make);
      // With a single level, front and back are the same entry, and this check keeps it from being
      // registered twice.
      if (levels.size() > 1) add(levels.back().name, levels.back().make);
      for (const MethodInfo& m : peers) {
        if (strcmp(m.name, "copy") != 0 && strcmp(m.name, "sws_bilinear") != 0) add(m.name, m.make);
      }
    }
  }
}

}  // namespace bench
