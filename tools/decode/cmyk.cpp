#include "decode/cmyk.h"

namespace kscale {

namespace {

uint8_t Product(unsigned a, unsigned b) { return static_cast<uint8_t>((a * b + 127) / 255); }

}  // namespace

void CmykToRgb(const uint8_t* cmyk, size_t pixels, bool adobe, uint8_t* rgb) {
  // An Adobe file stores 255 for no ink: the stored values are already the complements.
  const unsigned flip = adobe ? 0 : 255;
  for (size_t i = 0; i < pixels; ++i, cmyk += 4, rgb += 3) {
    const unsigned k = cmyk[3] ^ flip;
    for (int c = 0; c < 3; ++c) rgb[c] = Product(cmyk[c] ^ flip, k);
  }
}

std::string CmykProfileWarning(size_t profileBytes) {
  return "is CMYK (JPEG): converted to RGB by the plain formula; its CMYK ICC profile (" +
         std::to_string(profileBytes) + " bytes) is not applied and is left out";
}

}  // namespace kscale
