/*
 * Forwards to the shared resampling reference with the filter fixed to kArea, copying the plane
 * view field by field into that namespace's type.
 */
#include "support/area_reference.h"

#include "support/resample_reference.h"

namespace area_reference {

void Scale(const PlaneView& src, uint8_t* dst, ptrdiff_t dstStride, int dstWidth, int dstHeight) {
  resample_reference::Scale(
      resample_reference::kArea,
      resample_reference::PlaneView{src.data, src.stride, src.width, src.height, src.channels}, dst,
      dstStride, dstWidth, dstHeight);
}

}  // namespace area_reference
