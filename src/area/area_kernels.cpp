// The plain box kernel, the MMX level's: the 32-bit library is built without SSE.
#include "area/area_kernels.h"

namespace kaldrix {

void AreaBoxPlainFrom(const AreaPlan* plan, const uint8_t* const* rows, uint32_t from,
                      uint8_t* dst) {
  const uint32_t kx = 1u << plan->boxShiftX, ky = 1u << plan->boxShiftY;
  const uint32_t shift = static_cast<uint32_t>(plan->boxShiftX + plan->boxShiftY);
  const uint32_t half = (1u << shift) >> 1;
  for (uint32_t j = from; j < static_cast<uint32_t>(plan->dstWidth); ++j) {
    uint32_t sum = half;
    for (uint32_t a = 0; a < ky; ++a) {
      for (uint32_t b = 0; b < kx; ++b) sum += rows[a][j * kx + b];
    }
    dst[j] = static_cast<uint8_t>(sum >> shift);
  }
}

void AreaBoxPlain(const AreaPlan* plan, const uint8_t* const* rows, uint8_t* dst) {
  AreaBoxPlainFrom(plan, rows, 0, dst);
}

}  // namespace kaldrix
