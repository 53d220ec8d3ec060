/*
 * Times one-thread scaling of a drawn test card by kaldrix, and by OpenCV and zimg where they are
 * built in. Registration pairs each workload and channel count with a table of named makers. When
 * a benchmark runs, it looks up the pictures for its workload and the method object for its name,
 * both created on first use and kept in static maps, then hands them to the shared timing helper.
 * Methods therefore read the same source samples and write over a common destination, either
 * interleaved or as planes, and later rounds reuse what the first one built.
 */
#include "filters.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "dispatch/cpu_level.h"
#include "filter_runs.h"
#include "images.h"
#include "kaldrix.h"
#include "picture/test_card.h"

#if KALDRIX_BENCH_ZIMG
#include <zimg.h>
#endif
#if KALDRIX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace kaldrix;

namespace bench {
namespace {

const Workload kWorkloads[] = {
    {{4000, 3000}, {1000, 750}}, {{3840, 2160}, {1280, 720}},  {{1920, 1080}, {1280, 720}},
    {{1280, 720}, {1920, 1080}}, {{1920, 1080}, {3840, 2160}},
};
const int kChannels[] = {1, 3, 4};

// Interleaved samples, 64-byte aligned and packed, as decoders hand out pictures (rows
// padded to `rowAlign` bytes where a peer needs that).
class Interleaved {
 public:
  // The stride is the packed row rounded up to a multiple of rowAlign. With 1000 samples and
  // rowAlign 64 it is (1000 + 63) / 64 * 64 = 1024; with the default of 1 it stays at width times
  // channels.
  Interleaved(Size size, int channels, ptrdiff_t rowAlign = 1)
      : size_(size),
        channels_(channels),
        stride_((static_cast<ptrdiff_t>(size.width) * channels + rowAlign - 1) / rowAlign *
                rowAlign) {
    // aligned_alloc wants a multiple of the alignment: 1000 x 750 with 3 channels is 2250000
    // bytes, which becomes 2250048. The tail beyond bytes() belongs to no row.
    const size_t n = (bytes() + 63) & ~size_t{63};
    data_ = static_cast<uint8_t*>(aligned_alloc(64, n));
    if (!data_) throw std::bad_alloc();
    // Writing the whole buffer also makes the system map its pages now, not during a timed run.
    memset(data_, 0, n);
  }
  // The object owns data_ and frees it, so a copy would free the same buffer twice.
  Interleaved(const Interleaved&) = delete;
  Interleaved& operator=(const Interleaved&) = delete;
  ~Interleaved() { free(data_); }

  // Gives a writable pointer even from a const object, which is how the methods below write to a
  // destination they hold by const reference.
  uint8_t* data() const { return data_; }
  Size size() const { return size_; }
  int channels() const { return channels_; }
  ptrdiff_t stride() const { return stride_; }
  size_t bytes() const { return static_cast<size_t>(stride()) * size_.height; }

  // The test card's colour channels, and a ramp as the fourth.
  void DrawCard() {
    const kscale::Picture card = kscale::MakeTestCard(size_.width, size_.height);
    for (int y = 0; y < size_.height; ++y) {
      uint8_t* row = data_ + y * stride();
      for (int x = 0; x < size_.width; ++x) {
        for (int c = 0; c < channels_; ++c) {
          // The card has three samples per pixel whatever channels_ is, so its index steps by 3; a
          // one-channel picture gets the card's first channel only. The ramp runs from 0 at the
          // left edge to 254 at the right for widths of 255 and more.
          row[x * channels_ + c] =
              c < 3 ? card.Row(y)[x * 3 + c] : static_cast<uint8_t>(x * 255 / size_.width);
        }
      }
    }
  }

