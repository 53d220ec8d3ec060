// PNG, BMP and TGA through stb_image_write.
#include "encode/encode.h"
#include "stb/stb_image_write.h"

namespace kscale {

namespace {

void AppendToString(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<size_t>(size));
}

}  // namespace

bool EncodeWithStb(const Picture& picture, PictureFormat format, std::string* bytes) {
  const int w = picture.width, h = picture.height;
  const uint8_t* pixels = picture.pixels.data();
  // BMP has no grey with alpha: such a picture goes as RGBA.
  std::vector<uint8_t> rgba;
  int channels = picture.channels;
  if (format == PictureFormat::kBmp && channels == 2) {
    const size_t area = static_cast<size_t>(w) * h;
    rgba.resize(area * 4);
    for (size_t i = 0; i < area; ++i) {
      rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = pixels[i * 2];
      rgba[i * 4 + 3] = pixels[i * 2 + 1];
    }
    pixels = rgba.data();
    channels = 4;
  }
  // The file grows a row at a time: taken at its size once, not doubled over and over.
  if (format == PictureFormat::kBmp) {
    const size_t rowBytes = (static_cast<size_t>(w) * (channels == 4 ? 4 : 3) + 3) / 4 * 4;
    bytes->reserve(138 + rowBytes * static_cast<size_t>(h));
  }
  switch (format) {
    case PictureFormat::kPng:
      return stbi_write_png_to_func(AppendToString, bytes, w, h, channels, pixels, w * channels) !=
             0;
    case PictureFormat::kBmp:
      return stbi_write_bmp_to_func(AppendToString, bytes, w, h, channels, pixels) != 0;
    case PictureFormat::kTga:
      return stbi_write_tga_to_func(AppendToString, bytes, w, h, channels, pixels) != 0;
    default:
      return false;
  }
}

}  // namespace kscale
