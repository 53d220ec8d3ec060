/*
 * Registers benchmarks of 16-bit and 10-bit scaling for kaldrix and its peers. SetFor builds and
 * keeps the source and destination pictures of a workload and kind, each in three layouts, and a
 * DeepMethod reads the layout that its library takes. Run ties the two together: it fetches the
 * pictures, then hands TimeMethod a lasting slot for the method and a way to make it. Makers are
 * plain function pointers, so filters, levels and flags are fixed as template arguments or inside
 * the function. Methods report failure by throwing.
 */
#include "deep.h"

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

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <libyuv/scale.h>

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

// In order: doubling, halving, a 3:2 reduction and a 4:1 reduction, with the aspect kept in each.
const Workload kWorkloads[] = {
    {{1920, 1080}, {3840, 2160}},
    {{3840, 2160}, {1920, 1080}},
    {{1920, 1080}, {1280, 720}},
    {{4000, 3000}, {1000, 750}},
};

// The kind decides the layout: one plane of one channel, one plane of four interleaved channels,
// or a full-size plane with two half-size ones at 10 bits.
enum Kind { kGrey, kRgba, kI010 };
const Kind kKinds[] = {kGrey, kRgba, kI010};
const char* KindName(Kind k) { return k == kGrey ? "grey16" : k == kRgba ? "rgba64" : "i010"; }

// One plane of samples of either size, rows 64-byte aligned (as zimg asks), zeroed.
class Plane {
 public:
  // Rows are padded to a multiple of 64 bytes: 1000 grey 16-bit samples take 2000 bytes and get a
  // stride of 2048. Every row then starts aligned, and the total is a multiple of 64, which
  // aligned_alloc requires of its size.
  Plane(int width, int height, int channels, int sampleBytes)
      : width_(width),
        height_(height),
        channels_(channels),
        stride_((static_cast<ptrdiff_t>(width) * channels * sampleBytes + 63) & ~ptrdiff_t{63}) {
    const size_t n = static_cast<size_t>(stride_) * height;
    data_ = static_cast<uint8_t*>(aligned_alloc(64, n));
    if (!data_) throw std::bad_alloc();
    // Also touches the memory ahead of timing, so that a destination's first-use page faults do
    // not fall on whichever method runs first.
    memset(data_, 0, n);
  }
  // The object owns its block and frees it once, so a copy would free it twice.
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;
  ~Plane() { free(data_); }

  uint8_t* bytes(int y) const { return data_ + y * stride_; }
  // Meant for planes made with two bytes per sample. The stride is in bytes and always even, so
  // every row start is aligned for a 16-bit sample.
  uint16_t* words(int y) const { return reinterpret_cast<uint16_t*>(bytes(y)); }
  int width() const { return width_; }
  int height() const { return height_; }
  int channels() const { return channels_; }
  ptrdiff_t stride() const { return stride_; }

 private:
  int width_, height_, channels_;
  ptrdiff_t stride_;
  uint8_t* data_ = nullptr;
};

typedef std::vector<std::unique_ptr<Plane>> Planes;

// A picture of a kind at one size in every form a method takes: its 16-bit planes as
// given (one interleaved plane, or the three of I010), the same as one-channel planes (a
// planar peer's), and the 8-bit picture of the same geometry for kaldrix_scale.
struct Picture16 {
  // Plane counts differ by kind: RGBA has one deep plane, four split and one of bytes; I010 has
  // three of each; grey has one of each.
  Planes deep, split, bytes;
  // Significant bits of a deep or split sample, held in the low end of the 16-bit word.
  int bits;
};

