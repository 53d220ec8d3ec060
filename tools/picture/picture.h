// A picture as the tool holds it between the decoder and the encoder: interleaved
// samples (grey, grey+alpha, RGB or RGBA), rows packed top to bottom, the way decoders
// produce them, encoders take them and the library scales them in one call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "memory/bytes.h"

namespace kscale {

struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  Bytes pixels;      // height rows of width x channels bytes
  std::string icc;   // the colour profile to write with it, if any
  std::string exif;  // the EXIF block it came with (a TIFF header onwards), if any

  size_t stride() const { return static_cast<size_t>(width) * channels; }
  // A row to write: committed first, if the picture was begun rather than allocated.
  uint8_t* Row(int y) {
    const size_t at = stride() * static_cast<size_t>(y);
    pixels.Commit(at, at + stride());
    return pixels.data() + at;
  }
  const uint8_t* Row(int y) const { return pixels.data() + stride() * static_cast<size_t>(y); }
};

// A rectangle of a picture's samples, for the scaler: a crop is a view, not a copy.
struct PictureView {
  const uint8_t* data = nullptr;  // the first sample of the top row
  ptrdiff_t stride = 0;           // bytes from one row to the next
  int width = 0;
  int height = 0;
  int channels = 0;
};

PictureView WholeView(const Picture& picture);

// Sizes the picture for width x height x channels, every sample zero.
void AllocatePicture(Picture* picture, int width, int height, int channels);

// The same, for a decoder that writes the picture through Row(): its memory is taken row
// by row as they are written (from the top down or the bottom up), so that a file whose
// data ends early costs what it holds, not what its header says. The decoder's caller
// commits the rest once the decoder is done.
void BeginPicture(Picture* picture, int width, int height, int channels);

// One channel copied out as a packed plane (the test's and the benchmark's view of it).
std::vector<uint8_t> ChannelPlane(const Picture& picture, int channel);

// Composites the alpha channel over a colour (0xRRGGBB) and drops it. A grey picture stays
// grey over a grey colour and becomes RGB over any other.
void FlattenAlpha(Picture* picture, uint32_t background);

}  // namespace kscale
