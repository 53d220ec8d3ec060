/*
 * Turns a whole encoded file in memory into a planar 8-bit picture, and a planar picture back into
 * file bytes. On the way in, LoadPicture recognises the leading bytes, looks the resulting name up
 * in a table of decoders, then applies the EXIF orientation and takes over the ICC profile.
 * Decoders get from interleaved rows to planes through the helpers here, in the order
 * CheckPictureSize, AllocatePicture, StoreRow. On the way out, SavePicture interleaves the planes
 * again, encodes into a string and then writes that string. FlattenAlpha works in between, on the
 * decoded planes.
 */
#include "picture_io.h"

#include <string.h>

#include <algorithm>

#include "icc_embed.h"
#include "orientation.h"
#include "output_size.h"
#include "picture_decode.h"
#include "stb/stb_image_write.h"

namespace kscale {

// Plane c starts at c x width x height. StoreRow, FlattenAlpha and SavePicture compute the same
// offset on their own, so a change of packing has to be made there too.
PlaneLayout Picture::Layout() const {
  PlaneLayout layout;
  for (int c = 0; c < channels; ++c) layout.Add(width, height);
  return layout;
}

namespace {

// The length is passed because a magic may hold a zero byte, as the TIFF ones do, where strlen
// would stop early.
bool Starts(const uint8_t* data, size_t size, const char* magic, size_t n) {
  return size >= n && memcmp(data, magic, n) == 0;
}

// TGA has no signature: a header whose type, map and depth fields make sense is taken as
// one, after every format that has a signature.
bool LooksLikeTga(const uint8_t* d, size_t size) {
  // The tests below read up to byte 17, the last of the 18-byte header.
  if (size < 18) return false;
  // Bit 3 marks run-length data and is masked off, so type 10 is judged as type 2.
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

// LoadPicture finds an entry by its name, which must be spelt as SniffPictureFormat returns it;
// the order has no effect.
const Format kFormats[] = {
    {"PNG", DecodePng}, {"JPEG", DecodeJpeg}, {"GIF", DecodeGif}, {"WebP", DecodeWebp},
    {"BMP", DecodeBmp}, {"PNM", DecodePnm},   {"TGA", DecodeTga},
};

// Formats known by their signature and refused by name.
const char* Unsupported(const uint8_t* data, size_t size) {
  // None of these can be taken for a TGA first: their second byte is a letter, and LooksLikeTga
  // wants 0 or 1 there.
  if (Starts(data, size, "8BPS", 4)) return "PSD";
  if (Starts(data, size, "II*\0", 4) || Starts(data, size, "MM\0*", 4)) return "TIFF";
  return nullptr;
}

std::string Lower(std::string text) {
  // The unsigned parameter matters: tolower is undefined for the negative values a plain char may
  // have.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(tolower(c)); });
  return text;
}

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = strlen(suffix);
  // The length test comes first because text.size() - n would wrap round for a text shorter than
  // the suffix.
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The stb writers may deliver a file in several pieces, so each is appended; context is the string
// that SavePicture hands over.
void AppendToString(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<size_t>(size));
}

}  // namespace

const char* SniffPictureFormat(const uint8_t* data, size_t size) {
  if (Starts(data, size, "\x89PNG\r\n\x1a\n", 8)) return "PNG";
  if (Starts(data, size, "\xff\xd8\xff", 3)) return "JPEG";
  if (Starts(data, size, "GIF87a", 6) || Starts(data, size, "GIF89a", 6)) return "GIF";
  // RIFF is a container that other formats such as WAV use too, so the form type at bytes 8 to 11
  // decides.
  if (size >= 12 && Starts(data, size, "RIFF", 4) && memcmp(data + 8, "WEBP", 4) == 0) {
    return "WebP";
  }
  if (Starts(data, size, "BM", 2)) return "BMP";
  // P1 to P7 are all recognised, though DecodePnm reads just P5 and P6, so that the others get its
  // message naming the kind. strchr also finds the zero that ends its string, hence the separate
  // test for a zero byte.
  if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7' &&
      strchr(" \t\r\n#", data[2]) != nullptr && data[2] != '\0') {
    return "PNM";
  }
  if (LooksLikeTga(data, size)) return "TGA";
  return nullptr;
}

