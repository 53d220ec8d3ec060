// PNG through libpng, with its chunk and size limits set and every error caught.
#include <png.h>
#include <setjmp.h>
#include <string.h>

#include <vector>

#include "decode/decode.h"
#include "picture/output_size.h"

namespace kscale {

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos;
  std::string error;
  std::string droppedProfile;  // why libpng left the ICC profile out, if it did
};

void ReadBytes(png_structp png, png_bytep out, png_size_t length) {
  Reader* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (length > reader->size - reader->pos) png_error(png, "the file is truncated");
  memcpy(out, reader->data + reader->pos, length);
  reader->pos += length;
}

void OnError(png_structp png, png_const_charp message) {
  Reader* reader = static_cast<Reader*>(png_get_error_ptr(png));
  if (reader->error.empty()) reader->error = message;
  png_longjmp(png, 1);
}

// libpng warns and goes on where a chunk is damaged; only a dropped colour profile changes
// what the picture looks like, so that is the warning kept.
void OnWarning(png_structp png, png_const_charp message) {
  Reader* reader = static_cast<Reader*>(png_get_error_ptr(png));
  if (strncmp(message, "iCCP", 4) == 0 && reader->droppedProfile.empty()) {
    reader->droppedProfile = message;
  }
}

// The state that must survive a longjmp out of libpng lives outside the function that
// calls setjmp.
struct Decode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Decode() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

bool Run(Decode* d, Reader* reader, const DecodeOptions& options, Picture* picture,
         DecodedExtras* extras, std::string* error) {
  if (setjmp(png_jmpbuf(d->png))) {
    *error = "bad PNG: " + PrintableReason(reader->error);
    return false;
  }
  png_set_read_fn(d->png, reader, ReadBytes);
  png_set_user_limits(d->png, kMaxSide, kMaxSide);
  // Ancillary chunks (text, profiles) are few and small in real files.
  png_set_chunk_cache_max(d->png, 1000);
  png_set_chunk_malloc_max(d->png, 16u << 20);
  png_read_info(d->png, d->info);

  png_uint_32 width, height;
  int depth, colour, interlace;
  png_get_IHDR(d->png, d->info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (!CheckPictureSize("PNG", width, height, options, error)) return false;
  const bool deep = depth == 16 && options.keepDeep;
  if (depth == 16 && !deep) {
    WarnRounded("PNG", 16, options, extras);
    png_set_scale_16(d->png);
  }
  // PNG's samples are big-endian; the picture's are the machine's (x86: little-endian).
  if (deep) png_set_swap(d->png);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d->png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d->png);
  if (png_get_valid(d->png, d->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(d->png);
  const int passes = png_set_interlace_handling(d->png);
  png_read_update_info(d->png, d->info);
  const int channels = png_get_channels(d->png, d->info);
  if (channels < 1 || channels > 4 || png_get_bit_depth(d->png, d->info) != (deep ? 16 : 8)) {
    *error = "bad PNG: unexpected sample layout";
    return false;
  }

  png_charp name;
  int compression;
  png_bytep profile;
  png_uint_32 profileSize;
  if (png_get_iCCP(d->png, d->info, &name, &compression, &profile, &profileSize) != 0) {
    extras->icc.assign(reinterpret_cast<const char*>(profile), profileSize);
  }

  BeginPicture(picture, static_cast<int>(width), static_cast<int>(height), channels, deep ? 16 : 8);
  // Rows go straight into the picture, whose rows are libpng's; each pass of an
  // interlaced file fills in more of them.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(d->png, picture->Row(static_cast<int>(y)), nullptr);
    }
  }
  // The end: a truncated or corrupt stream shows here at the latest. EXIF may follow the
  // pixels.
  png_read_end(d->png, d->info);
#ifdef PNG_eXIf_SUPPORTED
  png_bytep exif;
  png_uint_32 exifSize;
  if (png_get_eXIf_1(d->png, d->info, &exifSize, &exif) != 0) {
    extras->exif.assign(reinterpret_cast<const char*>(exif), exifSize);
  }
#endif
  if (!reader->droppedProfile.empty() && extras->icc.empty()) {
    extras->warnings.push_back("the ICC profile is left out, as libpng cannot read it (" +
                               PrintableReason(reader->droppedProfile) + ")");
  }
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras* extras, std::string* error) {
  Reader reader{data, size, 0, std::string(), std::string()};
  Decode d;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnError, OnWarning);
  if (d.png != nullptr) d.info = png_create_info_struct(d.png);
  if (d.png == nullptr || d.info == nullptr) {
    *error = "out of memory for the PNG decoder";
    return false;
  }
  return Run(&d, &reader, options, picture, extras, error);
}

}  // namespace kscale
