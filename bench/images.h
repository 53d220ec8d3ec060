// Pictures the benchmark scales: one plane (GRAY8) or a 4:2:0 frame of three planes, each
// packed with the stride equal to the width, as the library expects.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "kaldrix.h"
#include "scale/plane_scaler.h"

namespace bench {

enum class Mode { kPlane, kFrame };

const char* ModeName(Mode mode);

struct Size {
  int width;
  int height;
};

// A whole workload: luma sizes of source and destination.
struct Workload {
  Size src;
  Size dst;
};

std::string WorkloadName(const Workload& w);  // "1920x1080>1280x720"

// The workloads every method runs, in the order they are reported.
const std::vector<Workload>& Workloads();

// Where the planes of a picture of this mode and luma size lie: one plane, or a 4:2:0
// frame with its chroma halved and rounded up.
kscale::PlaneLayout Layout(Mode mode, Size luma);

// Owns its planes: 64-byte aligned, so no peer is slowed by where its buffers happen to lie.
class Picture {
 public:
  Picture(Mode mode, Size luma);
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture();

  int planeCount() const { return count_; }
  uint8_t* data(int k) const { return data_[k]; }
  Size size(int k) const { return size_[k]; }
  int bytes(int k) const { return size_[k].width * size_[k].height; }

 private:
  int count_;
  uint8_t* data_[3] = {nullptr, nullptr, nullptr};
  Size size_[3] = {};
};

// The library's description of a picture; planes it does not have stay zero.
ImageDesc Describe(const Picture& p);

}  // namespace bench
