// The run-length encodings of 4- and 8-bit BMP pictures (compression 2 and 1), which
// ImageMagick writes by default for palette pictures. Every run, absolute stretch and
// delta is checked against the row and the bitmap before a sample is stored: pixels of
// the row's padding to four bytes (which writers encode too) are dropped; a run past that,
// a move past the bitmap and data that ends before the end-of-bitmap mark are refused.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace kscale {

// A finished row of palette indices, by its number in the file (0 is the bottom row);
// false stops the unpacking (the row's error already set).
using RleRow = std::function<bool(int fileRow, const uint8_t* indices)>;

// Unpacks `size` bytes of RLE data (bits 4 or 8) of a width x height picture, handing each
// row over as it is finished, bottom to top as the file has them, so that only one row's
// indices are held; pixels that a delta or an early end of line or bitmap skips keep
// index 0, and rows it skips are handed over as such.
bool UnpackBmpRle(const uint8_t* data, size_t size, int bits, int width, int height,
                  const RleRow& row, std::string* error);

}  // namespace kscale
