/*
 * Times whole-frame scaling at several thread counts, beside a copy that only moves the same
 * memory and, where built in, OpenCV. RegisterThreadBenchmarks names each combination of filter,
 * layout, workload and method, and RunThreadMethod later builds the method on first use, warms it
 * up and times it. Frames are cached per layout and workload, so competing methods work on the
 * same memory. The thread rule's work shift is set outside any scaler, so Prepare must set it
 * before a timed loop, and it goes back to the default afterwards.
 */
#include "threads.h"

#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "frames/band_pool.h"
#include "frames/frame_bands.h"
#include "frames/frame_scaler.h"
#include "frames/thread_rule.h"
#include "images.h"
#include "kaldrix.h"
#include "picture/test_card.h"
#include "platform/threads.h"
#include "speed.h"

#if KALDRIX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace bench {
namespace {

using namespace kaldrix;

enum class FrameKind { kGrey, kNV12, kRGB, kRGBA };

// The text becomes part of the benchmark names and of the frame cache key, so each layout needs
// its own.
const char* LayoutName(FrameKind layout) {
  switch (layout) {
    case FrameKind::kGrey:
      return "grey";
    case FrameKind::kNV12:
      return "NV12";
    case FrameKind::kRGB:
      return "RGB";
    case FrameKind::kRGBA:
      return "RGBA";
  }
  return "?";
}

// width counts pixels and stride counts bytes, so a row holds width * channels bytes of picture
// followed by padding.
struct Plane {
  uint8_t* data;
  ptrdiff_t stride;
  int width;
  int height;
  int channels;
};

// A frame as decoders hand them out: each row padded to 64 bytes and 64 more.
class Frame {
 public:
  Frame(FrameKind layout, Size luma) {
    switch (layout) {
      case FrameKind::kGrey:
        planes_ = {{nullptr, 0, luma.width, luma.height, 1}};
        break;
      case FrameKind::kNV12:
        // The chroma plane is rounded up, so an odd luma size still has chroma for its last column
        // and row. Its two channels are interleaved.
        planes_ = {{nullptr, 0, luma.width, luma.height, 1},
                   {nullptr, 0, (luma.width + 1) / 2, (luma.height + 1) / 2, 2}};
        break;
      case FrameKind::kRGB:
        planes_ = {{nullptr, 0, luma.width, luma.height, 3}};
        break;
      case FrameKind::kRGBA:
        planes_ = {{nullptr, 0, luma.width, luma.height, 4}};
        break;
    }
    for (size_t k = 0; k < planes_.size(); ++k) {
      Plane& p = planes_[k];
      const size_t row = size_t(p.width) * p.channels;
      // Rounds up to a multiple of 64, then adds 64. A 1000-pixel RGB row has 3000 bytes, which
      // become 3008 and then 3072. The stride stays a multiple of 64, so each row starts aligned
      // and the size given to aligned_alloc is a multiple of its alignment.
      p.stride = static_cast<ptrdiff_t>(((row + 63) & ~size_t{63}) + 64);
      const size_t bytes = size_t(p.stride) * p.height;
      p.data = static_cast<uint8_t*>(aligned_alloc(64, bytes));
      if (!p.data) throw std::bad_alloc();
      const kscale::Picture card = kscale::MakeTestCard(p.width, p.height);
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
          for (int c = 0; c < p.channels; ++c) {
            // The card's channels are rotated by the plane index, so a second plane starts from a
            // different channel, and the modulo wraps when the plane has more channels than the
            // card. Destination frames are filled too, which touches their memory before any
            // timing.
            p.data[y * p.stride + x * p.channels + c] =
                card.Row(y)[x * card.channels + (int(k) + c) % card.channels];
          }
        }
      }
    }
  }
  // The planes hold raw pointers that the destructor frees, so a copy would free them twice.
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame() {
    for (Plane& p : planes_) free(p.data);
  }
  const std::vector<Plane>& planes() const { return planes_; }

 private:
  std::vector<Plane> planes_;
};

// in and out point into the memory of src and dst, so they are valid only while those frames live.
struct FramePair {
  std::unique_ptr<Frame> src;
  std::unique_ptr<Frame> dst;
  std::vector<kaldrix_src_plane> in;
  std::vector<kaldrix_dst_plane> out;
};

// Filled on the first request. A std::map does not move its entries, so the returned reference,
// and the pointer KaldrixMethod keeps in last_, stay valid as more frames are added.
FramePair& FramesFor(FrameKind layout, const Workload& w) {
  static std::map<std::string, FramePair> cache;
  FramePair& f = cache[std::string(LayoutName(layout)) + WorkloadName(w)];
  if (!f.src) {
    f.src = std::make_unique<Frame>(layout, w.src);
    f.dst = std::make_unique<Frame>(layout, w.dst);
    for (size_t k = 0; k < f.src->planes().size(); ++k) {
      const Plane& s = f.src->planes()[k];
      const Plane& d = f.dst->planes()[k];
      f.in.push_back({s.data, s.stride, s.width, s.height, s.channels});
      f.out.push_back({d.data, d.stride, d.width, d.height, d.channels});
    }
  }
  return f;
}

