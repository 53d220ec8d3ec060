// Pictures in (anything stb_image decodes: PNG, JPEG, BMP, TGA, GIF, PSD, PNM) and out
// (PNG, BMP, TGA or JPEG, chosen by the file's extension), held as separate planes.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "plane_scaler.h"

namespace kscale {

// A picture of 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGB, alpha) planes.
struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> planes;  // channel after channel, each width x height

  PlaneLayout Layout() const;
  // Colour planes, scaled in one call; alpha follows in a further one.
};

// Decodes a whole file. Messages do not name the file; callers do.
bool LoadPicture(const std::string& path, Picture* picture, std::string* error);

enum class PictureFormat { kNone, kPng, kBmp, kTga, kJpeg };
PictureFormat PictureFormatFor(const std::string& path);

bool SavePicture(const Picture& picture, PictureFormat format, FILE* out, std::string* error);

}  // namespace kscale
