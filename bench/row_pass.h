// The library's horizontal pass on its own, at the best level this processor has: every
// source row that a call needs, run once through that level's row pass (the generated
// routine, or the level's planned pass where it has one for the plane), with no vertical
// blending, no copying out and no driver. Against a whole ScalerResize at that level it
// shows what the vertical pass and the driver add.
#pragma once

#include <memory>

#include "methods.h"

namespace bench {

std::unique_ptr<Method> MakeRowPassOnly(Mode mode, const Workload& w);

}  // namespace bench
