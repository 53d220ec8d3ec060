/*
 * Times one-thread scaling of synthetic pictures by kaldrix's filters at chosen processor levels,
 * and by zimg where it is built in. Registration crosses the workloads with 1, 3 and 4 channels
 * and passes each combination by value to one of two run functions. Each run makes its own input,
 * output and scaler before the timed loop and releases them after it, so runs share no buffers. A
 * kaldrix run scales interleaved samples in one call per iteration, while a zimg run makes one
 * call per channel on separate planes.
 */
#include "filter_speed.h"

#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "dispatch/cpu_level.h"
#include "kaldrix.h"

#if KALDRIX_BENCH_ZIMG
#include <zimg.h>
#endif

namespace bench {

namespace {

using namespace kaldrix;

struct Workload {
  int srcWidth, srcHeight, dstWidth, dstHeight;
};

// Per side, the first three shrink by 4, 3 and 1.5 and the last two enlarge by 1.5 and 2.
const Workload kWorkloads[] = {
    {4000, 3000, 1000, 750}, {3840, 2160, 1280, 720},  {1920, 1080, 1280, 720},
    {1280, 720, 1920, 1080}, {1920, 1080, 3840, 2160},
};

// The seed is fixed, so equal byte counts give equal pictures and timings stay comparable from one
// run of the program to the next.
std::vector<uint8_t> Picture(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  uint32_t x = 12345;
  for (size_t i = 0; i < bytes; ++i) {
    x = x * 1103515245u + 12345u;
    // The ramp rises by one every 7 bytes up to 199, and the top four bits of x add 0 to 15. The
    // sum is at most 214, so the cast to a byte loses nothing.
    v[i] = static_cast<uint8_t>((i / 7 % 200) + (x >> 28));
  }
  return v;
}

void RunKaldrix(benchmark::State& state, Workload w, int channels, kaldrix_filter filter,
                CpuLevel level) {
  // Set before the scaler is created, so that both its creation and the timed calls happen under
  // the cap.
  ScopedCpuLevelCap cap(level);
  const std::vector<uint8_t> in = Picture(size_t(w.srcWidth) * w.srcHeight * channels);
  std::vector<uint8_t> out(size_t(w.dstWidth) * w.dstHeight * channels);
  kaldrix_scaler* scaler = nullptr;
  kaldrix_scaler_create(&scaler, 1);
  kaldrix_scaler_set_filter(scaler, filter);
  // Rows are packed, so the stride is width times channels: 1280 pixels of 3 channels take 3840
  // bytes.
  const kaldrix_src_plane s = {in.data(), w.srcWidth * channels, w.srcWidth, w.srcHeight, channels};
  const kaldrix_dst_plane d = {out.data(), w.dstWidth * channels, w.dstWidth, w.dstHeight,
                               channels};
  for (auto _ : state) {
    if (kaldrix_scale(scaler, &s, &d, 1) != KALDRIX_OK) state.SkipWithError("refused");
    benchmark::DoNotOptimize(out.data());
  }
  kaldrix_scaler_destroy(scaler);
}

#if KALDRIX_BENCH_ZIMG
// zimg scales one plane per call: the picture's channels as that many planes.
void RunZimg(benchmark::State& state, Workload w, int channels, bool lanczos) {
  zimg_image_format from, to;
  zimg_image_format_default(&from, ZIMG_API_VERSION);
  zimg_image_format_default(&to, ZIMG_API_VERSION);
  from.width = w.srcWidth;
  from.height = w.srcHeight;
  to.width = w.dstWidth;
  to.height = w.dstHeight;
  from.pixel_type = to.pixel_type = ZIMG_PIXEL_BYTE;
  from.pixel_range = to.pixel_range = ZIMG_RANGE_FULL;
  zimg_graph_builder_params params;
  zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
  // The two parameters depend on the filter: bicubic reads them as b = 0 and c = 0.5, while
  // Lanczos takes its 3 taps from the first and ignores the second.
  params.resample_filter = lanczos ? ZIMG_RESIZE_LANCZOS : ZIMG_RESIZE_BICUBIC;
  params.filter_param_a = lanczos ? 3 : 0;
  params.filter_param_b = 0.5;
  params.cpu_type = ZIMG_CPU_AUTO;
  zimg_filter_graph* graph = zimg_filter_graph_build(&from, &to, &params);
  size_t tmpBytes = 0;
  zimg_filter_graph_get_tmp_size(graph, &tmpBytes);
  // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes of scratch would
  // become 128.
  void* tmp = aligned_alloc(64, (tmpBytes + 63) / 64 * 64);
  // Each row must start on a 64-byte boundary: a width of 1000 gives a stride of 1024, 4000 gives
  // 4032, and 1280 stays as it is.
  const size_t srcStride = (w.srcWidth + 63) / 64 * 64, dstStride = (w.dstWidth + 63) / 64 * 64;
  std::vector<uint8_t*> srcs, dsts;
  // Filled over the row padding too, so the copy below can run straight through the buffer. The
  // planes of all channels get these same samples.
  const std::vector<uint8_t> picture = Picture(srcStride * w.srcHeight);
  for (int c = 0; c < channels; ++c) {
    srcs.push_back(static_cast<uint8_t*>(aligned_alloc(64, srcStride * w.srcHeight)));
    dsts.push_back(static_cast<uint8_t*>(aligned_alloc(64, dstStride * w.dstHeight)));
    for (size_t i = 0; i < srcStride * w.srcHeight; ++i) srcs[c][i] = picture[i];
  }
  for (auto _ : state) {
    for (int c = 0; c < channels; ++c) {
      zimg_image_buffer_const src = {ZIMG_API_VERSION, {}};
      zimg_image_buffer dst = {ZIMG_API_VERSION, {}};
      src.plane[0].data = srcs[c];
      src.plane[0].stride = static_cast<ptrdiff_t>(srcStride);
      // ZIMG_BUFFER_MAX tells zimg that the buffer holds the whole plane, not a ring of lines
      // whose row numbers wrap.
      src.plane[0].mask = ZIMG_BUFFER_MAX;
      dst.plane[0].data = dsts[c];
      dst.plane[0].stride = static_cast<ptrdiff_t>(dstStride);
      dst.plane[0].mask = ZIMG_BUFFER_MAX;
      zimg_filter_graph_process(graph, &src, &dst, tmp, nullptr, nullptr, nullptr, nullptr);
    }
    benchmark::DoNotOptimize(dsts[0]);
  }
  for (int c = 0; c < channels; ++c) {
    free(srcs[c]);
    free(dsts[c]);
  }
  free(tmp);
  zimg_filter_graph_free(graph);
}
#endif

}  // namespace

void RegisterFilterLevelBenchmarks() {
  struct Method {
    const char* name;
    kaldrix_filter filter;
    CpuLevel level;
  };
  const Method methods[] = {
      {"exact", KALDRIX_FILTER_EXACT, kCpuLevelCount},
      {"area", KALDRIX_FILTER_AREA, kCpuLevelCount},
      {"cubic", KALDRIX_FILTER_CUBIC, kCpuLevelCount},
      {"lanczos", KALDRIX_FILTER_LANCZOS, kCpuLevelCount},
      {"area_sse2", KALDRIX_FILTER_AREA, kCpuSse2},
      {"lanczos_sse2", KALDRIX_FILTER_LANCZOS, kCpuSse2},
      {"area_mmx", KALDRIX_FILTER_AREA, kCpuMmx},
      {"lanczos_mmx", KALDRIX_FILTER_LANCZOS, kCpuMmx},
  };
  for (const Workload& w : kWorkloads) {
    for (int channels : {1, 3, 4}) {
      const std::string prefix = "filter-levels/" + std::to_string(w.srcWidth) + "x" +
                                 std::to_string(w.srcHeight) + "->" + std::to_string(w.dstWidth) +
                                 "x" + std::to_string(w.dstHeight) + "/c" +
                                 std::to_string(channels) + "/";
      for (const Method& m : methods) {
        // Levels above the processor's own are left out. kCpuLevelCount stands for no cap, so it
        // is let through before the comparison.
        if (m.level != kCpuLevelCount && m.level > DetectCpuLevel()) continue;
        benchmark::RegisterBenchmark((prefix + "kaldrix_" + m.name).c_str(), RunKaldrix, w,
                                     channels, m.filter, m.level)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
#if KALDRIX_BENCH_ZIMG
      benchmark::RegisterBenchmark((prefix + "zimg_bicubic").c_str(), RunZimg, w, channels, false)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark((prefix + "zimg_lanczos").c_str(), RunZimg, w, channels, true)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
#endif
    }
  }
}

}  // namespace bench
