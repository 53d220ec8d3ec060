#pragma once

#include <string>

namespace bench {

// Scales the test card and, when photoPath is not empty, the photograph (grey planes) with
// every method and workload, compares each result with libswscale's Lanczos scaler with
// accurate rounding, and writes mean absolute difference and PSNR as JSON to outPath.
// Returns false when the photograph cannot be read or the output not written.
bool RunQuality(const std::string& outPath, const std::string& photoPath);

}  // namespace bench
