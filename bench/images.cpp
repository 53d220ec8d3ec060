#include "images.h"

#include <stdlib.h>

#include <cstdio>
#include <new>

namespace bench {

const char* ModeName(Mode mode) { return mode == Mode::kPlane ? "plane" : "frame"; }

std::string WorkloadName(const Workload& w) {
  char text[64];
  std::snprintf(text, sizeof text, "%dx%d>%dx%d", w.src.width, w.src.height, w.dst.width,
                w.dst.height);
  return text;
}

const std::vector<Workload>& Workloads() {
  static const std::vector<Workload> kWorkloads = {
      {{1920, 1080}, {1280, 720}},  {{1280, 720}, {1920, 1080}},  {{640, 360}, {1920, 1080}},
      {{1920, 1080}, {640, 360}},   {{352, 288}, {704, 576}},     {{720, 576}, {1024, 768}},
      {{3840, 2160}, {1920, 1080}}, {{1920, 1080}, {1920, 1080}}, {{176, 144}, {1920, 1080}},
  };
  return kWorkloads;
}

Size PlaneSize(Size luma, int k) {
  if (k == 0) return luma;
  return Size{(luma.width + 1) / 2, (luma.height + 1) / 2};
}

Picture::Picture(Mode mode, Size luma) : count_(mode == Mode::kPlane ? 1 : 3) {
  for (int k = 0; k < count_; ++k) {
    size_[k] = PlaneSize(luma, k);
    // Rounded up to whole cache lines, as aligned_alloc requires; the slack is never read.
    size_t bytes = (static_cast<size_t>(size_[k].width) * size_[k].height + 63) & ~size_t{63};
    data_[k] = static_cast<uint8_t*>(aligned_alloc(64, bytes));
    if (!data_[k]) throw std::bad_alloc();
    for (size_t i = 0; i < bytes; ++i) data_[k][i] = static_cast<uint8_t>(i * 7);
  }
}

Picture::~Picture() {
  for (uint8_t* p : data_) free(p);
}

ImageDesc Describe(const Picture& p) {
  ImageDesc d{};
  int32_t* dims[3][2] = {{&d.width0, &d.height0}, {&d.width1, &d.height1}, {&d.width2, &d.height2}};
  uint8_t** data[3] = {&d.data0, &d.data1, &d.data2};
  for (int k = 0; k < p.planeCount(); ++k) {
    *dims[k][0] = p.size(k).width;
    *dims[k][1] = p.size(k).height;
    *data[k] = p.data(k);
  }
  return d;
}

}  // namespace bench
