/*
 * Computes scaled planes one sample at a time, as the expected result for comparisons. TapAt turns
 * a destination position into a source index and a weight in quarters, for columns and rows alike.
 * ScalePlane scales the one or two source rows a destination row needs, then blends them
 * vertically.
 */
#include "support/reference_model.h"

namespace ref {

// For s = 3 and d = 4, j = 1 gives q = 3: index 0, weight 3. j = 3 gives q = 9: index 2, weight 1,
// cleared because sample 3 does not exist.
Tap TapAt(int64_t j, int64_t s, int64_t d) {
  int64_t q = j * 4 * s / d;
  Tap t{static_cast<uint32_t>(q / 4), static_cast<uint32_t>(q % 4)};
  if (t.index == s - 1) t.weight = 0;
  return t;
}

std::vector<Tap> Taps(int s, int d) {
  std::vector<Tap> taps(d);
  for (int j = 0; j < d; ++j) taps[j] = TapAt(j, s, d);
  return taps;
}

std::vector<uint32_t> PackedTaps(int s, int d, int stride) {
  std::vector<uint32_t> out(d);
  for (int j = 0; j < d; ++j) {
    Tap t = TapAt(j, s, d);
    // The weight fills the top two bits, so index * stride must stay below 2^30.
    out[j] = t.index * static_cast<uint32_t>(stride) | t.weight << 30;
  }
  return out;
}

uint8_t HorizontalBlend(uint8_t a, uint8_t b, uint32_t weight) {
  int m = (a + b) / 2;
  switch (weight) {
    case 0:
      return a;
    case 1:
      return static_cast<uint8_t>((a + m) / 2);
    case 2:
      return static_cast<uint8_t>(m);
    default:
      return static_cast<uint8_t>((m + b) / 2);
  }
}

// Halving first drops low bits: 255 and 255 give 254 at weights 1 to 3, but 255 at weight 0.
uint8_t VerticalBlend(uint8_t upper, uint8_t lower, uint32_t weight) {
  int hu = upper / 2, hl = lower / 2;
  switch (weight) {
    case 0:
      return upper;
    case 1:
      return static_cast<uint8_t>((hl + hu) / 2 + hu);
    case 2:
      return static_cast<uint8_t>(hu + hl);
    default:
      return static_cast<uint8_t>((hu + hl) / 2 + hl);
  }
}

void ScaleRow(const uint8_t* src, int srcWidth, int dstWidth, uint8_t* out) {
  const int blended = dstWidth / 8 * 8;
  for (int j = 0; j < dstWidth; ++j) {
    Tap t = TapAt(j, srcWidth, dstWidth);
    uint32_t w = j < blended ? t.weight : 0;
    // src[t.index + 1] is read only for a nonzero weight, which keeps the last column inside the
    // row.
    out[j] = w ? HorizontalBlend(src[t.index], src[t.index + 1], w) : src[t.index];
  }
}

std::vector<uint8_t> ScalePlane(const uint8_t* src, int srcWidth, int srcHeight, int dstWidth,
                                int dstHeight) {
  std::vector<uint8_t> out(static_cast<size_t>(dstWidth) * dstHeight);
  std::vector<uint8_t> upper(dstWidth), lower(dstWidth);
  for (int i = 0; i < dstHeight; ++i) {
    Tap t = TapAt(i, srcHeight, dstHeight);
    ScaleRow(src + static_cast<size_t>(t.index) * srcWidth, srcWidth, dstWidth, upper.data());
    uint8_t* row = out.data() + static_cast<size_t>(i) * dstWidth;
    if (t.weight == 0) {
      for (int j = 0; j < dstWidth; ++j) row[j] = upper[j];
      continue;
    }
    ScaleRow(src + static_cast<size_t>(t.index + 1) * srcWidth, srcWidth, dstWidth, lower.data());
    for (int j = 0; j < dstWidth; ++j) row[j] = VerticalBlend(upper[j], lower[j], t.weight);
  }
  return out;
}

}  // namespace ref
