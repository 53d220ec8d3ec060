#include "frames.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "images.h"
#include "kaldrix.h"
#include "picture/test_card.h"
#include "speed.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <emmintrin.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#include <libyuv/scale_rgb.h>

#if KALDRIX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace bench {
namespace {

enum class FrameLayout { kI420, kNV12, kRGBA, kRGB24 };

const char* LayoutName(FrameLayout layout) {
  switch (layout) {
    case FrameLayout::kI420:
      return "I420";
    case FrameLayout::kNV12:
      return "NV12";
    case FrameLayout::kRGBA:
      return "RGBA";
    case FrameLayout::kRGB24:
      return "RGB24";
  }
  return "?";
}

struct FramePlane {
  uint8_t* data;
  ptrdiff_t stride;
  int width;  // samples
  int height;
  int channels;
  size_t rowBytes() const { return static_cast<size_t>(width) * channels; }
};

// A frame of one layout. Padded rows are what decoders hand out (an AVFrame's linesize):
// the row rounded up to 64 bytes, then 64 more, so that no row starts where a packed one
// would and every peer sees the same aligned starts.
class Frame {
 public:
  Frame(FrameLayout layout, Size luma, bool padded) {
    const int cw = (luma.width + 1) / 2;
    const int ch = (luma.height + 1) / 2;
    switch (layout) {
      case FrameLayout::kI420:
        count_ = 3;
        plane_[0] = {nullptr, 0, luma.width, luma.height, 1};
        plane_[1] = plane_[2] = {nullptr, 0, cw, ch, 1};
        break;
      case FrameLayout::kNV12:
        count_ = 2;
        plane_[0] = {nullptr, 0, luma.width, luma.height, 1};
        plane_[1] = {nullptr, 0, cw, ch, 2};
        break;
      case FrameLayout::kRGBA:
        count_ = 1;
        plane_[0] = {nullptr, 0, luma.width, luma.height, 4};
        break;
      case FrameLayout::kRGB24:
        count_ = 1;
        plane_[0] = {nullptr, 0, luma.width, luma.height, 3};
        break;
    }
    for (int k = 0; k < count_; ++k) {
      FramePlane& p = plane_[k];
      const size_t row = p.rowBytes();
      p.stride = static_cast<ptrdiff_t>(padded ? ((row + 63) & ~size_t{63}) + 64 : row);
      const size_t bytes = (static_cast<size_t>(p.stride) * p.height + 63) & ~size_t{63};
      p.data = static_cast<uint8_t*>(aligned_alloc(64, bytes));
      if (!p.data) throw std::bad_alloc();
      memset(p.data, 0x5A, bytes);
    }
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame() {
    for (int k = 0; k < count_; ++k) free(plane_[k].data);
  }

  int planeCount() const { return count_; }
  const FramePlane& plane(int k) const { return plane_[k]; }
  // The bytes the planes describe, padding left out.
  size_t bytes() const {
    size_t n = 0;
    for (int k = 0; k < count_; ++k) n += plane_[k].rowBytes() * plane_[k].height;
    return n;
  }

  // The test card, each channel of each plane a different one of its colour planes.
  void DrawCard() {
    for (int k = 0; k < count_; ++k) {
      const FramePlane& p = plane_[k];
      const kscale::Picture card = kscale::MakeTestCard(p.width, p.height);
      for (int y = 0; y < p.height; ++y) {
        uint8_t* row = p.data + y * p.stride;
        for (int x = 0; x < p.width; ++x) {
          for (int c = 0; c < p.channels; ++c) {
            const int source = (k + c) % card.channels;
            row[x * p.channels + c] = card.Row(y)[x * card.channels + source];
          }
        }
      }
    }
  }

 private:
  int count_ = 0;
  FramePlane plane_[3] = {};
};

// The frames of a workload, made on first use and shared by every method: padded source
// and destination, and for I420 the same source packed, for ScalerResize.
struct FrameSet {
  std::unique_ptr<Frame> src;
  std::unique_ptr<Frame> dst;
  std::unique_ptr<Frame> packedSrc;
  std::unique_ptr<Frame> packedDst;
};

FrameSet& FramesFor(FrameLayout layout, const Workload& w) {
  static std::map<std::string, FrameSet> cache;
  FrameSet& f = cache[std::string(LayoutName(layout)) + WorkloadName(w)];
  if (!f.src) {
    f.src = std::make_unique<Frame>(layout, w.src, true);
    f.dst = std::make_unique<Frame>(layout, w.dst, true);
    f.src->DrawCard();
    if (layout == FrameLayout::kI420) {
      f.packedSrc = std::make_unique<Frame>(layout, w.src, false);
      f.packedDst = std::make_unique<Frame>(layout, w.dst, false);
      f.packedSrc->DrawCard();
    }
  }
  return f;
}

class FrameMethod {
 public:
  virtual ~FrameMethod() = default;
  // Before each timed loop: OpenCV's thread count is a process-wide setting.
  virtual void Prepare() {}
  virtual void Run(FrameSet& f) = 0;
};

class KaldrixFrames : public FrameMethod {
 public:
  // `packed`: the packed frames of the set instead of the padded ones, which tells the
  // interface's own cost from the padding's.
  explicit KaldrixFrames(int threads, bool packed = false) : packed_(packed) {
    if (kaldrix_scaler_create(&scaler_, threads) != KALDRIX_OK) {
      throw std::runtime_error("kaldrix_scaler_create failed");
    }
  }
  ~KaldrixFrames() override { kaldrix_scaler_destroy(scaler_); }
  void Run(FrameSet& f) override {
    kaldrix_src_plane in[3];
    kaldrix_dst_plane out[3];
    const Frame& src = packed_ ? *f.packedSrc : *f.src;
    const Frame& dst = packed_ ? *f.packedDst : *f.dst;
    const int count = src.planeCount();
    for (int k = 0; k < count; ++k) {
      const FramePlane& s = src.plane(k);
      const FramePlane& d = dst.plane(k);
      in[k] = {s.data, s.stride, s.width, s.height, s.channels};
      out[k] = {d.data, d.stride, d.width, d.height, d.channels};
    }
    const kaldrix_status status = kaldrix_scale(scaler_, in, out, count);
    if (status != KALDRIX_OK) throw std::runtime_error(kaldrix_status_text(status));
  }

