// A synthetic card that makes a scaler's faults visible: a zone plate (aliasing at every
// frequency up to the sampling limit), one-sample lines at small periods, a grid with a
// diagonal, smooth ramps and hard steps. Drawn in source samples, so lines stay one sample
// wide at any size.
#pragma once

#include <stdint.h>

namespace bench {

// Fills width x height samples, rows packed. `phase` shifts the pattern so that the chroma
// planes of a frame do not repeat the luma plane.
void DrawTestCard(uint8_t* data, int width, int height, int phase = 0);

}  // namespace bench
