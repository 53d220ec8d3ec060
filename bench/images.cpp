/*
 * Supplies the benchmark's pictures and the table of sizes they come in. Layout turns a mode and a
 * luma size into plane sizes, Picture allocates and fills one buffer per plane from that, and
 * Describe hands those pointers to the library's own descriptor, which stays usable only while the
 * Picture lives.
 */
#include "images.h"

#include <stdlib.h>

#include <cstdio>
#include <new>

#include "y4m/y4m.h"

namespace bench {

const char* ModeName(Mode mode) { return mode == Mode::kPlane ? "plane" : "frame"; }

std::string WorkloadName(const Workload& w) {
  // Four ints of at most 11 characters and three separators take 47 bytes, so no size is cut off.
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

kscale::PlaneLayout Layout(Mode mode, Size luma) {
  return kscale::Y4mLayout(mode == Mode::kPlane ? kscale::Chroma::kMono : kscale::Chroma::k420,
                           luma.width, luma.height);
}

Picture::Picture(Mode mode, Size luma) {
  const kscale::PlaneLayout layout = Layout(mode, luma);
  count_ = layout.count;
  for (int k = 0; k < count_; ++k) {
    size_[k] = Size{layout.width[k], layout.height[k]};
    // Rounded up to whole cache lines, as aligned_alloc requires; the slack is never read.
    size_t bytes = (static_cast<size_t>(size_[k].width) * size_[k].height + 63) & ~size_t{63};
    data_[k] = static_cast<uint8_t*>(aligned_alloc(64, bytes));
    if (!data_[k]) throw std::bad_alloc();
    // Touches every byte up front, so no timed pass is the first to write a page; the pattern runs
    // 0, 7, 14 to 252, then wraps to 3.
    for (size_t i = 0; i < bytes; ++i) data_[k][i] = static_cast<uint8_t>(i * 7);
  }
}

Picture::~Picture() {
  // A grey picture leaves two entries null, which free ignores.
  for (uint8_t* p : data_) free(p);
}

ImageDesc Describe(const Picture& p) {
  ImageDesc d{};
  for (int k = 0; k < p.planeCount(); ++k) {
    kscale::SetPlane(&d, k, p.size(k).width, p.size(k).height, p.data(k));
  }
  return d;
}

}  // namespace bench
