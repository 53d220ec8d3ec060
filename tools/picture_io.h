// Pictures in (PNG, JPEG, GIF, WebP, BMP, TGA, PNM, recognised by their bytes) and out
// (PNG, BMP, TGA or JPEG, chosen by the file's extension), held as separate planes.
#pragma once

#include <stdint.h>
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
  std::string icc;              // the colour profile to write with it, if any

  PlaneLayout Layout() const;
  // Colour planes, scaled in one call; alpha follows in a further one.
};

// Pixels a picture may declare unless --max-pixels says otherwise: an 8K frame fits, and
// a few planes of it fit a 32-bit process.
constexpr long long kDefaultMaxPixels = 1LL << 25;

struct DecodeOptions {
  long long maxPixels = kDefaultMaxPixels;
  bool to8bit = false;      // accept 16-bit samples, rounded to 8 bits
  bool firstFrame = false;  // accept an animation, keeping its first frame
};

// The picture format that a file's first bytes announce, by name ("PNG", "JPEG" ...), or
// null. kSniffBytes are enough to tell.
constexpr size_t kSniffBytes = 32;
const char* SniffPictureFormat(const uint8_t* data, size_t size);

// Decodes a whole file held in memory, turned upright by its EXIF orientation, with its
// ICC profile. Messages do not name the file; callers do.
bool LoadPicture(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
                 std::string* error);

// Composites the alpha plane over a colour (0xRRGGBB) and drops it. A grey picture stays
// grey over a grey colour and becomes RGB over any other.
void FlattenAlpha(Picture* picture, uint32_t background);

enum class PictureFormat { kNone, kPng, kBmp, kTga, kJpeg };
PictureFormat PictureFormatFor(const std::string& path);
// Whether a format has an alpha channel.
bool FormatKeepsAlpha(PictureFormat format);

// Writes the picture; the ICC profile goes along into PNG (iCCP) and JPEG (APP2).
bool SavePicture(const Picture& picture, PictureFormat format, FILE* out, std::string* error);

}  // namespace kscale