 private:
  Size size_;
  int channels_;
  ptrdiff_t stride_;
  uint8_t* data_ = nullptr;
};

// The same samples as planes, one per channel: what a planar peer scales. zimg needs each
// row to start 64 bytes after the last (its AVX-512 alignment, also asked of AVX2 code).
struct Planes {
  std::vector<std::unique_ptr<Interleaved>> plane;
  // With `fill` false the planes are only allocated and zeroed, which is enough for a destination;
  // `from` then supplies just the size and the channel count.
  Planes(const Interleaved& from, bool fill) {
    const Size size = from.size();
    for (int c = 0; c < from.channels(); ++c) {
      plane.push_back(std::make_unique<Interleaved>(size, 1, 64));
      if (!fill) continue;
      for (int y = 0; y < size.height; ++y) {
        uint8_t* out = plane.back()->data() + y * plane.back()->stride();
        const uint8_t* in = from.data() + y * from.stride();
        // Picks channel c out of the interleaved row: with 3 channels and c = 1, the plane's
        // samples 0, 1, 2 come from bytes 1, 4, 7.
        for (int x = 0; x < size.width; ++x) out[x] = in[x * from.channels() + c];
      }
    }
  }
};

struct Set {
  std::unique_ptr<Interleaved> src, dst;
  std::unique_ptr<Planes> srcPlanes, dstPlanes;
};

// An empty src marks an entry that the map has just made, and only then are the pictures built.
// References into a std::map stay valid as more entries are added, so the result can be kept while
// other workloads are inserted. The pictures live until the program ends.
Set& SetFor(const Workload& w, int channels) {
  static std::map<std::string, Set> cache;
  Set& s = cache[WorkloadName(w) + "/" + std::to_string(channels)];
  if (!s.src) {
    s.src = std::make_unique<Interleaved>(w.src, channels);
    s.dst = std::make_unique<Interleaved>(w.dst, channels);
    s.src->DrawCard();
    s.srcPlanes = std::make_unique<Planes>(*s.src, true);
    s.dstPlanes = std::make_unique<Planes>(*s.dst, false);
  }
  return s;
}

// Run scales the whole set once and reports failure by throwing. TimeMethod turns an exception
// from the maker or from the untimed first run into a skipped benchmark.
class FilterMethod {
 public:
  virtual ~FilterMethod() = default;
  virtual void Run(Set& s) = 0;
};

// kaldrix_scale on one thread, the level capped where asked (kCpuLevelCount: the level the
// library picks). The cap is process-wide; the benchmark runs one method at a time.
class Kaldrix : public FilterMethod {
 public:
  Kaldrix(kaldrix_filter filter, CpuLevel level)
      : level_(level), scaler_(CreateFilterScaler(filter)) {}
  ~Kaldrix() override { kaldrix_scaler_destroy(scaler_); }
  void Run(Set& s) override {
    const Interleaved& a = *s.src;
    const Interleaved& b = *s.dst;
    const kaldrix_src_plane in = {a.data(), a.stride(), a.size().width, a.size().height,
                                  a.channels()};
    const kaldrix_dst_plane out = {b.data(), b.stride(), b.size().width, b.size().height,
                                   b.channels()};
    // Held for this one call only, so that a capped method does not slow the methods that run
    // after it. The scaler itself was created without the cap.
    ScopedCpuLevelCap cap(level_);
    const kaldrix_status status = kaldrix_scale(scaler_, &in, &out, 1);
    if (status != KALDRIX_OK) throw std::runtime_error(kaldrix_status_text(status));
  }

 private:
  CpuLevel level_;
  kaldrix_scaler* scaler_ = nullptr;
};

#if KALDRIX_BENCH_OPENCV
// cv::resize on the interleaved picture, one thread.
class OpenCv : public FilterMethod {
 public:
  // The thread count is a setting of the whole OpenCV library, not of this object.
  explicit OpenCv(int interpolation) : interpolation_(interpolation) { cv::setNumThreads(1); }
  void Run(Set& s) override {
    const Interleaved& a = *s.src;
    const Interleaved& b = *s.dst;
    // The matrices wrap the existing buffers without copying. No step is given, so OpenCV takes
    // the rows as packed, which holds for src and dst because SetFor makes them with the default
    // rowAlign.
    const cv::Mat in(a.size().height, a.size().width, CV_8UC(a.channels()), a.data());
    cv::Mat out(b.size().height, b.size().width, CV_8UC(b.channels()), b.data());
    cv::resize(in, out, out.size(), 0, 0, interpolation_);
    // cv::resize allocates a new buffer if the output's size or type does not fit. The result
    // would then miss the set's destination and the time would include the allocation, so a
    // changed pointer counts as a failure.
    if (out.data != b.data()) throw std::runtime_error("cv::resize reallocated");
  }

 private:
  int interpolation_;
};
#endif

#if KALDRIX_BENCH_ZIMG
// zimg on each plane of the planar copy, with its AVX2 code: bicubic with b = 0, c = 0.5
// (Keys' a = -0.5) or Lanczos with 3 taps. One graph serves every plane of a workload.
class Zimg : public FilterMethod {
 public:
  // The graph is bound to the two plane sizes given here, so an object serves one workload only.
  // The scratch size is known once the graph is built, hence the order.
  Zimg(const Workload& w, zimg_resample_filter_e filter, double a, double b) {
    size_t tmp = 0;
    graph_ = BuildZimgGraph(w.src, w.dst, ZIMG_PIXEL_BYTE, 8, filter, a, b, &tmp);
    tmp_ = aligned_alloc(64, (tmp + 63) & ~size_t{63});
    if (!tmp_) throw std::bad_alloc();
  }
  ~Zimg() override {
    zimg_filter_graph_free(graph_);
    free(tmp_);
  }
  void Run(Set& s) override {
    // The planes go through one after another, which lets them share one graph and one scratch
    // buffer. A picture of 3 channels costs three calls per timed iteration.
    for (size_t k = 0; k < s.srcPlanes->plane.size(); ++k) {
      const Interleaved& a = *s.srcPlanes->plane[k];
      const Interleaved& b = *s.dstPlanes->plane[k];
      zimg_image_buffer_const in = {ZIMG_API_VERSION, {}};
      zimg_image_buffer out = {ZIMG_API_VERSION, {}};
      in.plane[0] = {a.data(), a.stride(), ZIMG_BUFFER_MAX};
      out.plane[0] = {b.data(), b.stride(), ZIMG_BUFFER_MAX};
      if (zimg_filter_graph_process(graph_, &in, &out, tmp_, nullptr, nullptr, nullptr, nullptr) !=
          ZIMG_ERROR_SUCCESS) {
        throw std::runtime_error("zimg_filter_graph_process failed");
      }
    }
  }

