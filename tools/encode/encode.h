// Picture formats for writing: chosen by the output's extension or --format, each with
// its encoder. PNG, BMP and TGA through stb; JPEG through libjpeg-turbo and WebP through
// libwebp on Linux, JPEG through WIC on Windows (quality and chroma under control in both).
#pragma once

#include <string>
#include <vector>

#include "picture/picture.h"

namespace kscale {

enum class PictureFormat { kNone, kPng, kJpeg, kWebp, kBmp, kTga, kY4m };

constexpr int kDefaultQuality = 85;

struct EncodeOptions {
  int quality = kDefaultQuality;  // 1..100, JPEG and lossy WebP
  bool chroma444 = false;         // JPEG: keep full-resolution chroma (else 4:2:0)
  bool lossless = false;          // WebP: lossless
  bool strip = false;             // --strip: no EXIF (the ICC profile stays)
};

// The format of a name given to --format ("png", "jpg", "jpeg", "webp", "bmp", "tga",
// "y4m"), or kNone.
PictureFormat FormatNamed(const std::string& name);
// The format a path's extension announces, or kNone.
PictureFormat FormatForPath(const std::string& path);
// The usual extension of a format, with its dot (".png").
const char* FormatExtension(PictureFormat format);
// The names --format accepts, for messages: "png, jpg, webp, bmp, tga or y4m".
const char* FormatNames();
// Whether a format has an alpha channel.
bool FormatKeepsAlpha(PictureFormat format);

// Encodes the picture (16-bit samples into PNG only); its ICC profile goes along into PNG (iCCP),
// JPEG (APP2) and WebP (ICCP). A profile the format cannot hold is left out with a warning.
bool EncodePicture(const Picture& picture, PictureFormat format, const EncodeOptions& options,
                   std::string* bytes, std::vector<std::string>* warnings, std::string* error);

// The encoders behind EncodePicture, each without the profile; stb's for PNG, BMP and TGA,
// of 8-bit pictures; libpng's for 16-bit pictures (Linux: Debian ships no libpng for the
// Windows build, whose pictures are therefore read as 8 bits).
bool EncodeWithStb(const Picture& picture, PictureFormat format, std::string* bytes);
bool EncodePng16(const Picture& picture, std::string* bytes, std::string* error);
// Whether this build writes 16-bit PNG (else 16-bit samples are rounded as they are read).
extern const bool kWritesDeepPng;
bool EncodeJpeg(const Picture& picture, const EncodeOptions& options, std::string* bytes,
                std::string* error);
bool EncodeWebp(const Picture& picture, const EncodeOptions& options, std::string* bytes,
                std::string* error);
// Adds an ICC profile chunk to encoded WebP bytes (libwebpmux); false if it cannot.
bool AddWebpProfile(const std::string& profile, std::string* webp);

}  // namespace kscale
