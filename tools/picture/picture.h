// A picture as the tool holds it between the decoder and the encoder: interleaved
// samples (grey, grey+alpha, RGB or RGBA), rows packed top to bottom, the way decoders
// produce them, encoders take them and the library scales them in one call. Samples are
// bytes, or 16-bit values in the machine's order (a 16-bit PNG written as PNG, and the
// premultiplied copy of a picture with alpha while it is scaled).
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
  int bits = 8;      // 8, or 16: two bytes a sample
  Bytes pixels;      // height rows of width x channels samples
  std::string icc;   // the colour profile to write with it, if any
  std::string exif;  // the EXIF block it came with (a TIFF header onwards), if any

  size_t sampleBytes() const { return bits > 8 ? 2 : 1; }
  size_t pixelBytes() const { return sampleBytes() * channels; }
  size_t stride() const { return static_cast<size_t>(width) * pixelBytes(); }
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
  int bits = 8;
};

PictureView WholeView(const Picture& picture);

// Sizes the picture for width x height x channels samples of `bits`, every sample zero.
void AllocatePicture(Picture* picture, int width, int height, int channels, int bits = 8);

// The same, for a decoder that writes the picture through Row(): its memory is taken row
// by row as they are written (from the top down or the bottom up), so that a file whose
// data ends early costs what it holds, not what its header says. The decoder's caller
// commits the rest once the decoder is done.
void BeginPicture(Picture* picture, int width, int height, int channels, int bits = 8);

// One channel copied out as a packed plane (the test's and the benchmark's view of it), of
// an 8-bit picture, and of a picture of either depth.
std::vector<uint8_t> ChannelPlane(const Picture& picture, int channel);
std::vector<uint16_t> ChannelPlane16(const Picture& picture, int channel);

// Rounds 16-bit samples to 8 bits (v x 255 / 65535, to the nearest); an 8-bit picture stays.
void NarrowTo8Bits(Picture* picture);

// Composites the alpha channel of an 8-bit picture over a colour (0xRRGGBB) and drops it.
// A grey picture stays grey over a grey colour and becomes RGB over any other.
void FlattenAlpha(Picture* picture, uint32_t background);

}  // namespace kscale
