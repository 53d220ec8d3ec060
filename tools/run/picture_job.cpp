// A picture: decoded (at a fraction of its size when the output is much smaller), turned
// upright, cropped as a view, scaled as interleaved samples (premultiplied when it has
// alpha), encoded and written whole.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "cli/messages.h"
#include "decode/decode.h"
#include "files/native_path.h"
#include "files/output_file.h"
#include "memory/memory_budget.h"
#include "picture/premultiply.h"
#include "picture/test_card.h"
#include "run/job.h"
#include "scale/plane_scaler.h"

namespace kscale {

namespace {

using Clock = std::chrono::steady_clock;

struct Loaded {
  Picture picture;
  // Set when the decoder asked for the output size (shrink-on-load): the size the file
  // declares, upright, and the output's.
  int fullWidth = 0;
  int fullHeight = 0;
  int outWidth = 0;
  int outHeight = 0;
};

// The source picture: the test card, or the file decoded, its warnings reported. The file
// is closed once read: Windows cannot replace a file that is still open, and the output may
// be the input.
bool Load(const Options& options, const Job& job, PictureFormat format, kaldrix_filter filter,
          InputFile* input, Loaded* loaded, std::string* error) {
  if (input == nullptr) {
    int width = 0, height = 0;
    ParseSize(options.testCard, &width, &height, error);  // checked with the command line
    loaded->picture = MakeTestCard(width, height);
    return true;
  }
  // The whole file, which is at most about as large as its samples at 16 bits.
  const size_t limit = (size_t{16} << 20) + static_cast<size_t>(options.decode.maxPixels) * 8;
  std::vector<uint8_t> bytes;
  if (!input->ReadAll(limit, &bytes, error)) return false;
  input->Close();
  // The file is what it is, not what a header says: counted once read, while it is held.
  MemoryCharge held(bytes.capacity());
  DecodeOptions decode = options.decode;
  // 16-bit samples stay 16-bit where the output holds them and the filter has a 16-bit
  // form; the exact filter's arithmetic is 8-bit.
  const bool png = format == PictureFormat::kPng;
  const bool exact = filter == KALDRIX_FILTER_EXACT;
  decode.keepDeep = png && kWritesDeepPng && !options.to8bit && !exact;
  decode.warnRounded = !options.to8bit;
  if (png && !options.to8bit && !kWritesDeepPng) {
    decode.roundedWhy = "the Windows build writes 8-bit PNG only";
  } else if (png && !options.to8bit && exact) {
    decode.roundedWhy = "--filter exact works on 8-bit samples only";
  }
  if (options.shrinkOnLoad && !options.haveCrop) {
    decode.target = [&options, loaded](int width, int height, int* outWidth, int* outHeight) {
      std::string ignored;  // a size that fails is reported after the full decode
      if (!ResolveSize(options.request, width, height, outWidth, outHeight, &ignored)) {
        return false;
      }
      loaded->fullWidth = width;
      loaded->fullHeight = height;
      loaded->outWidth = *outWidth;
      loaded->outHeight = *outHeight;
      return true;
    };
  }
  std::vector<std::string> warnings;
  if (!LoadPicture(bytes.data(), bytes.size(), decode, &loaded->picture, &warnings, error)) {
    return false;
  }
  for (const std::string& warning : warnings) Warn(JobInputName(job), warning);
  return true;
}

// Alpha flattened for a format without it, or the refusal.
bool FitAlpha(const Options& options, PictureFormat format, Picture* picture, std::string* error) {
  if ((picture->channels != 2 && picture->channels != 4) || FormatKeepsAlpha(format)) return true;
  if (options.background.empty()) {
    *error =
        "has alpha, which JPEG cannot hold: add --background RRGGBB to flatten it onto a "
        "colour, or write PNG, WebP, BMP or TGA";
    return false;
  }
  const char* hex = options.background.c_str();
  FlattenAlpha(picture, static_cast<uint32_t>(strtoul(hex + (*hex == '#'), nullptr, 16)));
  return true;
}

// What an encoder takes besides the picture, charged to the budget before it runs: the
// file it makes, held whole until written, and its own buffers. PNG filters a copy of every
// row before compressing; libjpeg-turbo keeps every coefficient (two bytes a sample) to
// optimise its Huffman tables; libwebp converts to its own planes. The worst case of each
// file (nothing compressed) is counted.
size_t EncoderMemory(const Options& options, const Picture& picture, PictureFormat format) {
  const size_t pixels = static_cast<size_t>(picture.width) * picture.height;
  const size_t raster = picture.pixels.size();
  switch (format) {
    case PictureFormat::kPng:
      return 2 * raster + pixels / 64;
    case PictureFormat::kJpeg: {
      const size_t samples = picture.channels < 3       ? pixels
                             : options.encode.chroma444 ? 3 * pixels
                                                        : pixels + pixels / 2;
      return 2 * samples + raster;
    }
    case PictureFormat::kWebp:
      return options.encode.lossless ? 8 * pixels + raster : 2 * pixels + raster;
    case PictureFormat::kBmp:
      return 4 * pixels + (picture.channels == 2 ? 4 * pixels : 0) + 4 * picture.height;
    default:
      return raster + raster / 64;
  }
}

bool Write(const Options& options, const Job& job, const Picture& scaled, PictureFormat format,
           std::string* name, std::string* error) {
  MemoryCharge encoding(EncoderMemory(options, scaled, format));
  std::string bytes;
  std::vector<std::string> warnings;
  *name = job.output == "-" ? std::string("standard output") : job.output;
  if (!EncodePicture(scaled, format, options.encode, &bytes, &warnings, error)) return false;
  OutputFile out;
  const bool opened = out.Open(job.output, error);
  *name = out.name();
  if (!opened) return false;
  for (const std::string& warning : warnings) Warn(out.name(), warning);
  if (!out.note().empty()) Warn(out.name(), out.note());
  if (fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size()) {
    *error = std::string("cannot write: ") + ErrnoText(errno);
    return false;
  }
  return out.Commit(error);
}

// A side reduced past the filter's limit is first taken by the area filter to four times
// the output, so that the filter still has a reduction to do: the box of that first step
// passes the output's band within 3 % of flat, and the filter removes what it lets through
// above it, as after shrink-on-load.
int PreReduced(int from, int to, int most) {
  return most == 0 || from <= static_cast<long long>(most) * to ? from : to * 4;
}

kaldrix_status ScaleWithin(kaldrix_scaler* scaler, kaldrix_filter filter, const PictureView& view,
                           Picture* scaled) {
  const int most = MaxReduction(filter);
  const int width = PreReduced(view.width, scaled->width, most);
  const int height = PreReduced(view.height, scaled->height, most);
  if (width == view.width && height == view.height) return ScaleView(scaler, view, scaled);
  Picture between;
  AllocatePicture(&between, width, height, view.channels, view.bits);
  kaldrix_scaler_set_filter(scaler, KALDRIX_FILTER_AREA);
  kaldrix_status status = ScaleView(scaler, view, &between);
  kaldrix_scaler_set_filter(scaler, filter);
  if (status == KALDRIX_OK) status = ScaleView(scaler, WholeView(between), scaled);
  return status;
}

// The view scaled into `scaled` (sized, of the depth to write): premultiplied at 16 bits
// when it has alpha that is not all opaque, the filter has a 16-bit form and the size
// changes, straight otherwise (every filter copies a picture kept at its size, whose
// transparent pixels then keep their colours). The premultiplied copy is made first and
// the source given up then, so that the two are not held with the scaled copy at once.
kaldrix_status ScaleAlphaAware(kaldrix_scaler* scaler, kaldrix_filter filter,
                               const PictureView& view, Picture* source, Picture* scaled) {
  const bool alpha = view.channels == 2 || view.channels == 4;
  const bool resized = view.width != scaled->width || view.height != scaled->height;
  if (!alpha || !resized || filter == KALDRIX_FILTER_EXACT || AllOpaque(view)) {
    return ScaleWithin(scaler, filter, view, scaled);
  }
  Picture premultiplied;
  Premultiply(view, &premultiplied);
  source->pixels = Bytes();
  Picture deepScaled;
  AllocatePicture(&deepScaled, scaled->width, scaled->height, view.channels, 16);
  const kaldrix_status status = ScaleWithin(scaler, filter, WholeView(premultiplied), &deepScaled);
  premultiplied.pixels = Bytes();
  if (status == KALDRIX_OK) Unpremultiply(deepScaled, scaled);
  return status;
}

}  // namespace

int ScalePicture(const Options& options, const Job& job, PictureFormat format, InputFile* input) {
  const Clock::time_point start = Clock::now();
  const std::string inName = JobInputName(job);
  std::string error;
  Loaded loaded;
  const kaldrix_filter filter = FilterFor(options, true);
  if (!Load(options, job, format, filter, input, &loaded, &error)) return Fail(inName, error);
  Picture& source = loaded.picture;
  if (!FitAlpha(options, format, &source, &error)) return Fail(inName, error);
  PictureView view = WholeView(source);
  if (options.haveCrop) {
    const CropRequest& crop = options.cropRect;
    if (!CheckCrop(crop, source.width, source.height, &error)) return Fail(inName, error);
    view.data += crop.y * view.stride + static_cast<ptrdiff_t>(crop.x * source.pixelBytes());
    view.width = crop.width;
    view.height = crop.height;
  }
  Picture scaled;
  scaled.icc = source.icc;
  scaled.exif = source.exif;
  int width = loaded.outWidth, height = loaded.outHeight;
  if (width == 0 &&
      !ResolveSize(options.request, view.width, view.height, &width, &height, &error)) {
    return Fail(inName, error);
  }
  const std::string tooLarge = OutputTooLarge(options, width, height);
  if (!tooLarge.empty()) return Fail(inName, tooLarge);
  AllocatePicture(&scaled, width, height, view.channels, view.bits);
  Scaler scaler;
  if (!scaler.Create(job.threads)) return Fail(inName, "out of memory for the scaler");
  if (kaldrix_scaler_set_filter(scaler.get(), filter) != KALDRIX_OK) {
    return Fail(inName, MissingFilterText(filter));
  }
  const int channels = view.channels;
  const int bits = view.bits;
  const kaldrix_status status = ScaleAlphaAware(scaler.get(), filter, view, &source, &scaled);
  if (status != KALDRIX_OK) {
    return Fail(inName, "the library could not scale " + SizeText(view.width, view.height) +
                            " to " + SizeText(width, height) + ": " + kaldrix_status_text(status));
  }
  std::string outName;
  if (!Write(options, job, scaled, format, &outName, &error)) return Fail(outName, error);
  if (!options.quiet && job.summary) {
    static const char* const kKinds[] = {"", "grey", "grey+alpha", "RGB", "RGB+alpha"};
    const bool shrunk = loaded.fullWidth > source.width;
    const std::string from = shrunk ? SizeText(loaded.fullWidth, loaded.fullHeight) + " (" +
                                          SizeText(source.width, source.height) + " on load)"
                                    : SizeText(view.width, view.height);
    fprintf(stderr, "kaldrix-scale: %s %s%s %s -> %s in %.3f s\n", Printable(inName).c_str(),
            kKinds[channels], bits > 8 ? " 16-bit" : "", from.c_str(),
            SizeText(width, height).c_str(),
            std::chrono::duration<double>(Clock::now() - start).count());
  }
  return 0;
}

}  // namespace kscale
