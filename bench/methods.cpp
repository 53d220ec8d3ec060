/*
 * Wraps the library and its peers behind Method and lists them in tables the benchmark can walk. A
 * MethodInfo pairs a name with a factory; the factory builds an adapter, whose constructor does
 * the setup, and Run maps a Picture's packed planes onto the scaler's own arguments. The table
 * functions build static vectors on first use, cut to the detected processor level and the peers
 * at hand, while ScalingMethods assembles a new list from PeerMethods on each call. Some adapters
 * are tied to one workload, so Run must get pictures of the mode and sizes the factory was given.
 */
#include "methods.h"

#include <stdlib.h>
#include <string.h>

#include <stdexcept>

#include "dispatch/cpu_level.h"
#include "kaldrix.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <libyuv/scale.h>
#if defined(KALDRIX_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "yuv_simd.h"

using namespace kaldrix;

namespace bench {
namespace {

// kCpuLevelCount: the level the library picks itself. The benchmark runs on one thread, so
// a cap set around a call covers exactly that call.
// withoutCode: the context is made with KALDRIX_NO_JIT=1, so it runs the path of a system
// that refuses executable memory.
class KaldrixMethod : public Method {
 public:
  explicit KaldrixMethod(CpuLevel level, bool withoutCode = false)
      : level_(level), context_(Create(withoutCode)) {
    // Throwing from the constructor skips the destructor, so ScalerDestroy is never reached with a
    // null context.
    if (!context_) throw std::runtime_error("ScalerCreate failed");
  }
  ~KaldrixMethod() override { ScalerDestroy(context_); }
  void Run(const Picture& src, Picture& dst) override {
    ImageDesc s = Describe(src);
    ImageDesc d = Describe(dst);
    // Has to stay in scope across ScalerResize: the level applies per call, while the context is
    // shared by all calls of this method.
    ScopedCpuLevelCap cap(level_);
    if (ScalerResize(context_, &s, &d) == 0) throw std::runtime_error("ScalerResize failed");
  }

 private:
  static ScalerContext* Create(bool withoutCode) {
    if (!withoutCode) return ScalerCreate();
    const char* saved = getenv("KALDRIX_NO_JIT");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    const std::string keep = saved ? saved : "";
    setenv("KALDRIX_NO_JIT", "1", 1);
    ScalerContext* context = ScalerCreate();
    // The variable must be set only while the context is created, or contexts made later in the
    // process would also run without generated code. Testing the pointer rather than the copy
    // tells an unset variable from an empty one, so each is put back as it was.
    if (saved) {
      setenv("KALDRIX_NO_JIT", keep.c_str(), 1);
    } else {
      unsetenv("KALDRIX_NO_JIT");
    }
    return context;
  }

  CpuLevel level_;
  ScalerContext* context_;
};

class SwscaleMethod : public Method {
 public:
  SwscaleMethod(Mode mode, const Workload& w, int flags) {
    // This setting is global to the process; it keeps libswscale's warnings out of the benchmark's
    // output while errors still show.
    av_log_set_level(AV_LOG_ERROR);
    // Source and destination get the same format, so the context scales without converting
    // colours.
    const AVPixelFormat format = mode == Mode::kPlane ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_YUV420P;
    // Sizes, format and flags are fixed here, outside the timed calls; Run passes only pointers
    // and strides.
    context_ = sws_getContext(w.src.width, w.src.height, format, w.dst.width, w.dst.height, format,
                              flags, nullptr, nullptr, nullptr);
    if (!context_) throw std::runtime_error("sws_getContext failed");
  }
  ~SwscaleMethod() override { sws_freeContext(context_); }
  void Run(const Picture& src, Picture& dst) override {
    // libswscale takes up to four planes; the entries a picture does not fill stay null with
    // stride zero.
    const uint8_t* in[4] = {};
    uint8_t* out[4] = {};
    int inStride[4] = {};
    int outStride[4] = {};
    for (int k = 0; k < src.planeCount(); ++k) {
      in[k] = src.data(k);
      inStride[k] = src.size(k).width;
      out[k] = dst.data(k);
      outStride[k] = dst.size(k).width;
    }
    // Starting at row 0 with the full luma height passes the whole picture as a single slice.
    sws_scale(context_, in, inStride, 0, src.size(0).height, out, outStride);
  }

