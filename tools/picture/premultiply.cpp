/*
 * Multiplies colours by their alpha into a 16-bit copy and divides them out again, so that scaling
 * in between weights each pixel by its opacity. Premultiply() picks the row loop for the source's
 * depth; Unpremultiply() reverses it at the depth the output picture asks for. AllOpaque() tells
 * whether any pixel has an alpha below full. All of them take the last channel as alpha.
 */
#include "picture/premultiply.h"

#include <assert.h>

namespace kscale {

namespace {

// The index counts samples, not bytes, at either depth.
uint32_t Sample(const uint8_t* row, int bits, size_t i) {
  return bits > 8 ? reinterpret_cast<const uint16_t*>(row)[i] : row[i];
}

}  // namespace

bool AllOpaque(const PictureView& view) {
  const int n = view.channels;
  const uint32_t opaque = view.bits > 8 ? 65535 : 255;
  for (int y = 0; y < view.height; ++y) {
    // Rows are found by the view's stride, which for a crop is wider than the row's own samples.
    const uint8_t* row = view.data + view.stride * y;
    for (int x = 0; x < view.width; ++x) {
      if (Sample(row, view.bits, static_cast<size_t>(x) * n + n - 1) != opaque) return false;
    }
  }
  return true;
}

namespace {

// colour x alpha / top^2 of 65535, to the nearest, for samples whose largest value is kTop
// (the divisor a constant, so no division is done): every product fits 64 bits.
template <typename Sample, uint32_t kTop>
void PremultiplyRows(const PictureView& view, Picture* deep) {
  constexpr uint64_t kSquare = uint64_t{kTop} * kTop;
  constexpr uint32_t kStretch = 65535 / kTop;  // alpha to 16 bits: 257 or 1
  const int n = view.channels;
  for (int y = 0; y < view.height; ++y) {
    const Sample* in = reinterpret_cast<const Sample*>(view.data + view.stride * y);
    uint16_t* out = reinterpret_cast<uint16_t*>(deep->Row(y));
    for (int x = 0; x < view.width; ++x) {
      const size_t at = static_cast<size_t>(x) * n;
      const uint64_t alpha = in[at + n - 1];
      for (int c = 0; c < n - 1; ++c) {
        // Scaling and multiplying share one division, so rounding happens once. For 8-bit colour
        // 200 at alpha 128 this is (25600 x 65535 + 32512) / 65025 = 25801.
        out[at + c] = static_cast<uint16_t>((in[at + c] * alpha * 65535 + kSquare / 2) / kSquare);
      }
      // The stretch is exact: 255 x 257 = 65535, and 128 becomes 32896.
      out[at + n - 1] = static_cast<uint16_t>(alpha * kStretch);
    }
  }
}

}  // namespace

void Premultiply(const PictureView& view, Picture* deep) {
  assert(view.channels == 2 || view.channels == 4);
  // This replaces the samples of deep, so the view must not look into that same picture.
  AllocatePicture(deep, view.width, view.height, view.channels, 16);
  if (view.bits > 8) {
    PremultiplyRows<uint16_t, 65535>(view, deep);
  } else {
    PremultiplyRows<uint8_t, 255>(view, deep);
  }
}

void Unpremultiply(const Picture& deep, Picture* out) {
  assert(deep.bits == 16 && (deep.channels == 2 || deep.channels == 4));
  const int n = deep.channels;
  // The caller chooses the depth of the result by setting bits in the output picture beforehand.
  const int bits = out->bits;
  AllocatePicture(out, deep.width, deep.height, n, bits);
  const uint64_t top = bits > 8 ? 65535 : 255;
  for (int y = 0; y < deep.height; ++y) {
    const uint16_t* in = reinterpret_cast<const uint16_t*>(deep.Row(y));
    uint8_t* row = out->Row(y);
    for (int x = 0; x < deep.width; ++x) {
      const size_t at = static_cast<size_t>(x) * n;
      const uint64_t alpha = in[at + n - 1];
      // Undoes the stretch to the nearest value: 32896 comes back as 128.
      const uint64_t outAlpha = bits > 8 ? alpha : (alpha * 255 + 32767) / 65535;
      for (int c = 0; c <= n - 1; ++c) {
        uint64_t value = outAlpha;
        if (c < n - 1) {
          // A filter's overshoot may leave a colour above its alpha: clamped, it is white.
          const uint64_t colour = in[at + c] < alpha ? in[at + c] : alpha;
          // Doubling both terms adds the half for rounding without losing it when alpha is odd.
          // Colour 25801 at alpha 32896 gives 13191406 / 65792 = 200 in 8 bits. The zero test
          // prevents a division by zero and also blanks colours whose alpha rounds to 0, such as
          // 128 of 65535.
          value = outAlpha == 0 ? 0 : (2 * colour * top + alpha) / (2 * alpha);
        }
        if (bits > 8) {
          reinterpret_cast<uint16_t*>(row)[at + c] = static_cast<uint16_t>(value);
        } else {
          row[at + c] = static_cast<uint8_t>(value);
        }
      }
    }
  }
}

}  // namespace kscale