 private:
  bool packed_;
  kaldrix_scaler* scaler_ = nullptr;
};

// ScalerResize on the packed I420 frame: the path that the strided one is held against.
class KaldrixPacked : public FrameMethod {
 public:
  KaldrixPacked() : context_(ScalerCreate()) {
    if (!context_) throw std::runtime_error("ScalerCreate failed");
  }
  ~KaldrixPacked() override { ScalerDestroy(context_); }
  void Run(FrameSet& f) override {
    const Frame& s = *f.packedSrc;
    const Frame& d = *f.packedDst;
    const ImageDesc in = {s.plane(0).width,  s.plane(0).height, s.plane(1).width,
                          s.plane(1).height, s.plane(2).width,  s.plane(2).height,
                          s.plane(0).data,   s.plane(1).data,   s.plane(2).data};
    const ImageDesc out = {d.plane(0).width,  d.plane(0).height, d.plane(1).width,
                           d.plane(1).height, d.plane(2).width,  d.plane(2).height,
                           d.plane(0).data,   d.plane(1).data,   d.plane(2).data};
    if (ScalerResize(context_, &in, &out) == 0) throw std::runtime_error("ScalerResize failed");
  }

 private:
  ScalerContext* context_;
};

class LibyuvFrames : public FrameMethod {
 public:
  LibyuvFrames(FrameLayout layout, libyuv::FilterMode filter) : layout_(layout), filter_(filter) {}
  void Run(FrameSet& f) override {
    const FramePlane s0 = f.src->plane(0), d0 = f.dst->plane(0);
    const int ss0 = int(s0.stride), ds0 = int(d0.stride);
    int result = 0;
    switch (layout_) {
      case FrameLayout::kI420: {
        const FramePlane s1 = f.src->plane(1), s2 = f.src->plane(2);
        const FramePlane d1 = f.dst->plane(1), d2 = f.dst->plane(2);
        result = libyuv::I420Scale(s0.data, ss0, s1.data, int(s1.stride), s2.data, int(s2.stride),
                                   s0.width, s0.height, d0.data, ds0, d1.data, int(d1.stride),
                                   d2.data, int(d2.stride), d0.width, d0.height, filter_);
        break;
      }
      case FrameLayout::kNV12: {
        const FramePlane s1 = f.src->plane(1), d1 = f.dst->plane(1);
        result =
            libyuv::NV12Scale(s0.data, ss0, s1.data, int(s1.stride), s0.width, s0.height, d0.data,
                              ds0, d1.data, int(d1.stride), d0.width, d0.height, filter_);
        break;
      }
      case FrameLayout::kRGBA:
        // libyuv's ARGB is four bytes a pixel with no channel treated apart: RGBA's layout.
        result = libyuv::ARGBScale(s0.data, ss0, s0.width, s0.height, d0.data, ds0, d0.width,
                                   d0.height, filter_);
        break;
      case FrameLayout::kRGB24:
        result = libyuv::RGBScale(s0.data, ss0, s0.width, s0.height, d0.data, ds0, d0.width,
                                  d0.height, filter_);
        break;
    }
    if (result != 0) throw std::runtime_error("libyuv refused the frame");
  }

