#include "picture_io.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "native_path.h"
#include "output_size.h"
#include "stb/stb_image.h"
#include "stb/stb_image_write.h"

namespace kscale {

PlaneLayout Picture::Layout() const {
  PlaneLayout layout;
  for (int c = 0; c < channels; ++c) layout.Add(width, height);
  return layout;
}

namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  FILE* in = OpenFile(path, "rb");
  if (in == nullptr) {
    *error = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  const bool failed = ferror(in) != 0;
  const int err = errno;
  fclose(in);
  if (failed) {
    *error = std::string("cannot read: ") + strerror(err);
    return false;
  }
  return true;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(tolower(c)); });
  return text;
}

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

void WriteToFile(void* context, void* data, int size) {
  FILE* out = static_cast<FILE*>(context);
  fwrite(data, 1, static_cast<size_t>(size), out);  // errors surface through ferror
}

}  // namespace

bool LoadPicture(const std::string& path, Picture* picture, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  if (bytes.empty()) {
    *error = "is empty";
    return false;
  }
  if (bytes.size() > 0x7fffffffu) {
    *error = "is too large";
    return false;
  }
  const int length = static_cast<int>(bytes.size());
  int width, height, channels;
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
    *error = std::string("not a picture that can be read (") + stbi_failure_reason() + ")";
    return false;
  }
  if (!CheckSize(width, height, error)) {
    *error = "picture " + *error;
    return false;
  }
  uint8_t* pixels = stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 0);
  if (pixels == nullptr) {
    *error = std::string("cannot decode the picture (") + stbi_failure_reason() + ")";
    return false;
  }
  picture->width = width;
  picture->height = height;
  picture->channels = channels;
  const size_t area = static_cast<size_t>(width) * height;
  picture->planes.resize(area * channels);
  for (int c = 0; c < channels; ++c) {
    uint8_t* plane = picture->planes.data() + area * c;
    for (size_t i = 0; i < area; ++i) plane[i] = pixels[i * channels + c];
  }
  stbi_image_free(pixels);
  return true;
}

PictureFormat PictureFormatFor(const std::string& path) {
  const std::string name = Lower(path);
  if (EndsWith(name, ".png")) return PictureFormat::kPng;
  if (EndsWith(name, ".bmp")) return PictureFormat::kBmp;
  if (EndsWith(name, ".tga")) return PictureFormat::kTga;
  if (EndsWith(name, ".jpg") || EndsWith(name, ".jpeg")) return PictureFormat::kJpeg;
  return PictureFormat::kNone;
}

bool SavePicture(const Picture& picture, PictureFormat format, FILE* out, std::string* error) {
  const int channels = picture.channels;
  const size_t area = static_cast<size_t>(picture.width) * picture.height;
  std::vector<uint8_t> pixels(area * channels);
  for (int c = 0; c < channels; ++c) {
    const uint8_t* plane = picture.planes.data() + area * c;
    for (size_t i = 0; i < area; ++i) pixels[i * channels + c] = plane[i];
  }
  int ok = 0;
  switch (format) {
    case PictureFormat::kPng:
      ok = stbi_write_png_to_func(WriteToFile, out, picture.width, picture.height, channels,
                                  pixels.data(), picture.width * channels);
      break;
    case PictureFormat::kBmp:
      ok = stbi_write_bmp_to_func(WriteToFile, out, picture.width, picture.height, channels,
                                  pixels.data());
      break;
    case PictureFormat::kTga:
      ok = stbi_write_tga_to_func(WriteToFile, out, picture.width, picture.height, channels,
                                  pixels.data());
      break;
    case PictureFormat::kJpeg:
      ok = stbi_write_jpg_to_func(WriteToFile, out, picture.width, picture.height, channels,
                                  pixels.data(), 95);
      break;
    case PictureFormat::kNone:
      break;
  }
  if (!ok) {
    *error = "cannot encode the picture";
    return false;
  }
  return true;
}

}  // namespace kscale
