// The decoder table: formats told by their first bytes, and what every decoder shares.
#include <string.h>

#include "decode/decode.h"
#include "decode/orientation.h"
#include "picture/output_size.h"

namespace kscale {

namespace {

// Picks a decoder by a file's first bytes and finishes what it decoded. LoadPicture asks
// SniffPictureFormat for a name, runs the decoder listed under it in kFormats, turns the picture
// by its EXIF orientation, then hands over the profile, the EXIF block and the warnings. When no
// format matches, NotAPictureReason words the refusal. The remaining functions are helpers for the
// decoders: size limits, row storage, rounding warnings, printable error text and the shrink
// factor.
bool Starts(const uint8_t* data, size_t size, const char* magic, size_t n) {
  return size >= n && memcmp(data, magic, n) == 0;
}

// TGA has no signature: a header whose type, map and depth fields make sense is taken as
// one, after every format that has a signature.
bool LooksLikeTga(const uint8_t* d, size_t size) {
  if (size < 18) return false;
  // Bit 3 marks run-length coding, so clearing it folds 9, 10 and 11 onto 1, 2 and 3. For example
  // 10 & ~8 is 2 and passes, while 32 stays 32 and fails the range test.
  const int type = d[2] & ~8;
  const int bits = d[16];
  return d[1] <= 1 && type >= 1 && type <= 3 && (d[2] & ~11) == 0 &&
         (bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32) &&
         (d[12] | d[13]) != 0 && (d[14] | d[15]) != 0 && (d[17] & 0xc0) == 0;
}

struct Format {
  const char* name;
  Decoder decode;
};

// LoadPicture finds an entry by comparing names, so each name must be spelled exactly as
// SniffPictureFormat returns it; the order of entries does not matter.
const Format kFormats[] = {
    {"PNG", DecodePng}, {"JPEG", DecodeJpeg}, {"GIF", DecodeGif}, {"WebP", DecodeWebp},
    {"BMP", DecodeBmp}, {"PNM", DecodePnm},   {"TGA", DecodeTga},
};

// Formats known by their signature and refused by name.
const char* Unsupported(const uint8_t* data, size_t size) {
  if (Starts(data, size, "8BPS", 4)) return "PSD";
  // The length is passed because both signatures hold a zero byte, at which a string comparison
  // would stop.
  if (Starts(data, size, "II*\0", 4) || Starts(data, size, "MM\0*", 4)) return "TIFF";
  return nullptr;
}

}  // namespace

const char* SniffPictureFormat(const uint8_t* data, size_t size) {
  if (Starts(data, size, "\x89PNG\r\n\x1a\n", 8)) return "PNG";
  if (Starts(data, size, "\xff\xd8\xff", 3)) return "JPEG";
  if (Starts(data, size, "GIF87a", 6) || Starts(data, size, "GIF89a", 6)) return "GIF";
  // RIFF is a container for other kinds of file too, so the name at byte 8 decides; bytes 4 to 7
  // hold a length and are not compared.
  if (size >= 12 && Starts(data, size, "RIFF", 4) && memcmp(data + 8, "WEBP", 4) == 0) {
    return "WebP";
  }
  if (Starts(data, size, "BM", 2)) return "BMP";
  // strchr also finds the terminating zero of its string, so a zero byte has to be ruled out
  // separately.
  if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7' &&
      strchr(" \t\r\n#", data[2]) != nullptr && data[2] != '\0') {
    return "PNM";
  }
  if (LooksLikeTga(data, size)) return "TGA";
  return nullptr;
}

std::string NotAPictureReason(const uint8_t* data, size_t size) {
  if (size == 0) return "is empty";
  const char* refused = Unsupported(data, size);
  return refused != nullptr
             ? std::string(refused) + " pictures are not supported: convert to PNG first"
             : "not a picture that can be read (PNG, JPEG, GIF, WebP, BMP, TGA or PNM) "
               "nor a Y4M stream";
}

bool CheckPictureSize(const char* format, long long width, long long height,
                      const DecodeOptions& options, std::string* error) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width <= 0 || height <= 0) {
    *error = std::string("bad ") + format + ": size " + size + " is empty";
    return false;
  }
  if (width > kMaxSide || height > kMaxSide) {
    *error = std::string(format) + " size " + size + " is too large (at most " +
             std::to_string(kMaxSide) + " on a side)";
    return false;
  }
  // Both sides are within kMaxSide by now, which bounds the product before it is compared.
  if (width * height > options.maxPixels) {
    *error = std::string(format) + " size " + size + " is more than " +
             std::to_string(options.maxPixels) + " pixels: raise --max-pixels (up to " +
             std::to_string(kMaxArea) + ") to read it";
    return false;
  }
  return true;
}

void StoreRow(Picture* picture, int y, const uint8_t* row) {
  memcpy(picture->Row(y), row, picture->stride());
}

void WarnRounded(const char* format, int bits, const DecodeOptions& options,
                 DecodedExtras* extras) {
  if (!options.warnRounded) return;
  std::string text = std::string("has ") + std::to_string(bits) + "-bit samples (" + format +
                     "), rounded to 8 bits";
  if (!options.roundedWhy.empty()) text += ": " + options.roundedWhy;
  extras->warnings.push_back(text);
}

std::string PrintableReason(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out.empty() ? std::string("no reason given") : out;
}

// Tries 8, 4 and 2 and takes the first that leaves both sides at least headroom times the target
// size. With 4000x3000, a 400x300 target and headroom 2, 8 leaves a width of 500 where 800 is
// needed, while 4 leaves 1000x750 against 800x600 and is chosen. 1 means a full decode.
int ShrinkFactor(const DecodeOptions& options, int width, int height, bool swapped) {
  if (!options.target) return 1;
  int outWidth = 0, outHeight = 0;
  if (!options.target(swapped ? height : width, swapped ? width : height, &outWidth, &outHeight)) {
    return 1;
  }
  // The target was asked about the upright picture; its answer goes back to the stored axes, on
  // which the decoder scales.
  if (swapped) std::swap(outWidth, outHeight);
  // A decoder scaled by 1/f gives ceil(side / f) samples.
  const long long h = options.headroom;
  for (int f = 8; f >= 2; f /= 2) {
    if ((width + f - 1) / f >= h * outWidth && (height + f - 1) / f >= h * outHeight) return f;
  }
  return 1;
}

bool LoadPicture(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
                 std::vector<std::string>* warnings, std::string* error) {
  const char* name = SniffPictureFormat(data, size);
  if (name == nullptr) {
    *error = NotAPictureReason(data, size);
    return false;
  }
  for (const Format& format : kFormats) {
    if (strcmp(format.name, name) != 0) continue;
    DecodedExtras extras;
    if (!format.decode(data, size, options, picture, &extras, error)) return false;
    // Rows a decoder left unwritten (a GIF frame smaller than its screen) read as zero.
    picture->pixels.CommitAll();
    ApplyOrientation(picture, ExifOrientation(extras.exif));
    picture->icc = extras.icc;
    picture->exif = extras.exif;
    if (warnings != nullptr) {
      warnings->insert(warnings->end(), extras.warnings.begin(), extras.warnings.end());
    }
    return true;
  }
  *error = "not a picture that can be read";
  return false;
}

}  // namespace kscale
