// libFuzzer entry: one file through the tool's picture loader (format sniffing, every
// decoder, EXIF orientation), then out through the encoders with its profile, and through
// the header readers of the Windows build. A finding is a sanitizer report or a picture
// whose planes do not match its size.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "picture_headers.h"
#include "picture_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kscale::DecodeOptions options;
  // Small pictures keep each run fast; the limit itself is what a size bomb meets.
  options.maxPixels = 1 << 20;
  options.to8bit = size > 0 && (data[size - 1] & 1) != 0;
  options.firstFrame = size > 0 && (data[size - 1] & 2) != 0;
  kscale::Picture picture;
  std::string error;
  kscale::PictureHeader header;
  kscale::DecodedExtras extras;
  kscale::ReadPngHeader(data, size, &header, &error);
  kscale::ReadJpegHeader(data, size, &header, &extras, &error);
  kscale::ReadGifHeader(data, size, options, &header, &error);
  error.clear();
  if (!kscale::LoadPicture(data, size, options, &picture, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) {
      fprintf(stderr, "a failure without a one-line reason: '%s'\n", error.c_str());
      abort();
    }
    return 0;
  }
  if (picture.channels < 1 || picture.channels > 4 ||
      static_cast<long long>(picture.width) * picture.height > options.maxPixels ||
      picture.planes.size() != picture.Layout().bytes) {
    fprintf(stderr, "a picture of %dx%d, %d channels, %zu bytes\n", picture.width, picture.height,
            picture.channels, picture.planes.size());
    abort();
  }
  FILE* out = fopen("/dev/null", "wb");
  if (out == nullptr) return 0;
  const kscale::PictureFormat format =
      picture.channels % 2 == 0 ? kscale::PictureFormat::kPng : kscale::PictureFormat::kJpeg;
  if (!kscale::SavePicture(picture, format, out, &error)) abort();
  fclose(out);
  return 0;
}
