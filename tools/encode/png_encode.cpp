// 16-bit PNG through libpng: stb writes bytes only.
#include <png.h>
#include <setjmp.h>

#include "encode/encode.h"

namespace kscale {

namespace {

// Handed to libpng twice, as its I/O pointer and as its error pointer, so WriteBytes and OnError
// reach the same object.
struct Writer {
  std::string* bytes;
  std::string error;
};

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<Writer*>(png_get_io_ptr(png))
      ->bytes->append(reinterpret_cast<const char*>(data), length);
}

void Flush(png_structp) {}

// libpng requires that this does not return: it jumps to the setjmp in Run, which then returns
// false. The first message is the one kept.
void OnError(png_structp png, png_const_charp message) {
  Writer* writer = static_cast<Writer*>(png_get_error_ptr(png));
  if (writer->error.empty()) writer->error = message;
  png_longjmp(png, 1);
}

// Given so that warnings are dropped; with no handler libpng prints them to stderr.
void OnWarning(png_structp, png_const_charp) {}

// The state that must survive a longjmp out of libpng lives outside the function that
// calls setjmp.
struct Encode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Also runs after a failed creation: a null png is ignored, and info is passed only if it was
  // made.
  ~Encode() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

bool Run(Encode* e, Writer* writer, const Picture& picture) {
  if (setjmp(png_jmpbuf(e->png))) return false;
  png_set_write_fn(e->png, writer, WriteBytes, Flush);
  // Indexed by the channel count, with slot 0 as filler: 2 picks grey with alpha. EncodePng16 lets
  // only 1 to 4 through to here.
  static const int kColourTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                     PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(e->png, e->info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 16, kColourTypes[picture.channels],
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(e->png, e->info);
  // The picture's samples are the machine's order (little-endian), PNG's big-endian.
  png_set_swap(e->png);
  for (int y = 0; y < picture.height; ++y) {
    png_write_row(e->png, const_cast<png_bytep>(picture.Row(y)));
  }
  png_write_end(e->png, nullptr);
  return true;
}

}  // namespace

const bool kWritesDeepPng = true;

// Output is appended to bytes as libpng produces it, so after a failure inside Run bytes may hold
// part of a file. A channel count out of range skips Run and leaves writer.error empty, hence the
// fallback text.
bool EncodePng16(const Picture& picture, std::string* bytes, std::string* error) {
  Writer writer{bytes, std::string()};
  Encode e;
  e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, OnError, OnWarning);
  if (e.png != nullptr) e.info = png_create_info_struct(e.png);
  if (e.png == nullptr || e.info == nullptr) {
    *error = "out of memory for the PNG encoder";
    return false;
  }
  if (picture.channels < 1 || picture.channels > 4 || !Run(&e, &writer, picture)) {
    *error = "cannot encode the picture as 16-bit PNG: " +
             (writer.error.empty() ? std::string("no reason given") : writer.error);
    return false;
  }
  return true;
}

}  // namespace kscale
