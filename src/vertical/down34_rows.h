// Exact 3:4 reductions in both directions, four source rows to three destination rows at
// a time, on the levels with the 3:4 kernels (horizontal/down34.h).
#pragma once

#include <stdint.h>

namespace kaldrix {

struct PlaneJob;
struct ScaleKernels;

// Destination rows [first, end) of a band.
struct RowSpan {
  int32_t first;
  int32_t end;
};

// Scales the band's run of 3:4 steps, rows j, j + 1 and j + 2 taking source rows r, r + 1
// and r + 2 with weights 0, 1 and 2, from the first such j at most two rows into the band
// to the first row that breaks the run, and returns those rows; an empty span at the
// band's first row when the plane, its plan or the level has no such run. The band's other
// rows are the walk's, which starts with empty row buffers wherever it starts.
RowSpan ScaleDown34Rows(const PlaneJob& job, const ScaleKernels& kernels);

}  // namespace kaldrix
