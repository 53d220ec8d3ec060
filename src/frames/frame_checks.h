// Everything kaldrix_scale checks before it prepares or writes anything.
#pragma once

#include <stdint.h>

#include "kaldrix.h"

namespace kaldrix {

// The lowest status that any plane's own fields break (a null data pointer, channels,
// sizes, strides), or KALDRIX_OK.
kaldrix_status CheckPlaneFields(const kaldrix_src_plane* src, const kaldrix_dst_plane* dst,
                                int32_t planeCount);

// KALDRIX_ERROR_OVERLAP when a byte of a destination plane is also a byte of a source
// plane or of another destination plane. The planes' fields have passed their checks.
kaldrix_status CheckOverlap(const kaldrix_src_plane* src, const kaldrix_dst_plane* dst,
                            int32_t planeCount);

// The same for planes of 16-bit samples, whose rows are width x channels x 2 bytes: there
// data that is not 2-byte aligned and an odd stride are KALDRIX_ERROR_STRIDE too.
kaldrix_status CheckPlaneFields(const kaldrix_src_plane16* src, const kaldrix_dst_plane16* dst,
                                int32_t planeCount);
kaldrix_status CheckOverlap(const kaldrix_src_plane16* src, const kaldrix_dst_plane16* dst,
                            int32_t planeCount);

}  // namespace kaldrix
