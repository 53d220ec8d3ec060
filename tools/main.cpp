// kaldrix-scale: scales YUV4MPEG2 streams and pictures with the kaldrix library.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "CLI/CLI.hpp"
#include "frame_pipeline.h"
#include "input_file.h"
#include "kaldrix.h"
#include "messages.h"
#include "native_path.h"
#include "output_file.h"
#include "output_size.h"
#include "picture_io.h"
#include "plane_scaler.h"
#include "test_card.h"
#include "y4m.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
// ScaleStream() uses the POSIX names on every platform; these map them to the Windows runtime's
// own.
#define isatty _isatty
#define fileno _fileno
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kscale {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Frames held at once are bounded by count and by memory, which a 32-bit process has
// little of.
constexpr size_t kFrameMemory = size_t{384} << 20;

// Filled in by the parser in Run(). size and geometry stay text until Run() parses them into
// request, which --width, --height and --scale write directly. With --test-card the single
// positional argument lands in input, and Run() moves it to output.
struct Options {
  std::string input;
  std::string output;
  std::string size;
  std::string geometry;
  std::string testCard;
  SizeRequest request;
  DecodeOptions decode;
  std::string background;  // RRGGBB to flatten alpha onto, empty for none
  int threads = 0;
  bool quiet = false;
  bool strict = false;
  bool noJit = false;
};

// The library reads KALDRIX_NO_JIT when a context is created, from the process
// environment (on Windows through GetEnvironmentVariableA, which _putenv updates).
void RequestNoJit() {
#ifdef _WIN32
  _putenv("KALDRIX_NO_JIT=1");
#else
  // The last argument makes setenv() replace a value that is already there.
  setenv("KALDRIX_NO_JIT", "1", 1);
#endif
}

// Reports the problem and hands back the exit status, so that callers can write return Fail(...)
// in one step.
int Fail(const std::string& name, const std::string& problem) {
  Report(name, problem);
  return kExitFailure;
}

// A command-line error: one line, and the status that says the command line was wrong.
int UsageFail(const std::string& name, const std::string& problem) {
  Report(name, problem + " (see kaldrix-scale --help)");
  return kExitUsage;
}

void Warn(const std::string& name, const std::string& problem) {
  Report(name, "warning: " + problem);
}

// The size of a regular file being read, or -1 (a pipe, a terminal, a device).
long long RegularFileSize(FILE* in) {
#ifdef _WIN32
  struct _stat64 st;
  if (_fstat64(_fileno(in), &st) != 0 || (st.st_mode & S_IFMT) != S_IFREG) return -1;
#else
  struct stat st;
  if (fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
#endif
  return static_cast<long long>(st.st_size);
}

using Clock = std::chrono::steady_clock;
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The progress line, redrawn in place at most a few times a second on a terminal; with
// the total and the time left once the number of frames is known.
class Progress {
 public:
  // last_ starts equal to start_, so nothing is drawn in the first 250 ms: a short run shows no
  // line at all, and Update() never divides by a time near zero.
  explicit Progress(bool enabled) : enabled_(enabled), start_(Clock::now()), last_(start_) {}
  void SetTotal(long total) { total_ = total; }
  void Update(long frames) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double seconds = SecondsSince(start_);
    const double fps = frames / seconds;
    // total_ is -1 until SetTotal(), and the total is only an estimate: once more frames have
    // passed than it promised, the line falls back to the form without a total instead of showing
    // negative time left.
    if (total_ >= frames && fps > 0) {
      fprintf(stderr, "\r%ld/%ld frames  %.1f fps  %.1f s  %.1f s left ", frames, total_, fps,
              seconds, (total_ - frames) / fps);
    } else {
      fprintf(stderr, "\r%ld frames  %.1f fps  %.1f s ", frames, fps, seconds);
    }
    shown_ = true;
  }
  void Clear() {
    // Blanks the line and returns to its start, so the next message begins in the first column.
    // Nothing is printed if no line was drawn, which keeps redirected output free of stray
    // carriage returns.
    if (shown_) fprintf(stderr, "\r%60s\r", "");
    shown_ = false;
  }
  double Seconds() const { return SecondsSince(start_); }

 private:
  bool enabled_;
  bool shown_ = false;
  long total_ = -1;
  Clock::time_point start_;
  Clock::time_point last_;
};

bool IsY4mPath(const std::string& path) {
  if (path == "-") return true;
  return path.size() >= 4 && (path.compare(path.size() - 4, 4, ".y4m") == 0 ||
                              path.compare(path.size() - 4, 4, ".Y4M") == 0);
}

// The input as messages name it.
std::string InputLabel(const Options& options) {
  return options.testCard.empty() ? InputName(options.input) : std::string("test card");
}

#ifndef _WIN32
// A frame of video is megabytes; a pipe holds 64 KiB by default. A wider pipe (where the
// system allows it) saves most of the wake-ups between the two processes.
void WidenPipe(int fd) {
#ifdef F_SETPIPE_SZ
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
  (void)fd;
#endif
}
#endif

// Scales a Y4M stream from input to options.output and returns the exit status. All checks on the
// header and the sizes come before the output is opened. The frames then go through
// RunFramePipeline(), which calls the lambdas below, and only a run that gets past every check
// reaches Commit(). On each earlier return the destructor of out discards the temporary file, so
// an existing output stays as it was.
int ScaleStream(const Options& options, InputFile* input) {
  const std::string inName = InputLabel(options);
#ifndef _WIN32
  if (options.input == "-") WidenPipe(fileno(stdin));
#endif
  FILE* in = input->stream();
  std::string error;
  // Open() has already taken the first bytes off the stream, so the reader is given them along
  // with it; a pipe cannot be rewound to read them again.
  Y4mReader reader(input->stream(), inName, input->start());
  Y4mHeader header;
  if (!reader.ReadHeader(&header, &error)) return Fail(inName, error);
  // One side is widened before the multiplication, since the product can pass the range of int:
  // 65536 x 65536 is 4294967296. The check stands ahead of any frame buffer, so a header with huge
  // sides costs no memory.
  if (static_cast<long long>(header.width) * header.height > options.decode.maxPixels) {
    return Fail(inName, "frame size " + SizeText(header.width, header.height) + " is more than " +
                            std::to_string(options.decode.maxPixels) +
                            " pixels: raise --max-pixels (up to " + std::to_string(kMaxArea) +
                            ") to read it");
  }
  Y4mHeader outHeader = header;
  // A side derived from the aspect keeps whole chroma samples (and, interlaced, whole
  // chroma samples in each field).
  SizeRequest request = options.request;
  ChromaSubsampling(header.chroma, &request.widthMultiple, &request.heightMultiple);
  const bool interlaced =
      header.interlace == 't' || header.interlace == 'b' || header.interlace == 'm';
  // Each field holds every other row, so the frame needs twice the multiple: with a chroma
  // multiple of 2 the height becomes a multiple of 4, and each field keeps an even number of rows.
  if (interlaced) request.heightMultiple *= 2;
  if (!ResolveSize(request, header.width, header.height, &outHeader.width, &outHeader.height,
                   &error)) {
    return Fail(inName, error);
  }
  KeepDisplayAspect(header, &outHeader);
  const PlaneLayout inLayout = Y4mLayout(header.chroma, header.width, header.height);
  const PlaneLayout outLayout = Y4mLayout(header.chroma, outHeader.width, outHeader.height);
  // A plane with a single row cannot be split into two fields. Chroma planes can be that small
  // while luma is not, so every plane is checked on both sides, before any output exists.
  if (interlaced) {
    for (int p = 0; p < inLayout.count; ++p) {
      if (inLayout.height[p] < 2 || outLayout.height[p] < 2) {
        return Fail(inName, "interlaced frames of " + SizeText(header.width, header.height) +
                                " to " + SizeText(outHeader.width, outHeader.height) +
                                ": every plane needs two rows, one per field");
      }
    }
  }
  // Stays -1 for a pipe or a device; the read stage then sets no total and the progress line shows
  // only what is done.
  const long long inSize = RegularFileSize(in);

  OutputFile out;
  // Open() stores the name before anything in it can fail, so out.name() is usable in this message
  // too.
  if (!out.Open(options.output, &error)) return Fail(out.name(), error);
  if (!out.note().empty()) Warn(out.name(), out.note());
#ifndef _WIN32
  if (options.output == "-") WidenPipe(fileno(stdout));
#endif
  const std::string headerLine = FormatY4mHeader(outHeader);
  if (fwrite(headerLine.data(), 1, headerLine.size(), out.stream()) != headerLine.size()) {
    return Fail(out.name(), std::string("cannot write: ") + strerror(errno));
  }

  // Each frame in flight owns one input and one output buffer, so the memory limit is divided by
  // their sum. If the two take 24883200 bytes (3840x2160 4:2:0 on both sides), 402653184 /
  // 24883200 gives 16: with 32 threads the 34 frames wanted become 16.
  const size_t frameBytes = inLayout.bytes + outLayout.bytes;
  size_t inFlight = static_cast<size_t>(options.threads) + 2;
  if (inFlight * frameBytes > kFrameMemory) inFlight = kFrameMemory / frameBytes;
  // At least two frames are kept in flight even where they exceed kFrameMemory, which is therefore
  // a target for very large frames and not a hard ceiling.
  if (inFlight < 2) inFlight = 2;
  int threads = options.threads;
  // A thread beyond the number of frames in flight would have no frame to work on, yet would still
  // cost a scaler context. In the example above 32 threads become 16.
  if (static_cast<size_t>(threads) > inFlight) threads = static_cast<int>(inFlight);

  std::string readError;
  std::string damage;  // why the stream ended early, when it did
  // errno belongs to one thread and later calls overwrite it, so the write stage saves it here at
  // the moment of failure.
  int writeErrno = 0;
  // The line is meant for a person at a terminal: --quiet or a redirected stderr turns it off, but
  // the clock runs either way and also serves the summary.
  Progress progress(!options.quiet && isatty(fileno(stderr)));
  FrameStages stages;
  // Returns 1 for a frame, 0 for the end of the stream and -1 for a failure whose text is in
  // readError.
  stages.read = [&](Frame& frame) {
    frame.in.resize(inLayout.bytes);
    frame.out.resize(outLayout.bytes);
    // Taken before the read, so that the difference afterwards is the length of this one frame,
    // its frame line included.
    const long long before = reader.bytesRead();
    switch (reader.ReadFrame(frame.in.data(), inLayout.bytes, &frame.params, &readError)) {
      case Y4mReader::Result::kFrame:
        // The count from the file's size, assuming frame lines like the first one's.
        if (reader.framesRead() == 1 && inSize > 0) {
          // For the first frame, before is the length of what precedes it. With 60 bytes of
          // header, a first frame of 3110406 bytes and a file of 311040660 bytes this gives
          // 311040600 / 3110406 = 100 frames. Longer frame lines later on make the true count
          // smaller, so this serves the display only.
          progress.SetTotal(static_cast<long>((inSize - before) / (reader.bytesRead() - before)));
        }
        return 1;
      case Y4mReader::Result::kEnd:
        return 0;
      case Y4mReader::Result::kDamaged:
        // With --strict the break leads to the -1 below, and the run fails with readError. Without
        // it the damage counts as the end of the stream: the frames already read go on to the
        // output, and the text is kept for the warning after Commit().
        if (options.strict) break;
        damage = readError;
        return 0;
      case Y4mReader::Result::kError:
        break;
    }
    return -1;
  };
  stages.scale = [&](ScalerContext* context, Frame& frame) {
    // An interlaced header is not enough, because a mixed stream also has progressive frames;
    // those are scaled whole, as blending across fields happens only where the two fields differ
    // in time.
    if (interlaced && FrameHasFields(header, frame.params)) {
      return ScaleFields(context, inLayout, frame.in.data(), outLayout, frame.out.data());
    }
    return ScalePlanes(context, inLayout, frame.in.data(), outLayout, frame.out.data());
  };
  stages.write = [&](const Frame& frame) {
    if (WriteY4mFrame(out.stream(), frame.params, frame.out.data(), frame.out.size())) {
      return true;
    }
    writeErrno = errno;
    return false;
  };
  stages.progress = [&](long frames) { progress.Update(frames); };

  long failedFrame = 0;
  PipelineResult result;
  try {
    // The lambdas hold references to locals of this function, such as readError, damage and
    // writeErrno, which are read only after this call returns.
    result = RunFramePipeline(threads, static_cast<int>(inFlight), stages, &failedFrame);
  } catch (const std::bad_alloc&) {
    progress.Clear();
    return Fail(inName, "out of memory for frames of " + SizeText(header.width, header.height) +
                            " to " + SizeText(outHeader.width, outHeader.height));
  }
  // Comes before every message below, so that none is appended to a half-drawn progress line.
  progress.Clear();
  switch (result) {
    case PipelineResult::kDone:
      break;
    case PipelineResult::kReadFailed:
      return Fail(inName, readError);
    case PipelineResult::kScaleFailed:
      return Fail(inName, "frame " + std::to_string(failedFrame) + ": the library could not " +
                              "scale " + SizeText(header.width, header.height) + " to " +
                              SizeText(outHeader.width, outHeader.height));
    case PipelineResult::kWriteFailed:
      return Fail(out.name(), std::string("cannot write: ") + strerror(writeErrno));
    case PipelineResult::kNoContext:
      return Fail(inName, "out of memory for the scaler contexts");
  }
  // An output with a header alone would be useless, so this fails before Commit() even without
  // --strict. damage tells a stream whose first frame was broken from one that simply stops after
  // its header.
  if (reader.framesRead() == 0) {
    return Fail(inName, damage.empty() ? std::string("has a header but no frames")
                                       : damage + ", and no frame before it is whole");
  }
  // From here on the reader is asked only for its frame count, never for more of the stream.
  input->Close();
  if (!out.Commit(&error)) return Fail(out.name(), error);
  // Said only after Commit() has succeeded, since it tells the user that the frames are kept; the
  // exit status remains 0.
  if (!damage.empty()) {
    const long kept = reader.framesRead();
    Warn(inName, damage + "; the " +
                     (kept == 1 ? std::string("frame") : std::to_string(kept) + " frames") +
                     " before it " + (kept == 1 ? "is" : "are") + " kept (--strict refuses)");
  }
  if (!options.quiet) {
    // This time includes Commit(), and so the sync to disk, unlike the rates shown while running.
    // The tiny divisor below stands in for a time of zero.
    const double seconds = progress.Seconds();
    fprintf(stderr, "kaldrix-scale: %ld frame%s %s -> %s in %.2f s (%.1f fps, %d thread%s)%s\n",
            reader.framesRead(), reader.framesRead() == 1 ? "" : "s",
            SizeText(header.width, header.height).c_str(),
            SizeText(outHeader.width, outHeader.height).c_str(), seconds,
            reader.framesRead() / (seconds > 0 ? seconds : 1e-9), threads, threads == 1 ? "" : "s",
            interlaced ? ", field by field" : "");
  }
  return 0;
}

// Loads or draws one picture, scales it with a single context on the calling thread and saves it.
// The whole result is held in memory before the output is opened, so a failure to read, size or
// scale never touches an existing file.
int ScalePicture(const Options& options, InputFile* input) {
  const Clock::time_point start = Clock::now();
  std::string error;
  Picture source;
  const std::string inName = InputLabel(options);
  const PictureFormat format = PictureFormatFor(options.output);
  int width = 0, height = 0;
  if (!options.testCard.empty()) {
    // The result can be ignored because Run() has already parsed the same text and refused a bad
    // one.
    ParseSize(options.testCard, &width, &height, &error);  // checked with the command line
    source = MakeTestCard(width, height);
  } else {
    // The whole file, which is at most about as large as its samples at 16 bits.
    const size_t limit = (size_t{16} << 20) + static_cast<size_t>(options.decode.maxPixels) * 8;
    // The limit allows 8 bytes per pixel, which is four channels of 16 bits, plus 16 MiB for
    // headers and metadata. With a maximum of 1000000 pixels that is 16777216 + 8000000 = 24777216
    // bytes.
    std::vector<uint8_t> bytes;
    if (!input->ReadAll(limit, &bytes, &error) ||
        !LoadPicture(bytes.data(), bytes.size(), options.decode, &source, &error)) {
      return Fail(inName, error);
    }
  }
  // Two channels are grey with alpha and four are RGB with alpha. The alpha is never dropped
  // silently: either --background says what lies behind it or the picture is refused.
  if ((source.channels == 2 || source.channels == 4) && !FormatKeepsAlpha(format)) {
    if (options.background.empty()) {
      return Fail(inName,
                  "has alpha, which JPEG cannot hold: add --background RRGGBB to flatten it "
                  "onto a colour, or write PNG, BMP or TGA");
    }
    const char* hex = options.background.c_str();
    // The comparison adds 1 when the text starts with '#', so both #ff8000 and ff8000 are read as
    // 0xff8000. The option's validator has already ensured six hex digits.
    FlattenAlpha(&source, static_cast<uint32_t>(strtoul(hex + (*hex == '#'), nullptr, 16)));
  }
  Picture scaled;
  // Copied after the flattening above, which may change the channel count; the layout and the
  // buffer size below depend on it.
  scaled.channels = source.channels;
  scaled.icc = source.icc;
  if (!ResolveSize(options.request, source.width, source.height, &scaled.width, &scaled.height,
                   &error)) {
    return Fail(inName, error);
  }
  // Needs the channels and both sides set first, since Layout() is worked out from them.
  scaled.planes.resize(scaled.Layout().bytes);

  ScalerContext* context = ScalerCreate();
  if (context == nullptr) return Fail(inName, "out of memory for the scaler context");
  const bool ok = ScalePlanes(context, source.Layout(), source.planes.data(), scaled.Layout(),
                              scaled.planes.data());
  // Destroyed before ok is looked at, so that the failing path releases the context as well.
  ScalerDestroy(context);
  if (!ok) {
    return Fail(inName, "the library could not scale " + SizeText(source.width, source.height) +
                            " to " + SizeText(scaled.width, scaled.height));
  }

  OutputFile out;
  if (!out.Open(options.output, &error)) return Fail(out.name(), error);
  if (!out.note().empty()) Warn(out.name(), out.note());
  // When saving fails, the return destroys out, which removes the temporary file and leaves the
  // old picture in place.
  if (!SavePicture(scaled, format, out.stream(), &error)) return Fail(out.name(), error);
  if (!out.Commit(&error)) return Fail(out.name(), error);
  if (!options.quiet) {
    // Indexed by the channel count, 1 to 4; the empty first entry only fills index 0.
    static const char* const kKinds[] = {"", "grey", "grey+alpha", "RGB", "RGB+alpha"};
    fprintf(stderr, "kaldrix-scale: %s %s %s -> %s in %.3f s\n", Printable(inName).c_str(),
            kKinds[source.channels], SizeText(source.width, source.height).c_str(),
            SizeText(scaled.width, scaled.height).c_str(), SecondsSince(start));
  }
  return 0;
}

// CLI11's usage line knows one form only; the tool has two.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override {
    return "\nUsage: kaldrix-scale [OPTIONS] INPUT OUTPUT\n"
           "       kaldrix-scale [OPTIONS] --test-card WxH OUTPUT\n";
  }
};

