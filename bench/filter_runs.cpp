#include "filter_runs.h"

#include <stdexcept>
#include <string>

#include "dispatch/cpu_level.h"
#include "speed.h"

#if KALDRIX_BENCH_ZIMG
#include <zimg.h>
#endif
#if KALDRIX_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

using namespace kaldrix;

namespace bench {

void AddFilterContext() {
  benchmark::AddCustomContext("processor", ProcessorName());
  benchmark::AddCustomContext("kaldrix_top_level", CpuLevelName(DetectCpuLevel()));
  benchmark::AddCustomContext("kaldrix_version", kaldrix_version());
#if KALDRIX_BENCH_ZIMG
  unsigned major = 0, minor = 0, micro = 0;
  zimg_get_version_info(&major, &minor, &micro);
  benchmark::AddCustomContext("zimg_version", std::to_string(major) + "." + std::to_string(minor) +
                                                  "." + std::to_string(micro));
#endif
#if KALDRIX_BENCH_OPENCV
  benchmark::AddCustomContext("opencv_version", CV_VERSION);
#endif
}

kaldrix_scaler* CreateFilterScaler(kaldrix_filter filter) {
  kaldrix_scaler* scaler = nullptr;
  if (kaldrix_scaler_create(&scaler, 1) != KALDRIX_OK) {
    throw std::runtime_error("kaldrix_scaler_create failed");
  }
  if (kaldrix_scaler_set_filter(scaler, filter) != KALDRIX_OK) {
    kaldrix_scaler_destroy(scaler);
    throw std::runtime_error("this library has no such filter");
  }
  return scaler;
}

}  // namespace bench
