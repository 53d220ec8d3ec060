#include "dispatch/stream_kernels.h"

#include "vertical/row_kernels.h"

namespace kaldrix {

namespace {

const StreamKernels kSse2 = {BlendQuarterStreamSse2, BlendHalfStreamSse2, CopyRowStreamSse2,
                             FinishStreamedRows};
const StreamKernels kAvx2 = {BlendQuarterStreamAvx2, BlendHalfStreamAvx2, CopyRowStreamAvx2,
                             FinishStreamedRows};

}  // namespace

const StreamKernels* StreamKernelsFor(CpuLevel level) {
  switch (level) {
    case kCpuMmx:
      return nullptr;
    case kCpuSse2:
    case kCpuSsse3:
      return &kSse2;
    default:
      return &kAvx2;
  }
}

}  // namespace kaldrix