 private:
  zimg_filter_graph* graph_ = nullptr;
  void* tmp_ = nullptr;
};
#endif

using Maker = std::unique_ptr<FilterMethod> (*)(const Workload& w);

// Filter and level are template arguments so that each instance is a plain function that fits
// Maker. The workload goes unused because the scaler gets its sizes from the planes at each call.
template <kaldrix_filter kFilter, CpuLevel kLevel>
std::unique_ptr<FilterMethod> MakeKaldrix(const Workload&) {
  return std::make_unique<Kaldrix>(kFilter, kLevel);
}

#if KALDRIX_BENCH_OPENCV
template <int kInterpolation>
std::unique_ptr<FilterMethod> MakeOpenCv(const Workload&) {
  return std::make_unique<OpenCv>(kInterpolation);
}
#endif

#if KALDRIX_BENCH_ZIMG
std::unique_ptr<FilterMethod> MakeZimgBicubic(const Workload& w) {
  return std::make_unique<Zimg>(w, ZIMG_RESIZE_BICUBIC, 0.0, 0.5);
}
// Lanczos takes its number of taps from the first parameter; the second has no effect on it.
std::unique_ptr<FilterMethod> MakeZimgLanczos(const Workload& w) {
  return std::make_unique<Zimg>(w, ZIMG_RESIZE_LANCZOS, 3.0, 0.0);
}
#endif

struct Named {
  const char* name;
  Maker make;
};

// The methods of the tables: kaldrix's four filters at the level it picks and at MMX, then
// the peers.
std::vector<Named> Methods() {
  std::vector<Named> methods = {
      {"kaldrix_exact", MakeKaldrix<KALDRIX_FILTER_EXACT, kCpuLevelCount>},
      {"kaldrix_area", MakeKaldrix<KALDRIX_FILTER_AREA, kCpuLevelCount>},
      {"kaldrix_cubic", MakeKaldrix<KALDRIX_FILTER_CUBIC, kCpuLevelCount>},
      {"kaldrix_lanczos", MakeKaldrix<KALDRIX_FILTER_LANCZOS, kCpuLevelCount>},
      {"kaldrix_area_mmx", MakeKaldrix<KALDRIX_FILTER_AREA, kCpuMmx>},
      {"kaldrix_cubic_mmx", MakeKaldrix<KALDRIX_FILTER_CUBIC, kCpuMmx>},
      {"kaldrix_lanczos_mmx", MakeKaldrix<KALDRIX_FILTER_LANCZOS, kCpuMmx>},
  };
#if KALDRIX_BENCH_OPENCV
  methods.push_back({"cv_linear", MakeOpenCv<cv::INTER_LINEAR>});
  methods.push_back({"cv_area", MakeOpenCv<cv::INTER_AREA>});
  methods.push_back({"cv_cubic", MakeOpenCv<cv::INTER_CUBIC>});
  methods.push_back({"cv_lanczos4", MakeOpenCv<cv::INTER_LANCZOS4>});
#endif
#if KALDRIX_BENCH_ZIMG
  methods.push_back({"zimg_bicubic", MakeZimgBicubic});
  methods.push_back({"zimg_lanczos", MakeZimgLanczos});
#endif
  return methods;
}

// The parameters are taken by value because the benchmark runs after the registering function and
// its locals are gone. The set is fetched before TimeMethod starts, so drawing the card is not
// timed. The key holds workload, channels and method, so a later round finds the object already
// made; if the maker threw, the entry is still null and the next round tries again.
void Run(benchmark::State& state, Workload w, int channels, std::string key, Maker make) {
  static std::map<std::string, std::unique_ptr<FilterMethod>> made;
  Set& s = SetFor(w, channels);
  TimeMethod(
      state, made[key], [&] { return make(w); }, s, w.dst);
}

}  // namespace

void RegisterFilterBenchmarks(int rounds) {
  AddFilterContext();
  const std::vector<Named> methods = Methods();
  // Each round registers the same names again, and the repeated key leads back to the same method
  // object. The seven kaldrix methods alone give 5 * 3 * 7 = 105 benchmarks a round; with `rounds`
  // at 0 only the context lines are added.
  for (int round = 0; round < rounds; ++round) {
    for (const Workload& w : kWorkloads) {
      for (int channels : kChannels) {
        const std::string prefix =
            "filters/" + WorkloadName(w) + "/" + std::to_string(channels) + "ch/";
        for (const Named& m : methods) {
          benchmark::RegisterBenchmark((prefix + m.name).c_str(), Run, w, channels, prefix + m.name,
                                       m.make)
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
}

}  // namespace bench
