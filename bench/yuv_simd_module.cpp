// The entry points of the SIMD libyuv module (see yuv_simd.h), compiled with libyuv's own
// sources from its source package. Everything else in the module stays local (see
// yuv_simd_module.map).
#include <stdint.h>

#include "libyuv/scale.h"
#include "libyuv/scale_row.h"

#define ENTRY extern "C" __attribute__((visibility("default")))

// Whether this build has libyuv's x86 row functions: without SSE2 in the baseline its
// headers compile them out, and the module would time the portable code again.
ENTRY int KaldrixBenchYuvHasSimd() {
#if defined(HAS_SCALEROWDOWN2_SSSE3) && defined(HAS_SCALEFILTERCOLS_SSSE3)
  return 1;
#else
  return 0;
#endif
}

ENTRY void KaldrixBenchYuvScalePlane(const uint8_t* src, int srcStride, int srcWidth, int srcHeight,
                                     uint8_t* dst, int dstStride, int dstWidth, int dstHeight,
                                     int filter) {
  libyuv::ScalePlane(src, srcStride, srcWidth, srcHeight, dst, dstStride, dstWidth, dstHeight,
                     static_cast<libyuv::FilterMode>(filter));
}

ENTRY int KaldrixBenchYuvI420Scale(const uint8_t* srcY, int srcStrideY, const uint8_t* srcU,
                                   int srcStrideU, const uint8_t* srcV, int srcStrideV,
                                   int srcWidth, int srcHeight, uint8_t* dstY, int dstStrideY,
                                   uint8_t* dstU, int dstStrideU, uint8_t* dstV, int dstStrideV,
                                   int dstWidth, int dstHeight, int filter) {
  return libyuv::I420Scale(srcY, srcStrideY, srcU, srcStrideU, srcV, srcStrideV, srcWidth,
                           srcHeight, dstY, dstStrideY, dstU, dstStrideU, dstV, dstStrideV,
                           dstWidth, dstHeight, static_cast<libyuv::FilterMode>(filter));
}
