/*
 * Sizes picture buffers, lends or copies out their samples, and converts them in depth or
 * channels. The sample at pixel i and channel c is at i x channels + c, counted in samples, not
 * bytes. The two conversions build a new buffer, swap it in and then update the field that
 * describes it, so pixels and description agree again on return.
 */
#include "picture/picture.h"

namespace kscale {

PictureView WholeView(const Picture& picture) {
  PictureView view;
  // The view borrows the picture's memory, so it must not be used after the pixels are reallocated
  // or the picture is gone.
  view.data = picture.pixels.data();
  view.stride = static_cast<ptrdiff_t>(picture.stride());
  view.width = picture.width;
  view.height = picture.height;
  view.channels = picture.channels;
  view.bits = picture.bits;
  return view;
}

void AllocatePicture(Picture* picture, int width, int height, int channels, int bits) {
  picture->width = width;
  picture->height = height;
  picture->channels = channels;
  picture->bits = bits;
  // The fields must be set before this, because stride() is computed from width, channels and
  // bits.
  picture->pixels.assign(picture->stride() * static_cast<size_t>(height), 0);
}

void BeginPicture(Picture* picture, int width, int height, int channels, int bits) {
  picture->width = width;
  picture->height = height;
  picture->channels = channels;
  picture->bits = bits;
  // Only reserves the space: rows become usable as the non-const Row() commits them.
  picture->pixels.Reserve(picture->stride() * static_cast<size_t>(height));
}

std::vector<uint8_t> ChannelPlane(const Picture& picture, int channel) {
  const size_t area = static_cast<size_t>(picture.width) * picture.height;
  std::vector<uint8_t> plane(area);
  for (size_t i = 0; i < area; ++i) plane[i] = picture.pixels[i * picture.channels + channel];
  return plane;
}

std::vector<uint16_t> ChannelPlane16(const Picture& picture, int channel) {
  const size_t area = static_cast<size_t>(picture.width) * picture.height;
  std::vector<uint16_t> plane(area);
  // Eight-bit samples are widened without scaling, so 255 stays 255 in the 16-bit plane.
  if (picture.bits <= 8) {
    for (size_t i = 0; i < area; ++i) plane[i] = picture.pixels[i * picture.channels + channel];
  } else {
    const uint16_t* samples = reinterpret_cast<const uint16_t*>(picture.pixels.data());
    for (size_t i = 0; i < area; ++i) plane[i] = samples[i * picture.channels + channel];
  }
  return plane;
}

void NarrowTo8Bits(Picture* picture) {
  if (picture->bits <= 8) return;
  const size_t count = static_cast<size_t>(picture->width) * picture->height * picture->channels;
  const uint16_t* wide = reinterpret_cast<const uint16_t*>(picture->pixels.data());
  Bytes out;
  out.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    // Half the divisor is added to round: 32768 becomes 8388607 / 65535, which is 128. The largest
    // sum is 16744192, well within 32 bits.
    out[i] = static_cast<uint8_t>((wide[i] * 255u + 32767) / 65535);
  }
  picture->pixels.swap(out);
  picture->bits = 8;
}

void FlattenAlpha(Picture* picture, uint32_t background) {
  const int in = picture->channels;
  if (in != 2 && in != 4) return;
  const int r = (background >> 16) & 255, g = (background >> 8) & 255, b = background & 255;
  const bool grey = in == 2;
  // Grey over 0x808080 keeps one channel, grey over 0xFF0000 needs three, and RGBA always leaves
  // three.
  const int colours = grey && (r != g || g != b) ? 3 : in - 1;
  const int fill[3] = {r, g, b};
  const size_t area = static_cast<size_t>(picture->width) * picture->height;
  Bytes out;
  out.assign(area * colours, 0);
  for (size_t i = 0; i < area; ++i) {
    const uint8_t* px = &picture->pixels[i * in];
    const int alpha = px[in - 1];
    for (int c = 0; c < colours; ++c) {
      const int sample = px[grey ? 0 : c];
      // Sample 200 at alpha 128 over 255 gives (25600 + 32385 + 127) / 255 = 227. Alpha 255
      // returns the sample itself and alpha 0 the fill.
      out[i * colours + c] =
          static_cast<uint8_t>((sample * alpha + fill[c] * (255 - alpha) + 127) / 255);
    }
  }
  picture->pixels.swap(out);
  picture->channels = colours;
}

}  // namespace kscale