class Method {
 public:
  virtual ~Method() = default;
  // Called before the warm-up run and again before each timed loop, to set what other methods may
  // have changed in between.
  virtual void Prepare() {}
  virtual void Run(FramePair& f) = 0;
  // The threads the last call used, where the method knows.
  virtual int ThreadsUsed() const { return 0; }
};

class KaldrixMethod : public Method {
 public:
  // `shift`: the thread rule's work per thread while this method runs (thread_rule.h).
  KaldrixMethod(int threads, kaldrix_filter filter, uint32_t shift = kDefaultThreadWorkShift)
      : shift_(shift) {
    if (kaldrix_scaler_create(&scaler_, threads) != KALDRIX_OK ||
        kaldrix_scaler_set_filter(scaler_, filter) != KALDRIX_OK) {
      throw std::runtime_error("kaldrix_scaler_create failed");
    }
  }
  ~KaldrixMethod() override { kaldrix_scaler_destroy(scaler_); }
  void Prepare() override { SetThreadWorkShift(shift_); }
  void Run(FramePair& f) override {
    const kaldrix_status status =
        kaldrix_scale(scaler_, f.in.data(), f.out.data(), int32_t(f.in.size()));
    if (status != KALDRIX_OK) throw std::runtime_error(kaldrix_status_text(status));
    // Lets ThreadsUsed plan the same call again, and tells CopyMethod that a real scaling has
    // already happened.
    last_ = &f;
  }
  // The count comes from planning the last call again. RunThreadMethod has already restored the
  // default shift by then, so this method's own shift is put back while planning and the default
  // set again after it.
  int ThreadsUsed() const override {
    if (!last_) return 0;
    SetThreadWorkShift(shift_);
    const int threads =
        PlanBands(scaler_, last_->in.data(), last_->out.data(), int32_t(last_->in.size())).threads;
    SetThreadWorkShift(kDefaultThreadWorkShift);
    return threads;
  }

 protected:
  uint32_t shift_;
  kaldrix_scaler* scaler_ = nullptr;
  FramePair* last_ = nullptr;
};

// Reads whole 64-byte lines as fast as loads go: 32-byte loads where the processor has
// AVX2 (as the library's own kernels do), 16-byte ones otherwise; the 32-bit build's
// baseline has neither, hence the targets.
__attribute__((target("avx2"))) int XorLinesAvx2(const uint8_t* p, size_t bytes) {
  const uint8_t* end = p + bytes;
  __m256i a = _mm256_setzero_si256(), b = a;
  for (; p + 64 <= end; p += 64) {
    a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
  }
  // The bytes after the last whole 64 are read singly. For 1000 bytes the loop above takes 960 and
  // this one 40.
  int tail = 0;
  for (; p < end; ++p) tail ^= *p;
  const __m256i x = _mm256_xor_si256(a, b);
  return _mm_cvtsi128_si32(
             _mm_xor_si128(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1))) ^
         tail;
}