 private:
  SwsContext* context_;
};

// Needs no context: sizes and strides go along with every call, so the filter is the only state.
// Planes are packed, which is why each width is passed again as the stride.
class LibyuvMethod : public Method {
 public:
  explicit LibyuvMethod(libyuv::FilterMode filter) : filter_(filter) {}
  void Run(const Picture& src, Picture& dst) override {
    const Size s = src.size(0);
    const Size d = dst.size(0);
    // The source alone decides the call, so the destination must have the same number of planes.
    if (src.planeCount() == 1) {
      libyuv::ScalePlane(src.data(0), s.width, s.width, s.height, dst.data(0), d.width, d.width,
                         d.height, filter_);
    } else {
      libyuv::I420Scale(src.data(0), s.width, src.data(1), src.size(1).width, src.data(2),
                        src.size(2).width, s.width, s.height, dst.data(0), d.width, dst.data(1),
                        dst.size(1).width, dst.data(2), dst.size(2).width, d.width, d.height,
                        filter_);
    }
  }

 private:
  libyuv::FilterMode filter_;
};

// The same calls into libyuv's SIMD build, through its module.
class YuvSimdMethod : public Method {
 public:
  YuvSimdMethod(const YuvSimd& yuv, int filter) : yuv_(yuv), filter_(filter) {}
  void Run(const Picture& src, Picture& dst) override {
    const Size s = src.size(0);
    const Size d = dst.size(0);
    if (src.planeCount() == 1) {
      yuv_.scalePlane(src.data(0), s.width, s.width, s.height, dst.data(0), d.width, d.width,
                      d.height, filter_);
    } else {
      yuv_.i420Scale(src.data(0), s.width, src.data(1), src.size(1).width, src.data(2),
                     src.size(2).width, s.width, s.height, dst.data(0), d.width, dst.data(1),
                     dst.size(1).width, dst.data(2), dst.size(2).width, d.width, d.height, filter_);
    }
  }

 private:
  // Borrowed, not owned: the module's function table must outlive this method.
  const YuvSimd& yuv_;
  int filter_;
};

// kaldrix_scale on a one-thread scaler with the given filter, capped at a level.
class KaldrixFramesMethod : public Method {
 public:
  KaldrixFramesMethod(kaldrix_filter filter, CpuLevel level) : level_(level) {
    // The filter is set only once creation has succeeded, as the second test is skipped when the
    // first one fails.
    if (kaldrix_scaler_create(&scaler_, 1) != KALDRIX_OK ||
        kaldrix_scaler_set_filter(scaler_, filter) != KALDRIX_OK) {
      throw std::runtime_error("kaldrix_scaler_create failed");
    }
  }
  ~KaldrixFramesMethod() override { kaldrix_scaler_destroy(scaler_); }
  // Hands over plane 0 alone, so this method is meant for Mode::kPlane; the chroma of a frame
  // would stay unwritten.
  void Run(const Picture& src, Picture& dst) override {
    const Size s = src.size(0), d = dst.size(0);
    const kaldrix_src_plane in = {src.data(0), s.width, s.width, s.height, 1};
    const kaldrix_dst_plane out = {dst.data(0), d.width, d.width, d.height, 1};
    ScopedCpuLevelCap cap(level_);
    if (kaldrix_scale(scaler_, &in, &out, 1) != KALDRIX_OK) {
      throw std::runtime_error("kaldrix_scale failed");
    }
  }

 private:
  CpuLevel level_;
  kaldrix_scaler* scaler_ = nullptr;
};

#if defined(KALDRIX_BENCH_OPENCV)
// cv::resize plane by plane on one thread, like every method: the comparison is per core.
class OpenCvMethod : public Method {
 public:
  // The thread count is global to OpenCV, so it holds for later cv calls in the process too.
  explicit OpenCvMethod(int interpolation) : interpolation_(interpolation) { cv::setNumThreads(1); }
  void Run(const Picture& src, Picture& dst) override {
    for (int k = 0; k < src.planeCount(); ++k) {
      const Size s = src.size(k), d = dst.size(k);
      // Both Mat objects are headers over the pictures' own memory; no samples are copied and
      // neither frees the buffer.
      const cv::Mat in(s.height, s.width, CV_8UC1, src.data(k));
      cv::Mat out(d.height, d.width, CV_8UC1, dst.data(k));
      cv::resize(in, out, cv::Size(d.width, d.height), 0, 0, interpolation_);
      // cv::resize writes into the given buffer only while its size and type fit, and otherwise
      // allocates a new one. The result would then be missing from dst, so a changed data pointer
      // counts as a failure.
      if (out.data != dst.data(k)) throw std::runtime_error("cv::resize reallocated");
    }
  }

