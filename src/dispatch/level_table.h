// How every kernel family's table is put together. A family is a struct of function
// pointers (and the few facts its callers need about them); each family composes its level
// in one constexpr function, in dav1d's manner: the plain kernels first, then each level in
// order overriding what it has, returning as soon as the level asked for is reached. The
// composed rows are constant data, fixed when the module is linked: choosing a level is an
// index, with nothing to initialise and no lock.
//
//   constexpr ExampleKernels ExampleKernelsAt(CpuLevel level) {
//     ExampleKernels k = {ExamplePlain, ExampleOtherPlain};
//     if (level < kCpuSse2) return k;
//     k.first = ExampleSse2;
//     if (level < kCpuAvx2) return k;
//     k.first = ExampleAvx2;
//     k.second = ExampleOtherAvx2;
//     return k;
//   }
//   constexpr LevelTable<ExampleKernels> kExample = ComposeLevels(ExampleKernelsAt);
//
// Comparisons of levels live here and in the family files beside this one; everything
// else asks its family's table.
#pragma once

#include "dispatch/cpu_level.h"

namespace kaldrix {

template <typename Kernels>
struct LevelTable {
  Kernels at[kCpuLevelCount];

  constexpr const Kernels& operator[](CpuLevel level) const { return at[level]; }
};

template <typename Kernels>
constexpr LevelTable<Kernels> ComposeLevels(Kernels (*compose)(CpuLevel)) {
  LevelTable<Kernels> table = {};
  for (int32_t level = 0; level < kCpuLevelCount; ++level) {
    table.at[level] = compose(static_cast<CpuLevel>(level));
  }
  return table;
}

}  // namespace kaldrix