// The test card's colours (a ramp as the fourth channel) in the high byte, a ramp in the
// low one, so that every bit of the samples varies; 10 bits keep the top ten.
void Draw(Kind kind, Size size, Picture16* p, bool fill) {
  // Appends planes to `p`, which must start empty. With `fill` false the planes are allocated and
  // left at zero, which is enough for a destination.
  p->bits = kind == kI010 ? 10 : 16;
  const int channels = kind == kRgba ? 4 : 1;
  std::vector<Size> sizes = {size};
  // Chroma sizes round up: 1000 x 750 luma goes with 500 x 375 chroma.
  if (kind == kI010) sizes.assign({size, {(size.width + 1) / 2, (size.height + 1) / 2}});
  const int planes = kind == kI010 ? 3 : 1;
  for (int q = 0; q < planes; ++q) {
    // Plane 0 takes the full size, planes 1 and 2 the shared chroma size.
    const Size s = sizes[q == 0 ? 0 : 1];
    p->deep.push_back(std::make_unique<Plane>(s.width, s.height, channels, 2));
    p->bytes.push_back(std::make_unique<Plane>(s.width, s.height, channels, 1));
    for (int c = 0; c < channels; ++c) {
      p->split.push_back(std::make_unique<Plane>(s.width, s.height, 1, 2));
    }
    if (!fill) continue;
    // The card is drawn at the plane's own size instead of being scaled down, so its one-sample
    // detail is present in the chroma planes too.
    const kscale::Picture card = kscale::MakeTestCard(s.width, s.height);
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        for (int c = 0; c < channels; ++c) {
          const int colour = kind == kI010 ? q : c;
          // An I010 plane takes the card channel of its own number, an interleaved plane one per
          // channel. The fourth RGBA channel is a ramp from 0 at the left to 254 at the right
          // edge.
          const int high = colour < 3 ? card.Row(y)[x * 3 + colour] : x * 255 / s.width;
          // The shift drops the low bits that a 10-bit sample has no room for. With high 200, x 5
          // and y 1 the low byte is 8, giving 51208; shifted right by 6 that is 800. At 16 bits
          // the shift is 0.
          const uint16_t value =
              static_cast<uint16_t>((high << 8 | ((x + 3 * y) & 0xFF)) >> (16 - p->bits));
          p->deep[q]->words(y)[x * channels + c] = value;
          // Numbers channels across planes: RGBA fills split planes 0 to 3 from its one plane,
          // I010 fills 0 to 2 from its three.
          p->split[q * channels + c]->words(y)[x] = value;
          p->bytes[q]->bytes(y)[x * channels + c] = static_cast<uint8_t>(high);
        }
      }
    }
  }
}

struct Set {
  Picture16 src, dst;
};

// Returns the pictures for a workload and kind, drawing them on first use and keeping them until
// the process ends. All methods and rounds share them, so a destination holds whatever the last
// method wrote; its contents must not be relied on.
Set& SetFor(const Workload& w, Kind kind) {
  static std::map<std::string, std::unique_ptr<Set>> cache;
  std::unique_ptr<Set>& s = cache[WorkloadName(w) + "/" + KindName(kind)];
  if (!s) {
    s = std::make_unique<Set>();
    Draw(kind, w.src, &s->src, true);
    Draw(kind, w.dst, &s->dst, false);
  }
  return *s;
}

// One way to scale a set. Run scales the whole picture once, from `src` to `dst`, and is the work
// being timed.
class DeepMethod {
 public:
  virtual ~DeepMethod() = default;
  virtual void Run(Set& s) = 0;
};

// kaldrix_scale16 (or, with `eight`, kaldrix_scale on the 8-bit picture of the same
// geometry) on one thread, the level capped where asked (kCpuLevelCount: the library's).
class Kaldrix : public DeepMethod {
 public:
  Kaldrix(kaldrix_filter filter, CpuLevel level, bool eight)
      : level_(level), eight_(eight), scaler_(CreateFilterScaler(filter)) {}
  ~Kaldrix() override { kaldrix_scaler_destroy(scaler_); }
  void Run(Set& s) override {
    // The cap covers this call and ends with it, so it does not carry over to methods that run
    // later.
    ScopedCpuLevelCap cap(level_);
    kaldrix_status status;
    // One plane for grey and RGBA, three for I010, which is why the arrays below have three
    // entries.
    const int32_t n = static_cast<int32_t>(s.src.deep.size());
    if (eight_) {
      kaldrix_src_plane in[3];
      kaldrix_dst_plane out[3];
      for (int32_t q = 0; q < n; ++q) {
        const Plane& a = *s.src.bytes[q];
        const Plane& b = *s.dst.bytes[q];
        // Pointer, stride in bytes, width, height and channels; the same order is used for all
        // four descriptor arrays.
        in[q] = {a.bytes(0), a.stride(), a.width(), a.height(), a.channels()};
        out[q] = {b.bytes(0), b.stride(), b.width(), b.height(), b.channels()};
      }
      status = kaldrix_scale(scaler_, in, out, n);
    } else {
      kaldrix_src_plane16 in[3];
      kaldrix_dst_plane16 out[3];
      for (int32_t q = 0; q < n; ++q) {
        const Plane& a = *s.src.deep[q];
        const Plane& b = *s.dst.deep[q];
        in[q] = {a.words(0), a.stride(), a.width(), a.height(), a.channels()};
        out[q] = {b.words(0), b.stride(), b.width(), b.height(), b.channels()};
      }
      // The bit count tells the library the sample range: 10 for I010, 16 otherwise.
      status = kaldrix_scale16(scaler_, in, out, n, s.src.bits);
    }
    if (status != KALDRIX_OK) throw std::runtime_error(kaldrix_status_text(status));
  }