 private:
  FrameLayout layout_;
  libyuv::FilterMode filter_;
};

AVPixelFormat PixelFormat(FrameLayout layout) {
  switch (layout) {
    case FrameLayout::kI420:
      return AV_PIX_FMT_YUV420P;
    case FrameLayout::kNV12:
      return AV_PIX_FMT_NV12;
    case FrameLayout::kRGBA:
      return AV_PIX_FMT_RGBA;
    case FrameLayout::kRGB24:
      return AV_PIX_FMT_RGB24;
  }
  return AV_PIX_FMT_NONE;
}

class SwscaleFrames : public FrameMethod {
 public:
  SwscaleFrames(FrameLayout layout, const Workload& w, int flags) {
    av_log_set_level(AV_LOG_ERROR);
    const AVPixelFormat format = PixelFormat(layout);
    context_ = sws_alloc_context();
    if (!context_) throw std::runtime_error("sws_alloc_context failed");
    av_opt_set_int(context_, "srcw", w.src.width, 0);
    av_opt_set_int(context_, "srch", w.src.height, 0);
    av_opt_set_int(context_, "src_format", format, 0);
    av_opt_set_int(context_, "dstw", w.dst.width, 0);
    av_opt_set_int(context_, "dsth", w.dst.height, 0);
    av_opt_set_int(context_, "dst_format", format, 0);
    av_opt_set_int(context_, "sws_flags", flags, 0);
    // One thread, whatever the build's default (the option is there from libswscale 6).
    av_opt_set_int(context_, "threads", 1, 0);
    if (sws_init_context(context_, nullptr, nullptr) < 0) {
      sws_freeContext(context_);
      throw std::runtime_error("sws_init_context failed");
    }
  }
  ~SwscaleFrames() override { sws_freeContext(context_); }
  void Run(FrameSet& f) override {
    const uint8_t* in[4] = {};
    uint8_t* out[4] = {};
    int inStride[4] = {};
    int outStride[4] = {};
    for (int k = 0; k < f.src->planeCount(); ++k) {
      in[k] = f.src->plane(k).data;
      inStride[k] = static_cast<int>(f.src->plane(k).stride);
      out[k] = f.dst->plane(k).data;
      outStride[k] = static_cast<int>(f.dst->plane(k).stride);
    }
    sws_scale(context_, in, inStride, 0, f.src->plane(0).height, out, outStride);
  }

 private:
  SwsContext* context_;
};

#if KALDRIX_BENCH_OPENCV
// OpenCV's default thread count, read before this program sets any: "all threads".
int OpenCvAllThreads() {
  static const int threads = cv::getNumThreads();
  return threads;
}

// cv::resize with INTER_LINEAR on each plane, as a CV_8UC1..4 matrix over the frame's rows.
class OpenCvFrames : public FrameMethod {
 public:
  explicit OpenCvFrames(int threads) : threads_(threads) {}
  void Prepare() override { cv::setNumThreads(threads_); }
  void Run(FrameSet& f) override {
    for (int k = 0; k < f.src->planeCount(); ++k) {
      const FramePlane& s = f.src->plane(k);
      const FramePlane& d = f.dst->plane(k);
      const cv::Mat in(s.height, s.width, CV_8UC(s.channels), s.data, size_t(s.stride));
      cv::Mat out(d.height, d.width, CV_8UC(d.channels), d.data, size_t(d.stride));
      cv::resize(in, out, out.size(), 0, 0, cv::INTER_LINEAR);
    }
  }

