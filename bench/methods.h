// The scalers under comparison, each set up once for a workload (outside any timed loop)
// and then run as often as the caller likes on pictures of that workload's sizes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "images.h"

namespace bench {

class Method {
 public:
  virtual ~Method() = default;
  virtual void Run(const Picture& src, Picture& dst) = 0;
};

struct MethodInfo {
  const char* name;  // as in the benchmark names and the tables
  // Makes the method for this mode and workload; null when it does not apply.
  std::unique_ptr<Method> (*make)(Mode mode, const Workload& w);
};

// The library at each processor level this processor has, lowest first: "kaldrix_mmx",
// "kaldrix_sse2", "kaldrix_ssse3", "kaldrix_avx2", each a cached context whose calls run
// with the library's level capped there.
const std::vector<MethodInfo>& KaldrixLevelMethods();

// The same levels on contexts that run without generated code (KALDRIX_NO_JIT=1, the path
// of a system that refuses executable memory): "nojit_mmx" .. "nojit_avx2".
const std::vector<MethodInfo>& KaldrixWithoutCodeMethods();

// The peers, then the floor: a copy of the destination's bytes. libyuv's SIMD build is
// among them only when its module was built (scripts/bench builds it).
const std::vector<MethodInfo>& PeerMethods();

// For the quality comparison: "kaldrix" at the level it picks itself (every level writes
// the same bytes), then the peers without the floor.
std::vector<MethodInfo> ScalingMethods();

// libswscale with SWS_LANCZOS | SWS_ACCURATE_RND on one GRAY8 plane: the quality reference.
void ReferenceScale(const Picture& src, Picture& dst);

}  // namespace bench