 private:
  CpuLevel level_;
  bool eight_;
  kaldrix_scaler* scaler_ = nullptr;
};

// libyuv's ScalePlane_16 (grey) and I420Scale_16 (I010); it has no 16-bit RGBA scaler.
class Libyuv : public DeepMethod {
 public:
  explicit Libyuv(libyuv::FilterMode filter) : filter_(filter) {}
  void Run(Set& s) override {
    const Planes& a = s.src.deep;
    const Planes& b = s.dst.deep;
    // libyuv counts 16-bit strides in samples, so the byte stride is halved: 2048 becomes 1024.
    auto stride = [](const Plane& p) { return static_cast<int>(p.stride() / 2); };
    // A single plane is taken as grey. An RGBA set has one plane too, so it must not reach this
    // class; MakeLibyuv returns null for it.
    if (a.size() == 1) {
      libyuv::ScalePlane_16(a[0]->words(0), stride(*a[0]), a[0]->width(), a[0]->height(),
                            b[0]->words(0), stride(*b[0]), b[0]->width(), b[0]->height(), filter_);
      return;
    }
    libyuv::I420Scale_16(a[0]->words(0), stride(*a[0]), a[1]->words(0), stride(*a[1]),
                         a[2]->words(0), stride(*a[2]), a[0]->width(), a[0]->height(),
                         b[0]->words(0), stride(*b[0]), b[1]->words(0), stride(*b[1]),
                         b[2]->words(0), stride(*b[2]), b[0]->width(), b[0]->height(), filter_);
  }

 private:
  libyuv::FilterMode filter_;
};

// libswscale, one thread (its default): gray16le, rgba64le or yuv420p10le.
class Swscale : public DeepMethod {
 public:
  // The context is bound to the sizes and format given here, so an instance can serve only sets of
  // the same workload and kind.
  Swscale(const Workload& w, Kind kind, int flags) {
    const AVPixelFormat format = kind == kGrey   ? AV_PIX_FMT_GRAY16LE
                                 : kind == kRgba ? AV_PIX_FMT_RGBA64LE
                                                 : AV_PIX_FMT_YUV420P10LE;
    context_ = sws_getContext(w.src.width, w.src.height, format, w.dst.width, w.dst.height, format,
                              flags, nullptr, nullptr, nullptr);
    if (!context_) throw std::runtime_error("sws_getContext failed");
  }
  ~Swscale() override { sws_freeContext(context_); }
  void Run(Set& s) override {
    // swscale reads arrays of four planes; the entries that a format does not use stay null with
    // stride 0.
    const uint8_t* in[4] = {};
    uint8_t* out[4] = {};
    int inStride[4] = {}, outStride[4] = {};
    for (size_t q = 0; q < s.src.deep.size(); ++q) {
      in[q] = s.src.deep[q]->bytes(0);
      inStride[q] = static_cast<int>(s.src.deep[q]->stride());
      out[q] = s.dst.deep[q]->bytes(0);
      outStride[q] = static_cast<int>(s.dst.deep[q]->stride());
    }
    // The slice starts at row 0 and spans the full height, so one call produces the whole picture.
    sws_scale(context_, in, inStride, 0, s.src.deep[0]->height(), out, outStride);
  }

 private:
  SwsContext* context_ = nullptr;
};

#if KALDRIX_BENCH_OPENCV
// cv::resize on CV_16U planes (the 16-bit picture as given; I010 plane by plane), one
// thread: the library that Python's cv2 wraps.
class OpenCv : public DeepMethod {
 public:
  explicit OpenCv(int interpolation) : interpolation_(interpolation) { cv::setNumThreads(1); }
  void Run(Set& s) override {
    for (size_t q = 0; q < s.src.deep.size(); ++q) {
      const Plane& a = *s.src.deep[q];
      const Plane& b = *s.dst.deep[q];
      const cv::Mat in(a.height(), a.width(), CV_16UC(a.channels()), a.bytes(0), a.stride());
      cv::Mat out(b.height(), b.width(), CV_16UC(b.channels()), b.bytes(0), b.stride());
      cv::resize(in, out, out.size(), 0, 0, interpolation_);
      // cv::resize allocates a new matrix when the one it is given does not fit. The result would
      // then miss the destination plane and the time would include the allocation, so this counts
      // as an error.
      if (out.data != b.bytes(0)) throw std::runtime_error("cv::resize reallocated");
    }
  }

