// The table of output formats and the one path every picture is written by.
#include <ctype.h>
#include <string.h>

#include "encode/encode.h"
#include "encode/exif_embed.h"
#include "encode/exif_rewrite.h"
#include "encode/icc_embed.h"

namespace kscale {

namespace {

// One output format. A null second name means there is no alias, so lookups must skip it.
struct FormatRow {
  PictureFormat format;
  const char* names[2];  // what --format takes; the first is the usual extension
  bool alpha;
};

const FormatRow kFormatTable[] = {
    {PictureFormat::kPng, {"png", nullptr}, true},   {PictureFormat::kJpeg, {"jpg", "jpeg"}, false},
    {PictureFormat::kWebp, {"webp", nullptr}, true}, {PictureFormat::kBmp, {"bmp", nullptr}, true},
    {PictureFormat::kTga, {"tga", nullptr}, true},   {PictureFormat::kY4m, {"y4m", nullptr}, false},
};

// Null for kNone, which has no row, so callers must check the result.
const FormatRow* RowFor(PictureFormat format) {
  for (const FormatRow& row : kFormatTable) {
    if (row.format == format) return &row;
  }
  return nullptr;
}

std::string Lower(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for the negative values a signed char
  // can hold.
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// The input's EXIF block, rewritten for the output, into the formats that hold one; left
// out with a warning where it cannot go, and without one under --strip.
void AddExif(const Picture& picture, PictureFormat format, const EncodeOptions& options,
             std::string* bytes, std::vector<std::string>* warnings) {
  if (picture.exif.empty() || options.strip) return;
  // Measured before the rewrite, so both warnings give the size of the input's block, not of the
  // rewritten one.
  const std::string size = std::to_string(picture.exif.size());
  std::string exif, why;
  if (!RewriteExif(picture.exif, picture.width, picture.height, &exif, &why)) {
    warnings->push_back("the EXIF block (" + size + " bytes) is left out: " + why);
    return;
  }
  bool kept = false;
  // BMP and TGA reach the default case and keep this reason.
  why = "this format has no place for one";
  switch (format) {
    case PictureFormat::kPng:
      kept = AddPngExif(exif, bytes);
      break;
    case PictureFormat::kJpeg:
      kept = AddJpegExif(exif, bytes);
      why = "it is larger than a JPEG APP1 segment holds";
      break;
    case PictureFormat::kWebp:
      kept = AddWebpExif(exif, bytes);
      why = "it cannot be added to the WebP container";
      break;
    default:
      break;
  }
  if (!kept) warnings->push_back("the EXIF block (" + size + " bytes) is left out: " + why);
}

}  // namespace

PictureFormat FormatNamed(const std::string& name) {
  const std::string lower = Lower(name);
  for (const FormatRow& row : kFormatTable) {
    for (const char* n : row.names) {
      if (n != nullptr && lower == n) return row.format;
    }
  }
  return PictureFormat::kNone;
}

// Takes what follows the last dot, in any case: "a.b.PNG" gives kPng. A dot before the last slash
// belongs to a directory, so "out.png/picture" gives kNone, as does a name ending in a dot.
PictureFormat FormatForPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return PictureFormat::kNone;
  }
  return FormatNamed(path.substr(dot + 1));
}

const char* FormatExtension(PictureFormat format) {
  // Indexed by the enum's value, so the order must follow PictureFormat, with kNone first as the
  // empty string. A format added there needs its entry at the same position here.
  static const char* const kDotted[] = {"", ".png", ".jpg", ".webp", ".bmp", ".tga", ".y4m"};
  return kDotted[static_cast<int>(format)];
}

const char* FormatNames() { return "png, jpg, webp, bmp, tga or y4m"; }

bool FormatKeepsAlpha(PictureFormat format) {
  const FormatRow* row = RowFor(format);
  return row != nullptr && row->alpha;
}

// Encodes the pixels first, then inserts EXIF and the ICC profile into the finished bytes. Failing
// to encode returns false with an error; metadata that cannot be kept adds a warning and the call
// still succeeds.
bool EncodePicture(const Picture& picture, PictureFormat format, const EncodeOptions& options,
                   std::string* bytes, std::vector<std::string>* warnings, std::string* error) {
  bytes->clear();
  bool ok = false;
  // Past this check just PNG can carry deep samples, so the other encoders below are handed 8 bits
  // at most.
  if (picture.bits > 8 && format != PictureFormat::kPng) {
    *error = "16-bit samples can be written as PNG only";
    return false;
  }
  switch (format) {
    case PictureFormat::kPng:
      if (picture.bits > 8) {
        ok = EncodePng16(picture, bytes, error);
        break;
      }
      // An 8-bit PNG shares the stb encoder with BMP and TGA.
      [[fallthrough]];
    case PictureFormat::kBmp:
    case PictureFormat::kTga:
      ok = EncodeWithStb(picture, format, bytes);
      if (!ok) *error = "cannot encode the picture";
      break;
    case PictureFormat::kJpeg:
      ok = EncodeJpeg(picture, options, bytes, error);
      break;
    case PictureFormat::kWebp:
      ok = EncodeWebp(picture, options, bytes, error);
      break;
    case PictureFormat::kY4m:
    case PictureFormat::kNone:
      *error = "not a picture format";
      break;
  }
  // Metadata needs a complete file to go into, so a failed encoding stops here.
  if (!ok) return false;
  AddExif(picture, format, options, bytes, warnings);
  // The strip option is not consulted for the profile: without it the samples would be read in the
  // wrong colour space.
  if (picture.icc.empty()) return true;
  bool kept = false;
  const char* why = "this format has no place for one";
  switch (format) {
    case PictureFormat::kPng:
      kept = AddPngProfile(picture.icc, bytes);
      why = "it cannot be compressed into PNG's iCCP chunk";
      break;
    case PictureFormat::kJpeg:
      kept = AddJpegProfile(picture.icc, bytes);
      why = "it is larger than JPEG's 255 APP2 segments hold";
      break;
    case PictureFormat::kWebp:
      kept = AddWebpProfile(picture.icc, bytes);
      why = "it cannot be added to the WebP container";
      break;
    default:
      break;
  }
  // The picture is still usable without its profile, so this is reported but does not fail the
  // call.
  if (!kept) {
    warnings->push_back("the ICC profile (" + std::to_string(picture.icc.size()) +
                        " bytes) is left out: " + why);
  }
  return true;
}

}  // namespace kscale