 private:
  int interpolation_;
};

std::unique_ptr<Method> MakeOpenCv(Mode, const Workload&) {
  return std::make_unique<OpenCvMethod>(cv::INTER_LINEAR);
}
#endif

// The floor: writing the destination's bytes from memory that is already in place.
class CopyMethod : public Method {
 public:
  // Built with the destination's size and filled by Picture's constructor, so Run measures plain
  // copies and ignores its source.
  CopyMethod(Mode mode, const Workload& w) : from_(mode, w.dst) {}
  void Run(const Picture&, Picture& dst) override {
    for (int k = 0; k < dst.planeCount(); ++k) memcpy(dst.data(k), from_.data(k), dst.bytes(k));
  }

 private:
  Picture from_;
};

// MethodInfo holds a bare function pointer, which cannot carry captured values. The flags are
// therefore a template argument, giving each setting a function of its own; the factories below do
// the same with filters and levels.
template <int kFlags>
std::unique_ptr<Method> MakeSwscale(Mode mode, const Workload& w) {
  return std::make_unique<SwscaleMethod>(mode, w, kFlags);
}

template <libyuv::FilterMode kFilter>
std::unique_ptr<Method> MakeLibyuv(Mode, const Workload&) {
  return std::make_unique<LibyuvMethod>(kFilter);
}

template <libyuv::FilterMode kFilter>
std::unique_ptr<Method> MakeYuvSimd(Mode, const Workload&) {
  // Dereferences the module without a test, so the tables may list this factory only after
  // LoadYuvSimd has returned non-null.
  return std::make_unique<YuvSimdMethod>(*LoadYuvSimd(), kFilter);
}

template <CpuLevel kLevel>
std::unique_ptr<Method> MakeKaldrix(Mode, const Workload&) {
  return std::make_unique<KaldrixMethod>(kLevel);
}

template <CpuLevel kLevel>
std::unique_ptr<Method> MakeKaldrixWithoutCode(Mode, const Workload&) {
  return std::make_unique<KaldrixMethod>(kLevel, true);
}

std::unique_ptr<Method> MakeCopy(Mode mode, const Workload& w) {
  return std::make_unique<CopyMethod>(mode, w);
}

template <kaldrix_filter kFilter, CpuLevel kLevel>
std::unique_ptr<Method> MakeKaldrixFrames(Mode, const Workload&) {
  return std::make_unique<KaldrixFramesMethod>(kFilter, kLevel);
}

#if defined(KALDRIX_BENCH_OPENCV)
std::unique_ptr<Method> MakeOpenCvArea(Mode, const Workload&) {
  return std::make_unique<OpenCvMethod>(cv::INTER_AREA);
}
#endif

}  // namespace

const std::vector<MethodInfo>& KaldrixLevelMethods() {
  static const std::vector<MethodInfo> kMethods = [] {
    const MethodInfo all[] = {
        {"kaldrix_mmx", MakeKaldrix<kCpuMmx>},
        {"kaldrix_sse2", MakeKaldrix<kCpuSse2>},
        {"kaldrix_ssse3", MakeKaldrix<kCpuSsse3>},
        {"kaldrix_avx2", MakeKaldrix<kCpuAvx2>},
    };
    // The detected level serves as an index, so the array must follow the order of the level
    // values, lowest first. A top of 2, for example, keeps the first three entries and drops AVX2,
    // whose instructions that processor lacks.
    const int top = DetectCpuLevel();
    return std::vector<MethodInfo>(all, all + top + 1);
  }();
  return kMethods;
}

const std::vector<MethodInfo>& KaldrixWithoutCodeMethods() {
  static const std::vector<MethodInfo> kMethods = [] {
    const MethodInfo all[] = {
        {"nojit_mmx", MakeKaldrixWithoutCode<kCpuMmx>},
        {"nojit_sse2", MakeKaldrixWithoutCode<kCpuSse2>},
        {"nojit_ssse3", MakeKaldrixWithoutCode<kCpuSsse3>},
        {"nojit_avx2", MakeKaldrixWithoutCode<kCpuAvx2>},
    };
    const int top = DetectCpuLevel();
    // The end pointer is exclusive, hence the one added: a top of 0 still leaves the lowest level
    // in the list.
    return std::vector<MethodInfo>(all, all + top + 1);
  }();
  return kMethods;
}

const std::vector<MethodInfo>& PeerMethods() {
  static const std::vector<MethodInfo> kMethods = [] {
    std::vector<MethodInfo> methods = {
        {"sws_fast_bilinear", MakeSwscale<SWS_FAST_BILINEAR>},
        {"sws_bilinear", MakeSwscale<SWS_BILINEAR>},
        {"sws_point", MakeSwscale<SWS_POINT>},
        {"yuv_bilinear", MakeLibyuv<libyuv::kFilterBilinear>},
        {"yuv_linear", MakeLibyuv<libyuv::kFilterLinear>},
        {"yuv_none", MakeLibyuv<libyuv::kFilterNone>},
    };
    // Probed while the table is built, so the SIMD entries are either all present or all absent
    // for the whole run.
    if (LoadYuvSimd()) {
      methods.push_back({"yuv_simd_bilinear", MakeYuvSimd<libyuv::kFilterBilinear>});
      methods.push_back({"yuv_simd_linear", MakeYuvSimd<libyuv::kFilterLinear>});
      methods.push_back({"yuv_simd_none", MakeYuvSimd<libyuv::kFilterNone>});
    }
#if KALDRIX_BENCH_OPENCV
    methods.push_back({"cv_linear", MakeOpenCv});
#endif
    methods.push_back({"copy", MakeCopy});
    return methods;
  }();
  return kMethods;
}

// Lists the averaging filters meant for shrinking: the library's exact and area filters at the
// level it picks, the area filter again at each level up to the detected one, then the peers'
// counterparts, with bilinear swscale alongside.
const std::vector<MethodInfo>& ReductionMethods() {
  static const std::vector<MethodInfo> kMethods = [] {
    std::vector<MethodInfo> methods = {
        {"kaldrix_exact", MakeKaldrixFrames<KALDRIX_FILTER_EXACT, kCpuLevelCount>},
        {"kaldrix_area", MakeKaldrixFrames<KALDRIX_FILTER_AREA, kCpuLevelCount>},
    };
    const MethodInfo levels[] = {
        {"kaldrix_area_mmx", MakeKaldrixFrames<KALDRIX_FILTER_AREA, kCpuMmx>},
        {"kaldrix_area_sse2", MakeKaldrixFrames<KALDRIX_FILTER_AREA, kCpuSse2>},
        {"kaldrix_area_ssse3", MakeKaldrixFrames<KALDRIX_FILTER_AREA, kCpuSsse3>},
        {"kaldrix_area_avx2", MakeKaldrixFrames<KALDRIX_FILTER_AREA, kCpuAvx2>},
    };
    // Copies the levels up to and including the detected one, by the same indexing as in
    // KaldrixLevelMethods.
    methods.insert(methods.end(), levels, levels + DetectCpuLevel() + 1);
    methods.push_back({"yuv_box", MakeLibyuv<libyuv::kFilterBox>});
    if (LoadYuvSimd()) methods.push_back({"yuv_simd_box", MakeYuvSimd<libyuv::kFilterBox>});
    methods.push_back({"sws_area", MakeSwscale<SWS_AREA>});
    methods.push_back({"sws_bilinear", MakeSwscale<SWS_BILINEAR>});
#if defined(KALDRIX_BENCH_OPENCV)
    methods.push_back({"cv_area", MakeOpenCvArea});
#endif
    return methods;
  }();
  return kMethods;
}

std::vector<MethodInfo> ScalingMethods() {
  std::vector<MethodInfo> methods = {{"kaldrix", MakeKaldrix<kCpuLevelCount>}};
  for (const MethodInfo& m : PeerMethods()) {
    // The floor is recognised by its name, as it scales nothing and has no quality to compare.
    // Renaming that entry in PeerMethods means changing this string as well.
    if (strcmp(m.name, "copy") != 0) methods.push_back(m);
  }
  return methods;
}

void ReferenceScale(const Picture& src, Picture& dst) {
  // The workload comes from the pictures' first planes, and a new context is built and freed on
  // every call, so this belongs outside timed code.
  const Workload w{src.size(0), dst.size(0)};
  SwscaleMethod reference(Mode::kPlane, w, SWS_LANCZOS | SWS_ACCURATE_RND);
  reference.Run(src, dst);
}

}  // namespace bench
