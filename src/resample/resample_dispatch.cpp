// The engine's kernel table per level, composed at compile time: the plain functions, then
// each level's overrides on the level below it. SSSE3 adds pshufb's horizontal pass over
// octets and the box kernels' pmaddubsw.
#include "area/area_kernels.h"
#include "resample/resample_kernels.h"

namespace kaldrix {

namespace {

constexpr ResampleKernels kPlain = {
    ResampleVerticalPlain,
    {ResampleHorizontalPlain, ResampleHorizontalPlain, ResampleHorizontalPlain,
     ResampleHorizontalPlain},
    nullptr,
    AreaBoxPlain,
};

constexpr ResampleKernels WithSse2(ResampleKernels k) {
  k.vertical = ResampleVerticalSse2;
  k.horizontal[0] = ResampleHorizontalSse2C1;
  k.horizontal[1] = ResampleHorizontalSse2C2;
  k.horizontal[2] = ResampleHorizontalSse2C3;
  k.horizontal[3] = ResampleHorizontalSse2C4;
  k.box = AreaBoxSse2;
  return k;
}

constexpr ResampleKernels WithSsse3(ResampleKernels k) {
  k.octets = ResampleHorizontalOctetsSsse3;
  k.box = AreaBoxSsse3;
  return k;
}

constexpr ResampleKernels WithAvx2(ResampleKernels k) {
  k.vertical = ResampleVerticalAvx2;
  k.horizontal[0] = ResampleHorizontalAvx2C1;
  k.horizontal[1] = ResampleHorizontalAvx2C2;
  k.horizontal[2] = ResampleHorizontalAvx2C3;
  k.horizontal[3] = ResampleHorizontalAvx2C4;
  k.octets = ResampleHorizontalOctetsAvx2;
  k.box = AreaBoxAvx2;
  return k;
}

constexpr ResampleKernels kSse2 = WithSse2(kPlain);
constexpr ResampleKernels kSsse3 = WithSsse3(kSse2);
constexpr ResampleKernels kAvx2 = WithAvx2(kSsse3);

constexpr ResampleKernels kTable[kCpuLevelCount] = {kPlain, kSse2, kSsse3, kAvx2};

}  // namespace

const ResampleKernels& ResampleKernelsFor(CpuLevel level) { return kTable[level]; }

}  // namespace kaldrix
