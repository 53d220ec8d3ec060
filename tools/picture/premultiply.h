// Pictures with alpha are resampled premultiplied, so that a transparent pixel's colour,
// which shows nowhere, does not bleed into its opaque neighbours: colour x alpha at 16 bits
// (so that low alpha does not band), scaled by the 16-bit path, then each colour clamped to
// its alpha and divided back. The exact filter, which has no 16-bit form, scales straight.
#pragma once

#include "picture/picture.h"

namespace kscale {

// Whether every pixel of a view with alpha (2 or 4 channels) is opaque. Such a picture is
// scaled as it is, straight: premultiplying would change nothing but the rounding, and an
// opaque picture's bytes do not depend on its alpha channel.
bool AllOpaque(const PictureView& view);

// The view's samples premultiplied into a 16-bit picture of its size: each colour times
// its alpha, to the nearest 1/65535, the alpha stretched to 16 bits.
void Premultiply(const PictureView& view, Picture* deep);

// The premultiplied picture back to straight samples of out's depth (8 or 16), out sized
// as deep: each colour clamped to its alpha, divided by it to the nearest; a pixel whose
// alpha ends 0 gets colour 0.
void Unpremultiply(const Picture& deep, Picture* out);

}  // namespace kscale