 private:
  int threads_;
};
#endif

// A pool for the references: the calling thread and threads - 1 others. Like the library's
// own pool, its threads watch for the next call a while (2048 pauses, some 60 us here; the
// library's watch 50 us by the clock) before they sleep on a condition variable, and the
// caller watches for the last one, so that a reference is not slowed by wake-ups the
// library does not pay. The thread section's copy runs on the library's own pool instead.
class CopyPool {
 public:
  explicit CopyPool(int threads) {
    for (int k = 1; k < threads; ++k) workers_.emplace_back([this, k] { Work(k); });
  }
  ~CopyPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      generation_.fetch_add(1);
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  // Runs job(k) for k = 0 to the thread count - 1, k = 0 on the calling thread.
  void Run(const std::function<void(int)>& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      pending_.store(static_cast<int>(workers_.size()));
      generation_.fetch_add(1);
    }
    wake_.notify_all();
    job(0);
    for (int i = 0; i < kSpins && pending_.load() != 0; ++i) Pause();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_.load() == 0; });
  }

 private:
  static constexpr int kSpins = 2048;
  static void Pause() { __asm__ volatile("pause"); }

  void Work(int k) {
    uint32_t seen = 0;
    for (;;) {
      for (int i = 0; i < kSpins && generation_.load() == seen; ++i) Pause();
      const std::function<void(int)>* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || generation_.load() != seen; });
        if (stop_) return;
        seen = generation_.load();
        job = job_;
      }
      (*job)(k);
      if (pending_.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_one();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> workers_;
  const std::function<void(int)>* job_ = nullptr;
  std::atomic<uint32_t> generation_{0};
  std::atomic<int> pending_{0};
  bool stop_ = false;
};

// The references' common part: a buffer to read and one to write, 64-byte aligned, and a
// job cut into one part per thread, run on the calling thread alone or on the pool.
class PooledReference : public FrameMethod {
 public:
  PooledReference(size_t fromBytes, size_t toBytes, int threads)
      : threads_(threads), pool_(threads) {
    from_ = static_cast<uint8_t*>(aligned_alloc(64, fromBytes));
    to_ = static_cast<uint8_t*>(aligned_alloc(64, toBytes));
    if (!from_ || !to_) throw std::bad_alloc();
    memset(from_, 0x3C, fromBytes);
  }
  ~PooledReference() override {
    free(from_);
    free(to_);
  }
  void Run(FrameSet&) override {
    if (threads_ == 1) {
      job_(0);
    } else {
      pool_.Run(job_);
    }
  }

 protected:
  int threads_;
  CopyPool pool_;
  uint8_t* from_ = nullptr;
  uint8_t* to_ = nullptr;
  std::function<void(int)> job_;
};

// The memory-bound reference: memcpy of as many bytes as the destination frame describes,
// from one buffer into another, cut into one run of whole cache lines per thread.
class CopyFrames : public PooledReference {
 public:
  CopyFrames(size_t bytes, int threads)
      : PooledReference((bytes + 63) & ~size_t{63}, (bytes + 63) & ~size_t{63}, threads),
        bytes_(bytes) {
    memset(to_, 0, (bytes + 63) & ~size_t{63});
    job_ = [this](int k) {
      const size_t lines = (bytes_ + 63) / 64;
      const size_t begin = lines * k / threads_ * 64;
      const size_t end = std::min(bytes_, lines * (k + 1) / threads_ * 64);
      if (end > begin) memcpy(to_ + begin, from_ + begin, end - begin);
    };
  }

 private:
  size_t bytes_;
};

// Reads whole 64-byte lines as fast as loads go; the 32-bit build's baseline has no SSE2.
__attribute__((target("sse2"))) int XorLines(const uint8_t* begin, const uint8_t* end) {
  const __m128i* p = reinterpret_cast<const __m128i*>(begin);
  const __m128i* stop = reinterpret_cast<const __m128i*>(end);
  __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
  for (; p < stop; p += 4) {
    a = _mm_xor_si128(a, _mm_load_si128(p));
    b = _mm_xor_si128(b, _mm_load_si128(p + 1));
    c = _mm_xor_si128(c, _mm_load_si128(p + 2));
    d = _mm_xor_si128(d, _mm_load_si128(p + 3));
  }
  return _mm_cvtsi128_si32(_mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)));
}

// The floor of any scaler that reads each source byte once and writes each destination
// byte once: as many bytes read as the source frame describes, as many written as the
// destination's, each thread a run of both. Where the source is much larger than the
// destination (4K to 1080p) this, not the copy, is what memory allows.
class StreamFrames : public PooledReference {
 public:
  StreamFrames(size_t srcBytes, size_t dstBytes, int threads)
      : PooledReference(srcBytes / 64 * 64 + 64, (dstBytes + 63) & ~size_t{63}, threads),
        read_(srcBytes / 64 * 64),
        write_(dstBytes) {
    job_ = [this](int k) {
      const size_t lines = read_ / 64;
      const int value =
          XorLines(from_ + lines * k / threads_ * 64, from_ + lines * (k + 1) / threads_ * 64);
      const size_t begin = write_ * k / threads_;
      memset(to_ + begin, value & 0xFF, write_ * (k + 1) / threads_ - begin);
    };
  }

