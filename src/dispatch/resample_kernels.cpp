#include "dispatch/resample_kernels.h"

#include "dispatch/level_table.h"

namespace kaldrix {

namespace {

// MMX has pmaddwd for both passes and its adds for the box sums; the runs are plain C++. SSSE3 adds
// pshufb's horizontal pass over octets, pmulhrsw's area blends of two rows and the box
// sums' pmaddubsw; its other passes are SSE2's. The area runs are plain at every level
// (resample_band.cpp).
constexpr ResampleKernels ResampleKernelsAt(CpuLevel level) {
  ResampleKernels k = {ResampleVerticalMmx,
                       {ResampleHorizontalMmxC1, ResampleHorizontalMmxC2, ResampleHorizontalMmxC3,
                        ResampleHorizontalMmxC4},
                       nullptr,
                       AreaBoxMmx,
                       true};
  if (level < kCpuSse2) return k;

  k.leavesMmxState = false;
  k.vertical = ResampleVerticalSse2;
  k.horizontal[0] = ResampleHorizontalSse2C1;
  k.horizontal[1] = ResampleHorizontalSse2C2;
  k.horizontal[2] = ResampleHorizontalSse2C3;
  k.horizontal[3] = ResampleHorizontalSse2C4;
  k.box = AreaBoxSse2;
  if (level < kCpuSsse3) return k;

  k.vertical = ResampleVerticalSsse3;
  k.octets = ResampleHorizontalOctetsSsse3;
  k.box = AreaBoxSsse3;
  if (level < kCpuAvx2) return k;

  k.vertical = ResampleVerticalAvx2;
  k.horizontal[0] = ResampleHorizontalAvx2C1;
  k.horizontal[1] = ResampleHorizontalAvx2C2;
  k.horizontal[2] = ResampleHorizontalAvx2C3;
  k.horizontal[3] = ResampleHorizontalAvx2C4;
  k.octets = ResampleHorizontalOctetsAvx2;
  k.box = AreaBoxAvx2;
  return k;
}

constexpr LevelTable<ResampleKernels> kResampleKernels = ComposeLevels(ResampleKernelsAt);

}  // namespace

const ResampleKernels& ResampleKernelsFor(CpuLevel level) { return kResampleKernels[level]; }

}  // namespace kaldrix
