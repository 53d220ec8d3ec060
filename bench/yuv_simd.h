// libyuv with its x86 SIMD row functions: Debian's i386 package compiles them out (they
// need SSE2 in the compiler's baseline), so scripts/bench builds Debian's libyuv source with
// -msse2 into a module of its own. The module exports only these entry points and keeps
// its copy of libyuv local, so it lives beside the portable build that this program links,
// in the same process, without either's symbols binding to the other's.
#pragma once

#include <stdint.h>

namespace bench {

struct YuvSimd {
  // libyuv's ScalePlane and I420Scale; `filter` is a libyuv::FilterMode.
  void (*scalePlane)(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst,
                     int dstStride, int dstWidth, int dstHeight, int filter);
  int (*i420Scale)(const uint8_t* srcY, int srcStrideY, const uint8_t* srcU, int srcStrideU,
                   const uint8_t* srcV, int srcStrideV, int srcWidth, int srcHeight, uint8_t* dstY,
                   int dstStrideY, uint8_t* dstU, int dstStrideU, uint8_t* dstV, int dstStrideV,
                   int dstWidth, int dstHeight, int filter);
};

// The module beside this program, loaded on first use; null when it is not there or was
// built without its SIMD paths, which is then said once on stderr.
const YuvSimd* LoadYuvSimd();

}  // namespace bench
