// The plain kernels, the MMX level's: the 32-bit library is built without SSE, and these
// are the documented arithmetic written out.
#include "area/area_kernels.h"

namespace kaldrix {

void AreaVerticalPlain(const uint8_t* const* rows, const uint32_t* w, uint32_t pairs, uint32_t n,
                       uint16_t* out) {
  AreaVerticalPlainFrom(rows, w, pairs, 0, n, out);
}

void AreaVerticalPlainFrom(const uint8_t* const* rows, const uint32_t* w, uint32_t pairs,
                           uint32_t from, uint32_t n, uint16_t* out) {
  for (uint32_t x = from; x < n; ++x) {
    int32_t sum = 1 << (kAreaVerticalShift - 1);
    for (uint32_t p = 0; p < pairs; ++p) {
      sum += static_cast<int32_t>(w[p] & 0xFFFF) * rows[2 * p][x] +
             static_cast<int32_t>(w[p] >> 16) * rows[2 * p + 1][x];
    }
    out[x] = static_cast<uint16_t>(sum >> kAreaVerticalShift);
  }
}

void AreaHorizontalPlain(const AreaPlan* plan, const uint16_t* t, uint8_t* dst) {
  const AreaPlanArrays a = AreaArrays(plan);
  for (uint32_t lane = 0; lane < plan->lanes; ++lane) {
    const uint32_t g = lane / kAreaGroupLanes, l = lane % kAreaGroupLanes;
    const uint16_t* at = t + a.laneIndex[lane];
    const uint32_t* w = a.hWeights + g * plan->hPairs * kAreaGroupLanes + l;
    int32_t sum = 1 << (kAreaFinalShift - 1);
    for (uint32_t p = 0; p < plan->hPairs; ++p) {
      const uint32_t pair = w[p * kAreaGroupLanes];
      sum += static_cast<int32_t>(pair & 0xFFFF) * at[2 * p] +
             static_cast<int32_t>(pair >> 16) * at[2 * p + 1];
    }
    dst[lane] = static_cast<uint8_t>(sum >> kAreaFinalShift);
  }
}

void AreaSplitPlain(const uint16_t* t, uint32_t n, int32_t channels, uint16_t* out) {
  const uint32_t c = static_cast<uint32_t>(channels);
  for (uint32_t k = 0; k < c; ++k) {
    uint16_t* row = out + k * (n + 1);
    for (uint32_t x = 0; x < n; ++x) row[x] = t[x * c + k];
  }
}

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