__attribute__((target("sse2"))) int XorLinesSse2(const uint8_t* p, size_t bytes) {
  const uint8_t* end = p + bytes;
  __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
  for (; p + 64 <= end; p += 64) {
    a = _mm_xor_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    b = _mm_xor_si128(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    c = _mm_xor_si128(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
    d = _mm_xor_si128(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
  }
  int tail = 0;
  for (; p < end; ++p) tail ^= *p;
  return _mm_cvtsi128_si32(_mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d))) ^ tail;
}

int XorLines(const uint8_t* p, size_t bytes) {
  // The processor is asked once, on the first call, and the answer kept.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? XorLinesAvx2(p, bytes) : XorLinesSse2(p, bytes);
}

// The memory-bound reference: each band reads, whole, the source rows its kernels read
// and writes its destination rows, on the scaler's own pool and the
// bands the library plans for the call.
class CopyMethod : public KaldrixMethod {
 public:
  CopyMethod(int threads, kaldrix_filter filter)
      : KaldrixMethod(threads, filter), filter_(filter) {}
  void Run(FramePair& f) override {
    // CopyBand reads the scaler's row tables and Run uses its pool, so one real scaling must come
    // first. It happens in the untimed warm-up.
    if (!last_) KaldrixMethod::Run(f);  // the planes prepared, the pool started
    const BandPlan plan = PlanBands(scaler_, f.in.data(), f.out.data(), int32_t(f.in.size()));
    Call call = {this, &f};
    // The calling thread counts as one of the planned threads, so a plan for 4 needs 3 helpers.
    // BandPoolGrow's return value then replaces that number.
    int32_t helpers = plan.threads - 1;
    if (helpers > 0 && scaler_->pool) helpers = BandPoolGrow(scaler_->pool, helpers);
    if (helpers <= 0 || !scaler_->pool) {
      // Without helpers or a pool, the calling thread goes through the same bands in order.
      for (int32_t t = 0; t < plan.tasks; ++t) CopyBand(&call, t, 0);
    } else {
      BandPoolRun(scaler_->pool, CopyBand, &call, plan.tasks, helpers);
    }
    used_ = plan.threads;
  }
  int ThreadsUsed() const override { return used_; }

 private:
  struct Call {
    CopyMethod* self;
    FramePair* f;
  };

  static void CopyBand(void* context, int32_t task, int32_t) {
    const Call& call = *static_cast<const Call*>(context);
    const BandTask& t = call.self->scaler_->tasks[task];
    const kaldrix_src_plane& s = call.f->in[t.plane];
    const kaldrix_dst_plane& d = call.f->out[t.plane];
    const size_t srcRow = size_t(s.width) * s.channels;
    const size_t dstRow = size_t(d.width) * d.channels;
    // Collects something from every row read and is later written to the destination, so the
    // compiler cannot drop the reads.
    int value = 0;
    if (call.self->filter_ == KALDRIX_FILTER_EXACT) {
      // The rows the exact filter's row table names: one where its weight is 0, else two.
      const TapEntry* table = call.self->scaler_->planes[t.plane].rowTable;
      // Neighbouring destination rows often share source rows, and each is to be read once per
      // band. If the table names row 0 with weight 0, then row 0 with a weight, then row 1 with
      // weight 0, the loop reads row 0, then row 1, then nothing. Each band starts afresh, so two
      // bands may both read a row at their border.
      int64_t read = -1;  // the last row read
      for (int r = t.firstRow; r < t.endRow; ++r) {
        const int64_t y = TapOffset(table[r]);
        const int64_t last = TapWeight(table[r]) != 0 ? y + 1 : y;
        for (int64_t k = y > read ? y : read + 1; k <= last; ++k) {
          value ^= XorLines(s.data + k * s.stride, srcRow);
        }
        if (last > read) read = last;
      }
    } else {
      // The area filter reads every source row, each band those under its rows.
      const int64_t first = int64_t(t.firstRow) * s.height / d.height;
      const int64_t end = int64_t(t.endRow) * s.height / d.height;
      for (int64_t y = first; y < end; ++y) value ^= XorLines(s.data + y * s.stride, srcRow);
    }
    // Only the picture bytes are written, not the padding after each row.
    for (int r = t.firstRow; r < t.endRow; ++r) memset(d.data + r * d.stride, value & 0xFF, dstRow);
  }

  // Must match the filter given to the scaler, since it decides which source rows CopyBand reads.
  kaldrix_filter filter_;
  int used_ = 0;
};

#if KALDRIX_BENCH_OPENCV
// OpenCV's default thread count, read before this program sets any.
int OpenCvDefaultThreads() {
  // The static keeps the first answer, so later calls to setNumThreads do not change it.
  static const int threads = cv::getNumThreads();
  return threads;
}

// cv::resize on each plane: INTER_LINEAR beside EXACT, INTER_AREA beside AREA.
class OpenCvMethod : public Method {
 public:
  explicit OpenCvMethod(kaldrix_filter filter)
      : interpolation_(filter == KALDRIX_FILTER_AREA ? cv::INTER_AREA : cv::INTER_LINEAR) {}
  void Prepare() override { cv::setNumThreads(OpenCvDefaultThreads()); }
  void Run(FramePair& f) override {
    for (size_t k = 0; k < f.in.size(); ++k) {
      const kaldrix_src_plane& s = f.in[k];
      const kaldrix_dst_plane& d = f.out[k];
      // Both Mat objects wrap the frame's memory without copying. The constructor takes a
      // non-const pointer, hence the cast, but the source is only read.
      const cv::Mat in(s.height, s.width, CV_8UC(s.channels), const_cast<uint8_t*>(s.data),
                       size_t(s.stride));
      cv::Mat out(d.height, d.width, CV_8UC(d.channels), d.data, size_t(d.stride));
      // out already has the requested size and type, so resize writes straight into the frame
      // instead of allocating a new buffer.
      cv::resize(in, out, out.size(), 0, 0, interpolation_);
    }
  }
  int ThreadsUsed() const override { return OpenCvDefaultThreads(); }

 private:
  int interpolation_;
};
#endif

using Maker = std::function<std::unique_ptr<Method>()>;

// The benchmark library may call this several times for one name, and every round registers the
// names again. The static map keeps the method under its key, so building it and its first run
// happen once and stay outside the timed loop.
void RunThreadMethod(benchmark::State& state, FrameKind layout, Workload w, std::string key,
                     Maker make) {
  static std::map<std::string, std::unique_ptr<Method>> methods;
  std::unique_ptr<Method>& method = methods[key];
  FramePair& f = FramesFor(layout, w);
  try {
    if (!method) {
      method = make();
      method->Prepare();
      method->Run(f);
    }
    // Needed even when the method already exists, because another benchmark may have run since and
    // left different settings.
    method->Prepare();
    for (auto _ : state) {
      method->Run(f);
      benchmark::ClobberMemory();
    }
    SetThreadWorkShift(kDefaultThreadWorkShift);
  } catch (const std::exception& e) {
    // An exception from building or running the method marks this benchmark as failed and lets the
    // others go on.
    state.SkipWithError(e.what());
    return;
  }
  state.counters["threads"] = method->ThreadsUsed();
}

}  // namespace

