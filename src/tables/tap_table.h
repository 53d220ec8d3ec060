#pragma once

#include <stdint.h>

#include "tables/tap_entry.h"

namespace kaldrix {

// Writes the d entries mapping d destination positions onto s source positions at
// quarter-sample resolution, first samples aligned, truncating. Needs s >= 1, d >= 1 and
// (s - 1) x stride below 2^30; tests none of it.
void BuildTapTable(int32_t s, int32_t d, int32_t stride, TapEntry* table);

}  // namespace kaldrix
