// What the Windows build reads from PNG, JPEG and GIF headers itself before handing a file
// to WIC, which allocates and decodes before it can be asked: the declared sizes, depth and
// channels, and the metadata WIC does not give. Plain C++, so that the fuzz target can
// reach it on Linux too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "decode/decode.h"

namespace kscale {

struct PictureHeader {
  long long width = 0;
  long long height = 0;
  int channels = 0;  // 0: 3 or 4 by whether any pixel is transparent
  int bits = 8;
  // GIF: WIC gives the first frame alone, which lies at (left, top) on the logical screen
  // of width x height.
  bool onScreen = false;
  // JPEG: the bytes after the frame header, and the fewest its blocks can be coded in.
  long long scanBytes = 0;
  long long leastScanBytes = 0;
  int left = 0;
  int top = 0;
};

// The logical screen, where the first frame lies on it, and every frame's size: WIC may
// decode all frames when it opens the file, so an animation is refused (or its frames'
// sizes checked) before that.
bool ReadGifHeader(const uint8_t* data, size_t size, const DecodeOptions& options,
                   PictureHeader* header, std::string* error);

// IHDR, and whether a tRNS chunk (transparency, hence alpha) comes before the pixels.
bool ReadPngHeader(const uint8_t* data, size_t size, PictureHeader* header, std::string* error);

// The frame header, the EXIF block and the ICC profile (its APP2 parts in order), the
// end-of-image marker, and how many bytes the scans have against the fewest they need.
bool ReadJpegHeader(const uint8_t* data, size_t size, PictureHeader* header, DecodedExtras* extras,
                    std::string* error);

}  // namespace kscale
