// A generated RGB picture that shows how a scaler treats detail: colour bars, a zone
// plate, fine lines, a one-sample grid and gradients.
#pragma once

#include "picture/picture.h"

namespace kscale {

// Layout, top to bottom: colour bars; a zone plate (a circular chirp that reaches the
// sampling limit at the edge of its square) beside fine lines of periods 2 to 5 and a
// one-sample grid; grey, red, green and blue ramps.
Picture MakeTestCard(int width, int height);

}  // namespace kscale
