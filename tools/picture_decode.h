// The picture decoders behind LoadPicture, one per format, each reading a whole file from
// memory. Every decoder checks the declared size against the limits before it allocates
// anything for the pixels, and fails with the decoder's own reason on corrupt or truncated
// data.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "picture_io.h"

namespace kscale {

// What a decoder found besides the pixels.
struct DecodedExtras {
  std::string icc;   // the ICC profile, uncompressed; empty when there is none
  std::string exif;  // the EXIF block (a TIFF header onwards); empty when there is none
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
// BMP, TGA and PNM: small formats read by the tool itself (raster_decode.cpp).
bool DecodeBmp(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras* extras, std::string* error);
bool DecodeTga(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras* extras, std::string* error);
bool DecodePnm(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras* extras, std::string* error);

// Checks a declared size against the side and area limits and options.maxPixels, e.g.
// "PNG size 100000x100000 is too large ...". Call before allocating the planes.
bool CheckPictureSize(const char* format, long long width, long long height,
                      const DecodeOptions& options, std::string* error);

// Sizes picture for width x height x channels (all planes zero).
void AllocatePicture(Picture* picture, int width, int height, int channels);

// Spreads one row of interleaved samples (channels per pixel, as the picture has) over the
// planes.
void StoreRow(Picture* picture, int y, const uint8_t* row);

// The refusal of 16-bit samples unless --to-8bit was given.
std::string DeepSamplesRefusal(const char* format, int bits);

// Decoder text made safe for a one-line message: control and non-ASCII bytes as \xNN.
std::string PrintableReason(const std::string& text);

}  // namespace kscale
