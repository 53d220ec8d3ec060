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
#if KALDRIX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "yuv_simd.h"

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
    if (!context_) throw std::runtime_error("ScalerCreate failed");
  }
  ~KaldrixMethod() override { ScalerDestroy(context_); }
  void Run(const Picture& src, Picture& dst) override {
    ImageDesc s = Describe(src);
    ImageDesc d = Describe(dst);
    ScopedCpuLevelCap cap(level_);
    if (ScalerResize(context_, &s, &d) == 0) throw std::runtime_error("ScalerResize failed");
  }

 private:
  static ScalerContext* Create(bool withoutCode) {
    if (!withoutCode) return ScalerCreate();
    const char* saved = getenv("KALDRIX_NO_JIT");
    const std::string keep = saved ? saved : "";
    setenv("KALDRIX_NO_JIT", "1", 1);
    ScalerContext* context = ScalerCreate();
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
    av_log_set_level(AV_LOG_ERROR);
    const AVPixelFormat format = mode == Mode::kPlane ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_YUV420P;
    context_ = sws_getContext(w.src.width, w.src.height, format, w.dst.width, w.dst.height, format,
                              flags, nullptr, nullptr, nullptr);
    if (!context_) throw std::runtime_error("sws_getContext failed");
  }
  ~SwscaleMethod() override { sws_freeContext(context_); }
  void Run(const Picture& src, Picture& dst) override {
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
    sws_scale(context_, in, inStride, 0, src.size(0).height, out, outStride);
  }

 private:
  SwsContext* context_;
};

class LibyuvMethod : public Method {
 public:
  explicit LibyuvMethod(libyuv::FilterMode filter) : filter_(filter) {}
  void Run(const Picture& src, Picture& dst) override {
    const Size s = src.size(0);
    const Size d = dst.size(0);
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
  const YuvSimd& yuv_;
  int filter_;
};

#if KALDRIX_BENCH_OPENCV
// OpenCV's cv::resize with INTER_LINEAR, plane by plane, on one thread like every method.
class OpenCvMethod : public Method {
 public:
  OpenCvMethod() { cv::setNumThreads(1); }
  void Run(const Picture& src, Picture& dst) override {
    for (int k = 0; k < src.planeCount(); ++k) {
      const Size s = src.size(k);
      const Size d = dst.size(k);
      const cv::Mat in(s.height, s.width, CV_8UC1, src.data(k));
      cv::Mat out(d.height, d.width, CV_8UC1, dst.data(k));
      cv::resize(in, out, out.size(), 0, 0, cv::INTER_LINEAR);
    }
  }
};

std::unique_ptr<Method> MakeOpenCv(Mode, const Workload&) {
  return std::make_unique<OpenCvMethod>();
}
#endif

// The floor: writing the destination's bytes from memory that is already in place.
class CopyMethod : public Method {
 public:
  CopyMethod(Mode mode, const Workload& w) : from_(mode, w.dst) {}
  void Run(const Picture&, Picture& dst) override {
    for (int k = 0; k < dst.planeCount(); ++k) memcpy(dst.data(k), from_.data(k), dst.bytes(k));
  }

 private:
  Picture from_;
};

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

}  // namespace

const std::vector<MethodInfo>& KaldrixLevelMethods() {
  static const std::vector<MethodInfo> kMethods = [] {
    const MethodInfo all[] = {
        {"kaldrix_mmx", MakeKaldrix<kCpuMmx>},
        {"kaldrix_sse2", MakeKaldrix<kCpuSse2>},
        {"kaldrix_ssse3", MakeKaldrix<kCpuSsse3>},
        {"kaldrix_avx2", MakeKaldrix<kCpuAvx2>},
    };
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

std::vector<MethodInfo> ScalingMethods() {
  std::vector<MethodInfo> methods = {{"kaldrix", MakeKaldrix<kCpuLevelCount>}};
  for (const MethodInfo& m : PeerMethods()) {
    if (strcmp(m.name, "copy") != 0) methods.push_back(m);
  }
  return methods;
}

void ReferenceScale(const Picture& src, Picture& dst) {
  const Workload w{src.size(0), dst.size(0)};
  SwscaleMethod reference(Mode::kPlane, w, SWS_LANCZOS | SWS_ACCURATE_RND);
  reference.Run(src, dst);
}

}  // namespace bench