bool CheckPictureSize(const char* format, long long width, long long height,
                      const DecodeOptions& options, std::string* error) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width <= 0 || height <= 0) {
    *error = std::string("bad ") + format + ": size " + size + " is empty";
    return false;
  }
  // The sides are tested before the area, so the product below is formed only from sides within
  // kMaxSide. A picture of exactly maxPixels passes.
  if (width > kMaxSide || height > kMaxSide) {
    *error = std::string(format) + " size " + size + " is too large (at most " +
             std::to_string(kMaxSide) + " on a side)";
    return false;
  }
  if (width * height > options.maxPixels) {
    *error = std::string(format) + " size " + size + " is more than " +
             std::to_string(options.maxPixels) + " pixels: raise --max-pixels (up to " +
             std::to_string(kMaxArea) + ") to read it";
    return false;
  }
  return true;
}

void AllocatePicture(Picture* picture, int width, int height, int channels) {
  picture->width = width;
  picture->height = height;
  picture->channels = channels;
  // The cast makes the whole product size_t rather than int. Samples left from an earlier use are
  // overwritten with zeros.
  picture->planes.assign(static_cast<size_t>(width) * height * channels, 0);
}

void StoreRow(Picture* picture, int y, const uint8_t* row) {
  const size_t area = static_cast<size_t>(picture->width) * picture->height;
  const int channels = picture->channels;
  for (int c = 0; c < channels; ++c) {
    uint8_t* plane = picture->planes.data() + area * c + static_cast<size_t>(y) * picture->width;
    // With 3 channels, green (c = 1) of pixel x = 2 comes from row[7].
    for (int x = 0; x < picture->width; ++x) plane[x] = row[x * channels + c];
  }
}

std::string DeepSamplesRefusal(const char* format, int bits) {
  return std::string("has ") + std::to_string(bits) + "-bit samples (" + format +
         "); the tool scales 8-bit samples: add --to-8bit to round them to 8 bits";
}

