// Planar images as the tool holds Y4M frames: planes packed one after another in one
// buffer, each with its stride equal to its width in bytes: a sample is a byte, or two
// (little-endian, the machine's order) for samples of 9 to 16 bits.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kaldrix.h"

namespace kscale {

constexpr int kMaxPlanes = 4;

struct PlaneLayout {
  int bits = 8;  // significant bits of every sample: 8, or 9 to 16 in two bytes
  int count = 0;
  int width[kMaxPlanes] = {};
  int height[kMaxPlanes] = {};
  size_t offset[kMaxPlanes] = {};
  size_t bytes = 0;

  size_t sampleBytes() const { return bits > 8 ? 2 : 1; }
  void Add(int planeWidth, int planeHeight);
};

// Fills in plane k (0..2) of a description for the three-plane interface.
void SetPlane(ImageDesc* desc, int k, int32_t width, int32_t height, uint8_t* data);

}  // namespace kscale
