// The frames section: kaldrix_scale on frames as applications hold them (padded strides,
// interleaved planes, threads) beside the peers' own calls for the same layouts.
#pragma once

namespace bench {

// Registers "frames/LAYOUT/WORKLOAD/METHOD" runs, `rounds` passes over every layout and
// workload as the speed section does; bench/frames_report.py makes the tables.
void RegisterFramesBenchmarks(int rounds);

}  // namespace bench
