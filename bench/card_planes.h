// The tool's test card as single planes: a zone plate, one-sample lines and grid, ramps and
// colour bars, so that the benchmarks judge the same picture users are shown.
#pragma once

#include <stdint.h>

namespace bench {

// Fills width x height samples, rows packed, with channel `phase` mod 3 of the card, so that
// the chroma planes of a frame do not repeat the luma plane.
void DrawTestCard(uint8_t* data, int width, int height, int phase = 0);

}  // namespace bench
