#pragma once

#include <string>
#include <vector>

#include "images.h"

namespace bench {

// A 4K plane reduced 2:1, 3:1, 4:1, 8:1 and 16:1 in both directions.
const std::vector<Workload>& ReductionWorkloads();

// Scales the test card and, when photoPath is not empty, the photograph (grey planes) with
// every reduction method, compares each result with a Lanczos-3 reference computed here in
// double precision, and writes PSNR and SSIM as JSON to outPath. False when the photograph
// cannot be read or the output not written.
bool RunReductionQuality(const std::string& outPath, const std::string& photoPath);

}  // namespace bench