// Parses the command line, then opens the input and chooses between ScaleStream() and
// ScalePicture(). Errors in options and values are found before any file is opened and give status
// 2; a failing input, or a stream paired with a picture name, gives status 1.
int Run(int argc, char** argv) {
  Options options;
  // The standard lets this return 0 when the count is unknown; one thread is used then. It is set
  // before the options are declared because the help text quotes it as the default.
  const unsigned processors = std::thread::hardware_concurrency();
  options.threads = processors > 0 ? static_cast<int>(processors) : 1;

  CLI::App app(
      "kaldrix-scale scales YUV4MPEG2 (Y4M) video and pictures with the kaldrix library:\n"
      "each plane on its own, at quarter-sample steps, by a row routine generated for its\n"
      "size.",
      "kaldrix-scale");
  auto formatter = std::make_shared<HelpFormatter>();
  formatter->column_width(24);
  app.formatter(formatter);
  // A path such as /tmp/in.y4m is a path, not a Windows-style option.
  app.allow_windows_style_options(false);
  app.footer(
      "Formats:\n"
      "  Y4M in and out, 8-bit: 420jpeg 420paldv 420mpeg2 420 422 444 411 mono 444alpha.\n"
      "  Chroma planes are sized by the subsampling, rounded up. Frame rate, interlacing,\n"
      "  X fields and per-frame parameters are carried over; the pixel aspect is redone.\n"
      "  Pictures in: PNG JPEG GIF WebP BMP TGA PNM, told by their bytes. Out: PNG BMP TGA\n"
      "  JPEG, by extension. RGB is scaled as three planes, grey as one; alpha as a further\n"
      "  plane. EXIF orientation is applied; an ICC profile goes on into PNG and JPEG.\n"
      "\n"
      "Sizes: --size WxH is exact. --geometry takes ImageMagick's forms: 50% or 50x25%\n"
      "  (factors), 640 or 640x (width), x480 (height), 640x480 (fit inside, keeping the\n"
      "  aspect), 640x480! (exact), 640x480^ (fill, keeping the aspect); a trailing > only\n"
      "  shrinks, < only enlarges. A side derived from the aspect of a Y4M stream is\n"
      "  rounded to whole chroma samples (even for 4:2:0). The pixel aspect (A) is\n"
      "  recomputed to keep the display aspect; interlaced frames (It, Ib, and the frames\n"
      "  of Im marked interlaced) are scaled field by field and stay interlaced.\n"
      "\n"
      "Output files are written to a temporary file beside OUTPUT (through symbolic links)\n"
      "and renamed when complete, keeping the old file's mode: a failure leaves no partial\n"
      "file and never harms an existing one. '-', /dev/stdout, devices and FIFOs are\n"
      "written directly.\n"
      "\n"
      "A stream that ends in a truncated frame or in bytes that are not a frame keeps\n"
      "the whole frames before it, with a warning naming the frame (exit status 0);\n"
      "--strict makes that a failure.\n"
      "\n"
      "Examples:\n"
      "  ffmpeg -i in.mp4 -f yuv4mpegpipe - | kaldrix-scale --size 1280x720 - out.y4m\n"
      "  kaldrix-scale --width 640 photo.jpg small.png\n"
      "  kaldrix-scale --test-card 320x240 --scale 2.5 card.png\n"
      "\n"
      "Exit status: 0 done, 1 an input, output, size or scale failed, 2 the command line\n"
      "is wrong (an option, a value, a size, an output format).\n"
      "\n"
      "See also kaldrix-scale(1).");
  app.set_version_flag("-V,--version", std::string("kaldrix-scale ") + KALDRIX_VERSION_TEXT,
                       "Print the version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit");
  // Neither positional is marked as required, since --test-card takes only one; Run() checks for
  // missing ones after parsing.
  app.add_option("INPUT", options.input,
                 "A Y4M stream or a picture, told by its bytes;\n"
                 "'-' for standard input")
      ->type_name("");
  app.add_option("OUTPUT", options.output,
                 "A .y4m file or '-' for Y4M on standard output,\n"
                 "or a .png, .bmp, .tga or .jpg picture")
      ->type_name("");
  auto* size = app.add_option("-s,--size", options.size, "Output size, exact, e.g. 1280x720")
                   ->option_text("WxH");
  auto* geometry = app.add_option("-g,--geometry", options.geometry,
                                  "Output size as ImageMagick writes it: 50%,\n"
                                  "640x, x480, 640x480 (fit inside), 640x480!")
                       ->option_text("GEOM");
  auto* width = app.add_option("-W,--width", options.request.width,
                               "Output width; the height keeps the aspect\n"
                               "ratio unless --height is given too")
                    ->option_text("W")
                    ->check(CLI::Range(1, kMaxSide));
  auto* height = app.add_option("-H,--height", options.request.height,
                                "Output height; the width keeps the aspect\n"
                                "ratio unless --width is given too")
                     ->option_text("H")
                     ->check(CLI::Range(1, kMaxSide));
  // A range alone lets NaN through: every comparison with it is false.
  const CLI::Validator finiteScale(
      [](std::string& text) {
        // A validator answers with an empty string to accept a value and with the message to
        // refuse it.
        const double value = strtod(text.c_str(), nullptr);
        return isfinite(value) && value >= 1e-6 && value <= 1e6
                   ? std::string()
                   : "Value " + text + " is not a factor from 0.000001 to 1000000";
      },
      "");
  auto* scale = app.add_option("-x,--scale", options.request.scale,
                               "Both sides times F, e.g. 0.5 or 2.25, rounded")
                    ->option_text("F")
                    ->check(finiteScale);
  // An exclusion works in both directions, so these three statements cover every pair of size
  // options except --width with --height, which may be given together.
  size->excludes(width)->excludes(height)->excludes(scale)->excludes(geometry);
  geometry->excludes(width)->excludes(height)->excludes(scale);
  scale->excludes(width)->excludes(height);
  app.add_option("-j,--threads", options.threads,
                 "Frames scaled at once, one scaler context per\n"
                 "thread (default: the processor count, " +
                     std::to_string(options.threads) + ")")
      ->option_text("N")
      ->check(CLI::Range(1, 256));
  app.add_option("--test-card", options.testCard,
                 "Input a generated test card of this size:\n"
                 "colour bars, zone plate, fine lines, a one-\n"
                 "sample grid, ramps. Give only OUTPUT then")
      ->option_text("WxH");
  app.add_option("--max-pixels", options.decode.maxPixels,
                 "Refuse inputs of more pixels than N before\n"
                 "reading them (default " +
                     std::to_string(kDefaultMaxPixels) + ")")
      ->option_text("N")
      ->check(CLI::Range(1LL, kMaxArea));
  app.add_flag("--to-8bit", options.decode.to8bit,
               "Accept 16-bit pictures, rounding samples to 8\n"
               "bits (refused otherwise)");
  app.add_flag("--first-frame", options.decode.firstFrame,
               "Accept an animated GIF or WebP, scaling its\n"
               "first frame only (refused otherwise)");
  app.add_option("--background", options.background,
                 "Flatten alpha onto this colour (hex, e.g.\n"
                 "ffffff) for JPEG, which has no alpha")
      ->option_text("RRGGBB")
      ->check(CLI::Validator(
          [](std::string& text) {
            // The text is passed by reference, so the '#' is gone before the length is checked:
            // #ffffff is tested as the six characters ffffff.
            if (!text.empty() && text[0] == '#') text.erase(0, 1);
            const bool hex = text.size() == 6 &&
                             text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
            return hex ? std::string() : std::string("not a colour RRGGBB, e.g. ffffff");
          },
          "RRGGBB"));
  app.add_flag("-q,--quiet", options.quiet, "No progress line, no summary line");
  app.add_flag("--strict", options.strict,
               "Fail on a stream that ends in a truncated frame\n"
               "or other bytes, instead of keeping the frames\n"
               "before it");
  app.add_flag("--no-jit", options.noJit,
               "Scale without running generated code (the same\n"
               "bytes; what the library does by itself where the\n"
               "system refuses executable memory)");

  // CLI11 reports help and version by throwing as well. Both types derive from ParseError, so they
  // must be caught ahead of it, or asking for help would be reported as a wrong command line.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageFail("", e.what());
  }

  if (options.noJit) RequestNoJit();  // before any context is created
  auto usage = [](const char* problem) { return UsageFail("", problem); };
  if (!options.testCard.empty()) {
    // Positionals fill INPUT first, so a non-empty output means that two names were given. A
    // single one sits in input and is moved to where the rest of the code looks for it.
    if (!options.output.empty()) return usage("with --test-card give only OUTPUT");
    options.output = options.input;
    options.input.clear();
  }
  if (options.output.empty()) {
    return usage(options.input.empty() ? "give INPUT and OUTPUT" : "give OUTPUT too");
  }
  std::string error;
  if (!options.size.empty() &&
      !ParseSize(options.size, &options.request.width, &options.request.height, &error)) {
    return UsageFail("--size", error);
  }
  if (!options.geometry.empty() && !ParseGeometry(options.geometry, &options.request, &error)) {
    return UsageFail("--geometry", error);
  }
  int cardWidth = 0, cardHeight = 0;
  // Parsed here only to refuse a bad size with the usage status; ScalePicture() parses the text
  // again for the values.
  if (!options.testCard.empty() && !ParseSize(options.testCard, &cardWidth, &cardHeight, &error)) {
    return UsageFail("--test-card", error);
  }

  // The input is opened once and told by its first bytes; a .y4m name or '-' that holds
  // neither a stream nor a picture is reported as a bad stream.
  InputFile input;
  if (options.testCard.empty() && !input.Open(options.input, kSniffBytes, &error)) {
    return Fail(InputLabel(options), error);
  }
  // Empty for a test card, as nothing was opened.
  const std::string& start = input.start();
  // The content decides first, so a stream is recognised under any name. The name matters only if
  // the bytes match nothing known: a PNG called a.y4m is still a picture, while unrecognised bytes
  // in a.y4m go to ScaleStream(), whose header check reports them.
  const bool streamIn =
      options.testCard.empty() &&
      (StartsAsY4m(start) || (IsY4mPath(options.input) &&
                              SniffPictureFormat(reinterpret_cast<const uint8_t*>(start.data()),
                                                 start.size()) == nullptr));
  // A name without a picture extension (/dev/null, a FIFO, out.yuv4mpeg) takes a stream.
  const PictureFormat pictureOut = PictureFormatFor(options.output);
  // A picture extension wins over a stream input here, so in.y4m with out.png gives streamOut
  // false and is refused below, not written as Y4M under a .png name.
  const bool streamOut =
      IsY4mPath(options.output) || (streamIn && pictureOut == PictureFormat::kNone);
  if (!streamOut && pictureOut == PictureFormat::kNone) {
    return UsageFail(options.output, "unknown picture format: use .png, .bmp, .tga or .jpg");
  }
  // There is no conversion between the two kinds. This also refuses a picture or a test card sent
  // to '-', because that name always means Y4M.
  if (streamIn != streamOut) {
    return Fail(options.output,
                streamIn ? "a Y4M stream is written as Y4M: use a .y4m name or '-'"
                         : "a picture is written as a picture: use .png, .bmp, .tga or .jpg");
  }
  // Catches the allocations outside the pipeline, such as a picture's planes; ScaleStream()
  // handles those of its frames itself, with the sizes in the message. Unwinding destroys the
  // OutputFile, so no temporary file stays behind.
  try {
    return streamIn ? ScaleStream(options, &input) : ScalePicture(options, &input);
  } catch (const std::bad_alloc&) {
    return Fail(InputLabel(options), "out of memory");
  }
}

}  // namespace
}  // namespace kscale

#ifdef _WIN32
// The wide command line, so that names outside the ANSI code page arrive whole; the tool
// holds them as UTF-8 and widens them again at each system call.
int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(kscale::Narrow(wargv[i]));
  std::vector<char*> argv;
  // The pointers refer into the strings of args, so they are taken only after it is complete: a
  // further push_back could move the strings. args must outlive Run().
  for (std::string& arg : args) argv.push_back(&arg[0]);
  // Keeps the rule of main() that argv[argc] is a null pointer; argc does not count it.
  argv.push_back(nullptr);
  return kscale::Run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return kscale::Run(argc, argv); }
#endif