std::string PrintableReason(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // A newline becomes \x0a. A backslash is printable and passes unchanged, so the result cannot
    // be turned back into the original text.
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

bool LoadPicture(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
                 std::string* error) {
  if (size == 0) {
    *error = "is empty";
    return false;
  }
  const char* name = SniffPictureFormat(data, size);
  if (name == nullptr) {
    const char* refused = Unsupported(data, size);
    *error = refused != nullptr
                 ? std::string(refused) + " pictures are not supported: convert to PNG first"
                 : "not a picture that can be read (PNG, JPEG, GIF, WebP, BMP, "
                   "TGA or PNM)";
    return false;
  }
  for (const Format& format : kFormats) {
    if (strcmp(format.name, name) != 0) continue;
    DecodedExtras extras;
    // A decoder can fail after it has allocated and partly filled the picture, as DecodeTga does
    // on a packet cut short, so the picture is not to be used after false.
    if (!format.decode(data, size, options, picture, &extras, error)) return false;
    ApplyOrientation(picture, ExifOrientation(extras.exif));
    // Replaces any earlier profile, with an empty one when the decoder found none.
    picture->icc = extras.icc;
    return true;
  }
  *error = "not a picture that can be read";
  return false;
}

void FlattenAlpha(Picture* picture, uint32_t background) {
  if (picture->channels != 2 && picture->channels != 4) return;
  const int r = (background >> 16) & 255, g = (background >> 8) & 255, b = background & 255;
  const bool grey = picture->channels == 2;
  // Grey over a coloured background needs three output planes, one more than the source has, which
  // is why the result goes to a new buffer.
  const int colours = grey && (r != g || g != b) ? 3 : picture->channels - 1;
  const int fill[3] = {r, g, b};
  const size_t area = static_cast<size_t>(picture->width) * picture->height;
  std::vector<uint8_t> out(area * colours);
  const uint8_t* alpha = picture->planes.data() + area * (picture->channels - 1);
  for (int c = 0; c < colours; ++c) {
    const uint8_t* src = picture->planes.data() + area * (grey ? 0 : c);
    uint8_t* dst = out.data() + area * c;
    for (size_t i = 0; i < area; ++i) {
      // Rounds to the nearest: 200 at alpha 128 over 255 is (25600 + 32385 + 127) / 255 = 227.
      // Alpha 255 gives the source sample back and alpha 0 the background.
      dst[i] = static_cast<uint8_t>((src[i] * alpha[i] + fill[c] * (255 - alpha[i]) + 127) / 255);
    }
  }
  picture->planes.swap(out);
  picture->channels = colours;
}

// The case of the extension does not matter. An unknown one gives kNone, which SavePicture answers
// with an error.
PictureFormat PictureFormatFor(const std::string& path) {
  const std::string name = Lower(path);
  if (EndsWith(name, ".png")) return PictureFormat::kPng;
  if (EndsWith(name, ".bmp")) return PictureFormat::kBmp;
  if (EndsWith(name, ".tga")) return PictureFormat::kTga;
  if (EndsWith(name, ".jpg") || EndsWith(name, ".jpeg")) return PictureFormat::kJpeg;
  return PictureFormat::kNone;
}

// True for kNone as well, so this does not tell whether a format can be written.
bool FormatKeepsAlpha(PictureFormat format) { return format != PictureFormat::kJpeg; }

bool SavePicture(const Picture& picture, PictureFormat format, FILE* out, std::string* error) {
  // BMP has no grey with alpha: such a picture goes as RGBA.
  const bool greyToRgba = format == PictureFormat::kBmp && picture.channels == 2;
  const int channels = greyToRgba ? 4 : picture.channels;
  static const int kSameChannels[] = {0, 1, 2, 3};
  // Red, green and blue all read plane 0, the grey, and alpha reads plane 1.
  static const int kGreyAlpha[] = {0, 0, 0, 1};
  const int* from = greyToRgba ? kGreyAlpha : kSameChannels;
  const size_t area = static_cast<size_t>(picture.width) * picture.height;
  std::vector<uint8_t> pixels(area * channels);
  for (int c = 0; c < channels; ++c) {
    const uint8_t* plane = picture.planes.data() + area * from[c];
    for (size_t i = 0; i < area; ++i) pixels[i * channels + c] = plane[i];
  }
  std::string bytes;
  int ok = 0;
  switch (format) {
    case PictureFormat::kPng:
      ok = stbi_write_png_to_func(AppendToString, &bytes, picture.width, picture.height, channels,
                                  pixels.data(), picture.width * channels);
      // The profile is put into the finished bytes, so this runs only after the encoder has
      // succeeded; the same holds for JPEG below.
      ok = ok && AddPngProfile(picture.icc, &bytes);
      break;
    case PictureFormat::kBmp:
      ok = stbi_write_bmp_to_func(AppendToString, &bytes, picture.width, picture.height, channels,
                                  pixels.data());
      break;
    case PictureFormat::kTga:
      ok = stbi_write_tga_to_func(AppendToString, &bytes, picture.width, picture.height, channels,
                                  pixels.data());
      break;
    case PictureFormat::kJpeg:
      ok = stbi_write_jpg_to_func(AppendToString, &bytes, picture.width, picture.height, channels,
                                  pixels.data(), 95);
      ok = ok && AddJpegProfile(picture.icc, &bytes);
      break;
    case PictureFormat::kNone:
      break;
  }
  // The file is complete in memory by now, so a failed encoding leaves out untouched.
  if (!ok) {
    *error = "cannot encode the picture";
    return false;
  }
  // Success means that stdio accepted the bytes; out is neither flushed nor closed here.
  if (fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    *error = std::string("cannot write: ") + strerror(errno);
    return false;
  }
  return true;
}

}  // namespace kscale
