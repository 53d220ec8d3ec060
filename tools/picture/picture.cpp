#include "picture/picture.h"

namespace kscale {

PictureView WholeView(const Picture& picture) {
  PictureView view;
  view.data = picture.pixels.data();
  view.stride = static_cast<ptrdiff_t>(picture.stride());
  view.width = picture.width;
  view.height = picture.height;
  view.channels = picture.channels;
  return view;
}

void AllocatePicture(Picture* picture, int width, int height, int channels) {
  picture->width = width;
  picture->height = height;
  picture->channels = channels;
  picture->pixels.assign(static_cast<size_t>(width) * height * channels, 0);
}

void BeginPicture(Picture* picture, int width, int height, int channels) {
  picture->width = width;
  picture->height = height;
  picture->channels = channels;
  picture->pixels.Reserve(static_cast<size_t>(width) * height * channels);
}

std::vector<uint8_t> ChannelPlane(const Picture& picture, int channel) {
  const size_t area = static_cast<size_t>(picture.width) * picture.height;
  std::vector<uint8_t> plane(area);
  for (size_t i = 0; i < area; ++i) plane[i] = picture.pixels[i * picture.channels + channel];
  return plane;
}

void FlattenAlpha(Picture* picture, uint32_t background) {
  const int in = picture->channels;
  if (in != 2 && in != 4) return;
  const int r = (background >> 16) & 255, g = (background >> 8) & 255, b = background & 255;
  const bool grey = in == 2;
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
      out[i * colours + c] =
          static_cast<uint8_t>((sample * alpha + fill[c] * (255 - alpha) + 127) / 255);
    }
  }
  picture->pixels.swap(out);
  picture->channels = colours;
}

}  // namespace kscale
