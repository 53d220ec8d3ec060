#pragma once

#include <vector>

namespace bench {

// Registers the thread section: kaldrix_scale at 1, 2, 4, 8 threads, one per processor and
// threads=0, under EXACT and AREA, on grey, NV12, RGB and RGBA frames, beside OpenCV with
// its default threads and a threaded copy of the bytes the kernels read and write, run on
// the library's own pool and bands; `rounds` interleaved passes, wall and process CPU time.
// `ruleShifts`, when not empty, replaces all that with the calibration of the thread rule:
// threads=0 under each of those shifts of the rule's work per thread, beside one thread.
void RegisterThreadBenchmarks(int rounds, const std::vector<int>& ruleShifts);

}  // namespace bench
