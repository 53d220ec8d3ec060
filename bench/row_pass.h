// The library's horizontal pass on its own: every source row that a call needs, run once
// through the plane's generated routine, with no vertical blending, no copying out and no
// driver. Against a whole ScalerResize it shows what the vertical pass and the driver add.
#pragma once

#include <memory>

#include "methods.h"

namespace bench {

std::unique_ptr<Method> MakeRowRoutinesOnly(Mode mode, const Workload& w);

}  // namespace bench
