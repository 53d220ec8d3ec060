// Planar images as the tool holds Y4M frames: planes packed one after another in one
// buffer, each with its stride equal to its width.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kaldrix.h"

namespace kscale {

constexpr int kMaxPlanes = 4;

struct PlaneLayout {
  int count = 0;
  int width[kMaxPlanes] = {};
  int height[kMaxPlanes] = {};
  size_t offset[kMaxPlanes] = {};
  size_t bytes = 0;

  void Add(int planeWidth, int planeHeight);
};

// Fills in plane k (0..2) of a description for the three-plane interface.
void SetPlane(ImageDesc* desc, int k, int32_t width, int32_t height, uint8_t* data);

}  // namespace kscale
