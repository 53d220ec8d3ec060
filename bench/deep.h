// The deep-sample section: kaldrix's area, cubic and Lanczos filters on 16-bit grey and
// RGBA planes and 10-bit I420 frames, beside libyuv, libswscale, zimg and OpenCV (x86-64)
// on the same samples, and beside kaldrix's own 8-bit passes on the same geometry; one
// thread each.
#pragma once

namespace bench {

// Registers `rounds` passes over the section's workloads, every method of a workload back
// to back in each pass (the tables take each cell's fastest round).
void RegisterDeepBenchmarks(int rounds);

}  // namespace bench
