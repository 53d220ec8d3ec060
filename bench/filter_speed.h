// The filter levels section: the resampling engine's filters (and EXACT beside them) at each
// processor level on the workloads of photographs and video, one thread, with zimg's own
// AVX2 path scaling the same samples as planes where it is installed.
#pragma once

namespace bench {

void RegisterFilterLevelBenchmarks();

}  // namespace bench
