// Random destination sizes for the resampling suites: every kind of ratio a filter serves,
// and a cap on the destination's samples so that a case stays cheap.
#pragma once

#include <stdint.h>

#include <algorithm>

#include "support/level_runner.h"

namespace runner {

// A destination size for `src` source samples under a filter that reduces at most `limit`
// times (0: any reduction): enlargements up to 1:8, the range around 1:1, reductions up to
// the strongest, and now and then exactly the strongest.
inline int DestinationSize(int src, int limit, GeometrySource& gen) {
  const int most = limit == 0 ? src : std::min(src, limit);
  const int lowest = std::max(1, (src + most - 1) / most);
  switch (gen.Pick(0, 5)) {
    case 0:
      return gen.Pick(src, std::min(8 * src, src + 400));
    case 1:
      return gen.Pick(std::max(1, src / 2), src);
    case 2:
      return lowest;
    default:
      return gen.Pick(lowest, std::max(lowest, src / 2));
  }
}

// Halves the longer side of a destination until it holds at most `values` values.
inline void CapDestination(int* width, int* height, int channels, int64_t values) {
  while (int64_t{*width} * *height * channels > values) {
    if (*width >= *height) {
      *width = std::max(1, *width / 2);
    } else {
      *height = std::max(1, *height / 2);
    }
  }
}

}  // namespace runner