 private:
  size_t read_;
  size_t write_;
};

using FrameMaker = std::function<std::unique_ptr<FrameMethod>()>;

// A method is made once per layout and workload, outside the timed loop, and kept for every
// later round: scalers, contexts, generated code and threads are all in place before timing.
void RunFrameMethod(benchmark::State& state, FrameLayout layout, Workload w, std::string key,
                    FrameMaker make) {
  static std::map<std::string, std::unique_ptr<FrameMethod>> methods;
  std::unique_ptr<FrameMethod>& method = methods[key];
  FrameSet& f = FramesFor(layout, w);
  try {
    if (!method) {
      method = make();
      method->Prepare();
      method->Run(f);
    }
    method->Prepare();
    for (auto _ : state) {
      method->Run(f);
      benchmark::ClobberMemory();
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.dst->bytes()));
}

const int kThreadCounts[] = {1, 2, 4, 8};

}  // namespace

void RegisterFramesBenchmarks(int rounds) {
  benchmark::AddCustomContext("processor", ProcessorName());
#if KALDRIX_BENCH_OPENCV
  benchmark::AddCustomContext("frames_opencv_threads", std::to_string(OpenCvAllThreads()));
#endif
  const Workload workloads[] = {
      {{1920, 1080}, {1280, 720}},
      {{1280, 720}, {1920, 1080}},
      {{1920, 1080}, {3840, 2160}},
      {{3840, 2160}, {1920, 1080}},
  };
  const FrameLayout layouts[] = {FrameLayout::kI420, FrameLayout::kNV12, FrameLayout::kRGBA,
                                 FrameLayout::kRGB24};
  for (int round = 0; round < rounds; ++round) {
    for (FrameLayout layout : layouts) {
      for (const Workload& w : workloads) {
        const std::string prefix =
            std::string("frames/") + LayoutName(layout) + "/" + WorkloadName(w) + "/";
        auto add = [&](const std::string& method, FrameMaker make) {
          benchmark::RegisterBenchmark((prefix + method).c_str(), RunFrameMethod, layout, w,
                                       prefix + method, make)
              ->UseRealTime()
              ->Unit(benchmark::kMicrosecond);
        };
        for (int n : kThreadCounts) {
          add("kaldrix_t" + std::to_string(n), [n] { return std::make_unique<KaldrixFrames>(n); });
        }
        add("kaldrix_tall", [] { return std::make_unique<KaldrixFrames>(0); });
        if (layout == FrameLayout::kI420) {
          add("kaldrix_packed", [] { return std::make_unique<KaldrixPacked>(); });
          add("kaldrix_t1_unpadded", [] { return std::make_unique<KaldrixFrames>(1, true); });
        }
        add("yuv_bilinear",
            [layout] { return std::make_unique<LibyuvFrames>(layout, libyuv::kFilterBilinear); });
        add("yuv_linear",
            [layout] { return std::make_unique<LibyuvFrames>(layout, libyuv::kFilterLinear); });
        add("sws_bilinear",
            [layout, w] { return std::make_unique<SwscaleFrames>(layout, w, SWS_BILINEAR); });
        add("sws_fast_bilinear",
            [layout, w] { return std::make_unique<SwscaleFrames>(layout, w, SWS_FAST_BILINEAR); });
#if KALDRIX_BENCH_OPENCV
        add("opencv_t1", [] { return std::make_unique<OpenCvFrames>(1); });
        add("opencv_tall", [] { return std::make_unique<OpenCvFrames>(OpenCvAllThreads()); });
#endif
        for (int n : kThreadCounts) {
          add("copy_t" + std::to_string(n), [layout, w, n] {
            return std::make_unique<CopyFrames>(FramesFor(layout, w).dst->bytes(), n);
          });
          add("stream_t" + std::to_string(n), [layout, w, n] {
            const FrameSet& f = FramesFor(layout, w);
            return std::make_unique<StreamFrames>(f.src->bytes(), f.dst->bytes(), n);
          });
        }
      }
    }
  }
}

}  // namespace bench
