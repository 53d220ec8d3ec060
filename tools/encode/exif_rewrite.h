// The EXIF block of an output: the input's, read defensively (it is outside input like the
// pixels) and written afresh for what was made from it. The orientation is 1 (it has been
// applied), PixelXDimension and PixelYDimension are the output's size, the embedded
// thumbnail (IFD1, and any strips or tiles the first IFD points to) is dropped, since it
// would show the uncropped original; the GPS and interoperability IFDs and every other
// entry are kept as they are, in the input's byte order.
#pragma once

#include <string>

namespace kscale {

// Rewrites `exif` (a TIFF header onwards) for a picture of width x height. False, with the
// reason, when the block cannot be read; nothing of it should then be written.
bool RewriteExif(const std::string& exif, int width, int height, std::string* out,
                 std::string* why);

}  // namespace kscale
