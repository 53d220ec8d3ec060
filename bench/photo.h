// A natural photograph as a grey plane of any size.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace bench {

struct Photo {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> samples;  // grey, rows packed
};

// Reads a PNG or JPEG and converts it to grey. Returns false when it cannot be read.
bool LoadPhoto(const std::string& path, Photo* photo);

// Covers width x height samples with the photograph at its own scale, mirrored at its edges
// (cropped when it is larger). Mirroring keeps the picture continuous across the joins, so
// every sample a scaler sees has a photograph's own fine detail, never an upsampled blur.
void DrawPhoto(const Photo& photo, uint8_t* data, int width, int height);

}  // namespace bench
