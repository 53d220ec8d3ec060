// The picture decoders, one per format, each reading a whole file from memory, and the
// table that picks one by the file's first bytes. Every decoder checks the declared size
// against the limits before it allocates anything for the pixels, and fails with the
// decoder's own reason on corrupt or truncated data.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace kscale {

// Pixels a picture may declare unless --max-pixels says otherwise: a 100-megapixel
// camera's picture fits, and so does its decoded RGB in a 32-bit process.
constexpr long long kDefaultMaxPixels = 1LL << 27;

struct DecodeOptions {
  long long maxPixels = kDefaultMaxPixels;
  bool firstFrame = false;  // accept an animation, keeping its first frame
  // Shrink-on-load: given the upright size a file declares, the output size it is scaled
  // to. A decoder that can decode at 1/2, 1/4 or 1/8 of the size for less work (JPEG's DCT
  // scaling, WebP's scaled decoding) takes the smallest that stays at or above `headroom`
  // times it in both directions. Empty: always the full size.
  std::function<bool(int width, int height, int* outWidth, int* outHeight)> target;
  // Twice: a JPEG decoded at 1/8 is the mean of each 8x8 block, a box that keeps much of
  // what a Lanczos reduction removes; the inverse DCT at 1/4 and 1/2 is accurate up to
  // about half its new band, which is all that a further reduction of 2:1 or more keeps.
  // Thumbnails 256 wide of detailed 3000x2000 photographs come 12 dB closer to the full
  // decode's Lanczos at 1/4 than at 1/8, for about 15 % more time.
  int headroom = 2;
  // 16-bit samples (PNG, PNM): kept when the output holds them (a PNG) and the filter has
  // a 16-bit form, else rounded to 8 bits, with a warning saying so and `roundedWhy` (why
  // they were not kept) when there is a reason to give, silently when --to-8bit asked.
  bool keepDeep = false;
  bool warnRounded = true;
  std::string roundedWhy;
};

// What a decoder found besides the pixels.
struct DecodedExtras {
  std::string icc;   // the ICC profile, uncompressed; empty when there is none
  std::string exif;  // the EXIF block (a TIFF header onwards); empty when there is none
  std::vector<std::string> warnings;  // what was changed on the way (16-bit samples rounded)
  int shrink = 1;                     // the picture was decoded at 1/shrink of its size
};

using Decoder = bool (*)(const uint8_t* data, size_t size, const DecodeOptions& options,
                         Picture* picture, DecodedExtras* extras, std::string* error);

bool DecodePng(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras* extras, std::string* error);
bool DecodeJpeg(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
                DecodedExtras* extras, std::string* error);
bool DecodeGif(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras* extras, std::string* error);
bool DecodeWebp(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
                DecodedExtras* extras, std::string* error);
// BMP, TGA and PNM: small formats read by the tool itself.
bool DecodeBmp(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras* extras, std::string* error);
bool DecodeTga(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras* extras, std::string* error);
bool DecodePnm(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras* extras, std::string* error);

// Bytes enough to tell every format (and the signatures of those refused by name).
constexpr size_t kSniffBytes = 32;

// The picture format that a file's first bytes announce, by name ("PNG", "JPEG" ...), or
// null.
const char* SniffPictureFormat(const uint8_t* data, size_t size);

// Why bytes that announce no readable picture are refused: a format refused by name
// (PSD, TIFF) or none at all.
std::string NotAPictureReason(const uint8_t* data, size_t size);

// Decodes a whole file held in memory, turned upright by its EXIF orientation, with its
// ICC profile; what was changed on the way goes to *warnings. Messages do not name the
// file; callers do.
bool LoadPicture(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
                 std::vector<std::string>* warnings, std::string* error);

// Checks a declared size against the side and area limits and options.maxPixels, e.g.
// "PNG size 100000x100000 is too large ...". Call before allocating the pixels.
bool CheckPictureSize(const char* format, long long width, long long height,
                      const DecodeOptions& options, std::string* error);

// Copies one row of interleaved samples (as many channels as the picture has) into it.
void StoreRow(Picture* picture, int y, const uint8_t* row);

// What a decoder does with samples deeper than 8 bits that it rounds to 8: the warning,
// if the options ask for one.
void WarnRounded(const char* format, int bits, const DecodeOptions& options, DecodedExtras* extras);

// Decoder text made safe for a one-line message: control and non-ASCII bytes as \xNN.
std::string PrintableReason(const std::string& text);

// The shrink factor (1, 2, 4 or 8) that keeps width x height at or above the target the
// options ask for, `swapped` when the file is stored turned by 90 degrees.
int ShrinkFactor(const DecodeOptions& options, int width, int height, bool swapped);

}  // namespace kscale
