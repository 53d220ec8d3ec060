#pragma once

namespace bench {

// Registers the cliffs section: the workloads where kaldrix once fell short (preparing a
// geometry, 3:4 and 1:2, narrow rows, faster levels slower than MMX, equal sizes), every
// level beside the filtering peers, first call and changed geometry apart from the cached
// call; a batch of 500 thumbnails; and a sweep of source widths 1..64 to 4000 columns.
void RegisterCliffBenchmarks(int rounds);

}  // namespace bench
