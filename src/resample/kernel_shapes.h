// The resampling kernels' shapes in fixed point: positions and values in units of 2^-30,
// computed with integer arithmetic alone, so that the 32-bit library (x87, no SSE), the
// 64-bit one and every system's runtime library derive the same plans. docs/filters.md
// gives the formulas and their precision.
#pragma once

#include <stdint.h>

namespace kaldrix {

const int32_t kShapeBits = 30;
const int64_t kShapeOne = int64_t{1} << kShapeBits;

// sin(pi t) / (pi t) for 0 <= t <= 1/2 (t in units of 2^-30), within 2^-27.
int64_t SincPiSmall(uint64_t t);
// sin(pi t) for any t >= 0 (units of 2^-30), within 2^-27.
int64_t SinPi(uint64_t t);

// Keys' cubic with a = -1/2 at |x| = u (units of 2^-30): 1 at 0, 0 from 2 on.
int64_t CubicShape(uint64_t u);
// Lanczos with three lobes, sinc(x) sinc(x / 3), at |x| = u: 1 at 0, 0 from 3 on.
int64_t LanczosShape(uint64_t u);

}  // namespace kaldrix