 private:
  int interpolation_;
};
#endif

#if KALDRIX_BENCH_ZIMG
// zimg on each one-channel plane (16-bit words, or 10 bits for I010) with its AVX2 path:
// bicubic with b = 0, c = 0.5 or Lanczos with 3 taps; one graph per plane size.
class Zimg : public DeepMethod {
 public:
  Zimg(zimg_resample_filter_e filter, double a, double b) : filter_(filter), a_(a), b_(b) {}
  ~Zimg() override {
    for (auto& g : graphs_) zimg_filter_graph_free(g.second);
    // The scratch block is shared by all graphs of this object and freed once, after them.
    free(tmp_);
  }
  void Run(Set& s) override {
    for (size_t q = 0; q < s.src.split.size(); ++q) {
      const Plane& a = *s.src.split[q];
      const Plane& b = *s.dst.split[q];
      zimg_image_buffer_const in = {ZIMG_API_VERSION, {}};
      zimg_image_buffer out = {ZIMG_API_VERSION, {}};
      // ZIMG_BUFFER_MAX says that the buffer holds the whole plane, not a ring of a few rows.
      in.plane[0] = {a.bytes(0), a.stride(), ZIMG_BUFFER_MAX};
      out.plane[0] = {b.bytes(0), b.stride(), ZIMG_BUFFER_MAX};
      // The graph first: it sizes the scratch that the call takes.
      zimg_filter_graph* graph = Graph(a, b, s.src.bits);
      if (zimg_filter_graph_process(graph, &in, &out, tmp_, nullptr, nullptr, nullptr, nullptr) !=
          ZIMG_ERROR_SUCCESS) {
        throw std::runtime_error("zimg_filter_graph_process failed");
      }
    }
  }

 private:
  // Returns the graph for a pair of planes, building it on first use, so only the first run over a
  // set pays for it. For I010 that makes two graphs: luma has its own and both chroma planes share
  // the other.
  zimg_filter_graph* Graph(const Plane& a, const Plane& b, int bits) {
    // Widths are enough as a key because an instance sees one workload and kind, where planes of
    // equal width also have equal height and depth.
    zimg_filter_graph*& graph =
        graphs_[std::to_string(a.width()) + "x" + std::to_string(b.width())];
    if (graph) return graph;
    size_t tmp = 0;
    graph = BuildZimgGraph({a.width(), a.height()}, {b.width(), b.height()}, ZIMG_PIXEL_WORD, bits,
                           filter_, a_, b_, &tmp);
    // The block only grows, so it always fits the neediest graph built so far. Scratch holds
    // nothing between calls, so the old block can be freed without copying.
    if (tmp > tmpBytes_) {
      free(tmp_);
      // Rounded up to a multiple of 64, as aligned_alloc requires: a need of 100 bytes becomes
      // 128.
      tmpBytes_ = (tmp + 63) & ~size_t{63};
      tmp_ = aligned_alloc(64, tmpBytes_);
      if (!tmp_) throw std::bad_alloc();
    }
    return graph;
  }

  zimg_resample_filter_e filter_;
  double a_, b_;
  std::map<std::string, zimg_filter_graph*> graphs_;
  void* tmp_ = nullptr;
  size_t tmpBytes_ = 0;
};
#endif

typedef std::unique_ptr<DeepMethod> (*Maker)(const Workload& w, Kind kind);

// Each combination of arguments is a separate function with the Maker signature, so the method
// table can hold it without captured state.
template <kaldrix_filter kFilter, CpuLevel kLevel, bool kEight>
std::unique_ptr<DeepMethod> MakeKaldrix(const Workload&, Kind) {
  return std::make_unique<Kaldrix>(kFilter, kLevel, kEight);
}

template <libyuv::FilterMode kFilter>
std::unique_ptr<DeepMethod> MakeLibyuv(const Workload&, Kind kind) {
  // There is no RGBA scaler to wrap, so no method is made; RegisterDeepBenchmarks leaves those
  // cases out beforehand.
  if (kind == kRgba) return nullptr;
  return std::make_unique<Libyuv>(kFilter);
}

template <int kFlags>
std::unique_ptr<DeepMethod> MakeSwscale(const Workload& w, Kind kind) {
  return std::make_unique<Swscale>(w, kind, kFlags);
}

#if KALDRIX_BENCH_OPENCV
template <int kInterpolation>
std::unique_ptr<DeepMethod> MakeOpenCv(const Workload&, Kind) {
  return std::make_unique<OpenCv>(kInterpolation);
}
#endif

