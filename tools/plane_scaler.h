// Planar images as the tool holds them, and their scaling through the public interface.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kaldrix.h"

namespace kscale {

constexpr int kMaxPlanes = 4;

// Where the planes of one image lie in a single buffer, packed one after another, each
// with its stride equal to its width (as the library wants them).
struct PlaneLayout {
  int count = 0;
  int width[kMaxPlanes] = {};
  int height[kMaxPlanes] = {};
  size_t offset[kMaxPlanes] = {};
  size_t bytes = 0;

  void Add(int planeWidth, int planeHeight);
};

// Fills in plane k (0..2) of a description.
void SetPlane(ImageDesc* desc, int k, int32_t width, int32_t height, uint8_t* data);

// Scales planes 0..count-1 of src into dst, whose layouts have the same plane count.
// Three colour planes go to the library in one call; a lone plane (grey, or the alpha
// after grey or colour) in a call of its own.
// Returns false when the library refused or could not prepare a plane.
bool ScalePlanes(ScalerContext* context, const PlaneLayout& srcLayout, const uint8_t* src,
                 const PlaneLayout& dstLayout, uint8_t* dst);

// Scales an interlaced frame field by field: the even rows of every plane (the top field)
// as one image and the odd rows as another, each into the same rows of dst. Every plane of
// both layouts needs at least two rows. Returns false as ScalePlanes does.
bool ScaleFields(ScalerContext* context, const PlaneLayout& srcLayout, const uint8_t* src,
                 const PlaneLayout& dstLayout, uint8_t* dst);

}  // namespace kscale