// With ruleShifts empty, registers the full comparison. Otherwise it registers only the scaler
// with one thread and with thread argument 0 at each given shift. Rounds are the outermost loop,
// so repeats of a benchmark are spread over the whole run.
void RegisterThreadBenchmarks(int rounds, const std::vector<int>& ruleShifts) {
  benchmark::AddCustomContext("processor", ProcessorName());
  const int processors = ProcessorCount();
  benchmark::AddCustomContext("threads_processors", std::to_string(processors));
#if KALDRIX_BENCH_OPENCV
  // Under OpenCV this is also the first call to OpenCvDefaultThreads here, made before any Prepare
  // sets the thread count.
  benchmark::AddCustomContext("threads_opencv", std::to_string(OpenCvDefaultThreads()));
#endif
  const Workload workloads[] = {
      {{1920, 1080}, {3840, 2160}}, {{3840, 2160}, {1920, 1080}}, {{7680, 4320}, {3840, 2160}},
      {{4000, 3000}, {1000, 750}},  {{4000, 3000}, {256, 192}},   {{1280, 720}, {1920, 1080}},
  };
  const FrameKind layouts[] = {FrameKind::kGrey, FrameKind::kNV12, FrameKind::kRGB,
                               FrameKind::kRGBA};
  const kaldrix_filter filters[] = {KALDRIX_FILTER_EXACT, KALDRIX_FILTER_AREA};
  std::vector<int> counts = {1, 2, 4, 8};
  // With 16 processors the counts are 1, 2, 4, 8 and 16. With 8 or fewer nothing is added, which
  // avoids registering a count twice.
  if (processors > 8) counts.push_back(processors);
  for (int round = 0; round < rounds; ++round) {
    for (kaldrix_filter filter : filters) {
      const char* filterName = filter == KALDRIX_FILTER_AREA ? "AREA" : "EXACT";
      for (FrameKind layout : layouts) {
        for (const Workload& w : workloads) {
          const std::string prefix = std::string("threads/") + filterName + "/" +
                                     LayoutName(layout) + "/" + WorkloadName(w) + "/";
          auto add = [&](const std::string& method, Maker make) {
            // Work runs on pool threads as well, so the wall clock decides the timing, and CPU
            // time is taken for the whole process rather than the calling thread alone.
            benchmark::RegisterBenchmark((prefix + method).c_str(), RunThreadMethod, layout, w,
                                         prefix + method, make)
                ->UseRealTime()
                ->MeasureProcessCPUTime()
                ->Unit(benchmark::kMicrosecond);
          };
          if (!ruleShifts.empty()) {
            // The makers run long after these loops have ended, so they capture filter, shift and
            // n by value.
            add("kaldrix_t1", [filter] { return std::make_unique<KaldrixMethod>(1, filter); });
            for (int shift : ruleShifts) {
              add("kaldrix_t0_shift" + std::to_string(shift), [filter, shift] {
                return std::make_unique<KaldrixMethod>(0, filter, uint32_t(shift));
              });
            }
            // Leaves out the thread counts, OpenCV and the copy when only shifts are compared.
            continue;
          }
          for (int n : counts) {
            add("kaldrix_t" + std::to_string(n),
                [n, filter] { return std::make_unique<KaldrixMethod>(n, filter); });
          }
          add("kaldrix_t0", [filter] { return std::make_unique<KaldrixMethod>(0, filter); });
#if KALDRIX_BENCH_OPENCV
          add("opencv", [filter] { return std::make_unique<OpenCvMethod>(filter); });
#endif
          for (int n : counts) {
            add("copy_t" + std::to_string(n),
                [n, filter] { return std::make_unique<CopyMethod>(n, filter); });
          }
        }
      }
    }
  }
}

}  // namespace bench
