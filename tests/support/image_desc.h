// Building descriptions plane by plane, as the tests do.
#pragma once

#include <stdint.h>

#include "kaldrix.h"

// Sets plane k (0..2) of a description, field by field (no arithmetic across its fields).
inline void SetPlane(ImageDesc& d, int k, int32_t width, int32_t height, uint8_t* data) {
  switch (k) {
    case 0:
      d.width0 = width, d.height0 = height, d.data0 = data;
      break;
    case 1:
      d.width1 = width, d.height1 = height, d.data1 = data;
      break;
    default:
      d.width2 = width, d.height2 = height, d.data2 = data;
      break;
  }
}
