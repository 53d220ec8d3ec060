// CMYK and YCCK JPEG samples turned into RGB by one rule, the same on every build: the
// samples as stored, inverted first where an Adobe APP14 marker says they were written
// that way (Adobe's own convention), then each colour times the black's complement. An
// embedded CMYK profile is not applied; the caller warns.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace kscale {

// `pixels` CMYK samples (four bytes each, as stored in the file) into RGB (three bytes
// each), rounded to the nearest: with the Adobe marker R = c * k / 255, without it
// R = (255 - c) * (255 - k) / 255, and so for G from m and B from y.
void CmykToRgb(const uint8_t* cmyk, size_t pixels, bool adobe, uint8_t* rgb);

// The warning for a CMYK picture whose ICC profile is left out.
std::string CmykProfileWarning(size_t profileBytes);

}  // namespace kscale
