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

// The library (cached context) first, then the peers, then the floor: a copy of the
// destination's bytes.
const std::vector<MethodInfo>& Methods();

// The same methods without the floor, for the quality comparison.
std::vector<MethodInfo> ScalingMethods();

// libswscale with SWS_LANCZOS | SWS_ACCURATE_RND on one GRAY8 plane: the quality reference.
void ReferenceScale(const Picture& src, Picture& dst);

}  // namespace bench
