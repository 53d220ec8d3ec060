// The filters section: kaldrix's area, cubic and Lanczos filters and its exact arithmetic
// on interleaved pictures of 1, 3 and 4 channels against OpenCV (x86-64) and zimg, one
// thread each.
#pragma once

namespace bench {

// Registers `rounds` passes over the section's workloads, every method of a workload back
// to back in each pass (the tables take each cell's fastest round).
void RegisterFilterBenchmarks(int rounds);

}  // namespace bench
