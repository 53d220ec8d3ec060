// The run-length encodings of 4- and 8-bit BMP pictures (compression 2 and 1), which
// ImageMagick writes by default for palette pictures. Every run, absolute stretch and
// delta is checked against the row and the bitmap before a sample is stored: pixels of
// the row's padding to four bytes (which writers encode too) are dropped; a run past that,
// a move past the bitmap and data that ends before the end-of-bitmap mark are refused.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace kscale {

// Unpacks `size` bytes of RLE data (bits 4 or 8) into width x height palette indices,
// rows bottom to top as the file has them; pixels that a delta or an early end of line or
// bitmap skips keep index 0.
bool UnpackBmpRle(const uint8_t* data, size_t size, int bits, int width, int height,
                  std::vector<uint8_t>* indices, std::string* error);

}  // namespace kscale