#if KALDRIX_BENCH_ZIMG
std::unique_ptr<DeepMethod> MakeZimgBicubic(const Workload&, Kind) {
  return std::make_unique<Zimg>(ZIMG_RESIZE_BICUBIC, 0.0, 0.5);
}
std::unique_ptr<DeepMethod> MakeZimgLanczos(const Workload&, Kind) {
  // The first parameter is the number of taps; Lanczos does not use the second.
  return std::make_unique<Zimg>(ZIMG_RESIZE_LANCZOS, 3.0, 0.0);
}
#endif

struct Named {
  const char* name;
  Maker make;
};

// kaldrix's filters on 16-bit samples at the level it picks, at SSE2 and at MMX (the plain
// passes), on the 8-bit picture of the same geometry; then the peers.
std::vector<Named> Methods() {
  std::vector<Named> methods = {
      {"kaldrix_area", MakeKaldrix<KALDRIX_FILTER_AREA, kCpuLevelCount, false>},
      {"kaldrix_cubic", MakeKaldrix<KALDRIX_FILTER_CUBIC, kCpuLevelCount, false>},
      {"kaldrix_lanczos", MakeKaldrix<KALDRIX_FILTER_LANCZOS, kCpuLevelCount, false>},
      {"kaldrix_area_sse2", MakeKaldrix<KALDRIX_FILTER_AREA, kCpuSse2, false>},
      {"kaldrix_cubic_sse2", MakeKaldrix<KALDRIX_FILTER_CUBIC, kCpuSse2, false>},
      {"kaldrix_lanczos_sse2", MakeKaldrix<KALDRIX_FILTER_LANCZOS, kCpuSse2, false>},
      {"kaldrix_area_mmx", MakeKaldrix<KALDRIX_FILTER_AREA, kCpuMmx, false>},
      {"kaldrix_cubic_mmx", MakeKaldrix<KALDRIX_FILTER_CUBIC, kCpuMmx, false>},
      {"kaldrix_lanczos_mmx", MakeKaldrix<KALDRIX_FILTER_LANCZOS, kCpuMmx, false>},
      {"kaldrix8_area", MakeKaldrix<KALDRIX_FILTER_AREA, kCpuLevelCount, true>},
      {"kaldrix8_cubic", MakeKaldrix<KALDRIX_FILTER_CUBIC, kCpuLevelCount, true>},
      {"kaldrix8_lanczos", MakeKaldrix<KALDRIX_FILTER_LANCZOS, kCpuLevelCount, true>},
      {"yuv_bilinear", MakeLibyuv<libyuv::kFilterBilinear>},
      {"yuv_box", MakeLibyuv<libyuv::kFilterBox>},
      {"sws_bilinear", MakeSwscale<SWS_BILINEAR>},
      {"sws_bicubic", MakeSwscale<SWS_BICUBIC>},
      {"sws_lanczos", MakeSwscale<SWS_LANCZOS>},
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

// The benchmark body for every case here. The key names workload, kind and method, so each case
// has its own slot in `made`, and repeated calls or later rounds pass the same slot again. The
// lambda refers to this call's arguments and must not be kept beyond it.
void Run(benchmark::State& state, Workload w, Kind kind, std::string key, Maker make) {
  static std::map<std::string, std::unique_ptr<DeepMethod>> made;
  Set& s = SetFor(w, kind);
  TimeMethod(
      state, made[key], [&] { return make(w, kind); }, s, w.dst);
}

}  // namespace

void RegisterDeepBenchmarks(int rounds) {
  AddFilterContext();
  const std::vector<Named> methods = Methods();
  for (int round = 0; round < rounds; ++round) {
    for (const Workload& w : kWorkloads) {
      for (Kind kind : kKinds) {
        const std::string prefix = "deep/" + WorkloadName(w) + "/" + KindName(kind) + "/";
        for (const Named& m : methods) {
          // Two makers are equal when they are the same template instantiation, so this finds
          // libyuv's entries without comparing names. A new libyuv filter in Methods needs a
          // matching line here.
          if (kind == kRgba && m.make == MakeLibyuv<libyuv::kFilterBilinear>) continue;
          if (kind == kRgba && m.make == MakeLibyuv<libyuv::kFilterBox>) continue;
          // The library copies the name and the arguments, so the temporaries may go once this
          // returns.
          benchmark::RegisterBenchmark((prefix + m.name).c_str(), Run, w, kind, prefix + m.name,
                                       m.make)
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
}

}  // namespace bench
