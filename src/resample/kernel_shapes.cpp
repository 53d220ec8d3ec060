#include "resample/kernel_shapes.h"

#include "resample/wide_divide.h"

namespace kaldrix {

namespace {

// pi in units of 2^-30 and pi^2 in units of 2^-26, rounded.
const int64_t kPi = 3373259426;
const uint64_t kPiSquared = 662337940;

// sin(y) / y = sum (-1)^k y^2k / (2k + 1)! in z = (2 y / pi)^2 in [0, 1] for y <= pi / 2:
// coefficient k is (-1)^k (pi / 2)^2k / (2k + 1)!, here in units of 2^-31. The first term
// left out, (pi / 2)^16 / 17!, is below 2^-37.
const int64_t kSincTerms[] = {2147483648, -883117253, 108950224, -6400569, 219344, -4920, 78, -1};

}  // namespace

int64_t SincPiSmall(uint64_t t) {
  // z = 4 t^2 in units of 2^-30: t <= 2^29, so t^2 <= 2^58.
  const int64_t z = static_cast<int64_t>((t * t) >> (kShapeBits - 2));
  // Horner in units of 2^-31: |sum| <= 2^31 and z <= 2^30, so every product is below 2^62.
  int64_t sum = kSincTerms[7];
  for (int k = 6; k >= 0; --k) sum = kSincTerms[k] + ((sum * z) >> kShapeBits);
  return sum >> 1;
}

int64_t SinPi(uint64_t t) {
  // sin(pi t) changes sign with each whole period of t and is symmetric about t = 1/2.
  const uint64_t whole = t >> kShapeBits;
  uint64_t r = t & (kShapeOne - 1);
  if (r > uint64_t{kShapeOne} / 2) r = kShapeOne - r;
  // pi r sinc(pi r): pi r < 2^31 and the sinc below 2^30, so the product fits.
  const int64_t y = (kPi * static_cast<int64_t>(r)) >> kShapeBits;
  const int64_t value = (y * SincPiSmall(r)) >> kShapeBits;
  return (whole & 1) ? -value : value;
}

int64_t CubicShape(uint64_t u) {
  if (u >= 2 * uint64_t{kShapeOne}) return 0;
  // u < 2^31: u^2 < 2^62 and, after the shift, u^2 u < 2^63.
  const uint64_t u2 = (u * u) >> kShapeBits;
  const int64_t u3 = static_cast<int64_t>((u2 * u) >> kShapeBits);
  const int64_t s = static_cast<int64_t>(u), s2 = static_cast<int64_t>(u2);
  if (u < uint64_t{kShapeOne})
    return (3 * u3 - 5 * s2 + 2 * kShapeOne) >> 1;     // (3u^3 - 5u^2 + 2) / 2
  return (-u3 + 5 * s2 - 8 * s + 4 * kShapeOne) >> 1;  // (-u^3 + 5u^2 - 8u + 4) / 2
}

int64_t LanczosShape(uint64_t u) {
  if (u >= 3 * uint64_t{kShapeOne}) return 0;
  const uint64_t third = DivideNarrow(u, 3);
  if (u < uint64_t{kShapeOne} / 2) {
    return (SincPiSmall(u) * SincPiSmall(third)) >> kShapeBits;
  }
  // 3 sin(pi u) sin(pi u / 3) / (pi^2 u^2): the sines' product in units of 2^-60 (below
  // 2^62), over pi^2 u^2 in units of 2^-30 (between 2^31 and 2^37; u^2 < 2^34, so its
  // product with pi^2 in units of 2^-26 stays below 2^64).
  const int64_t numerator = 3 * SinPi(u) * SinPi(third);
  const uint64_t u2 = (u * u) >> kShapeBits;
  const uint64_t denominator = (kPiSquared * u2) >> 26;
  const uint64_t magnitude =
      DivideWide(static_cast<uint64_t>(numerator < 0 ? -numerator : numerator), denominator);
  return numerator < 0 ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace kaldrix
