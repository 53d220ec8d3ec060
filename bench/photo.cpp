#include "photo.h"

// Debian's libstb holds the decoder.
#include <stb/stb_image.h>

namespace bench {
namespace {

// Index into 0..n-1 of a pattern that runs forward, then backward, repeating.
int Mirror(int i, int n) {
  if (n == 1) return 0;
  const int period = 2 * n;
  int m = i % period;
  return m < n ? m : period - 1 - m;
}

}  // namespace

bool LoadPhoto(const std::string& path, Photo* photo) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &channels, 1);
  if (!pixels) return false;
  photo->width = w;
  photo->height = h;
  photo->samples.assign(pixels, pixels + static_cast<size_t>(w) * h);
  stbi_image_free(pixels);
  return true;
}

void DrawPhoto(const Photo& photo, uint8_t* data, int width, int height) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* row =
        photo.samples.data() + static_cast<size_t>(Mirror(y, photo.height)) * photo.width;
    for (int x = 0; x < width; ++x) {
      data[static_cast<size_t>(y) * width + x] = row[Mirror(x, photo.width)];
    }
  }
}

}  // namespace bench
