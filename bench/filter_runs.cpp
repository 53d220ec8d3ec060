/*
 * Holds the setup that benchmarks of kaldrix's filters share: facts about the machine and
 * libraries for the report, a scaler with its filter chosen, and a zimg graph for one grey plane.
 * The two builders either return a finished object that the caller must free or release what they
 * made and throw.
 */
#include "filter_runs.h"

#include <stdexcept>
#include <string>

#include "dispatch/cpu_level.h"
#include "speed.h"

#if KALDRIX_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

using namespace kaldrix;

namespace bench {

void AddFilterContext() {
  benchmark::AddCustomContext("processor", ProcessorName());
  benchmark::AddCustomContext("kaldrix_top_level", CpuLevelName(DetectCpuLevel()));
  // Asked of the linked library at run time, so it names the build being measured.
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
    // The exception leaves the caller with no pointer to free, so the scaler is destroyed here.
    kaldrix_scaler_destroy(scaler);
    throw std::runtime_error("this library has no such filter");
  }
  return scaler;
}

#if KALDRIX_BENCH_ZIMG
// Builds a graph that only resizes. On return `tmpBytes` holds the scratch size that each call of
// the graph needs.
zimg_filter_graph* BuildZimgGraph(Size from, Size to, zimg_pixel_type_e pixel, int depth,
                                  zimg_resample_filter_e filter, double a, double b,
                                  size_t* tmpBytes) {
  zimg_image_format in, out;
  zimg_image_format_default(&in, ZIMG_API_VERSION);
  zimg_image_format_default(&out, ZIMG_API_VERSION);
  // Both ends get the same sample type, depth and range, so no conversion is added to the resize.
  for (zimg_image_format* f : {&in, &out}) {
    f->pixel_type = pixel;
    f->color_family = ZIMG_COLOR_GREY;
    f->depth = depth;
    f->pixel_range = ZIMG_RANGE_FULL;
  }
  in.width = from.width;
  in.height = from.height;
  out.width = to.width;
  out.height = to.height;
  zimg_graph_builder_params params;
  zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
  params.resample_filter = filter;
  params.filter_param_a = a;
  params.filter_param_b = b;
  params.cpu_type = ZIMG_CPU_X86_AVX2;
  zimg_filter_graph* graph = zimg_filter_graph_build(&in, &out, &params);
  *tmpBytes = 0;
  // The size query runs only if the build succeeded, so a failure may or may not leave a graph to
  // free.
  if (!graph || zimg_filter_graph_get_tmp_size(graph, tmpBytes) != ZIMG_ERROR_SUCCESS) {
    if (graph) zimg_filter_graph_free(graph);
    throw std::runtime_error("zimg_filter_graph_build failed");
  }
  return graph;
}
#endif

}  // namespace bench
