// EXIF orientation: read from an EXIF block and applied to a picture's samples, so that
// the picture comes out the way a viewer shows it.
#pragma once

#include <string>

#include "picture/picture.h"

namespace kscale {

// The orientation tag (1 to 8) of IFD0 in an EXIF block starting at its TIFF header;
// 1 when the block has none or is malformed.
int ExifOrientation(const std::string& exif);

// Turns and flips the picture as orientation (1 to 8) says, as -auto-orient does.
void ApplyOrientation(Picture* picture, int orientation);

}  // namespace kscale
