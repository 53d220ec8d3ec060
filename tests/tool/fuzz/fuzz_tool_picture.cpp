// libFuzzer entry: one file through the tool's picture loader (format sniffing, every
// decoder, EXIF orientation), then out through the encoders with its profile, and through
// the header readers of the Windows build. A finding is a sanitizer report or a picture
// whose planes do not match its size.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "decode/decode.h"
#include "decode/headers.h"
#include "decode/jpeg_scans.h"
#include "encode/encode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kscale::DecodeOptions options;
  // Small pictures keep each run fast; the limit itself is what a size bomb meets.
  options.maxPixels = 1 << 20;
  options.firstFrame = size > 0 && (data[size - 1] & 2) != 0;
  kscale::Picture picture;
  std::string error;
  kscale::PictureHeader header;
  kscale::DecodedExtras extras;
  kscale::ReadPngHeader(data, size, &header, &error);
  kscale::ReadJpegHeader(data, size, &header, &extras, &error);
  kscale::ReadGifHeader(data, size, options, &header, &error);
  error.clear();
  // Shrink-on-load now and then: the output a quarter of the size.
  if (size > 0 && (data[size - 1] & 1) != 0) {
    options.target = [](int width, int height, int* outWidth, int* outHeight) {
      *outWidth = width / 4 > 0 ? width / 4 : 1;
      *outHeight = height / 4 > 0 ? height / 4 : 1;
      return true;
    };
  }
  std::vector<std::string> warnings;
  if (!kscale::LoadPicture(data, size, options, &picture, &warnings, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) {
      fprintf(stderr, "a failure without a one-line reason: '%s'\n", error.c_str());
      abort();
    }
    return 0;
  }
  // The Windows build's check that every block is there must pass what libjpeg-turbo
  // decoded whole (its warnings are errors here).
  std::string scanError;
  if (strcmp(kscale::SniffPictureFormat(data, size), "JPEG") == 0 &&
      !kscale::CheckJpegScans(data, size, &scanError)) {
    fprintf(stderr, "libjpeg-turbo decoded what the block walk refuses: %s\n", scanError.c_str());
    abort();
  }
  if (picture.channels < 1 || picture.channels > 4 ||
      static_cast<long long>(picture.width) * picture.height > options.maxPixels ||
      picture.pixels.size() != picture.stride() * picture.height) {
    fprintf(stderr, "a picture of %dx%d, %d channels, %zu bytes\n", picture.width, picture.height,
            picture.channels, picture.pixels.size());
    abort();
  }
  // Every encoder now and then; WebP's refuses sides past its limit, the others never fail.
  static const kscale::PictureFormat kFormats[] = {
      kscale::PictureFormat::kPng, kscale::PictureFormat::kWebp, kscale::PictureFormat::kBmp,
      kscale::PictureFormat::kTga};
  kscale::PictureFormat format = kFormats[size % 4];
  if (picture.channels % 2 != 0 && (size & 4) != 0) format = kscale::PictureFormat::kJpeg;
  kscale::EncodeOptions encode;
  encode.quality = 1 + static_cast<int>(size % 100);
  std::string bytes;
  if (!kscale::EncodePicture(picture, format, encode, &bytes, &warnings, &error) &&
      !(format == kscale::PictureFormat::kWebp &&
        (picture.width > 16383 || picture.height > 16383))) {
    fprintf(stderr, "cannot encode: %s\n", error.c_str());
    abort();
  }
  return 0;
}
